#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The EVH lineage: a low-pass, low shelf and high-pass in front, two hot 12AX7 stages at twice
// the rate with two low-passes between them, presence then tonestack, master and sag. Knob 6
// is a gain switch in the base model and a clean / lead channel switch in the person-named
// variant, whose ZA2 copy switches sections and runs no cabinet.
class EvhAmpBase : public ClassicAmpBase {
public:
    struct Voice {
        bool olvek;    // channel switch, no output voicing, rate-scaled cabinet 20, 44100 Hz tables everywhere
        bool za2;      // section switches on 7, 8, 9, an inert knob 10, no cabinet
        float master;  // master default
        float outputGain;
    };

    void onSampleRateChanged() override;
    void reset() override;

    bool leadChannel() const { return m_lead; }

protected:
    EvhAmpBase(int numKnobs, const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

    void applySwitch();
    bool sectionOn(int k) const { return m_value[7 + k] > 0.5f; }
    void preampSection(const float* in, float* out, int n);
    void tonestackSection(float* out, int n);
    void powerSection(float* out, int n);
    // Both channels' amps on one pass, their per-sample loops side by side (while both are on the
    // same channel and, in the ZA2 copy, have the same sections on).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    Voice m_voice;
    FiltBiquad m_inputLP, m_inputShelf, m_inputHP2;
    FiltBiquad m_interLP2;    // the first inter-stage low-pass is the pattern's inter-stage filter
    FiltBiquad m_cleanShelf;  // between the curves on the clean channel
    bool m_lead = true;

private:
    static void kernelPair(EvhAmpBase& a, EvhAmpBase& b, const float* inA, float* outA, const float* inB, float* outB,
                           int n);
};

class ampEVH : public EvhAmpBase {
public:
    ampEVH();
};
class ampEVHOlvek : public EvhAmpBase {
public:
    ampEVHOlvek();
};
class ampEvhOlvekZA2 : public EvhAmpBase {
public:
    ampEvhOlvekZA2();
};
