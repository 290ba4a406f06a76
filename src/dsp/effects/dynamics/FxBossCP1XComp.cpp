/*
 * Runs a mono compressor whose tone filters sit ahead of the detector, so the tone knob also
 * changes what triggers gain reduction. Parameter 6 picks one of two sets of laws, and onParameter
 * turns knob positions into targets, coefficients and knee edges that process reads per sample.
 * Gains and mix glide towards their targets, while the knee edges and filter designs change at
 * once. The last gain of each chunk goes to an atomic, which getRealtimeData turns into a smoothed
 * dB reading.
 */
#include "dsp/effects/dynamics/FxBossCP1XComp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

using DynUtil::pwl;
using DynUtil::taperQ;

namespace {
// Knob positions shared by the five-point tables below, so each table's middle entry is its value
// at 0.5.
const double kX5[5] = {0.0, 0.25, 0.5, 0.75, 1.0};

const wchar_t* const kModeText[] = {L"Pre", L"Post"};
// The mode first: the other knobs' laws depend on it.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f, 1),   DSPLib::knob(L"1", 0.7f, 1), DSPLib::knob(L"2", 0.590309978f, 1),
    DSPLib::knob(L"3", 0.4f, 1),   DSPLib::knob(L"4", 0.5f, 1), DSPLib::knob(L"5", 0.8f, 1),
    DSPLib::choice(L"6", 0.f, DSPLib::kOffOn, kModeText, 0),
};
} // namespace

FxBossCP1XComp::FxBossCP1XComp() : ParamFx(kParams) {
    // The scratch buffer holds one chunk of kMaxBlock samples; process splits longer blocks to fit
    // it.
    m_work.resizeTo(DynUtil::kMaxBlock);
    applyDefaults();
}

void FxBossCP1XComp::onSampleRateChanged() {}

// Both the audio path and the displayed text take the ratio from here, so they agree. In Pre the
// table gives 2.6:1 at x = 0.5 and never falls below 1, which keeps the gain change at or below 0
// dB.
float FxBossCP1XComp::ratioFor(float x, bool post) const {
    if (post)
        return 19.f * taperQ(x) + 1.f;
    static const double ys[5] = {1.0, 1.2, 2.6, 7.86, 20.0};
    return float(pwl(x, kX5, ys, 5));
}

// Centres the knee on the target threshold and widens it as the threshold drops. At -20 dB with
// factor 0.7 the width is 14 dB, from -27 to -13. Factor 0 puts both edges on the threshold, which
// makes a hard knee. The width is positive only for a threshold below 0 dB.
void FxBossCP1XComp::rebuildKnee() {
    m_fKneeFactor = std::clamp(m_fKneeFactor, 0.f, 1.f);
    m_fKneeWidth = -m_fTargetThreshold * m_fKneeFactor;
    m_fKneeLower = m_fTargetThreshold - m_fKneeWidth * 0.5f;
    m_fKneeUpper = m_fTargetThreshold + m_fKneeWidth * 0.5f;
}

void FxBossCP1XComp::applyThreshold() {
    const float x = param(3);
    float makeup;
    if (!isPost()) {
        static const double thr[5] = {-2.0, -20.6, -37.9424, -46.0517, -56.2682};
        const double base = pwl(x, kX5, thr, 5);
        // Pre makeup follows the product of knobs 2 and 3, so it rises only when both are up. With
        // both at 0.5 the product is 0.25 and the makeup 7.7 dB, over a base threshold of -37.9
        // dB. Up to 0.125 it stays at -1.2 dB, the table's first entry, so the curve has no step
        // there.
        const double p = double(x) * double(param(2));
        double mk = -1.2;
        if (p > 0.125) {
            static const double px[6] = {0.125, 0.25, 0.375, 0.5, 0.75, 1.0};
            static const double py[6] = {-1.2, 7.7, 11.65, 16.5, 20.0, 25.0};
            mk = pwl(p, px, py, 6);
        }
        m_fTargetThreshold = float(base + m_fThresholdOffset);
        makeup = float(mk + m_fMakeupOffset);
    } else {
        // Two straight segments that meet at -20 dB: x = 0.33 gives -10 dB, 0.83 gives -30 dB and
        // 1 gives -40 dB.
        m_fTargetThreshold = x < 0.66f ? -20.f * x / 0.66f : -20.f - 20.f * (x - 0.66f) / 0.34f;
        makeup = 0.f;
    }
    m_fMakeupDb = makeup;
    m_fMakeupTarget = DynUtil::dbToLin(makeup);
    // The knee edges derive from the threshold just set, so they must be rebuilt after every
    // change to it.
    rebuildKnee();
}

