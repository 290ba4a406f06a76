#include "dsp/effects/reverb/OverdrivePreamp.h"

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/reverb/ReverbUtil.h"

#include <algorithm>
#include <emmintrin.h>
#include <cmath>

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
inline void followStep(OverdrivePreamp::Follower& f, int i) {
    const float d = f.level[i];
    float env = f.env;
    if (d > env)
        env += (d - env) * f.attack;
    else
        env = reverb::flush(env - env * f.release);
    f.env = env;
    f.out[i] = env;
}
} // namespace

void OverdrivePreamp::front(float* const* x, int n, int channels, Follower* follow, int at) {
    const FiltBiquad* const f0[2] = {&m_ch[0].lowShelf, &m_ch[0].highShelf};
    FrontRun a(m_ch[0].inHP, f0, m_ch[0].shelfMem);
    if (channels == 2) {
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
        Follower spare{};
        Follower& fw = follow ? *follow : spare;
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
    } else {
        float* x0 = x[0];
        for (int i = 0; i < n; ++i) {
            if (follow) followStep(*follow, at + i);
            x0[i] = a(x0[i]);
        }
    }
    a.keep(m_ch[0].inHP, m_ch[0].shelfMem);
}

void OverdrivePreamp::clipStage(Channel& c, float* x, int n) {
    float* o = m_over.data();
    const int m = kFactor * n;
    OversampleFrame::up(c.up, o, kFactor, x, n);
    // Four at a time through the clipper's branch-free form (the same bits as clip()).
    int i = 0;
    for (; i + 4 <= m; i += 4) lanes::store(o + i, m_clipper(lanes::load(o + i) * m_gain));
    for (; i < m; ++i) o[i] = clip(o[i]);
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
