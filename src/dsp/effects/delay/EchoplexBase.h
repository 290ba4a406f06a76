#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Stereo tape echo: a saturating record stage, darkened repeats, two tone knobs and a spread
// that places the echoes between the sides; the dry input always passes at unity.
class EchoplexBase : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;
    static constexpr int kNumKnobs = 8;

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;

    // Probes for owners and tests.
    float targetDelay() const { return m_fTarget; }
    float feedbackGain() const { return m_fFeedback; }

protected:
    explicit EchoplexBase(bool zede2);
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;
    // The delay in samples that time knob value v sets.
    float targetFor(float v) const;

private:
    struct Channel {
        AutoBuffer line;
        int write = 0;
        double delay = 0.0;
        float last = 0.f;
        FiltOnePole dc, fbLP, fbHP;
        FiltBiquad fbShelf, fbPeak1, fbPeak2;
        FiltBiquad eq[6];
        float fbS = 0.f, lvlS = 0.5f;
        DelayFx::WobbleRandom random;
        float jitter = 0.f;
    };
    void applyKnob(int index, float v);
    void applyFeedback();
    void designFixed();
    double loopFilterGain() const;
    void runChannel(Channel& ch, const float* x, float* y, int n);
    template <bool Za2>
    void runLoop(Channel& ch, float* y, int n);

    const bool m_bZa2;
    float m_fTarget = 0.f;
    float m_fSwitch = 1.f;
    float m_fInGain = 1.f, m_fFeedback = 0.f, m_fLevel = 0.f;
    AudioNonLinearCurve m_curve;
    int m_iLineLen = 0;
    Channel m_ch[2];
    int m_iGrid = 0;
    float m_fInS = 0.f;
    double m_dSpreadS = 0.0;
    AutoBuffer m_x, m_y, m_wetL, m_wetR;
};

class fxDelayEchoplex : public EchoplexBase {
public:
    fxDelayEchoplex() : EchoplexBase(false) {}
};

class fxDelayEchoplexZede2 : public EchoplexBase {
public:
    fxDelayEchoplexZede2() : EchoplexBase(true) {}
};
