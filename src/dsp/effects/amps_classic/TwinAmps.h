#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The Twin lineage: bright shelf, low shelf, gain knob and tonestack in front of a hot push-pull
// pair (the signal and its negation shaped by one rational curve each, the second subtracted),
// then a DC blocker, master (where there is one), sag and three voicing filters. The curves run
// on repeated samples with no anti-alias filters around them.
class TwinAmpBase : public ClassicAmpBase {
public:
    enum class Kind { Base, NewCtrl, Taldo };
    struct Voice {
        Kind kind;
        bool za2;
        float master; // master default (no master in the base model)
        float outputGain;
    };

    void onSampleRateChanged() override;
    void reset() override;

protected:
    TwinAmpBase(int numKnobs, const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    bool sectionOn(int k) const { return m_value[6 + k] > 0.5f; }
    bool brightOn() const;
    void preampSection(const float* in, float* out, int n);
    void powerSection(float* out, int n);
    // Both channels' amps on one pass, their per-sample loops side by side (while the ZA2 copy
    // has the same sections on in both).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    Voice m_voice;
    FiltBiquad m_brightOn, m_brightOff, m_lowShelf;
    FiltOnePole m_dc;

private:
    // powerSection() split in two: the push-pull pair, and the stages after the DC blocker.
    void pushPullCurves(float* out, int n);
    // pushPullCurves of a on channel A and of b on channel B (one factor) in one call.
    static void pushPullCurvesPair(TwinAmpBase& a, TwinAmpBase& b, float* outA, float* outB, int n);
    void afterDc(float* out, int n);
    static void kernelPair(TwinAmpBase& a, TwinAmpBase& b, const float* inA, float* outA, const float* inB, float* outB,
                           int n);
};

class ampTwin : public TwinAmpBase {
public:
    ampTwin();
};
class ampTwinNewCtrl : public TwinAmpBase {
public:
    ampTwinNewCtrl();
};
class ampTwinTaldo : public TwinAmpBase {
public:
    ampTwinTaldo();
};
class ampTwinTaldoZA2 : public TwinAmpBase {
public:
    ampTwinTaldoZA2();
};
