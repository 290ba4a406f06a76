#pragma once
#include <cstring>
#include <emmintrin.h>
#include "platform/vdsp/Lanes.h"
#include <immintrin.h>

namespace reverb {

// N second-order sections in series, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 in single
// precision, optionally flushing tiny outputs to zero as reverb::flush does. Run section by
// section each recursion waits on its own last output; here the sections run as a wavefront
// instead: lane s works on section s one sample behind lane s-1, four sections to a vector, so
// all the recursions advance together. Every section does the same float operations in the
// same order as the plain loop, so the output is bit for bit the same.
// AllPass: every section is an all-pass, b0 = a2, b1 = a1, b2 = 1 (setCoeffs must be given so);
// b2 x2 is then x2 itself and only a1 and a2 are read.
// Where AVX2 runs (chosen at load) eight sections share a vector; the operations per section
// stay the same (no fused multiply-add), so both widths give the same bits.
inline const bool kCascadeWide = lanes::hasAvx2();

template <int N, bool Flush, bool AllPass = false>
class SectionCascade {
public:
    static constexpr int kVectors = (N + 3) / 4;
    static constexpr int kLanes = 4 * kVectors;
    static constexpr int kWide = (N + 7) / 8;
    static constexpr int kStore = 8 * kWide;

    SectionCascade() {
        for (int s = 0; s < kStore; ++s) m_b0[s] = m_b1[s] = m_b2[s] = m_a1[s] = m_a2[s] = 0.f;
        for (int s = 0; s < kStore; ++s) m_sb0[s] = m_sb1[s] = m_sb2[s] = m_sa1[s] = m_sa2[s] = 0.f;
        clearHistory();
    }

    void setCoeffs(int s, float b0, float b1, float b2, float a1, float a2) {
        m_b0[s] = b0, m_b1[s] = b1, m_b2[s] = b2, m_a1[s] = a1, m_a2[s] = a2;
        const int q = spread(s);
        m_sb0[q] = b0, m_sb1[q] = b1, m_sb2[q] = b2, m_sa1[q] = a1, m_sa2[q] = a2;
    }
    void clearHistory() {
        for (int s = 0; s < kStore; ++s) m_x1[s] = m_x2[s] = m_y1[s] = m_y2[s] = 0.f;
        for (int s = 0; s < kStore; ++s) m_sx1[s] = m_sx2[s] = m_sy1[s] = m_sy2[s] = 0.f;
        m_primed = false;
    }

    // Streaming form, for inputs known N - 1 samples before their outputs are due: the front is
    // never drained, lane s stays N - 1 - s samples ahead of the last lane, and a call costs its
    // own n full steps. The first call after clearHistory() fills the front and takes N - 1
    // extra inputs: lead() of them. buf holds N - 1 + n floats: the caller puts lead() + n
    // inputs from buf + N - 1 - lead() on; the n outputs come back in buf[0 .. n). The same
    // operations per section as process(), so the outputs have its bits. Not to be mixed with
    // process() between two clearHistory() calls.
    int lead() const { return m_primed ? 0 : N - 1; }
    void processAhead(float* buf, int n) {
        if (kCascadeWide)
            aheadWide(buf, n);
        else
            aheadNarrow(buf, n);
    }
    // Two cascades of this shape on one front, each as its own processAhead would.
    static void processAheadPair(SectionCascade& a, SectionCascade& b, float* bufA, float* bufB, int n) {
        if (kCascadeWide && a.m_primed == b.m_primed)
            aheadPairWide(a, b, bufA, bufB, n);
        else {
            a.processAhead(bufA, n);
            b.processAhead(bufB, n);
        }
    }

    // In place, any n.
    void process(float* buf, int n) {
        if (kCascadeWide)
            processWide(buf, n);
        else
            processNarrow(buf, n);
    }

    // Four sections to a vector (any x86-64).
    void processNarrow(float* buf, int n) {
        if (n <= 0) return;
        __m128 x1[kVectors], x2[kVectors], y1[kVectors], y2[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            x1[v] = _mm_load_ps(m_x1 + 4 * v);
            x2[v] = _mm_load_ps(m_x2 + 4 * v);
            y1[v] = _mm_load_ps(m_y1 + 4 * v);
            y2[v] = _mm_load_ps(m_y2 + 4 * v);
        }
        // Every section is busy from step N - 1 to step n - 1; before and after, the lanes
        // outside their own n samples keep their memory.
        const int steps = n + N - 1;
        int t = 0;
        for (; t < N - 1; ++t) step<true>(buf, n, t, x1, x2, y1, y2);
        for (; t <= n - 1; ++t) step<false>(buf, n, t, x1, x2, y1, y2);
        for (; t < steps; ++t) step<true>(buf, n, t, x1, x2, y1, y2);
        for (int v = 0; v < kVectors; ++v) {
            _mm_store_ps(m_x1 + 4 * v, x1[v]);
            _mm_store_ps(m_x2 + 4 * v, x2[v]);
            _mm_store_ps(m_y1 + 4 * v, y1[v]);
            _mm_store_ps(m_y2 + 4 * v, y2[v]);
        }
    }

