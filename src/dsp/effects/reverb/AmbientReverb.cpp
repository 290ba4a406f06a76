#include "dsp/effects/reverb/AmbientReverb.h"

#include "dsp/effects/reverb/LaneRuns.h"
#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr float kTypeValues[] = {0.f, 0.15f, 0.25f, 0.35f, 0.45f};
const wchar_t* const kTypeLabels[] = {L"Plate", L"PlateMod", L"Shimmer", L"Shine", L"Pherb"};
int decodeType(float v) { return std::clamp(int(v * 10.f), 0, 4); }
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.6f),
    DSPLib::choice(L"3", 0.2f, kTypeValues, kTypeLabels, 0, nullptr, decodeType),
};

struct VoiceRow {
    float early, tank, damp, wet, earlyQ, shelfDb, shelfHz, shelfQ;
};
constexpr VoiceRow kVoices[5] = {
    {0.499f, 0.999f, 0.07f, 0.7f, 2.f, 3.f, 2500.f, 2.f},   {0.499f, 0.999f, 0.07f, 0.7f, 2.f, 3.f, 2500.f, 2.f},
    {0.699f, 0.999f, 0.06f, 0.5f, 1.f, -6.f, 2000.f, 1.f},  {0.699f, 0.999f, 0.06f, 0.5f, 1.f, -6.f, 2000.f, 1.f},
    {0.699f, 0.999f, 0.08f, 0.32f, 1.f, -12.f, 1800.f, 1.f},
};

// Four samples at a time, the same float operations per sample as the plain loops (the compiler
// leaves these scalar at this level).
using reverb::V4;
using reverb::load4;
using reverb::store4;
// Eight at a time where AVX runs, the same operations per sample (no FMA in this target); each
// returns how many samples it did, the four-lane loops take the rest.
const bool g_avx = lanes::hasAvx();
#define OV_AVX __attribute__((target("avx")))
OV_AVX int midOf8(const float* a, const float* b, float* s, int n) {
    const __m256 h = _mm256_set1_ps(0.5f);
    int k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(s + k, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k)), h));
    return k;
}
OV_AVX int feedMix8(float* o, const float* w, const float* d, float g, const float* r, int n) {
    const __m256 gv = _mm256_set1_ps(g);
    int k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(o + k, _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(w + k), _mm256_loadu_ps(d + k)),
                                              _mm256_mul_ps(gv, _mm256_loadu_ps(r + k))));
    return k;
}
OV_AVX int levels8(float* o, const float* e, float ge, float gt, float m, int n) {
    const __m256 a = _mm256_set1_ps(ge), b = _mm256_set1_ps(gt), c = _mm256_set1_ps(m);
    int k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(o + k, _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(e + k), a),
                                                            _mm256_mul_ps(_mm256_loadu_ps(o + k), b)),
                                              c));
    return k;
}
OV_AVX int flushAdd8(float* o, const float* d, int n) {
    const __m256 abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), tiny = _mm256_set1_ps(1e-30f);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 v = _mm256_loadu_ps(o + k);
        const __m256 f = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(v, abs), tiny, _CMP_LT_OQ), v);
        _mm256_storeu_ps(o + k, _mm256_add_ps(f, _mm256_loadu_ps(d + k)));
    }
    return k;
}
#undef OV_AVX

// The vibrato's state for vibratoGroups.
struct Vibrato {
    float depth, target, base, rate, fs;
    int counter, pos, tableSize;
    const float* table;
};
// piece's vibrato eight samples at a time where AVX2 runs, from sample k while whole groups
// qualify: neither the LFO counter nor the ring position restarts inside the group, and every
// delay lies in (0, ring - 16), so each sample reads only ring entries written at or before it
// (the group's writes can all go first). Per sample the operations of the plain loop; returns
// the samples done.
__attribute__((target("avx2"))) int vibratoGroups(Vibrato& v, float* const* out, float* const* ring, int c, int k,
                                                  int n) {
    constexpr int R = fxAmbientReverb::kVibratoRing;
    const int start = k;
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 base = _mm256_set1_ps(v.base), ringF = _mm256_set1_ps(float(R)), one = _mm256_set1_ps(1.f),
                 half = _mm256_set1_ps(0.5f), lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(float(R - 16));
    for (; k + 8 <= n; k += 8) {
        if (v.counter < 0 || v.counter + 8 >= v.tableSize || !(float(v.counter + 8) * v.rate < v.fs) || v.pos < 0 ||
            v.pos + 8 >= R)
            break;
        alignas(32) float dep[8];
        float d = v.depth;
        for (int j = 0; j < 8; ++j) {
            d += (v.target - d) * 0.0005f;
            dep[j] = d;
        }
        const __m256 delay = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(v.table + v.counter), _mm256_load_ps(dep)), base);
        const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(delay, lo, _CMP_GT_OQ), _mm256_cmp_ps(delay, hi, _CMP_LT_OQ));
        if (_mm256_movemask_ps(ok) != 0xff) break;
        __m256 r = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(v.pos), iota)), delay);
        r = _mm256_blendv_ps(r, _mm256_add_ps(r, ringF), _mm256_cmp_ps(r, lo, _CMP_LT_OQ));
        const __m256i i = _mm256_max_epi32(_mm256_setzero_si256(),
                                           _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_floor_ps(r)), _mm256_set1_epi32(R - 1)));
        const __m256 f = _mm256_sub_ps(r, _mm256_cvtepi32_ps(i));
        const __m256i i1 = _mm256_add_epi32(i, _mm256_set1_epi32(1));
        const __m256i next = _mm256_andnot_si256(_mm256_cmpgt_epi32(i1, _mm256_set1_epi32(R - 1)), i1);
        const __m256 g = _mm256_sub_ps(one, f);
        for (int ch = 0; ch < c; ++ch) {
            const __m256 o = _mm256_loadu_ps(out[ch] + k);
            _mm256_storeu_ps(ring[ch] + v.pos, o);
            const __m256 a = _mm256_i32gather_ps(ring[ch], i, 4), b = _mm256_i32gather_ps(ring[ch], next, 4);
            _mm256_storeu_ps(out[ch] + k, _mm256_add_ps(_mm256_mul_ps(half, o),
                                                        _mm256_mul_ps(half, _mm256_add_ps(_mm256_mul_ps(g, a),
                                                                                          _mm256_mul_ps(f, b)))));
        }
        v.depth = d;
        v.counter += 8;
        v.pos += 8;
    }
    return k - start;
}
const bool g_avx2 = lanes::hasAvx2();

