#pragma once
#include <cmath>
#include <cstring>

// Small helpers shared by the reverb engines and models.
namespace reverb {

// Values this small are inaudible; flushing them keeps decaying tails off the slow subnormal path.
inline float flush(float x) { return std::fabs(x) < 1e-30f ? 0.f : x; }

// Four floats in the baseline SSE registers (GCC vector types), for loops the compiler leaves
// scalar; each lane does the float and double operations of the plain loop.
typedef float V4 __attribute__((vector_size(16)));
typedef double V4d __attribute__((vector_size(32)));
inline V4 load4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, V4 v) { std::memcpy(p, &v, sizeof v); }
// flush on four lanes.
inline V4 flush4(V4 v) {
    typedef int I4 __attribute__((vector_size(16)));
    const V4 mag = (V4)((I4)v & 0x7fffffff);
    return mag < 1e-30f ? V4{} : v;
}

// out[i] = flush(a * x[i] + b * y[i]), four at a time (out may be x or y).
inline void flushedSum(float a, const float* x, float b, const float* y, float* out, int n) {
    const V4 av = {a, a, a, a}, bv = {b, b, b, b};
    int i = 0;
    for (; i + 4 <= n; i += 4) store4(out + i, flush4(av * load4(x + i) + bv * load4(y + i)));
    for (; i < n; ++i) out[i] = flush(a * x[i] + b * y[i]);
}

// In asm: GCC 12 dropped __builtin_prefetch from these helpers.
inline void prefetchLine(const float* p) { asm volatile("prefetcht0 %0" : : "m"(*p)); }
// Asks for the two cache lines at from + 64 on (wrapping), a short host block's worth a few
// calls ahead: between calls of a few samples the rest of the effect runs, and the hardware's
// stream prefetch loses track of a long ring. Touches nothing the output depends on.
// Calls of up to this many samples ask for their rings' next lines.
constexpr int kAheadMost = 64;
inline void ringAhead(const float* ring, int len, int from) {
    int q = from + 64;
    while (q >= len) q -= len;
    prefetchLine(ring + q);
    q += 16;
    while (q >= len) q -= len;
    prefetchLine(ring + q);
}

inline void flushBlock(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = flush(x[i]);
}

// A 12 x 12 mixing matrix times a vector, out[r] = sum over c of m[r][c] * v[c], given the matrix
// transposed (mt[c * 12 + r] = m[r][c]). Every row is summed from zero in column order, the float
// sums of a plain row loop, so the result is bit for bit the same; four rows go at once, in
// registers.
inline void mixRows12(const float* mt, const float* v, float* out) {
    typedef float V4 __attribute__((vector_size(16)));
    V4 a0 = {0.f, 0.f, 0.f, 0.f}, a1 = a0, a2 = a0;
#pragma GCC unroll 12
    for (int c = 0; c < 12; ++c) {
        const float x = v[c];
        const V4 xv = {x, x, x, x};
        V4 c0, c1, c2;
        std::memcpy(&c0, mt + c * 12, sizeof c0);
        std::memcpy(&c1, mt + c * 12 + 4, sizeof c1);
        std::memcpy(&c2, mt + c * 12 + 8, sizeof c2);
        a0 += c0 * xv;
        a1 += c1 * xv;
        a2 += c2 * xv;
    }
    std::memcpy(out, &a0, sizeof a0);
    std::memcpy(out + 4, &a1, sizeof a1);
    std::memcpy(out + 8, &a2, sizeof a2);
}

// Rounds to the nearest integer, halves away from zero.
inline int roundHalfAway(double v) { return int(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Largest block a model works on at once; longer host blocks are split.
constexpr int kChunk = 4096;

// A knob value in 0..1; NaN keeps the previous value.
inline bool acceptKnob(float& stored, float v) {
    if (std::isnan(v)) return false;
    stored = v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
    return true;
}

} // namespace reverb
