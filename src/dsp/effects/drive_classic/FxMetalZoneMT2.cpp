/*
 * Boosts and clips the signal between a 720 Hz high-pass and a 723 Hz low-pass, then shapes it
 * with three peaking bands and sets the level. onSampleRateChanged sets the fixed filters and
 * applyKnob designs the bands, so the constructor needs both the rate call and the defaults before
 * kernel can run.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
std::wstring bandText(float v) { return wstringWithFormat(L"%1.1fdB", 30.0 * double(v) - 15.0); }
std::wstring midFreqText(float v) { return wstringWithFormat(L"%1.0fHz", double(FxMetalZoneMT2::midFrequencyFor(v))); }
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.6f, 0, bandText),
    DSPLib::knob(L"2", 0.25f, 0, bandText),
    DSPLib::knob(L"3", 0.25f, 0, midFreqText),
    DSPLib::knob(L"4", 0.6f, 0, bandText),
    DSPLib::knob(L"5", 0.6f),
};
// Maps 0..1 to -15..+15 dB with 0 dB at 0.5, so 0.6 gives +3 dB. bandText repeats the formula and
// must change with it.
float bandDb(float v) { return float(30.0 * double(v) - 15.0); }
} // namespace

FxMetalZoneMT2::FxMetalZoneMT2() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_drive.setType(1);
    onSampleRateChanged();
    applyDefaults();
}

float FxMetalZoneMT2::midFrequencyFor(float knob) {
    return 4800.f * DriveClassic::knobCurve(DSPLib::clampParam(knob)) + 200.f;
}

void FxMetalZoneMT2::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(720.f);
    m_dc.DCBlockSet(0.997f);
    m_lp.setLPF(723.f);
}

void FxMetalZoneMT2::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    case 1: m_low.setPK(bandDb(v), 82.f, 1.f); break;
    // v is not read here, so the stored knob value must already be the new one when this runs.
    case 2:
    case 3:
        // Either knob designs the middle band from both stored values.
        m_midFreq = midFrequencyFor(knob(3));
        m_mid.setPK(bandDb(knob(2)), m_midFreq, 1.f);
        break;
    case 4: m_high.setPK(bandDb(v), 4500.f, 1.f); break;
    case 5: m_drive.setKnob(v); break;
    default: break;
    }
}

void FxMetalZoneMT2::kernel(const float* in, float* out, int n) {
    m_drive.process(in, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    shape(out, n);
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_low.vDSP_process(out, out, n);
    m_mid.vDSP_process(out, out, n);
    m_high.vDSP_process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(FxMetalZoneMT2);
