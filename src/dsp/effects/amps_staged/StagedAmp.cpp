#include "dsp/effects/amps_staged/StagedAmp.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>

#include "dsp/blocks/dynamics/DynLawBlock.h"
#include "dsp/blocks/dynamics/DynLawLanes.h"
#include "dsp/effects/amps_staged/StagedLanes.h"
#include "platform/vdsp/VecExpLog.h"

namespace Staged {

namespace {
// 10^(g/20) as e^(g ln10/20): the exponential costs half the power, and rounded to float the
// two agree (no difference in 2e7 random gains from -80 to 0 dB).
const double kLn10Over20 = std::log(10.0) / 20.0;
// The band law over a block in passes: the serial envelope, then the logarithm of every level
// and the exponential of every gain in vector passes, then the gains; per sample the same
// values as the level in dB, the knee law and the factor of the gain in turn.
constexpr int kChunk = 256;

const bool g_avx2Law = lanes::hasAvx2();

// The factor of each gain: the exponential only rounded to float is read (0 dB gives its
// exact 1).
void factorLanes(const double* g, float* f, int m) { vecexplog::expToFloat(g, kLn10Over20, f, m); }

// x = x (gain factor) makeUp, eight at a time.
__attribute__((target("avx2"))) void gainLanes(float* x, const float* f, int m, float makeUp)
{
    const __m256 mu = _mm256_set1_ps(makeUp);
    int i = 0;
    for (; i + 8 <= m; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(f + i)), mu));
    for (; i < m; ++i) x[i] = x[i] * f[i] * makeUp;
}

// The smallest float f with double(f) >= d: a float e has double(e) < d exactly when e < f.
float floatNotBelow(double d)
{
    const float f = float(d);
    return double(f) < d ? std::nextafter(f, INFINITY) : f;
}
// The largest float f with double(f) <= d: a float e has double(e) > d exactly when e > f.
float floatNotAbove(double d)
{
    const float f = float(d);
    return double(f) > d ? std::nextafter(f, -INFINITY) : f;
}

// True when every envelope of the chunk lies where the band's law is 0 dB (a compressor below
// its knee, an expander above it): the double bound's test as a float test at its float bound.
template <bool Compress>
__attribute__((target("avx2"))) bool flatLanes(const float* env, int m, float bound)
{
    const __m256 b = _mm256_set1_ps(bound);
    __m256 off = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        const __m256 e = _mm256_loadu_ps(env + i);
        off = _mm256_or_ps(off, Compress ? _mm256_cmp_ps(e, b, _CMP_NLT_UQ) : _mm256_cmp_ps(e, b, _CMP_NGT_UQ));
    }
    bool flat = _mm256_movemask_ps(off) == 0;
    for (; i < m && flat; ++i) flat = Compress ? env[i] < bound : env[i] > bound;
    return flat;
}

template <bool Compress>
bool chunkIsFlat(Band& b, const float* env, int m)
{
    if (!g_avx2Law) return false;
    if (b.flatKnee.bottom != b.knee.bottom || b.flatKnee.top != b.knee.top || b.flatKnee.width != b.knee.width ||
        b.flatRatio != b.ratio) {
        b.flatKnee = b.knee;
        b.flatRatio = b.ratio;
        // Kept as their float bounds: the same tests for float envelopes.
        b.flatBelow = floatNotBelow(DynLaw::compressorFlatBelow(b.knee));
        b.flatAbove = floatNotAbove(DynLaw::expanderFlatAbove(b.knee));
        // At ratio 1 both laws have the slope k = 0: every finite level gives +-0 dB, the
        // factor 1. (An infinite envelope turns the compressor's line into inf times 0, so its
        // bound stays below infinity; the expander reads 0 dB there anyway.)
        if (b.ratio == 1.f) b.flatBelow = INFINITY, b.flatAbove = -INFINITY;
    }
    return flatLanes<Compress>(env, m, float(Compress ? b.flatBelow : b.flatAbove));
}

// The band law over one chunk whose envelope is in env (and the level to take the logarithm
// of in lg, taken here).
template <bool Compress, class Law>
void lawRest(Band& b, float* xs, const float* env, float* lg, int m, float makeUp, double k, Law& law)
{
    double g[kChunk], f[kChunk];
    vecexplog::log10(lg, lg, m);
    bool any = true;
    if (g_avx2Law && (Compress ? DynLaw::compressorLanes(env, lg, g, m, b.knee, k, any)
                               : DynLaw::expanderLanes(env, lg, g, m, b.knee, k, any))) {
        // Where every gain is 0 dB no exponential is read.
        if (!any) {
            DynLaw::scaleByOne(xs, xs, m, makeUp);
            return;
        }
        float ff[kChunk];
        factorLanes(g, ff, m);
        gainLanes(xs, ff, m, makeUp);
        return;
    }
    for (int i = 0; i < m; ++i) {
        const float L = double(env[i]) < DynLaw::kFloorEnvelope ? -100.f : 20.f * lg[i];
        g[i] = law(L);
        // A gain of 0 dB is a factor of exactly 1 (its exponential is not needed).
        f[i] = g[i] == 0.0 ? 1.0 : g[i] * kLn10Over20;
    }
    vecexplog::exp(f, f, m);
    for (int i = 0; i < m; ++i) xs[i] = xs[i] * (g[i] == 0.0 ? 1.f : (float)f[i]) * makeUp;
}

// The band law over one chunk whose envelope is in env (and the level to take the logarithm
// of in lg, taken here).
// True when the chunk was flat.
template <bool Compress, class Law>
bool lawChunk(Band& b, float* xs, const float* env, float* lg, int m, float makeUp, double k, Law law)
{
    // A chunk whose law is 0 dB throughout is the factor 1 the full path would give.
    if (chunkIsFlat<Compress>(b, env, m)) {
        DynLaw::scaleByOne(xs, xs, m, makeUp);
        return true;
    }
    lawRest<Compress>(b, xs, env, lg, m, makeUp, k, law);
    return false;
}

// lawChunk of bands a and b whose rows sit one after the other (env and lg hold 2m values, b's
// from m on): where neither is flat, both rows' logarithms and exponentials take one call each.
// A row whose gains are all 0 dB then gets the exponential's exact 1, the factor lawChunk gives.
// True when both rows were flat.
template <bool Compress, class LawA, class LawB>
bool lawPair(Band& a, float* xa, Band& b, float* xb, const float* env, float* lg, int m, float muA, float muB,
             double kA, double kB, LawA lawA, LawB lawB)
{
    const bool flatA = chunkIsFlat<Compress>(a, env, m), flatB = chunkIsFlat<Compress>(b, env + m, m);
    if (flatA || flatB || !g_avx2Law) {
        if (flatA) DynLaw::scaleByOne(xa, xa, m, muA);
        else lawRest<Compress>(a, xa, env, lg, m, muA, kA, lawA);
        if (flatB) DynLaw::scaleByOne(xb, xb, m, muB);
        else lawRest<Compress>(b, xb, env + m, lg + m, m, muB, kB, lawB);
        return flatA && flatB;
    }
    double g[2 * kChunk];
    vecexplog::log10(lg, lg, 2 * m);
    bool anyA = true, anyB = true;
    if constexpr (Compress) {
        DynLaw::compressorLanes(env, lg, g, m, a.knee, kA, anyA);
        DynLaw::compressorLanes(env + m, lg + m, g + m, m, b.knee, kB, anyB);
    } else {
        DynLaw::expanderLanes(env, lg, g, m, a.knee, kA, anyA);
        DynLaw::expanderLanes(env + m, lg + m, g + m, m, b.knee, kB, anyB);
    }
    if (!anyA && !anyB) {
        DynLaw::scaleByOne(xa, xa, m, muA);
        DynLaw::scaleByOne(xb, xb, m, muB);
        return false;
    }
    float f[2 * kChunk];
    factorLanes(g, f, 2 * m);
    gainLanes(xa, f, m, muA);
    gainLanes(xb, f + m, m, muB);
    return false;
}

// The serial envelope of one sample; levels below the floor read as the floor (their logarithm
// is not needed).
[[gnu::always_inline]] inline void envStep(Band& b, float x, float& env, float& lg)
{
    const float e = b.env.step(x, b.attackCoef, b.releaseCoef);
    env = e;
    lg = double(e) < DynLaw::kFloorEnvelope ? 1.f : e;
}

