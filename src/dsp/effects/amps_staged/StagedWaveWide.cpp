// Two channels' wavefront passes in one 16-lane register: channel A's eight lanes in lanes 0-7,
// channel B's in 8-15, each lane with the float and double operations of FiltBiquad::Run in
// their order. Compiled with -ffp-contract=off: AVX-512 has fused multiply-adds, and a fused
// sum would not give the bits of the 8-lane pass.
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>

#include <immintrin.h>

// GCC 12's AVX-512 headers start some results from a self-initialised "undefined" register,
// which its inliner reports as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace Staged::wave {
namespace {
// Decided once, at static initialisation. runPair() tests it before anything here reaches
// kernel(), whose AVX-512 instructions would fault on a CPU without them.
const bool g_wide = lanes::hasAvx512();

// A caller must carry the same target features, as kernel() does, because the compiler refuses to
// inline an always_inline function into one that lacks them.
#define OV_WIDE_TARGET __attribute__((target("avx512f,avx512dq"), always_inline)) inline

// Running state of one paired pass, held in registers between steps. A register takes sixteen
// floats but eight doubles, so each double quantity is split: suffix a for lanes 0-7, b for 8-15.
// Only y1*, y2*, ya, yb and the hp copies change from step to step.
struct Front2 {
    __m512 b0, b1, b2, g;
    __m512d a1a, a1b, a2a, a2b, y1a, y1b, y2a, y2b;
    __m512i up, depth, pick, split;
    __mmask16 input;
    __m128 mixA, mixB; // lane 0: channel A's, lane 1: B's
    __m512 ya, yb;     // the last two steps' outputs
    const Op *preA, *preB, *postA, *postB;
    int nPre, nPost;
    FiltOnePole::HpRun hpA, hpB;
    int delay;
};

// Lanes whose sample at step s lies inside the block (the same for both channels).
OV_WIDE_TARGET __mmask8 lanesOn(const Front2& f, int s, int n)
{
    // A lane works on sample s - depth. With n = 48 and depth 2 it is on for steps 2 to 49. The
    // cast keeps only channel A's eight bits, which serve B too because alike() demands equal
    // levels.
    const __m512i t = _mm512_sub_epi32(_mm512_set1_epi32(s), f.depth);
    return (__mmask8)(_mm512_cmpgt_epi32_mask(t, _mm512_set1_epi32(-1)) & _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(n), t));
}

