/*
 * Moves a resonant filter over channel 0 with a pedal position that comes from a knob, an LFO or
 * an envelope follower. onParameter turns knob values into targets and designs; kernel then runs
 * the optional boost and shaper, bass and treble, the swept filter and finally the dry/wet mix.
 * Some parameters depend on others, so a new type or control mode applies the stored knob value
 * again through setParameter. Scratch buffers hold kMaxBlock samples, and process slices longer
 * calls to fit. The pedal position is atomic, so it can be read while audio runs.
 */
#include "dsp/effects/filter/FxWahHD.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"

namespace {
constexpr int kMaxBlock = 4096;

// Bends a linear knob so that its lower half moves slowly: 0 gives 0, 0.5 gives about 0.296 and 1
// gives about 0.999.
float taperT(float x) {
    return 0.376238376f * x + 0.314679325f * x * x + 0.163357049f * x * x * x + 0.144536301f * x * x * x * x;
}

struct Model {
    // lo and hi bound the sweep in Hz. peakDb is the height of a fixed peak at hi, which kernel
    // applies only for type 0.
    float lo, hi, peakDb;
};
constexpr Model kModels[6] = {{200.f, 1000.f, 12.f}, {320.f, 1280.f, 10.f}, {450.f, 1620.f, 9.f},
                              {600.f, 1860.f, 8.f},  {400.f, 2400.f, 2.f},  {200.f, 2600.f, 2.f}};

// Truncates to whole thousandths: 0.001 gives 1 and 0.0019 also gives 1. From 0.003 up the result
// is 3 or more, which setType ignores.
int typeFor(float x) { return int(1000.f * x); }
int modeFor(float x) { return x > 0.8f ? 2 : (x > 0.4f ? 1 : 0); }
int boostFor(float x) { return x > 0.5f ? 1 : 0; }
void mixTargets(float x, float& dry, float& wet) {
    // Both shares are full at the middle, and each half of the knob fades one of them: 0.25 gives
    // dry 1 and wet 0.5, 0.75 gives dry 0.5 and wet 1.
    if (x <= 0.5f) {
        dry = 1.f;
        wet = 2.f * x;
    } else {
        wet = 1.f;
        dry = 1.f - 2.f * (x - 0.5f);
    }
}
// True when a step of v += c * (target - v) leaves v exactly where it is (then so does every
// later step).
bool glideSettled(float v, float target, float c) {
    // Rounding can stop a glide just short of its target, so the test compares the bits after one
    // step and not v with target.
    const float next = v + c * (target - v);
    return std::memcmp(&next, &v, sizeof v) == 0;
}
} // namespace

int FxWahHD::modelFor(float x) {
    const double v = double(DSPLib::clampParam(x));
    // The limits lie halfway between the stored thousandths, so a value picks its nearest model,
    // and anything from 0.0045 up picks the last.
    if (v < 0.0005) return 0;
    if (v < 0.0015) return 1;
    if (v < 0.0025) return 2;
    if (v < 0.0035) return 3;
    if (v < 0.0045) return 4;
    return 5;
}

// Spans 0.2 to about 2 Hz on the taper; the middle of the knob gives about 0.73 Hz.
float FxWahHD::lfoRateFor(float x) { return float(0.2 + 1.8 * double(taperT(DSPLib::clampParam(x)))); }

namespace {
const float kTypes[] = {0.f, 0.001f, 0.002f};
const float kModels6[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f};
const float kModes[] = {0.f, 0.5f, 1.f};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::choice(L"0", 0.001f, kTypes, {}, 0, nullptr, typeFor),   DSPLib::choice(L"1", 0.002f, kModels6), DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.5f),               DSPLib::knob(L"4", 0.5f),               DSPLib::knob(L"5", 0.3f),
    DSPLib::choice(L"6", 1.f, DSPLib::kOffOn, {}, 0, nullptr, boostFor), DSPLib::choice(L"7", 1.f, kModes, {}, 0, nullptr, modeFor),   DSPLib::knob(L"8", 0.f),
    DSPLib::knob(L"9", 0.5f),               DSPLib::knob(L"10", 0.6f),              DSPLib::knob(L"11", 1.f),
};
} // namespace