template <bool Compress, class Law>
void applyBand(Band& b, float* x, int n, float makeUp, double k, Law law)
{
    float env[kChunk], lg[kChunk];
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        float* xs = x + pos;
        for (int i = 0; i < m; ++i) envStep(b, xs[i], env[i], lg[i]);
        lawChunk<Compress>(b, xs, env, lg, m, makeUp, k, law);
    }
}

// DynLaw::Envelope::step in four lanes, each with its own coefficients (the release ones
// negated: e + e (-c) is the product (0 - e) c gives). With a positive attack coefficient the
// risen value exceeds the released one exactly where |x| does, so the step takes the larger.
// The floor's mask is taken on the released product (a zeroed value releases to +0 there too),
// so the compare runs beside the product instead of after the peak on the chain.
struct QuadEnvelope {
    __m128 peak, attack, negRelease; // peak: the last step's value before the floor's mask
    __m128 low = _mm_setzero_ps();   // lanes where that peak fell under the floor
    QuadEnvelope(__m128 v, __m128 attackCoef, __m128 releaseCoef)
        : peak(v), attack(attackCoef), negRelease(_mm_xor_ps(releaseCoef, _mm_set1_ps(-0.f)))
    {
    }
    // The envelope's value (what the last step returned).
    [[gnu::always_inline]] __m128 value() const { return _mm_andnot_ps(low, peak); }
    [[gnu::always_inline]] __m128 step(__m128 x)
    {
        const __m128 e = _mm_andnot_ps(low, _mm_add_ps(peak, _mm_mul_ps(peak, negRelease)));
        const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.f), x);
        peak = _mm_max_ps(_mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(a, e), attack)), e);
        low = _mm_cmplt_ps(peak, _mm_set1_ps(1e-20f));
        return value();
    }
};

const float kFloorFloat = floatNotBelow(DynLaw::kFloorEnvelope);

// Lanes 0-3 of e where the level is above the floor, 1 in the others (the floor test of
// envStep, at the floor's float bound).
[[gnu::always_inline]] inline __m128 levelForLog(__m128 e)
{
    const __m128 low = _mm_cmplt_ps(e, _mm_set1_ps(kFloorFloat));
    return _mm_or_ps(_mm_and_ps(low, _mm_set1_ps(1.f)), _mm_andnot_ps(low, e));
}

// With Given the envelopes' values come in given (n at most kChunk; the bands' states are
// already moved on).
template <bool Compress, bool Given, class LawA, class LawB>
[[gnu::always_inline]] inline void bandTwinBody(Band& a, float* x, float muA, double kA, LawA& lawA, Band& b, float* y,
                                                float muB, double kB, LawB& lawB, int n,
                                                const float (*given)[2] = nullptr)
{
    // Row b right after row a (lawPair).
    float env[2 * kChunk], lg[2 * kChunk];
    alignas(16) float own[Given ? 1 : kChunk][2];
    const float(*pairs)[2] = Given ? given : own;
    QuadEnvelope e{duo::two(a.env.value, b.env.value), duo::two(a.attackCoef, b.attackCoef),
                   duo::two(a.releaseCoef, b.releaseCoef)};
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        float* xs = x + pos;
        float* ys = y + pos;
        float *envA = env, *envB = env + m, *lgA = lg, *lgB = lg + m;
        // One store per sample in the serial loop; the two rows and their floors after it.
        if constexpr (!Given)
            for (int i = 0; i < m; ++i) _mm_storel_pi(reinterpret_cast<__m64*>(own[i]), e.step(duo::load(xs, ys, i)));
        int i = 0;
        for (; i + 4 <= m; i += 4) {
            const __m128 p01 = _mm_load_ps(pairs[i]), p23 = _mm_load_ps(pairs[i + 2]);
            const __m128 va = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 vb = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(envA + i, va);
            _mm_storeu_ps(envB + i, vb);
            _mm_storeu_ps(lgA + i, levelForLog(va));
            _mm_storeu_ps(lgB + i, levelForLog(vb));
        }
        for (; i < m; ++i) {
            envA[i] = pairs[i][0], envB[i] = pairs[i][1];
            lgA[i] = double(envA[i]) < DynLaw::kFloorEnvelope ? 1.f : envA[i];
            lgB[i] = double(envB[i]) < DynLaw::kFloorEnvelope ? 1.f : envB[i];
        }
        if constexpr (!Given) a.env.value = _mm_cvtss_f32(e.value()), b.env.value = duo::hi(e.value());
        lawPair<Compress>(a, xs, b, ys, env, lg, m, muA, muB, kA, kB, lawA, lawB);
    }
}

// The same code built twice: with AVX2 its SSE steps take the three-operand forms (no
// register copies in the serial loop).
template <bool Compress, bool Given, class LawA, class LawB>
__attribute__((target("avx2"))) void bandTwinAvx2(Band& a, float* x, float muA, double kA, LawA& lawA, Band& b,
                                                  float* y, float muB, double kB, LawB& lawB, int n,
                                                  const float (*given)[2])
{
    bandTwinBody<Compress, Given>(a, x, muA, kA, lawA, b, y, muB, kB, lawB, n, given);
}
template <bool Compress, bool Given, class LawA, class LawB>
void bandTwinSse(Band& a, float* x, float muA, double kA, LawA& lawA, Band& b, float* y, float muB, double kB,
                 LawB& lawB, int n, const float (*given)[2])
{
    bandTwinBody<Compress, Given>(a, x, muA, kA, lawA, b, y, muB, kB, lawB, n, given);
}
template <bool Compress, bool Given = false, class LawA, class LawB>
void applyBandTwin(Band& a, float* x, float muA, double kA, LawA lawA, Band& b, float* y, float muB, double kB,
                   LawB lawB, int n, const float (*given)[2] = nullptr)
{
    g_avx2Law ? bandTwinAvx2<Compress, Given>(a, x, muA, kA, lawA, b, y, muB, kB, lawB, n, given)
              : bandTwinSse<Compress, Given>(a, x, muA, kA, lawA, b, y, muB, kB, lawB, n, given);
}

template <bool Compress>
double lawSlope(const Band& b)
{
    return Compress ? 1.0 - 1.0 / (double)b.ratio : 1.0 - (double)b.ratio;
}
template <bool Compress>
auto lawOf(const Band& b, double k)
{
    return [&b, k](float L) { return Compress ? b.knee.compressorDb(L, k) : b.knee.expanderDb(L, k); };
}

