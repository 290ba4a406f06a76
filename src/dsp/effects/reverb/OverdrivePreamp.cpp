#include "dsp/effects/reverb/OverdrivePreamp.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/reverb/ReverbUtil.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

OverdrivePreamp::OverdrivePreamp() {
    m_over.assign(size_t(kFactor * kMaxBlock), 0.f);
    init();
}

void OverdrivePreamp::setLimits(float upper, float lower) {
    m_upper = upper;
    m_lower = lower;
    const float kHi = upper - 0.1f, kLo = lower + 0.1f;
    const float aHi = upper - kHi;
    const float aLo = std::fabs(lower) - std::fabs(kLo);
    // Each knee leaves with slope 1 and bends toward its limit.
    m_clipper = RationalClipper::general(kHi, aHi, 1.f, aHi, kLo, aLo, 1.f, aLo);
}

void OverdrivePreamp::init() {
    for (auto& c : m_ch) {
        c.inHP.setHPF(5.f);
        c.outHP.setHPF(5.f);
        OversampleFrame::setFactor(c.up, c.down, kFactor);
        c.lowShelf.setLS(0.f, 200.f, 1.5f);
        c.highShelf.setHS(0.f, 4000.f, 3.f);
    }
    m_gain = 1.f;
    m_lowDb = m_highDb = 0.f;
    setLimits(10.f, -10.f);
}

void OverdrivePreamp::setDrive(float xf) {
    const double x = xf;
    double db = 0.0, up = 0.5, lo = -0.6, ls = 0.0, hs = 0.0;
    if (x <= 0.25) {
        const double t = 4.0 * x;
        db = 6.0 * t;
        up = 10.0 - 9.5 * t;
        lo = -10.0 + 9.4 * t;
    } else if (x <= 0.5) {
        const double t = 4.0 * (x - 0.25);
        db = 6.0 + 6.0 * t;
        ls = hs = -6.0 * t;
    } else if (x <= 0.75) {
        const double t = 4.0 * (x - 0.5);
        db = 12.0 + 12.0 * t;
        ls = -6.0;
        hs = -6.0 - 6.0 * t;
    } else {
        const double t = 4.0 * (x - 0.75);
        db = 24.0 + 12.0 * t;
        ls = -6.0;
        hs = -12.0;
    }
    m_gain = float(std::pow(10.0, db / 20.0));
    setLimits(float(up), float(lo));
    m_lowDb = float(ls);
    m_highDb = float(hs);
    for (auto& c : m_ch) {
        c.lowShelf.setLS(m_lowDb, 200.f, 1.5f);
        c.highShelf.setHS(m_highDb, 4000.f, 3.f);
    }
}

void OverdrivePreamp::clear() {
    for (auto& c : m_ch) {
        c.inHP.clearState();
        c.outHP.clearState();
        c.lowShelf.clearState();
        c.highShelf.clearState();
        for (auto& m : c.shelfMem) m.clear();
        c.up.clearHistory();
        c.down.clearHistory();
    }
}

namespace {
// FiltOnePole::HPF_Process and two FiltBiquad::process sections on one sample at a time.
struct FrontRun {
    FiltOnePole::HpRun hp;
    float b0[2], b1[2], b2[2];
    double a1[2], a2[2], s1[2], s2[2];
    FrontRun(const FiltOnePole& h, const FiltBiquad* const* f, const BiquadLanes::Memory* m) : hp(h.hpRun()) {
        for (int k = 0; k < 2; ++k) {
            b0[k] = f[k]->getB0();
            b1[k] = f[k]->getB1();
            b2[k] = f[k]->getB2();
            a1[k] = f[k]->getA1();
            a2[k] = f[k]->getA2();
            s1[k] = m[k].s1;
            s2[k] = m[k].s2;
        }
    }
    float operator()(float xn) {
        float x = hp(xn);
        for (int k = 0; k < 2; ++k) {
            const double y = static_cast<double>(b0[k] * x) + s1[k];
            s1[k] = s2[k] + static_cast<double>(b1[k] * x) - a1[k] * y;
            s2[k] = static_cast<double>(b2[k] * x) - a2[k] * y;
            x = static_cast<float>(y);
        }
        return x;
    }
    void keep(FiltOnePole& h, BiquadLanes::Memory* m) const {
        h.keep(hp);
        for (int k = 0; k < 2; ++k) {
            m[k].s1 = s1[k];
            m[k].s2 = s2[k];
        }
    }
};
} // namespace

