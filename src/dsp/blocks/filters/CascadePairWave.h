#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

#include "dsp/blocks/filters/DirectFormLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"

#pragma GCC push_options
#pragma GCC target("avx2")
// Four rows as columns within each half of an AVX register (a 4 x 4 transpose per half).
inline __attribute__((always_inline)) void transposeHalves(__m256& p, __m256& q, __m256& r, __m256& t)
{
    const __m256 u0 = _mm256_unpacklo_ps(p, q), u1 = _mm256_unpacklo_ps(r, t);
    const __m256 u2 = _mm256_unpackhi_ps(p, q), u3 = _mm256_unpackhi_ps(r, t);
    p = _mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(1, 0, 1, 0));
    q = _mm256_shuffle_ps(u0, u1, _MM_SHUFFLE(3, 2, 3, 2));
    r = _mm256_shuffle_ps(u2, u3, _MM_SHUFFLE(1, 0, 1, 0));
    t = _mm256_shuffle_ps(u2, u3, _MM_SHUFFLE(3, 2, 3, 2));
}

// No stage of the owner's ahead of the wave's sections.
struct NoPairStage {};

// FiltBiquad::vDSP_processCascadePair's wavefront for M sections (2 to 4): one cascade in each
// half of an AVX register, section k two steps behind section k - 1; every instruction works
// within its half, so each half computes what the one-cascade wavefront computes alone. An
// object, so that two pairs can take their steps in one loop (a short block's edge steps wait on
// the recursions, and a second pair's steps fill those waits).
// With Dc, each input first takes its DC block (DCBlockProcess's arithmetic in lanes 0 and 4);
// then an owner's stage S, if any (s(v) on a's sample in lanes 0-3 and b's in 4-7, its result's
// lanes 0 and 4 taken), so its recursion runs under the wave's steps.
// Steps: fill<0..M-2>(), body(i) for P <= i < n - 1 in order, drainFirst(n),
// drainPair<0..M-2>(n), finish(). n >= P + 2.
template <int M, bool Dc = false, class S = NoPairStage> struct CascadePairWave {
    static constexpr int P = 2 * (M - 1);
    static constexpr bool Staged = !std::is_same_v<S, NoPairStage>;
    FiltBiquad* const* fa;
    FiltBiquad* const* fb;
    const float* inA;
    const float* inB;
    float* outA;
    float* outB;
    FiltOnePole* da;
    FiltOnePole* db;
    DirectFormLanes<8> s;
    __m256 h2, h1, g2, g1, x, last, f2, f1, e2, e1;
    // Lanes 0 and 4 of the DC block's memories; the other lanes run on and are never read.
    FiltOnePole::HpRun pa{}, pb{};
    __m256 dcR, dx, dy;
    [[no_unique_address]] S stage;

    static __attribute__((always_inline)) __m256 row(const float* a, const float* b) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
    }
    const float* ca(int k) const { return fa[k]->vecRow(); }
    const float* cb(int k) const { return fb[k]->vecRow(); }
    float* ha(int k) const { return fa[k]->vecState(); }
    float* hb(int k) const { return fb[k]->vecState(); }

    __attribute__((always_inline)) CascadePairWave(FiltBiquad* const* a, FiltBiquad* const* b, const float* ia,
                                                   float* oa, const float* ib, float* ob, FiltOnePole* dA = nullptr,
                                                   FiltOnePole* dB = nullptr, const S& st = S{})
        : fa(a), fb(b), inA(ia), inB(ib), outA(oa), outB(ob), da(dA), db(dB), stage(st) {
        const __m256 zero = _mm256_setzero_ps();
        constexpr int k2 = M > 2 ? 2 : 0, k3 = M > 3 ? 3 : 0;
        __m256 r0 = row(ca(0), cb(0)), r1 = row(ca(1), cb(1));
        __m256 r2 = M > 2 ? row(ca(k2), cb(k2)) : zero, r3 = M > 3 ? row(ca(k3), cb(k3)) : zero;
        transposeHalves(r0, r1, r2, r3);
        s.b0 = r0, s.b1 = r1, s.b2 = r2, s.a1 = r3;
        s.a2 = _mm256_setr_ps(ca(0)[4], ca(1)[4], M > 2 ? ca(k2)[4] : 0.f, M > 3 ? ca(k3)[4] : 0.f, cb(0)[4],
                              cb(1)[4], M > 2 ? cb(k2)[4] : 0.f, M > 3 ? cb(k3)[4] : 0.f);
        s.x2 = row(ha(0), hb(0)), s.x1 = row(ha(1), hb(1));
        s.y2 = M > 2 ? row(ha(k2), hb(k2)) : zero, s.y1 = M > 3 ? row(ha(k3), hb(k3)) : zero;
        transposeHalves(s.x2, s.x1, s.y2, s.y1);
        h2 = s.x2, h1 = s.x1, g2 = s.y2, g1 = s.y1;
        if constexpr (Dc) pa = da->hpRun(), pb = db->hpRun();
        dcR = Dc ? _mm256_setr_ps(da->getDcR(), 0.f, 0.f, 0.f, db->getDcR(), 0.f, 0.f, 0.f) : zero;
        dx = _mm256_setr_ps(pa.x, 0.f, 0.f, 0.f, pb.x, 0.f, 0.f, 0.f);
        dy = _mm256_setr_ps(pa.y, 0.f, 0.f, 0.f, pb.y, 0.f, 0.f, 0.f);
        if constexpr (Dc || Staged)
            x = _mm256_blend_ps(zero, front(_mm256_blend_ps(_mm256_broadcast_ss(inA), _mm256_broadcast_ss(inB), 0xF0)),
                                0x11);
        else
            x = _mm256_setr_ps(inA[0], 0.f, 0.f, 0.f, inB[0], 0.f, 0.f, 0.f);
        last = zero;
    }
    __attribute__((always_inline)) __m256 front(__m256 v) {
        if constexpr (Dc) {
            dy = _mm256_add_ps(_mm256_sub_ps(v, dx), _mm256_mul_ps(dcR, dy));
            dx = v;
            v = dy;
        }
        if constexpr (Staged) return stage(v);
        else return v;
    }
    __attribute__((always_inline)) __m256 up() const { return _mm256_permute_ps(last, _MM_SHUFFLE(2, 1, 0, 0)); }
    // A step taking sample i of both cascades, and one taking zeros.
    __attribute__((always_inline)) __m256 step(std::ptrdiff_t i) {
        const __m256 y = s(x);
        const __m256 v = front(_mm256_blend_ps(_mm256_broadcast_ss(inA + i), _mm256_broadcast_ss(inB + i), 0xF0));
        x = _mm256_blend_ps(up(), v, 0x11);
        last = y;
        return y;
    }
    __attribute__((always_inline)) __m256 drain() {
        const __m256 y = s(x);
        x = _mm256_blend_ps(up(), _mm256_setzero_ps(), 0x11);
        last = y;
        return y;
    }
    __attribute__((always_inline)) void emit(std::ptrdiff_t i, __m256 y) const {
        const int bitsA = _mm_extract_ps(_mm256_castps256_ps128(y), M - 1);
        const int bitsB = _mm_extract_ps(_mm256_extractf128_ps(y, 1), M - 1);
        std::memcpy(outA + i, &bitsA, sizeof bitsA);
        std::memcpy(outB + i, &bitsB, sizeof bitsB);
    }
    // Fill step pair k (0 to M - 2): section k + 1 gets its memories back after it.
    template <int K> __attribute__((always_inline)) void fill() {
        constexpr int both = 0x11 << (K + 1);
        step(2 * K + 1);
        step(2 * K + 2);
        s.x2 = _mm256_blend_ps(s.x2, h2, both);
        s.x1 = _mm256_blend_ps(s.x1, h1, both);
        s.y2 = _mm256_blend_ps(s.y2, g2, both);
        s.y1 = _mm256_blend_ps(s.y1, g1, both);
    }
    // Step i of the block's body (P <= i < n - 1).
    __attribute__((always_inline)) void body(std::ptrdiff_t i) { emit(i - P, step(i + 1)); }
    __attribute__((always_inline)) void drainFirst(int n) {
        emit(std::ptrdiff_t(n) - 1 - P, drain());
        f2 = s.x2, f1 = s.x1, e2 = s.y2, e1 = s.y1;
    }
    // Drain step pair k (0 to M - 2): section k + 1 gives up its memories after its last sample.
    template <int K> __attribute__((always_inline)) void drainPair(int n) {
        constexpr int lane = K + 1, both = 0x11 << lane;
        emit(std::ptrdiff_t(n) - P + 2 * K, drain());
        emit(std::ptrdiff_t(n) - P + 2 * K + 1, drain());
        if constexpr (lane < M - 1) {
            f2 = _mm256_blend_ps(f2, s.x2, both);
            f1 = _mm256_blend_ps(f1, s.x1, both);
            e2 = _mm256_blend_ps(e2, s.y2, both);
            e1 = _mm256_blend_ps(e1, s.y1, both);
        }
    }
    __attribute__((always_inline)) void finish() {
        constexpr int done = 0x11 * ((1 << (M - 1)) - 1);
        __m256 x2 = _mm256_blend_ps(s.x2, f2, done);
        __m256 x1 = _mm256_blend_ps(s.x1, f1, done);
        __m256 y2 = _mm256_blend_ps(s.y2, e2, done);
        __m256 y1 = _mm256_blend_ps(s.y1, e1, done);
        transposeHalves(x2, x1, y2, y1);
        const auto put = [](float* a, float* b, __m256 v) __attribute__((always_inline)) {
            _mm_storeu_ps(a, _mm256_castps256_ps128(v));
            _mm_storeu_ps(b, _mm256_extractf128_ps(v, 1));
        };
        put(ha(0), hb(0), x2);
        put(ha(1), hb(1), x1);
        if constexpr (M > 2) put(ha(2), hb(2), y2);
        if constexpr (M > 3) put(ha(3), hb(3), y1);
        if constexpr (Dc) FiltOnePole::keepLanes(*da, *db, 4, dx, dy);
    }
};
#pragma GCC pop_options
