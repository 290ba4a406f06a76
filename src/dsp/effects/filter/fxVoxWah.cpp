/*
 * Sweeps one resonant peaking filter with a virtual pedal. For each sample process() takes a pedal
 * target from the envelope follower or the LFO, or in manual mode leaves it as last set, smooths
 * the pedal towards it, derives frequency and Q, smooths those too, and computes fresh
 * coefficients. Knobs 3, 4 and 5 form a chain: the tempo switch reapplies the time knob, which
 * reapplies the shape knob when the time changes, and there the LFO period in samples is set. A
 * sample-rate change enters that chain at its last step.
 */
#include "dsp/effects/filter/fxVoxWah.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
constexpr int kChunk = 4096;
// Envelope window of 1 ms at the highest supported rate, with room.
constexpr int kMaxWindow = 128;
} // namespace

namespace {
const float kModes[] = {0.f, 0.5f, 1.f};
const float kShapes[] = {0.f, 0.25f, 0.5f, 0.75f, 1.f};
// The switches act by the thresholds the kernel reads, which the decoders keep (and so the texts).
int modeItem(float x) { return x > 0.75f ? 2 : (x > 0.25f ? 1 : 0); }
int shapeItem(float x) { return x < 0.2f ? 0 : (x < 0.4f ? 1 : (x < 0.6f ? 2 : (x < 0.8f ? 3 : 4))); }
int bpmItem(float x) { return x < 0.5f ? 0 : 1; }
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.f),
    DSPLib::choice(L"1", 1.f, kModes, {}, 0, nullptr, modeItem),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::choice(L"3", 0.25f, kShapes, {}, 0, nullptr, shapeItem),
    DSPLib::knob(L"4", 0.5f),
    DSPLib::choice(L"5", 1.f, DSPLib::kOffOn, {}, 0, nullptr, bpmItem),
};
} // namespace

fxVoxWah::fxVoxWah() : ParamFx(kParams) {
    m_copy.resizeTo(kChunk);
    // Both buffers must exist before onSampleRateChanged(), which zeroes the whole window.
    m_window.resizeTo(kMaxWindow);
    applyDefaults();
    onSampleRateChanged();
}

void fxVoxWah::onSampleRateChanged() {
    const float fs = dspRate();
    m_s1 = m_s2 = 0.f;
    m_fDetGain = 15.0085144f;
    m_fAttackTime = 0.1f;
    m_fReleaseTime = 0.01f;
    // One-pole step per sample for a time constant in seconds: 0.1 s at 44100 Hz gives 1 -
    // exp(-1/4410), about 0.000227.
    m_fAttackCoef = 1.f - std::exp(-1.f / (0.1f * fs));
    m_fReleaseCoef = 1.f - std::exp(-1.f / (0.01f * fs));
    m_iWinIndex = 0;
    // About 1 ms of samples, so 44 at 44100 Hz. The clamp keeps the index inside the buffer and
    // the mean from dividing by zero.
    m_iWinLength = std::clamp(int(std::lround(0.001f * fs)), 1, kMaxWindow);
    std::memset(m_window.data, 0, sizeof(float) * kMaxWindow);
    setParameter(3, param(3));
}

float fxVoxWah::sensitivityDb() const { return 9.f * param(2) + 8.f; }

float fxVoxWah::lfoTimeFor(float x) const {
    if (param(5) < 0.5f)
        return (875.f * x + 125.f) / 1000.f;
    const float q = DelayBPM::getBPMTime(0.55f, const_cast<fxVoxWah*>(this)->bpm());
    if (x < 0.25f)
        return 0.5f * q;
    if (x < 0.5f)
        return q;
    if (x < 0.75f)
        return 2.f * q;
    return 4.f * q;
}