namespace {
// The follower's next envelope after level d. Both ways computed and one kept by a mask: the
// levels follow the input, so a branch on the comparison mispredicts about as often as it goes
// either way.
inline float followNext(float d, float env, float attack, float release) {
    const __m128 e = _mm_set_ss(env);
    const __m128 rise = _mm_set_ss(env + (d - env) * attack);
    const __m128 fall = _mm_set_ss(env - env * release);
    const __m128 mag = _mm_and_ps(fall, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    const __m128 kept = _mm_andnot_ps(_mm_cmplt_ss(mag, _mm_set_ss(1e-30f)), fall); // reverb::flush
    const __m128 up = _mm_cmpgt_ss(_mm_set_ss(d), e);
    return _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(up, rise), _mm_andnot_ps(up, kept)));
}
inline void followStep(OverdrivePreamp::Follower& f, int i) {
    const float next = followNext(f.level[i], f.env, f.attack, f.release);
    f.env = next;
    f.out[i] = next;
}
} // namespace

namespace {
const bool g_hasAvx = lanes::hasAvx();

// Both channels' fronts as a wavefront in one register: lanes 0 and 1 run the first shelf of the
// two channels, lanes 2 and 3 the second, so at step t the high-passes take sample t, the first
// shelves sample t - 1 and the second sample t - 1 - S. With S = 2 the second shelves take the
// first's output of two steps back, so two steps' float round trips overlap (on longer blocks,
// where that pays for the longer drain). Each lane does FrontRun's operations.
struct PairFront {
    __m128 hc, hx, hy;
    __m128 b0, b1, b2;
    __m256d a1, a2, s1, s2;
    __m128 hyLast, yLast, yOlder;
};

// The follower's envelope in a local (through the owner's it would go to memory and back on
// every sample: the stores to its output may alias it).
struct FollowLocal {
    const float* level;
    float* out;
    float env, attack, release;
};

// One step; Edge: filling or draining, where only the stages on a sample of the block keep
// their results; Follow: the follower steps too.
template <bool Edge, bool Follow, int S>
__attribute__((target("avx"), always_inline)) inline void pairFrontStep(PairFront& p, float* x0, float* x1, int t,
                                                                        int n, FollowLocal& fl, int at) {
    const bool hpOn = !Edge || t < n;
    __m128 hyNow = p.hy;
    if (hpOn) {
        if (Follow) {
            fl.env = followNext(fl.level[at + t], fl.env, fl.attack, fl.release);
            fl.out[at + t] = fl.env;
        }
        const __m128 xn = _mm_setr_ps(x0[t], x1[t], 0.f, 0.f);
        p.hy = _mm_mul_ps(p.hc, _mm_sub_ps(_mm_add_ps(p.hy, xn), p.hx));
        p.hx = xn;
        hyNow = p.hy;
    }
    const __m128 v = _mm_movelh_ps(p.hyLast, S == 2 ? p.yOlder : p.yLast);
    const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(p.b0, v)), p.s1);
    const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(p.s2, _mm256_cvtps_pd(_mm_mul_ps(p.b1, v))), _mm256_mul_pd(p.a1, y));
    const __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(p.b2, v)), _mm256_mul_pd(p.a2, y));
    if (Edge) {
        const bool on1 = t >= 1 && t <= n, on2 = t >= 1 + S && t <= n + S;
        const long long k1 = on1 ? 0 : -1, k2 = on2 ? 0 : -1;
        const __m256d keep = _mm256_castsi256_pd(_mm256_setr_epi64x(k1, k1, k2, k2));
        p.s1 = _mm256_blendv_pd(n1, p.s1, keep);
        p.s2 = _mm256_blendv_pd(n2, p.s2, keep);
    } else {
        p.s1 = n1;
        p.s2 = n2;
    }
    p.yOlder = p.yLast;
    p.yLast = _mm256_cvtpd_ps(y);
    p.hyLast = hyNow;
    if (!Edge || t >= 1 + S) {
        x0[t - 1 - S] = _mm_cvtss_f32(_mm_shuffle_ps(p.yLast, p.yLast, _MM_SHUFFLE(2, 2, 2, 2)));
        x1[t - 1 - S] = _mm_cvtss_f32(_mm_shuffle_ps(p.yLast, p.yLast, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

template <bool Follow, int S>
__attribute__((target("avx"))) void pairFrontAt(FrontRun& a, FrontRun& b, float* x0, float* x1, int n,
                                              OverdrivePreamp::Follower* follow, int at) {
    PairFront p;
    p.hc = _mm_setr_ps(a.hp.c, b.hp.c, 0.f, 0.f);
    p.hx = _mm_setr_ps(a.hp.x, b.hp.x, 0.f, 0.f);
    p.hy = _mm_setr_ps(a.hp.y, b.hp.y, 0.f, 0.f);
    p.b0 = _mm_setr_ps(a.b0[0], b.b0[0], a.b0[1], b.b0[1]);
    p.b1 = _mm_setr_ps(a.b1[0], b.b1[0], a.b1[1], b.b1[1]);
    p.b2 = _mm_setr_ps(a.b2[0], b.b2[0], a.b2[1], b.b2[1]);
    p.a1 = _mm256_setr_pd(a.a1[0], b.a1[0], a.a1[1], b.a1[1]);
    p.a2 = _mm256_setr_pd(a.a2[0], b.a2[0], a.a2[1], b.a2[1]);
    p.s1 = _mm256_setr_pd(a.s1[0], b.s1[0], a.s1[1], b.s1[1]);
    p.s2 = _mm256_setr_pd(a.s2[0], b.s2[0], a.s2[1], b.s2[1]);
    p.hyLast = p.yLast = p.yOlder = _mm_setzero_ps();
    FollowLocal fl{};
    if (Follow) fl = FollowLocal{follow->level, follow->out, follow->env, follow->attack, follow->release};
    int t = 0;
    for (; t < std::min(1 + S, n); ++t) pairFrontStep<true, Follow, S>(p, x0, x1, t, n, fl, at);
    for (; t < n; ++t) pairFrontStep<false, Follow, S>(p, x0, x1, t, n, fl, at);
    for (; t < n + 1 + S; ++t) pairFrontStep<true, Follow, S>(p, x0, x1, t, n, fl, at);
    if (Follow) follow->env = fl.env;
    alignas(16) float hxs[4], hys[4];
    _mm_store_ps(hxs, p.hx);
    _mm_store_ps(hys, p.hy);
    a.hp.x = hxs[0], b.hp.x = hxs[1], a.hp.y = hys[0], b.hp.y = hys[1];
    alignas(32) double v1[4], v2[4];
    _mm256_store_pd(v1, p.s1);
    _mm256_store_pd(v2, p.s2);
    for (int k = 0; k < 2; ++k) {
        a.s1[k] = v1[2 * k], b.s1[k] = v1[2 * k + 1];
        a.s2[k] = v2[2 * k], b.s2[k] = v2[2 * k + 1];
    }
}

template <bool Follow>
void pairFront(FrontRun& a, FrontRun& b, float* x0, float* x1, int n, OverdrivePreamp::Follower* follow, int at) {
    if (n >= 32) pairFrontAt<Follow, 2>(a, b, x0, x1, n, follow, at);
    else pairFrontAt<Follow, 1>(a, b, x0, x1, n, follow, at);
}
} // namespace

void OverdrivePreamp::front(float* const* x, int n, int channels, Follower* follow, int at) {
    const FiltBiquad* const f0[2] = {&m_ch[0].lowShelf, &m_ch[0].highShelf};
    FrontRun a(m_ch[0].inHP, f0, m_ch[0].shelfMem);
    if (channels == 2 && g_hasAvx && n > 0) {
        const FiltBiquad* const f1[2] = {&m_ch[1].lowShelf, &m_ch[1].highShelf};
        FrontRun b(m_ch[1].inHP, f1, m_ch[1].shelfMem);
        if (follow)
            pairFront<true>(a, b, x[0], x[1], n, follow, at);
        else
            pairFront<false>(a, b, x[0], x[1], n, follow, at);
        b.keep(m_ch[1].inHP, m_ch[1].shelfMem);
    } else if (channels == 2) {
        const FiltBiquad* const f1[2] = {&m_ch[1].lowShelf, &m_ch[1].highShelf};
        FrontRun b(m_ch[1].inHP, f1, m_ch[1].shelfMem);
        // The two channels in the lanes of one register, each lane FrontRun's operations.
        float* x0 = x[0];
        float* x1 = x[1];
        const __m128 hc = _mm_setr_ps(a.hp.c, b.hp.c, 0.f, 0.f);
        __m128 hx = _mm_setr_ps(a.hp.x, b.hp.x, 0.f, 0.f), hy = _mm_setr_ps(a.hp.y, b.hp.y, 0.f, 0.f);
        __m128 b0[2], b1[2], b2[2];
        __m128d a1[2], a2[2], s1[2], s2[2];
        for (int k = 0; k < 2; ++k) {
            b0[k] = _mm_setr_ps(a.b0[k], b.b0[k], 0.f, 0.f);
            b1[k] = _mm_setr_ps(a.b1[k], b.b1[k], 0.f, 0.f);
            b2[k] = _mm_setr_ps(a.b2[k], b.b2[k], 0.f, 0.f);
            a1[k] = _mm_setr_pd(a.a1[k], b.a1[k]);
            a2[k] = _mm_setr_pd(a.a2[k], b.a2[k]);
            s1[k] = _mm_setr_pd(a.s1[k], b.s1[k]);
            s2[k] = _mm_setr_pd(a.s2[k], b.s2[k]);
        }
        Follower fw = follow ? *follow : Follower{};
        const bool following = follow != nullptr;
        for (int i = 0; i < n; ++i) {
            if (following) followStep(fw, at + i);
            const __m128 xn = _mm_setr_ps(x0[i], x1[i], 0.f, 0.f);
            hy = _mm_mul_ps(hc, _mm_sub_ps(_mm_add_ps(hy, xn), hx));
            hx = xn;
            __m128 v = hy;
            for (int k = 0; k < 2; ++k) {
                const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0[k], v)), s1[k]);
                s1[k] = _mm_sub_pd(_mm_add_pd(s2[k], _mm_cvtps_pd(_mm_mul_ps(b1[k], v))), _mm_mul_pd(a1[k], y));
                s2[k] = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2[k], v)), _mm_mul_pd(a2[k], y));
                v = _mm_cvtpd_ps(y);
            }
            x0[i] = _mm_cvtss_f32(v);
            x1[i] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        }
        alignas(16) float hxs[4], hys[4];
        _mm_store_ps(hxs, hx);
        _mm_store_ps(hys, hy);
        a.hp.x = hxs[0], b.hp.x = hxs[1], a.hp.y = hys[0], b.hp.y = hys[1];
        for (int k = 0; k < 2; ++k) {
            alignas(16) double v1[2], v2[2];
            _mm_store_pd(v1, s1[k]);
            _mm_store_pd(v2, s2[k]);
            a.s1[k] = v1[0], b.s1[k] = v1[1], a.s2[k] = v2[0], b.s2[k] = v2[1];
        }
        b.keep(m_ch[1].inHP, m_ch[1].shelfMem);
        if (following) follow->env = fw.env;
    } else {
        float* x0 = x[0];
        Follower fw = follow ? *follow : Follower{};
        for (int i = 0; i < n; ++i) {
            if (follow) followStep(fw, at + i);
            x0[i] = a(x0[i]);
        }
        if (follow) follow->env = fw.env;
    }
    a.keep(m_ch[0].inHP, m_ch[0].shelfMem);
}