// S is the number of steps between neighbouring levels, G applies gains, M mixes two output rows,
// O is the value of opsOf(), and Masked guards the steps on which some lanes have no sample.
template <int S, bool G, bool M, int O, bool Masked>
OV_WIDE_TARGET void step(Front2& f, const float* inA, const float* inB, float* outA, float* outB, int n, int s)
{
    // Past the end of the input the lanes get zero and the pre operations are skipped, since
    // running them on the tail steps would advance their state beyond the block.
    float va = 0.f, vb = 0.f;
    if (s < n) {
        va = inA[s], vb = inB[s];
        if constexpr (O == 1) va = f.hpA(va), vb = f.hpB(vb);
        if constexpr (O == 2) {
            for (int k = 0; k < f.nPre; ++k) va = f.preA[k](va);
            for (int k = 0; k < f.nPre; ++k) vb = f.preB[k](vb);
        }
    }
    const __m512 v = _mm512_permutexvar_ps(f.split, _mm512_castps128_ps512(_mm_setr_ps(va, vb, 0.f, 0.f)));
    // ya still holds step s - 1 here and yb step s - 2. A lane at level L needs the sample its
    // source produced S steps ago, so the source must sit exactly one level above it.
    const __m512 prev = S == 2 ? f.yb : f.ya;
    const __m512 x = _mm512_mask_blend_ps(f.input, _mm512_permutexvar_ps(f.up, prev), v);
    // The products are rounded to float before being widened; multiplying in double would change
    // the result bits.
    const __m512 p0 = _mm512_mul_ps(f.b0, x), p1 = _mm512_mul_ps(f.b1, x), p2 = _mm512_mul_ps(f.b2, x);
    const __m512d ya = _mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(p0)), f.y1a);
    const __m512d yb = _mm512_add_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(p0, 1)), f.y1b);
    // Feedback uses the unrounded double output, not the float passed on to the next lane.
    __m512d n1a = _mm512_sub_pd(_mm512_add_pd(f.y2a, _mm512_cvtps_pd(_mm512_castps512_ps256(p1))), _mm512_mul_pd(f.a1a, ya));
    __m512d n1b = _mm512_sub_pd(_mm512_add_pd(f.y2b, _mm512_cvtps_pd(_mm512_extractf32x8_ps(p1, 1))), _mm512_mul_pd(f.a1b, yb));
    __m512d n2a = _mm512_sub_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(p2)), _mm512_mul_pd(f.a2a, ya));
    __m512d n2b = _mm512_sub_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(p2, 1)), _mm512_mul_pd(f.a2b, yb));
    // A lane that is off must keep its state: before its first sample that is the state carried
    // in, after its last the state to hand back. Its output is meaningless, but reaches only lanes
    // that are off for the same sample index.
    if constexpr (Masked) {
        const __mmask8 on = lanesOn(f, s, n);
        n1a = _mm512_mask_blend_pd(on, f.y1a, n1a), n2a = _mm512_mask_blend_pd(on, f.y2a, n2a);
        n1b = _mm512_mask_blend_pd(on, f.y1b, n1b), n2b = _mm512_mask_blend_pd(on, f.y2b, n2b);
    }
    f.y1a = n1a, f.y2a = n2a, f.y1b = n1b, f.y2b = n2b;
    __m512 y = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(ya)), _mm512_cvtpd_ps(yb), 1);
    // Applied after the state update, so the gain scales what later lanes and the output see,
    // never the filter's own feedback.
    if constexpr (G) y = _mm512_mul_ps(y, f.g);
    f.yb = f.ya;
    f.ya = y;
    // The output lane finishes sample 0 at step delay. Sample s is read before s - delay is
    // written, so a channel may be processed in place.
    if (s >= f.delay) {
        // Lane 0: A's output lane, 1: B's; 2 and 3: their second rows.
        const __m128 t = _mm512_castps512_ps128(_mm512_permutexvar_ps(f.pick, y));
        __m128 r = t;
        // Here mixA weights the first output row and mixB the second, for both channels. Both rows
        // are taken at the same step, so they must share a level to belong to the same sample.
        if constexpr (M) r = _mm_add_ps(_mm_mul_ps(t, f.mixA), _mm_mul_ps(_mm_movehl_ps(t, t), f.mixB));
        float a = _mm_cvtss_f32(r), b = _mm_cvtss_f32(_mm_shuffle_ps(r, r, 1));
        if constexpr (O == 2) {
            for (int k = 0; k < f.nPost; ++k) a = f.postA[k](a);
            for (int k = 0; k < f.nPost; ++k) b = f.postB[k](b);
        }
        outA[s - f.delay] = a;
        outB[s - f.delay] = b;
    }
}