void fxVoxWah::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fPedalTarget = x; break;
    case 2: m_fSens = std::pow(10.f, (9.f * x + 8.f) / 20.f); break;
    case 3: {
        m_fLfoCounter = 0.f;
        const double xd = x;
        // The later shapes stretch the cycle: with a time of 0.5 s at 48000 Hz, shape 3 takes 0.5
        // * 48000 * 4 = 96000 samples. The lower limit of one sample keeps lfoTarget() from
        // dividing by zero.
        const float mult = xd < 0.2 ? 1.f : (xd < 0.4 ? 2.f : 4.f);
        m_fLfoPeriod = std::max(1.f, m_fLfoTime * dspRate() * mult);
        break;
    }
    case 4: {
        const float t = lfoTimeFor(x);
        // An unchanged time leaves the LFO running, since reapplying knob 3 would set its counter
        // back to the start.
        if (t != m_fLfoTime) {
            m_fLfoTime = t;
            setParameter(3, param(3));
        }
        break;
    }
    // The time depends on the tempo switch, so the time knob is read again. onBpmChanged() comes
    // in here too.
    case 5: setParameter(4, param(4)); break;
    default: break;
    }
}

// The pedal comes back to rest (the knob in manual, the heel otherwise) with the filter on it.
void fxVoxWah::reset() {
    m_s1 = m_s2 = 0.f;
    m_fEnv = 0.f;
    m_fHeldMean = 0.f;
    m_iWinIndex = 0;
    std::memset(m_window.data, 0, sizeof(float) * kMaxWindow);
    m_fLfoCounter = 0.f;
    const bool manual = !(param(1) > 0.25f);
    m_fPedal = m_fPedalTarget = manual ? param(0) : 0.f;
    const double p = m_fPedal;
    // Current and target values are set together, so nothing glides from the old position. A pedal
    // at 0.5 gives 1315 Hz and a Q of 0.25; at 1 it gives 2050 Hz and 0.18.
    m_fFreq = m_fFreqTarget = float(580.0 + 1470.0 * p);
    m_fQ = m_fQTarget = float(p <= 0.5 ? 0.6 - 0.7 * p : 0.25 - 0.14 * (p - 0.5));
}

std::wstring fxVoxWah::paramText(int index, float x) const {
    switch (index) {
    case 1: return x > 0.75f ? L"Mode: Auto" : (x < 0.25f ? L"Mode: Manual" : L"Mode: LFO");
    case 3:
        if (x > 0.8f) return L"Mode 5";
        if (x < 0.2f) return L"Mode 1";
        if (x < 0.4f) return L"Mode 2";
        if (x < 0.6f) return L"Mode 3";
        return L"Mode 4";
    case 4:
        if (param(5) < 0.5f)
            return wstringWithFormat(L"%d ms", int(875.f * x + 125.f));
        return x < 0.25f ? L"1/8" : (x < 0.5f ? L"1/4" : (x < 0.75f ? L"1/2" : L"1/1"));
    case 5: return x > 0.5f ? L"BPM: On" : L"BPM: Off";
    }
    return wstringWithFormat(L"%1.1f", double(x) * 10.0);
}

// Reads the counter as a position on a zigzag between 0 and 1: even segments rise, odd ones fall.
// With shape 4 and a period of 64000 the breakpoints lie at 8000, 16000, 63000 and 64000, so a
// count of 12000 is halfway down the second segment and returns 0.5.
float fxVoxWah::lfoTarget() const {
    const float P = m_fLfoPeriod, c = m_fLfoCounter;
    const double s = param(3);
    // Breakpoints of rising/falling segments as fractions of the period; starts rising.
    static const float s1[] = {0.f, 0.5f, 1.f};
    static const float s2[] = {0.f, 7.f / 8.f, 1.f};
    static const float s3[] = {0.f, 15.f / 16.f, 1.f};
    static const float s4[] = {0.f, 1.f / 8.f, 1.f / 4.f, 63.f / 64.f, 1.f};
    static const float s5[] = {0.f, 1.f / 8.f, 1.f / 4.f, 3.f / 8.f, 1.f / 2.f, 63.f / 64.f, 1.f};
    const float* b;
    int n;
    if (s < 0.2) { b = s1; n = 3; }
    else if (s < 0.4) { b = s2; n = 3; }
    else if (s < 0.6) { b = s3; n = 3; }
    else if (s < 0.8) { b = s4; n = 5; }
    else { b = s5; n = 7; }
    for (int k = 0; k + 1 < n; ++k) {
        const float a = b[k] * P, e = b[k + 1] * P;
        if (c < e || k + 2 == n) {
            const float t = (c - a) / (e - a);
            return (k % 2 == 0) ? t : 1.f - t;
        }
    }
    return 0.f;
}

