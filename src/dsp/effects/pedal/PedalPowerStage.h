#pragma once
#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "dsp/framework/ParamFx.h"

// Supply-voltage stage of a designed pedal: a feed-forward compressor whose threshold range
// and make-up gain follow the chosen voltage (a lower voltage compresses earlier). One
// instance per channel. The two registered classes differ in what the Level knob does.
class PedalPowerStage : public ParamFx {
public:
    static constexpr int kNumParams = 6;

    void reset() override;
    void onSampleRateChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    // The gain applied at the moment, in dB.
    float getCurrentReducedGain() const;
    float threshold() const { return m_fThreshold; }
    float makeUp() const { return m_fMakeUp; }
    float ratio() const { return m_fRatio; }

protected:
    PedalPowerStage();
    // End of each class's constructor: the rate, the defaults, a fresh detector.
    void start();
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;
    // The level target for the Level knob.
    virtual float levelFor(float x) const = 0;

private:
    void applyVoltage();
    void kernel(const float* x, float* y, int n);

    int m_iVoltage = 3;
    float m_fHigh = 0.f, m_fLow = -15.f;
    float m_fThreshold = -7.5f, m_fSmoothThreshold = 0.f;
    float m_fAttack = 0.f, m_fRelease = 0.f;
    float m_fRatio = 2.f, m_fMakeUp = 1.f;
    float m_fLevelTarget = 1.f, m_fLevel = 0.f;
    float m_fGain = 1.f;
    DynLaw::Envelope m_env;
    float m_fCompressing = 0.f;
};

// The delay pedals' stage: the Level knob is stored only.
class fxZemaPedalPower : public PedalPowerStage {
public:
    fxZemaPedalPower();

protected:
    float levelFor(float) const override { return 1.f; }
};

// The distortion pedals' stage: the Level knob sets -15 to +15 dB.
class fxZemaDistPower : public PedalPowerStage {
public:
    fxZemaDistPower();

protected:
    float levelFor(float x) const override { return std::pow(10.f, (30.f * x - 15.f) / 20.f); }
};
