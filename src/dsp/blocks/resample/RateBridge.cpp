#include "dsp/blocks/resample/RateBridge.h"

#include <algorithm>
#include <cmath>
#include <numeric>

void RateBridge::setRates(float hostRate, float internalRate) {
    if (!(std::isfinite(hostRate) && std::isfinite(internalRate)) || hostRate <= 0.f || internalRate <= 0.f)
        return;
    // Millihertz keeps fractional rates exact enough while the counts stay integer arithmetic.
    const auto h = int64_t(std::llround(double(hostRate) * 1000.0));
    const auto r = int64_t(std::llround(double(internalRate) * 1000.0));
    if (h <= 0 || r <= 0) return;
    const int64_t g = std::gcd(h, r);
    // Same stream time in the new ratio's period.
    const double t = double(m_frames) / double(m_den);
    m_num = r / g;
    m_den = h / g;
    m_frames = int64_t(std::floor(t * double(m_den))) % m_den;
}

void RateBridge::clear() {
    m_frames = 0;
    m_xPrev = m_yA = m_yB = 0.f;
}

int RateBridge::maxInternal(float hostRate, float internalRate) {
    return int(std::ceil(double(kMaxHost) * double(internalRate) / double(hostRate))) + 2;
}

int RateBridge::count(int n) const { return int(total(m_frames + n) - total(m_frames)); }

int RateBridge::down(const float* in, int n, float* out) {
    int m = 0;
    const double twoNum = 2.0 * double(m_num);
    const int64_t twoDen = 2 * m_den;
    // total() kept as a running quotient and remainder, so a sample costs no division of
    // integers: pos2 = 2 frames num + den = after twoDen + rem.
    const int64_t stepQ = (2 * m_num) / twoDen, stepR = (2 * m_num) % twoDen;
    int64_t frames = m_frames;
    int64_t pos2 = 2 * frames * m_num + m_den;
    int64_t after = pos2 / twoDen, rem = pos2 % twoDen;
    float xPrev = m_xPrev;
    for (int i = 0; i < n; ++i) {
        const int64_t before = after;
        ++frames;
        // Twice the internal position (in internal samples, plus one half) after this sample.
        pos2 += 2 * m_num;
        after += stepQ;
        rem += stepR;
        if (rem >= twoDen) {
            rem -= twoDen;
            ++after;
        }
        const float x = in[i];
        for (int64_t k = before + 1; k <= after; ++k) {
            // How far the k-th internal sample lies back towards the previous host sample.
            const double back = double(pos2 - 2 * k * m_den) / twoNum;
            out[m++] = float(double(x) + (double(xPrev) - double(x)) * back);
        }
        xPrev = x;
        m_counts[i] = int(after - before);
        m_fracs[i] = float(double(rem) / double(twoDen));
        if (frames == m_den) {
            // A whole period: the position is integral again.
            frames = 0;
            pos2 = m_den;
            after = 0;
            rem = m_den;
        }
    }
    m_frames = frames;
    m_xPrev = xPrev;
    return m;
}

void RateBridge::up(const float* in, int m, float* out, int n) {
    // After taking j internal samples the pair (yA, yB) is in[j - 2], in[j - 1] (the kept pair
    // filling in below two), so each output reads its pair at the running count, with no branch
    // on how many samples a host sample takes.
    const float yA0 = m_yA, yB0 = m_yB;
    float yA = yA0, yB = yB0;
    int j = 0;
    for (int i = 0; i < n; ++i) {
        j = std::min(j + m_counts[i], m);
        if (j >= 2) {
            yA = in[j - 2];
            yB = in[j - 1];
        } else if (j == 1) {
            yA = yB0;
            yB = in[0];
        }
        out[i] = yA + (yB - yA) * m_fracs[i];
    }
    m_yA = yA;
    m_yB = yB;
}

int RateBridge::downPair(RateBridge& a, const float* inA, RateBridge& b, const float* inB, int n, float* out) {
    DownPair d(a, b, out);
    for (int i = 0; i < n; ++i) d.step(i, _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(inA + i), _mm_load_ss(inB + i))));
    return d.finish(n);
}

void RateBridge::upPair(RateBridge& a, RateBridge& b, float* buf, int m, float* outA, float* outB, int n) {
    UpPair u(a, b, buf, m);
    for (int i = 0; i < n; ++i) {
        const __m128 v = u.step(i);
        _mm_store_ss(outA + i, v);
        _mm_store_ss(outB + i, _mm_shuffle_ps(v, v, 1));
    }
    u.finish();
}