namespace {
// yes where mask is set, else no (GCC 12 breaks a blendv on a compare's mask up into lanes).
__attribute__((target("avx"), always_inline)) inline __m256 pick(__m256 mask, __m256 yes, __m256 no) {
    return _mm256_or_ps(_mm256_and_ps(mask, yes), _mm256_andnot_ps(mask, no));
}
// clipper(v * gain) in place over eight samples at a time, for as many as fit in m: per lane the
// operations of the clipper's branch-free four-lane form (no fused multiply-add in this target),
// so the same bits. Returns how many it did.
__attribute__((target("avx"))) int clipEight(const RationalClipper& c, float gain, float* o, int m) {
    const __m256 g = _mm256_set1_ps(gain);
    const __m256 kHi = _mm256_set1_ps(c.kHi), aHi = _mm256_set1_ps(c.aHi), bHi = _mm256_set1_ps(c.bHi);
    const __m256 cHi = _mm256_set1_ps(c.cHi), kLo = _mm256_set1_ps(c.kLo), aLo = _mm256_set1_ps(c.aLo);
    const __m256 bLo = _mm256_set1_ps(c.bLo), cLo = _mm256_set1_ps(c.cLo);
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(o + i), g);
        const __m256 hi = _mm256_cmp_ps(v, kHi, _CMP_GT_OQ), lo = _mm256_cmp_ps(v, kLo, _CMP_LT_OQ);
        const __m256 k = pick(hi, kHi, kLo);
        const __m256 d = _mm256_sub_ps(v, k);
        const __m256 a = pick(hi, aHi, aLo);
        const __m256 den =
            pick(hi, _mm256_add_ps(_mm256_mul_ps(bHi, d), cHi), _mm256_sub_ps(cLo, _mm256_mul_ps(bLo, d)));
        const __m256 y = _mm256_add_ps(k, _mm256_div_ps(_mm256_mul_ps(a, d), den));
        _mm256_storeu_ps(o + i, pick(_mm256_or_ps(hi, lo), y, v));
    }
    return i;
}
} // namespace