// s = (a + b) * 0.5.
void midOf(const float* a, const float* b, float* s, int n) {
    int k = g_avx ? midOf8(a, b, s, n) : 0;
    for (; k + 4 <= n; k += 4) store4(s + k, (load4(a + k) + load4(b + k)) * 0.5f);
    for (; k < n; ++k) s[k] = (a[k] + b[k]) * 0.5f;
}
// o = (w + d) + g * r.
void feedMix(float* o, const float* w, const float* d, float g, const float* r, int n) {
    int k = g_avx ? feedMix8(o, w, d, g, r, n) : 0;
    for (; k + 4 <= n; k += 4) store4(o + k, (load4(w + k) + load4(d + k)) + g * load4(r + k));
    for (; k < n; ++k) o[k] = (w[k] + d[k]) + g * r[k];
}
// o = (e * ge + o * gt) * m.
void levels(float* o, const float* e, float ge, float gt, float m, int n) {
    int k = g_avx ? levels8(o, e, ge, gt, m, n) : 0;
    for (; k + 4 <= n; k += 4) store4(o + k, (load4(e + k) * ge + load4(o + k) * gt) * m);
    for (; k < n; ++k) o[k] = (e[k] * ge + o[k] * gt) * m;
}
// o = flush(o) + d.
void flushAdd(float* o, const float* d, int n) {
    int k = g_avx ? flushAdd8(o, d, n) : 0;
    for (; k + 4 <= n; k += 4) store4(o + k, reverb::flush4(load4(o + k)) + load4(d + k));
    for (; k < n; ++k) o[k] = reverb::flush(o[k]) + d[k];
}
// One section for both channels (left in lane 0, right in lane 1), as BiquadLanes::run2 steps
// it: float products, the recursion in double, the output rounded to float.
struct PairSection {
    __m128 b0, b1, b2;
    __m128d a1, a2, s1, s2;
    PairSection(const FiltBiquad& l, const FiltBiquad& r, const BiquadLanes::Memory& ml,
                const BiquadLanes::Memory& mr)
        : b0(_mm_setr_ps(l.getB0(), r.getB0(), 0.f, 0.f)), b1(_mm_setr_ps(l.getB1(), r.getB1(), 0.f, 0.f)),
          b2(_mm_setr_ps(l.getB2(), r.getB2(), 0.f, 0.f)), a1(_mm_setr_pd(l.getA1(), r.getA1())),
          a2(_mm_setr_pd(l.getA2(), r.getA2())), s1(_mm_setr_pd(ml.s1, mr.s1)), s2(_mm_setr_pd(ml.s2, mr.s2)) {}
    // Two FiltBiquad::Run stages on two streams (lane 0 a, lane 1 b): Run's operations.
    PairSection(const FiltBiquad::Run& a, const FiltBiquad::Run& b)
        : b0(_mm_setr_ps(a.b0, b.b0, 0.f, 0.f)), b1(_mm_setr_ps(a.b1, b.b1, 0.f, 0.f)),
          b2(_mm_setr_ps(a.b2, b.b2, 0.f, 0.f)), a1(_mm_setr_pd(a.a1, b.a1)), a2(_mm_setr_pd(a.a2, b.a2)),
          s1(_mm_setr_pd(a.y1, b.y1)), s2(_mm_setr_pd(a.y2, b.y2)) {}
    void keep(FiltBiquad::Run& a, FiltBiquad::Run& b) const {
        alignas(16) double v[2];
        _mm_store_pd(v, s1);
        a.y1 = v[0], b.y1 = v[1];
        _mm_store_pd(v, s2);
        a.y2 = v[0], b.y2 = v[1];
    }
    __m128 operator()(__m128 x) {
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
        s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
        return _mm_cvtpd_ps(y);
    }
    __attribute__((target("avx,fma"), always_inline)) inline __m128 fused(__m128 x) {
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        s1 = _mm_fnmadd_pd(a1, y, _mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, x))));
        s2 = _mm_fnmadd_pd(a2, y, _mm_cvtps_pd(_mm_mul_ps(b2, x)));
        return _mm_cvtpd_ps(y);
    }
    void keep(BiquadLanes::Memory& ml, BiquadLanes::Memory& mr) const {
        alignas(16) double v[2];
        _mm_store_pd(v, s1);
        ml.s1 = v[0], mr.s1 = v[1];
        _mm_store_pd(v, s2);
        ml.s2 = v[0], mr.s2 = v[1];
    }
};

