#pragma once
#include <array>

#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

// Small feed-forward peak compressor: fixed 5:1 ratio and 250 ms release, attack and
// threshold knobs, output gain and a high-shelf tone after the gain stage.
class FxBlueCompRuvo : public ParamFx {
public:
    FxBlueCompRuvo();

    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    // Clears the envelope and the shelf's memory; the glides keep their values.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    // Two compressors (both steadyOn), each over its own n samples (in may equal out), as each
    // one's process() would run them: their envelopes on one loop.
    static void processPair(FxBlueCompRuvo& a, FxBlueCompRuvo& b, const float* inA, float* outA, const float* inB,
                            float* outB, int n);

    float attackTime() const { return m_fAttackTime; }
    float targetThreshold() const { return m_fTargetThreshold; }
    float targetOutputGain() const { return m_fTargetGain; }
    float attackCoef() const { return m_fAttackCoef; }
    float releaseCoef() const { return m_fReleaseCoef; }
    static float attackTimeFor(float x);

private:
    template <int K>
    static void run(FxBlueCompRuvo* const* c, const float* const* x, float* const* y, int samples);
    template <int K>
    static void tones(FxBlueCompRuvo* const* c, float* const* y, int samples);
    template <int K>
    static void shelves(FxBlueCompRuvo* const* c, float* const* y, int samples);
    void designTone(float x);
    void clearTone();
    bool glidesHeld() const;

    float m_fTargetThreshold = 0.f;
    float m_fAttackTime = 0.001f, m_fAttackCoef = 1.f;
    float m_fReleaseTime = 0.25f, m_fReleaseCoef = 0.f;
    float m_fRatio = 5.f;
    float m_fTargetGain = 1.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fGainSmooth = 0.f, m_fThresholdSmooth = 0.f;
    FiltBiquad m_shelf; // the design; the history is kept below
    std::array<float, 4> m_toneHistory{}; // x[n-2], x[n-1], y[n-2], y[n-1]
    // A tone jump that would ring on the shelf's history (+9 dB to -9 dB rings 15 dB over the
    // louder of the two held): the old design plays on from that history and fades out while the
    // new one starts from silence, as BiquadJumpFade does for one filter.
    struct ToneFade {
        BiquadJumpFade::Coefs row{};
        BiquadJumpFade::History history{};
        BiquadJumpFade::Ramp ramp;
        // The old design over n samples, as shelves runs it in a lane.
        void run(const float* in, float* out, int n);
    };
    ToneFade m_toneFade;
};
