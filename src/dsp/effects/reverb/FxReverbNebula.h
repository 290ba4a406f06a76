#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/blocks/analysis/PeakDetector.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/EchoLoop.h"
#include "dsp/effects/reverb/FDNverb.h"
#include "dsp/effects/reverb/LaneRuns.h"
#include "dsp/framework/ParamFx.h"

#include <vector>

// Ambient reverb: octave-up shimmer send, modulated short delay, early reflections, a multi-tap
// echo into a long regenerating loop, the shelf-absorption network as the late tail, tone/EQ,
// an optional crusher, a ducker on the wet signal and a smoothed dry/wet mixer.
class FxReverbNebula : public ParamFx {
public:
    static constexpr int kNumParams = 8;

    FxReverbNebula();

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }
    bool getRealtimeData(int id, void* dst, int size) override;

    // The decay-shaping polynomial and the mix curve.
    static float curveE(double x);
    static float curveZ(float y);

    // Probes for tests.
    float lateFeedbackParam() const { return m_lateFeedback; }
    float echoRegen() const { return m_regen; }
    float duckDepth() const { return m_duckDepth; }
    float duckMixFactor() const { return m_duckMix; }
    float duckGain() const { return m_duckGain; }
    float dryTarget() const { return m_dryTarget; }
    float wetTarget() const { return m_wetTarget; }
    int crushHold() const { return m_crushHold; }
    float modRate() const { return m_modRate; }
    float modRateFactor() const { return m_modFactor; }
    float toneValue() const { return m_toneValue; }
    float toneCut() const { return m_toneCut; }
    float toneShelfGain() const { return m_toneGain; }
    float toneShelfFreq() const { return m_toneShelfFreq; }
    int earlyTap(int i) const { return m_earlyDelay[i]; }
    float earlyGain(int i) const { return m_earlyGain[i]; }
    int echoTap(int side, int i) const { return m_echoDelay[side][i]; }
    int loopDelay() const { return m_loopDelay; }
    int grainLength() const { return m_grain; }

    // Stages, public so that tests can drive them alone. Each takes input, output, n, channels.
    void shimmerProcess(float** in, float** out, int n, int channels);
    void modProcess(float** in, float** out, int n, int channels);
    void earlyProcess(float** in, float** out, int n, int channels);
    void echoProcess(float** in, float** out, int n, int channels);
    void crushProcess(float** in, float** out, int n, int channels);

private:
    struct Ring {
        std::vector<float> buf;
        int len = 1;
        void size(int n) {
            // Capacity is reserved for the highest rate at construction; only the length moves.
            len = std::max(1, std::min(n, int(buf.size())));
            clear();
        }
        void clear() { std::fill(buf.begin(), buf.end(), 0.f); }
        float back(int pos, int d) const {
            int r = pos - d;
            while (r < 0) r += len;
            return buf[size_t(r)];
        }
    };

    void apply(int index);
    void onParameter(int index, float) override { apply(index); }
    void updateLateFilt();
    void updateToneFilt();
    void sizeStages();
    void kernel(float** in, float** out, int channels, int n);

    float m_size = 0.f;
    float m_toneValue = 0.f;
    float m_crushAmount = 0.f;
    int m_crushHold = 21;
    float m_shimmerSend = 1.f;
    const float m_earlyMix = 3.f;
    const float m_lateMix = 0.25f;
    const float m_wetScale = 0.5f;
    float m_dryGain = 0.f, m_wetGain = 0.f;
    float m_dryTarget = 0.f, m_wetTarget = 0.f;
    float m_duckDepth = 0.f;
    float m_duckMix = 1.f;
    float m_duckEnv = 0.f;
    float m_duckGain = 1.f; // last gain applied, for tests
    float m_duckDetector = 0.3981072f;
    float m_duckAttack = 0.f, m_duckRelease = 0.f;
    float m_lateFeedback = 0.f;
    float m_regen = 0.f;
    float m_rate = 44100.f;
    float m_toneCut = 20000.f, m_toneGain = 0.f, m_toneShelfFreq = 20000.f;

    FDNverb m_late;
    LFO m_lfo;
    PeakDetector m_meter;

    // Filters, [0] left, [1] right.
    FiltBiquad m_earlyShelf[2], m_shimHP[2], m_shimLP[2];
    FiltBiquad m_lateLP1[2], m_lateLP2[2], m_lateLS[2], m_lateHS[2], m_latePK[2];
    FiltBiquad m_toneHS[2], m_toneLP[2], m_finalLS[2], m_finalLP[2];
    FiltBiquad m_loopLS[2], m_loopPK[2];
    FiltBiquad m_outHP[2], m_outLS[2], m_outHS[2];
    // The memories of the filters above (their designs hold only coefficients), both channels
    // at once.
    reverb::WaveChain<2> m_shimChain, m_finalChain;
    reverb::WaveChain<1> m_earlyChain;
    reverb::WaveChain<5> m_lateChain, m_toneChain;

    // Shimmer.
    Ring m_shimRing[2];
    int m_shimWrite = 0, m_shimRead = 0, m_shimCounter = 0;
    float m_shimWindow = 0.f;
    bool m_shimRestart = true;
    int m_grain = 3600;
    // Modulation.
    Ring m_modRing[2];
    int m_modWrite = 0;
    float m_modBase = 88.2f;
    float m_modDepthTarget = 0.f;
    float m_modFactor = 1.f;
    float m_modRate = 0.f;
    float m_modDepth = 0.f, m_modLfo = 0.f;
    // Early reflections.
    Ring m_earlyRing[2];
    int m_earlyPos[2] = {};
    int m_earlyDelay[6] = {};
    float m_earlyGain[6] = {};
    // Echo.
    Ring m_echoRing[2], m_loopRing[2];
    int m_echoPos[2] = {};
    // The loops' write positions, values and filter memories (m_loopLS, m_loopPK).
    reverb::EchoSide m_loopSide[2];
    int m_echoDelay[2][4] = {};
    int m_loopDelay = 16000;
    // Crush.
    Ring m_crushRing[2];
    int m_crushPos = 0;
    float m_crushCounter = 0.f;
    float m_crushStart[2] = {}, m_crushSlope[2] = {};

    // Scratch, sized once for the largest block.
    std::vector<float> m_dry[2], m_work[2], m_shim[2], m_early[2], m_echo[2], m_lateMono, m_wet[2], m_crushed[2],
        m_lfoBuf, m_echoTapOut[2];
    std::vector<float> m_pairs; // both channels' early terms interleaved, for the shared late and tone front
};
