/*
 * Boosts, high-passes at 241 Hz, clips, then low-passes at a corner set by the middle knob before
 * the level; onSampleRateChanged does not set that corner, so the constructor also needs
 * applyDefaults.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.5f),
};
} // namespace

FxProCoRat::FxProCoRat() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_drive.setType(1);
    onSampleRateChanged();
    applyDefaults();
}

void FxProCoRat::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(241.f);
    m_dc.DCBlockSet(0.997f);
}

void FxProCoRat::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_drive.setKnob(v); break;
    case 1:
        // The corner runs from 500 Hz at 0 to 5000 Hz at 1, with 2750 Hz at 0.5.
        m_filterHz = 4500.f * v + 500.f;
        m_lp.setLPF(m_filterHz);
        break;
    case 2: m_level.setKnob(v); break;
    default: break;
    }
}

void FxProCoRat::kernel(const float* in, float* out, int n) {
    m_drive.process(in, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    shape(out, n);
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(FxProCoRat);