void fxVoxWah::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::pi + LibCommon::pi;
        const float mode = param(1);
        const float A = m_fA;
        float* win = m_window.data;
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int n = std::min(kChunk, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            float* copy = m_copy.data;
            std::memcpy(copy, x, sizeof(float) * size_t(n));
            for (int i = 0; i < n; ++i) {
                if (mode > 0.75f) {
                    const float e = std::fabs(copy[i] * m_fDetGain * m_fSens);
                    // Attack moves towards the input level, while release decays towards zero
                    // whatever the level.
                    if (e > m_fEnv)
                        m_fEnv += m_fAttackCoef * (e - m_fEnv);
                    else
                        m_fEnv -= m_fReleaseCoef * m_fEnv;
                    if (m_fEnv < 1e-20f)
                        m_fEnv = 0.f;
                    win[m_iWinIndex] = m_fEnv;
                    // The mean is renewed once per full window and holds in between, so the pedal
                    // target moves in steps that the smoothing below rounds off.
                    if (++m_iWinIndex >= m_iWinLength) {
                        float sum = 0.f;
                        for (int k = 0; k < m_iWinLength; ++k)
                            sum += win[k];
                        m_fHeldMean = sum / float(m_iWinLength);
                        m_iWinIndex = 0;
                    }
                    m_fPedalTarget = std::clamp(m_fHeldMean, 0.f, 1.f);
                } else if (mode > 0.25f) {
                    m_fPedalTarget = lfoTarget();
                    m_fLfoCounter += 1.f;
                    if (m_fLfoCounter >= m_fLfoPeriod)
                        m_fLfoCounter = 0.f;
                }
                // Each sample closes a thousandth of the gap, a time constant of about 1000
                // samples; frequency and Q then follow ten times faster.
                m_fPedal += 0.001f * (m_fPedalTarget - m_fPedal);
                const double p = m_fPedal;
                m_fFreqTarget = float(580.0 + 1470.0 * p);
                m_fQTarget = float(p <= 0.5 ? 0.6 - 0.7 * p : 0.25 - 0.14 * (p - 0.5));
                m_fFreq = float(double(m_fFreq) + 0.01 * (double(m_fFreqTarget) - double(m_fFreq)));
                m_fQ = float(double(m_fQ) + 0.01 * (double(m_fQTarget) - double(m_fQ)));
                const float w = m_fFreq * twoPi / fs;
                const float alpha = std::sin(w) / (2.f * m_fQ);
                const float cw = std::cos(w);
                // Peaking design with A the square root of the peak gain: 45 dB gives 10^(45/40),
                // about 13.34. With the input gain of about 0.067 the peak comes out near +21.5
                // dB.
                const float a0 = 1.f + alpha / A;
                const float b0 = (1.f + alpha * A) / a0;
                const float b1 = -2.f * cw / a0;
                const float b2 = (1.f - alpha * A) / a0;
                const float a2 = (1.f - alpha / A) / a0;
                const float u = x[i] * m_fInGain;
                float o = b0 * u + m_s1;
                // In a peaking filter a1 equals b1, so b1 serves the feedback as well.
                m_s1 = b1 * u + m_s2 - b1 * o;
                m_s2 = b2 * u - a2 * o;
                // The resonator's tail is cut before it turns subnormal.
                if (std::fabs(m_s1) < 1e-30f)
                    m_s1 = 0.f;
                if (std::fabs(m_s2) < 1e-30f)
                    m_s2 = 0.f;
                if (std::fabs(o) < 1e-30f)
                    o = 0.f;
                y[i] = o;
            }
        }
    });
}

OV_REGISTER_FX(fxVoxWah);
