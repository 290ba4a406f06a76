// Compiled with -ffp-contract=off: the AVX-512 target has FMA, and a fused sum would not give
// the plain wavefront's bits.
#include "dsp/effects/amps_designer/DesignerCascade.h"

#include <immintrin.h>
#include <utility>

// GCC 12's AVX-512 headers leave pass-through operands undefined on purpose, which its
// uninitialised-value checks report once the intrinsics are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace Designer {
namespace {

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")

// Rows of the four groups as the quarters of one register.
__attribute__((always_inline)) inline __m512 quad(const float* a, const float* b, const float* c, const float* d)
{
    const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(a)), _mm_load_ps(b), 1);
    const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(c)), _mm_load_ps(d), 1);
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

template <int K, class F>
__attribute__((always_inline)) inline void eachLaneAfterFirst(F&& f)
{
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<int, I + 1>{}), ...);
    }(std::make_integer_sequence<int, K - 1>{});
}

// The plain-sum wavefront of the eight-lane form (DesignerCascadeWave.inc, skew 2), sixteen
// lanes wide: with H false four cascades of M <= 4 sections in the quarters (x[0..3]); with H
// true two cascades of M <= 8 sections in the halves (x[0] and x[2]), lanes 0..3 and 4..7 of a
// half the groups g[0] and g[1] (g[2] and g[3]) end to end. Each lane's step the same operations
// in the same order, so the same bits per section. L (with H): one cascade alone, the second half
// fed its input and kept out of the block. F (with H, M 8): each half forked, two sections then
// two three-section branches both fed from the second (lanes 2..4 and 5..7, depths 2..4), the
// branches' outputs to x[0] and x[1] (x[2] and x[3]).
template <int M, bool H, bool L = false, bool F = false>
void front16(LaneCascade::Group* const (&g)[4], float* const (&x)[4], int n)
{
    static_assert(!F || (M == 8 && H && !L));
    constexpr int S = 2;
    constexpr int D = F ? 5 : M; // lanes of distinct depth along a path
    constexpr int P = S * (D - 1);
    constexpr __mmask16 firsts = H ? 0x0101 : 0x1111; // each cascade's first lane
    constexpr auto depth = [](int k) { return F ? (k < 5 ? k : k - 3) : k; };
    // Every cascade's lanes at depth d.
    constexpr auto atDepth = [depth](int d) {
        int m = 0;
        for (int k = 0; k < (H ? 8 : 4); ++k)
            if (depth(k) == d) m |= firsts << k;
        return __mmask16(m);
    };
    const __m512 b0 = quad(g[0]->c[0], g[1]->c[0], g[2]->c[0], g[3]->c[0]);
    const __m512 b1 = quad(g[0]->c[1], g[1]->c[1], g[2]->c[1], g[3]->c[1]);
    const __m512 b2 = quad(g[0]->c[2], g[1]->c[2], g[2]->c[2], g[3]->c[2]);
    const __m512 a1 = quad(g[0]->c[3], g[1]->c[3], g[2]->c[3], g[3]->c[3]);
    const __m512 a2 = quad(g[0]->c[4], g[1]->c[4], g[2]->c[4], g[3]->c[4]);
    __m512 x2 = quad(g[0]->s[0], g[1]->s[0], g[2]->s[0], g[3]->s[0]);
    __m512 x1 = quad(g[0]->s[1], g[1]->s[1], g[2]->s[1], g[3]->s[1]);
    __m512 y2 = quad(g[0]->s[2], g[1]->s[2], g[2]->s[2], g[3]->s[2]);
    __m512 y1 = quad(g[0]->s[3], g[1]->s[3], g[2]->s[3], g[3]->s[3]);
    const __m512 lane = F   ? _mm512_setr_ps(0, S, 2 * S, 3 * S, 4 * S, 2 * S, 3 * S, 4 * S, 0, S, 2 * S, 3 * S,
                                             4 * S, 2 * S, 3 * S, 4 * S)
                        : H ? _mm512_setr_ps(0, S, 2 * S, 3 * S, 4 * S, 5 * S, 6 * S, 7 * S, 0, S, 2 * S, 3 * S, 4 * S,
                                             5 * S, 6 * S, 7 * S)
                            : _mm512_setr_ps(0, S, 2 * S, 3 * S, 0, S, 2 * S, 3 * S, 0, S, 2 * S, 3 * S, 0, S, 2 * S,
                                             3 * S);
    // Each lane's input lane one depth up (the fork's two first lanes both from lane 1).
    const __m512i shift = F ? _mm512_setr_epi32(0, 0, 1, 2, 3, 1, 5, 6, 8, 8, 9, 10, 11, 9, 13, 14)
                            : _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 8, 8, 9, 10, 11, 12, 13, 14);
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    // The new samples built off the steps' chain; only the blend waits on the previous step.
    const auto inputs = [&](__m512 rest, int i) __attribute__((always_inline)) {
        __m512 v;
        if constexpr (H)
            v = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_broadcast_ss(x[0] + i)),
                                   _mm256_broadcast_ss(x[L ? 0 : 2] + i), 1);
        else
            v = _mm512_permutexvar_ps(spread, _mm512_castps128_ps512(_mm_setr_ps(x[0][i], x[1][i], x[2][i], x[3][i])));
        return _mm512_mask_blend_ps(firsts, rest, v);
    };
    __m512 xin = inputs(_mm512_setzero_ps(), 0);
    __m512 last = _mm512_setzero_ps();
    const auto step = [&](int st, bool partial, bool out, bool next) __attribute__((always_inline)) {
        const __m512 y = _mm512_sub_ps(
            _mm512_sub_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(b0, xin), _mm512_mul_ps(b1, x1)), _mm512_mul_ps(b2, x2)),
                          _mm512_mul_ps(a1, y1)),
            _mm512_mul_ps(a2, y2));
        if (!partial) {
            x2 = x1;
            x1 = xin;
            y2 = y1;
            y1 = y;
        } else {
            // Lane k is inside the front when sample st - S k is in the block.
            const __mmask16 on = _mm512_cmp_ps_mask(lane, _mm512_set1_ps(float(st)), _CMP_LE_OQ) &
                                 _mm512_cmp_ps_mask(lane, _mm512_set1_ps(float(st - n)), _CMP_GT_OQ);
            x2 = _mm512_mask_blend_ps(on, x2, x1);
            x1 = _mm512_mask_blend_ps(on, x1, xin);
            y2 = _mm512_mask_blend_ps(on, y2, y1);
            y1 = _mm512_mask_blend_ps(on, y1, y);
        }
        if (out) {
            const int o = st - P;
            if constexpr (F) {
                const __m128 lo = _mm512_extractf32x4_ps(y, 1), hi = _mm512_extractf32x4_ps(y, 3);
                x[0][o] = _mm_cvtss_f32(lo);
                x[1][o] = _mm_cvtss_f32(_mm_permute_ps(lo, 3));
                x[2][o] = _mm_cvtss_f32(hi);
                x[3][o] = _mm_cvtss_f32(_mm_permute_ps(hi, 3));
            } else if constexpr (H) {
                constexpr int q = (M - 1) / 4, k = (M - 1) % 4;
                x[0][o] = _mm_cvtss_f32(_mm_permute_ps(_mm512_extractf32x4_ps(y, q), k));
                if constexpr (!L) x[2][o] = _mm_cvtss_f32(_mm_permute_ps(_mm512_extractf32x4_ps(y, 2 + q), k));
            } else {
                x[0][o] = _mm_cvtss_f32(_mm_permute_ps(_mm512_castps512_ps128(y), M - 1));
                x[1][o] = _mm_cvtss_f32(_mm_permute_ps(_mm512_extractf32x4_ps(y, 1), M - 1));
                x[2][o] = _mm_cvtss_f32(_mm_permute_ps(_mm512_extractf32x4_ps(y, 2), M - 1));
                x[3][o] = _mm_cvtss_f32(_mm_permute_ps(_mm512_extractf32x4_ps(y, 3), M - 1));
            }
        }
        // Each section's output S steps back one lane up, the next samples into the first lanes.
        const __m512 up = H ? _mm512_permutexvar_ps(shift, last) : _mm512_permute_ps(last, _MM_SHUFFLE(2, 1, 0, 0));
        last = y;
        xin = next ? inputs(up, st + 1) : up;
    };
    if (n > P) {
        const __m512 h2 = x2, h1 = x1, e2 = y2, e1 = y1;
        int st = 0;
        eachLaneAfterFirst<D>([&](auto k) __attribute__((always_inline)) {
            constexpr __mmask16 all = atDepth(k);
            for (int j = 0; j < S; ++j, ++st) step(st, false, false, true);
            x2 = _mm512_mask_blend_ps(all, x2, h2);
            x1 = _mm512_mask_blend_ps(all, x1, h1);
            y2 = _mm512_mask_blend_ps(all, y2, e2);
            y1 = _mm512_mask_blend_ps(all, y1, e1);
        });
        for (st = P; st + 1 < n - 1; st += 2) {
            step(st, false, true, true);
            step(st + 1, false, true, true);
        }
        if (st < n - 1) step(st, false, true, true);
        step(n - 1, false, true, false);
        __m512 f2 = x2, f1 = x1, d2 = y2, d1 = y1;
        st = n;
        eachLaneAfterFirst<D>([&](auto k) __attribute__((always_inline)) {
            constexpr __mmask16 all = atDepth(k);
            for (int j = 0; j < S; ++j, ++st) step(st, false, true, false);
            if constexpr (k < D - 1) {
                f2 = _mm512_mask_blend_ps(all, f2, x2);
                f1 = _mm512_mask_blend_ps(all, f1, x1);
                d2 = _mm512_mask_blend_ps(all, d2, y2);
                d1 = _mm512_mask_blend_ps(all, d1, y1);
            }
        });
        constexpr __mmask16 done = [atDepth] {
            int m = 0;
            for (int d = 0; d < D - 1; ++d) m |= atDepth(d);
            return __mmask16(m);
        }();
        x2 = _mm512_mask_blend_ps(done, x2, f2);
        x1 = _mm512_mask_blend_ps(done, x1, f1);
        y2 = _mm512_mask_blend_ps(done, y2, d2);
        y1 = _mm512_mask_blend_ps(done, y1, d1);
    } else {
        for (int st = 0; st < n + P; ++st) step(st, st < P || st >= n, st >= P, st + 1 < n);
    }
    const __m512 keep[4] = {x2, x1, y2, y1};
    for (int r = 0; r < 4; ++r) {
        _mm_store_ps(g[0]->s[r], _mm512_castps512_ps128(keep[r]));
        _mm_store_ps(g[1]->s[r], _mm512_extractf32x4_ps(keep[r], 1));
        _mm_store_ps(g[2]->s[r], _mm512_extractf32x4_ps(keep[r], 2));
        _mm_store_ps(g[3]->s[r], _mm512_extractf32x4_ps(keep[r], 3));
    }
}

