#pragma once
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/FxSampleRateChanger.h"
#include "dsp/effects/modulation/fxNoiseGenerator.h"
#include "dsp/framework/ParamFx.h"
#include "dsp/framework/RandomSource.h"

#include <cstdint>

// Worn tape copy: per channel a lower sample rate, wow and flutter through a modulated delay,
// a fixed tape band with tone and low-cut controls, optional noise and crackle, blended with
// the dry signal.
class fxGenerationLoss : public ParamFx {
public:
    static constexpr int kLine = 1000;
    static constexpr int kChunk = 256;
    static constexpr float kOutGain = 0.39810717f;

    fxGenerationLoss();
    void onSampleRateChanged() override;
    // A power cycle gives a fresh effect: lines, wobble, filters, the embedded blocks and the
    // random sequence start again.
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    // Restarts the random sequences (wobble and both noise sides) from this seed.
    void setSeed(uint32_t seed);

    float wowRateTarget() const { return m_wowRateTarget; }
    float flutterRateTarget() const { return m_flutterRateTarget; }
    bool wowOn() const { return m_wowMax != 0.f; }
    bool noiseOn() const { return m_noise != 0; }
    float centreDelay() const { return m_centre; }
    const FxSampleRateChanger& rateChanger(int ch) const { return m_ch[ch].src; }
    // Off: the walks take every sample through the gliding form (tests compare the two).
    static inline bool s_segments = true;

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    struct Wobble {
        int counter = 0;
        float value = 0.f, start = 0.f, end = 0.f, length = 0.f, rate = 0.f;
    };
    struct Channel {
        float delay = 0.f;
        Wobble wow, flutter;
        FiltBiquad tapeHp, tapePk, tapeLp, cutHp, cutPk, cutHs, toneLp, tonePk;
        // The band in the order it runs, with its memories.
        FiltBiquad* band[8] = {&tapeHp, &tapePk, &tapeLp, &toneLp, &tonePk, &cutHp, &cutPk, &cutHs};
        BiquadLanes::Memory memory[8];
        BiquadLanes::Memory* memories[8] = {&memory[0], &memory[1], &memory[2], &memory[3],
                                            &memory[4], &memory[5], &memory[6], &memory[7]};
        float line[kLine] = {};
        int write = 0;
        float mix = 0.5f;
        FxSampleRateChanger src;
        fxNoiseGenerator noise;
        // Each side draws its own sequence, so the order of the sides does not matter.
        DSPLib::RandomSource rng;
        float work[kChunk] = {};
    };
    void restartChannel(Channel& c);
    void wobble(Channel& c, Wobble& w, float target, float lo, float hi, bool doubleThreshold);
    bool settledStep(Channel& c, Wobble& w, float cosine, float lo, float hi);
    // One chunk of both sides: the wobbled line per side, the band with the sides in two
    // lanes, then noise and mix per side.
    void run(const float* const* in, float* const* out, int channels, int n);
    void readLine(Channel& c, int n);
    void finish(Channel& c, const float* in, float* out, int n);
    void applyTone(float x);
    void applyLowCut(float x);

    float m_wowMax = 1.f, m_wowMin = -1.f, m_wowDepth = 0.f, m_wowRateTarget = 2.f;
    float m_flutterMax = 1.f, m_flutterMin = -1.f, m_flutterDepth = 0.f, m_flutterRateTarget = 15.f;
    float m_centre = 0.f;
    float m_mixTarget = 0.7f;
    int m_noise = 0;
    Channel m_ch[2];
    uint32_t m_seed = 1;
};
