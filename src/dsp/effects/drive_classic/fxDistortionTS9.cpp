#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 1.f),
};
} // namespace

fxDistortionTS9::fxDistortionTS9() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    applyDefaults();
}

void fxDistortionTS9::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(720.f);
    m_dc.DCBlockSet(0.997f);
    m_lp.setLPF(723.f);
    DriveClassic::buildTs9ToneTable(m_toneTable, tableRate());
}

void fxDistortionTS9::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_drive = DriveClassic::firstGenDriveGain(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_level.setKnob(1.2f * v, 1.2f); break; // 1.4866159 at the top
    default: break;
    }
}

void fxDistortionTS9::kernel(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * m_drive;
    m_hp.HPF_Process(out, out, n);
    shape(out, n);
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_tone.process(out, out, n);
    m_level.process(out, out, n);
}

OV_REGISTER_FX(fxDistortionTS9);
