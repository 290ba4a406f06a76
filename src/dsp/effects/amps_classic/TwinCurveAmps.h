#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// Amps whose two-times oversampled tube section runs two poly4 curves that differ only in
// pre-gain and bias; the members differ in what runs before and after that section.
class TwinCurveAmpBase : public ClassicAmpBase {
protected:
    using ClassicAmpBase::ClassicAmpBase;
    // Up-sample, first curve, DC blocker, optional inter-stage filter, second curve, back down
    // and the base-rate DC blocker; runs in place on out.
    void tubeSection(float* out, int n, bool interStage);
    // The shared power-supply knee of the lower-headroom members.
    void setLowKnee() { m_supply.setPowerSupplyHardKnee(0.005f, 0.075f, 0.14962357f, 6.5f); }

    // A member's stages before the tube section (in to out) and after it (in place).
    virtual void front(const float* in, float* out, int n) = 0;
    virtual void back(float* out, int n) = 0;
    // front() and back() of this amp on channel A and of its twin b (the same model) on B; by
    // default one amp after the other. A member may run its stages side by side.
    virtual void frontPair(TwinCurveAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) {
        front(inA, outA, n);
        b.front(inB, outB, n);
    }
    virtual void backPair(TwinCurveAmpBase& b, float* outA, float* outB, int n) {
        back(outA, n);
        b.back(outB, n);
    }
    void kernel(const float* in, float* out, int n) final;
    // Both channels' amps on one pass, the tube sections' DC blockers side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    bool m_interStageOn = false; // the inter-stage filter runs in the tube section

private:
    static void tubeSectionPair(TwinCurveAmpBase& a, TwinCurveAmpBase& b, float* outA, float* outB, int n);
};

class ampMatchlessDC30 : public TwinCurveAmpBase {
public:
    ampMatchlessDC30();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float value) override;
    void front(const float* in, float* out, int n) override;
    void back(float* out, int n) override;
    void frontPair(TwinCurveAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void backPair(TwinCurveAmpBase& b, float* outA, float* outB, int n) override;
};

class ampHiwatt103 : public TwinCurveAmpBase {
public:
    ampHiwatt103();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void front(const float* in, float* out, int n) override;
    void back(float* out, int n) override;
    void frontPair(TwinCurveAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void backPair(TwinCurveAmpBase& b, float* outA, float* outB, int n) override;

    FiltOnePole m_inputLP;
    FiltBiquad m_brightOn, m_brightOff;
};

class ampLaneyGH50 : public TwinCurveAmpBase {
public:
    ampLaneyGH50();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float value) override;
    void front(const float* in, float* out, int n) override;
    void back(float* out, int n) override;
    void frontPair(TwinCurveAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void backPair(TwinCurveAmpBase& b, float* outA, float* outB, int n) override;
    void setCurves();

    Taper m_preamp; // the gain stage is a taper, not a gain-knob table
};

class ampBogner : public TwinCurveAmpBase {
public:
    ampBogner();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float value) override;
    void front(const float* in, float* out, int n) override;
    void back(float* out, int n) override;
    void frontPair(TwinCurveAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void backPair(TwinCurveAmpBase& b, float* outA, float* outB, int n) override;
    void setCurves();
};

class ampAD30 : public TwinCurveAmpBase {
public:
    ampAD30();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void front(const float* in, float* out, int n) override;
    void back(float* out, int n) override;
    void frontPair(TwinCurveAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void backPair(TwinCurveAmpBase& b, float* outA, float* outB, int n) override;
    // Curves, input shelf, inter-stage shelf, gain table and output gain of the chosen voicing.
    void setVoicing();
    // The gain knob's table of the voicing the switch is at now.
    void attachGainTable();

    FiltBiquad m_inputLS;
};
