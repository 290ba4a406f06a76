/*
 * A compact overdrive: gain, high-pass, clipper, DC blocker, low-pass, tone and level, in that
 * order. The gain stage moves the signal from in to out, and what follows works in place. Knob
 * changes reach only the gain, tone and level stages.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

fxDistortionOlvek::fxDistortionOlvek() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_drive.setType(1);
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    applyDefaults();
}

void fxDistortionOlvek::onSampleRateChanged() {
    setOversampling();
    // The high-pass at 720 Hz and the low-pass at 1723 Hz stand on either side of the clipper: the
    // first thins the lows going in, the second dulls the harmonics coming out.
    m_hp.setHPF(720.f);
    m_dc.DCBlockSet(0.997f);
    m_lp.setLPF(1723.f);
    // The table is computed for one rate, so a new rate needs a new table.
    DriveClassic::buildTs9ToneTable(m_toneTable, tableRate());
}

void fxDistortionOlvek::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_drive.setKnob(v); break;
    default: break;
    }
}

void fxDistortionOlvek::kernel(const float* in, float* out, int n) {
    m_drive.process(in, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    shape(out, n);
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_tone.process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxDistortionOlvek);