// Band p of both channels on x and y and band q (a compressor) of both on u and v, the four
// envelopes in one register: bands on different buffers do not wait for each other's gains.
// source(i) gives sample i of x, y, u and v in lanes 0-3 (it may write them there first); it is
// called once for each i in turn, so the splitting filters run in the envelopes' loop. It is
// stepped as a local copy (kept in registers) and stored back at the end. A Source::kMono source
// has one channel (pb, y, qb and v stand for pa, x, qa and u, lanes 1 and 3 copy 0 and 2): only
// pa on x and qa on u are applied, each as applyBand does.
// With Next (n at most kChunk) the envelopes of bands ra and rb (the compressor
// after p) also step on the mid in the loop, their values to rPairs: good where p turns out
// flat on both channels (its output is then its input), which the result tells; only then are
// ra's and rb's states moved on.
template <bool CompressP, bool Next, class Source>
[[gnu::always_inline]] inline bool bandsQuadBody(Band& pa, Band& pb, float* x, float* y, Band& qa, Band& qb, float* u,
                                                 float* v, int n, Source& sourceState, Band* ra, Band* rb,
                                                 float (*rPairs)[2])
{
    constexpr bool mono = Source::kMono;
    Source source = sourceState;
    // Row j of the chunk from j m on (lawPair takes rows 0-1 and 2-3).
    float env[4 * kChunk], lg[4 * kChunk];
    alignas(16) float lanes[kChunk][4];
    const double kpa = lawSlope<CompressP>(pa), kpb = lawSlope<CompressP>(pb);
    const double kqa = lawSlope<true>(qa), kqb = lawSlope<true>(qb);
    const float mupa = CompressP ? pa.makeUp : 1.f, mupb = CompressP ? pb.makeUp : 1.f;
    QuadEnvelope e{_mm_setr_ps(pa.env.value, pb.env.value, qa.env.value, qb.env.value),
                   _mm_setr_ps(pa.attackCoef, pb.attackCoef, qa.attackCoef, qb.attackCoef),
                   _mm_setr_ps(pa.releaseCoef, pb.releaseCoef, qa.releaseCoef, qb.releaseCoef)};
    // Lanes 2 and 3 step on the low band and are not read.
    QuadEnvelope r{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    if constexpr (Next)
        r = QuadEnvelope{_mm_setr_ps(ra->env.value, rb->env.value, ra->env.value, rb->env.value),
                         _mm_setr_ps(ra->attackCoef, rb->attackCoef, ra->attackCoef, rb->attackCoef),
                         _mm_setr_ps(ra->releaseCoef, rb->releaseCoef, ra->releaseCoef, rb->releaseCoef)};
    bool nextGood = false;
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        float *xs = x + pos, *ys = y + pos, *us = u + pos, *vs = v + pos;
        // The serial loop keeps one store per sample; the lanes are sorted out after it.
        // The envelopes take the sample the split gave on the step before, so the split of one
        // sample and the envelopes of the one before it overlap.
        const auto envelopes = [&](int i, __m128 in) [[gnu::always_inline]] {
            _mm_store_ps(lanes[i], e.step(in));
            if constexpr (Next) _mm_storel_pi(reinterpret_cast<__m64*>(rPairs[i]), r.step(in));
        };
        if constexpr (Source::kPiped) {
            // A piped split also runs its second low-pass a sample behind its first, so the
            // envelopes take sample i while the split's filters are on i + 1 and i + 2.
            source.head(pos);
            __m128 in;
            if (m == 1) {
                in = source.finish(pos);
            } else {
                in = source.pipe(pos + 1);
                for (int i = 0; i + 2 < m; ++i) {
                    const __m128 next = source.pipe(pos + i + 2);
                    envelopes(i, in);
                    in = next;
                }
                const __m128 last = source.finish(pos + m - 1);
                envelopes(m - 2, in);
                in = last;
            }
            envelopes(m - 1, in);
        } else {
            __m128 in = source(pos);
            for (int i = 0; i + 1 < m; ++i) {
                const __m128 next = source(pos + i + 1);
                envelopes(i, in);
                in = next;
            }
            envelopes(m - 1, in);
        }
        int i = 0;
        for (; i + 4 <= m; i += 4) {
            __m128 r0 = _mm_load_ps(lanes[i]), r1 = _mm_load_ps(lanes[i + 1]);
            __m128 r2 = _mm_load_ps(lanes[i + 2]), r3 = _mm_load_ps(lanes[i + 3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            const __m128 rows[4] = {r0, r1, r2, r3};
            for (int j = 0; j < 4; ++j) {
                _mm_storeu_ps(env + j * m + i, rows[j]);
                _mm_storeu_ps(lg + j * m + i, levelForLog(rows[j]));
            }
        }
        for (; i < m; ++i) {
            const __m128 lv = levelForLog(_mm_load_ps(lanes[i]));
            alignas(16) float l[4];
            _mm_store_ps(l, lv);
            for (int j = 0; j < 4; ++j) env[j * m + i] = lanes[i][j], lg[j * m + i] = l[j];
        }
        if constexpr (mono) {
            nextGood = lawChunk<CompressP>(pa, xs, env, lg, m, mupa, kpa, lawOf<CompressP>(pa, kpa));
            lawChunk<true>(qa, us, env + 2 * m, lg + 2 * m, m, qa.makeUp, kqa, lawOf<true>(qa, kqa));
            continue;
        }
        nextGood = lawPair<CompressP>(pa, xs, pb, ys, env, lg, m, mupa, mupb, kpa, kpb, lawOf<CompressP>(pa, kpa),
                                      lawOf<CompressP>(pb, kpb));
        lawPair<true>(qa, us, qb, vs, env + 2 * m, lg + 2 * m, m, qa.makeUp, qb.makeUp, kqa, kqb, lawOf<true>(qa, kqa),
                      lawOf<true>(qb, kqb));
    }
    alignas(16) float last[4];
    _mm_store_ps(last, e.value());
    pa.env.value = last[0], qa.env.value = last[2];
    if constexpr (!mono) pb.env.value = last[1], qb.env.value = last[3];
    sourceState = source;
    if constexpr (Next) {
        // A flat law multiplies by 1 and its make-up (1 for an expander) exactly.
        nextGood = nextGood && mupa == 1.f && mupb == 1.f;
        if (nextGood) {
            ra->env.value = _mm_cvtss_f32(r.value());
            if constexpr (!mono) rb->env.value = duo::hi(r.value());
        }
    }
    return nextGood;
}

template <bool CompressP, bool Next, class Source>
__attribute__((target("avx2"))) bool bandsQuadAvx2(Band& pa, Band& pb, float* x, float* y, Band& qa, Band& qb,
                                                   float* u, float* v, int n, Source& source, Band* ra, Band* rb,
                                                   float (*rPairs)[2])
{
    return bandsQuadBody<CompressP, Next>(pa, pb, x, y, qa, qb, u, v, n, source, ra, rb, rPairs);
}
template <bool CompressP, bool Next, class Source>
bool bandsQuadSse(Band& pa, Band& pb, float* x, float* y, Band& qa, Band& qb, float* u, float* v, int n,
                  Source& source, Band* ra, Band* rb, float (*rPairs)[2])
{
    return bandsQuadBody<CompressP, Next>(pa, pb, x, y, qa, qb, u, v, n, source, ra, rb, rPairs);
}
template <bool CompressP, bool Next = false, class Source>
bool applyBandsQuad(Band& pa, Band& pb, float* x, float* y, Band& qa, Band& qb, float* u, float* v, int n,
                    Source& source, Band* ra = nullptr, Band* rb = nullptr, float (*rPairs)[2] = nullptr)
{
    return g_avx2Law ? bandsQuadAvx2<CompressP, Next>(pa, pb, x, y, qa, qb, u, v, n, source, ra, rb, rPairs)
                     : bandsQuadSse<CompressP, Next>(pa, pb, x, y, qa, qb, u, v, n, source, ra, rb, rPairs);
}

// The three-way split of both channels, one sample at a time: low, mid and high in place, and
// the mid and low of both as the band envelopes' input. With Hp each sample goes through the
// high-pass h first (the split's loop takes its recursion).
template <bool Hp>
struct SplitSource {
    static constexpr bool kMono = false;
    static constexpr bool kPiped = true;
    duo::Biquad f1, f2;
    duo::Hp h;
    float *x, *y, *lo, *lo2, *md, *md2;

    [[gnu::always_inline]] void split(int i, __m128& l, __m128& mid)
    {
        __m128 v = duo::load(x, y, i);
        if constexpr (Hp) v = h(v);
        const __m128 l1 = f1(v);
        l = f2(l1);
        mid = _mm_sub_ps(l1, l);
        duo::store(lo, lo2, i, l);
        duo::store(md, md2, i, mid);
        duo::store(x, y, i, _mm_sub_ps(v, l1));
    }
    [[gnu::always_inline]] __m128 operator()(int i)
    {
        __m128 l, mid;
        split(i, l, mid);
        return _mm_movelh_ps(mid, l);
    }
    // operator() in two steps a sample apart: head(i) takes sample i through the high-pass and
    // the first low-pass, pipe(i) does that for i and finishes i - 1 (what operator()(i - 1)
    // gives), finish(i) finishes i.
    __m128 pendV, pendL1;
    [[gnu::always_inline]] void head(int i)
    {
        __m128 v = duo::load(x, y, i);
        if constexpr (Hp) v = h(v);
        pendL1 = f1(v);
        pendV = v;
    }
    [[gnu::always_inline]] __m128 finish(int i)
    {
        const __m128 l = f2(pendL1);
        const __m128 mid = _mm_sub_ps(pendL1, l);
        duo::store(lo, lo2, i, l);
        duo::store(md, md2, i, mid);
        duo::store(x, y, i, _mm_sub_ps(pendV, pendL1));
        return _mm_movelh_ps(mid, l);
    }
    [[gnu::always_inline]] __m128 pipe(int i)
    {
        __m128 v = duo::load(x, y, i);
        if constexpr (Hp) v = h(v);
        const __m128 l1 = f1(v);
        const __m128 out = finish(i - 1);
        pendV = v;
        pendL1 = l1;
        return out;
    }
};
// SplitSource for one channel: Multiband::process's split (after the high-pass h with Hp), the
// mid in lanes 0 and 1 and the low in lanes 2 and 3 for the envelopes.
template <bool Hp>
struct SplitMono {
    static constexpr bool kMono = true;
    static constexpr bool kPiped = false;
    FiltBiquad::Run f1, f2;
    FiltOnePole::HpRun h;
    float *x, *lo, *md;

    [[gnu::always_inline]] void split(int i, float& l, float& mid)
    {
        float v = x[i];
        if constexpr (Hp) v = h(v);
        const float l1 = f1(v);
        l = f2(l1);
        mid = l1 - l;
        lo[i] = l;
        md[i] = mid;
        x[i] = v - l1; // high
    }
    [[gnu::always_inline]] __m128 operator()(int i)
    {
        float l, mid;
        split(i, l, mid);
        return _mm_setr_ps(mid, mid, l, l);
    }
};
// The split alone (no band's envelope in its loop), stepped on a local copy kept in registers.
template <class Lane, class Source>
void splitOnly(Source& src, int n)
{
    Source run = src;
    for (int i = 0; i < n; ++i) {
        Lane l, mid;
        run.split(i, l, mid);
    }
    src = run;
}
// x = low + mid + x (the high band), four at a time.
void sumBands(const float* lo, const float* md, float* x, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(x + i, _mm_add_ps(_mm_add_ps(_mm_loadu_ps(lo + i), _mm_loadu_ps(md + i)), _mm_loadu_ps(x + i)));
    for (; i < n; ++i) x[i] = lo[i] + md[i] + x[i];
}
} // namespace

// The expander has no make-up gain (a factor of 1 multiplies exactly).
void Band::expand(float* x, int n)
{
    const double k = 1.0 - (double)ratio;
    applyBand<false>(*this, x, n, 1.f, k, [&](float L) { return knee.expanderDb(L, k); });
}

void Band::compress(float* x, int n)
{
    const double k = 1.0 - 1.0 / (double)ratio;
    applyBand<true>(*this, x, n, makeUp, k, [&](float L) { return knee.compressorDb(L, k); });
}

void Band::expandTwin(Band& a, float* xa, Band& b, float* xb, int n)
{
    const double ka = 1.0 - (double)a.ratio, kb = 1.0 - (double)b.ratio;
    applyBandTwin<false>(
        a, xa, 1.f, ka, [&](float L) { return a.knee.expanderDb(L, ka); }, b, xb, 1.f, kb,
        [&](float L) { return b.knee.expanderDb(L, kb); }, n);
}

void Band::compressTwin(Band& a, float* xa, Band& b, float* xb, int n)
{
    const double ka = 1.0 - 1.0 / (double)a.ratio, kb = 1.0 - 1.0 / (double)b.ratio;
    applyBandTwin<true>(
        a, xa, a.makeUp, ka, [&](float L) { return a.knee.compressorDb(L, ka); }, b, xb, b.makeUp, kb,
        [&](float L) { return b.knee.compressorDb(L, kb); }, n);
}

void Band::compressGiven(float* x, int n, const float (*pairs)[2])
{
    const double k = 1.0 - 1.0 / (double)ratio;
    float env[kChunk], lg[kChunk];
    for (int i = 0; i < n; ++i) {
        const float e = pairs[i][0];
        env[i] = e;
        lg[i] = double(e) < DynLaw::kFloorEnvelope ? 1.f : e;
    }
    lawChunk<true>(*this, x, env, lg, n, makeUp, k, [&](float L) { return knee.compressorDb(L, k); });
}

void Band::compressTwinGiven(Band& a, float* xa, Band& b, float* xb, int n, const float (*pairs)[2])
{
    const double ka = 1.0 - 1.0 / (double)a.ratio, kb = 1.0 - 1.0 / (double)b.ratio;
    applyBandTwin<true, true>(
        a, xa, a.makeUp, ka, [&](float L) { return a.knee.compressorDb(L, ka); }, b, xb, b.makeUp, kb,
        [&](float L) { return b.knee.compressorDb(L, kb); }, n, pairs);
}

void Multiband::process(float* x, int n) { mono<false>(nullptr, x, n); }

void Multiband::process(FiltOnePole& hp, float* x, int n) { mono<true>(&hp, x, n); }

template <bool Hp>
void Multiband::mono(FiltOnePole* hp, float* x, int n)
{
    float* lo = low.data;
    float* md = mid.data;
    SplitMono<Hp> src{split1.run(), split2.run(), Hp ? hp->hpRun() : FiltOnePole::HpRun{}, x, lo, md};
    if (enabled[2] && (enabled[0] || enabled[1])) {
        // As the twin does: the low band's compressor beside the first mid law, their envelopes
        // in the split's loop.
        if (enabled[0] && enabled[1] && n <= kChunk && g_avx2Law) {
            // The second mid law's envelope in the same loop, good where the first law is flat
            // (only the AVX2 law tells that).
            alignas(16) float pairs[kChunk][2];
            if (applyBandsQuad<false, true>(band[0], band[0], md, md, band[2], band[2], lo, lo, n, src, &band[1],
                                            &band[1], pairs))
                band[1].compressGiven(md, n, pairs);
            else
                band[1].compress(md, n);
        } else if (enabled[0]) {
            applyBandsQuad<false>(band[0], band[0], md, md, band[2], band[2], lo, lo, n, src);
            if (enabled[1]) band[1].compress(md, n);
        } else {
            applyBandsQuad<true>(band[1], band[1], md, md, band[2], band[2], lo, lo, n, src);
        }
    } else {
        splitOnly<float>(src, n);
        if (enabled[0]) band[0].expand(md, n);
        if (enabled[1]) band[1].compress(md, n);
        if (enabled[2]) band[2].compress(lo, n);
    }
    if constexpr (Hp) hp->keep(src.h);
    split1.keep(src.f1);
    split2.keep(src.f2);
    sumBands(lo, md, x, n);
}

void Multiband::processTwin(Multiband& o, float* x, float* y, int n) { twin<false>(o, nullptr, nullptr, x, y, n); }

void Multiband::processTwin(Multiband& o, FiltOnePole& hpA, FiltOnePole& hpB, float* x, float* y, int n)
{
    twin<true>(o, &hpA, &hpB, x, y, n);
}

template <bool Hp>
void Multiband::twin(Multiband& o, FiltOnePole* hpA, FiltOnePole* hpB, float* x, float* y, int n)
{
    float* lo = low.data;
    float* md = mid.data;
    float* lo2 = o.low.data;
    float* md2 = o.mid.data;
    auto s1 = split1.run();
    auto s2 = split2.run();
    auto t1 = o.split1.run();
    auto t2 = o.split2.run();
    FiltOnePole::HpRun ha{}, hb{};
    if constexpr (Hp) ha = hpA->hpRun(), hb = hpB->hpRun();
    SplitSource<Hp> src{duo::Biquad(s1, t1), duo::Biquad(s2, t2), duo::Hp(ha, hb), x, y, lo, lo2, md, md2};
    const bool same = enabled[0] == o.enabled[0] && enabled[1] == o.enabled[1] && enabled[2] == o.enabled[2];
    if (same && enabled[2] && (enabled[0] || enabled[1])) {
        // The low band's compressor beside the first law on the mid band, their envelopes in
        // the split's loop; the second mid law then takes the first one's output.
        if (enabled[0] && enabled[1] && n <= kChunk && g_avx2Law) {
            // The second mid law's envelopes in the same loop, good where the first law is flat
            // (only the AVX2 law tells that).
            alignas(16) float pairs[kChunk][2];
            if (applyBandsQuad<false, true>(band[0], o.band[0], md, md2, band[2], o.band[2], lo, lo2, n, src, &band[1],
                                            &o.band[1], pairs))
                Band::compressTwinGiven(band[1], md, o.band[1], md2, n, pairs);
            else
                Band::compressTwin(band[1], md, o.band[1], md2, n);
        } else if (enabled[0]) {
            applyBandsQuad<false>(band[0], o.band[0], md, md2, band[2], o.band[2], lo, lo2, n, src);
            if (enabled[1]) Band::compressTwin(band[1], md, o.band[1], md2, n);
        } else {
            applyBandsQuad<true>(band[1], o.band[1], md, md2, band[2], o.band[2], lo, lo2, n, src);
        }
    } else {
        splitOnly<__m128>(src, n);
        float* bufA[3] = {md, md, lo};
        float* bufB[3] = {md2, md2, lo2};
        for (int j = 0; j < 3; ++j) {
            if (enabled[j] && o.enabled[j]) {
                j == 0 ? Band::expandTwin(band[j], bufA[j], o.band[j], bufB[j], n)
                       : Band::compressTwin(band[j], bufA[j], o.band[j], bufB[j], n);
                continue;
            }
            if (enabled[j]) j == 0 ? band[j].expand(bufA[j], n) : band[j].compress(bufA[j], n);
            if (o.enabled[j]) j == 0 ? o.band[j].expand(bufB[j], n) : o.band[j].compress(bufB[j], n);
        }
    }
    src.f1.keep(s1, t1);
    src.f2.keep(s2, t2);
    if constexpr (Hp) {
        src.h.keep(ha, hb);
        hpA->keep(ha);
        hpB->keep(hb);
    }
    split1.keep(s1);
    split2.keep(s2);
    o.split1.keep(t1);
    o.split2.keep(t2);
    sumBands(lo, md, x, n);
    sumBands(lo2, md2, y, n);
}

namespace wide {
namespace {
using eight::Clip8;
using eight::splat8;
using eight::V8;
const bool g_wide = lanes::hasAvx2();

__attribute__((target("avx2"), always_inline)) inline V8 load8(const float* p)
{
    V8 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
__attribute__((target("avx2"), always_inline)) inline void store8(float* p, V8 x) { std::memcpy(p, &x, sizeof x); }

__attribute__((target("avx2"))) void curveAvx2(float* x, int n, const RationalClipper& r, float rest, float g)
{
    const Clip8 c(r);
    const V8 vr = splat8(rest), vg = splat8(g);
    int i = 0;
    for (; i + 8 <= n; i += 8) store8(x + i, eight::curveOf(c, vr, vg, load8(x + i)));
    for (; i < n; ++i) x[i] = (r(x[i]) - rest) * g;
}

__attribute__((target("avx2"))) void pairAvx2(float* a, const float* b, int n, const RationalClipper& r, float g)
{
    const Clip8 c(r);
    const V8 vg = splat8(g);
    int i = 0;
    for (; i + 8 <= n; i += 8) store8(a + i, (c(load8(a + i)) - c(load8(b + i))) * vg);
    for (; i < n; ++i) a[i] = (r(a[i]) - r(b[i])) * g;
}

// Whether no lane lies beyond the knees: the curve is then its argument (the select takes v in
// every lane), its division not needed.
__attribute__((target("avx2"), always_inline)) inline bool inside(const Clip8& c, V8 v)
{
    return _mm256_movemask_ps(__m256((v > c.kHi) | (v < c.kLo))) == 0;
}

// Shared: both stages take one clipper (fewer registers held). SkipA, SkipB: a stage's groups
// inside its knees skip the division, a branch that pays where such groups come in long runs
// (the raised samples of a mildly driven stage) and costs where the runs are short; each call
// counts both and leaves in h what the next should do.
template <bool Shared, bool SkipA, bool SkipB>
__attribute__((target("avx2"))) void plainPairAvx2(float* x, int n, const ShiftedStage& a, const ShiftedStage& b,
                                                   PlainHint& h)
{
    const Clip8 ca(a.r), cb(Shared ? a.r : b.r);
    const V8 ga = splat8(a.gIn), ba = splat8(a.bias), ra = splat8(a.rest), oa = splat8(a.gOut);
    const V8 gb = splat8(b.gIn), bb = splat8(b.bias), rb = splat8(b.rest), ob = splat8(b.gOut);
    int idleA = 0, runsA = 0, idleB = 0, runsB = 0;
    bool lastA = false, lastB = false;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const V8 u = load8(x + i) * ga + ba;
        const bool inA = inside(ca, u);
        const V8 y = ((SkipA && inA) ? u : ca(u) - ra) * oa;
        const V8 v = y * gb + bb;
        const bool inB = inside(cb, v);
        store8(x + i, ((SkipB && inB) ? v : cb(v) - rb) * ob);
        idleA += inA, runsA += inA && !lastA, lastA = inA;
        idleB += inB, runsB += inB && !lastB, lastB = inB;
    }
    for (; i < n; ++i) x[i] = b.plain(a.plain(x[i]));
    // A run costs about two mispredicted branches, some four divisions' worth.
    h.skipA = 8 * runsA < idleA;
    h.skipB = 8 * runsB < idleB;
}

// Sixteen lanes a register where AVX-512 runs, each with the eight-lane form's operations; the
// last n % 16 go through the eight-lane form, so its one-value tail falls where it did.
const bool g_wide16 = lanes::hasAvx512();

#define OV_WIDE16 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2")))
typedef float V16 __attribute__((vector_size(64)));

OV_WIDE16 inline V16 splat16(float v) { return V16(_mm512_set1_ps(v)); }

struct Clip16 {
    V16 kHi, aHi, bHi, cHi, kLo, aLo, bLo, cLo;
    OV_WIDE16 explicit Clip16(const RationalClipper& r)
        : kHi(splat16(r.kHi)), aHi(splat16(r.aHi)), bHi(splat16(r.bHi)), cHi(splat16(r.cHi)), kLo(splat16(r.kLo)),
          aLo(splat16(r.aLo)), bLo(splat16(r.bLo)), cLo(splat16(r.cLo))
    {
    }
    OV_WIDE16 V16 operator()(V16 v) const
    {
        const auto hi = v > kHi;
        const auto lo = v < kLo;
        const V16 k = hi ? kHi : kLo;
        const V16 d = v - k;
        const V16 a = hi ? aHi : aLo;
        const V16 den = hi ? bHi * d + cHi : cLo - bLo * d;
        const V16 y = k + a * d / den;
        return (hi | lo) ? y : v;
    }
};

OV_WIDE16 inline V16 load16(const float* p)
{
    V16 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
OV_WIDE16 inline void store16(float* p, V16 x) { std::memcpy(p, &x, sizeof x); }

OV_WIDE16 void curveAvx512(float* x, int n, const RationalClipper& r, float rest, float g)
{
    const Clip16 c(r);
    const V16 vr = splat16(rest), vg = splat16(g);
    int i = 0;
    for (; i + 16 <= n; i += 16) store16(x + i, (c(load16(x + i)) - vr) * vg);
    if (i < n) curveAvx2(x + i, n - i, r, rest, g);
}

OV_WIDE16 void pairAvx512(float* a, const float* b, int n, const RationalClipper& r, float g)
{
    const Clip16 c(r);
    const V16 vg = splat16(g);
    int i = 0;
    for (; i + 16 <= n; i += 16) store16(a + i, (c(load16(a + i)) - c(load16(b + i))) * vg);
    if (i < n) pairAvx2(a + i, b + i, n - i, r, g);
}
#undef OV_WIDE16
} // namespace

bool curve(float* x, int n, const RationalClipper& r, float rest, float g)
{
    if (!g_wide || n < 8) return false;
    g_wide16 ? curveAvx512(x, n, r, rest, g) : curveAvx2(x, n, r, rest, g);
    return true;
}
bool plainPair(float* x, int n, const ShiftedStage& a, const ShiftedStage& b, PlainHint& h)
{
    if (!g_wide || n < 8) return false;
    using Pass = void (*)(float*, int, const ShiftedStage&, const ShiftedStage&, PlainHint&);
    static constexpr Pass kShared[] = {plainPairAvx2<true, false, false>, plainPairAvx2<true, false, true>,
                                       plainPairAvx2<true, true, false>, plainPairAvx2<true, true, true>};
    static constexpr Pass kApart[] = {plainPairAvx2<false, false, false>, plainPairAvx2<false, false, true>,
                                      plainPairAvx2<false, true, false>, plainPairAvx2<false, true, true>};
    const int k = (h.skipA ? 2 : 0) + (h.skipB ? 1 : 0);
    (std::memcmp(&a.r, &b.r, sizeof a.r) == 0 ? kShared : kApart)[k](x, n, a, b, h);
    return true;
}
bool pair(float* a, const float* b, int n, const RationalClipper& r, float g)
{
    if (!g_wide || n < 8) return false;
    g_wide16 ? pairAvx512(a, b, n, r, g) : pairAvx2(a, b, n, r, g);
    return true;
}
} // namespace wide

namespace wave {
namespace {
const bool g_avx2 = lanes::hasAvx2();

// Lane k filters sample s - S k at step s, taking what lane k - 1 gave S steps before: with
// S = 2 two fronts interleave, so a step does not wait on the one just before it. Steps where
// a lane's sample lies outside the block keep that lane's state. Hi: lanes 4 to 7 in use.
// The registers of one wavefront.
struct Front {
    __m256 b0, b1, b2, g;
    __m256d a1l, a1h, a2l, a2h, y1l, y1h, y2l, y2h;
    __m256i up, depth, pick, pickB;
    __m256 input; // lanes fed by the input
    float mixA, mixB;
    __m256 ya, yb; // the last two steps' outputs
    const Op *pre, *post;
    int nPre, nPost;
    FiltOnePole::HpRun hp0; // the one step before lane 0 when it is a high-pass alone
    int delay;
};

#define OV_WAVE_TARGET __attribute__((target("avx2"), always_inline)) inline

// The states where a lane's sample at step s lies inside the block, the old ones elsewhere.
OV_WAVE_TARGET __m256i lanesOn(const Front& f, int s, int n)
{
    const __m256i t = _mm256_sub_epi32(_mm256_set1_epi32(s), f.depth);
    return _mm256_and_si256(_mm256_cmpgt_epi32(t, _mm256_set1_epi32(-1)), _mm256_cmpgt_epi32(_mm256_set1_epi32(n), t));
}

// Lane k filters sample s - S k at step s, taking what lane k - 1 gave S steps before: with
// S = 2 two fronts interleave, so a step does not wait on the one just before it. Steps where
// a lane's sample lies outside the block keep that lane's state. Hi: lanes 4 to 7 in use.
// O: 0 no steps around the sections, 1 one high-pass before them, 2 any.
template <int S, bool Hi, bool G, bool M, int O, bool Masked>
OV_WAVE_TARGET void step(Front& f, const float* in, float* out, int n, int s)
{
    float v = 0.f;
    if (s < n) {
        v = in[s];
        if constexpr (O == 1) v = f.hp0(v);
        if constexpr (O == 2)
            for (int k = 0; k < f.nPre; ++k) v = f.pre[k](v);
    }
    const __m256 prev = S == 2 ? f.yb : f.ya;
    const __m256 x = _mm256_blendv_ps(_mm256_permutevar8x32_ps(prev, f.up), _mm256_set1_ps(v), f.input);
    const __m256 p0 = _mm256_mul_ps(f.b0, x), p1 = _mm256_mul_ps(f.b1, x), p2 = _mm256_mul_ps(f.b2, x);
    const __m256d yl = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p0)), f.y1l);
    __m256d n1l = _mm256_sub_pd(_mm256_add_pd(f.y2l, _mm256_cvtps_pd(_mm256_castps256_ps128(p1))), _mm256_mul_pd(f.a1l, yl));
    __m256d n2l = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p2)), _mm256_mul_pd(f.a2l, yl));
    __m256 y;
    if constexpr (Hi) {
        const __m256d yh = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(p0, 1)), f.y1h);
        __m256d n1h = _mm256_sub_pd(_mm256_add_pd(f.y2h, _mm256_cvtps_pd(_mm256_extractf128_ps(p1, 1))), _mm256_mul_pd(f.a1h, yh));
        __m256d n2h = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(p2, 1)), _mm256_mul_pd(f.a2h, yh));
        if constexpr (Masked) {
            const __m256i on = lanesOn(f, s, n);
            const __m256d mh = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(on, 1)));
            const __m256d ml = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(on)));
            n1h = _mm256_blendv_pd(f.y1h, n1h, mh), n2h = _mm256_blendv_pd(f.y2h, n2h, mh);
            n1l = _mm256_blendv_pd(f.y1l, n1l, ml), n2l = _mm256_blendv_pd(f.y2l, n2l, ml);
        }
        f.y1h = n1h, f.y2h = n2h;
        y = _mm256_set_m128(_mm256_cvtpd_ps(yh), _mm256_cvtpd_ps(yl));
    } else {
        if constexpr (Masked) {
            const __m256d ml = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(lanesOn(f, s, n))));
            n1l = _mm256_blendv_pd(f.y1l, n1l, ml), n2l = _mm256_blendv_pd(f.y2l, n2l, ml);
        }
        y = _mm256_zextps128_ps256(_mm256_cvtpd_ps(yl));
    }
    f.y1l = n1l, f.y2l = n2l;
    if constexpr (G) y = _mm256_mul_ps(y, f.g);
    f.yb = f.ya;
    f.ya = y;
    if (s >= f.delay) {
        float a = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(y, f.pick));
        if constexpr (M) a = a * f.mixA + _mm256_cvtss_f32(_mm256_permutevar8x32_ps(y, f.pickB)) * f.mixB;
        if constexpr (O == 2)
            for (int k = 0; k < f.nPost; ++k) a = f.post[k](a);
        out[s - f.delay] = a;
    }
}

