/*
 * Supplies the knob laws, filters and curve constants of a fuzz built on Za2FuzzBase. The fuzz
 * knob moves a treble shelf and the gain together, and the sag switch picks one table row that
 * sets both the base's sag values and a low-pass ahead of the clipping. offsetCurve and
 * negativeShift are pure functions of b, so they hold no state to clear.
 */
#include "dsp/effects/drive_classic/Za2Fuzz.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace {
struct SiSag {
    float offset, drive, output, envGain, lowPassHz;
};
// The first row has unity drive and output; the next two lower both, raise envGain from 4 dB to 10
// and 12 dB, and close the low-pass further.
const SiSag kSag[3] = {{0.001f, 1.f, 1.f, 1.5848932f, 500.f},
                       {0.003f, 0.5011872f, 0.70794576f, 3.1622777f, 300.f},
                       {0.004f, 0.3548134f, 0.56234133f, 3.981072f, 250.f}};
} // namespace

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.8f), DSPLib::knob(L"1", 0.9f), Za2FuzzBase::sagSwitch()};
} // namespace

fxZaboMXRSiFuzz::fxZaboMXRSiFuzz() : Za2FuzzBase(kParams) {
    m_tPos = 0.038f;
    m_kPos = 150.f;
    m_tNeg = -0.095f;
    m_kNeg = 60.f;
    // A linear factor equal to +15 dB.
    m_post = 5.623413f;
    applyDefaults();
    onSampleRateChanged();
}

void fxZaboMXRSiFuzz::designFixed() {
    m_hp.setHP(0.f, 80.f, 0.7f);
    // Four neighbouring cuts overlap, so the total dip around 120 Hz is deeper than the 9 dB of
    // the third one alone.
    m_post1.setPK(-3.f, 30.f, 0.7f);
    m_post2.setPK(-5.f, 60.f, 0.7f);
    m_post3.setPK(-9.f, 120.f, 0.7f);
    m_post4.setPK(-3.f, 250.f, 0.7f);
}

void fxZaboMXRSiFuzz::clearSignal() {
    for (FiltBiquad* f : {&m_hp, &m_treble, &m_post1, &m_post2, &m_post3, &m_post4}) f->clear();
    m_sagLp.clear();
}

void fxZaboMXRSiFuzz::applyKnob(int index, float v) {
    switch (index) {
    // The factor 0.7943282 takes a further 2 dB off the volume law.
    case 0: m_levelTarget = float(std::pow(10.0, double(volumeDb(v, 12.f)) / 20.0) * 0.7943282); break;
    case 1: {
        // h is the shelf and g the gain, both in dB and both continuous over the pieces. v = 0.56
        // gives u = 0.5, so h = -3.75 and g = 18.5; from 0.75 up the shelf is flat and g climbs
        // from 30 to 36.
        float h, g;
        if (v <= 0.25f) {
            h = -18.f * v;
            g = 12.f * v;
        } else if (v <= 0.38f) {
            h = -4.5f;
            g = 3.f + 7.f * (v - 0.25f) / 0.13f;
        } else if (v <= 0.5f) {
            h = -4.5f;
            g = 10.f + 4.f * (v - 0.38f) / 0.12f;
        } else if (v <= 0.62f) {
            const float u = (v - 0.5f) / 0.12f;
            h = -4.5f + 1.5f * u;
            g = 14.f + 9.f * u;
        } else if (v <= 0.75f) {
            const float w = (v - 0.62f) / 0.13f;
            h = -3.f + 3.f * w;
            g = 23.f + 7.f * w;
        } else {
            h = 0.f;
            g = 30.f + 24.f * (v - 0.75f);
        }
        m_treble.setHS(h, 1000.f, 2.f);
        m_fuzzGain = float(std::pow(10.0, double(g) / 20.0));
        m_G = m_fuzzGain;
        break;
    }
    case 2: {
        m_sag = decodeSag(v);
        const SiSag& r = kSag[m_sag];
        setSagRow({r.offset, r.drive, r.output, r.envGain});
        m_sagLp.setLPF(r.lowPassHz);
        break;
    }
    default: break;
    }
}

void fxZaboMXRSiFuzz::preFilters(float* x, int n) {
    m_hp.vDSP_process(x, x, n);
    m_treble.vDSP_process(x, x, n);
    m_sagLp.LPF_Process(x, x, n);
}

void fxZaboMXRSiFuzz::postFilters(float* x, int n) {
    m_post1.vDSP_process(x, x, n);
    m_post2.vDSP_process(x, x, n);
    m_post3.vDSP_process(x, x, n);
    m_post4.vDSP_process(x, x, n);
}

float fxZaboMXRSiFuzz::offsetCurve(float b) const {
    // For small b the linear term wins and the result is negative: b = 0.1 gives about -0.015. At
    // 0.5 the polynomial and the line differ by about 0.001.
    if (b < 0.5f) return -0.5568046f * b + 4.9738903f * b * b - 9.936537f * b * b * b + 7.6688943f * b * b * b * b;
    return 0.20321277f + 0.73f * (b - 0.5f);
}

float fxZaboMXRSiFuzz::negativeShift(float b) const {
    if (b <= 0.00891251f) return 0.f;
    const float d = b - 0.00891251f;
    // Starts from zero at the limit, so there is no step, and levels off toward 0.3 / 10.5, about
    // 0.0286. d = 0.1 gives 0.03 / 2.25 = 0.0133.
    return 0.3f * d / (10.5f * d + 1.2f);
}

OV_REGISTER_FX(fxZaboMXRSiFuzz);
