#pragma once
#include <algorithm>
#include <cstdint>

#include <emmintrin.h>

// Streaming linear-interpolation bridge between the host rate and a fixed internal rate.
// After N host samples the internal stream holds round(N x internal / host) samples (halves
// away from zero), whatever the block lengths were, so the result does not depend on how the
// host splits the signal. The way back costs one internal sample of latency.
class RateBridge {
public:
    // Longest host block of one down()/up() pair.
    static constexpr int kMaxHost = 4096;

    // Rates that are not positive finite numbers are refused. Keeps the stream position.
    void setRates(float hostRate, float internalRate);
    // Longest period (in host and in internal samples) the table below covers.
    static constexpr int kMaxPeriod = 1024;
    // With fixed rates whose period fits: setRates() tabulates one period's counts and weights,
    // so down() looks them up (same values) instead of working them out per sample. Off by
    // default: a bridge whose rates move while audio runs should not pay for the table.
    void setTabulated(bool on) { m_tabulate = on; }
    // Back to the start of the stream with zero history.
    void clear();

    // Internal samples the next n host samples (n <= kMaxHost) will give.
    int count(int n) const;
    // Host samples in, internal samples out; returns their count (at most maxInternal()).
    int down(const float* in, int n, float* out);
    // The m internal samples of the last down() call back to its n host samples.
    void up(const float* in, int m, float* out, int n);

    // a.down(inA, n, outA) and b.down(inB, n, outB) for two bridges in lockstep, the positions
    // worked out once for both; out takes the two outputs in turns (a's k-th at 2k, b's at
    // 2k + 1). Only upPair may follow (b keeps no counts of its own).
    static int downPair(RateBridge& a, const float* inA, RateBridge& b, const float* inB, int n, float* out);
    // a.up and b.up after a downPair of the two into buf + 4 that gave m samples; buf's first
    // four take the kept pairs.
    static void upPair(RateBridge& a, RateBridge& b, float* buf, int m, float* outA, float* outB, int n);
    // downPair one host sample at a time, for owners that make the samples in a loop of their
    // own: step(i, x) for i = 0 .. n - 1 in turn, x both sides' sample i (a, b), then finish(n).
    class DownPair {
    public:
        DownPair(RateBridge& a, RateBridge& b, float* out)
            : m_a(a), m_b(b), m_out(out), m_twoNum(2.0 * double(a.m_num)), m_twoDen(2 * a.m_den),
              m_stepQ((2 * a.m_num) / (2 * a.m_den)), m_stepR((2 * a.m_num) % (2 * a.m_den)),
              m_xPrev(_mm_setr_pd(double(a.m_xPrev), double(b.m_xPrev)))
        {
            // down()'s pos2 is after twoDen + rem, so the k-th sample's distance back is
            // (after - k) twoDen + rem, the same integer. Its wrap at the period's end moves
            // after and the k alike, so a block runs on unwrapped and only the frames wrap.
            const int64_t pos2 = 2 * a.m_frames * a.m_num + a.m_den;
            m_after = pos2 / m_twoDen;
            m_rem = pos2 % m_twoDen;
        }
        // Below one internal sample per host sample (the internal rate below the host's): a
        // step makes one at most, and it lies rem / twoNum back.
        bool sparse() const { return m_stepQ == 0; }
        // Sparse only where sparse().
        template <bool Sparse = false>
        __attribute__((always_inline)) void step(int i, __m128d x)
        {
            const int64_t before = m_after;
            if constexpr (!Sparse) m_after += m_stepQ;
            m_rem += m_stepR;
            if (m_rem >= m_twoDen) {
                m_rem -= m_twoDen;
                ++m_after;
            }
            if constexpr (Sparse) {
                if (before < m_after) {
                    const __m128d back = _mm_set1_pd(double(m_rem) / m_twoNum);
                    _mm_storel_pi(reinterpret_cast<__m64*>(m_out + 2 * m_m),
                                  _mm_cvtpd_ps(_mm_add_pd(x, _mm_mul_pd(_mm_sub_pd(m_xPrev, x), back))));
                    ++m_m;
                }
            } else if (before < m_after) {
                const __m128d d = _mm_sub_pd(m_xPrev, x);
                for (int64_t k = before + 1; k <= m_after; ++k) {
                    const __m128d back = _mm_set1_pd(double((m_after - k) * m_twoDen + m_rem) / m_twoNum);
                    _mm_storel_pi(reinterpret_cast<__m64*>(m_out + 2 * m_m),
                                  _mm_cvtpd_ps(_mm_add_pd(x, _mm_mul_pd(d, back))));
                    ++m_m;
                }
            }
            m_xPrev = x;
            m_a.m_counts[i] = int(m_after - before);
            m_a.m_fracs[i] = float(double(m_rem) / double(m_twoDen));
        }
        // After n steps: the count of internal samples made.
        int finish(int n)
        {
            m_a.m_upFrom = m_b.m_upFrom = -1;
            m_a.m_frames = m_b.m_frames = (m_a.m_frames + n) % m_a.m_den;
            const __m128 last = _mm_cvtpd_ps(m_xPrev);
            m_a.m_xPrev = _mm_cvtss_f32(last);
            m_b.m_xPrev = _mm_cvtss_f32(_mm_shuffle_ps(last, last, 1));
            return m_m;
        }

