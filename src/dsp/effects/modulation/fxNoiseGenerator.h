#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/resample/RateBridge.h"
#include "dsp/framework/ParamFx.h"
#include "dsp/framework/RandomSource.h"

#include <cstdint>

// Worn-record noise added to the signal: rumble and hiss loops, filtered white hiss and three
// kinds of crackle whose density and level follow the input. No id: owners embed it.
class fxNoiseGenerator : public ParamFx {
public:
    // Host samples per kernel pass, counted on the stream: longer blocks are split, shorter
    // ones continue the pass, so every buffer is fixed and the noise does not depend on the
    // host's block size. The crackle control follows the input once per pass.
    static constexpr int kChunk = 256;

    fxNoiseGenerator();
    void onSampleRateChanged() override;
    // Back to the state of a fresh instance: loops and crackle timing restart, the random
    // source starts its sequence again and the level stands at its target.
    void reset() override;
    void process(const ProcessParam& p) override;
    // The kernel alone, without the power fade, for owners that fade themselves.
    void processDirect(const float* in, float* out, int n);

    // Restarts the random sequence from this seed (owners give each embedded one its own).
    void setSeed(uint32_t seed);
    uint32_t seed() const { return m_seed; }

    float levelTarget() const { return m_levelTarget; }
    float threshold() const { return m_threshold; }
    float intervalMax(int k) const { return m_intervalMax[k]; }
    float crackleAmp(int k) const { return m_amp[k]; }
    // Loop samples taken so far (low, high): the loops' rate on the stream.
    int64_t loopSamples(int which) const { return which == 0 ? m_lowTaken : m_highTaken; }

    void addWhiteNoise(int n);
    void addLowBackNoise(int n);
    void addHighBackNoise(int n);
    void addCrackleNoise(int n);
    // Follows the input's envelope; the crackle settings it derives apply at the end of a pass.
    void crackle_dynamic_control(const float* in, int n);

protected:
    void onParameter(int index, float value) override;

private:
    struct Loop {
        RateBridge bridge;
        const float* table = nullptr;
        int length = 0;
        int number = 1;
        int pos = 0;
    };
    // r x 2^-31 from one of three sequences (white hiss, loop choice, crackle), so the order in
    // which a pass draws them does not depend on how the host splits the stream.
    float rnd(int which) { return float(m_rng[which].next()) * 4.656612873077393e-10f; }
    void applyControl();
    void selectLow(int k);
    void selectHigh(int k);
    void runLoop(Loop& loop, bool low, int n);
    void restart();

    float m_envelope = 0.f;
    float m_threshold = -28.15f;
    float m_crackle[kChunk] = {};
    float m_back[kChunk] = {};
    float m_white[kChunk] = {};
    float m_sum[kChunk] = {};
    // Loop or crackle samples of one chunk at their own rate (crackle: up to 44100 Hz at a
    // 32000 Hz host), and the bridge's discarded way down.
    float m_src[kChunk * 2 + 8] = {};
    float m_zero[kChunk] = {};
    float m_scratch[kChunk * 2 + 8] = {};
    FiltBiquad m_hiss, m_backEq;
    float m_level = 0.f;
    float m_levelTarget = 1.f;
    float m_amp[3] = {0.2f, 0.06f, 0.07f};
    int m_pos[3] = {};
    int m_count[3] = {};
    float m_intervalMax[3] = {3.f, 1.f, 1.f};
    float m_intervalMin[3] = {1.f, 0.f, 0.f};
    float m_interval[3] = {3.f, 1.f, 1.f};
    int m_active[3] = {};
    RateBridge m_crackleBridge;
    Loop m_low, m_high;
    int64_t m_lowTaken = 0, m_highTaken = 0;
    DSPLib::RandomSource m_rng[3];
    uint32_t m_seed = 1;
    int m_phase = 0;
};