template <int S, bool Hi, bool G, bool M, int O>
__attribute__((target("avx2"))) void kernel(Plan& p, const float* in, float* out, int n)
{
    alignas(32) float b0[kLanes] = {}, b1[kLanes] = {}, b2[kLanes] = {};
    alignas(32) double a1[kLanes] = {}, a2[kLanes] = {}, y1[kLanes] = {}, y2[kLanes] = {};
    for (int k = 0; k < p.k; ++k) {
        const FiltBiquad::Run& r = *p.s[k];
        b0[k] = r.b0, b1[k] = r.b1, b2[k] = r.b2;
        a1[k] = (double)r.a1, a2[k] = (double)r.a2, y1[k] = r.y1, y2[k] = r.y2;
    }
    Front f;
    f.b0 = _mm256_load_ps(b0), f.b1 = _mm256_load_ps(b1), f.b2 = _mm256_load_ps(b2);
    f.g = _mm256_loadu_ps(p.g);
    f.a1l = _mm256_load_pd(a1), f.a1h = _mm256_load_pd(a1 + 4);
    f.a2l = _mm256_load_pd(a2), f.a2h = _mm256_load_pd(a2 + 4);
    f.y1l = _mm256_load_pd(y1), f.y1h = _mm256_load_pd(y1 + 4);
    f.y2l = _mm256_load_pd(y2), f.y2h = _mm256_load_pd(y2 + 4);
    alignas(32) int up[kLanes] = {}, depth[kLanes] = {};
    alignas(32) float input[kLanes] = {};
    for (int k = 0; k < p.k; ++k) {
        up[k] = p.src[k] < 0 ? 0 : p.src[k];
        input[k] = p.src[k] < 0 ? -1.f : 0.f;
        depth[k] = S * p.level[k];
    }
    f.up = _mm256_load_si256(reinterpret_cast<const __m256i*>(up));
    f.depth = _mm256_load_si256(reinterpret_cast<const __m256i*>(depth));
    f.input = _mm256_load_ps(input);
    f.pick = _mm256_set1_epi32(p.outA);
    f.pickB = _mm256_set1_epi32(p.outB);
    f.mixA = p.mixA, f.mixB = p.mixB;
    f.pre = p.pre, f.nPre = p.nPre, f.post = p.post, f.nPost = p.nPost;
    if constexpr (O == 1) f.hp0 = *p.pre[0].hp;
    f.ya = _mm256_setzero_ps(), f.yb = _mm256_setzero_ps();
    f.delay = S * p.level[p.outA];
    const int steps = n + f.delay;
    // The front enters the block, runs whole, then leaves it.
    const int full0 = std::min(f.delay, steps), full1 = std::max(full0, n);
    for (int s = 0; s < full0; ++s) step<S, Hi, G, M, O, true>(f, in, out, n, s);
    for (int s = full0; s < full1; ++s) step<S, Hi, G, M, O, false>(f, in, out, n, s);
    for (int s = full1; s < steps; ++s) step<S, Hi, G, M, O, true>(f, in, out, n, s);

    _mm256_store_pd(y1, f.y1l), _mm256_store_pd(y1 + 4, f.y1h);
    _mm256_store_pd(y2, f.y2l), _mm256_store_pd(y2 + 4, f.y2h);
    for (int k = 0; k < p.k; ++k) p.s[k]->y1 = y1[k], p.s[k]->y2 = y2[k];
    if constexpr (O == 1) *p.pre[0].hp = f.hp0;
}

