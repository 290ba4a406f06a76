#include "dsp/blocks/gain/PowerSupply.h"

#include "platform/vdsp/Lanes.h"

#include <cmath>

#include <emmintrin.h>

namespace {
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
} // namespace

bool PowerSupply::vexPair = lanes::hasAvx();

// Starts from the documented defaults so that a supply used before any set-up passes the signal.
PowerSupply::PowerSupply() { init(); }

float PowerSupply::coefficient(float sec) {
    const float product = sec * LibCommon::sampleRate;
    if (!(product > 0.f) || !std::isfinite(product)) return 1.f; // instant follower
    return float(1.0 - std::exp(-1.0 / double(product)));
}

void PowerSupply::init() {
    m_attack = coefficient(0.010f);
    m_release = coefficient(0.100f);
    m_threshZ = 0.5f;
    m_ratioZ = 1.f;
    m_hardKneeValid = false;
    packKnee();
}

void PowerSupply::setAttack(float sec) { m_attack = coefficient(finiteOr(sec, 0.010f)); }
void PowerSupply::setRelease(float sec) { m_release = coefficient(finiteOr(sec, 0.100f)); }

void PowerSupply::setPowerSupplyHardKnee(float attackSec, float releaseSec, float threshold, float ratio) {
    setAttack(attackSec);
    setRelease(releaseSec);
    m_threshZ = finiteOr(threshold, 0.5f);
    m_ratioZ = finiteOr(ratio, 1.f);
    // The constants exist only for ratios above 1; below that the knee passes the signal.
    m_hardKneeValid = m_ratioZ > 1.f;
    if (m_hardKneeValid) {
        m_k = 1.f / (m_ratioZ - 1.f);
        m_s = 1.f / (m_k + 1.f);
    }
    packKnee();
}

float PowerSupply::calcMakeupGain(float a, float b) { return (a * a - 2.f * a - b + 1.f) / (a * b * a - 2.f * a * b); }

inline float PowerSupply::envelope(float x) {
    float e = m_env - m_release * m_env;
    const float ax = std::fabs(x);
    if (ax > e) e += (ax - e) * m_attack;
    m_env = e;
    return e;
}

inline float PowerSupply::linearKnee(float e, float thresh, float ratio) {
    if (e < thresh) return 1.f;
    return 1.f - (thresh - e) * (1.f / ratio - 1.f);
}

void PowerSupply::process(const float* in, float* const gains[3], unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const float e = envelope(in[i]);
        gains[0][i] = linearKnee(e, m_threshX, m_ratioX);
        gains[1][i] = linearKnee(e, m_threshY, m_ratioY);
        gains[2][i] = linearKnee(e, m_threshZ, m_ratioZ);
    }
}

void PowerSupply::processSoftKnee(float* buf, unsigned n) {
    for (unsigned i = 0; i < n; ++i) buf[i] *= linearKnee(envelope(buf[i]), m_threshZ, m_ratioZ);
}

void PowerSupply::processHardKnee(const float* in, float* out, unsigned n) { hardKnee<false>(in, out, int(n), 1.f); }

void PowerSupply::processHardKnee(const float* in, float* out, unsigned n, float preGain) {
    hardKnee<true>(in, out, int(n), preGain);
}

template <bool Scaled> void PowerSupply::hardKnee(const float* in, float* out, int m, float pre) {
    // Four envelope steps, then their four gains at once, all on one pass (in may equal out:
    // each group is read before it is written). Per sample the same float operations as
    // envelope() and the knee (after the product by pre when Scaled), so the same bits.
    const float release = m_release, attack = m_attack;
    float e = m_env;
    const auto step = [&](float x) {
        e = e - release * e;
        const float ax = std::fabs(x);
        if (ax > e) e += (ax - e) * attack;
        return e;
    };
    const auto at = [&](int i) { return Scaled ? pre * in[i] : in[i]; };
    int i = 0;
    if (!m_hardKneeValid) {
        for (; i < m; ++i) {
            const float x = at(i);
            step(x);
            out[i] = 1.f * x;
        }
        m_env = e;
        return;
    }
    using V = lanes::V4;
    const V t = lanes::load(m_kneeLanes[0]), k = lanes::load(m_kneeLanes[1]), s = lanes::load(m_kneeLanes[2]);
    const V one = lanes::splat<V>(1.f), zero = lanes::splat<V>(0.f);
    for (; i + 4 <= m; i += 4) {
        const V xi = Scaled ? lanes::splat<V>(pre) * lanes::load(in + i) : lanes::load(in + i);
        const float e0 = step(at(i)), e1 = step(at(i + 1)), e2 = step(at(i + 2)), e3 = step(at(i + 3));
        const V ei = V{e0, e1, e2, e3};
        // e > 0 here unless the threshold is not positive; no division by a zero envelope.
        const V g = (ei >= t) & (ei > zero) ? (t / ei + k) * s : one;
        lanes::store(out + i, g * xi);
    }
    const float T = m_threshZ, ks = m_k, ss = m_s;
    for (; i < m; ++i) {
        const float x = at(i), ei = step(x);
        const float g = (ei >= T) & (ei > 0.f) ? (T / ei + ks) * ss : 1.f;
        out[i] = g * x;
    }
    m_env = e;
}

