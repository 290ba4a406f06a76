#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Tone shaping after a designed distortion: a chain of biquad bands, an output gain and a mix
// of filtered and unfiltered signal. One instance per channel; the two registered classes
// differ in their band table.
class PedalToneBands : public ParamFx {
public:
    static constexpr int kNumParams = 10;
    static constexpr int kMaxBands = 8;
    enum class Kind { Peak, LowShelf, HighShelf };
    // A band's design: fixed or knob frequency (freqKnob >= 0: lo + span x of that knob) and
    // the knob of its gain (gain = gainSpan x - gainSpan / 2 dB).
    struct Band {
        Kind kind;
        float hz;
        int freqKnob;
        float freqLo, freqSpan;
        int gainKnob;
        float gainSpan;
        float q;
    };

    void reset() override;
    void onSampleRateChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;

    float bandHz(int b) const { return m_fHz[b]; }
    float outputGain() const { return m_fOut; }

protected:
    PedalToneBands(const Band* bands, int count);
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;

private:
    void design(int b);
    void kernel(const float* x, float* y, int n);

    const Band* m_bands;
    int m_iBands;
    FiltBiquad m_filt[kMaxBands];
    float m_fHz[kMaxBands] = {};
    float m_fOut = 1.f, m_fMix = 1.f;
    AutoBuffer m_dry;
};

class fxZemaDistFilter : public PedalToneBands {
public:
    fxZemaDistFilter();
};

class fxZemaDistEQ : public PedalToneBands {
public:
    fxZemaDistEQ();
};
