#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The Rectifier lineage: an input low-pass and low shelf, two asymmetric tube curves at twice
// the rate with a one-pole low-pass between them, presence, the Rect2 tonestack, master, sag
// and output peaks. The base model has a bright switch that leaves out a treble-cut shelf;
// the Taldo variant adds bass and treble EQ shelves, and its ZA2 copy switches sections.
class RectifierAmpBase : public ClassicAmpBase {
public:
    enum class Kind { Base, NewCtrl, Taldo };
    struct Voice {
        Kind kind;
        bool za2;
        float master; // master default
        float outputGain;
    };

    void onSampleRateChanged() override;
    void reset() override;

protected:
    RectifierAmpBase(int numKnobs, const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    bool sectionOn(int k) const { return m_value[8 + k] > 0.5f; }
    void preampSection(const float* in, float* out, int n);
    void tonestackSection(float* out, int n);
    void powerSection(float* out, int n);
    // Both channels' amps on one pass, their per-sample loops side by side (while the sections
    // on are the same in both).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    Voice m_voice;
    FiltBiquad m_inputLP, m_inputShelf;
    FiltBiquad m_bassEQ, m_trebleEQ;
    FiltOnePole m_interLP;
    FiltBiquad m_trebleCut;

private:
    static void kernelPair(RectifierAmpBase& a, RectifierAmpBase& b, const float* inA, float* outA, const float* inB,
                           float* outB, int n);
};

class ampRectifier : public RectifierAmpBase {
public:
    ampRectifier();
};
class ampRectifierNewCtrl : public RectifierAmpBase {
public:
    ampRectifierNewCtrl();
};
class ampRectifierTaldo : public RectifierAmpBase {
public:
    ampRectifierTaldo();
};
class ampRectifierTaldoZA2 : public RectifierAmpBase {
public:
    ampRectifierTaldoZA2();
};