template <int S, bool G, bool M, int O>
__attribute__((target("avx512f,avx512dq"))) void kernel(Plan& pa, Plan& pb, const float* inA, float* outA,
                                                         const float* inB, float* outB, int n)
{
    // Lanes beyond a plan's k keep zero coefficients and state, so they compute without affecting
    // a used lane. The gains have no such default: all kLanes entries of p.g are read.
    alignas(64) float b0[2 * kLanes] = {}, b1[2 * kLanes] = {}, b2[2 * kLanes] = {}, g[2 * kLanes];
    alignas(64) double a1[2 * kLanes] = {}, a2[2 * kLanes] = {}, y1[2 * kLanes] = {}, y2[2 * kLanes] = {};
    alignas(64) int up[2 * kLanes] = {}, depth[2 * kLanes] = {}, pick[2 * kLanes] = {}, split[2 * kLanes] = {};
    unsigned input = 0;
    for (int c = 0; c < 2; ++c) {
        const Plan& p = c ? pb : pa;
        const int o = c * kLanes;
        for (int k = 0; k < kLanes; ++k) g[o + k] = p.g[k], split[o + k] = c;
        for (int k = 0; k < p.k; ++k) {
            const FiltBiquad::Run& r = *p.s[k];
            b0[o + k] = r.b0, b1[o + k] = r.b1, b2[o + k] = r.b2;
            a1[o + k] = (double)r.a1, a2[o + k] = (double)r.a2, y1[o + k] = r.y1, y2[o + k] = r.y2;
            // Source indices are shifted into the channel's own half: source 2 becomes 10 for
            // channel B. A negative source means the block input; its index 0 is a placeholder
            // that the input mask overrides.
            up[o + k] = o + (p.src[k] < 0 ? 0 : p.src[k]);
            if (p.src[k] < 0) input |= 1u << (o + k);
            depth[o + k] = S * p.level[k];
        }
    }
    // With outA = 3 and outB = 5 this gives 3, 11, 5, 13. In a Plan, outA and outB name output
    // rows, not channels.
    pick[0] = pa.outA, pick[1] = kLanes + pa.outA, pick[2] = pa.outB, pick[3] = kLanes + pa.outB;
    Front2 f;
    f.b0 = _mm512_load_ps(b0), f.b1 = _mm512_load_ps(b1), f.b2 = _mm512_load_ps(b2), f.g = _mm512_load_ps(g);
    f.a1a = _mm512_load_pd(a1), f.a1b = _mm512_load_pd(a1 + kLanes);
    f.a2a = _mm512_load_pd(a2), f.a2b = _mm512_load_pd(a2 + kLanes);
    f.y1a = _mm512_load_pd(y1), f.y1b = _mm512_load_pd(y1 + kLanes);
    f.y2a = _mm512_load_pd(y2), f.y2b = _mm512_load_pd(y2 + kLanes);
    f.up = _mm512_load_si512(up), f.depth = _mm512_load_si512(depth);
    f.pick = _mm512_load_si512(pick), f.split = _mm512_load_si512(split);
    f.input = (__mmask16)input;
    f.mixA = _mm_setr_ps(pa.mixA, pb.mixA, 0.f, 0.f), f.mixB = _mm_setr_ps(pa.mixB, pb.mixB, 0.f, 0.f);
    f.preA = pa.pre, f.preB = pb.pre, f.nPre = pa.nPre;
    f.postA = pa.post, f.postB = pb.post, f.nPost = pa.nPost;
    // The single high-pass runs on a local copy, which has to be written back at the end. With O
    // == 2 the operations are called through the plan's pointers instead.
    if constexpr (O == 1) f.hpA = *pa.pre[0].hp, f.hpB = *pb.pre[0].hp;
    f.ya = _mm512_setzero_ps(), f.yb = _mm512_setzero_ps();
    f.delay = S * pa.level[pa.outA];
    const int steps = n + f.delay;
    // For n = 100 and delay 6, steps 0-5 and 100-105 are masked and 6-99 are not. For n = 4 the
    // middle range is empty and all ten steps are masked. This relies on no lane being deeper than
    // the output lane, or it would run unmasked too early and stop short of its last samples.
    const int full0 = std::min(f.delay, steps), full1 = std::max(full0, n);
    for (int s = 0; s < full0; ++s) step<S, G, M, O, true>(f, inA, inB, outA, outB, n, s);
    for (int s = full0; s < full1; ++s) step<S, G, M, O, false>(f, inA, inB, outA, outB, n, s);
    for (int s = full1; s < steps; ++s) step<S, G, M, O, true>(f, inA, inB, outA, outB, n, s);

    _mm512_store_pd(y1, f.y1a), _mm512_store_pd(y1 + kLanes, f.y1b);
    _mm512_store_pd(y2, f.y2a), _mm512_store_pd(y2 + kLanes, f.y2b);
    // Only the first k lanes have a Run behind them. The two plans must not share one, as B's
    // state would overwrite A's.
    for (int k = 0; k < pa.k; ++k) pa.s[k]->y1 = y1[k], pa.s[k]->y2 = y2[k];
    for (int k = 0; k < pb.k; ++k) pb.s[k]->y1 = y1[kLanes + k], pb.s[k]->y2 = y2[kLanes + k];
    if constexpr (O == 1) *pa.pre[0].hp = f.hpA, *pb.pre[0].hp = f.hpB;
}
#undef OV_WIDE_TARGET

