#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"
#include "dsp/effects/drive/Zede2KnobLaws.h"

// Basic fuzz, second generation: an envelope-shifted piecewise rational shaper (oversampled),
// a 31 Hz high-pass and a second soft clipper. Knobs: 0 volume, 1 fuzz.
class fxFuzzBasicZede2 : public DriveFxBase {
public:
    fxFuzzBasicZede2();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    // The envelope-shifted shaper over m oversampled samples, in place.
    void shape(float* os, int m);

    FiltOnePole m_inputHP, m_outputHP, m_toneLP;
    Taper m_volume;
    Zede2Laws::EnvelopeFollower m_env;
    float m_g1 = 1.f, m_g2 = 1.f, m_toneHz = 3000.f;
};

// Big Muff, second generation: the offset soft clipper x / (1 + |x|) at up to 74 dB of sustain,
// an inner shelf in the oversampled loop and a tone control that glides once per block.
// Knobs: 0 volume, 1 tone, 2 sustain.
class fxHarmonixBigMuffZede2 : public DriveFxBase {
public:
    fxHarmonixBigMuffZede2();
    void onSampleRateChanged() override;
    void reset() override;
    float sustainGain() const { return m_sustain; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    void updateToneKnob();

    FiltOnePole m_dc1, m_dc2, m_inputLP;
    Taper m_volume;
    FiltBiquad m_inputHP, m_innerShelf, m_toneLow, m_toneHigh, m_toneMid;
    float m_sustain = 1.f, m_offset = 0.05f;
    float m_tone = 0.5f, m_toneTarget = 0.5f;
};
