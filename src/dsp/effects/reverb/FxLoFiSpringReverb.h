#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/ChirpFdnSprings.h"
#include "dsp/effects/reverb/EchoLoop.h"
#include "dsp/effects/reverb/FDNverb.h"
#include "dsp/effects/reverb/LaneRuns.h"
#include "dsp/effects/reverb/OverdrivePreamp.h"
#include "dsp/framework/ParamFx.h"

#include <vector>

// Overdriven spring reverb, one or two channels: a drive stage, a mono chirp spring added back
// onto each driven channel, a six-tap early stage, a four-tap echo stage into a long filtered
// feedback delay, a network tail at the host rate, a two-way tone filter, ducking of the wet
// signal by the input level and a gliding dry/wet mix.
class FxLoFiSpringReverb : public ParamFx {
public:
    static constexpr int kNumParams = 6;
    static constexpr int kChunk = 4096;
    static constexpr float kDetectorGain = 0.3981072f;
    static constexpr float kDuckFloor = 0.6f;

    FxLoFiSpringReverb();

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    // Stereo runs the echo loops' filters beside the early shelf; off, after the early stage as
    // mono does (for tests that check both forms).
    static bool s_echoInTwo;

    // Probes for tests.
    float echoLoopGain() const { return m_echoGain; }
    float duckDepth() const { return m_duckA * m_duckM; }
    float duckEnvelope() const { return m_env; }
    float dryTarget() const { return m_dryTarget; }
    float wetTarget() const { return m_wetTarget; }
    float balance() const { return m_g1; }
    int earlyTap(int k) const { return m_earlyDelay[k]; }
    int echoTap(int ch, int k) const { return m_echoDelay[ch][k]; }
    int echoFeedbackDelay() const { return m_fbDelay; }
    const FDNverb& tail() const { return m_tail; }
    const OverdrivePreamp& preamp() const { return m_preamp; }

protected:
    void onParameter(int index, float v) override;

private:
    struct Channel {
        std::vector<float> early, tap, feedback;
        // The feedback loop's write position, value and filter memories (loop1, loop2).
        reverb::EchoSide loop;
        FiltBiquad earlyCut, loop1, loop2, outHP;
        FiltBiquad tailEq[5], tone[4];
    };
    void applyDecay(float v);
    void applySize(float v);
    void applyTone(float v);
    void kernel(float** in, float** out, int n, int channels);
    void earlyProcess(int n, int channels);
    void echoProcess(int n, int channels);
    // Whether the echo loops run in two calls, their filters beside the early shelf.
    bool echoInTwo(int n, int channels) const;
    reverb::EchoLoopArgs echoArgs(int channels);

    Channel m_ch[2];
    // Memories of the channels' tail equalisers and of their tone filters with the high-pass,
    // both channels at once.
    reverb::WaveChain<5> m_tailChain, m_toneChain;
    reverb::WaveChain<1> m_earlyChain;
    SpringChirpStage m_chirp;
    FDNverb m_tail;
    OverdrivePreamp m_preamp;

    std::vector<float> m_dry[2], m_P[2], m_E[2], m_H[2], m_T[2], m_W[2], m_S;
    std::vector<float> m_pairs; // both channels' early terms interleaved, for the shared tail and tone front
    std::vector<float> m_G; // the ducker's envelope, then its gains

    int m_earlyLen = 8820, m_tapLen = 44100, m_fbLen = 44100, m_fbDelay = 16000;
    int m_wEarly[2] = {}, m_wTap[2] = {};
    int m_earlyDelay[6] = {43, 149, 517, 471, 142, 104};
    int m_echoDelay[2][4] = {};

    float m_size = 0.f;
    float m_echoGain = 0.f;
    bool m_hold = false;
    float m_g1 = 0.f;
    float m_dryGain = 0.f, m_wetGain = 0.f, m_dryTarget = 0.f, m_wetTarget = 0.f;
    float m_env = 0.f, m_attack = 0.f, m_release = 0.f;
    float m_duckA = 0.f, m_duckM = 0.f;
};