// Turns the run-time mix and gain flags into template arguments, so the step loop carries no test
// for them. Plan a speaks for both.
template <int S, int O>
void pick(Plan& a, Plan& b, const float* inA, float* outA, const float* inB, float* outB, int n, bool gains)
{
    if (a.mix)
        gains ? kernel<S, true, true, O>(a, b, inA, outA, inB, outB, n) : kernel<S, false, true, O>(a, b, inA, outA, inB, outB, n);
    else
        gains ? kernel<S, true, false, O>(a, b, inA, outA, inB, outB, n)
              : kernel<S, false, false, O>(a, b, inA, outA, inB, outB, n);
}

} // namespace

// 0 means no operations, 1 a lone high-pass before the filters, 2 anything else, such as two pre
// operations or any post operation. pre[0] is looked at only once nPre is known to be 1.
int opsOf(const Plan& p) { return p.nPre == 0 && p.nPost == 0 ? 0 : (p.nPre == 1 && p.nPost == 0 && p.pre[0].hp ? 1 : 2); }

// The two passes take the same lanes from the same places and the same kinds of steps.
bool alike(const Plan& a, const Plan& b)
{
    // Counts come first because the loops below index both plans by a's. Coefficients, gain values
    // and mix weights may differ, since they are loaded per channel.
    if (a.k != b.k || a.outA != b.outA || a.outB != b.outB || a.mix != b.mix || a.nPre != b.nPre || a.nPost != b.nPost)
        return false;
    for (int k = 0; k < a.k; ++k)
        if (a.src[k] != b.src[k] || a.level[k] != b.level[k] || a.scaled[k] != b.scaled[k]) return false;
    // The negations compare only whether each pointer is null, not which high-pass it refers to.
    for (int k = 0; k < a.nPre; ++k)
        if (!a.pre[k].hp != !b.pre[k].hp) return false;
    return opsOf(a) == opsOf(b);
}

bool wide() { return g_wide; }

// On false nothing has been processed or written, an empty block included, and the caller still
// has both channels to run.
bool runPair(Plan& a, Plan& b, const float* inA, float* outA, const float* inB, float* outB, int n)
{
    if (!g_wide || n <= 0 || a.k <= 0 || !alike(a, b)) return false;
    bool gains = false;
    // One scaled lane turns the multiplication on for all of them, so unscaled lanes need a gain
    // of 1 in g.
    for (int k = 0; k < a.k; ++k) gains = gains || a.scaled[k];
    const int ops = opsOf(a);
    // As run(Plan&): interleaved fronts only for longer blocks.
    if (n >= 48)
        ops == 0 ? pick<2, 0>(a, b, inA, outA, inB, outB, n, gains)
                 : (ops == 1 ? pick<2, 1>(a, b, inA, outA, inB, outB, n, gains) : pick<2, 2>(a, b, inA, outA, inB, outB, n, gains));
    else
        ops == 0 ? pick<1, 0>(a, b, inA, outA, inB, outB, n, gains)
                 : (ops == 1 ? pick<1, 1>(a, b, inA, outA, inB, outB, n, gains) : pick<1, 2>(a, b, inA, outA, inB, outB, n, gains));
    return true;
}
} // namespace Staged::wave
