#pragma once

// The designer preamp tube section's per-sample steps, plain (F false) or fused (F true: built
// for AVX2 and FMA, called only from functions with that target that are flattened, so the
// fused helper is inlined).
namespace PreampSteps {

// a b + c rounded once.
__attribute__((target("avx2,fma"))) inline float fmaS(float a, float b, float c) { return __builtin_fmaf(a, b, c); }

// The envelope's update, env + (a - env) att.
template <bool F>
__attribute__((always_inline)) inline float envStep(float env, float a, float att)
{
    if constexpr (F) return fmaS(a - env, att, env);
    else return env + (a - env) * att;
}

// A biquad's feed-forward terms b0 x0 + b1 x1 + b2 x2.
template <bool F>
__attribute__((always_inline)) inline float feedForwardStep(float b0, float x0, float b1, float x1, float b2, float x2)
{
    if constexpr (F) return fmaS(b2, x2, fmaS(b1, x1, b0 * x0));
    else return b0 * x0 + b1 * x1 + b2 * x2;
}

// Its feedback terms t - a1 y1 - a2 y2. The fused form takes the older output first, so each
// step waits on its own last output for one operation only.
template <bool F>
__attribute__((always_inline)) inline float feedbackStep(float t, float a1, float y1, float a2, float y2)
{
    if constexpr (F) return fmaS(-a1, y1, fmaS(-a2, y2, t));
    else return t - a1 * y1 - a2 * y2;
}

} // namespace PreampSteps
