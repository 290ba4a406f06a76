#pragma once
// Drives one effect id as the engine does (holder, rate, power on) and measures what it does
// to test signals. Shared by the amp and drive test folders.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <pmmintrin.h>
#include <xmmintrin.h>

#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "support/RateGuard.h"

namespace fxtest {

inline std::vector<float> sine(double freq, double amp, float rate, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(amp * std::sin(2.0 * M_PI * freq * double(i) / rate));
    return x;
}

inline std::vector<float> noise(size_t n, float amp, uint32_t seed = 1) {
    std::vector<float> x(n);
    uint32_t s = seed * 2654435761u + 1u;
    for (auto& v : x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = amp * (float(double(s) / 2147483648.0) - 1.f);
    }
    return x;
}

// Amplitude of the component at freq (Goertzel over the whole span, Hann-windowed).
inline double amplitudeAt(const std::vector<float>& x, size_t from, size_t count, double freq, float rate) {
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(count));
        const double ph = 2.0 * M_PI * freq * double(i) / rate;
        re += w * x[from + i] * std::cos(ph);
        im += w * x[from + i] * std::sin(ph);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

inline double rms(const std::vector<float>& x, size_t from = 0, size_t count = 0) {
    if (count == 0) count = x.size() - from;
    double s = 0.0;
    for (size_t i = 0; i < count; ++i) s += double(x[from + i]) * x[from + i];
    return std::sqrt(s / double(count));
}

inline float peak(const std::vector<float>& x) {
    float p = 0.f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

inline bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

inline double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// Harmonics 2..maxH over the fundamental, as a power ratio.
inline double harmonicRatio(const std::vector<float>& y, size_t from, size_t count, double f0, float rate, int maxH = 9) {
    const double a1 = amplitudeAt(y, from, count, f0, rate);
    double h = 0.0;
    for (int k = 2; k <= maxH && k * f0 < rate * 0.5; ++k) {
        const double a = amplitudeAt(y, from, count, k * f0, rate);
        h += a * a;
    }
    return h / std::max(a1 * a1, 1e-30);
}

// Denormals off for a scope, as the plug-in's process call runs the engine.
class DenormalsOff {
public:
    DenormalsOff() : m_old(_mm_getcsr()) { _mm_setcsr(m_old | 0x8040u); } // FTZ | DAZ
    ~DenormalsOff() { _mm_setcsr(m_old); }
    DenormalsOff(const DenormalsOff&) = delete;
    DenormalsOff& operator=(const DenormalsOff&) = delete;

private:
    unsigned m_old;
};

class Rig {
public:
    Rig(const std::string& id, float rate, int block = 256) : m_guard(rate), m_rate(rate), m_block(block) {
        m_fx = std::make_unique<DSPLib::MultiChannelFx>(id);
        m_fx->setChannels(1);
        m_fx->setSampleRate(rate);
        m_fx->powerOn(true);
        // The power-on reset ends the gain-knob glides; tapers glide per sample.
        settleSamples(24000);
    }

    DSPLib::MultiChannelFx& fx() { return *m_fx; }
    float rate() const { return m_rate; }
    void setBlock(int b) { m_block = b; }

    void set(int index, float value) { m_fx->setParameter(index, value); }

    // Silence long enough for every per-block glide to settle after a knob change.
    void settle(int blocks = 300) {
        const std::vector<float> z(size_t(m_block), 0.f);
        std::vector<float> sink(static_cast<size_t>(m_block), 0.f);
        for (int b = 0; b < blocks; ++b) runBlock(z.data(), sink.data(), m_block);
    }

    // At least n samples of silence, in whole blocks.
    void settleSamples(int n) { settle((n + m_block - 1) / m_block); }

    std::vector<float> run(const std::vector<float>& x) {
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += size_t(m_block)) {
            const int m = int(std::min<size_t>(size_t(m_block), x.size() - pos));
            runBlock(x.data() + pos, y.data() + pos, m);
        }
        return y;
    }

    void runBlock(const float* in, float* out, int m) {
        std::copy(in, in + m, m_buf.begin());
        float* io[1] = {m_buf.data()};
        DSPLib::MultiChannelFx::ProcessParam p{1, m, io, io, nullptr};
        m_fx->process(p);
        std::copy(m_buf.begin(), m_buf.begin() + m, out);
    }

private:
    DenormalsOff m_ftz;
    test::RateGuard m_guard;
    float m_rate;
    int m_block;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
    std::vector<float> m_buf = std::vector<float>(16384);
};

} // namespace fxtest
