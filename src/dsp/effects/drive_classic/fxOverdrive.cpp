/*
 * Multiplies the input by a drive factor, removes lows with a 500 Hz high-pass and passes the
 * result to the inherited shaping step. A DC blocker, a 10 dB cut around 550 Hz, the tone stage
 * and the level follow. The curve is fixed at construction, so the drive knob changes how hard it
 * is hit.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

fxOverdrive::fxOverdrive() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    applyDefaults();
}

void fxOverdrive::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(500.f);
    m_dc.DCBlockSetFc(50.f);
    m_cut.setPK(-10.f, 550.f, 0.65f);
    // The table is built for tableRate(), so it has to be rebuilt here along with the filters.
    DriveClassic::buildOcdToneTable(m_toneTable, tableRate());
}

void fxOverdrive::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_drive = DriveClassic::firstGenDriveGain(v); break;
    default: break;
    }
}

void fxOverdrive::kernel(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * m_drive;
    m_hp.HPF_Process(out, out, n);
    shape(out, n);
    m_dc.DCBlockProcess(out, out, n);
    m_cut.vDSP_process(out, out, n);
    m_tone.process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxOverdrive);