// Four sections side by side (lanes 0..3), PairSection's operations in each lane: the early
// shelf, the feed's peak (or an idle lane) and the two tank shelves of one sample in one step.
struct QuadSection {
    __m128 b0, b1, b2;
    __m256d a1, a2, s1, s2;
    __attribute__((target("avx"), always_inline)) inline QuadSection(const FiltBiquad::Run& e, const FiltBiquad::Run& p,
                                               const FiltBiquad& l, const FiltBiquad& r,
                                               const BiquadLanes::Memory& ml, const BiquadLanes::Memory& mr)
        : b0(_mm_setr_ps(e.b0, p.b0, l.getB0(), r.getB0())), b1(_mm_setr_ps(e.b1, p.b1, l.getB1(), r.getB1())),
          b2(_mm_setr_ps(e.b2, p.b2, l.getB2(), r.getB2())),
          a1(_mm256_setr_pd(e.a1, p.a1, l.getA1(), r.getA1())), a2(_mm256_setr_pd(e.a2, p.a2, l.getA2(), r.getA2())),
          s1(_mm256_setr_pd(e.y1, p.y1, ml.s1, mr.s1)), s2(_mm256_setr_pd(e.y2, p.y2, ml.s2, mr.s2)) {}
    __attribute__((target("avx"), always_inline)) inline __m128 operator()(__m128 x) {
        const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        s1 = _mm256_sub_pd(_mm256_add_pd(s2, _mm256_cvtps_pd(_mm_mul_ps(b1, x))), _mm256_mul_pd(a1, y));
        s2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(b2, x)), _mm256_mul_pd(a2, y));
        return _mm256_cvtpd_ps(y);
    }
    // The same with the recursion's products fused into its sums (one rounding fewer, in double).
    __attribute__((target("avx,fma"), always_inline)) inline __m128 fused(__m128 x) {
        const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        s1 = _mm256_fnmadd_pd(a1, y, _mm256_add_pd(s2, _mm256_cvtps_pd(_mm_mul_ps(b1, x))));
        s2 = _mm256_fnmadd_pd(a2, y, _mm256_cvtps_pd(_mm_mul_ps(b2, x)));
        return _mm256_cvtpd_ps(y);
    }
    __attribute__((target("avx"), always_inline)) inline void keep(FiltBiquad::Run& e, FiltBiquad::Run& p,
                                                                   BiquadLanes::Memory& ml,
                                                                   BiquadLanes::Memory& mr) const {
        alignas(32) double v[4];
        _mm256_store_pd(v, s1);
        e.y1 = v[0], p.y1 = v[1], ml.s1 = v[2], mr.s1 = v[3];
        _mm256_store_pd(v, s2);
        e.y2 = v[0], p.y2 = v[1], ml.s2 = v[2], mr.s2 = v[3];
    }
};

// shelvesAndTone with the early shelf, the peak and the tank shelves in one QuadSection (without
// the feed its lane 1 idles on zeros, from rest), set-up and memories included;
// shelvesAndToneQuadFused the same with FMA in the recursions.
#pragma GCC push_options
#pragma GCC target("avx")
#define SHELVES_TONE_FUSED 0
#define SHELVES_TONE_NAME shelvesAndToneQuad
#include "dsp/effects/reverb/AmbientShelvesTone.inc"
#undef SHELVES_TONE_NAME
#undef SHELVES_TONE_FUSED
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx,fma")
#define SHELVES_TONE_FUSED 1
#define SHELVES_TONE_NAME shelvesAndToneQuadFused
#include "dsp/effects/reverb/AmbientShelvesTone.inc"
#undef SHELVES_TONE_NAME
#undef SHELVES_TONE_FUSED
#pragma GCC pop_options

const bool g_fma = lanes::hasAvx2Fma();

