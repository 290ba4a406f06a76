/*
 * Builds an effect from its id at one rate, cuts whole signals into blocks for it, and measures
 * what comes back. A test constructs a Rig, sets knobs through fx(), calls powerOn to get past the
 * switch-on fade, then renders a generated input and reads the output with the measuring helpers.
 * The effect lives as long as its Rig and is not reset between renders, so consecutive calls
 * continue one stream and echoes of an earlier input can appear in a later output.
 */
#pragma once
// Drives a delay effect by id the way the engine does, with helpers to find echoes.
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "support/RateGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace delaytest {

using Channels = std::vector<std::vector<float>>;

class Rig {
public:
    Rig(const std::string& id, float rate, int channels = 1) : m_guard(rate), m_rate(rate), m_channels(channels) {
        m_fx = std::make_unique<DSPLib::MultiChannelFx>(id);
        m_fx->setChannels(channels);
        m_fx->setSampleRate(rate);
    }

    DSPLib::MultiChannelFx& fx() { return *m_fx; }
    float rate() const { return m_rate; }
    // Gives the concrete effect behind a slot, so that a test can read its internal delay times.
    // The cast yields null when the slot holds another class, and callers dereference the result
    // directly.
    template <class T>
    T* instance(int slot = 0) { return dynamic_cast<T*>(m_fx->instance(slot)); }

    // Power on and run silence past the fade.
    void powerOn(size_t extra = 0) {
        m_fx->powerOn(true);
        // Block-aligned: the fade ends inside whole blocks, whatever the rate.
        const size_t n = (size_t(m_rate * 0.003f) * 2 / 256 + 2) * 256 + extra;
        // At 44.1 kHz the fade part is (264 / 256 + 2) * 256 = 768 samples, at 96 kHz 1024.
        // `extra` is added unrounded, so the last block may be short.
        render(Channels(size_t(m_channels), std::vector<float>(n)), 256);
    }

    // `in` needs at least m_channels channels as long as the first, and `block` must be positive
    // or the loop would not advance. In place, the output pointers alias the block's input
    // buffers; the caller's signal stays intact because blocks are copied.
    Channels render(const Channels& in, int block, bool inPlace = false) {
        const size_t frames = in[0].size();
        const size_t nc = size_t(m_channels), nb = size_t(block);
        Channels out(nc, std::vector<float>(frames));
        Channels bi(nc, std::vector<float>(nb)), bo(nc, std::vector<float>(nb));
        std::vector<float*> pi(nc, nullptr), po(nc, nullptr);
        for (int c = 0; c < m_channels; ++c) {
            pi[size_t(c)] = bi[size_t(c)].data();
            po[size_t(c)] = inPlace ? bi[size_t(c)].data() : bo[size_t(c)].data();
        }
        for (size_t pos = 0; pos < frames; pos += size_t(block)) {
            // The last block takes what is left: 1000 frames at block 512 run as 512 and 488.
            const size_t n = std::min(size_t(block), frames - pos);
            for (int c = 0; c < m_channels; ++c)
                std::memcpy(pi[size_t(c)], in[size_t(c)].data() + pos, n * sizeof(float));
            IFxCommon::ProcessParam p;
            p.iChannels = m_channels;
            p.iSamples = int(n);
            p.ppIn = pi.data();
            p.ppOut = po.data();
            m_fx->process(p);
            for (int c = 0; c < m_channels; ++c)
                std::memcpy(out[size_t(c)].data() + pos, po[size_t(c)], n * sizeof(float));
        }
        return out;
    }

    std::vector<float> renderMono(const std::vector<float>& in, int block = 512) { return render(Channels{in}, block)[0]; }

private:
    // Declared before m_fx, so the guard exists before the effect is built and outlives it.
    test::RateGuard m_guard;
    float m_rate;
    int m_channels;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
};

inline std::vector<float> impulse(size_t n, size_t at = 0, float amp = 1.f) {
    std::vector<float> x(n);
    if (at < n) x[at] = amp;
    return x;
}

// A centre of -1 means that no sample reached the threshold.
struct Echo {
    double centre = -1; // energy-weighted position
    double amplitude = 0; // sum of the samples (linear interpolation keeps it)
};

// The echo found in [from, to): its centre and summed amplitude.
inline Echo echoIn(const std::vector<float>& y, size_t from, size_t to, float threshold = 1e-6f) {
    Echo e;
    // Squares weight the centre, so an echo split evenly over samples 47 and 48 gives 47.5, while
    // an uneven split leans towards the larger sample.
    double w = 0, s = 0, sum = 0;
    to = std::min(to, y.size());
    for (size_t i = from; i < to; ++i) {
        if (std::fabs(y[i]) < threshold) continue;
        const double a = double(y[i]) * double(y[i]);
        w += a;
        s += a * double(i);
        sum += double(y[i]);
    }
    if (w > 0) e.centre = s / w;
    e.amplitude = sum;
    return e;
}

// First sample at or after `from` whose magnitude reaches `threshold`; -1 when none.
inline long firstAbove(const std::vector<float>& y, size_t from, float threshold) {
    for (size_t i = from; i < y.size(); ++i)
        if (std::fabs(y[i]) >= threshold) return long(i);
    return -1;
}

// Magnitude of one frequency in a segment (plain DFT bin).
inline double toneLevel(const std::vector<float>& y, size_t from, size_t n, double freq, double rate) {
    // The sum is not divided by n, so levels compare only between segments of equal length. Phase
    // counts from the start of the segment, which leaves the magnitude independent of where it
    // lies.
    double re = 0, im = 0;
    for (size_t i = 0; i < n && from + i < y.size(); ++i) {
        const double ph = 2.0 * M_PI * freq * double(i) / rate;
        re += y[from + i] * std::cos(ph);
        im -= y[from + i] * std::sin(ph);
    }
    return std::sqrt(re * re + im * im);
}

inline std::vector<float> noise(size_t n, unsigned seed, float amp = 0.3f) {
    std::vector<float> x(n);
    // The same seed repeats the same signal, which the sample-by-sample comparisons rely on. The
    // added one keeps seed 0 from giving a zero state, which the shifts could not leave.
    unsigned s = seed * 2654435761u + 1u;
    for (auto& v : x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = amp * (float(double(s) / 2147483648.0) - 1.f);
    }
    return x;
}

inline double rms(const std::vector<float>& y, size_t from, size_t to) {
    double s = 0;
    to = std::min(to, y.size());
    for (size_t i = from; i < to; ++i) s += double(y[i]) * y[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

inline const float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

} // namespace delaytest
