#pragma once
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

// The distortion stages' shared waveshaper: a DC blocker, five transfer curves run at twice
// the rate (held samples, anti-image and anti-alias filters), a second DC blocker and the
// curve's fixed post-equaliser. Bias and input gain move once per block.
class PedalWaveshaper {
public:
    static constexpr int kTypes = 5;
    // Per-type settings of the stage that owns the shaper.
    struct Voice {
        float inDb, outDb;
        float biasScale, biasOffset; // bias target = scale * knob + offset
    };

    PedalWaveshaper();
    // Rate-dependent designs at LibCommon::sampleRate.
    void prepare();
    // Type from its code: exact single-precision codes 0.004 .. 0.001 give 0 .. 3, anything else 4.
    static int typeForCode(float code);
    void setType(int type, const Voice& v);
    void setDriveDb(float db);
    void setBiasKnob(float x);
    // n samples in place.
    void process(float* x, int n);
    void clear();

    int type() const { return m_iType; }
    float biasTarget() const { return m_fBiasTarget; }

private:
    void updateGains();
    void shape(float* s, int n);

    FiltAliasing m_up, m_dn;
    FiltOnePole m_dc1, m_dc2, m_biasSmooth, m_gainSmooth;
    FiltBiquad m_shelf, m_lowpass, m_peak;
    AutoBuffer m_over;
    int m_iType = 4;
    Voice m_voice{-5.f, 10.f, 0.0053f, -0.0052f};
    float m_fDriveDb = 0.f;
    float m_fBiasKnob = 0.5f;
    float m_fBiasTarget = 0.1f, m_fBias = 0.1f;
    float m_fInGain = 1.f, m_fOutGain = 1.f, m_fGain = 0.f;
    // Type 4's level-dependent output window.
    static constexpr int kLevelSpan = 128;
    float m_fWindow = 0.01f;
    double m_dLevelSum = 0.0;
    int m_iLevelCount = 0;
};
