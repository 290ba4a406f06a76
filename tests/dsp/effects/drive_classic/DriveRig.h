/*
 * Runs a pedal, looked up by id, over whole buffers in blocks and measures what comes out. A test
 * builds a Rig, sets knobs, calls powerOn and then render, which feeds one mono signal to both
 * channels and returns the first. The signal makers supply repeatable input, and the measuring
 * helpers turn a stretch of the output into amplitudes, levels and distortion ratios. Pedal state
 * persists between render calls, so comparisons from a clean start need a new Rig.
 */
#pragma once
// Drives a pedal by id the way the engine does, with spectrum helpers for drive measurements.
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "support/RateGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace drivetest {

class Rig {
public:
    // Leaves the pedal unpowered, so knobs can be set before powerOn.
    Rig(const std::string& id, float rate = 48000.f) : m_guard(rate), m_rate(rate) {
        m_fx = std::make_unique<DSPLib::MultiChannelFx>(id);
        m_fx->setChannels(2);
        m_fx->setSampleRate(rate);
    }

    DSPLib::MultiChannelFx& fx() { return *m_fx; }
    float rate() const { return m_rate; }
    template <class T>
    T* instance(int slot = 0) { return dynamic_cast<T*>(m_fx->instance(slot)); }
    void set(int index, float v) { m_fx->setParameter(index, v); }

    // Power on and run silence past the fade.
    void powerOn() {
        m_fx->powerOn(true);
        // The output is dropped on purpose. 10 ms at 48000 Hz is 480 samples, one block of 256 and
        // one of 224.
        render(std::vector<float>(size_t(m_rate * 0.01f)), 256);
    }

    // Both channels get the same input; channel 0 is returned.
    std::vector<float> render(const std::vector<float>& in, int block = 256, bool inPlace = false) {
        const size_t frames = in.size(), nb = size_t(block);
        std::vector<float> out(frames);
        std::vector<float> bi[2] = {std::vector<float>(nb), std::vector<float>(nb)};
        std::vector<float> bo[2] = {std::vector<float>(nb), std::vector<float>(nb)};
        float* pi[2] = {bi[0].data(), bi[1].data()};
        // In place, each channel's output pointer is its own input buffer, which the next block
        // overwrites; the result is therefore copied out within the loop.
        float* po[2] = {inPlace ? bi[0].data() : bo[0].data(), inPlace ? bi[1].data() : bo[1].data()};
        for (size_t pos = 0; pos < frames; pos += nb) {
            const size_t n = std::min(nb, frames - pos);
            for (int c = 0; c < 2; ++c) std::memcpy(pi[c], in.data() + pos, n * sizeof(float));
            IFxCommon::ProcessParam p;
            p.iChannels = 2;
            p.iSamples = int(n);
            p.ppIn = pi;
            p.ppOut = po;
            m_fx->process(p);
            std::memcpy(out.data() + pos, po[0], n * sizeof(float));
        }
        return out;
    }

private:
    // Declared before m_fx so that it is set up first and outlives the holder.
    test::RateGuard m_guard;
    float m_rate;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
};

inline std::vector<float> tones(float rate, const std::vector<double>& freqs, float amp, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        double s = 0;
        // Each sine has the full amplitude amp, so the sum can peak at amp times the number of
        // frequencies: two at 0.5 may reach 1.
        for (double f : freqs) s += std::sin(2.0 * M_PI * f * double(i) / rate);
        x[i] = float(amp * s);
    }
    return x;
}

inline std::vector<float> noise(size_t n, unsigned seed, float amp = 0.3f) {
    std::vector<float> x(n);
    // The xorshift below would stay at zero for ever from a zero state; adding 1 gives seed 0 a
    // usable start. Equal seeds repeat the same noise.
    unsigned s = seed * 2654435761u + 1u;
    for (auto& v : x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Maps the 32-bit state from 0..2^32 to 0..2, then to -1..1 before scaling by amp.
        v = amp * (float(double(s) / 2147483648.0) - 1.f);
    }
    return x;
}

// Magnitude of one frequency over n samples from `from` (plain DFT bin).
inline double bin(const std::vector<float>& y, size_t from, size_t n, double freq, double rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n && from + i < y.size(); ++i) {
        const double ph = 2.0 * M_PI * freq * double(i) / rate;
        re += y[from + i] * std::cos(ph);
        im -= y[from + i] * std::sin(ph);
    }
    // The factor 2 / n makes a sine of amplitude 0.5 read 0.5 when the window holds whole cycles.
    // It divides by n even if y ends sooner, so the window should fit inside y.
    return 2.0 * std::sqrt(re * re + im * im) / double(n);
}

inline double rms(const std::vector<float>& y, size_t from, size_t to) {
    double s = 0;
    to = std::min(to, y.size());
    for (size_t i = from; i < to; ++i) s += double(y[i]) * y[i];
    // An empty or reversed range gives 0 instead of a division by zero.
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

// The floor turns a ratio of 0 into -600 dB instead of minus infinity.
inline double db(double r) { return 20.0 * std::log10(std::max(r, 1e-30)); }

// Harmonic distortion: harmonics 2..9 (below Nyquist) over the fundamental.
inline double thd(const std::vector<float>& y, size_t from, size_t n, double f0, double rate) {
    const double fund = bin(y, from, n, f0, rate);
    double h = 0;
    // At 48000 Hz a 5 kHz tone counts harmonics 2 to 4; the fifth, 25 kHz, lies above Nyquist and
    // is left out.
    for (int k = 2; k <= 9 && k * f0 < rate / 2; ++k) {
        const double a = bin(y, from, n, k * f0, rate);
        h += a * a;
    }
    return std::sqrt(h) / std::max(fund, 1e-30);
}

inline const float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

inline float knobCurve(float v) {
    // Rises from 0 at v = 0 to about 0.9988 at v = 1, with 0.296 at the middle.
    return 0.1445363f * v * v * v * v + 0.16335705f * v * v * v + 0.31467932f * v * v + 0.37623838f * v;
}

} // namespace drivetest