// The same front without the levels and the tone: the early shelf (and with Feed the feed's
// peak) and the tank shelves of one sample in one QuadSection step, for the voices whose tank
// output goes through the vibrato or the phaser before the levels.
template <bool Feed>
__attribute__((target("avx"))) void shelvesQuad(FiltBiquad& earlyShelf, FiltBiquad& peak, const FiltBiquad* shelves,
                                                BiquadLanes::Memory* shelfMem, float* __restrict l,
                                                float* __restrict r, float* early, const float* mono, float* feed,
                                                int n) {
    FiltBiquad::Run es = earlyShelf.run(), pk = peak.run();
    if (!Feed) {
        pk = es;
        pk.y1 = pk.y2 = 0.0;
    }
    QuadSection quad(es, pk, shelves[0], shelves[1], shelfMem[0], shelfMem[1]);
    for (int k = 0; k < n; ++k) {
        const __m128 a = Feed ? _mm_unpacklo_ps(_mm_load_ss(early + k), _mm_load_ss(mono + k)) : _mm_load_ss(early + k);
        const __m128 f = quad(_mm_movelh_ps(a, _mm_unpacklo_ps(_mm_load_ss(l + k), _mm_load_ss(r + k))));
        _mm_store_ss(early + k, f);
        if (Feed) _mm_store_ss(feed + k, _mm_movehdup_ps(f));
        const __m128 s = _mm_movehl_ps(f, f);
        _mm_store_ss(l + k, s);
        _mm_store_ss(r + k, _mm_movehdup_ps(s));
    }
    quad.keep(es, pk, shelfMem[0], shelfMem[1]);
    earlyShelf.keep(es);
    if (Feed) peak.keep(pk);
}

// Chain<1>::process of one section per channel with memories ml, mr: both channels at once, or
// channel 0 alone.
void sectionPair(const FiltBiquad& l, const FiltBiquad& r, BiquadLanes::Memory& ml, BiquadLanes::Memory& mr,
                 float* x0, float* x1, int n, int c) {
    const FiltBiquad* fl[1] = {&l};
    const FiltBiquad* fr[1] = {&r};
    BiquadLanes::Memory* pl[1] = {&ml};
    BiquadLanes::Memory* pr[1] = {&mr};
    if (c >= 2)
        BiquadLanes::run2<1>(fl, pl, fr, pr, x0, x1, n);
    else
        BiquadLanes::run<1>(fl, pl, x0, x0, n);
}
// The return's high-pass then low-pass (BiquadLanes::run<2>'s operations), then the flush; in
// place. The high-pass of sample i + 2 and the low-pass of sample i share a register (lanes 0
// and 1), so the two recursions overlap; the low-pass takes the high-pass output of two steps
// before, so neither recursion waits for the other's conversions. The first two high-passes and
// the last two low-passes run alone; n >= 3.
void returnChain(const FiltBiquad& hp, const FiltBiquad& lp, BiquadLanes::Memory* m, float* x, int n) {
    const float hb0 = hp.getB0(), hb1 = hp.getB1(), hb2 = hp.getB2();
    const float lb0 = lp.getB0(), lb1 = lp.getB1(), lb2 = lp.getB2();
    const double ha1 = hp.getA1(), ha2 = hp.getA2(), la1 = lp.getA1(), la2 = lp.getA2();
    double h1 = m[0].s1, h2 = m[0].s2, l1 = m[1].s1, l2 = m[1].s2;
    const auto high = [&](float v) {
        const double y = static_cast<double>(hb0 * v) + h1;
        h1 = h2 + static_cast<double>(hb1 * v) - ha1 * y;
        h2 = static_cast<double>(hb2 * v) - ha2 * y;
        return static_cast<float>(y);
    };
    const auto low = [&](float u) {
        const double z = static_cast<double>(lb0 * u) + l1;
        l1 = l2 + static_cast<double>(lb1 * u) - la1 * z;
        l2 = static_cast<double>(lb2 * u) - la2 * z;
        return reverb::flush(static_cast<float>(z));
    };
    // Lane 0 of back2 and back1: the high-pass outputs of the two samples before the next one.
    __m128 back2 = _mm_set_ss(high(x[0]));
    __m128 back1 = _mm_set_ss(high(x[1]));
    const __m128 b0 = _mm_setr_ps(hb0, lb0, 0.f, 0.f), b1 = _mm_setr_ps(hb1, lb1, 0.f, 0.f),
                 b2 = _mm_setr_ps(hb2, lb2, 0.f, 0.f);
    const __m128d a1 = _mm_setr_pd(ha1, la1), a2 = _mm_setr_pd(ha2, la2);
    __m128d s1 = _mm_setr_pd(h1, l1), s2 = _mm_setr_pd(h2, l2);
    for (int i = 0; i + 2 < n; ++i) {
        const __m128 in = _mm_unpacklo_ps(_mm_load_ss(x + i + 2), back2);
        const __m128d w = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, in)), s1);
        s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, in))), _mm_mul_pd(a1, w));
        s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, in)), _mm_mul_pd(a2, w));
        const __m128 out = _mm_cvtpd_ps(w);
        x[i] = reverb::flush(_mm_cvtss_f32(_mm_shuffle_ps(out, out, 1)));
        back2 = back1;
        back1 = out;
    }
    h1 = _mm_cvtsd_f64(s1), h2 = _mm_cvtsd_f64(s2);
    l1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1)), l2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
    x[n - 2] = low(_mm_cvtss_f32(back2));
    x[n - 1] = low(_mm_cvtss_f32(back1));
    m[0].s1 = h1, m[0].s2 = h2, m[1].s1 = l1, m[1].s2 = l2;
}
} // namespace

