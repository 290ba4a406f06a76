#pragma once
#include <atomic>

#include "dsp/framework/ParamFx.h"

// Rack peak compressor: stepped ratio (1, 4, 8, 12, 20, ALL = 50), attack and release that
// run slow-to-fast as the knobs go up, hard knee, input and output gains.
// Realtime ids (float dB): 0 input ("Preamp"), 1 gain reduction, 2 output.
class FxCompRack : public ParamFx {
public:
    FxCompRack();

    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    std::wstring paramText(int index, float x) const override;
    // Clears the detector and the meter windows.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return (id >= 0 && id <= 2) ? 4 : 0; }

    static float ratioFor(float x);
    float ratio() const { return m_fRatio; }
    float thresholdDb() const { return m_fThresholdDb; }
    float attackTime() const { return m_fAttackTime; }
    float releaseTime() const { return m_fReleaseTime; }
    int meterSelection() const { return m_iMeter; }

private:
    float m_fThreshold = 1.f, m_fThresholdDb = 0.f;
    float m_fAttackTime = 0.f, m_fAttackCoef = 1.f, m_fReleaseTime = 0.f, m_fReleaseCoef = 1.f;
    float m_fRatio = 4.f;
    float m_fOutGain = 1.f, m_fInSmooth = 0.f, m_fInGain = 1.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fOutSmooth = 0.f, m_fThresholdSmooth = 0.f;
    std::atomic<float> m_fMeterGain{0.f};
    float m_fSelRatio = 4.f;
    int m_iMeter = 1;
    int m_iWinCount = 0;
    float m_fInPeak = 0.f;
    std::atomic<float> m_fInMeter{0.f};
    float m_fOutPeak = 0.f;
    std::atomic<float> m_fOutMeter{0.f};
};
