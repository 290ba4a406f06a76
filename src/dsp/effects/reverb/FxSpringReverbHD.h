#pragma once
#include "dsp/effects/reverb/SpringCompCore.h"

// HD spring reverb: mix, echo time, crash, decay, low, high and spring count, with an output
// level meter (real-time data id 0, dB).
class FxSpringReverbHD : public SpringCompCore {
public:
    static constexpr int kNumParams = 7;
    static const int kChirpEchoSamples[20];

    FxSpringReverbHD();

    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    int getNumParameters() override { return kNumParams; }
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float value) override;
    ParameterTypeAndValueList getParameterTypeAndValueList(int index) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }
    bool getRealtimeData(int id, void* dst, int size) override;
    void reset() override;
    void onSampleRateChanged() override;
    void process(float** in, float** out, int frames) override;

    int springCount() const { return m_springs; }
    float meterLevel() const { return m_level; }

private:
    void apply(int index);
    void reapplyParameters() override;

    float m_knobs[kNumParams] = {};
    float m_lowGain = 0.f, m_highGain = 0.f;
    int m_springs = 0;
    int m_meterCount = 0;
    float m_peak = 0.00001f;
    float m_level = 0.f;
};
