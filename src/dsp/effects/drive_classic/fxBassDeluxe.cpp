/*
 * Gates a bass signal, narrows its band, drives it through an oversampled clipper and a tone
 * stage, and mixes the result with the untouched input. The gate and the band filters act on the
 * driven path alone. Gate gain, blend and level carry over from block to block, so their smoothing
 * does not restart at block edges.
 */
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>
#include <cstring>

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.6f),
    DSPLib::knob(L"4", 0.5f),
    DSPLib::knob(L"5", 0.f),
    DSPLib::knob(L"6", 1.f),
};
} // namespace

fxBassDeluxe::fxBassDeluxe() : RuveDriveChain(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_drive.setType(3);
    m_blend = m_level = 0.0;
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    m_tone.setTable(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void fxBassDeluxe::onSampleRateChanged() {
    setOversampling();
    // One-pole smoothing coefficient for a 30 Hz corner. At 48000 Hz it is about 0.0039, so the
    // gate gain covers some 0.4% of the remaining distance per sample.
    m_gateCoef = float(1.0 - std::exp(-2.0 * double(LibCommon::pi) * 30.0 / std::floor(double(dspRate()))));
    m_dc.DCBlockSet(0.997f);
    DriveClassic::buildMuffToneTable(m_table, tableRate());
}

void fxBassDeluxe::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_blendTarget = v; break;
    // Maps the knob to -14 to +14 dB: 0.5 gives a gain of 1, and 1 gives about 5.01.
    case 1: m_levelTarget = std::pow(10.0, (28.0 * double(v) - 14.0) / 20.0); break;
    case 2: m_tone.setKnob(v); break;
    case 3: m_drive.setKnob(v); break;
    // A linear amplitude of at most 0.03. At zero the gate never closes, because no absolute value
    // is below 0.
    case 4: m_gateThreshold = 0.03 * double(v); break;
    case 5:
        // The top position is set outright to 1750 Hz and does not go through the curve.
        m_lowCutHz = v < 1.f ? 125.f + 1625.f * DriveClassic::knobCurve(v) : 1750.f;
        m_lowCut.setHP(0.f, m_lowCutHz, 0.7f);
        break;
    case 6:
        m_highCutHz = 60.f + 9940.f * v;
        m_highCut.setLP(0.f, m_highCutHz, 0.7f);
        break;
    default: break;
    }
}

void fxBassDeluxe::kernel(const float* in, float* out, int n) {
    float* dry = m_dry.data;
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    const float c = m_gateCoef, thr = float(m_gateThreshold);
    float g = m_gate;
    for (int i = 0; i < n; ++i) {
        // The test uses single samples, so even a loud note falls below the threshold near its
        // zero crossings. The smoothing of g in the next step keeps those short dips from chopping
        // the wave.
        const float t = std::fabs(dry[i]) < thr ? 0.f : 1.f;
        g = c * t + (1.f - c) * g;
        out[i] = dry[i] * g;
    }
    m_gate = g;
    m_highCut.process(out, out, n);
    m_lowCut.process(out, out, n);
    m_drive.process(out, out, unsigned(n));
    // The clipper and the filter after it run at m_factor times the rate, so both take n *
    // m_factor samples. The filter comes before dnSample to remove content that would fold back
    // into the audible band.
    float* os = m_os.data;
    AudioUpDn::upSample(out, os, m_factor, n);
    DriveClassic::overdriveCurve(m_curve, os, n * m_factor);
    m_aa2.vDSP_firProcess(os, os, n * m_factor);
    AudioUpDn::dnSample(os, out, m_factor, n);
    m_dc.DCBlockProcess(out, out, n);
    m_tone.process(out, out, n);
    double m = m_blend, L = m_level;
    for (int i = 0; i < n; ++i) {
        m += (m_blendTarget - m) * 0.01;
        const double y = m * double(out[i]) + (1.0 - m) * double(dry[i]);
        L += (m_levelTarget - L) * 0.01;
        // Level scales the finished mix, so it also turns down the dry part.
        out[i] = float(y * L);
    }
    m_blend = m;
    m_level = L;
}

OV_REGISTER_FX(fxBassDeluxe);
