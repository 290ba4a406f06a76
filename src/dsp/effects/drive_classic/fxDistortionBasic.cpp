/*
 * Distorts the input with an oversampled clipper and then applies a three-band peak equalizer and
 * an output level. The middle band has a movable centre, so two knobs share one filter design,
 * which draws on the stored frequency and the current gain knob. The frequency text and the filter
 * use the same mapping.
 */
#include "dsp/effects/drive_classic/RuveDistortions.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
const wchar_t* const kOffOnText[] = {L"OFF", L"ON"};
std::wstring midText(float v) {
    const float f = fxDistortionBasic::midFrequencyFor(v);
    // Below 1000 Hz one decimal is shown, as in 200.0Hz; from 1000 Hz up none is, as in 2000Hz.
    return wstringWithFormat(f < 1000.f ? L"%1.1fHz" : L"%1.0fHz", double(f));
}
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f, 2),
    DSPLib::knob(L"1", 0.4f, 4),
    DSPLib::knob(L"2", 0.5f, 3, midText),
    DSPLib::knob(L"3", 0.6f, 5),
    DSPLib::knob(L"4", 0.4f, 1),
    DSPLib::knob(L"5", 0.6f),
    DSPLib::choice(L"6", 0.f, DSPLib::kOffOn, kOffOnText, 6),
};
} // namespace

fxDistortionBasic::fxDistortionBasic() : RuveDriveChain(kParams) {
    onSampleRateChanged();
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 0.5f);
    m_gain.setType(3);
    m_level.setType(3);
    applyDefaults();
    onSampleRateChanged();
}

float fxDistortionBasic::midFrequencyFor(float knob) {
    // The knob is clamped first, so an out-of-range value cannot push the centre past the ends of
    // the scale. A curve value of 0.5 would give 1100 Hz.
    return 200.f + 1800.f * DriveClassic::knobCurve(DSPLib::clampParam(knob));
}

void fxDistortionBasic::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(720.f);
    m_lp.setLPF(1523.f);
    m_dc.DCBlockSet(0.997f);
}

// Gain runs from -12 to +12 dB, so the default 0.4 gives -2.4 dB and 0.5 leaves the band flat.
void fxDistortionBasic::designMid() { m_mid.setPK(24.f * knob(1) - 12.f, m_midFreq, 1.f); }

void fxDistortionBasic::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_treble.setPK(24.f * v - 12.f, 3500.f, 1.f); break;
    case 1: designMid(); break;
    case 2:
        // The frequency must be stored before designMid, which reads m_midFreq and not v.
        m_midFreq = midFrequencyFor(v);
        designMid();
        break;
    case 3: m_bass.setPK(24.f * v - 12.f, 90.f, 1.f); break;
    case 4: m_level.setKnob(v); break;
    case 5: m_gain.setKnob(v); break;
    // The upper position doubles the gain into the curve, so the same input clips harder.
    case 6: m_curve.setPreGain(v < 0.5f ? 2.f : 4.f); break;
    default: break;
    }
}

void fxDistortionBasic::kernel(const float* in, float* out, int n) {
    m_gain.process(in, out, unsigned(n));
    // Cutting lows ahead of the clipper keeps them from dominating the distortion; the bass band
    // after it can raise what remains.
    m_hp.HPF_Process(out, out, n);
    oversample(out, n, [&](float* x, int m) { DriveClassic::overdriveCurve(m_curve, x, m); });
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_bass.vDSP_process(out, out, n);
    m_mid.vDSP_process(out, out, n);
    m_treble.vDSP_process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxDistortionBasic);
