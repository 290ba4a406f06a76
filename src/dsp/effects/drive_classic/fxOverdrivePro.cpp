/*
 * Runs a drive control, a switchable mid boost and a 500 Hz high-pass into a fixed overdrive
 * curve, then filters, tones and levels the result. The boost sits before the curve, so raising it
 * adds distortion around 750 Hz and not just volume there. Tone table and fixed filters follow the
 * sample rate, while the boost peak is designed by its knob.
 */
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Below 0.5 the boost is in.
const wchar_t* const kBoostText[] = {L"ON", L"OFF"};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.6f),
    DSPLib::knob(L"3", 0.6f),
    DSPLib::choice(L"4", 0.f, DSPLib::kOffOn, kBoostText),
};
} // namespace

fxOverdrivePro::fxOverdrivePro() : RuveDriveChain(kParams) {
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    DriveClassic::setOverdriveCurve(m_curve, 2.f, 1.f);
    m_drive.setType(1);
    m_level.setType(3);
    applyDefaults();
}

void fxOverdrivePro::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(500.f);
    m_dc.DCBlockSetFc(50.f);
    m_lp.setLPF(1000.f);
    m_midCut.setPK(-3.f, 550.f, 0.65f);
    DriveClassic::buildOcdToneTable(m_toneTable, tableRate());
}

void fxOverdrivePro::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_drive.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_level.setKnob(v); break;
    // Spans -3 dB to +15 dB: the default 0.6 gives 7.8 dB, and about 0.167 is flat.
    case 3: m_boost.setPK(float(18.0 * double(v) - 3.0), 750.f, 0.7f); break;
    // Inverted switch: the default 0 turns the boost on, matching the order of kBoostText.
    case 4: m_boostOn = v < 0.5f; break;
    default: break;
    }
}

void fxOverdrivePro::kernel(const float* in, float* out, int n) {
    m_drive.process(in, out, unsigned(n));
    if (m_boostOn) m_boost.vDSP_process(out, out, n);
    m_hp.HPF_Process(out, out, n);
    oversample(out, n, [&](float* x, int m) { DriveClassic::overdriveCurve(m_curve, x, m); });
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_midCut.vDSP_process(out, out, n);
    m_tone.process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxOverdrivePro);