void PowerSupply::packKnee() {
    for (int l = 0; l < 4; ++l) {
        m_kneeLanes[0][l] = m_threshZ;
        m_kneeLanes[1][l] = m_k;
        m_kneeLanes[2][l] = m_s;
    }
}

// Two supplies' knees in the lanes of one register, a in lane 0 (and 2), b in lane 1 (and 3):
// two samples of each channel a pass, the envelope steps one sample after the other, the gains
// of both samples at once. Per lane the float operations of hardKnee<true>, so the same bits.
struct PowerSupply::PairKnee {
    typedef float V4 __attribute__((vector_size(16)));
    typedef int M4 __attribute__((vector_size(16)));
    static __m128 two(float a, float b) { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); }
    // The masks are all ones or all zeros a lane, so a blend picks what and/andnot/or would: the
    // selects are left to the compiler, which takes one blend where the target has one.
    static __m128 select(M4 m, __m128 y, __m128 n) { return __m128(m ? V4(y) : V4(n)); }

    __attribute__((always_inline)) static void run(PowerSupply& a, PowerSupply& b, const float* inA, float* outA,
                                                   const float* inB, float* outB, int m, float preA, float preB) {
        const __m128 release = two(a.m_release, b.m_release), attack = two(a.m_attack, b.m_attack);
        const __m128 pre = _mm_movelh_ps(two(preA, preB), two(preA, preB));
        const __m128 t = _mm_movelh_ps(two(a.m_threshZ, b.m_threshZ), two(a.m_threshZ, b.m_threshZ));
        const __m128 k = _mm_movelh_ps(two(a.m_k, b.m_k), two(a.m_k, b.m_k));
        const __m128 s = _mm_movelh_ps(two(a.m_s, b.m_s), two(a.m_s, b.m_s));
        const __m128 one = _mm_set1_ps(1.f), zero = _mm_setzero_ps();
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 e = two(a.m_env, b.m_env);
        const auto step = [&](__m128 x) {
            e = _mm_sub_ps(e, _mm_mul_ps(release, e));
            const __m128 ax = _mm_and_ps(x, absMask);
            e = select(V4(ax) > V4(e), _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(ax, e), attack)), e);
            return e;
        };
        const auto two2 = [](const float* p) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        int i = 0;
        for (; i + 2 <= m; i += 2) {
            const __m128 x = _mm_mul_ps(pre, _mm_unpacklo_ps(two2(inA + i), two2(inB + i))); // a0 b0 a1 b1
            const __m128 e0 = step(x);
            const __m128 ei = _mm_movelh_ps(e0, step(_mm_movehl_ps(x, x)));
            const M4 on = (V4(ei) >= V4(t)) & (V4(ei) > V4(zero));
            const __m128 g = select(on, _mm_mul_ps(_mm_add_ps(_mm_div_ps(t, ei), k), s), one);
            const __m128 y = _mm_mul_ps(g, x);
            const __m128 v = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0)); // a0 a1 b0 b1
            _mm_storel_epi64(reinterpret_cast<__m128i*>(outA + i), _mm_castps_si128(v));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(outB + i), _mm_castps_si128(_mm_movehl_ps(v, v)));
        }
        alignas(16) float env[4];
        _mm_store_ps(env, e);
        a.m_env = env[0];
        b.m_env = env[1];
        if (i < m) {
            a.hardKnee<true>(inA + i, outA + i, m - i, preA);
            b.hardKnee<true>(inB + i, outB + i, m - i, preB);
        }
    }
};

namespace {
__attribute__((target("avx"), flatten)) void pairVex(PowerSupply& a, PowerSupply& b, const float* inA, float* outA,
                                                      const float* inB, float* outB, int m, float preA, float preB);
__attribute__((flatten)) void pairPlain(PowerSupply& a, PowerSupply& b, const float* inA, float* outA,
                                        const float* inB, float* outB, int m, float preA, float preB);
} // namespace

bool PowerSupply::processHardKneePair(PowerSupply& a, PowerSupply& b, const float* inA, float* outA, const float* inB,
                                      float* outB, unsigned n, float preA, float preB) {
    if (!a.m_hardKneeValid || !b.m_hardKneeValid) return false;
    if (vexPair) pairVex(a, b, inA, outA, inB, outB, int(n), preA, preB);
    else pairPlain(a, b, inA, outA, inB, outB, int(n), preA, preB);
    return true;
}

namespace {
void pairVex(PowerSupply& a, PowerSupply& b, const float* inA, float* outA, const float* inB, float* outB, int m,
             float preA, float preB) {
    PowerSupply::PairKnee::run(a, b, inA, outA, inB, outB, m, preA, preB);
}
void pairPlain(PowerSupply& a, PowerSupply& b, const float* inA, float* outA, const float* inB, float* outB, int m,
               float preA, float preB) {
    PowerSupply::PairKnee::run(a, b, inA, outA, inB, outB, m, preA, preB);
}
} // namespace