// Two channels' passes of at most four lanes in one register: channel A's lanes in 0 to 3,
// B's in 4 to 7, each lane with the operations of step() (the same bits), so the two channels
// cost about one eight-lane pass.
struct Front2 {
    __m256 b0, b1, b2, g;
    __m256d a1l, a1h, a2l, a2h, y1l, y1h, y2l, y2h;
    __m256i up, depth, pick;
    __m256 input; // lanes fed by the inputs
    __m256 ya, yb;
    const Op *preA, *preB, *postA, *postB;
    int nPre, nPost;
    FiltOnePole::HpRun hpA, hpB;
    int delay;
};

template <int S, bool G, int O, bool Masked>
OV_WAVE_TARGET void stepTwo(Front2& f, const float* inA, const float* inB, float* outA, float* outB, int n, int s)
{
    float va = 0.f, vb = 0.f;
    if (s < n) {
        va = inA[s], vb = inB[s];
        if constexpr (O == 1) va = f.hpA(va), vb = f.hpB(vb);
        if constexpr (O == 2) {
            for (int k = 0; k < f.nPre; ++k) va = f.preA[k](va);
            for (int k = 0; k < f.nPre; ++k) vb = f.preB[k](vb);
        }
    }
    const __m256 prev = S == 2 ? f.yb : f.ya;
    const __m256 v = _mm256_set_m128(_mm_set1_ps(vb), _mm_set1_ps(va));
    const __m256 x = _mm256_blendv_ps(_mm256_permutevar8x32_ps(prev, f.up), v, f.input);
    const __m256 p0 = _mm256_mul_ps(f.b0, x), p1 = _mm256_mul_ps(f.b1, x), p2 = _mm256_mul_ps(f.b2, x);
    const __m256d yl = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p0)), f.y1l);
    const __m256d yh = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(p0, 1)), f.y1h);
    __m256d n1l = _mm256_sub_pd(_mm256_add_pd(f.y2l, _mm256_cvtps_pd(_mm256_castps256_ps128(p1))), _mm256_mul_pd(f.a1l, yl));
    __m256d n1h = _mm256_sub_pd(_mm256_add_pd(f.y2h, _mm256_cvtps_pd(_mm256_extractf128_ps(p1, 1))), _mm256_mul_pd(f.a1h, yh));
    __m256d n2l = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p2)), _mm256_mul_pd(f.a2l, yl));
    __m256d n2h = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(p2, 1)), _mm256_mul_pd(f.a2h, yh));
    if constexpr (Masked) {
        const __m256i t = _mm256_sub_epi32(_mm256_set1_epi32(s), f.depth);
        const __m256i on = _mm256_and_si256(_mm256_cmpgt_epi32(t, _mm256_set1_epi32(-1)), _mm256_cmpgt_epi32(_mm256_set1_epi32(n), t));
        const __m256d mh = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(on, 1)));
        const __m256d ml = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(on)));
        n1h = _mm256_blendv_pd(f.y1h, n1h, mh), n2h = _mm256_blendv_pd(f.y2h, n2h, mh);
        n1l = _mm256_blendv_pd(f.y1l, n1l, ml), n2l = _mm256_blendv_pd(f.y2l, n2l, ml);
    }
    f.y1h = n1h, f.y2h = n2h, f.y1l = n1l, f.y2l = n2l;
    __m256 y = _mm256_set_m128(_mm256_cvtpd_ps(yh), _mm256_cvtpd_ps(yl));
    if constexpr (G) y = _mm256_mul_ps(y, f.g);
    f.yb = f.ya;
    f.ya = y;
    if (s >= f.delay) {
        // Lane 0: A's output lane, 1: B's.
        const __m128 r = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(y, f.pick));
        float a = _mm_cvtss_f32(r), b = _mm_cvtss_f32(_mm_shuffle_ps(r, r, 1));
        if constexpr (O == 2) {
            for (int k = 0; k < f.nPost; ++k) a = f.postA[k](a);
            for (int k = 0; k < f.nPost; ++k) b = f.postB[k](b);
        }
        outA[s - f.delay] = a;
        outB[s - f.delay] = b;
    }
}

