#pragma once
#include <cmath>

// Stand-in until the shared stream-resampling block lands: host samples to a fixed internal rate
// and back by linear interpolation, the internal count per host sample following a running phase
// so that the result does not depend on the host's block size. A host sample that brings no
// internal sample holds the interpolation between the last two.
class StreamRateBridge {
public:
    static constexpr int kMaxHost = 4096;
    void setRates(float hostRate, float internalRate) {
        if (hostRate > 0.f && internalRate > 0.f) m_ratio = double(internalRate) / double(hostRate);
    }
    void clear() {
        m_frac = 0.0;
        m_xPrev = m_yA = m_yB = 0.f;
    }
    // n <= kMaxHost host samples in; returns the internal samples written to out.
    int down(const float* in, int n, float* out) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const double T = m_frac + m_ratio;
            const int count = int(std::floor(T));
            const float x = in[i];
            for (int k = 1; k <= count; ++k) {
                const double back = (T - double(k)) / m_ratio;
                out[m++] = float(double(x) + (double(m_xPrev) - double(x)) * back);
            }
            m_xPrev = x;
            m_frac = T - double(count);
            m_counts[i] = count;
            m_fracs[i] = float(m_frac);
        }
        return m;
    }
    // The internal samples made from the last down() call back to its n host samples.
    void up(const float* in, int m, float* out, int n) {
        int j = 0;
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < m_counts[i] && j < m; ++k) {
                m_yA = m_yB;
                m_yB = in[j++];
            }
            out[i] = m_yA + (m_yB - m_yA) * m_fracs[i];
        }
    }

private:
    double m_ratio = 0.25;
    double m_frac = 0.0;
    float m_xPrev = 0.f;
    float m_yA = 0.f, m_yB = 0.f;
    int m_counts[kMaxHost] = {};
    float m_fracs[kMaxHost] = {};
};
