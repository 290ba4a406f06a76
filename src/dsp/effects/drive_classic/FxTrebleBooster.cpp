/*
 * Thins out the lows below 1750 Hz, boosts what is left, bends it with a biased curve and
 * low-passes the result at 5 kHz, with no oversampling in the path.
 */
#include "dsp/effects/drive_classic/RuveDistortions.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
};
} // namespace

FxTrebleBooster::FxTrebleBooster() : RuveDriveChain(kParams) {
    DriveClassic::setBoosterCurve(m_curve, 1.9952623f);
    m_boost.setType(3);
    onSampleRateChanged();
    applyDefaults();
}

void FxTrebleBooster::onSampleRateChanged() {
    m_dc1.DCBlockSet(0.997f);
    m_dc2.DCBlockSet(0.997f);
    m_hp.setHPF(1750.f);
    m_lp.setLPF(5000.f);
}

void FxTrebleBooster::applyKnob(int index, float v) {
    if (index == 0) m_boost.setKnob(v);
}

void FxTrebleBooster::kernel(const float* in, float* out, int n) {
    m_hp.HPF_Process(in, out, n);
    m_boost.process(out, out, unsigned(n));
    // Removes the offset ahead of the curve, whose bend depends on where the signal sits, so that
    // the curve's own bias sets the operating point.
    m_dc1.DCBlockProcess(out, out, n);
    m_curve.vDSP_rationalBiasProcess(out, out, n);
    // The curve rests at 0.0549; taking that off here spares the DC blocker a start-up step.
    const float rest = m_curve.rationalBiasValue(0.f);
    for (int i = 0; i < n; ++i) out[i] -= rest;
    m_dc2.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
}

OV_REGISTER_FX(FxTrebleBooster);