template <int S, bool G, int O>
__attribute__((target("avx2"))) void kernelTwo(Plan& pa, Plan& pb, const float* inA, float* outA, const float* inB,
                                               float* outB, int n)
{
    constexpr int kHalf = kLanes / 2;
    alignas(32) float b0[kLanes] = {}, b1[kLanes] = {}, b2[kLanes] = {}, g[kLanes], input[kLanes] = {};
    alignas(32) double a1[kLanes] = {}, a2[kLanes] = {}, y1[kLanes] = {}, y2[kLanes] = {};
    alignas(32) int up[kLanes] = {}, depth[kLanes] = {}, pick[kLanes] = {};
    for (int c = 0; c < 2; ++c) {
        const Plan& p = c ? pb : pa;
        const int o = c * kHalf;
        for (int k = 0; k < kHalf; ++k) g[o + k] = p.g[k];
        for (int k = 0; k < p.k; ++k) {
            const FiltBiquad::Run& r = *p.s[k];
            b0[o + k] = r.b0, b1[o + k] = r.b1, b2[o + k] = r.b2;
            a1[o + k] = (double)r.a1, a2[o + k] = (double)r.a2, y1[o + k] = r.y1, y2[o + k] = r.y2;
            up[o + k] = o + (p.src[k] < 0 ? 0 : p.src[k]);
            input[o + k] = p.src[k] < 0 ? -1.f : 0.f;
            depth[o + k] = S * p.level[k];
        }
    }
    pick[0] = pa.outA, pick[1] = kHalf + pb.outA;
    Front2 f;
    f.b0 = _mm256_load_ps(b0), f.b1 = _mm256_load_ps(b1), f.b2 = _mm256_load_ps(b2), f.g = _mm256_load_ps(g);
    f.a1l = _mm256_load_pd(a1), f.a1h = _mm256_load_pd(a1 + 4);
    f.a2l = _mm256_load_pd(a2), f.a2h = _mm256_load_pd(a2 + 4);
    f.y1l = _mm256_load_pd(y1), f.y1h = _mm256_load_pd(y1 + 4);
    f.y2l = _mm256_load_pd(y2), f.y2h = _mm256_load_pd(y2 + 4);
    f.up = _mm256_load_si256(reinterpret_cast<const __m256i*>(up));
    f.depth = _mm256_load_si256(reinterpret_cast<const __m256i*>(depth));
    f.pick = _mm256_load_si256(reinterpret_cast<const __m256i*>(pick));
    f.input = _mm256_load_ps(input);
    f.preA = pa.pre, f.preB = pb.pre, f.nPre = pa.nPre;
    f.postA = pa.post, f.postB = pb.post, f.nPost = pa.nPost;
    if constexpr (O == 1) f.hpA = *pa.pre[0].hp, f.hpB = *pb.pre[0].hp;
    f.ya = _mm256_setzero_ps(), f.yb = _mm256_setzero_ps();
    f.delay = S * pa.level[pa.outA];
    const int steps = n + f.delay;
    const int full0 = std::min(f.delay, steps), full1 = std::max(full0, n);
    for (int s = 0; s < full0; ++s) stepTwo<S, G, O, true>(f, inA, inB, outA, outB, n, s);
    for (int s = full0; s < full1; ++s) stepTwo<S, G, O, false>(f, inA, inB, outA, outB, n, s);
    for (int s = full1; s < steps; ++s) stepTwo<S, G, O, true>(f, inA, inB, outA, outB, n, s);

    _mm256_store_pd(y1, f.y1l), _mm256_store_pd(y1 + 4, f.y1h);
    _mm256_store_pd(y2, f.y2l), _mm256_store_pd(y2 + 4, f.y2h);
    for (int k = 0; k < pa.k; ++k) pa.s[k]->y1 = y1[k], pa.s[k]->y2 = y2[k];
    for (int k = 0; k < pb.k; ++k) pb.s[k]->y1 = y1[kHalf + k], pb.s[k]->y2 = y2[kHalf + k];
    if constexpr (O == 1) *pa.pre[0].hp = f.hpA, *pb.pre[0].hp = f.hpB;
}
#undef OV_WAVE_TARGET