template <bool Feed>
void fxAmbientReverb::shelvesAndTone(float** out, float* early, const float* mono, float* feed, int n) {
    // Per sample: the early shelf (the feed's peak), the tank shelves, levels and the tone, each
    // with the operations of its own pass; the passes' recursions no longer wait on each other.
    float* __restrict l = out[0];
    float* __restrict r = out[1];
    if (g_fma) {
        shelvesAndToneQuadFused<Feed>(m_earlyShelf, m_shimPeak, m_tankShelf, m_tankShelfMem, m_tone, m_toneMem, l, r,
                                      early, mono, feed, m_earlyLevel, m_tankLevel, m_mix, n);
        return;
    }
    if (BiquadLanes::detail::avx) {
        shelvesAndToneQuad<Feed>(m_earlyShelf, m_shimPeak, m_tankShelf, m_tankShelfMem, m_tone, m_toneMem, l, r, early,
                                 mono, feed, m_earlyLevel, m_tankLevel, m_mix, n);
        return;
    }
    FiltBiquad::Run es = m_earlyShelf.run(), pk = m_shimPeak.run();
    PairSection shelf(m_tankShelf[0], m_tankShelf[1], m_tankShelfMem[0], m_tankShelfMem[1]);
    PairSection tone(m_tone[0], m_tone[1], m_toneMem[0], m_toneMem[1]);
    const __m128 ge = _mm_set1_ps(m_earlyLevel), gt = _mm_set1_ps(m_tankLevel), mix = _mm_set1_ps(m_mix);
    // With the feed, the early shelf and the peak share a register (lane 0 and 1).
    PairSection shelfPeak(es, pk);
    for (int k = 0; k < n; ++k) {
        __m128 ev;
        if (Feed) {
            const __m128 f = shelfPeak(_mm_setr_ps(early[k], mono[k], 0.f, 0.f));
            _mm_store_ss(early + k, f);
            _mm_store_ss(feed + k, _mm_shuffle_ps(f, f, 1));
            ev = _mm_shuffle_ps(f, f, 0);
        } else {
            const float e = es(early[k]);
            early[k] = e;
            ev = _mm_set1_ps(e);
        }
        const __m128 s = shelf(_mm_setr_ps(l[k], r[k], 0.f, 0.f));
        const __m128 lv = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(ev, ge), _mm_mul_ps(s, gt)), mix);
        alignas(16) float o[4];
        _mm_store_ps(o, tone(lv));
        l[k] = o[0];
        r[k] = o[1];
    }
    if (Feed) shelfPeak.keep(es, pk);
    m_earlyShelf.keep(es);
    if (Feed) m_shimPeak.keep(pk);
    shelf.keep(m_tankShelfMem[0], m_tankShelfMem[1]);
    tone.keep(m_toneMem[0], m_toneMem[1]);
}

fxAmbientReverb::fxAmbientReverb() : ParamFx(kParams) {
    for (auto* b : {&m_early, &m_mono, &m_work, &m_ret}) b->resizeTo(kStep);
    // The shimmer's engines take the fast per-bin forms: the output stays within 1e-6 (rms) of
    // the exact forms'.
    m_shift.allowLooseRounding();
    m_smooth.allowLooseRounding();
    m_crystal.allowFusedRounding();
    onSampleRateChanged();
    applyDefaults();
}

void fxAmbientReverb::applyVoice(int v) {
    const VoiceRow& r = kVoices[v];
    m_roomLo = 0.82f;
    m_roomHi = 0.96f;
    m_tank.setroomsize(0.82f + 0.14f * m_decay);
    m_earlyLevel = r.early;
    m_tankLevel = r.tank;
    m_tank.setdamp(r.damp);
    m_tank.setwet(r.wet);
    m_earlyShelf.setHS(-12.5f, 1424.f, r.earlyQ);
    for (auto& f : m_tankShelf) f.setHS(r.shelfDb, r.shelfHz, r.shelfQ);
}

void fxAmbientReverb::onParameter(int index, float v) {
    switch (index) {
    case 0: m_mix = v; break;
    case 1:
        m_toneHz = 9500.f * v + 500.f;
        for (auto& f : m_tone) f.setLP(0.f, m_toneHz, 0.7f);
        break;
    case 2:
        m_decay = v;
        m_tank.setroomsize(m_roomLo + (m_roomHi - m_roomLo) * v);
        m_returnGain = float(0.3 + 0.2 * double(v));
        m_crystal.setFeedback(float(0.8 + 0.13 * double(v)));
        break;
    case 3:
        m_voice = decodeType(v);
        applyVoice(m_voice);
        break;
    default: break;
    }
}

bool fxAmbientReverb::s_lfoTables = true;
bool fxAmbientReverb::s_vibratoGroups = true;

