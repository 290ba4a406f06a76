#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// The Roger Mayer fuzz pedals built like the Axis: input high-pass, an input stage (a level
// taper or the rate-tabled gain knob), the oversampled fuzz transfer curve, a 60 Hz high-pass,
// a low-pass, an optional shelf and the output level, times 0.3.
class RMFuzzFrame : public DriveFxBase {
public:
    enum class Tone { None, HighShelfBeforeLevel, LowShelfAfterLevel };
    struct Voice {
        int knobs;
        float inputHP, postLP;
        bool gainKnob; // knob 0 is the tabled gain knob rather than an input taper
        Tone tone;
    };

    void onSampleRateChanged() override;
    void reset() override;

protected:
    explicit RMFuzzFrame(const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    Voice m_voice;
    int m_levelKnob;
    Taper m_inputLevel, m_level;
    GainKnob m_gainKnob;
    FiltBiquad m_shelf;
    FiltOnePole m_inputHP, m_postHP, m_postLP;
    float m_outputGain = 0.3f;
};

// Octavia: 500 Hz into the curve, 3 kHz after it (no octave generator). Knobs: input, output.
class fxRMOctavia : public RMFuzzFrame {
public:
    fxRMOctavia();
};

// Octavia Classic: the Octavia with a 1.5 kHz high shelf (-9 to +3 dB). Knobs: input, shelf, output.
class fxRMOctaviaClassic : public RMFuzzFrame {
public:
    fxRMOctaviaClassic();
};

// Voodoo Axe: the Axis gain knob and band, then the output level and an 800 Hz low shelf.
// Knobs: gain, shelf, output.
class fxRMVoodooAxe : public RMFuzzFrame {
public:
    fxRMVoodooAxe();
};