FxWahHD::FxWahHD() : ParamFx(kParams) {
    // Scratch sized once: the largest block and the envelope window at the highest rate.
    m_wet.resizeTo(kMaxBlock);
    m_det.resizeTo(kMaxBlock);
    m_window.resizeTo(int(std::lround(0.001 * double(DSPLib::kMaxSampleRate))) + 1);
    // Has to follow the sizing of m_window, because the window length is clamped to that buffer's
    // count.
    onSampleRateChanged();
    m_shaper.setPreGain(1.f);
    m_shaper.setPostGain(0.5f);
    m_shaper.setBias(0.f);
    m_shaper.poly4SetCurve(0);
    m_iLfoCounter = 0;
    m_fLfoRate = 1.f;
    applyDefaults();
}

void FxWahHD::onSampleRateChanged() {
    const float fs = dspRate();
    m_fDetectorGain = 15.0085144f;
    m_fAttackTime = 0.1f;
    m_fReleaseTime = 0.01f;
    m_fAttackCoef = float(1.0 - std::exp(-1.0 / (0.1 * double(fs))));
    m_fReleaseCoef = float(1.0 - std::exp(-1.0 / (0.01 * double(fs))));
    m_iWinIndex = 0;
    // One millisecond of samples, 48 at 48000 Hz. The lower limit of 1 keeps the mean in kernel
    // from dividing by zero.
    m_iWinLen = std::clamp(int(std::lround(0.001 * double(fs))), 1, m_window.count);
    m_window.clear();
    m_iLfoCounter = 0;
    m_hp1.setHPF(20.f);
    m_hp2.setHPF(20.f);
    m_detEmphasis.setPK(6.f, 800.f, 1.f);
    // The base applies the stored values again afterwards.
}

void FxWahHD::setType(int type) {
    // An unchanged type returns before the state is cleared, so applying the same value again does
    // not interrupt the sound.
    if (type < 0 || type > 2 || float(type) == m_fType)
        return;
    m_fType = float(type);
    m_fS1 = m_fS2 = 0.f;
    // Type 1 peaks at 40 dB before its offset, a factor of 100. The level of 0.1 brings the centre
    // down to 10 and the signal far from it to 0.1, which leaves mostly the band around the peak.
    m_fTypeLevelTarget = type == 1 ? 0.1f : 1.f;
    m_fHeelOffset = 0.f;
    // Offsets are in decibels and are blended along the sweep: types 1 and 2 lose up to 8 dB as
    // the pedal opens.
    m_fToeOffset = type == 0 ? 0.f : -8.f;
}

void FxWahHD::setModel(int model) {
    m_iModel = std::clamp(model, 0, 5);
    const Model& m = kModels[m_iModel];
    m_fSweepMin = m.lo;
    m_fSweepMax = m.hi;
    // The peak sits at the top of the model's sweep, so it has to be designed again whenever the
    // model changes.
    m_voicing.setPK(m.peakDb, m.hi, 1.f);
}

