#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The Gurus channels and the JCM800 / JCM900: two 12AX7 curves oversampled by 2, the JCM800
// tonestack, master taper type 3, sag, three output voicing filters and a cabinet, with gain
// and presence tables for 44100 and 32000 Hz.
class GurusJcmAmpBase : public ClassicAmpBase {
public:
    void onSampleRateChanged() override;
    void reset() override {
        ClassicAmpBase::reset();
        for (auto& f : m_inputEQ) f.clearState();
    }

    struct Voice {
        float supply[4];   // attack s, release s, threshold, ratio
        bool inputEQ;      // three-filter input EQ instead of the input high-pass
        float inputHPHz;
        bool interLowPass; // low-pass between the curves instead of the low shelf
        bool midPeak;
        unsigned cabType;
        int cabTaps;
        ClassicAmpRateTables gain, presence;
    };

protected:
    GurusJcmAmpBase(int numKnobs, const wchar_t* const* names, int namedCount, const Voice& v);

    // Member filters at the current rate (output voicing, input EQ).
    virtual void designFilters() = 0;
    // The member's knobs applied again after a rate change.
    virtual void applyKnobsAgain() = 0;
    void kernel(const float* in, float* out, int n) override;
    // Both channels' amps on one pass, their DC-block loops side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    void setMidPeak(bool high) { m_midPeak.setPK(-6.f, high ? 780.f : 560.f, 0.7f); }
    void setTonestackFrom(int bassIndex) {
        m_tonestack.setKnobs(m_value[bassIndex], m_value[bassIndex + 1], m_value[bassIndex + 2]);
    }

    Voice m_voice;
    FiltBiquad m_inputEQ[3];

private:
    // kernel() split in two: the stages before the DC-block loop at the raised rate (returns the
    // raised-rate buffer), and those after the DC-block loop at the base rate.
    float* front(const float* in, float* out, int n);
    void back(float* out, int n);
    // front() and back() split around their biquad cascades, for the joint pass.
    void inputStage(const float* in, float* out, int n);
    float* frontAfterInput(float* out, int n);
    void backBeforeVoicing(float* out, int n);
    void backAfterVoicing(float* out, int n);
    static void kernelPair(GurusJcmAmpBase& a, GurusJcmAmpBase& b, const float* inA, float* outA, const float* inB,
                           float* outB, int n);
};

class ampGurusClean : public GurusJcmAmpBase {
public:
    ampGurusClean();

protected:
    void applyKnob(int index, float value) override;
    void designFilters() override;
    void applyKnobsAgain() override { applyAgain({0, 1, 7, 2, 3, 4, 6}); }
};

// Crunch and Sexy share knobs and defaults; they differ in curves and voicing.
class GurusChannelAmp : public GurusJcmAmpBase {
protected:
    GurusChannelAmp(const Voice& v);
    void applyKnob(int index, float value) override;
    void applyKnobsAgain() override { applyAgain({0, 1, 6, 2, 3, 4, 5}); }
    void applyChannelDefaults();
};

class ampGurusCrunch : public GurusChannelAmp {
public:
    ampGurusCrunch();

protected:
    void designFilters() override;
};

class ampGurusSexy : public GurusChannelAmp {
public:
    ampGurusSexy();

protected:
    void designFilters() override;
};

class ampJCM800 : public GurusJcmAmpBase {
public:
    ampJCM800();

protected:
    void applyKnob(int index, float value) override;
    void designFilters() override;
    void applyKnobsAgain() override { applyAgain({5, 4, 0, 1, 2, 3, 6}); }
};

class ampJCM900 : public GurusJcmAmpBase {
public:
    ampJCM900();

protected:
    void applyKnob(int index, float value) override;
    void designFilters() override;
    void applyKnobsAgain() override { applyAgain({5, 4, 0, 1, 2, 3}); }
};
