#pragma once
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/LaneRuns.h"
#include "dsp/effects/reverb/SectionCascade.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/blocks/resample/RateBridge.h"
#include "dsp/framework/ParamFx.h"

#include <cstdint>
#include <vector>

// Spring chirp engine: a host-rate wrapper (anti-alias FIR, gliding input gain, conversion to
// 22050 Hz and back, gliding dry/wet mix) around a core whose first stage is the chirp loop: a
// 4410-sample delay line read 970 to 1389 samples back, smeared by 52 all-pass sections and
// written back with the input, then voiced by a low-pass FIR, a shelf and a peak.
// Subclasses give the rest of the core.
class SpringChirpCore : public ParamFx {
public:
    static constexpr float kInternalRate = 22050.f;
    static constexpr int kLineLength = 4410;
    static constexpr int kSections = 52;
    static constexpr int kLowPassTaps = 64;
    // Longest core block: shorter than the shortest loop delay, so every read of a block sees
    // samples written before it.
    static constexpr int kCoreBlock = 512;
    static const float kAllPass[kSections][2]; // a1, a2
    static const float kLowPassFIR[kLowPassTaps];

    ~SpringChirpCore() override;

    // Probes for tests.
    float currentDelay() const { return m_curDelay; }
    float targetDelay() const { return m_targetDelay; }
    float chirpFeedback() const { return m_feedback; }
    float wetTarget() const { return m_wetTarget; }
    float dryTarget() const { return m_dryTarget; }
    float inputGainTarget() const { return m_inGainTarget; }
    int antiAliasTaps() const { return m_aaIn.getLength(); }
    float rateRatio() const { return m_ratio; }

protected:
    SpringChirpCore(float wetFactor, bool inputGain, bool mix);

    // The wrapper over one mono block (in may equal out).
    void wrapperProcess(const float* in, float* out, int frames);
    // Two engines of one class, each over its own mono block of the same length, in one pass:
    // each is left as its own wrapperProcess would leave it, bit for bit; where both cores take
    // the same number of internal samples their dispersion cascades share one front.
    static void wrapperProcessPair(SpringChirpCore& a, SpringChirpCore& b, const float* inA, float* outA,
                                   const float* inB, float* outB, int frames);
    // The chirp loop over n internal samples of in; fills A (input), B (conditioned), C (chirp).
    void chirpLoop(const float* in, int n);
    // Adds to the conditioned input B before it enters the loop (the crash exciter).
    virtual void exciteConditioned(float* B, int n) {}
    // The rest of the core: the chirp is in m_C, the input in m_A; writes n samples to out.
    virtual void core_process(float* in, float* out, int n) = 0;
    // Two cores of one class over n samples each (b is of this class); by default one after
    // the other.
    virtual void core_processPair(SpringChirpCore& b, float* inA, float* outA, float* inB, float* outB, int n) {
        core_process(inA, outA, n);
        b.core_process(inB, outB, n);
    }
    // chirpLoop of two engines, their cascades on one front.
    static void chirpLoopPair(SpringChirpCore& a, SpringChirpCore& b, const float* inA, const float* inB, int n);

    // Rate change, engine steps: ratio, loop and chirp filters, input filters, FIR taps,
    // all-pass sections; then the anti-alias tables.
    void engineRateRatio();
    void engineDesignFilters();
    void engineAntiAlias();
    // Clears every signal state of the engine (delay line, filter memories, bridges).
    void engineClearSignal();

    // Designs at the internal rate through the host-rate designs.
    float atInternal(float hz) const { return hz * m_ratio; }

    float m_ratio = 2.f;
    float m_curDelay = 970.2f;
    float m_targetDelay = 1323.f;
    float m_feedback = 0.8f;
    float m_inGain = 0.f, m_inGainTarget = 0.5f;
    float m_wetGain = 0.f, m_wetTarget = 1.f;
    float m_dryGain = 0.f, m_dryTarget = 1.f;
    const float m_W;
    const bool m_useInputGain;
    const bool m_useMix;
    // Set by models whose loop feedback and delay target never move: the line's taps are then
    // read kSections - 1 samples ahead and the dispersion cascade streams without draining.
    bool m_aheadCascade = false;

    // Internal-rate buffers of one core block.
    std::vector<float> m_A, m_B, m_C, m_D;

private:
    void runCore(const float* in, float* out, int m);
    // chirpLoop before the dispersion cascade (fills A, B and the line's taps in D) and after it,
    // for C engines side by side (each on its own samples; their recursions overlap).
    template <int C>
    static void loopFront(SpringChirpCore* const* e, const float* const* in, int n);
    template <int C>
    static void loopBack(SpringChirpCore* const* e, int n);
    // The line's taps for the block (after the conditioned input is made).
    void loopTaps(int n);
    // The wrapper's steps before the core (returns the internal count) and after it.
    int wrapIn(const float* x, int n);
    void wrapOut(float* y, int n, int m);

    ProcessFIR m_aaIn, m_aaOut;
    RateBridge m_bridge;
    std::vector<float> m_dry, m_gained, m_wet, m_coreIn, m_coreOut;
    std::vector<float> m_line;
    int m_write = 0;
    FiltBiquad m_inShelf, m_inHP;
    // The dispersion all-passes, one wavefront; it keeps enough to go back for a moved knob.
    reverb::RewindCascade<kSections, false, true, 2048> m_sections;
    // Where AVX2 runs the cascade streams for every model; one whose loop feedback or delay target
    // has moved since the taps ahead were read takes it back to the plain form's state first.
    bool streams() const { return !m_aheadCascade && reverb::kCascadeWide; }
    void runSections(int n);
    // The streaming taps: the glide's value after the last tap, and the feedback and target they
    // were read with; the glide's values over the last taps (tap k at k % 64), for m_curDelay to
    // stay the plain form's.
    float m_aheadCur = 0.f, m_aheadFeedback = 0.f, m_aheadTarget = 0.f;
    float m_curRing[64] = {};
    std::uint32_t m_taps = 0;
    int m_heldTaps = 0; // taps in a row the glide has held for, the ring full of it from 64 on
    ProcessFIR m_chirpLP;
    FiltOnePole m_loopHP;
    FiltBiquad m_loopPK, m_chirpShelf, m_chirpPK;
    // Memories of the input shelf and high-pass, and of the chirp's shelf and peak.
    BiquadLanes::Memory m_inMem[2], m_chirpMem[2];
};
