#include "dsp/blocks/resample/RateBridge.h"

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
    for (int i = 0; i < n; ++i) {
        const int64_t before = total(m_frames);
        ++m_frames;
        const int64_t after = total(m_frames);
        // Twice the internal position (in internal samples, plus one half) after this sample.
        const int64_t pos2 = 2 * m_frames * m_num + m_den;
        const float x = in[i];
        for (int64_t k = before + 1; k <= after; ++k) {
            // How far the k-th internal sample lies back towards the previous host sample.
            const double back = double(pos2 - 2 * k * m_den) / twoNum;
            out[m++] = float(double(x) + (double(m_xPrev) - double(x)) * back);
        }
        m_xPrev = x;
        m_counts[i] = int(after - before);
        m_fracs[i] = float(double(pos2 - 2 * after * m_den) / double(2 * m_den));
        if (m_frames == m_den) m_frames = 0; // a whole period: the position is integral again
    }
    return m;
}

void RateBridge::up(const float* in, int m, float* out, int n) {
    int j = 0;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < m_counts[i] && j < m; ++k) {
            m_yA = m_yB;
            m_yB = in[j++];
        }
        out[i] = m_yA + (m_yB - m_yA) * m_fracs[i];
    }
}
