#pragma once
#include "dsp/effects/reverb/SpringCompCore.h"
#include "dsp/framework/RandomSource.h"

// HD spring reverb: mix, echo time, crash, decay, low, high and spring count, with an output
// level meter (real-time data id 0, dB).
class FxSpringReverbHD : public SpringCompCore {
public:
    static constexpr int kNumParams = 7;
    static const int kChirpEchoSamples[20];

    FxSpringReverbHD();

    // Outside its knobs the reverb shows a blank.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < kNumParams) ? ParamFx::getParameterText(index) : std::wstring(L" ");
    }
    using ParamFx::getParameterText;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }
    bool getRealtimeData(int id, void* dst, int size) override;
    void reset() override;
    void onSampleRateChanged() override;
    void process(float** in, float** out, int frames) override;

    int springCount() const { return m_springs; }
    float meterLevel() const { return m_level; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);
    void reapplyParameters() override;

    float m_lowGain = 0.f, m_highGain = 0.f;
    int m_springs = 0;
    int m_meterCount = 0;
    float m_peak = 0.00001f;
    float m_level = 0.f;
    // The crash exciter's draws: this instance's own, so that instances never share state.
    DSPLib::RandomSource m_random;
};