template <int S, bool Hi, int O>
void pick(Plan& p, const float* in, float* out, int n, bool gains)
{
    if (p.mix)
        gains ? kernel<S, Hi, true, true, O>(p, in, out, n) : kernel<S, Hi, false, true, O>(p, in, out, n);
    else
        gains ? kernel<S, Hi, true, false, O>(p, in, out, n) : kernel<S, Hi, false, false, O>(p, in, out, n);
}
template <int S>
void pick(Plan& p, const float* in, float* out, int n, bool gains)
{
    const int ops = p.nPre == 0 && p.nPost == 0 ? 0 : (p.nPre == 1 && p.nPost == 0 && p.pre[0].hp ? 1 : 2);
    if (p.k > 4)
        ops == 0 ? pick<S, true, 0>(p, in, out, n, gains)
                 : (ops == 1 ? pick<S, true, 1>(p, in, out, n, gains) : pick<S, true, 2>(p, in, out, n, gains));
    else
        ops == 0 ? pick<S, false, 0>(p, in, out, n, gains)
                 : (ops == 1 ? pick<S, false, 1>(p, in, out, n, gains) : pick<S, false, 2>(p, in, out, n, gains));
}
} // namespace

bool available() { return g_avx2; }

namespace {
template <int S>
void pickTwo(Plan& a, Plan& b, const float* inA, float* outA, const float* inB, float* outB, int n, bool gains)
{
    const int ops = opsOf(a);
    if (gains)
        ops == 0 ? kernelTwo<S, true, 0>(a, b, inA, outA, inB, outB, n)
                 : (ops == 1 ? kernelTwo<S, true, 1>(a, b, inA, outA, inB, outB, n) : kernelTwo<S, true, 2>(a, b, inA, outA, inB, outB, n));
    else
        ops == 0 ? kernelTwo<S, false, 0>(a, b, inA, outA, inB, outB, n)
                 : (ops == 1 ? kernelTwo<S, false, 1>(a, b, inA, outA, inB, outB, n) : kernelTwo<S, false, 2>(a, b, inA, outA, inB, outB, n));
}

// Passes a and b of at most four lanes each in one eight-lane register; false where that does
// not run (nothing done).
bool runHalves(Plan& a, Plan& b, const float* inA, float* outA, const float* inB, float* outB, int n)
{
    if (!g_avx2 || n <= 0 || a.k <= 0 || a.k > kLanes / 2 || a.mix || !alike(a, b)) return false;
    bool gains = false;
    for (int k = 0; k < a.k; ++k) gains = gains || a.scaled[k];
    // As run(Plan&): interleaved fronts only for longer blocks.
    if (n >= 48)
        pickTwo<2>(a, b, inA, outA, inB, outB, n, gains);
    else
        pickTwo<1>(a, b, inA, outA, inB, outB, n, gains);
    return true;
}
} // namespace

