#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"

#include <emmintrin.h>

namespace reverb {

// N biquads in series with the arithmetic of FiltBiquad::process (float products, double
// memories), run sample by sample through the chain so that the recursions of neighbouring
// filters overlap; the stereo form carries the two channels in the two lanes of a double
// vector. Coefficients are read from the designs at every call (a redesign takes effect at
// once); the memories live here, not in the designs. Bit for bit the same as calling process
// of each design in turn.
template <int N>
class BiquadChain {
public:
    void clear() {
        for (int k = 0; k < N; ++k) m_s1[k][0] = m_s1[k][1] = m_s2[k][0] = m_s2[k][1] = 0.0;
    }

    // Channel 0 (lane 0) alone; in place.
    void processMono(FiltBiquad* const* f, float* x, int n) {
        float b0[N], b1[N], b2[N];
        double a1[N], a2[N], s1[N], s2[N];
        for (int k = 0; k < N; ++k) {
            b0[k] = f[k]->getB0(), b1[k] = f[k]->getB1(), b2[k] = f[k]->getB2();
            a1[k] = double(f[k]->getA1()), a2[k] = double(f[k]->getA2());
            s1[k] = m_s1[k][0], s2[k] = m_s2[k][0];
        }
        for (int i = 0; i < n; ++i) {
            float v = x[i];
            for (int k = 0; k < N; ++k) {
                const double y = double(b0[k] * v) + s1[k];
                s1[k] = s2[k] + double(b1[k] * v) - a1[k] * y;
                s2[k] = double(b2[k] * v) - a2[k] * y;
                v = float(y);
            }
            x[i] = v;
        }
        for (int k = 0; k < N; ++k) m_s1[k][0] = s1[k], m_s2[k][0] = s2[k];
    }

    // Channel 0 through left[], channel 1 through right[]; in place.
    void processStereo(FiltBiquad* const* left, FiltBiquad* const* right, float* l, float* r, int n) {
        __m128 b01[N], b2[N];
        __m128d a1[N], a2[N], s1[N], s2[N];
        for (int k = 0; k < N; ++k) {
            const FiltBiquad& L = *left[k];
            const FiltBiquad& R = *right[k];
            b01[k] = _mm_setr_ps(L.getB0(), R.getB0(), L.getB1(), R.getB1());
            b2[k] = _mm_setr_ps(L.getB2(), R.getB2(), 0.f, 0.f);
            a1[k] = _mm_setr_pd(double(L.getA1()), double(R.getA1()));
            a2[k] = _mm_setr_pd(double(L.getA2()), double(R.getA2()));
            s1[k] = _mm_loadu_pd(m_s1[k]);
            s2[k] = _mm_loadu_pd(m_s2[k]);
        }
        for (int i = 0; i < n; ++i) {
            __m128 v = _mm_setr_ps(l[i], r[i], l[i], r[i]);
            for (int k = 0; k < N; ++k) {
                const __m128 p01 = _mm_mul_ps(b01[k], v); // b0 x | b1 x, rounded to float
                const __m128 p2 = _mm_mul_ps(b2[k], v);
                const __m128d y = _mm_add_pd(_mm_cvtps_pd(p01), s1[k]);
                s1[k] = _mm_sub_pd(_mm_add_pd(s2[k], _mm_cvtps_pd(_mm_movehl_ps(p01, p01))), _mm_mul_pd(a1[k], y));
                s2[k] = _mm_sub_pd(_mm_cvtps_pd(p2), _mm_mul_pd(a2[k], y));
                const __m128 yf = _mm_cvtpd_ps(y);
                v = _mm_movelh_ps(yf, yf);
            }
            alignas(16) float o[4];
            _mm_store_ps(o, v);
            l[i] = o[0];
            r[i] = o[1];
        }
        for (int k = 0; k < N; ++k) {
            _mm_storeu_pd(m_s1[k], s1[k]);
            _mm_storeu_pd(m_s2[k], s2[k]);
        }
    }

    // Either form, by channel count.
    void process(FiltBiquad* const* left, FiltBiquad* const* right, float* l, float* r, int n, int channels) {
        if (channels >= 2) processStereo(left, right, l, r, n);
        else processMono(left, l, n);
    }

private:
    double m_s1[N][2] = {}, m_s2[N][2] = {};
};

} // namespace reverb
