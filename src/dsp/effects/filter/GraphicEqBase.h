#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

// Fixed-band equaliser: one gain knob per band (low shelf, peaks, high shelf) plus optional
// extras that a member adds after the bands. The bands run on the output buffer so the
// caller's input stays as it was.
class GraphicEqBase : public ParamFx {
public:
    enum class Kind { LowShelf, Peak, HighShelf };
    struct Band {
        Kind kind;
        float freq;
    };
    static constexpr int kMaxBands = 10;
    static constexpr int kMaxParams = 13;

    // Clears the filter memories (the designs stay); the level glide keeps its value.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    // Gain of band b in dB for knob v.
    float bandGainDb(float v) const;

protected:
    GraphicEqBase(const Band* bands, int numBands, int numParams, float gainSpan, float slope, bool doubleGain);
    // Declares the default knobs (values[i] for knob order[i], or knob i) in the order of first
    // application, and applies them.
    void applyDefaults(const float* values, const int* order, int count);
    void onParameter(int index, float value) override;
    // Extras past the bands; the knob is stored already.
    virtual void applyExtra(int index, float v) {}
    // Work after the bands, on the output buffer in place.
    virtual void postProcess(float* io, int n) {}
    // Clears the extras' signal state.
    virtual void resetExtras() {}

    DSPLib::ParamSpec m_specs[kMaxParams];
    FiltBiquad m_bands[kMaxBands];
    const Band* m_pBandSpec;
    int m_iNumBands;
    int m_iNumParams;
    float m_fGainSpan; // gain = span·v − span/2
    float m_fSlope;
    bool m_bDoubleGain;
};

// The signed decibel text: "+%1.1fdB" from +10, "+%1.2fdB" from 0, "%1.2fdB" above −10, else "%1.1fdB".
std::wstring signedDbText(float g);