void FxBossCP1XComp::onParameter(int index, float x) {
    const bool post = isPost();
    switch (index) {
    case 0: {
        if (!post) {
            static const double ys[5] = {-67.5, -8.28, 0.0, 7.0, 15.0};
            m_fOutputDb = float(pwl(x, kX5, ys, 5));
        } else {
            m_fOutputDb = 40.f * x - 20.f;
        }
        m_fOutputTarget = DynUtil::dbToLin(m_fOutputDb);
        break;
    }
    case 1: {
        if (!post) {
            m_fAttackTime = 0.0013f;
            static const double ys[5] = {1.0, 0.5, 0.23, 0.13, 0.08};
            m_fReleaseTime = float(pwl(x, kX5, ys, 5));
        } else {
            // The lower half works in microseconds and the upper half in milliseconds. In the
            // upper half x = 0.75 gives 15.5 ms and x = 1 gives 30 ms.
            m_fAttackTime = x <= 0.5f ? (980.f * taperQ(2.f * x) + 20.f) * 1e-6f
                                      : (29.f * (2.f * x - 1.f) + 1.f) * 1e-3f;
            float rel = (1050.f * taperQ(x) + 50.f) * 1e-3f;
            // Snaps the last 2 ms of the range to exactly 1.1 s.
            if (rel >= 1.098f)
                rel = 1.1f;
            m_fReleaseTime = rel;
        }
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
        break;
    }
    case 2: {
        m_fRatio = ratioFor(x, post);
        if (!post) {
            m_fThresholdOffset = 0.f;
            m_fMakeupOffset = 0.f;
            // The top quarter of knob 2 adds an extra threshold drop and makeup, both read from
            // knob 3's position: at 0.5 they are -12 dB and +10 dB.
            if (x > 0.75f) {
                const double k = param(3);
                static const double ty[5] = {0.0, -6.0, -12.0, -5.0, -3.0};
                m_fThresholdOffset = float(pwl(k, kX5, ty, 5));
                static const double mx[4] = {0.25, 0.5, 0.75, 1.0};
                static const double my[4] = {0.0, 10.0, 4.0, 4.0};
                m_fMakeupOffset = k <= 0.25 ? 0.f : float(pwl(k, mx, my, 4));
            }
        }
        // Must come after the offsets are set, since applyThreshold adds them in Pre.
        applyThreshold();
        break;
    }
    case 3:
        applyThreshold();
        break;
    case 4: {
        // Below the centre only the high cut moves, above it only the low cut; the other one rests
        // at 10 kHz or 22 Hz. The band from 0.49 to 0.51 holds both at rest. At x = 0.75 the low
        // cut is 87 Hz.
        if (x < 0.49f) {
            m_fLowCutHz = 22.f;
            float hc = taperQ(2.f * x) * 9000.f + 1000.f;
            // Reaches the resting 10 kHz slightly early, so the cut doesn't stop just short of it.
            if (hc >= 9950.f)
                hc = 10000.f;
            m_fHighCutHz = hc;
        } else if (x <= 0.51f) {
            m_fLowCutHz = 22.f;
            m_fHighCutHz = 10000.f;
        } else {
            m_fLowCutHz = 130.f * (2.f * x - 1.f) + 22.f;
            m_fHighCutHz = 10000.f;
        }
        m_lowCut.setHP(0.f, m_fLowCutHz, 0.7f);
        m_highCut.setLP(0.f, DynUtil::safeFreq(m_fHighCutHz), 0.7f);
        break;
    }
    case 5:
        m_fMix = x;
        break;
    case 6:
        m_fMode = x < 0.5f ? 0.f : 1.f;
        m_fKneeFactor = m_fMode < 0.5f ? 0.7f : 0.f;
        rebuildKnee();
        m_fInGainTarget = 1.f;
        // Reapplies the knobs under the new mode's laws. Knob 3 goes before knob 2, whose case
        // refreshes the Pre offsets and then runs applyThreshold again, so the final threshold
        // uses the current offsets. Tone is left out because its law is the same in both modes.
        for (int i : {3, 2, 1, 0, 5})
            setParameter(i, param(i));
        break;
    }
}

