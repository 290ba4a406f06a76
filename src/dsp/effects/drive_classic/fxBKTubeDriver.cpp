/*
 * Drives the signal into a rational curve at twice the rate, then blocks DC, shapes treble, bass
 * and a fixed 500 Hz dip, and applies level and a final halving. After the first stage everything
 * works in place on out.
 */
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f, 3),
    DSPLib::knob(L"1", 0.5f, 1),
    DSPLib::knob(L"2", 0.5f, 2),
    DSPLib::knob(L"3", 0.6f),
};
} // namespace

fxBKTubeDriver::fxBKTubeDriver() : RuveDriveChain(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_drive.setType(1);
    m_level.setType(3);
    applyDefaults();
    onSampleRateChanged();
}

// The treble and bass shelves are designed in applyKnob, so they follow a new rate once the knobs
// are applied again, as in reset.
void fxBKTubeDriver::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(100.f);
    m_dc.DCBlockSet(0.997f);
    m_mid.setPK(-6.f, 500.f, 1.f);
}

void fxBKTubeDriver::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    // Knob 0 to 1 spans -10 to +10 dB: 0.5 is flat, 0.75 gives +5.
    case 1: m_treble.setHS(20.f * v - 10.f, 3500.f, 4.f); break;
    case 2: m_bass.setLS(20.f * v - 10.f, 150.f, 4.f); break;
    case 3: m_drive.setKnob(v); break;
    default: break;
    }
}

void fxBKTubeDriver::kernel(const float* in, float* out, int n) {
    m_drive.process(in, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    oversample(out, n, [&](float* x, int m) { DriveClassic::overdriveCurve(m_curve, x, m); });
    m_dc.DCBlockProcess(out, out, n);
    m_treble.vDSP_process(out, out, n);
    m_bass.vDSP_process(out, out, n);
    m_mid.vDSP_process(out, out, n);
    m_level.process(out, out, unsigned(n));
    for (int i = 0; i < n; ++i) out[i] *= 0.5f;
}

OV_REGISTER_FX(fxBKTubeDriver);
