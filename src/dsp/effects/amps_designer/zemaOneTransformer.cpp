/*
 * Shapes one channel with a spike stage, turns it down by a soft-knee compressor that works in
 * decibels, and scales the result by make-up and output level. The knobs are turned into ready
 * figures as they move, so the sample loop only reads them. process cuts its input into pieces
 * that fit the scratch buffer, and the envelope carries over from piece to piece until reset or a
 * new sample rate sets it to zero.
 */
#include "dsp/effects/amps_designer/zemaOneTransformer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/framework/FxRegistry.h"

namespace {
std::wstring thresText(float v) { return wstringWithFormat(L"Thres -%1.2fdB", 30.0 * v); }
std::wstring ratioText(float v) { return wstringWithFormat(L"Ratio %1.2f", 7.0 * v + 1.0); }
std::wstring kneeText(float v) { return wstringWithFormat(L"Knee %1.2f", double(v)); }
std::wstring attackText(float v) { return wstringWithFormat(L"Attack %1.1f ms", 40.0 * v); }
std::wstring releaseText(float v) { return wstringWithFormat(L"Release %1.1f ms", 800.0 * v); }
std::wstring makeupText(float v) { return wstringWithFormat(L"makeUpGain %1.2fdB", 12.0 * v); }
std::wstring spikeText(float v) { return wstringWithFormat(L"SpikeGain %1.1f", 3.0 * v); }
std::wstring limitText(float v) { return wstringWithFormat(L"SpikeLimit %1.2f", double(v)); }
std::wstring levelText(float v) { return wstringWithFormat(L"OutputLevel %1.1f dB", 12.0 * v - 6.0); }

const std::array<DSPLib::ParamSpec, 9> kTable = {
    DSPLib::knob(L"0", 0.15f, 0, thresText),  DSPLib::knob(L"1", 0.15f, 0, ratioText),
    DSPLib::knob(L"2", 1.f, 0, kneeText),     DSPLib::knob(L"3", 0.5f, 0, attackText),
    DSPLib::knob(L"4", 0.5f, 0, releaseText), DSPLib::knob(L"5", 1.f / 6.f, 0, makeupText),
    DSPLib::knob(L"6", 1.f, 0, spikeText),    DSPLib::knob(L"7", 0.4f, 0, limitText),
    DSPLib::knob(L"8", 0.5f, 0, levelText)};

// Share of the remaining distance a one-pole follower covers per sample, so that about 63% is
// covered after ms milliseconds. At 48 kHz, 20 ms is 960 samples and the result is about 0.00104.
float timeCoef(float ms) {
    // A time of 0 follows at once.
    if (!(ms > 0.f)) return 1.f;
    return float(1.0 - std::exp(-1.0 / (double(LibCommon::sampleRate) * ms / 1000.0)));
}
} // namespace

zemaOneTransformer::zemaOneTransformer() : ParamFx(kTable) {
    m_sum.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    onSampleRateChanged();
    applyDefaults();
}

void zemaOneTransformer::onSampleRateChanged() {
    m_env = 0.f;
    m_spike.setDelayForRate(LibCommon::sampleRate);
}

void zemaOneTransformer::reset() {
    m_env = 0.f;
    m_spike.clear();
}

void zemaOneTransformer::onParameter(int index, float k) {
    switch (index) {
    case 0:
        m_T = -30.f * k;
        // The knee's width and edges derive from m_T, so a new threshold has to run them again.
        onParameter(2, param(2));
        break;
    case 1: m_R = 1.f + 7.f * k; break;
    case 2:
        m_knee = k;
        // Threshold knob 0.15 and knee 1 give m_T -4.5, width 4.5 and edges -6.75 and -2.25 dB.
        m_W = -m_T * k;
        m_lo = m_T - m_W / 2.f;
        m_hi = m_T + m_W / 2.f;
        break;
    case 3: m_attackCoef = timeCoef(40.f * k); break;
    case 4: m_releaseCoef = timeCoef(800.f * k); break;
    case 5: m_makeup = std::pow(10.f, 12.f * k / 20.f); break;
    case 6:
        m_spikeGain = 3.f * k;
        m_spike.setShape(m_spikeGain, m_spikeLimit);
        break;
    case 7:
        m_spikeLimit = k;
        m_spike.setShape(m_spikeGain, m_spikeLimit);
        break;
    case 8: m_outGain = std::pow(10.f, (12.f * k - 6.f) / 20.f); break;
    default: break;
    }
}

void zemaOneTransformer::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

void zemaOneTransformer::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    float* sum = m_sum.data();
    // The slope history lives in the stage and carries across blocks of any length.
    m_spike.process(in, sum, n);
    const float slope = 1.f - 1.f / m_R;
    const float gain = kFixedGain * m_outGain;
    for (int i = 0; i < n; ++i) {
        // Release acts on each sample, also while the level rises; attack then pulls up only if
        // the rectified input is still higher.
        m_env -= m_env * m_releaseCoef;
        // The detector follows at most +12 dBFS, so absurd samples cannot shut it for seconds.
        const float a = CompDetector::rectify(sum[i]);
        if (a > m_env) m_env += (a - m_env) * m_attackCoef;
        if (m_env < 1e-30f) m_env = 0.f;
        // The floor keeps log10 away from zero.
        const float L = m_env < 0.00001f ? -100.f : 20.f * std::log10(m_env);
        float t = 0.f;
        // Both formulas give -slope * m_W / 2 at m_hi, so the curve has no step there. A width of
        // 0 skips the knee and its division, leaving a hard corner at m_T.
        if (m_W > 0.f && L > m_lo && L < m_hi) {
            const float d = L - m_lo;
            t = -slope * d * d / (2.f * m_W);
        } else if (L >= m_hi) {
            t = -slope * (L - m_T);
        }
        out[i] = sum[i] * std::pow(10.f, t / 20.f) * m_makeup * gain;
    }
}

OV_REGISTER_FX(zemaOneTransformer);
