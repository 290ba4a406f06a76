#pragma once
#include <atomic>

#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/ParamFx.h"

// Opto-style compressor, hard knee, with a two-stage release: fast (60 ms) until the envelope
// has fallen to half its last peak, then slow (2.5 s). Realtime ids (float dB): 0 output on
// the +10 scale, 1 gain reduction, 2 output on the +4 scale.
class fxLA2AComp : public ParamFx {
public:
    fxLA2AComp();

    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    std::wstring paramText(int index, float x) const override;
    // Clears the detector and the output meter window.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return (id >= 0 && id <= 2) ? 4 : 0; }

    float thresholdDb() const { return m_fThresholdDb; }
    float ratio() const { return m_fRatio; }
    float envelope() const { return m_fEnvelope; }
    int meterSelection() const { return m_iMeter; }

private:
    float m_fThreshold = 0.1f, m_fThresholdDb = -20.f;
    float m_fAttackTime = 0.01f, m_fAttackCoef = 1.f;
    float m_fFastTime = 0.06f, m_fFastCoef = 1.f;
    float m_fSlowTime = 2.5f, m_fSlowCoef = 1.f;
    float m_fRatio = 2.f, m_fOutGain = 1.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fOutSmooth = 0.f, m_fThresholdSmooth = 0.f;
    std::atomic<float> m_fMeterGain{0.f};
    std::atomic<float> m_fGrMeter{0.f};
    int m_iMeter = 0;
    float m_fSwitchLevel = 0.f;
    int m_iWinCount = 0;
    float m_fWinPeak = 0.00001f;
    std::atomic<float> m_fOutMeter{0.f};
    float m_fSwitch = 0.f;
};

// First-generation opto compressor: single 80 ms release, output taper.
class FxLA2AComp : public ParamFx {
public:
    FxLA2AComp();

    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    // Clears the detector.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    float thresholdDb() const { return m_fThresholdDb; }
    float ratio() const { return m_fRatio; }
    float outputTarget() const { return m_out.getTargetGain(); }

private:
    float m_fThreshold = 1.f, m_fThresholdDb = 0.f;
    float m_fAttackTime = 0.01f, m_fAttackCoef = 1.f, m_fReleaseTime = 0.08f, m_fReleaseCoef = 1.f;
    float m_fRatio = 4.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fThresholdSmooth = 0.f;
    Taper m_out;
};