void FxWahHD::onParameter(int index, float x) {
    switch (index) {
    case 0:
        setType(typeFor(x));
        // Parameter 2 maps to different Q and makeup ranges for each type, so its stored value is
        // applied again once the type is set.
        setParameter(2, param(2));
        return;
    case 1: setModel(modelFor(x)); break;
    case 2: {
        const float w = taperT(x);
        if (m_fType == 0.f) {
            // The Q scale runs from 0.5 to about 3 here and from 0.7 to about 4 for the other
            // types, whose makeup gain also rises from -1 to about +6 dB.
            m_fQScale = 2.5f * w + 0.5f;
            m_fMakeupTarget = 1.f;
        } else {
            m_fQScale = 3.3f * w + 0.7f;
            m_fMakeupTarget = float(std::pow(10.0, (7.0 * double(w) - 1.0) / 20.0));
        }
        break;
    }
    case 3: m_bass.setPK(30.f * x - 15.f, 100.f, 1.f); break;
    case 4: m_treble.setPK(30.f * x - 15.f, 3000.f, 1.f); break;
    // Boost spans -3 to +9 dB; the default 0.3 gives 0.6 dB.
    case 5: m_fBoostTarget = float(std::pow(10.0, (12.0 * double(x) - 3.0) / 20.0)); break;
    case 6: m_iBoost = x > 0.5f ? 1 : 0; break;
    case 7: {
        m_iControlMode = modeFor(x);
        // Each mode has its own knob: 8 for manual, 9 for the LFO rate, 10 for envelope
        // sensitivity. The chosen one is applied again so that its stored value takes hold.
        const int knob = m_iControlMode == 2 ? 10 : (m_iControlMode == 1 ? 9 : 8);
        setParameter(knob, param(knob));
        return;
    }
    case 8: m_fPedalTarget = x; break;
    case 9: m_fLfoRate = lfoRateFor(x); break;
    // Sensitivity spans 8 to 17 dB; the default 0.6 gives 13.4 dB, a factor of about 4.68.
    case 10: m_fSensitivity = float(std::pow(10.0, (9.0 * double(x) + 8.0) / 20.0)); break;
    case 11: mixTargets(x, m_fDryTarget, m_fWetTarget); break;
    }
}

std::wstring FxWahHD::paramText(int index, float x) const {
    switch (index) {
    case 0: {
        const int t = typeFor(x);
        return t == 0 ? L"LPF" : t == 1 ? L"BPF" : L"PKF";
    }
    case 1: return wstringWithFormat(L"%d", modelFor(x) + 1);
    case 2: return wstringWithFormat(L"%1.0f", double(x) * 100.0);
    case 3:
    case 4: return wstringWithFormat(L"%1.1f dB", double(30.f * x - 15.f));
    case 6: return x > 0.5f ? L"Boost ON" : L"Boost OFF";
    case 7: {
        const int m = modeFor(x);
        return m == 2 ? L"ENVELOPE" : m == 1 ? L"LFO" : L"MANUAL";
    }
    case 9: return wstringWithFormat(L"%1.2f Hz", double(lfoRateFor(x)));
    case 11: {
        float dry, wet;
        mixTargets(x, dry, wet);
        return wstringWithFormat(L"Dry %1.0f%%  Wet %1.0f%%", double(dry) * 100.0, double(wet) * 100.0);
    }
    }
    // Parameters 5, 8 and 10 end up here and read on a scale of 0 to 10, so 0.3 shows 3.0.
    return wstringWithFormat(L"%1.1f", double(x) * 10.0);
}

void FxWahHD::reset() {
    m_iLfoCounter = 0;
    m_fS1 = m_fS2 = 0.f;
    m_fEnvelope = 0.f;
    m_fHeldMean = 0.f;
    m_iWinIndex = 0;
    m_window.clear();
    // Both shares restart at 0, so the output rises from silence towards the mix targets.
    m_fDry = m_fWet = 0.f;
    // The block filters restart from rest too, so a reset sounds the same every time.
    for (FiltBiquad* b : {&m_detEmphasis, &m_bass, &m_treble, &m_voicing})
        b->clear();
    m_detEmphasis.setPK(6.f, 800.f, 1.f);
    // Parameters 1, 3 and 4 hold the settings behind the voicing, bass and treble filters, so
    // applying them again restores those designs.
    setParameter(1, param(1));
    setParameter(3, param(3));
    setParameter(4, param(4));
    m_hp1.clear();
    m_hp2.clear();
    m_hp1.setHPF(20.f);
    m_hp2.setHPF(20.f);
    // The pedal restarts where its source points right after a reset.
    m_fPedalTarget = m_iControlMode == 0 ? param(8) : 0.f;
    m_fPedal.store(m_fPedalTarget, std::memory_order_relaxed);
}

