#pragma once

#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/pitch/PvGetSynthInfo.h"
#include "dsp/effects/synth/SynthDynamics.h"
#include "dsp/effects/synth/SynthMod.h"
#include "dsp/effects/synth/WaveGenerator.h"
#include "dsp/framework/ParamFx.h"

// Additive guitar synth in the manner of a compact synth pedal: the cleaned input is decimated
// by two and analysed into 56 bins (magnitude and true frequency); bins 1 to 55 each drive one
// oscillator transposed down (or at pitch) and one an octave up, in the mode's waveforms. The sum
// is filtered, levelled, thickened by two modulated delays and shaped by a tone shelf. The
// output is the synth alone.
//
// Parameters: 0 mode (Lead, String, Pad), 1 tone, 2 level (0 to +20 dB), 3 modulation depth,
// 4 attack. Owners that embed it call setParameter / getParameterText, process in place and
// reset. Channel 0 only.
//
// The analysis steers the oscillators on a fixed grid of kCell input samples counted from the
// last reset, so the sound does not depend on how the host splits its blocks; the partials
// follow the analysis one cell (about 1.5 ms at 44.1 kHz) late.
class FxBossSY1Synth : public ParamFx {
public:
    static constexpr int kBins = 56;
    static constexpr int kCell = 64;
    enum Mode { Lead = 0, String = 1, Pad = 2 };

    FxBossSY1Synth();

    void onSampleRateChanged() override;
    // A power cycle or an owner's reset makes the synth sound as a new one.
    void reset() override;
    void process(const ProcessParam& p) override;
    void process(float** in, float** out, int n) override;
    // Both channels' instances in one pass (see runPair).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    // Two instances over n samples each, as each one's process would run alone (both on, no fade
    // under way), their serial loops side by side; false (nothing done) unless both stand at the
    // same place of their cell grids.
    static bool runPair(FxBossSY1Synth& a, FxBossSY1Synth& b, const float* inA, float* outA, const float* inB, float* outB,
                        int n);

    int mode() const { return m_mode; }
    float bankRatioA() const { return m_ratioA; }
    float bankRatioB() const { return m_ratioB; }
    float bankLevelA() const { return m_levelA; }
    float bankLevelB() const { return m_levelB; }
    float levelTarget() const { return m_levelTarget; }
    const SynthMod& modA() const { return m_modA; }
    const SynthMod& modB() const { return m_modB; }
    // Types and duties; while the synth runs, the oscillators' counters and glides live in its bank.
    const WaveGenerator& generatorA(int k) const { return m_genA[k]; }
    const WaveGenerator& generatorB(int k) const { return m_genB[k]; }
    const PvGetSynthInfo& analyser() const { return m_analyser; }
    float gateThreshold_dB() const { return m_gate.getThreshold_dB(); }

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void applyMode();
    void applyAttack();
    void applyTone(float x);
    void steer();
    void restartGrid();
    void kernel(const float* in, float* out, int n);
    template <int K>
    static void kernelOf(FxBossSY1Synth* const* s, const float* const* in, float* const* out, int n);
    // kernelOf in AVX2 encodings (three-operand forms; the same operations), where the machine has them.
    template <int K>
    __attribute__((target("avx2"))) static void kernelOfAvx2(FxBossSY1Synth* const* s, const float* const* in,
                                                             float* const* out, int n);
    template <int K>
    __attribute__((always_inline)) static inline void kernelBody(FxBossSY1Synth* const* s, const float* const* in,
                                                                 float* const* out, int n);
    template <int K>
    static void runKernel(FxBossSY1Synth* const* s, const float* const* in, float* const* out, int n);
    void front(int len);
    void bank(int m, int len, float* sum);
    // Hands the oscillators' state back from the bank before the generators are changed.
    void releaseBank() { m_bank.sync(); }

    float m_levelA = 1.f, m_levelB = 1.f;
    PvGetSynthInfo m_analyser;
    WaveGenerator m_genA[kBins];
    WaveGenerator m_genB[kBins];
    // Partials 1 .. kBins-1 of bank A, then of bank B, side by side between calls.
    WaveBank m_bank;
    float m_binFreq[kBins] = {};
    float m_binMag[kBins] = {};
    FiltBiquad m_inLP, m_inHS1, m_inHS2, m_inHP, m_inLS, m_outPK, m_outHP, m_tone;
    // The input chain (low-pass, two high shelves, high-pass, low shelf) keeps its memories in
    // its filters; the output pair's (peak, high-pass) are here, run as a chain.
    BiquadLanes::Memory m_outMemory[2];
    // A tone jump that would ring on the shelf's memory (half way down to the bottom rings
    // 20 dB over the held sound): the old design plays on from that memory and fades out while
    // the new one starts from silence, as BiquadJumpFade does for one filter.
    struct ToneFade {
        FiltBiquad::Run old{};
        BiquadJumpFade::History io{}; // what the shelf last read and wrote
        BiquadJumpFade::Ramp ramp;
    };
    ToneFade m_toneFade;
    float m_work[kCell] = {};
    float m_dec[kCell] = {};
    float m_voiceA[kBins][kCell] = {};
    float m_voiceB[kBins][kCell] = {};
    float m_ratioA = 0.5f, m_ratioB = 2.f;
    float m_levelTarget = 1.f;
    float m_levelSmooth = 0.f, m_inGainSmooth = 0.f;
    SynthMod m_modA, m_modB;
    int m_mode = Lead;
    SynthNoiseGate m_gate;
    int m_cellPos = 0;
    long long m_inCount = 0, m_outCount = 0;
    double m_nextPos = 0.0, m_decStep = 2.0;
    float m_prevIn = 0.f;
    long long m_hopsAtReset = 0;
};