void run(Plan& p, const float* in, float* out, int n)
{
    if (n <= 0 || p.k <= 0) return;
    bool gains = false;
    for (int k = 0; k < p.k; ++k) gains = gains || p.scaled[k];
    // Interleaved fronts pay twice the entry and exit steps: only for longer blocks.
    if (n >= 48)
        pick<2>(p, in, out, n, gains);
    else
        pick<1>(p, in, out, n, gains);
}

namespace {
// A line has at most this many passes: each segment's serial passes and the rows.
constexpr int kMaxPlans = kMaxSegments * ((kMaxSerial + kLanes - 1) / kLanes) + 1;
// Room for a line's passes, each made only when it is used.
struct Plans {
    union {
        Plan p[kMaxPlans];
    };
    Plans() {}
    Plan& operator[](int i) { return p[i]; }
};

// Each segment's sections eight to a pass, its steps after the last of them; the last pass
// also holds the two rows when there are any (with as many serial sections before them as fit).
// The first pass takes the steps before the sections. Returns the number of passes.
int plansOf(Line& l, Plans& plans)
{
    int passes = 0;
    auto serial = [&](Plan& p, int from, int m) {
        for (int i = 0; i < m; ++i) {
            p.s[p.k] = &l.run[from + i];
            p.g[p.k] = l.g[from + i];
            p.scaled[p.k] = l.scaled[from + i];
            p.src[p.k] = p.k - 1;
            p.level[p.k] = p.k;
            ++p.k;
        }
    };
    auto next = [&]() -> Plan& {
        Plan& p = *new (&plans[passes]) Plan();
        if (passes++ == 0) p.pre = l.preOps, p.nPre = l.nPre;
        return p;
    };
    l.segEnd[l.seg] = l.count;
    int begin = 0;
    for (int sg = 0; sg <= l.seg; ++sg) {
        const int end = l.segEnd[sg];
        const bool rows = sg == l.seg && l.branch;
        const int inBranch = rows ? std::min(end - begin, kLanes - 2 * l.branch) : 0;
        const int first = end - inBranch;
        for (int k = begin; k < first; k += kLanes) {
            Plan& p = next();
            const int m = std::min(kLanes, first - k);
            serial(p, k, m);
            p.outA = m - 1;
            if (k + m == first && !rows) p.post = l.postOps[sg], p.nPost = l.nPost[sg];
        }
        if (rows) {
            Plan& p = next();
            serial(p, first, inBranch);
            const int head = p.k - 1, base = p.k;
            for (int r = 0; r < 2; ++r)
                for (int i = 0; i < l.branch; ++i) {
                    p.s[p.k] = r ? &l.runB[i] : &l.runA[i];
                    p.src[p.k] = i ? p.k - 1 : head;
                    p.level[p.k] = base + i;
                    ++p.k;
                }
            p.outA = base + l.branch - 1;
            p.outB = base + 2 * l.branch - 1;
            p.mix = true;
            p.mixA = l.mixA, p.mixB = l.mixB;
            p.post = l.postOps[sg], p.nPost = l.nPost[sg];
        }
        begin = end;
    }
    return passes;
}

// A line without sections (not taken by line(): fewer than three): its steps in turn.
void stepsOnly(const Line& l, const float* src, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        float v = src[i];
        for (int k = 0; k < l.nPre; ++k) v = l.preOps[k](v);
        for (int k = 0; k < l.nPost[0]; ++k) v = l.postOps[0][k](v);
        out[i] = v;
    }
}

void keepAll(Line& l)
{
    for (int i = 0; i < l.count; ++i) l.owner[i]->keep(l.run[i]);
    for (int i = 0; i < l.branch; ++i) l.ownerA[i]->keep(l.runA[i]), l.ownerB[i]->keep(l.runB[i]);
    for (int k = 0; k < l.hpCount; ++k) l.hpOwner[k]->keep(l.hp[k]);
}
} // namespace

void run(Line& l, const float* in, float* out, int n)
{
    Plans plans;
    const int passes = plansOf(l, plans);
    const float* src = in;
    for (int i = 0; i < passes; ++i, src = out) run(plans[i], src, out, n);
    if (passes == 0) stepsOnly(l, src, out, n);
    keepAll(l);
}

void runTwin(Line& a, Line& b, const float* inA, float* outA, const float* inB, float* outB, int n)
{
    Plans pa, pb;
    const int na = plansOf(a, pa), nb = plansOf(b, pb);
    const float *srcA = inA, *srcB = inB;
    const int both = na == nb ? na : 0;
    const bool w = wide();
    for (int i = 0; i < both; ++i, srcA = outA, srcB = outB)
        if (!(w ? runPair(pa[i], pb[i], srcA, outA, srcB, outB, n) : runHalves(pa[i], pb[i], srcA, outA, srcB, outB, n))) {
            run(pa[i], srcA, outA, n);
            run(pb[i], srcB, outB, n);
        }
    for (int i = both; i < na; ++i, srcA = outA) run(pa[i], srcA, outA, n);
    for (int i = both; i < nb; ++i, srcB = outB) run(pb[i], srcB, outB, n);
    if (na == 0) stepsOnly(a, srcA, outA, n);
    if (nb == 0) stepsOnly(b, srcB, outB, n);
    keepAll(a);
    keepAll(b);
}
} // namespace wave

} // namespace Staged

void StagedAmp::process(float** in, float** out, int n)
{
    processWithFade(in, out, n, 1, [&] {
        for (int pos = 0; pos < n; pos += Staged::kMaxBlock) {
            const int m = n - pos < Staged::kMaxBlock ? n - pos : Staged::kMaxBlock;
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

bool StagedAmp::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs)
{
    auto& o = static_cast<StagedAmp&>(twin);
    const int n = mine.iSamples;
    if (n != theirs.iSamples || n <= 0) return false;
    const float* inA = mine.ppIn[0];
    const float* inB = theirs.ppIn[0];
    float* outA = mine.ppOut[0];
    float* outB = theirs.ppOut[0];
    for (int pos = 0; pos < n; pos += Staged::kMaxBlock) {
        const int m = n - pos < Staged::kMaxBlock ? n - pos : Staged::kMaxBlock;
        if (kernelTwin(o, inA + pos, outA + pos, inB + pos, outB + pos, m)) continue;
        if (pos == 0) return false;
        kernel(inA + pos, outA + pos, m);
        o.kernel(inB + pos, outB + pos, m);
    }
    return true;
}
