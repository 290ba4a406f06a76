/*
 * Drives and high-passes the input, clips it, and voices the result with a low-pass, a peak cut, a
 * low shelf and a tone stage. A two-way switch moves the low-pass and the cut together. The tone
 * table and the fixed filters are rebuilt when the sample rate changes.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// A switch: 0.5 and above is the upper voicing, and the text names what is heard.
const wchar_t* const kVoicingText[] = {L"LP", L"HP"};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.6f),
    DSPLib::choice(L"3", 0.f, DSPLib::kOffOn, kVoicingText),
};
} // namespace

fxDistortionOCD::fxDistortionOCD() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f, 1.5f, -0.42443132f);
    m_drive.setType(1);
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    applyDefaults();
}

void fxDistortionOCD::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(750.f);
    m_dc.DCBlockSetFc(50.f);
    // The shelf adds 4.5 dB in both voicings; the switch does not touch it.
    m_shelf.setLS(4.5f, 125.f, 3.f);
    DriveClassic::buildOcdToneTable(m_toneTable, tableRate());
}

void fxDistortionOCD::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_drive.setKnob(v); break;
    case 3:
        // The flag is set first because the two voicing functions take no argument and so cannot
        // see v.
        m_hpMode = v >= 0.5f;
        m_cut.setPK(-10.f, voicingCutHz(), 0.65f);
        m_lp.setLPF(voicingLowPassHz());
        break;
    default: break;
    }
}

void fxDistortionOCD::kernel(const float* in, float* out, int n) {
    m_drive.process(in, out, unsigned(n));
    // High-passing before the clipper leaves the lows less distorted, and the shelf after it
    // restores some of their weight.
    m_hp.HPF_Process(out, out, n);
    shape(out, n);
    // Offset from the curve is removed before the filters and gains that follow.
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_cut.vDSP_process(out, out, n);
    m_shelf.vDSP_process(out, out, n);
    m_tone.process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxDistortionOCD);
