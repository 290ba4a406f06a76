#pragma once
#include "dsp/effects/reverb/SpringCompCore.h"
#include "dsp/framework/RandomSource.h"

#include <atomic>
#include <cstdint>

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
    // Both channels' instances in one pass (their chirp cascades on one front).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    int springCount() const { return m_springs; }
    float meterLevel() const { return m_level.load(std::memory_order_relaxed); }
    // Restarts the crash draws from a seed (each instance gets its own at construction).
    void setCrashSeed(uint32_t seed) { m_random.setSeed(seed); }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    // The level meter over one block of output.
    void meter(const float* o, int frames);
    void apply(int index);
    void reapplyParameters() override;

    float m_lowGain = 0.f, m_highGain = 0.f;
    int m_springs = 0;
    int m_meterCount = 0;
    float m_peak = 0.00001f;
    // Smoothed level in dB, published for the display thread; m_levelDb is the audio thread's copy.
    float m_levelDb = 0.f;
    std::atomic<float> m_level{0.f};
    // The crash exciter's draws: this instance's own, so that instances never share state.
    DSPLib::RandomSource m_random;
};
