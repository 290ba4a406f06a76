#pragma once

#include "dsp/framework/LibCommon.h"

// Memoryless waveshaper: one of several rational or polynomial forms, with input gain, a bias
// added before the curve, clip limits and an output gain. An instance is set up for one form
// and run with the matching process. All processes take (in, out, n); in may equal out.
class AudioNonLinearCurve : public LibCommon {
public:
    static constexpr int kPreampTubeCount = 5;
    static constexpr int kPowerTubeCount = 6;

    AudioNonLinearCurve() = default;

    void setRational(float preGain, float postGain, float num0, float num1, float num2, float den0, float den1,
                     float den2);
    void setRational3(float preGain, float postGain, float num0, float num1, float num2, float num3, float den0,
                      float den1, float den2, float den3);
    // den0 is stored but the biased form uses 1 as the constant of its denominator.
    void setRationalBias(float preGain, float postGain, float bias, float clipLo, float clipHi, float num0,
                         float num1, float den0, float den1, float den2);
    void setPoly3Bias(float preGain, float postGain, float bias, float clipLo, float clipHi, float num0, float num1,
                      float num2, float num3);
    // Also moves num0 so that the curve passes through 0 at the bias.
    void setPoly4Bias(float preGain, float postGain, float bias, float clipLo, float clipHi, float num0, float num1,
                      float num2, float num3, float num4);
    // The tables are referenced, not copied; they stay owned by the caller.
    void cubic8Set(const float (*coefs)[4], const float* knots);

    // Preamp-tube preset 0..4 (quartic with bias, DC-corrected at the current bias) and
    // power-tube preset 0..5 (rational with bias). Indices are clamped to the tables.
    void poly4SetCurve(int index);
    void rationalSetCurve(int index);
    static const wchar_t* preampTubeName(int index);
    static const wchar_t* powerTubeName(int index);

    void setBias(float v) { bias = v; }
    void setPreGain(float v) { preGain = v; }
    void setPostGain(float v) { postGain = v; }

    void poly4UpdateDC() { poly4UpdateDCtoTargetBias(bias); }
    // Moves num0 so that the curve passes through 0 at target; bias itself is unchanged.
    void poly4UpdateDCtoTargetBias(float target);
    void clear();

    // Single-sample forms, for use inside other per-sample loops.
    float rationalValue(float x) const;
    float rational3Value(float x) const;
    float rationalBiasValue(float x) const;
    float poly3BiasValue(float x) const;
    float poly4BiasValue(float x) const;
    float cubic8Value(float x) const;

    void rationalProcess(const float* in, float* out, int n) const;
    void rational3Process(const float* in, float* out, int n) const;
    void rationalBiasProcess(const float* in, float* out, int n) const;
    void poly3BiasProcess(const float* in, float* out, int n) const;
    void poly4BiasProcess(const float* in, float* out, int n) const;
    void cubic8Process(const float* in, float* out, int n) const;

    // Whole-vector forms over the platform vector layer; same values as the scalar forms.
    // They work through fixed-size chunks on the stack, so they never allocate.
    void vDSP_rationalProcess(const float* in, float* out, int n) const;
    void vDSP_rationalBiasProcess(const float* in, float* out, int n) const;
    void vDSP_poly3BiasProcess(const float* in, float* out, int n) const;
    void vDSP_poly4BiasProcess(const float* in, float* out, int n) const;
    // vDSP_poly4BiasProcess for n a multiple of eight where the processor has AVX: its eight-lane
    // form alone (the same bits), without the checks, for callers already in VEX code.
    __attribute__((target("avx"))) void poly4BiasEights(const float* in, float* out, int n) const;
    // poly4BiasEights of a on xa and of b on xb, in place (xa and xb apart), in one loop.
    __attribute__((target("avx"))) static void poly4BiasEightsPair(const AudioNonLinearCurve& a, float* xa,
                                                                   const AudioNonLinearCurve& b, float* xb, int n);
    // vDSP_rationalBiasProcess of a on xa less restA and of b on xb less restB, in place (xa and
    // xb apart), for n a multiple of eight where the processor has AVX, in one loop.
    __attribute__((target("avx"))) static void rationalBiasEightsPair(const AudioNonLinearCurve& a, float* xa,
                                                                      float restA, const AudioNonLinearCurve& b,
                                                                      float* xb, float restB, int n);
    // A push-pull stage's curves in one pass: x[i] = p(x[i]) - q(-x[i]) where pushPull, else
    // p(x[i]) - q(0), each curve as vDSP_rationalBiasProcess gives it; n a multiple of eight
    // where the processor has AVX.
    __attribute__((target("avx"))) static void rationalBiasPushPullEights(const AudioNonLinearCurve& p,
                                                                          const AudioNonLinearCurve& q,
                                                                          bool pushPull, float* x, int n);
    // rationalBiasPushPullEights of two stages (xa and xb apart) in one loop.
    __attribute__((target("avx"))) static void rationalBiasPushPullEightsPair(
        const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, bool pushA, float* xa,
        const AudioNonLinearCurve& pb, const AudioNonLinearCurve& qb, bool pushB, float* xb, int n);

    float num0 = 0.f, num1 = 0.f, num2 = 0.f, num3 = 0.f, num4 = 0.f;
    float den0 = 0.f, den1 = 0.f, den2 = 0.f, den3 = 0.f;
    float preGain = 1.f;
    float bias = 0.f;
    float postGain = 1.f;
    float clipLo = -1.f;
    float clipHi = 1.f;
    const float (*cubicCoefs)[4] = nullptr;
    const float* cubicKnots = nullptr;

    static constexpr int kVecChunk = 256;

private:
    float clipBiased(float x) const
    {
        float u = x * preGain + bias;
        if (u < clipLo) u = clipLo;
        if (u > clipHi) u = clipHi;
        return u;
    }
};

// The 6G6GB-style rational-bias tube curve that boosters, preamps and several classic amps
// share: clip range and rational coefficients fixed, pre-gain and bias their own.
namespace TubeCurve {
struct RationalBiasTail {
    float clipLo, clipHi, num0, num1, den0, den1, den2;
};
inline constexpr RationalBiasTail kRationalBiasTail{-0.60028f, 1.f, 0.49206388f, -2.206259f, 1.f, -0.6478665f, 1.3620616f};

inline void setRationalBias(AudioNonLinearCurve& c, float preGain, float bias = 0.2f) {
    const auto& t = kRationalBiasTail;
    c.setRationalBias(preGain, 1.f, bias, t.clipLo, t.clipHi, t.num0, t.num1, t.den0, t.den1, t.den2);
}
} // namespace TubeCurve