// n must not exceed kMaxBlock, the length of both scratch buffers. The input is read again for the
// dry share at the end, so nothing may be written to y before the final mix.
void FxWahHD::kernel(const float* x, float* y, int n) {
    float* W = m_wet.data;
    float* D = m_det.data;
    // Runs in every mode, which keeps the detector filter's history current for a switch to
    // envelope control.
    m_detEmphasis.vDSP_process(x, D, n);
    if (m_iBoost) {
        // With a settled gain no sample depends on the one before, so the product can run in lanes
        // with the same result as the loop below. While the boost is off the glide keeps its
        // place.
        if (glideSettled(m_fBoost, m_fBoostTarget, 0.001f)) {
            const float boost = m_fBoost;
            lanes::each(n, [&](int i, auto tag) {
                using T = decltype(tag);
                lanes::put(W + i, boost * lanes::get<T>(x + i));
            });
        } else {
            for (int i = 0; i < n; ++i) {
                m_fBoost += 0.001f * (m_fBoostTarget - m_fBoost);
                W[i] = m_fBoost * x[i];
            }
        }
        m_hp1.HPF_Process(W, W, n);
        m_shaper.vDSP_poly4BiasProcess(W, W, n);
        // Takes out any DC left by the shaper before it reaches the tone filters.
        m_hp2.HPF_Process(W, W, n);
    } else {
        std::memcpy(W, x, sizeof(float) * size_t(n));
    }
    m_bass.vDSP_process(W, W, n);
    m_treble.vDSP_process(W, W, n);
    const int type = int(m_fType);
    if (type == 0)
        m_voicing.vDSP_process(W, W, n);

    const float fs = LibCommon::sampleRate;
    float pedal = m_fPedal.load(std::memory_order_relaxed);
    // The sweep stays under 0.45 of the rate; the rate is read once, not per sample.
    const float nyquistCap = 0.45f * fs;
    // The coefficients never hear the filter: worked out a run ahead, their library calls overlap
    // instead of queuing behind the recursion.
    constexpr int kRun = 64;
    float cb0[kRun], cb1[kRun], cb2[kRun], ca1[kRun], ca2[kRun], cA[kRun], cCos[kRun], cAlpha[kRun];
    // NaN compares unequal to everything, so the first sample always computes its power.
    float lastGain = std::numeric_limits<float>::quiet_NaN(), lastA = 1.f;
    float heel = m_fHeelWeighted, toe = m_fToeWeighted, lastF = m_fFreq, lastQ = m_fQ;
    // Each run goes through three loops: control values and trigonometry, then the coefficient
    // divisions, then the recursion. The last run of a block may be shorter than 64.
    for (int i0 = 0; i0 < n; i0 += kRun) {
        const int run = std::min(kRun, n - i0);
        for (int j = 0; j < run; ++j) {
            const int i = i0 + j;
            if (m_iControlMode == 1) {
                // Starts at 0 and reaches 1 a quarter cycle later. The absolute cosine repeats
                // every half cycle, so the pedal opens and closes twice per counter period.
                m_fPedalTarget = 1.f - std::sqrt(std::fabs(std::cos(LibCommon::twoPi * m_fLfoRate * float(m_iLfoCounter) / fs)));
                ++m_iLfoCounter;
                // Wraps after one full cosine cycle, where the phase matches the start; at 48000
                // Hz and a rate of 0.5 that is 96000 samples.
                if (float(m_iLfoCounter) * m_fLfoRate >= fs)
                    m_iLfoCounter = 0;
            } else if (m_iControlMode == 2) {
                const float e = std::fabs(D[i] * m_fDetectorGain * m_fSensitivity);
                // Both steps, then a select: on noise a branch here is a coin toss.
                const float env = m_fEnvelope;
                const float rise = env + m_fAttackCoef * (e - env);
                const float fall = env - m_fReleaseCoef * env;
                m_fEnvelope = e > env ? rise : fall;
                m_window.data[m_iWinIndex++] = m_fEnvelope;
                // The mean changes only when the window is full and is held in between, so the
                // target moves in steps of about a millisecond that the pedal glide smooths.
                if (m_iWinIndex >= m_iWinLen) {
                    float sum = 0.f;
                    for (int k = 0; k < m_iWinLen; ++k)
                        sum += m_window.data[k];
                    m_fHeldMean = sum / float(m_iWinLen);
                    m_iWinIndex = 0;
                }
                // The gains ahead of the follower can push the mean above 1, while the taper and
                // the sweep expect 0 to 1.
                m_fPedalTarget = std::clamp(m_fHeldMean, 0.f, 1.f);
            } else {
                m_fPedalTarget = param(8);
            }
            // The same slow glide follows all three sources, so a change of mode does not make the
            // pedal jump.
            pedal += 0.001f * (m_fPedalTarget - pedal);

            const float t = taperT(pedal);
            // A fractional power of a negative number is NaN, so the pedal must not go below 0. A
            // pedal of 0.5 gives k of about 0.206, which puts the 450 to 1620 Hz model near 691
            // Hz.
            const float k = std::pow(t, 1.3f);
            const float f = std::clamp(m_fSweepMin + (m_fSweepMax - m_fSweepMin) * k, m_fSweepMin, m_fSweepMax);
            const double d = double(k);
            const float Graw = float(4.2198055435795796 * d - 7.5541688896300903 * d * d + 6.5048833173168497 * d * d * d -
                                     2.1706966437559498 * d * d * d * d);
            // The curve runs from 0 to about 1 over the sweep; the clamp keeps the two offset
            // weights between 0 and 1.
            const float g = std::clamp(Graw, 0.f, 1.f);
            heel = (1.f - g) * m_fHeelOffset;
            toe = g * m_fToeOffset;
            const float offset = heel + toe;
            const float H = float(2.1152706095436198 * d - 1.8343599286129699 * d * d + 0.94106281652210599 * d * d * d -
                                  0.22107451031703801 * d * d * d * d);
            // Q falls as the pedal opens: from 8.5 to about 3.5 for type 0, 0.4 to 0.3 for type 1
            // and 2 to about 0.5 for type 2, each times the scale from parameter 2.
            float Q, gain;
            if (type == 0) {
                Q = (8.5f - 5.f * Graw) * m_fQScale;
                gain = offset;
            } else if (type == 1) {
                Q = (0.4f - 0.1f * float(d)) * m_fQScale;
                gain = 40.f + offset;
            } else {
                Q = (2.f - 1.5f * H) * m_fQScale;
                gain = 20.f + offset;
            }
            const float w = LibCommon::twoPi * (f < nyquistCap ? f : nyquistCap) / fs;
            const float cw = std::cos(w), sw = std::sin(w);
            const float alpha = sw / (2.f * Q);
            // Equal gains give equal powers: the same one, kept, when the gain stands still.
            if (!(gain == lastGain)) {
                // Dividing by 40 gives the square root of the linear gain, since the peaking
                // design applies A in both numerator and denominator: 40 dB gives A = 10 and a
                // centre gain of 100.
                lastA = std::pow(10.f, gain / 40.f);
                lastGain = gain;
            }
            cA[j] = lastA;
            cCos[j] = cw;
            cAlpha[j] = alpha;
            lastF = f;
            lastQ = Q;
        }
        // The designs' divisions four samples at a time (the same operations per sample).
        lanes::each(run, [&](int j, auto tag) {
            using T = decltype(tag);
            const T A = lanes::get<T>(cA + j), cw = lanes::get<T>(cCos + j), alpha = lanes::get<T>(cAlpha + j);
            const T one = lanes::splat<T>(1.f), two = lanes::splat<T>(2.f), minusTwo = lanes::splat<T>(-2.f);
            if (type == 0) {
                const T a0 = one + alpha;
                // A low-pass whose numerator is scaled by A, so A is its gain at DC.
                const T b0 = A * (one - cw) / (two * a0);
                lanes::put(cb0 + j, b0);
                lanes::put(cb2 + j, b0);
                lanes::put(cb1 + j, A * (one - cw) / a0);
                lanes::put(ca1 + j, minusTwo * cw / a0);
                lanes::put(ca2 + j, (one - alpha) / a0);
            } else {
                const T a0 = one + alpha / A;
                lanes::put(cb0 + j, (one + alpha * A) / a0);
                // The peaking design has equal b1 and a1, so one quotient fills both arrays.
                const T b1 = minusTwo * cw / a0;
                lanes::put(cb1 + j, b1);
                lanes::put(ca1 + j, b1);
                lanes::put(cb2 + j, (one - alpha * A) / a0);
                lanes::put(ca2 + j, (one - alpha / A) / a0);
            }
        });
        for (int j = 0; j < run; ++j) {
            const float in = W[i0 + j];
            // Each output depends on the state left by the sample before, so this loop has to run
            // one sample at a time and in order.
            const float o = cb0[j] * in + m_fS1;
            m_fS1 = cb1[j] * in + m_fS2 - ca1[j] * o;
            m_fS2 = cb2[j] * in - ca2[j] * o;
            W[i0 + j] = o;
        }
    }
    m_fHeelWeighted = heel;
    m_fToeWeighted = toe;
    m_fFreq = lastF;
    m_fQ = lastQ;
    // Stored once per call from the local copy, not once per sample. Relaxed order is enough
    // because no other data is published through it.
    m_fPedal.store(pedal, std::memory_order_relaxed);

    // All four glides must have settled, because the short path reads each as a constant for the
    // whole block.
    if (glideSettled(m_fMakeup, m_fMakeupTarget, 0.01f) && glideSettled(m_fTypeLevel, m_fTypeLevelTarget, 0.01f) &&
        glideSettled(m_fDry, m_fDryTarget, 0.001f) && glideSettled(m_fWet, m_fWetTarget, 0.001f)) {
        const float makeup = m_fMakeup, level = m_fTypeLevel, dry = m_fDry, wet = m_fWet;
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            // The factors are multiplied in the same order as in the loop below, so switching
            // paths does not alter the rounding.
            lanes::put(y + i, dry * lanes::get<T>(x + i) + wet * (lanes::get<T>(W + i) * makeup * level));
        });
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Makeup and type level glide ten times faster than the dry and wet shares.
        m_fMakeup += 0.01f * (m_fMakeupTarget - m_fMakeup);
        m_fTypeLevel += 0.01f * (m_fTypeLevelTarget - m_fTypeLevel);
        const float wv = W[i] * m_fMakeup * m_fTypeLevel;
        m_fDry += 0.001f * (m_fDryTarget - m_fDry);
        m_fWet += 0.001f * (m_fWetTarget - m_fWet);
        y[i] = m_fDry * x[i] + m_fWet * wv;
    }
}

void FxWahHD::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        // A call of 10000 samples runs as 4096, 4096 and 1808, with filter and glide state carried
        // across the cuts.
        for (int pos = 0; pos < samples; pos += kMaxBlock)
            kernel(in[0] + pos, out[0] + pos, std::min(kMaxBlock, samples - pos));
    });
}

bool FxWahHD::getRealtimeData(int id, void* dst, int size) {
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    // Only id 0 is served; it yields one float, the pedal position.
    if (id != 0 || !dst)
        return false;
    const float p = pedal();
    // Copying bytes puts no alignment requirement on dst.
    std::memcpy(dst, &p, sizeof(float));
    return true;
}

OV_REGISTER_FX(FxWahHD);
