#pragma once
#include "dsp/blocks/delay/CrystalDelayCore.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/pitch/PvPitchShiftUp.h"
#include "dsp/blocks/pitch/PvSmoothAttack.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <vector>

// Ambient reverb with five voicings on the Freeverb tank beside six early taps: a plate, the
// plate with a slow vibrato, a shimmer (the tail pitched an octave up and fed back into the
// tank), the shimmer with the vibrato, and the reverb through a feedback phaser.
//
// The shimmer feed and return run in whole 64-sample steps of the stream (the return is the
// pitched tank output of one step before), so neither moves with the host block length.
class fxAmbientReverb : public ParamFx {
public:
    static constexpr int kNumParams = 4;
    static constexpr int kRing = 2048;
    static constexpr int kTaps = 6;
    static constexpr int kTapDelay[kTaps] = {149, 517, 471, 142, 43, 104};
    static constexpr float kTapGain[kTaps] = {0.490154f, 0.48868f, 0.47646f, 0.463416f, 0.439657f, 0.424322f};
    static constexpr int kVibratoRing = 10000;
    static constexpr int kStep = 64;
    enum Voice { Plate, PlateMod, Shimmer, Shine, Pherb };

    fxAmbientReverb();
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    // Probes for tests.
    int voice() const { return m_voice; }
    float returnGain() const { return m_returnGain; }
    const CrystalDelayCore& slices() const { return m_crystal; }
    const revmodel& tank() const { return m_tank; }
    float baseDelay() const { return m_baseDelay; }
    float depthTarget() const { return m_depthTarget; }
    // Off, the vibrato and phaser LFOs call cos and sin every sample instead of reading their
    // tables (for tests that check both forms give the same samples).
    static bool s_lfoTables;
    // Off, the vibrato runs sample by sample where it would take eight at a time (tests).
    static bool s_vibratoGroups;

protected:
    void onParameter(int index, float value) override;

private:
    void applyVoice(int v);
    // One period of the vibrato's cos and the phaser's sin at the current rate: the values the
    // per-sample calls give at every counter value the LFOs reach.
    void buildLfoTables();
    void piece(float** in, float** out, int c, int n);
    // Stereo, no vibrato or phaser: the early shelf (and with Feed the feed's peak), the tank
    // shelves, the levels and the tone filters in one pass, their recursions side by side.
    template <bool Feed> void shelvesAndTone(float** out, float* early, const float* mono, float* feed, int n);

    FiltBiquad m_tankShelf[2], m_earlyShelf, m_tone[2];
    float m_ring[kRing] = {};
    int m_pos = 0;
    AutoBuffer m_early, m_mono, m_work, m_ret;
    revmodel m_tank;
    float m_mix = 0.6f, m_toneHz = 6200.f, m_decay = 0.6f;
    float m_roomLo = 0.82f, m_roomHi = 0.96f, m_earlyLevel = 0.699f, m_tankLevel = 0.999f;
    int m_voice = Shimmer;
    // Shimmer.
    PvPitchShiftUp m_shift;
    PvSmoothAttack m_smooth;
    CrystalDelayCore m_crystal;
    FiltBiquad m_shimLP, m_shimHP, m_shimPeak;
    // The feed's and the return's conversions to the pitch processors' rate, made side by side
    // (the processors' own converters follow them).
    pv::RateIn m_feedRate, m_retRate;
    // Memories of the tank shelves and the tone filters (left, right) and of the return's
    // high- and low-pass.
    BiquadLanes::Memory m_tankShelfMem[2], m_toneMem[2];
    BiquadLanes::Memory m_returnMem[2];
    float m_returnGain = 0.42f;
    // Shimmer feed and return, one 64-sample step of the stream each way.
    float m_feedIn[kStep] = {}, m_feedOut[kStep] = {}, m_retIn[kStep] = {}, m_retOut[kStep] = {};
    int m_gridPos = 0;
    // Vibrato.
    float m_vib[2][kVibratoRing] = {};
    int m_vibPos = 0;
    float m_depthTarget = 0.f, m_depth = 0.f, m_baseDelay = 0.f;
    const float m_vibRate = 1.2f;
    int m_vibCounter = 0;
    std::vector<float> m_vibCos, m_phSin;
    float m_lfoRate = 0.f; // the rate the tables were built at
    // Phaser.
    const float m_phRate = 2.f, m_sweep = -0.15f, m_centre = -0.6f, m_phFeedback = 0.6f;
    int m_phCounter = 0;
    float m_phState[2] = {};
    float m_sections[2][3][3] = {}; // coefficient, previous input, previous output
};