// runLanesSplitFork's two fronts over both sides (c: each side's base, lead, split, m1, m2).
// The split cascade's first two sections close the first front's groups (lanes 2 and 3 after
// the lead's two), its last two open the fork; the histories go back where they came from.
void splitFork(LaneCascade* const (&c)[10], float* const (&x)[4], int n)
{
    LaneCascade::Group tail[2], fork[4];
    for (int side = 0; side < 2; ++side) {
        LaneCascade::Group& lead = c[5 * side + 1]->group[0];
        LaneCascade::Group& split = c[5 * side + 2]->group[0];
        LaneCascade::Group& m1 = c[5 * side + 3]->group[0];
        LaneCascade::Group& m2 = c[5 * side + 4]->group[0];
        // [m1 2, m2 0, m2 1, m2 2]
        const auto across = [](__m128 p, __m128 q) __attribute__((always_inline)) {
            return _mm_blend_ps(_mm_permute_ps(q, _MM_SHUFFLE(2, 1, 0, 0)), _mm_permute_ps(p, _MM_SHUFFLE(2, 2, 2, 2)), 1);
        };
        for (int r = 0; r < 5; ++r) {
            _mm_store_ps(tail[side].c[r], _mm_movelh_ps(_mm_load_ps(lead.c[r]), _mm_load_ps(split.c[r])));
            _mm_store_ps(fork[2 * side].c[r],
                         _mm_shuffle_ps(_mm_load_ps(split.c[r]), _mm_load_ps(m1.c[r]), _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_store_ps(fork[2 * side + 1].c[r], across(_mm_load_ps(m1.c[r]), _mm_load_ps(m2.c[r])));
        }
        for (int r = 0; r < 4; ++r) {
            _mm_store_ps(tail[side].s[r], _mm_movelh_ps(_mm_load_ps(lead.s[r]), _mm_load_ps(split.s[r])));
            _mm_store_ps(fork[2 * side].s[r],
                         _mm_shuffle_ps(_mm_load_ps(split.s[r]), _mm_load_ps(m1.s[r]), _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_store_ps(fork[2 * side + 1].s[r], across(_mm_load_ps(m1.s[r]), _mm_load_ps(m2.s[r])));
        }
    }
    {
        LaneCascade::Group* const g[4] = {&c[0]->group[0], &tail[0], &c[5]->group[0], &tail[1]};
        float* const xs[4] = {x[0], nullptr, x[2], nullptr};
        front16<8, true>(g, xs, n);
    }
    {
        LaneCascade::Group* const g[4] = {&fork[0], &fork[1], &fork[2], &fork[3]};
        front16<8, true, false, true>(g, x, n);
    }
    for (int side = 0; side < 2; ++side) {
        LaneCascade::Group& lead = c[5 * side + 1]->group[0];
        LaneCascade::Group& split = c[5 * side + 2]->group[0];
        LaneCascade::Group& m1 = c[5 * side + 3]->group[0];
        LaneCascade::Group& m2 = c[5 * side + 4]->group[0];
        for (int r = 0; r < 4; ++r) {
            const __m128 t = _mm_load_ps(tail[side].s[r]);
            const __m128 f0 = _mm_load_ps(fork[2 * side].s[r]), f1 = _mm_load_ps(fork[2 * side + 1].s[r]);
            _mm_store_ps(lead.s[r], _mm_shuffle_ps(t, _mm_load_ps(lead.s[r]), _MM_SHUFFLE(3, 2, 1, 0)));
            _mm_store_ps(split.s[r], _mm_shuffle_ps(t, f0, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_store_ps(m1.s[r], _mm_shuffle_ps(f0, _mm_blend_ps(f1, _mm_load_ps(m1.s[r]), 8), _MM_SHUFFLE(3, 0, 3, 2)));
            _mm_store_ps(m2.s[r], _mm_blend_ps(_mm_permute_ps(f1, _MM_SHUFFLE(3, 3, 2, 1)), _mm_load_ps(m2.s[r]), 8));
        }
    }
}

#pragma GCC pop_options

using Front16 = void (*)(LaneCascade::Group* const (&)[4], float* const (&)[4], int);
constexpr Front16 kFronts[4] = {front16<1, false>, front16<2, false>, front16<3, false>, front16<4, false>};
constexpr Front16 kChains[4] = {front16<5, true>, front16<6, true>, front16<7, true>, front16<8, true>};
constexpr Front16 kLones[4] = {front16<5, true, true>, front16<6, true, true>, front16<7, true, true>,
                               front16<8, true, true>};

bool plainOneGroup(const LaneCascade& c, int m) { return c.count == m && !c.fusedRun; }
} // namespace

bool runLanesQuad(LaneCascade& a, float* xa, LaneCascade& b, float* xb, LaneCascade& c, float* xc, LaneCascade& d,
                  float* xd, int n)
{
    const int m = a.count;
    if (!cascadeLanes || !cascadeWide || n < 1 || m < 1 || m > 4 || !plainOneGroup(a, m) || !plainOneGroup(b, m) ||
        !plainOneGroup(c, m) || !plainOneGroup(d, m))
        return false;
    LaneCascade::Group* const g[4] = {&a.group[0], &b.group[0], &c.group[0], &d.group[0]};
    float* const x[4] = {xa, xb, xc, xd};
    kFronts[m - 1](g, x, n);
    return true;
}

bool runLanesChainPair(LaneCascade& a, LaneCascade& a2, float* xa, LaneCascade& b, LaneCascade& b2, float* xb, int n)
{
    const int m = a2.count;
    if (!cascadeLanes || !cascadeWide || n < 1 || m < 1 || m > 4 || !plainOneGroup(a, 4) || !plainOneGroup(b, 4) ||
        !plainOneGroup(a2, m) || !plainOneGroup(b2, m))
        return false;
    LaneCascade::Group* const g[4] = {&a.group[0], &a2.group[0], &b.group[0], &b2.group[0]};
    float* const x[4] = {xa, nullptr, xb, nullptr};
    kChains[m - 1](g, x, n);
    return true;
}

bool runLanesWide(LaneCascade& a, float* xa, LaneCascade* b, float* xb, int n)
{
    const int m = a.count;
    if (!cascadeLanes || !cascadeWide || n < 1 || m < 5 || m > 8 || a.fusedRun ||
        (b && (b->count != m || b->fusedRun)))
        return false;
    if (b) {
        LaneCascade::Group* const g[4] = {&a.group[0], &a.group[1], &b->group[0], &b->group[1]};
        float* const x[4] = {xa, nullptr, xb, nullptr};
        kChains[m - 5](g, x, n);
    } else {
        // The idle half on zero terms of its own.
        LaneCascade::Group idle[2] = {};
        LaneCascade::Group* const g[4] = {&a.group[0], &a.group[1], &idle[0], &idle[1]};
        float* const x[4] = {xa, nullptr, nullptr, nullptr};
        kLones[m - 5](g, x, n);
    }
    return true;
}

void runLanesSplitFork(LaneCascade* const (&c)[10], float* const (&x)[4], int n)
{
    if (n > 0) splitFork(c, x, n);
}

} // namespace Designer
