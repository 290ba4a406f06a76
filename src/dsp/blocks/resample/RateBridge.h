#pragma once
#include <cstdint>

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