    // Eight sections to a vector; only where AVX2 runs.
    __attribute__((target("avx2"))) void processWide(float* buf, int n) {
        if (n <= 0) return;
        __m256 x1[kWide], x2[kWide], y1[kWide], y2[kWide];
        for (int v = 0; v < kWide; ++v) {
            x1[v] = _mm256_load_ps(m_x1 + 8 * v);
            x2[v] = _mm256_load_ps(m_x2 + 8 * v);
            y1[v] = _mm256_load_ps(m_y1 + 8 * v);
            y2[v] = _mm256_load_ps(m_y2 + 8 * v);
        }
        const int steps = n + N - 1;
        const SectionCascade* const self[1] = {this};
        const Front front[1] = {{buf, x1, x2, y1, y2}};
        int t = 0;
        if (n >= kStore)
            fillSpans<0, 1>(self, front, n);
        for (; t < N - 1 && n < kStore; ++t) stepWide<true>(buf, n, t, x1, x2, y1, y2);
        t = N - 1;
        for (; t + 1 <= n - 1; t += 2) {
            stepWide<false, true>(buf, n, t, x1, x2, y1, y2);
            stepWide<false, true>(buf, n, t + 1, x2, x1, y2, y1);
        }
        for (; t <= n - 1; ++t) stepWide<false>(buf, n, t, x1, x2, y1, y2);
        if (n >= kStore)
            drainSpans<0, 1>(self, front, n);
        else
            for (; t < steps; ++t) stepWide<true>(buf, n, t, x1, x2, y1, y2);
        for (int v = 0; v < kWide; ++v) {
            _mm256_store_ps(m_x1 + 8 * v, x1[v]);
            _mm256_store_ps(m_x2 + 8 * v, x2[v]);
            _mm256_store_ps(m_y1 + 8 * v, y1[v]);
            _mm256_store_ps(m_y2 + 8 * v, y2[v]);
        }
    }

    // Two cascades of this shape over their own n samples each, one front for both (their
    // recursions overlap); each gives the bits its own process() would.
    static void processPair(SectionCascade& a, SectionCascade& b, float* bufA, float* bufB, int n) {
        if (kCascadeWide)
            processPairWide(a, b, bufA, bufB, n);
        else {
            a.processNarrow(bufA, n);
            b.processNarrow(bufB, n);
        }
    }

    __attribute__((target("avx2"))) static void processPairWide(SectionCascade& a, SectionCascade& b, float* bufA,
                                                                 float* bufB, int n) {
        if (n <= 0) return;
        __m256 ax1[kWide], ax2[kWide], ay1[kWide], ay2[kWide], bx1[kWide], bx2[kWide], by1[kWide], by2[kWide];
        for (int v = 0; v < kWide; ++v) {
            ax1[v] = _mm256_load_ps(a.m_x1 + 8 * v), bx1[v] = _mm256_load_ps(b.m_x1 + 8 * v);
            ax2[v] = _mm256_load_ps(a.m_x2 + 8 * v), bx2[v] = _mm256_load_ps(b.m_x2 + 8 * v);
            ay1[v] = _mm256_load_ps(a.m_y1 + 8 * v), by1[v] = _mm256_load_ps(b.m_y1 + 8 * v);
            ay2[v] = _mm256_load_ps(a.m_y2 + 8 * v), by2[v] = _mm256_load_ps(b.m_y2 + 8 * v);
        }
        const int steps = n + N - 1;
        const SectionCascade* const both[2] = {&a, &b};
        const Front fronts[2] = {{bufA, ax1, ax2, ay1, ay2}, {bufB, bx1, bx2, by1, by2}};
        int t = 0;
        if (n >= kStore)
            fillSpans<0, 2>(both, fronts, n);
        for (; t < N - 1 && n < kStore; ++t) {
            a.template stepWide<true>(bufA, n, t, ax1, ax2, ay1, ay2);
            b.template stepWide<true>(bufB, n, t, bx1, bx2, by1, by2);
        }
        t = N - 1;
        for (; t + 1 <= n - 1; t += 2) {
            a.template stepWide<false, true>(bufA, n, t, ax1, ax2, ay1, ay2);
            b.template stepWide<false, true>(bufB, n, t, bx1, bx2, by1, by2);
            a.template stepWide<false, true>(bufA, n, t + 1, ax2, ax1, ay2, ay1);
            b.template stepWide<false, true>(bufB, n, t + 1, bx2, bx1, by2, by1);
        }
        for (; t <= n - 1; ++t) {
            a.template stepWide<false>(bufA, n, t, ax1, ax2, ay1, ay2);
            b.template stepWide<false>(bufB, n, t, bx1, bx2, by1, by2);
        }
        if (n >= kStore)
            drainSpans<0, 2>(both, fronts, n);
        else
            for (; t < steps; ++t) {
                a.template stepWide<true>(bufA, n, t, ax1, ax2, ay1, ay2);
                b.template stepWide<true>(bufB, n, t, bx1, bx2, by1, by2);
            }
        for (int v = 0; v < kWide; ++v) {
            _mm256_store_ps(a.m_x1 + 8 * v, ax1[v]), _mm256_store_ps(b.m_x1 + 8 * v, bx1[v]);
            _mm256_store_ps(a.m_x2 + 8 * v, ax2[v]), _mm256_store_ps(b.m_x2 + 8 * v, bx2[v]);
            _mm256_store_ps(a.m_y1 + 8 * v, ay1[v]), _mm256_store_ps(b.m_y1 + 8 * v, by1[v]);
            _mm256_store_ps(a.m_y2 + 8 * v, ay2[v]), _mm256_store_ps(b.m_y2 + 8 * v, by2[v]);
        }
    }

