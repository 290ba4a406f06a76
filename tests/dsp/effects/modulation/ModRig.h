#pragma once
#include <gtest/gtest.h>
#include <cstdint>
// Drives one modulation effect by id through the multi-channel holder, as the engine does.
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "support/RateGuard.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace modtest {

using Channels = std::vector<std::vector<float>>;
inline constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

class Rig {
public:
    Rig(const std::string& id, float rate, int channels) : m_guard(rate), m_rate(rate), m_channels(channels) {
        m_fx = std::make_unique<DSPLib::MultiChannelFx>(id);
        m_fx->setSampleLimit(1e6f); // the delay measurements feed ramps of sample indices
        m_fx->setChannels(channels);
        m_fx->setSampleRate(rate);
        m_fx->fxOnSampleRateChanged();
    }
    DSPLib::MultiChannelFx& fx() { return *m_fx; }
    float rate() const { return m_rate; }
    int channels() const { return m_channels; }

    // Power on and render silence past the fade (plus `extra` samples so slow glides settle).
    void start(size_t extra = 0) {
        m_fx->powerOn(true);
        // Small blocks: the input fade-in starts only on the block after the switch.
        render(Channels(size_t(m_channels), std::vector<float>(size_t(m_rate * 0.01f) + extra)), 64);
    }

    // Renders `in` in blocks of `block` (a list of sizes cycles when given). inPlace runs the
    // effect with the output buffers equal to the input ones.
    Channels render(const Channels& in, int block, bool inPlace = false) { return render(in, std::vector<int>{block}, inPlace); }
    Channels render(const Channels& in, const std::vector<int>& blocks, bool inPlace = false) {
        Channels work = in;
        Channels out = in;
        const size_t n = in[0].size();
        size_t pos = 0, bi = 0;
        while (pos < n) {
            const int b = int(std::min<size_t>(size_t(blocks[bi++ % blocks.size()]), n - pos));
            float* ip[2];
            float* op[2];
            for (int c = 0; c < m_channels; ++c) {
                ip[c] = work[size_t(c)].data() + pos;
                op[c] = inPlace ? ip[c] : out[size_t(c)].data() + pos;
            }
            IFxCommon::ProcessParam p;
            p.iChannels = m_channels;
            p.iSamples = b;
            p.ppIn = ip;
            p.ppOut = op;
            m_fx->process(p);
            pos += size_t(b);
        }
        return inPlace ? work : out;
    }

private:
    test::RateGuard m_guard;
    float m_rate;
    int m_channels;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
};

inline std::vector<float> sine(float hz, float rate, size_t n, float amp = 0.5f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return x;
}
inline std::vector<float> ramp(size_t n, float start = 0.f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = start + float(i);
    return x;
}
inline float rms(const std::vector<float>& x, size_t from = 0, size_t to = 0) {
    if (to == 0 || to > x.size()) to = x.size();
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return to > from ? float(std::sqrt(s / double(to - from))) : 0.f;
}
inline float peak(const std::vector<float>& x, size_t from = 0) {
    float p = 0.f;
    for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}
inline bool allFinite(const Channels& x) {
    for (auto& c : x)
        for (float v : c)
            if (!std::isfinite(v)) return false;
    return true;
}

// Mean period (in samples) of a slowly varying signal, from its upward crossings of its mean;
// a crossing counts only after the signal has been a quarter of its range below the mean.
inline double meanPeriod(const std::vector<double>& x) {
    double mean = 0.0, lo = 1e300, hi = -1e300;
    for (double v : x) {
        mean += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    mean /= double(x.size());
    const double arm = mean - 0.25 * (hi - lo);
    std::vector<double> ups;
    bool armed = false;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i] < arm) armed = true;
        if (armed && x[i - 1] < mean && x[i] >= mean) {
            ups.push_back(double(i) - (x[i] - mean) / (x[i] - x[i - 1]));
            armed = false;
        }
    }
    if (ups.size() < 2) return 0.0;
    return (ups.back() - ups.front()) / double(ups.size() - 1);
}

// Deterministic white noise, +-0.25, per channel.
inline Channels noise(int channels, size_t n, uint32_t seed) {
    Channels x(size_t(channels), std::vector<float>(n, 0.f));
    uint32_t s = seed;
    for (auto& c : x)
        for (auto& v : c) {
            s = s * 1664525u + 1013904223u;
            v = 0.5f * (float(s >> 8) / 16777216.f - 0.5f);
        }
    return x;
}

// The same sound for one 4096-sample block at a time as for ragged blocks processed in place.
inline void expectBlockSizeInvariant(const char* id, int ch, float tol) {
    const Channels x = noise(ch, 30000, 7);
    Rig a(id, 48000.f, ch), b(id, 48000.f, ch);
    a.start();
    b.start();
    const Channels ya = a.render(x, 4096);
    const Channels yb = b.render(x, std::vector<int>{1, 7, 64, 333, 4096, 2}, true);
    for (int c = 0; c < ch; ++c)
        for (size_t i = 0; i < x[0].size(); ++i) ASSERT_NEAR(ya[size_t(c)][i], yb[size_t(c)][i], tol) << i;
}

} // namespace modtest
