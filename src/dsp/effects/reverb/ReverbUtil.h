#pragma once
#include <cmath>
#include <cstring>

// Small helpers shared by the reverb engines and models.
namespace reverb {

// Values this small are inaudible; flushing them keeps decaying tails off the slow subnormal path.
inline float flush(float x) { return std::fabs(x) < 1e-30f ? 0.f : x; }

inline void flushBlock(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = flush(x[i]);
}

// Square mixing matrix times a vector, out[r] = sum over c of m[r][c] * v[c], given the matrix
// transposed (mt[c * N + r] = m[r][c]). Every row is summed from zero in column order, the float
// sums of a plain row loop, so the result is bit for bit the same; four rows go at once.
template <int N>
inline void mixRows(const float* mt, const float* v, float* out) {
    static_assert(N % 4 == 0, "rows go four at a time");
    typedef float V4 __attribute__((vector_size(16)));
    V4 acc[N / 4];
    for (int r = 0; r < N / 4; ++r) acc[r] = V4{0.f, 0.f, 0.f, 0.f};
    for (int c = 0; c < N; ++c) {
        const float x = v[c];
        const V4 xv = {x, x, x, x};
        for (int r = 0; r < N / 4; ++r) {
            V4 col;
            std::memcpy(&col, mt + c * N + 4 * r, sizeof col);
            acc[r] += col * xv;
        }
    }
    std::memcpy(out, acc, sizeof acc);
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
