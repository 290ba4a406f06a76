/*
 * Drives a block into a rational curve with a fixed bias, then shapes bass and treble and applies
 * a gliding volume, all at the plain sample rate. DC is blocked before the curve so that its bias
 * sets the operating point, and again after it because lopsided clipping creates new DC. The knobs
 * reach the audio through the gain stage, the two shelves and m_volTarget.
 */
#include "dsp/effects/drive_classic/RuveDistortions.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace DriveClassic {
void setBoosterCurve(AudioNonLinearCurve& c, float pre) {
    TubeCurve::setRationalBias(c, pre);
}
} // namespace DriveClassic

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f, 1),
    DSPLib::knob(L"1", 0.4f, 2),
    DSPLib::knob(L"2", 0.7f, 3),
    DSPLib::knob(L"3", 0.7f),
};
} // namespace

FxBoosterBasic::FxBoosterBasic() : RuveDriveChain(kParams) {
    DriveClassic::setBoosterCurve(m_curve, 1.4125376f);
    m_gain.setType(3);
    m_vol = 0.0;
    onSampleRateChanged();
    applyDefaults();
}

void FxBoosterBasic::onSampleRateChanged() {
    m_dc1.DCBlockSet(0.997f);
    m_dc2.DCBlockSet(0.997f);
}

void FxBoosterBasic::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_treble.setHS(24.f * v - 12.f, 3000.f, 4.f); break;
    case 1: m_bass.setLS(24.f * v - 12.f, 100.f, 4.f); break;
    // The range is -12 to +12 dB: v = 0.7 gives 4.8 dB, a factor of about 1.74.
    case 2: m_volTarget = std::pow(10.0, (24.0 * double(v) - 12.0) / 20.0); break;
    case 3: m_gain.setKnob(float(0.9 * double(v))); break;
    default: break;
    }
}

void FxBoosterBasic::kernel(const float* in, float* out, int n) {
    m_gain.process(in, out, unsigned(n));
    m_dc1.DCBlockProcess(out, out, n);
    m_curve.vDSP_rationalBiasProcess(out, out, n);
    // The curve rests at 0.0549; taking that off here spares the DC blocker a start-up step.
    const float rest = m_curve.rationalBiasValue(0.f);
    for (int i = 0; i < n; ++i) out[i] -= rest;
    m_dc2.DCBlockProcess(out, out, n);
    m_bass.vDSP_process(out, out, n);
    m_treble.vDSP_process(out, out, n);
    double vol = m_vol;
    for (int i = 0; i < n; ++i) {
        // Each sample covers 1% of the remaining distance, about 63% after 100 samples. Since
        // m_vol begins at 0, the first block fades in.
        vol += (m_volTarget - vol) * 0.01;
        out[i] = float(double(out[i]) * vol);
    }
    m_vol = vol;
}

OV_REGISTER_FX(FxBoosterBasic);
