/*
 * Two pedals built on one pattern: a drive level, a DC blocker, a biased tube curve, a second DC
 * blocker, then tone filters and an output gain that glides per sample. applyKnob designs the tone
 * filters directly and leaves the output gain as a target for kernel. After the first stage has
 * read the input, the rest works in place on the output buffer.
 */
#include "dsp/effects/drive/fxBoostAndValvePedals.h"

#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const float kVoiceValues[] = {0.f, 0.5f, 1.f};
const wchar_t* const kVoiceLabels[] = {L"Mid", L"Clean", L"Fat"};
// A voice value is taken as the item its text names (above 0.66 "Fat", above 0.33 "Clean"), so
// the sound (which switches at 0.2 and 0.8 of the listed values) always matches the text.
int decodeVoice(float v) { return v > 0.66f ? 2 : (v > 0.33f ? 1 : 0); }

// Maps 0 to 1 onto -12 to +12 dB, so 0.5 gives a gain of 1.
float levelGain(float v) { return KnobLaw::dbToGainPrecise(24.0 * double(v) - 12.0); }
} // namespace

fxSparkBooster::fxSparkBooster() : DriveFxBase(5) {
    m_gain.setType(3);
    TubeCurve::setRationalBias(m_curve, 1.4125376f);
    m_specs[2] = DSPLib::choice(L"2", 0.f, kVoiceValues, kVoiceLabels, 0, nullptr, decodeVoice);
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {3, 0.6f}, {4, 0.4f}, {1, 0.7f}, {2, 0.f}});
}

void fxSparkBooster::onSampleRateChanged() {
    m_dc1.DCBlockSet(0.997f);
    m_dc2.DCBlockSet(0.997f);
    m_voicePeak.setPK(5.f, 400.f, 0.7f);
    m_voiceShelf.setLS(5.f, 200.f, 0.7f);
}

namespace {
// Measures the curve's output for a zero input. Both reset methods use it to prime their second DC
// blocker, so a new bias needs no matching constant elsewhere.
float curveRest(const AudioNonLinearCurve& c) {
    float r = 0.f;
    c.vDSP_rationalBiasProcess(&r, &r, 1);
    return r;
}
} // namespace

// The curve's bias leaves a constant at rest; the second DC blocker starts settled on it.
void fxSparkBooster::reset() {
    m_dc1.clearState();
    primeRest(m_dc2, curveRest(m_curve), true);
    for (FiltBiquad* f : {&m_treble, &m_bass, &m_voicePeak, &m_voiceShelf}) f->clearState();
}

void fxSparkBooster::applyKnob(int index, float v) {
    switch (index) {
    // Full knob travel reaches 0.9 of the taper's input, so the top tenth is not used.
    case 0: m_gain.setKnob(0.9f * v); break;
    case 1: m_volumeTarget = levelGain(v); break;
    case 2: m_voice = v; break;
    case 3: m_treble.setHS(24.f * v - 12.f, 3000.f, 4.f); break;
    case 4: m_bass.setLS(24.f * v - 12.f, 100.f, 4.f); break;
    default: break;
    }
}

void fxSparkBooster::kernel(const float* in, float* out, int n) {
    m_gain.process(in, out, unsigned(n));
    m_dc1.DCBlockProcess(out, out, n);
    m_curve.vDSP_rationalBiasProcess(out, out, n);
    m_dc2.DCBlockProcess(out, out, n);
    m_bass.vDSP_process(out, out, n);
    m_treble.vDSP_process(out, out, n);
    // Values from 0.2 to 0.8 run neither filter, so the listed 0.5 (Clean) passes unchanged, while
    // 0 gets the 400 Hz peak and 1 the low shelf.
    if (m_voice < 0.2f) m_voicePeak.vDSP_process(out, out, n);
    else if (m_voice > 0.8f) m_voiceShelf.vDSP_process(out, out, n);
    for (int i = 0; i < n; ++i) {
        m_volume = Zede2Laws::smoothPrecise(m_volume, m_volumeTarget, 0.01);
        out[i] *= m_volume;
    }
}

fxVoxV810ValveTone::fxVoxV810ValveTone() : DriveFxBase(3) {
    TubeCurve::setRationalBias(m_curve, 1.9952623f);
    m_drive.setType(3);
    onSampleRateChanged();
    applyDefaults({{1, 0.6f}, {0, 0.5f}, {2, 0.4f}});
}

void fxVoxV810ValveTone::onSampleRateChanged() {
    m_dc1.DCBlockSet(0.997f);
    m_dc2.DCBlockSet(0.997f);
    m_inputHP.setHPF(150.f);
}

// m_dc2 is left out of the loop because it must start from the curve's resting value instead of
// zero. The gliding level is kept, so a reset does not fade the sound in again.
void fxVoxV810ValveTone::reset() {
    for (FiltOnePole* f : {&m_inputHP, &m_dc1, &m_tone}) f->clearState();
    primeRest(m_dc2, curveRest(m_curve), true);
}

void fxVoxV810ValveTone::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_target = levelGain(v); break;
    case 1: m_drive.setKnob(v); break;
    case 2:
        // Spans 1500 to 10000 Hz; the default 0.4 gives 4900. The frequency is stored so that
        // toneHz can report it.
        m_toneHz = 1500.f + 8500.f * v;
        m_tone.setLPF(m_toneHz);
        break;
    default: break;
    }
}

void fxVoxV810ValveTone::kernel(const float* in, float* out, int n) {
    // The high-pass sits ahead of the drive, so lows under about 150 Hz are reduced before they
    // can push the curve.
    m_inputHP.HPF_Process(in, out, n);
    m_drive.process(out, out, unsigned(n));
    m_dc1.DCBlockProcess(out, out, n);
    m_curve.vDSP_rationalBiasProcess(out, out, n);
    m_dc2.DCBlockProcess(out, out, n);
    m_tone.LPF_Process(out, out, n);
    for (int i = 0; i < n; ++i) {
        m_level = Zede2Laws::smoothPrecise(m_level, m_target, 0.01);
        out[i] *= m_level;
    }
}

OV_REGISTER_FX(fxSparkBooster);
OV_REGISTER_FX(fxVoxV810ValveTone);