void FxBossCP1XComp::reset() {
    m_lowCut.clear();
    m_highCut.clear();
    // Runs the tone case again, so both filters are designed from the current knob 4.
    setParameter(4, param(4));
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_fMeterGain.store(1.f, std::memory_order_relaxed);
}

std::wstring FxBossCP1XComp::paramText(int index, float x) const {
    switch (index) {
    case 2: return wstringWithFormat(L"%1.1f:1", double(ratioFor(x, isPost())));
    case 4: return wstringWithFormat(L"%1.1f", (double(x) - 0.5) * 20.0);
    case 5: return wstringWithFormat(L"D %1.1f %%, W %1.1f %%", (1.0 - x) * 100.0, x * 100.0);
    }
    return ParamFx::paramText(index, x);
}

void FxBossCP1XComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        float* w = m_work.data;
        const float invRatio = 1.f / m_fRatio;
        for (int pos = 0; pos < samples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, samples - pos);
            for (int i = 0; i < n; ++i) {
                m_fInGainSmooth += 0.01f * (m_fInGainTarget - m_fInGainSmooth);
                // The input is copied into the scratch buffer, so the dry signal in x stays
                // unfiltered for the mix below.
                w[i] = m_fInGainSmooth * x[pos + i];
            }
            m_lowCut.vDSP_process(w, w, n);
            m_highCut.vDSP_process(w, w, n);
            for (int i = 0; i < n; ++i) {
                m_fThresholdSmooth += 0.1f * (m_fTargetThreshold - m_fThresholdSmooth);
                const float a = std::fabs(w[i]);
                // Release decays the envelope on every sample, and attack then pulls it up only if
                // the rectified input is still above it.
                m_fEnvelope -= m_fReleaseCoef * m_fEnvelope;
                if (a > m_fEnvelope)
                    m_fEnvelope += m_fAttackCoef * (a - m_fEnvelope);
                m_fLevel = DynUtil::levelDb(m_fEnvelope);
                if (m_fKneeWidth > 0.f && m_fLevel > m_fKneeLower && m_fLevel < m_fKneeUpper) {
                    const float d = m_fLevel - m_fKneeLower;
                    // Quadratic knee that starts at 0 dB and meets the straight line at the upper
                    // edge once the threshold glide settles. With width 14 and ratio 2, d = 14
                    // gives -3.5 dB, as does 7 dB over the threshold at that ratio. The width test
                    // above also prevents a division by zero.
                    m_fGainReduction = -d * d / m_fKneeWidth * (1.f - invRatio) * 0.5f;
                } else if (m_fLevel >= m_fKneeUpper) {
                    m_fGainReduction = (m_fLevel - m_fThresholdSmooth) * (invRatio - 1.f);
                } else {
                    m_fGainReduction = 0.f;
                }
                m_fGain = DynUtil::dbToLin(m_fGainReduction);
                w[i] *= m_fGain;
            }
            m_fMeterGain.store(m_fGain, std::memory_order_relaxed);
            for (int i = 0; i < n; ++i) {
                m_fMixSmooth += 0.01f * (m_fMix - m_fMixSmooth);
                m_fOutputSmooth += 0.01f * (m_fOutputTarget - m_fOutputSmooth);
                m_fMakeupSmooth += 0.01f * (m_fMakeupTarget - m_fMakeupSmooth);
                // Makeup scales only the wet path, output scales both. Each x sample is read
                // before the same index of y is written, so in and out may share a buffer here.
                y[pos + i] = ((1.f - m_fMixSmooth) * x[pos + i] + m_fMixSmooth * m_fMakeupSmooth * w[i]) * m_fOutputSmooth;
            }
        }
    });
}

bool FxBossCP1XComp::getRealtimeData(int id, void* dst, int size) {
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    if (id != 0 || !dst)
        return false;
    const float g = m_fMeterGain.load(std::memory_order_relaxed);
    // The floor of 1e-5 limits the reading to -100 dB and keeps zero out of the logarithm.
    const float target = 20.f * std::log10(std::max(g, 1e-5f));
    float m = m_fMeterValue.load(std::memory_order_relaxed);
    // Smoothing advances once per call, so its speed depends on how often the host polls. From 0
    // towards -10 dB the first call gives -6 and the second -8.4.
    m += 0.6f * (target - m);
    m_fMeterValue.store(m, std::memory_order_relaxed);
    std::memcpy(dst, &m, sizeof(float));
    return true;
}

OV_REGISTER_FX(FxBossCP1XComp);
