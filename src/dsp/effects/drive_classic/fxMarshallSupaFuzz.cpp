/*
 * Builds a second Za2FuzzBase fuzz whose input is narrowed to a low band before clipping and
 * thinned afterwards by a 170 Hz high-pass and two mid cuts. The sag switch lowers drive, output
 * and the input low-pass corner while raising the envelope gain. Offset comes from a row value and
 * from a curve supplied to the base.
 */
#include "dsp/effects/drive_classic/Za2Fuzz.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace {
struct SupaSag {
    float offset, drive, output, envGain, lowPassHz;
};
// Drive steps are 0, -3 and -6 dB, output 0, -1.5 and -3 dB, and envelope gain 4, 5 and 6 dB.
const SupaSag kSag[3] = {{-0.0005f, 1.f, 1.f, 1.5848932f, 600.f},
                         {-0.001f, 0.70794576f, 0.84139514f, 1.7782794f, 500.f},
                         {-0.0015f, 0.5011872f, 0.70794576f, 1.9952624f, 300.f}};
} // namespace

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.8f), DSPLib::knob(L"1", 0.5f), Za2FuzzBase::sagSwitch()};
} // namespace

fxMarshallSupaFuzz::fxMarshallSupaFuzz() : Za2FuzzBase(kParams) {
    m_tPos = 0.075f;
    m_kPos = 25.f;
    m_tNeg = -0.088f;
    m_kNeg = 10.f;
    m_post = 1.f;
    m_invert = true;
    applyDefaults();
    onSampleRateChanged();
}

void fxMarshallSupaFuzz::designFixed() {
    m_hp.setHP(0.f, 60.f, 0.7f);
    m_postHp.setHPF(170.f);
    m_pk1.setPK(-4.f, 200.f, 0.7f);
    m_pk2.setPK(-6.f, 400.f, 0.7f);
}

void fxMarshallSupaFuzz::clearSignal() {
    m_hp.clear();
    m_pk1.clear();
    m_pk2.clear();
    m_sagLp.clear();
    m_postHp.clear();
}

void fxMarshallSupaFuzz::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_levelTarget = float(std::pow(10.0, (double(volumeDb(v, 6.f)) + 9.0) / 20.0)); break;
    case 1: {
        float g;
        // Segments join at 3, 6, 9 and 12 dB and end at 18 dB, so the knob has no jumps.
        if (v <= 0.38f) g = 3.f * v / 0.38f;
        else if (v <= 0.5f) g = 3.f + 3.f * (v - 0.38f) / 0.12f;
        else if (v <= 0.62f) g = 6.f + 3.f * (v - 0.5f) / 0.12f;
        else if (v <= 0.75f) g = 9.f + 3.f * (v - 0.62f) / 0.13f;
        else g = 12.f + 24.f * (v - 0.75f);
        m_gain = float(std::pow(10.0, double(g) / 20.0));
        // Adds a fixed 35 dB: the default 0.5 gives 6 dB, so m_G is about 112.
        m_G = m_gain * 56.23413f;
        break;
    }
    case 2: {
        m_sag = decodeSag(v);
        const SupaSag& r = kSag[m_sag];
        setSagRow({r.offset, r.drive, r.output, r.envGain});
        m_sagLp.setLPF(r.lowPassHz);
        break;
    }
    default: break;
    }
}

void fxMarshallSupaFuzz::preFilters(float* x, int n) {
    m_hp.vDSP_process(x, x, n);
    m_sagLp.LPF_Process(x, x, n);
}

void fxMarshallSupaFuzz::postFilters(float* x, int n) {
    m_postHp.HPF_Process(x, x, n);
    m_pk1.vDSP_process(x, x, n);
    m_pk2.vDSP_process(x, x, n);
}

// Starts at 0 for b = 0 and bends through two quartics. Past 0.9 a line carries on from the same
// value, -0.268, because the quartic would plunge: at b = 2 it gives about -3.26, the line about
// -0.895.
float fxMarshallSupaFuzz::offsetCurve(float b) const {
    if (b < 0.19952624f)
        return -0.42027035f * b + 8.820201f * b * b - 50.677227f * b * b * b + 93.93603f * b * b * b * b;
    if (b < 0.9f)
        return -0.045372594f + 0.6957026f * b - 2.3942482f * b * b + 2.210624f * b * b * b -
               0.79438764f * b * b * b * b;
    return -0.268234f - 0.57f * (b - 0.9f);
}

OV_REGISTER_FX(fxMarshallSupaFuzz);