    void aheadNarrow(float* buf, int n) {
        if (n <= 0) return;
        __m128 x1[kVectors], x2[kVectors], y1[kVectors], y2[kVectors];
        for (int v = 0; v < kVectors; ++v) {
            x1[v] = _mm_load_ps(m_x1 + 4 * v);
            x2[v] = _mm_load_ps(m_x2 + 4 * v);
            y1[v] = _mm_load_ps(m_y1 + 4 * v);
            y2[v] = _mm_load_ps(m_y2 + 4 * v);
        }
        int t = N - 1;
        if (!m_primed) {
            for (t = 0; t < N - 1; ++t) step<true>(buf, kEndless, t, x1, x2, y1, y2);
            m_primed = true;
        }
        for (; t < N - 1 + n; ++t) step<false>(buf, N - 1 + n, t, x1, x2, y1, y2);
        for (int v = 0; v < kVectors; ++v) {
            _mm_store_ps(m_x1 + 4 * v, x1[v]);
            _mm_store_ps(m_x2 + 4 * v, x2[v]);
            _mm_store_ps(m_y1 + 4 * v, y1[v]);
            _mm_store_ps(m_y2 + 4 * v, y2[v]);
        }
    }
    // The streaming form eight lanes wide keeps its own memories, with the sections spread
    // across the vectors: section s sits in vector s % kWide, lane s / kWide (spread()), so a
    // section's predecessor is the same lane of the vector before, and only the first vector's
    // input needs a lane rotation. The operations per section stay those of stepWide.
    __attribute__((target("avx2"))) void aheadWide(float* buf, int n) {
        if (n <= 0) return;
        // The memories stay in place: a short call would spend as much copying them as stepping.
        __m256* x1 = reinterpret_cast<__m256*>(m_sx1);
        __m256* x2 = reinterpret_cast<__m256*>(m_sx2);
        __m256* y1 = reinterpret_cast<__m256*>(m_sy1);
        __m256* y2 = reinterpret_cast<__m256*>(m_sy2);
        int t = N - 1;
        if (!m_primed) {
            for (t = 0; t < N - 1; ++t) stepSpread<true>(buf, kEndless, t, x1, x2, y1, y2);
            m_primed = true;
        }
        for (; t + 1 < N - 1 + n; t += 2) {
            stepSpread<false, true>(buf, N - 1 + n, t, x1, x2, y1, y2);
            stepSpread<false, true>(buf, N - 1 + n, t + 1, x2, x1, y2, y1);
        }
        for (; t < N - 1 + n; ++t) stepSpread<false>(buf, N - 1 + n, t, x1, x2, y1, y2);
    }
    // Both primed or both not.
    __attribute__((target("avx2"))) static void aheadPairWide(SectionCascade& a, SectionCascade& b, float* bufA,
                                                              float* bufB, int n) {
        if (n <= 0) return;
        // The memories stay in place, as in aheadWide.
        __m256* ax1 = reinterpret_cast<__m256*>(a.m_sx1);
        __m256* ax2 = reinterpret_cast<__m256*>(a.m_sx2);
        __m256* ay1 = reinterpret_cast<__m256*>(a.m_sy1);
        __m256* ay2 = reinterpret_cast<__m256*>(a.m_sy2);
        __m256* bx1 = reinterpret_cast<__m256*>(b.m_sx1);
        __m256* bx2 = reinterpret_cast<__m256*>(b.m_sx2);
        __m256* by1 = reinterpret_cast<__m256*>(b.m_sy1);
        __m256* by2 = reinterpret_cast<__m256*>(b.m_sy2);
        int t = N - 1;
        if (!a.m_primed) {
            for (t = 0; t < N - 1; ++t) {
                a.template stepSpread<true>(bufA, kEndless, t, ax1, ax2, ay1, ay2);
                b.template stepSpread<true>(bufB, kEndless, t, bx1, bx2, by1, by2);
            }
            a.m_primed = b.m_primed = true;
        }
        for (; t + 1 < N - 1 + n; t += 2) {
            a.template stepSpread<false, true>(bufA, N - 1 + n, t, ax1, ax2, ay1, ay2);
            b.template stepSpread<false, true>(bufB, N - 1 + n, t, bx1, bx2, by1, by2);
            a.template stepSpread<false, true>(bufA, N - 1 + n, t + 1, ax2, ax1, ay2, ay1);
            b.template stepSpread<false, true>(bufB, N - 1 + n, t + 1, bx2, bx1, by2, by1);
        }
        for (; t < N - 1 + n; ++t) {
            a.template stepSpread<false>(bufA, N - 1 + n, t, ax1, ax2, ay1, ay2);
            b.template stepSpread<false>(bufB, N - 1 + n, t, bx1, bx2, by1, by2);
        }
    }

protected:
    // A sample count no front step reaches: the filling steps see no end of the input.
    static constexpr int kEndless = 1 << 30;
    template <bool Masked>
    inline void step(float* buf, int n, int t, __m128* x1, __m128* x2, __m128* y1, __m128* y2) const {
        const __m128 in = _mm_set_ss(t < n ? buf[t] : 0.f);
        const __m128i tv = _mm_set1_epi32(t), lo = _mm_set1_epi32(t - n + 1);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 tiny = _mm_set1_ps(1e-30f);
        // Only the vectors holding a section busy at this step run; the partly busy ones at
        // the ends of the front keep the memory of their idle lanes.
        const int sLo = t - n + 1 > 0 ? t - n + 1 : 0, sHi = t < kLanes - 1 ? t : kLanes - 1;
        // Downwards, so that every lane still reads the previous lane's output of the last step.
        for (int v = sHi / 4; v >= sLo / 4; --v) {
            const __m128 prev = v == 0 ? in : _mm_shuffle_ps(y1[v - 1], y1[v - 1], _MM_SHUFFLE(3, 3, 3, 3));
            const __m128 x = _mm_move_ss(_mm_shuffle_ps(y1[v], y1[v], _MM_SHUFFLE(2, 1, 0, 0)), prev);
            __m128 y;
            if constexpr (AllPass) {
                const __m128 a1 = _mm_load_ps(m_a1 + 4 * v), a2 = _mm_load_ps(m_a2 + 4 * v);
                y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a2, x), _mm_mul_ps(a1, x1[v])), x2[v]);
                y = _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(a1, y1[v])), _mm_mul_ps(a2, y2[v]));
            } else {
                y = _mm_add_ps(_mm_mul_ps(_mm_load_ps(m_b0 + 4 * v), x), _mm_mul_ps(_mm_load_ps(m_b1 + 4 * v), x1[v]));
                y = _mm_add_ps(y, _mm_mul_ps(_mm_load_ps(m_b2 + 4 * v), x2[v]));
                y = _mm_sub_ps(y, _mm_mul_ps(_mm_load_ps(m_a1 + 4 * v), y1[v]));
                y = _mm_sub_ps(y, _mm_mul_ps(_mm_load_ps(m_a2 + 4 * v), y2[v]));
            }
            if constexpr (Flush) y = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(y, absMask), tiny), y);
            if (Masked && (4 * v < sLo || 4 * v + 3 > sHi)) {
                const __m128i s = _mm_setr_epi32(4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3);
                const __m128 idle = _mm_castsi128_ps(_mm_or_si128(_mm_cmpgt_epi32(s, tv), _mm_cmpgt_epi32(lo, s)));
                x2[v] = _mm_or_ps(_mm_and_ps(idle, x2[v]), _mm_andnot_ps(idle, x1[v]));
                x1[v] = _mm_or_ps(_mm_and_ps(idle, x1[v]), _mm_andnot_ps(idle, x));
                y2[v] = _mm_or_ps(_mm_and_ps(idle, y2[v]), _mm_andnot_ps(idle, y1[v]));
                y1[v] = _mm_or_ps(_mm_and_ps(idle, y1[v]), _mm_andnot_ps(idle, y));
            } else {
                x2[v] = x1[v];
                x1[v] = x;
                y2[v] = y1[v];
                y1[v] = y;
            }
        }
        if (t >= N - 1) {
            constexpr int v = (N - 1) / 4, lane = (N - 1) % 4;
            buf[t - (N - 1)] = _mm_cvtss_f32(_mm_shuffle_ps(y1[v], y1[v], _MM_SHUFFLE(lane, lane, lane, lane)));
        }
    }

    // One step of eight sections, each lane's coefficients at the given rows (an all-pass needs
    // only a1 and a2).
    __attribute__((target("avx2"), always_inline)) static inline __m256 section8(const float* b0, const float* b1,
                                                                                const float* b2, const float* a1p,
                                                                                const float* a2p, __m256 x, __m256 x1,
                                                                                __m256 x2, __m256 y1, __m256 y2) {
        if constexpr (AllPass) {
            (void)b0, (void)b1, (void)b2;
            const __m256 a1 = _mm256_load_ps(a1p), a2 = _mm256_load_ps(a2p);
            const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a2, x), _mm256_mul_ps(a1, x1)), x2);
            return _mm256_sub_ps(_mm256_sub_ps(y, _mm256_mul_ps(a1, y1)), _mm256_mul_ps(a2, y2));
        } else {
            __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(b0), x), _mm256_mul_ps(_mm256_load_ps(b1), x1));
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_load_ps(b2), x2));
            y = _mm256_sub_ps(y, _mm256_mul_ps(_mm256_load_ps(a1p), y1));
            return _mm256_sub_ps(y, _mm256_mul_ps(_mm256_load_ps(a2p), y2));
        }
    }

    // Moves eight sections' states on by one step, except in the idle lanes, which keep theirs.
    __attribute__((target("avx2"), always_inline)) static inline void keep8(__m256 idle, __m256 x, __m256 y,
                                                                           __m256& x1, __m256& x2, __m256& y1,
                                                                           __m256& y2) {
        x2 = _mm256_blendv_ps(x1, x2, idle);
        x1 = _mm256_blendv_ps(x, x1, idle);
        y2 = _mm256_blendv_ps(y1, y2, idle);
        y1 = _mm256_blendv_ps(y, y1, idle);
    }

    // Moves eight sections' states on by one step; Over writes the new input and output over
    // the older memories.
    template <bool Over>
    __attribute__((target("avx2"), always_inline)) static inline void move8(__m256 x, __m256 y, __m256& x1,
                                                                           __m256& x2, __m256& y1, __m256& y2) {
        if constexpr (Over) {
            x2 = x;
            y2 = y;
        } else {
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
    }

    // As step, eight lanes: a lane's input is its lower neighbour's last output, the vector
    // rotated up one lane with the lane below the vector (or the new sample) put in lane 0.
    // Over: the new input and output go over the older memories (x2, y2), no moves; the next
    // step then takes the memories' roles swapped (two such steps give the usual roles back).
    template <bool Masked, bool Over = false>
    __attribute__((target("avx2"), always_inline)) inline void stepWide(float* buf, int n, int t, __m256* x1,
                                                                       __m256* x2, __m256* y1, __m256* y2) const {
        const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 tiny = _mm256_set1_ps(1e-30f);
        const int sLo = t - n + 1 > 0 ? t - n + 1 : 0, sHi = t < kStore - 1 ? t : kStore - 1;
        // Between the ends of the front every vector is busy (8 (kWide - 1) <= N - 1): fixed
        // bounds let the loop unroll, the memories staying in registers or fixed slots.
        const int vHi = Masked ? sHi / 8 : kWide - 1, vLo = Masked ? sLo / 8 : 0;
        __m256 rot = _mm256_permutevar8x32_ps(y1[vHi], up);
#pragma GCC unroll 8
        for (int v = vHi; v >= vLo; --v) {
            const __m256 below = v == 0 ? _mm256_castps128_ps256(_mm_set_ss(t < n ? buf[t] : 0.f))
                                        : _mm256_permutevar8x32_ps(y1[v - 1], up);
            const __m256 x = _mm256_blend_ps(rot, below, 0x01);
            rot = below;
            __m256 y = section8(m_b0 + 8 * v, m_b1 + 8 * v, m_b2 + 8 * v, m_a1 + 8 * v, m_a2 + 8 * v, x, x1[v],
                                x2[v], y1[v], y2[v]);
            if constexpr (Flush)
                y = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(y, absMask), tiny, _CMP_LT_OQ), y);
            if (Masked) {
                if (8 * v < sLo || 8 * v + 7 > sHi) {
                    const __m256i s = _mm256_add_epi32(_mm256_set1_epi32(8 * v), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
                    const __m256 idle = _mm256_castsi256_ps(
                        _mm256_or_si256(_mm256_cmpgt_epi32(s, _mm256_set1_epi32(sHi)), _mm256_cmpgt_epi32(_mm256_set1_epi32(sLo), s)));
                    keep8(idle, x, y, x1[v], x2[v], y1[v], y2[v]);
                    continue;
                }
            }
            move8<Over>(x, y, x1[v], x2[v], y1[v], y2[v]);
        }
        if (t >= N - 1) {
            constexpr int v = (N - 1) / 8, lane = (N - 1) % 8;
            alignas(32) float o[8];
            _mm256_store_ps(o, Over ? y2[v] : y1[v]);
            buf[t - (N - 1)] = o[lane];
        }
    }

    // One front of stepWide: its buffer and memories.
    struct Front {
        float* buf;
        __m256 *x1, *x2, *y1, *y2;
    };
    // A filling or draining step of stepWide with the vectors that run known at compile time:
    // VLo..VHi, the two end vectors under the idle mask (over a vector with no idle lane the
    // mask keeps nothing). Where stepWide<true> would run the same vectors, the same bits.
    template <int VLo, int VHi>
    __attribute__((target("avx2"), always_inline)) inline void stepSpan(float* buf, int n, int t, __m256* x1,
                                                                       __m256* x2, __m256* y1, __m256* y2) const {
        const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 tiny = _mm256_set1_ps(1e-30f);
        const int sLo = t - n + 1 > 0 ? t - n + 1 : 0, sHi = t < kStore - 1 ? t : kStore - 1;
        __m256 rot = _mm256_permutevar8x32_ps(y1[VHi], up);
#pragma GCC unroll 8
        for (int v = VHi; v >= VLo; --v) {
            const __m256 below = v == 0 ? _mm256_castps128_ps256(_mm_set_ss(t < n ? buf[t] : 0.f))
                                        : _mm256_permutevar8x32_ps(y1[v - 1], up);
            const __m256 x = _mm256_blend_ps(rot, below, 0x01);
            rot = below;
            __m256 y = section8(m_b0 + 8 * v, m_b1 + 8 * v, m_b2 + 8 * v, m_a1 + 8 * v, m_a2 + 8 * v, x, x1[v],
                                x2[v], y1[v], y2[v]);
            if constexpr (Flush)
                y = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(y, absMask), tiny, _CMP_LT_OQ), y);
            if (v == VLo || v == VHi) {
                const __m256i s = _mm256_add_epi32(_mm256_set1_epi32(8 * v), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
                const __m256 idle = _mm256_castsi256_ps(
                    _mm256_or_si256(_mm256_cmpgt_epi32(s, _mm256_set1_epi32(sHi)), _mm256_cmpgt_epi32(_mm256_set1_epi32(sLo), s)));
                keep8(idle, x, y, x1[v], x2[v], y1[v], y2[v]);
                continue;
            }
            x2[v] = x1[v];
            x1[v] = x;
            y2[v] = y1[v];
            y1[v] = y;
        }
        if (t >= N - 1) {
            constexpr int v = (N - 1) / 8, lane = (N - 1) % 8;
            alignas(32) float o[8];
            _mm256_store_ps(o, y1[v]);
            buf[t - (N - 1)] = o[lane];
        }
    }
    // The filling steps for n >= kStore, from step 8 J on, of C fronts side by side: at step t
    // sections 0..t are on, so vectors 0..t / 8 run.
    template <int J, int C>
    __attribute__((target("avx2"), always_inline)) static inline void fillSpans(const SectionCascade* const* c,
                                                                               const Front* f, int n) {
        if constexpr (8 * J <= N - 2) {
            const int end = 8 * J + 8 < N - 1 ? 8 * J + 8 : N - 1;
            for (int t = 8 * J; t < end; ++t)
                for (int k = 0; k < C; ++k)
                    c[k]->template stepSpan<0, J>(f[k].buf, n, t, f[k].x1, f[k].x2, f[k].y1, f[k].y2);
            fillSpans<J + 1, C>(c, f, n);
        }
    }
    // The draining steps for n >= kStore, from the one where section 8 J leaves on: at step t
    // sections t - n + 1 .. kStore - 1 are on, so vectors (t - n + 1) / 8 .. kWide - 1 run.
    template <int J, int C>
    __attribute__((target("avx2"), always_inline)) static inline void drainSpans(const SectionCascade* const* c,
                                                                                const Front* f, int n) {
        if constexpr (8 * J <= N - 1) {
            const int lo = 8 * J > 0 ? n - 1 + 8 * J : n, hi = n + 6 + 8 * J < n + N - 2 ? n + 6 + 8 * J : n + N - 2;
            for (int t = lo; t <= hi; ++t)
                for (int k = 0; k < C; ++k)
                    c[k]->template stepSpan<J, kWide - 1>(f[k].buf, n, t, f[k].x1, f[k].x2, f[k].y1, f[k].y2);
            drainSpans<J + 1, C>(c, f, n);
        }
    }

    // Section s's place in the spread layout of the streaming wide form.
    static constexpr int spread(int s) { return 8 * (s % kWide) + s / kWide; }

    // As stepWide on the spread layout: vector v's input is vector v - 1's last output, lane
    // for lane; the first vector's is the last vector's rotated up one lane, the new sample in
    // lane 0. Over as in stepWide.
    template <bool Masked, bool Over = false>
    __attribute__((target("avx2"), always_inline)) inline void stepSpread(float* buf, int n, int t, __m256* x1,
                                                                         __m256* x2, __m256* y1, __m256* y2) const {
        const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 tiny = _mm256_set1_ps(1e-30f);
        const __m256 first = _mm256_blend_ps(_mm256_permutevar8x32_ps(y1[kWide - 1], up),
                                             _mm256_castps128_ps256(_mm_set_ss(t < n ? buf[t] : 0.f)), 0x01);
        const int sLo = t - n + 1 > 0 ? t - n + 1 : 0, sHi = t < kStore - 1 ? t : kStore - 1;
        // Downwards, so that every vector still reads the one below's output of the last step.
#pragma GCC unroll 8
        for (int v = kWide - 1; v >= 0; --v) {
            const __m256 x = v == 0 ? first : y1[v - 1];
            __m256 y = section8(m_sb0 + 8 * v, m_sb1 + 8 * v, m_sb2 + 8 * v, m_sa1 + 8 * v, m_sa2 + 8 * v, x,
                                x1[v], x2[v], y1[v], y2[v]);
            if constexpr (Flush)
                y = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(y, absMask), tiny, _CMP_LT_OQ), y);
            if (Masked) {
                // Every vector holds sections from the whole cascade: lane i is section v + kWide i.
                const __m256i s = _mm256_add_epi32(_mm256_set1_epi32(v),
                                                   _mm256_mullo_epi32(_mm256_set1_epi32(kWide),
                                                                      _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
                const __m256 idle = _mm256_castsi256_ps(
                    _mm256_or_si256(_mm256_cmpgt_epi32(s, _mm256_set1_epi32(sHi)), _mm256_cmpgt_epi32(_mm256_set1_epi32(sLo), s)));
                keep8(idle, x, y, x1[v], x2[v], y1[v], y2[v]);
                continue;
            }
            move8<Over>(x, y, x1[v], x2[v], y1[v], y2[v]);
        }
        if (t >= N - 1) {
            constexpr int v = (N - 1) % kWide, lane = (N - 1) / kWide;
            alignas(32) float o[8];
            _mm256_store_ps(o, Over ? y2[v] : y1[v]);
            buf[t - (N - 1)] = o[lane];
        }
    }

    alignas(32) float m_b0[kStore], m_b1[kStore], m_b2[kStore], m_a1[kStore], m_a2[kStore];
    alignas(32) float m_x1[kStore], m_x2[kStore], m_y1[kStore], m_y2[kStore];
    // The spread layout's coefficients and memories (the streaming wide form's own).
    alignas(32) float m_sb0[kStore], m_sb1[kStore], m_sb2[kStore], m_sa1[kStore], m_sa2[kStore];
    alignas(32) float m_sx1[kStore], m_sx2[kStore], m_sy1[kStore], m_sy2[kStore];
    bool m_primed = false;
};