    private:
        RateBridge &m_a, &m_b;
        float* m_out;
        double m_twoNum;
        int64_t m_twoDen, m_stepQ, m_stepR, m_after = 0, m_rem = 0;
        __m128d m_xPrev;
        int m_m = 0;
    };

    // upPair one host sample at a time: step(i) for i = 0 .. n - 1 in turn gives both sides'
    // sample i in the low two lanes (a, b); then finish().
    class UpPair {
    public:
        // With the kept pairs put in front of the internal samples, the pair after j samples
        // is always buf's j-th and next, with no branch.
        UpPair(RateBridge& a, RateBridge& b, float* buf, int m) : m_a(a), m_b(b), m_buf(buf), m_m(m)
        {
            buf[0] = a.m_yA, buf[1] = b.m_yA, buf[2] = a.m_yB, buf[3] = b.m_yB;
        }
        __attribute__((always_inline)) __m128 step(int i)
        {
            m_j = std::min(m_j + m_a.m_counts[i], m_m);
            // (a's older, b's older, a's newer, b's newer)
            const __m128 y = _mm_loadu_ps(m_buf + 2 * m_j);
            return _mm_add_ps(y, _mm_mul_ps(_mm_sub_ps(_mm_movehl_ps(y, y), y), _mm_set1_ps(m_a.m_fracs[i])));
        }
        void finish()
        {
            const float* p = m_buf + 2 * m_j;
            m_a.m_yA = p[0], m_b.m_yA = p[1], m_a.m_yB = p[2], m_b.m_yB = p[3];
        }

    private:
        RateBridge &m_a, &m_b;
        float* m_buf;
        int m_m, m_j = 0;
    };

    // Same ratio at the same place of its period: down() gives the same counts and fractions.
    bool inLockstep(const RateBridge& o) const { return m_num == o.m_num && m_den == o.m_den && m_frames == o.m_frames; }

    // Largest count one host block of kMaxHost samples can give.
    static int maxInternal(float hostRate, float internalRate);
    double ratio() const { return double(m_num) / double(m_den); }

private:
    // Internal samples after `frames` host samples of the current period.
    int64_t total(int64_t frames) const { return (2 * frames * m_num + m_den) / (2 * m_den); }
    void tabulate();
    int downTabled(const float* in, int n, float* out);

    // ratio = m_num / m_den, both reduced; the position wraps every m_den host samples.
    int64_t m_num = 1, m_den = 2;
    int64_t m_frames = 0;
    float m_xPrev = 0.f;
    float m_yA = 0.f, m_yB = 0.f;
    int m_counts[kMaxHost] = {};
    float m_fracs[kMaxHost] = {};
    // Where up() reads the last down()'s counts and fractions: m_counts / m_fracs (below zero),
    // or the period tables from this host sample on (a tabled block that did not wrap).
    int m_upFrom = -1;
    bool m_tabulate = false;
    bool m_tabled = false;
    // Per host sample of the period: the internal samples it gives, the fraction up() reads and
    // the internal samples before it; per internal sample of the period: the host sample that
    // gives it and how far it lies back towards the one before.
    int m_tabCount[kMaxPeriod] = {};
    float m_tabFrac[kMaxPeriod] = {};
    int m_tabTotal[kMaxPeriod + 1] = {};
    int m_tabHost[kMaxPeriod] = {};
    double m_tabBack[kMaxPeriod] = {};
};
