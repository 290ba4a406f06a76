#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// The Roger Mayer pedals on the rational tube curve: input level, input high-pass, the
// oversampled curve, a fixed-pole DC blocker, a low-pass, a tone stage and the output level.
class RMRationalFrame : public DriveFxBase {
public:
    enum class Tone { None, GainKnob, HighShelf, LowShelf };
    struct Voice {
        int knobs;
        float curvePreGain, inputHP, lowPass;
        int inputTaperType;
        Tone tone;
    };

    void onSampleRateChanged() override;
    void reset() override;

protected:
    explicit RMRationalFrame(const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

    Voice m_voice;
    int m_levelKnob;
    AudioNonLinearCurve m_curve;
    Taper m_inputLevel, m_level;
    GainKnob m_toneKnob;
    FiltBiquad m_shelf;
    FiltOnePole m_inputHP, m_lowPass, m_dcBlock;
};

// Page 1 Classic: pre-gain 2, 500 Hz to 1 kHz, the rate-tabled tone knob. Knobs: input, tone, output.
class fxRMPage1Classic : public RMRationalFrame {
public:
    fxRMPage1Classic();
    const float (*toneTable() const)[5] { return m_table; }
    void onSampleRateChanged() override;

private:
    const float (*m_table)[5] = nullptr;
};

// Spitfire: pre-gain 2, 200 Hz to 3 kHz, no tone stage. Knobs: input, output.
class fxRMSpitfire : public RMRationalFrame {
public:
    fxRMSpitfire();
};

// Voodoo 1: pre-gain 1, 100 Hz to 2.5 kHz, a 1.5 kHz high shelf (-12 to +6 dB). The shelf
// stays flat until knob 1 is first set; from then on a rate change redesigns it too.
class fxRMVoodoo1 : public RMRationalFrame {
public:
    fxRMVoodoo1();
    using DriveFxBase::setParameter;
    void setParameter(int index, float value) override;

protected:
    void applyKnob(int index, float value) override;

private:
    bool m_shelfSet = false;
};

// Voodoo Blues: pre-gain 1, 520 Hz to 723 Hz, an 800 Hz low shelf (-9 to +3 dB).
class fxRMVoodooBlues : public RMRationalFrame {
public:
    fxRMVoodooBlues();
};