// The streaming wide form for a caller whose inputs can change after they were handed in (a
// gain or a delay glide moved by a knob): rewind() takes the front back to where the plain
// form would stand after the last output, and the next call fills it again from there, so the
// outputs keep the plain form's bits. To get there the cascade keeps its last Keep inputs and
// the front as it stood at the end of an earlier call (at least N - 1 steps before the last
// output): a rewind runs the front on from that copy to the last output and lets it drain. A
// call takes at most (Keep - 2 (N - 1)) / 2 samples. Only where AVX2 runs (kCascadeWide).
template <int N, bool Flush, bool AllPass, int Keep>
class RewindCascade : public SectionCascade<N, Flush, AllPass> {
    using Base = SectionCascade<N, Flush, AllPass>;
    using Base::kStore;
    using Base::kWide;
    static_assert((Keep & (Keep - 1)) == 0 && Keep >= 4 * N, "Keep: a power of two, past the front's reach");

public:
    bool primed() const { return this->m_primed; }

    // As processAhead.
    void processStream(float* buf, int n) {
        if (n <= 0) return;
        const int lead = before(buf, n);
        this->aheadWide(buf, n);
        after(n + lead);
    }
    // As processAheadPair.
    static void processStreamPair(RewindCascade& a, RewindCascade& b, float* bufA, float* bufB, int n) {
        if (n <= 0) return;
        if (a.m_primed != b.m_primed) {
            a.processStream(bufA, n);
            b.processStream(bufB, n);
            return;
        }
        const int lead = a.before(bufA, n);
        b.before(bufB, n);
        Base::aheadPairWide(a, b, bufA, bufB, n);
        a.after(n + lead);
        b.after(n + lead);
    }

