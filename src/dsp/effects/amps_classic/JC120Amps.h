#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The JC120 lineage: a clean solid-state voice. Low shelf, gain knob, tonestack and bright
// shelf run first; the output stage is a push-pull pair (the signal and its negation shaped by
// one rational curve each, the second subtracted), then sag and three voicing filters.
class JC120AmpBase : public ClassicAmpBase {
public:
    struct Voice {
        bool tarn; // cabinet 28 of rate-scaled length, tables for six rates
        bool za2;  // section switches on 5, 6, 7, an inert knob 8, no cabinet
        float outputGain;
    };

    void onSampleRateChanged() override;
    void reset() override;

protected:
    JC120AmpBase(int numKnobs, const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    bool sectionOn(int k) const { return m_value[5 + k] > 0.5f; }
    bool brightOn() const { return m_value[0] == 1.f; } // only a full 1.0
    void powerSection(float* out, int n);
    // Both channels' amps on one pass, their per-sample loops side by side (while the ZA2 copy
    // has the same sections on in both).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    Voice m_voice;
    FiltOnePole m_inputDC, m_postDC;
    FiltBiquad m_lowShelf, m_bright;

private:
    static void kernelPair(JC120AmpBase& a, JC120AmpBase& b, const float* inA, float* outA, const float* inB,
                           float* outB, int n);
};

class ampJC120 : public JC120AmpBase {
public:
    ampJC120();
};
class ampJC120Tarn : public JC120AmpBase {
public:
    ampJC120Tarn();
};
class ampJC120TarnZA2 : public JC120AmpBase {
public:
    ampJC120TarnZA2();
};
