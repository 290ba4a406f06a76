/*
 * Runs a pedal-controlled peaking filter over channel 0. onParameter only sets targets; process
 * moves frequency, Q and wet share towards them and redesigns the filter on each sample. Glides
 * and filter state live in locals during the loop and are stored back after it, so the next block
 * carries on where this one ended.
 */
#include "dsp/effects/filter/FxCryWahRuvo.h"

#include <cmath>

#include "dsp/framework/FxRegistry.h"

void FxCryWahRuvo::onSampleRateChanged() { m_s1 = m_s2 = 0.f; }

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.3f)};
} // namespace

FxCryWahRuvo::FxCryWahRuvo() : ParamFx(kParams) { applyDefaults(); }

void FxCryWahRuvo::onParameter(int, float x) {
    m_fPedal = x;
    // The default x = 0.3 gives 880 Hz and a Q of 1.912, the same targets the members start with.
    m_fFreqT = float(1600.0 * double(x) + 400.0);
    m_fQT = float(2.2 - 0.96 * double(x));
}

void FxCryWahRuvo::reset() { m_s1 = m_s2 = 0.f; }

void FxCryWahRuvo::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const double fs = LibCommon::sampleRate > 0.f ? double(LibCommon::sampleRate) : 44100.0;
        const double twoPi = M_PI + M_PI;
        const double A = m_fA;
        const float wetT = m_blend && double(m_fPedal) > 0.65 ? 0.5f : 1.f;
        const float* x = in[0];
        float* y = out[0];
        float f = m_fFreq, q = m_fQ, g = m_fWet, s1 = m_s1, s2 = m_s2;
        for (int i = 0; i < samples; ++i) {
            // Each step covers one percent of the remaining distance, so the glide takes less time
            // at a higher sample rate.
            f = float(double(f) + 0.01 * (double(m_fFreqT) - double(f)));
            q = float(double(q) + 0.01 * (double(m_fQT) - double(q)));
            // The sweep tops out at 2000 Hz, far below every supported Nyquist.
            const double w = twoPi * double(f) / fs;
            const double alpha = std::sin(w) / (2.0 * double(q));
            // A is the square root of the peak's linear gain, so dividing here and multiplying in
            // b0 gives A squared at the centre.
            const double a0 = 1.0 + alpha / A;
            const float b0 = float((1.0 + alpha * A) / a0);
            const float b1 = float(-2.0 * std::cos(w) / a0);
            const float b2 = float((1.0 - alpha * A) / a0);
            const float a2 = float((1.0 - alpha / A) / a0);
            const float xi = x[i];
            const float v = b0 * xi + s1;
            // In a peaking section a1 equals b1, so b1 serves both the input and the feedback
            // term.
            s1 = b1 * xi + s2 - b1 * v;
            s2 = b2 * xi - a2 * v;
            g = float(double(g) + 0.01 * (double(wetT) - double(g)));
            y[i] = float((1.0 - double(g)) * double(xi) + double(g) * double(v));
        }
        m_fFreq = f;
        m_fQ = q;
        m_fWet = g;
        m_s1 = s1;
        m_s2 = s2;
    });
}

OV_REGISTER_FX(FxCryWahRuvo);