    // Back to the plain form's state after the last output; lead() is then N - 1 again.
    void rewind() {
        if (!this->m_primed) return;
        const long long last = m_done - N; // the last output's input step
        const int k = m_old;
        if (m_keep[k] >= 0) {
            float* s = m_snap[k];
            for (int i = 0; i < kStore; ++i)
                this->m_sx1[i] = s[i], this->m_sx2[i] = s[kStore + i], this->m_sy1[i] = s[2 * kStore + i],
                this->m_sy2[i] = s[3 * kStore + i];
            const int busy = int(last - m_keep[k] + 1);
            for (int i = 0; i < busy; ++i) m_scratch[N - 1 + i] = m_ring[(m_keep[k] + i) & (Keep - 1)];
            drainFrom(m_scratch, busy);
        } else {
            // No copy that far back yet: the plain form from where the front last filled.
            const int count = int(last + 1);
            for (int i = 0; i < count; ++i) m_scratch[i] = m_ring[i & (Keep - 1)];
            this->processWide(m_scratch, count);
            for (int s = 0; s < kStore; ++s) {
                const int q = Base::spread(s);
                this->m_sx1[q] = this->m_x1[s], this->m_sx2[q] = this->m_x2[s];
                this->m_sy1[q] = this->m_y1[s], this->m_sy2[q] = this->m_y2[s];
            }
        }
        this->m_primed = false;
    }

private:
    // Keeps the call's inputs (and, on a filling call, the state it fills from); returns lead().
    int before(const float* buf, int n) {
        const int lead = this->lead();
        if (!this->m_primed) {
            // The plain layout holds the state the front fills from.
            for (int s = 0; s < kStore; ++s) {
                const int q = Base::spread(s);
                this->m_x1[s] = this->m_sx1[q], this->m_x2[s] = this->m_sx2[q];
                this->m_y1[s] = this->m_sy1[q], this->m_y2[s] = this->m_sy2[q];
            }
            m_done = 0;
            m_keep[0] = m_keep[1] = -1;
        }
        const float* in = buf + (N - 1 - lead);
        // In at most two runs: to the ring's end, then from its start.
        const int at = int(m_done & (Keep - 1)), count = n + lead;
        const int first = count < Keep - at ? count : Keep - at;
        std::memcpy(m_ring + at, in, sizeof(float) * size_t(first));
        std::memcpy(m_ring, in + first, sizeof(float) * size_t(count - first));
        return lead;
    }
    // Counts the steps; the newer copy of the front becomes the one to rewind from once it
    // lies N - 1 steps back, and a new copy is taken.
    void after(int steps) {
        m_done += steps;
        const int young = 1 - m_old;
        if (m_keep[young] >= 0 && m_done - m_keep[young] >= N - 1) {
            m_old = young;
            m_keep[1 - young] = -1;
        }
        const int k = 1 - m_old;
        if (m_keep[k] < 0) {
            float* s = m_snap[k];
            std::memcpy(s, this->m_sx1, sizeof this->m_sx1);
            std::memcpy(s + kStore, this->m_sx2, sizeof this->m_sx2);
            std::memcpy(s + 2 * kStore, this->m_sy1, sizeof this->m_sy1);
            std::memcpy(s + 3 * kStore, this->m_sy2, sizeof this->m_sy2);
            m_keep[k] = m_done;
        }
    }
    // From the front in the spread memories: busy steps over buf[N - 1 .. N - 1 + busy), then
    // N - 1 steps in which sections 1, 2 ... N - 1 in turn stop, each on the last input.
    __attribute__((target("avx2"))) void drainFrom(float* buf, int busy) {
        __m256 x1[kWide], x2[kWide], y1[kWide], y2[kWide];
        for (int v = 0; v < kWide; ++v) {
            x1[v] = _mm256_load_ps(this->m_sx1 + 8 * v);
            x2[v] = _mm256_load_ps(this->m_sx2 + 8 * v);
            y1[v] = _mm256_load_ps(this->m_sy1 + 8 * v);
            y2[v] = _mm256_load_ps(this->m_sy2 + 8 * v);
        }
        for (int t = N - 1; t < N - 1 + busy; ++t)
            this->template stepSpread<false>(buf, N - 1 + busy, t, x1, x2, y1, y2);
        // Steps past the input's end: at step kStore - 1 + j sections j .. kStore - 1 run.
        for (int j = 1; j < N; ++j) this->template stepSpread<true>(buf, kStore, kStore - 1 + j, x1, x2, y1, y2);
        for (int v = 0; v < kWide; ++v) {
            _mm256_store_ps(this->m_sx1 + 8 * v, x1[v]);
            _mm256_store_ps(this->m_sx2 + 8 * v, x2[v]);
            _mm256_store_ps(this->m_sy1 + 8 * v, y1[v]);
            _mm256_store_ps(this->m_sy2 + 8 * v, y2[v]);
        }
    }

    float m_ring[Keep];
    // Two copies of the front (x1, x2, y1, y2) and the step count each was taken at (-1: none);
    // m_old is the one to rewind from.
    alignas(32) float m_snap[2][4 * kStore];
    long long m_keep[2] = {-1, -1};
    int m_old = 0;
    long long m_done = 0; // steps since the front last filled
    alignas(32) float m_scratch[Keep + kStore];
};

} // namespace reverb