void fxAmbientReverb::buildLfoTables() {
    const float fs = dspRate();
    m_vibCos.clear();
    m_phSin.clear();
    m_lfoRate = 0.f;
    // A period lasts fs / 1.2 samples: above this the tables would take megabytes.
    if (!(fs > 0.f && fs <= 192000.f)) return;
    // Each counter runs from 0 and restarts once counter * rate reaches fs, as in piece.
    for (int k = 0;;) {
        m_vibCos.push_back(std::cos(float(k) * (2.f * float(LibCommon::pi) * m_vibRate) / fs));
        if (float(++k) * m_vibRate >= fs) break;
    }
    for (int k = 0;;) {
        m_phSin.push_back(std::sin(float(k) * (2.f * float(LibCommon::pi) * m_phRate) / fs));
        if (float(++k) * m_phRate >= fs) break;
    }
    m_lfoRate = fs;
}

void fxAmbientReverb::onSampleRateChanged() {
    const float rate = dspRate();
    buildLfoTables();
    m_baseDelay = float(0.0021 * double(rate));
    m_depthTarget = float(double(0.002f * rate) * 0.3);
    m_shift.setSampleRate(rate);
    m_shift.setSemitone(12.f);
    m_crystal.setSampleRate(rate);
    m_crystal.setSemitone(12.f);
    m_crystal.setWetLevel(1.f);
    m_crystal.setDryLevel(1.f);
    m_crystal.setFeedback(0.92f);
    m_crystal.setDelayTime(0.f);
    m_crystal.setSliceTime(0.3f);
    m_smooth.setSampleRate(rate);
    // At the rates the processors took (they refuse some).
    m_feedRate.prepare(m_smooth.getSampleRate());
    m_retRate.prepare(m_shift.getSampleRate());
    m_smooth.setSemitone(0.f);
    m_smooth.setAttack(0.001f);
    m_smooth.setDecay(0.05f);
    m_shimPeak.setPK(6.f, 200.f, 0.5f);
    m_shimLP.setLP(0.f, 4500.f, 0.7f);
    m_shimHP.setHP(0.f, 40.f, 0.7f);
    m_tank.setSampleRate(int(rate));
    reset();
}

void fxAmbientReverb::reset() {
    // Every signal state is cleared, so a power switch never brings back an old tail (the
    // shimmer return and the vibrato included).
    std::fill(std::begin(m_ring), std::end(m_ring), 0.f);
    for (auto* b : {&m_early, &m_mono, &m_work, &m_ret}) b->clear();
    m_tank.mute();
    std::memset(m_sections, 0, sizeof m_sections);
    for (auto& ch : m_sections)
        for (auto& s : ch) s[0] = 1.f;
    m_phState[0] = m_phState[1] = 0.f;
    m_phCounter = m_vibCounter = 0;
    std::memset(m_vib, 0, sizeof m_vib);
    m_vibPos = 0;
    m_depth = 0.f;
    for (float* b : {m_feedIn, m_feedOut, m_retIn, m_retOut}) std::fill(b, b + kStep, 0.f);
    m_gridPos = 0;
    m_shift.reset();
    m_smooth.reset();
    m_feedRate.reset();
    m_retRate.reset();
    m_crystal.reset();
    for (auto* f : {&m_tankShelf[0], &m_tankShelf[1], &m_earlyShelf, &m_tone[0], &m_tone[1], &m_shimLP, &m_shimHP,
                    &m_shimPeak})
        f->clearState();
    for (auto* m : {&m_tankShelfMem[0], &m_tankShelfMem[1], &m_toneMem[0], &m_toneMem[1]}) m->clear();
    for (auto& m : m_returnMem) m.clear();
}

