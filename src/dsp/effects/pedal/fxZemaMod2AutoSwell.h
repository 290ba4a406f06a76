#pragma once
#include "dsp/effects/pedal/PedalModFrame.h"

// Volume swell: an envelope follower on the side input spots sudden rises, a short look-ahead
// lets the gain close before the attack is heard, and the note fades in over the swell time.
// An optional tremolo and the tone tilt shape the result; knob 5 blends the delayed dry input.
class fxZemaMod2AutoSwell : public ParamFx {
public:
    static constexpr int kNumParams = 9;

    fxZemaMod2AutoSwell();
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    std::wstring getParameterText(int index) override;
    void reset() override;
    void onBpmChanged() override;
    void onSampleRateChanged() override;

    int lookAhead() const { return m_iDelay - 1; }
    float rateHz() const { return m_fRate; }

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void block(const ProcessParam& p, int from, int n);
    void clearSignal();

    std::array<DSPLib::ParamSpec, kNumParams> m_rows{};
    AutoBuffer m_detector, m_lfoValues, m_gain, m_wetL, m_wetR, m_dryL, m_dryR;
    AutoBuffer m_ringL, m_ringR, m_history;
    int m_iSync = 0;
    float m_fRate = 1.f;
    float m_fLevel = 1.f, m_fLevelSmooth = 0.f;
    float m_fMix = 1.f;
    float m_fThreshold = 0.99f, m_fThresholdTarget = 0.99f;
    float m_fPeak = 0.f, m_fEnv = 0.f;
    float m_fGate = 1.f, m_fHeld = 0.1f;
    float m_fSwell = 100.f, m_fSwellTarget = 100.f;
    float m_fExponent = -2.f;
    float m_cAttack = 0.f, m_cRelease = 0.f, m_c10 = 0.f, m_cFall = 0.f, m_cRecover = 0.f, m_fCloseStep = 0.f;
    int m_iDelay = 1, m_iHistDelay = 1, m_iW = 0, m_iHw = 0;
    int m_iRing = 2, m_iHist = 2; // working lengths of the rings (their storage may hold more)
    LFO m_lfo;
    PedalMod::ToneTilt m_tilt[2];
};
