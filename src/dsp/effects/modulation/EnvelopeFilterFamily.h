/*
 * Tracks a signal's level with a decaying envelope and computes coefficients for biquads swept
 * across a band. Three effects build on this, and their objects keep an envelope, two band edges
 * and a current frequency between blocks. A follower must be designed before it ticks: its
 * coefficients start at 0, which would hold the envelope at 0. sweepFrom takes a sine and cosine
 * already computed, so one body serves a single float or a set of lanes.
 */
#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/FxCommon.h"
#include "dsp/framework/ParamFx.h"

namespace modfx {

// Peak follower: release always, attack while the detector is above the envelope.
struct EnvFollower {
    float attackTime = 0.0159f, releaseTime = 0.1224f;
    float attack = 0.f, release = 0.f;
    float env = 0.f;
    // The share of the remaining gap closed per sample, so about 63% is closed after the given
    // time. 0.0159 s at 48000 Hz is 763.2 samples and gives about 0.00131.
    static float coef(float seconds, float fs) { return float(1.0 - std::exp(-1.0 / double(seconds * fs))); }
    void design(float fs) {
        attack = coef(attackTime, fs);
        release = coef(releaseTime, fs);
    }
    float tick(float d) {
        // Release also runs during the attack, so a steady input is not quite reached: with the
        // default times at 48000 Hz the envelope settles at about 0.885 of it.
        env -= release * env;
        if (d > env) env += (d - env) * attack;
        env = flush(env);
        return env;
    }
};

// Swept biquad coefficients, normalised by a0: {b0, b1, b2, a1, a2}.
struct SweepCoefs {
    float b0, b1, b2, a1, a2;
};
enum class SweepShape { LowPass, HighPass, ScaledPeak, BandPass };
SweepCoefs sweepCoefs(SweepShape shape, float f, float q, float fs, float peakScale);

// The same coefficients from the sine and cosine of w0, lane by lane (T a float or lanes::V4):
// the float operations of sweepCoefs in its order, so every lane gives its bits.
template <class T>
struct SweepLanes {
    T b0, b1, b2, a1, a2;
};
template <class T>
inline SweepLanes<T> sweepFrom(SweepShape shape, T s, T c, float q, float peakScale) {
    // q must not be 0. With q above 0 and a sine of at least 0, a0 is 1 or more in every shape, so
    // the final division is well defined.
    const T alpha = s / (2.f * q);
    T b0, b1, b2, a0, a2;
    const T a1 = -2.f * c;
    switch (shape) {
    case SweepShape::LowPass:
        // The b terms and the a terms both sum to 2 - 2c, so the gain at DC is 1 whatever q is.
        b0 = b2 = (1.f - c) * 0.5f;
        b1 = 1.f - c;
        a0 = 1.f + alpha;
        a2 = 1.f - alpha;
        break;
    case SweepShape::HighPass:
        // Mirrors the low-pass: the gain is 1 at half the sample rate and 0 at DC, where the b
        // terms cancel.
        b0 = b2 = (1.f + c) * 0.5f;
        b1 = -(1.f + c);
        a0 = 1.f + alpha;
        a2 = 1.f - alpha;
        break;
    case SweepShape::ScaledPeak: {
        const float A = 7.943282f, K = peakScale;
        // Twice the alpha above. The gain at the centre is K * A * A, about 63.1 times K, and it
        // falls back to K at DC and at half the sample rate.
        const T alpha2 = s / q;
        b0 = (1.f + A * alpha2) * K;
        b1 = -2.f * c * K;
        b2 = (1.f - A * alpha2) * K;
        a0 = 1.f + alpha2 / A;
        a2 = 1.f - alpha2 / A;
        break;
    }
    default:
        // The gain is 1 at the centre, and 0 at DC and half the sample rate, because b0 and b2
        // cancel there.
        b0 = alpha;
        b1 = T{};
        b2 = -alpha;
        a0 = 1.f + alpha;
        a2 = 1.f - alpha;
        break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace modfx

class FxQtron : public ParamFx {
public:
    static constexpr int kNumParams = 6;
    FxQtron();
    ~FxQtron() override = default;
    // The follower's coefficients depend on the rate and must be derived again; the envelope value
    // itself is kept.
    void onSampleRateChanged() override { m_env.design(LibCommon::sampleRate); }
    void onParameter(int index, float) override { apply(index); }
    // Envelope and filter start again, so a run after a reset repeats.
    void reset() override;
    void process(const ProcessParam& p) override;

    float lowEdge() const { return m_low; }
    float highEdge() const { return m_high; }
    float q() const { return m_q; }
    float detectorGain() const { return m_detGain; }
    float envelope() const { return m_env.env; }
    float frequency() const { return m_freq; }

private:
    void apply(int index);
    float m_detGain = 1.f;
    float m_low = 400.f, m_high = 2200.f;
    modfx::EnvFollower m_env;
    double m_s1 = 0.0, m_s2 = 0.0;
    float m_mode = 0.9f, m_dir = 0.4f, m_range = 0.4f;
    float m_q = 4.35f;
    int m_knob5 = 4;
    float m_freq = 400.f;
};

class FxMuTron : public ParamFx {
public:
    static constexpr int kNumParams = 5;
    FxMuTron();
    ~FxMuTron() override = default;
    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    void reset() override;
    void process(const ProcessParam& p) override;

    float lowEdge() const { return m_low; }
    float highEdge() const { return m_high; }
    float frequency() const { return m_freq; }

private:
    void apply(int index);
    static constexpr int kPart = sineblock::kChunk;
    void runPart(const float* in, float* out, int n);
    float m_detGain = 1.f;
    float m_low = 200.f, m_high = 3000.f;
    modfx::EnvFollower m_env;
    double m_s1 = 0.0, m_s2 = 0.0;
    float m_mode = 0.3f, m_dir = 0.4f, m_range = 0.4f;
    float m_q = 5.f;
    float m_freq = 200.f;
    FiltBiquad m_emphasis, m_splitHigh, m_splitLow;
};

class FxBassEnvelopeFilter : public ParamFx {
public:
    static constexpr int kNumParams = 7;
    FxBassEnvelopeFilter();
    void onSampleRateChanged() override { m_env.design(dspRate()); }
    void reset() override;
    void process(const ProcessParam& p) override;

    float highEdge() const { return m_high; }
    float q() const { return m_q; }
    float frequency() const { return m_freq; }
    float smoothedSensitivity() const { return m_sens; }

protected:
    void onParameter(int index, float) override { apply(index); }
    std::wstring paramText(int index, float value) const override;

private:
    void apply(int index);
    float m_mix = 0.f, m_mixTarget = 1.f;
    float m_sens = 0.f, m_sensTarget = 1.f;
    float m_low = 200.f, m_high = 2000.f;
    modfx::EnvFollower m_env;
    float m_s1 = 0.f, m_s2 = 0.f;
    int m_mode = 3, m_dir = 4, m_range = 4;
    float m_q = 2.0005f;
    int m_switch = 4;
    float m_freq = 200.f;
};
