/*
 * Runs a one-channel auto wah and registers it together with the pedal wah. Knob changes set the
 * bottom frequency and the mix at once but only move targets for rate and top; process glides
 * those two towards the targets sample by sample, takes the sweep position from the counter m_n
 * and filters with the state in m_s1 and m_s2. reset skips the glides by copying the targets.
 */
#include "dsp/effects/modulation/WahFamily.h"

#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.4f, 0), DSPLib::knob(L"1", 0.6f, 0),
                                     DSPLib::knob(L"2", 0.4f, 0), DSPLib::knob(L"3", 0.4f, 0)};
} // namespace

FxAutoWah::FxAutoWah() : ParamFx(kParams) {
    applyDefaults();
    // Starts fast and bright, gliding to the set values.
    m_rate = 10.f;
    m_top = 6500.f;
}

float FxAutoWah::rateFor(float v) {
    // A rising curve: 0 gives 0.08, 0.4 gives 2.2128 and 1 gives about 9.99 cycles per second.
    const float p = 0.31467932f * v * v + 0.37623838f * v + 0.16335705f * v * v * v + 0.1445363f * v * v * v * v;
    return float(double(p) * 9.92 + 0.08);
}

void FxAutoWah::onParameter(int index, float v) {
    switch (index) {
    case 0: m_rateT = rateFor(v); break;
    case 1: m_topT = m_bottom + (1600.f - m_bottom) * v; break;
    case 2:
        m_bottom = 200.f + 300.f * v;
        // The top is a fraction of the span above the bottom, so it must follow the bottom: at 0.4
        // the bottom is 320 Hz, and a top knob of 0.6 gives 320 + 1280 x 0.6 = 1088 Hz.
        m_topT = m_bottom + (1600.f - m_bottom) * param(1);
        break;
    case 3: m_mix = v; break;
    default: break;
    }
}

void FxAutoWah::reset() {
    m_s1 = m_s2 = 0.f;
    m_n = 0;
    m_rate = m_rateT;
    m_top = m_topT;
}

void FxAutoWah::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out) return;
    processWithFade(in, out, samples, 1, [&] {
        const float fs = LibCommon::sampleRate;
        const double twoPi = double(LibCommon::pi) + double(LibCommon::pi);
        const float* x = in[0];
        float* y = out[0];
        for (int i = 0; i < samples; ++i) {
            m_rate = float(double(m_rate) + (double(m_rateT) - double(m_rate)) * 0.01);
            m_top = float(double(m_top) + (double(m_topT) - double(m_top)) * 0.0005);
            // The cosine is 1 when m_n is 0, so each sweep starts at the top frequency.
            const float m = (std::cos(float(m_n) * float(twoPi * double(m_rate)) / fs) + 1.f) * 0.5f;
            // The top glides from 6500 Hz: keep the centre below the 0.45 fs design limit.
            const float f = std::min(m * (m_top - m_bottom) + m_bottom, 0.45f * fs);
            const double w = twoPi * double(f) / double(fs);
            const double alpha = std::sin(w) * 0.25;
            const double a0 = 1.0 + alpha;
            const float b0 = float(alpha / a0);
            const float b2 = float(-alpha / a0);
            const float a1 = float(-2.0 * std::cos(w) / a0);
            const float a2 = float((1.0 - alpha) / a0);
            const float xi = x[i];
            const float v = b0 * xi + m_s1;
            m_s1 = m_s2 - a1 * v;
            m_s2 = b2 * xi - a2 * v;
            y[i] = (1.f - m_mix) * xi + v * 2.f * m_mix;
            ++m_n;
            // Restarting once a full cycle has passed keeps the counter, and so the cosine's
            // argument, small.
            if (float(m_n) * m_rate >= fs) m_n = 0;
        }
    });
}

OV_REGISTER_FX(FxAutoWah);
OV_REGISTER_FX(FxCryWah);