void OverdrivePreamp::clipRun(float* o, int m) const {
    // Eight or four at a time through the clipper's branch-free form (the same bits as clip());
    // the clipper and gain in locals, which the stores to o cannot touch.
    const RationalClipper clipper = m_clipper;
    const float gain = m_gain;
    int i = g_hasAvx ? clipEight(clipper, gain, o, m) : 0;
    for (; i + 4 <= m; i += 4) lanes::store(o + i, clipper(lanes::load(o + i) * gain));
    for (; i < m; ++i) o[i] = clipper(o[i] * gain);
}

void OverdrivePreamp::clipStage(Channel& c, float* x, int n) {
    float* o = m_over.data();
    const int m = kFactor * n;
    OversampleFrame::up(c.up, o, kFactor, x, n);
    clipRun(o, m);
    OversampleFrame::down(c.down, o, kFactor, x, n);
}

void OverdrivePreamp::back(float* const* x, int n, int channels) {
    FiltOnePole::HpRun a = m_ch[0].outHP.hpRun();
    float* x0 = x[0];
    if (channels == 2) {
        FiltOnePole::HpRun b = m_ch[1].outHP.hpRun();
        float* x1 = x[1];
        for (int i = 0; i < n; ++i) {
            x0[i] = a(x0[i]);
            x1[i] = b(x1[i]);
        }
        m_ch[1].outHP.keep(b);
    } else {
        for (int i = 0; i < n; ++i) x0[i] = a(x0[i]);
    }
    m_ch[0].outHP.keep(a);
}

void OverdrivePreamp::process(float** io, int n, int channels, Follower* follow) {
    const int chs = std::clamp(channels, 0, 2);
    if (chs == 0) return;
    for (int pos = 0; pos < n; pos += kMaxBlock) {
        const int m = std::min(kMaxBlock, n - pos);
        float* x[2] = {io[0] + pos, io[chs - 1] + pos};
        front(x, m, chs, follow, pos);
        for (int ch = 0; ch < chs; ++ch) clipStage(m_ch[ch], x[ch], m);
        back(x, m, chs);
    }
}