void fxAmbientReverb::piece(float** in, float** out, int c, int n) {
    float* early = m_early.data;
    float* mono = m_mono.data;
    if (c == 1)
        std::memcpy(mono, in[0], sizeof(float) * size_t(n));
    else
        midOf(in[0], in[1], mono, n);
    // Dry copies: the output may be the input.
    float dry[2][kStep];
    for (int ch = 0; ch < c; ++ch) std::memcpy(dry[ch], in[ch], sizeof(float) * size_t(n));
    m_pos = reverb::tapRun<kTaps>(m_ring, kRing, m_pos, kTapGain, kTapDelay, 0.3, mono, early, n);

    const bool shimmer = m_voice == Shimmer || m_voice == Shine;
    // Nothing between the tank shelves and the levels: one pass from the early shelf to the tone.
    const bool onePass = c == 2 && (m_voice == Plate || m_voice == Shimmer);
    // Otherwise in stereo the early shelf (and the peak) run beside the tank shelves, after the tank.
    const bool fused = !onePass && c == 2 && BiquadLanes::detail::avx;
    if (shimmer) {
        // The feed and the return run through their processors in whole 64-sample steps of
        // the stream (the pitch processors' output depends on how their input is split), so
        // both come 64 samples late; a piece never crosses a step.
        const int q = m_gridPos;
        float* feed = m_feedIn + q;
        if (!onePass && !fused) {
            // The early shelf and the feed's peak filter in one register (lanes 0 and 1).
            FiltBiquad::Run es = m_earlyShelf.run(), pk = m_shimPeak.run();
            PairSection both(es, pk);
            for (int k = 0; k < n; ++k) {
                const __m128 f = both(_mm_setr_ps(early[k], mono[k], 0.f, 0.f));
                _mm_store_ss(early + k, f);
                _mm_store_ss(feed + k, _mm_shuffle_ps(f, f, 1));
            }
            both.keep(es, pk);
            m_earlyShelf.keep(es);
            m_shimPeak.keep(pk);
        }
        for (int ch = 0; ch < c; ++ch) feedMix(out[ch], m_feedOut + q, dry[ch], m_returnGain, m_retOut + q, n);
        m_tank.vDSP_process(out, out, c, n);
        if (c == 1)
            std::memcpy(m_retIn + q, out[0], sizeof(float) * size_t(n));
        else
            midOf(out[0], out[1], m_retIn + q, n);
        if (onePass)
            shelvesAndTone<true>(out, early, mono, feed, n);
        else if (fused)
            shelvesQuad<true>(m_earlyShelf, m_shimPeak, m_tankShelf, m_tankShelfMem, out[0], out[1], early, mono, feed, n);
        if (q + n == kStep) {
            m_crystal.process(m_feedIn, m_feedOut, kStep);
            const float *xf = nullptr, *xr = nullptr;
            int m = 0;
            if (m_smooth.inputMatches(m_feedRate) && m_shift.inputMatches(m_retRate) &&
                pv::RateIn::convertTwo(m_feedRate, m_feedOut, xf, m_retRate, m_retIn, xr, kStep, m)) {
                m_smooth.processConvertedBy(m_feedRate, xf, m, m_feedOut, kStep);
                m_shift.processConvertedBy(m_retRate, xr, m, m_retOut, kStep);
            } else {
                m_smooth.process(m_feedOut, m_feedOut, kStep);
                m_shift.process(m_retIn, m_retOut, kStep);
            }
            static_assert(kStep >= 3);
            returnChain(m_shimHP, m_shimLP, m_returnMem, m_retOut, kStep);
        }
    } else {
        if (!onePass && !fused) m_earlyShelf.process(early, early, n);
        float* din[2] = {dry[0], dry[c - 1]};
        m_tank.vDSP_process(din, out, c, n);
        if (onePass)
            shelvesAndTone<false>(out, early, mono, nullptr, n);
        else if (fused)
            shelvesQuad<false>(m_earlyShelf, m_shimPeak, m_tankShelf, m_tankShelfMem, out[0], out[1], early, mono,
                               nullptr, n);
    }
    if (onePass) {
        for (int ch = 0; ch < c; ++ch) flushAdd(out[ch], dry[ch], n);
        return;
    }
    if (!fused)
        sectionPair(m_tankShelf[0], m_tankShelf[1], m_tankShelfMem[0], m_tankShelfMem[1], out[0], out[c - 1], n, c);

    const float fs = dspRate();
    // The tables hold every counter value the LFOs reach at the rate they were built for.
    const bool tables = s_lfoTables && fs == m_lfoRate;
    bool toned = false; // the levels and the tone done in the phaser's loop
    if (m_voice == PlateMod || m_voice == Shine) {
        Vibrato v{0.f, m_depthTarget, m_baseDelay, m_vibRate, fs, 0, 0, int(m_vibCos.size()), m_vibCos.data()};
        float* rings[2] = {m_vib[0], m_vib[1]};
        for (int k = 0; k < n; ++k) {
            if (tables && g_avx2 && s_vibratoGroups) {
                v.depth = m_depth, v.counter = m_vibCounter, v.pos = m_vibPos;
                k += vibratoGroups(v, out, rings, c, k, n);
                m_depth = v.depth, m_vibCounter = v.counter, m_vibPos = v.pos;
                if (k >= n) break;
            }
            m_depth += (m_depthTarget - m_depth) * 0.0005f;
            const float cv = tables && size_t(m_vibCounter) < m_vibCos.size() ? m_vibCos[size_t(m_vibCounter)]
                                   : std::cos(float(m_vibCounter) * (2.f * float(LibCommon::pi) * m_vibRate) / fs);
            const float delay = cv * m_depth + m_baseDelay;
            if (float(++m_vibCounter) * m_vibRate >= fs) m_vibCounter = 0;
            float r = float(m_vibPos) - delay;
            if (r < 0.f) r += float(kVibratoRing);
            int i = std::clamp(int(std::floor(r)), 0, kVibratoRing - 1);
            const float f = r - float(i);
            const int next = i + 1 >= kVibratoRing ? 0 : i + 1;
            for (int ch = 0; ch < c; ++ch) {
                float* ring = m_vib[ch];
                ring[m_vibPos] = out[ch][k];
                out[ch][k] = 0.5f * out[ch][k] + 0.5f * ((1.f - f) * ring[i] + f * ring[next]);
            }
            if (++m_vibPos >= kVibratoRing) m_vibPos = 0;
        }
    } else if (m_voice == Pherb && c == 2 && n > 0) {
        // Both channels side by side (lane 0 left, lane 1 right), each lane the steps of the
        // per-channel loop below, then of the levels and the tone filter (their recursion beside
        // the sections').
        const __m128 fb = _mm_set1_ps(m_phFeedback), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)),
                     tiny = _mm_set1_ps(1e-30f);
        __m128 st = _mm_setr_ps(m_phState[0], m_phState[1], 0.f, 0.f), s1[3], s2[3];
        for (int j = 0; j < 3; ++j) {
            s1[j] = _mm_setr_ps(m_sections[0][j][1], m_sections[1][j][1], 0.f, 0.f);
            s2[j] = _mm_setr_ps(m_sections[0][j][2], m_sections[1][j][2], 0.f, 0.f);
        }
        PairSection tone(m_tone[0], m_tone[1], m_toneMem[0], m_toneMem[1]);
        const __m128 ge = _mm_set1_ps(m_earlyLevel), gt = _mm_set1_ps(m_tankLevel), mix = _mm_set1_ps(m_mix);
        float a = 0.f;
        for (int k = 0; k < n; ++k) {
            const float sn = tables && size_t(m_phCounter) < m_phSin.size() ? m_phSin[size_t(m_phCounter)]
                                    : std::sin(float(m_phCounter) * (2.f * float(LibCommon::pi) * m_phRate) / fs);
            const float lfo = sn * 0.5f + 0.5f;
            if (float(++m_phCounter) * m_phRate >= fs) m_phCounter = 0;
            a = lfo * m_sweep + m_centre;
            const __m128 av = _mm_set1_ps(a);
            __m128 x = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(out[0] + k), _mm_load_ss(out[1] + k)), _mm_mul_ps(fb, st));
            for (int j = 0; j < 3; ++j) {
                const __m128 y = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(av, x), s1[j]), _mm_mul_ps(av, s2[j]));
                s1[j] = x;
                s2[j] = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(y, absMask), tiny), y);
                x = s2[j];
            }
            st = x;
            const __m128 o = tone(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(early[k]), ge), _mm_mul_ps(x, gt)), mix));
            _mm_store_ss(out[0] + k, o);
            _mm_store_ss(out[1] + k, _mm_shuffle_ps(o, o, 1));
        }
        tone.keep(m_toneMem[0], m_toneMem[1]);
        toned = true;
        alignas(16) float v[4];
        _mm_store_ps(v, st);
        m_phState[0] = v[0], m_phState[1] = v[1];
        for (int j = 0; j < 3; ++j) {
            _mm_store_ps(v, s1[j]);
            m_sections[0][j][1] = v[0], m_sections[1][j][1] = v[1];
            _mm_store_ps(v, s2[j]);
            m_sections[0][j][2] = v[0], m_sections[1][j][2] = v[1];
            m_sections[0][j][0] = m_sections[1][j][0] = a;
        }
    } else if (m_voice == Pherb) {
        for (int k = 0; k < n; ++k) {
            const float sn = tables && size_t(m_phCounter) < m_phSin.size() ? m_phSin[size_t(m_phCounter)]
                                    : std::sin(float(m_phCounter) * (2.f * float(LibCommon::pi) * m_phRate) / fs);
            const float lfo = sn * 0.5f + 0.5f;
            if (float(++m_phCounter) * m_phRate >= fs) m_phCounter = 0;
            const float a = lfo * m_sweep + m_centre;
            for (int ch = 0; ch < c; ++ch) {
                float x = out[ch][k] + m_phFeedback * m_phState[ch];
                for (auto& s : m_sections[ch]) {
                    s[0] = a;
                    const float y = reverb::flush(a * x + s[1] - a * s[2]);
                    s[1] = x;
                    s[2] = y;
                    x = y;
                }
                m_phState[ch] = x;
                out[ch][k] = x;
            }
        }
    }
    if (!toned) {
        for (int ch = 0; ch < c; ++ch) levels(out[ch], early, m_earlyLevel, m_tankLevel, m_mix, n);
        sectionPair(m_tone[0], m_tone[1], m_toneMem[0], m_toneMem[1], out[0], out[c - 1], n, c);
    }
    for (int ch = 0; ch < c; ++ch) flushAdd(out[ch], dry[ch], n);
}

void fxAmbientReverb::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int c = std::min(p.iChannels, 2);
        if (c <= 0) return;
        for (int pos = 0; pos < p.iSamples;) {
            const int n = std::min(kStep - m_gridPos, p.iSamples - pos);
            float* in[2] = {p.ppIn[0] + pos, p.ppIn[c - 1] + pos};
            float* out[2] = {p.ppOut[0] + pos, p.ppOut[c - 1] + pos};
            piece(in, out, c, n);
            m_gridPos = (m_gridPos + n) % kStep;
            pos += n;
        }
    });
}

OV_REGISTER_FX(fxAmbientReverb);
