#pragma once
// One effect driven the way the engine drives it: made from its id (through the registry's
// multi-channel holder) or from a class, prepared at a rate, powered on, and run over blocks of
// any length, in place or not. With it: test signals and level/response measures.
//
// The family namespaces at the end (delaytest, modtest, drivetest, pedaltest, routingtest, fxtest,
// dyntest) keep the names the family tests were written against; each is a thin setup of the one
// rig below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pmmintrin.h>
#include <xmmintrin.h>

#include "dsp/framework/FxCommon.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "support/RateGuard.h"

namespace fxrig {

using Channels = std::vector<std::vector<float>>;
using Settings = std::vector<std::pair<int, float>>;
inline constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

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

// How an effect is made ready before the first block.
struct Setup {
    float rate = 0.f;          // 0: leave the holder's rate alone
    int channels = 1;
    bool guardRate = true;     // hold the process-wide default rate at `rate` while the rig lives
    bool notifyRate = false;   // call fxOnSampleRateChanged after setting the rate
    float sampleLimit = 0.f;   // > 0: the holder's output guard limit
};

// What the auxiliary (side) pointer array carries.
enum class Aux {
    None,      // ppAux is null
    Input,     // ppAux is the input pointer array
    Slots,     // an array of per-channel side buffers (null entries when no side signal is set)
};

// How the output buffers start before each block.
enum class OutStart {
    Fill,      // filled with `fill` (0 unless asked)
    Input,     // a copy of the block's input
    Keep,      // whatever the previous block left
};

struct Routing {
    int inputs = 0;   // buffers handed in (0: the channel count)
    int outputs = 0;  // buffers handed out (0: the channel count)
    Aux aux = Aux::None;
    OutStart outStart = OutStart::Keep;
    float fill = 0.f;
};

class EffectRig {
public:
    EffectRig(const std::string& id, const Setup& s) : m_rate(s.rate), m_channels(s.channels) {
        if (s.guardRate && s.rate > 0.f) m_guard = std::make_unique<test::RateGuard>(s.rate);
        m_holder = std::make_unique<DSPLib::MultiChannelFx>(id);
        if (s.sampleLimit > 0.f) m_holder->setSampleLimit(s.sampleLimit);
        m_holder->setChannels(s.channels);
        m_fx = m_holder.get();
        prepare(s);
    }
    // An effect class driven directly, without the holder (one instance for all channels); the
    // class is constructed while the rate guard holds, as the holder's constructor would see it.
    template <class T, class... Args>
    static EffectRig of(const Setup& s, Args&&... args) {
        return EffectRig(s, [&] { return std::unique_ptr<IFxCommon>(new T(std::forward<Args>(args)...)); });
    }

    IFxCommon& effect() { return *m_fx; }
    DSPLib::MultiChannelFx* holder() { return m_holder.get(); }
    float rate() const { return m_rate; }
    int channels() const { return m_channels; }
    template <class T>
    T* instance(int slot = 0) {
        return dynamic_cast<T*>(m_holder ? m_holder->instance(slot) : (slot == 0 ? m_fx : nullptr));
    }

    void set(int index, float v) { m_fx->setParameter(index, v); }
    void set(std::initializer_list<std::pair<int, float>> knobs) {
        for (const auto& [i, v] : knobs) m_fx->setParameter(i, v);
    }
    void apply(const Settings& knobs) {
        for (const auto& [i, v] : knobs) m_fx->setParameter(i, v);
    }
    void powerOn() { m_fx->powerOn(true); }

    Routing& routing() { return m_routing; }
    int inputs() const { return m_routing.inputs > 0 ? m_routing.inputs : m_channels; }
    int outputs() const { return m_routing.outputs > 0 ? m_routing.outputs : m_channels; }
    // Side signals, one per channel, for Aux::Slots (empty: the slots are null).
    void setSide(const Channels& side) { m_side = side; }

    // Renders `in` (missing inputs read as silence) in blocks whose sizes cycle through `blocks`;
    // inPlace hands the input buffers out as the output ones. Returns outputs() signals.
    Channels render(const Channels& in, const std::vector<int>& blocks, bool inPlace = false) {
        const size_t frames = in.empty() ? 0 : in[0].size();
        const int nIn = inputs(), nOut = outputs();
        const size_t slots = size_t(std::max({nIn, nOut, m_channels, 8}));
        const size_t nb = size_t(*std::max_element(blocks.begin(), blocks.end()));
        Channels out(size_t(nOut), std::vector<float>(frames, m_routing.outStart == OutStart::Fill ? m_routing.fill : 0.f));
        m_bi.assign(slots, std::vector<float>(nb, 0.f));
        m_bo.assign(slots, std::vector<float>(nb, m_routing.fill));
        m_ba.assign(slots, std::vector<float>(nb, 0.f));
        std::vector<float*> pi(slots, nullptr), po(slots, nullptr), pa(slots, nullptr);
        for (size_t b = 0; b < slots; ++b) {
            if (int(b) < nIn) pi[b] = m_bi[b].data();
            if (int(b) < nOut) po[b] = inPlace && int(b) < nIn ? m_bi[b].data() : m_bo[b].data();
            if (int(b) < m_channels && !m_side.empty()) pa[b] = m_ba[b].data();
        }
        size_t pos = 0, k = 0;
        while (pos < frames) {
            const size_t n = std::min(size_t(std::max(1, blocks[k++ % blocks.size()])), frames - pos);
            for (int b = 0; b < nIn; ++b) {
                float* d = pi[size_t(b)];
                if (b < int(in.size()))
                    std::memcpy(d, in[size_t(b)].data() + pos, n * sizeof(float));
                else
                    std::fill(d, d + n, 0.f);
            }
            for (int b = 0; b < nOut; ++b) {
                if (inPlace && b < nIn) continue;
                float* d = po[size_t(b)];
                if (m_routing.outStart == OutStart::Fill)
                    std::fill(d, d + n, m_routing.fill);
                else if (m_routing.outStart == OutStart::Input)
                    std::memcpy(d, b < int(in.size()) ? in[size_t(b)].data() + pos : m_bi[size_t(b)].data(), n * sizeof(float));
            }
            for (int b = 0; b < m_channels && !m_side.empty(); ++b)
                std::memcpy(pa[size_t(b)], m_side[size_t(b)].data() + pos, n * sizeof(float));
            IFxCommon::ProcessParam p;
            p.iChannels = m_channels;
            p.iSamples = int(n);
            p.ppIn = pi.data();
            p.ppOut = po.data();
            p.ppAux = m_routing.aux == Aux::None ? nullptr : m_routing.aux == Aux::Input ? pi.data() : pa.data();
            m_fx->process(p);
            for (int b = 0; b < nOut; ++b) std::memcpy(out[size_t(b)].data() + pos, po[size_t(b)], n * sizeof(float));
            pos += n;
        }
        return out;
    }
    Channels render(const Channels& in, int block, bool inPlace = false) { return render(in, std::vector<int>{block}, inPlace); }

    // Silence, at least n samples, in whole blocks of `block`.
    void silence(size_t n, int block) {
        const size_t whole = (n + size_t(block) - 1) / size_t(block) * size_t(block);
        render(Channels(size_t(inputs()), std::vector<float>(whole)), block);
    }

private:
    template <class Make>
    EffectRig(const Setup& s, Make make) : m_rate(s.rate), m_channels(s.channels) {
        if (s.guardRate && s.rate > 0.f) m_guard = std::make_unique<test::RateGuard>(s.rate);
        m_own = make();
        m_fx = m_own.get();
        prepare(s);
    }
    void prepare(const Setup& s) {
        if (s.rate > 0.f) m_fx->setSampleRate(s.rate);
        if (s.notifyRate) m_fx->fxOnSampleRateChanged();
    }

    std::unique_ptr<test::RateGuard> m_guard; // heap-held: the rig stays movable
    float m_rate;
    int m_channels;
    std::unique_ptr<DSPLib::MultiChannelFx> m_holder;
    std::unique_ptr<IFxCommon> m_own;
    IFxCommon* m_fx = nullptr;
    Routing m_routing;
    Channels m_side, m_bi, m_bo, m_ba;
};

// ---- Signals

inline std::vector<float> sineWave(double freq, double rate, size_t n, double amp = 0.5, size_t phase0 = 0) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(amp * std::sin(2.0 * M_PI * freq * double(i + phase0) / rate));
    return x;
}

inline std::vector<float> impulse(size_t n, size_t at = 0, float amp = 1.f) {
    std::vector<float> x(n);
    if (at < n) x[at] = amp;
    return x;
}

inline std::vector<float> ramp(size_t n, float start = 0.f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = start + float(i);
    return x;
}

inline std::vector<float> tones(float rate, const std::vector<double>& freqs, float amp, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        double s = 0;
        for (double f : freqs) s += std::sin(2.0 * M_PI * f * double(i) / rate);
        x[i] = float(amp * s);
    }
    return x;
}

// Xorshift white noise in (-amp, amp) from the raw state `state` (not 0).
inline std::vector<float> xorshiftNoise(size_t n, float amp, uint32_t state) {
    std::vector<float> x(n);
    uint32_t s = state;
    for (auto& v : x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = amp * (float(double(s) / 2147483648.0) - 1.f);
    }
    return x;
}

// Xorshift white noise in (-amp, amp), the seed spread first.
inline std::vector<float> whiteNoise(size_t n, unsigned seed, float amp = 0.3f) {
    return xorshiftNoise(n, amp, seed * 2654435761u + 1u);
}

// Deterministic white noise, +-0.25, per channel (one LCG through all channels).
inline Channels noiseChannels(int channels, size_t n, uint32_t seed) {
    Channels x(size_t(channels), std::vector<float>(n, 0.f));
    uint32_t s = seed;
    for (auto& c : x)
        for (auto& v : c) {
            s = s * 1664525u + 1013904223u;
            v = 0.5f * (float(s >> 8) / 16777216.f - 0.5f);
        }
    return x;
}

// ---- Joint two-channel passes

using Knobs = std::vector<std::pair<int, float>>;

// A stereo holder with its joint pass on or off and each channel's own knobs (after the
// defaults), before power-on.
inline void setTwins(EffectRig& rig, bool twins, const Knobs& left, const Knobs& right) {
    DSPLib::MultiChannelFx& h = *rig.holder();
    h.setTwinRuns(twins);
    for (const auto& [i, v] : left) h.setParameter(i, v, 0);
    for (const auto& [i, v] : right) h.setParameter(i, v, 1);
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// ---- Measures

inline double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

inline double rmsOf(const std::vector<float>& y, size_t from, size_t to) {
    double s = 0;
    to = std::min(to, y.size());
    for (size_t i = from; i < to; ++i) s += double(y[i]) * y[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

inline float peakOf(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0.f;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

inline bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}
inline bool allFinite(const Channels& x) {
    return std::all_of(x.begin(), x.end(), [](const std::vector<float>& c) { return allFinite(c); });
}

inline size_t argmaxAbs(const std::vector<float>& y, size_t from = 0, size_t to = SIZE_MAX) {
    size_t best = from;
    to = std::min(to, y.size());
    for (size_t i = from; i < to; ++i)
        if (std::fabs(y[i]) > std::fabs(y[best])) best = i;
    return best;
}

// RMS level in dB of y[from, to) relative to x[from, to).
inline double gainDb(const std::vector<float>& y, const std::vector<float>& x, size_t from, size_t to) {
    double sy = 0, sx = 0;
    for (size_t i = from; i < to; ++i) {
        sy += double(y[i]) * y[i];
        sx += double(x[i]) * x[i];
    }
    return 10.0 * std::log10(std::max(sy, 1e-30) / sx);
}

// Magnitude of one frequency over n samples from `from` (plain DFT bin, unscaled).
inline double dftMagnitude(const std::vector<float>& y, size_t from, size_t n, double freq, double rate) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n && from + i < y.size(); ++i) {
        const double ph = 2.0 * M_PI * freq * double(i) / rate;
        re += y[from + i] * std::cos(ph);
        im -= y[from + i] * std::sin(ph);
    }
    return std::sqrt(re * re + im * im);
}

// Amplitude of the component at freq (Goertzel over the span, Hann-windowed).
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

// Harmonics 2..maxH over the fundamental, as a power ratio (Hann-windowed amplitudes).
inline double harmonicRatio(const std::vector<float>& y, size_t from, size_t count, double f0, float rate, int maxH = 9) {
    const double a1 = amplitudeAt(y, from, count, f0, rate);
    double h = 0.0;
    for (int k = 2; k <= maxH && k * f0 < rate * 0.5; ++k) {
        const double a = amplitudeAt(y, from, count, k * f0, rate);
        h += a * a;
    }
    return h / std::max(a1 * a1, 1e-30);
}

struct Echo {
    double centre = -1;   // energy-weighted position
    double amplitude = 0; // sum of the samples (linear interpolation keeps it)
};

// The echo found in [from, to): its centre and summed amplitude.
inline Echo echoIn(const std::vector<float>& y, size_t from, size_t to, float threshold = 1e-6f) {
    Echo e;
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

} // namespace fxrig

// ---------------------------------------------------------------------------------------------
// Family setups under the names their tests use.

// Delay effects by id, with helpers to find echoes.
namespace delaytest {
using fxrig::Channels;
using fxrig::echoIn;
using fxrig::Echo;
using fxrig::firstAbove;
using fxrig::impulse;
using fxrig::kRates;

class Rig : public fxrig::EffectRig {
public:
    Rig(const std::string& id, float rate, int channels = 1) : EffectRig(id, fxrig::Setup{rate, channels}) {}
    DSPLib::MultiChannelFx& fx() { return *holder(); }
    // Power on and run silence past the fade (block-aligned: the fade ends inside whole blocks).
    void powerOn(size_t extra = 0) {
        EffectRig::powerOn();
        const size_t n = (size_t(rate() * 0.003f) * 2 / 256 + 2) * 256 + extra;
        render(Channels(size_t(channels()), std::vector<float>(n)), 256);
    }
    using EffectRig::render;
    std::vector<float> renderMono(const std::vector<float>& in, int block = 512) { return render(Channels{in}, block)[0]; }
};

inline double toneLevel(const std::vector<float>& y, size_t from, size_t n, double freq, double rate) {
    return fxrig::dftMagnitude(y, from, n, freq, rate);
}
inline std::vector<float> noise(size_t n, unsigned seed, float amp = 0.3f) { return fxrig::whiteNoise(n, seed, amp); }
inline double rms(const std::vector<float>& y, size_t from, size_t to) { return fxrig::rmsOf(y, from, to); }
} // namespace delaytest

// Pedal-designer modules by id, the way a pedal block drives them: the block's own buffers,
// then null pointers (or extra outputs for the split layout, side buffers when asked for).
namespace pedaltest {
using fxrig::argmaxAbs;
using fxrig::Channels;
constexpr int kSlots = 8;

class PedalRig : public fxrig::EffectRig {
public:
    PedalRig(const std::string& id, float rate, int channels) : EffectRig(id, fxrig::Setup{rate, channels}) {
        routing().aux = fxrig::Aux::Slots;
    }
    DSPLib::MultiChannelFx& fx() { return *holder(); }
    // Power on and let the fade pass (block-aligned).
    void powerOn() {
        EffectRig::powerOn();
        const size_t n = (size_t(rate() * 0.003f) * 2 / 256 + 2) * 256;
        render(Channels(static_cast<size_t>(inputs()), std::vector<float>(n)), 256);
    }
    // Inputs per call: the channels, or (for a module that reads the split layout) twice that.
    void setInputs(int n) { routing().inputs = n; }
    void setOutputs(int n) { routing().outputs = n; }
    void setNullSide(bool on) { routing().aux = on ? fxrig::Aux::None : fxrig::Aux::Slots; }
};

inline float peakIn(const std::vector<float>& y, size_t from, size_t to) { return fxrig::peakOf(y, from, to); }
} // namespace pedaltest

// Modulation effects by id through the multi-channel holder.
namespace modtest {
using fxrig::Channels;
using fxrig::kRates;
using fxrig::meanPeriod;
using fxrig::ramp;

class Rig : public fxrig::EffectRig {
public:
    Rig(const std::string& id, float rate, int channels)
        : EffectRig(id, fxrig::Setup{rate, channels, true, true, 1e6f}) { // ramps of sample indices pass the guard
        routing().outStart = fxrig::OutStart::Input;
    }
    DSPLib::MultiChannelFx& fx() { return *holder(); }
    // Power on and render silence past the fade (plus `extra` samples so slow glides settle).
    // Small blocks: the input fade-in starts only on the block after the switch.
    void start(size_t extra = 0) {
        EffectRig::powerOn();
        render(Channels(size_t(channels()), std::vector<float>(size_t(rate() * 0.01f) + extra)), 64);
    }
};

inline std::vector<float> sine(float hz, float rate, size_t n, float amp = 0.5f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return x;
}
inline float rms(const std::vector<float>& x, size_t from = 0, size_t to = 0) {
    if (to == 0 || to > x.size()) to = x.size();
    return float(fxrig::rmsOf(x, from, to));
}
inline float peak(const std::vector<float>& x, size_t from = 0) { return fxrig::peakOf(x, from); }
inline Channels noise(int channels, size_t n, uint32_t seed) { return fxrig::noiseChannels(channels, n, seed); }
inline bool allFinite(const Channels& x) { return fxrig::allFinite(x); }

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

// Pedals by id on two channels fed the same input, with spectrum helpers for drive measurements.
namespace drivetest {
using fxrig::db;
using fxrig::kRates;
using fxrig::tones;

class Rig : public fxrig::EffectRig {
public:
    explicit Rig(const std::string& id, float rate = 48000.f) : EffectRig(id, fxrig::Setup{rate, 2}) {}
    DSPLib::MultiChannelFx& fx() { return *holder(); }
    // Power on and run silence past the fade.
    void powerOn() {
        EffectRig::powerOn();
        render(std::vector<float>(size_t(rate() * 0.01f)), 256);
    }
    // Both channels get the same input; channel 0 is returned.
    std::vector<float> render(const std::vector<float>& in, int block = 256, bool inPlace = false) {
        return EffectRig::render(fxrig::Channels{in, in}, block, inPlace)[0];
    }
};

inline std::vector<float> noise(size_t n, unsigned seed, float amp = 0.3f) { return fxrig::whiteNoise(n, seed, amp); }
// Amplitude of one frequency over n samples from `from` (plain DFT bin).
inline double bin(const std::vector<float>& y, size_t from, size_t n, double freq, double rate) {
    return 2.0 * fxrig::dftMagnitude(y, from, n, freq, rate) / double(n);
}
inline double rms(const std::vector<float>& y, size_t from, size_t to) { return fxrig::rmsOf(y, from, to); }
// Harmonic distortion: harmonics 2..9 (below Nyquist) over the fundamental.
inline double thd(const std::vector<float>& y, size_t from, size_t n, double f0, double rate) {
    const double fund = bin(y, from, n, f0, rate);
    double h = 0;
    for (int k = 2; k <= 9 && k * f0 < rate / 2; ++k) {
        const double a = bin(y, from, n, k * f0, rate);
        h += a * a;
    }
    return std::sqrt(h) / std::max(fund, 1e-30);
}
inline float knobCurve(float v) {
    return 0.1445363f * v * v * v * v + 0.16335705f * v * v * v + 0.31467932f * v * v + 0.37623838f * v;
}
} // namespace drivetest

// Routing effects as the engine holds them: a holder made from the id and powered on, run block
// by block over four input and four output buffers (outputs start at a sentinel).
namespace routingtest {
using fxrig::gainDb;
using fxrig::kRates;

struct Rig {
    fxrig::EffectRig rig;
    DSPLib::MultiChannelFx* fx;
    int channels;

    Rig(const std::string& id, int ch, bool power = true)
        : rig(id, fxrig::Setup{0.f, ch, false}), fx(rig.holder()), channels(ch) {
        rig.routing() = fxrig::Routing{4, 4, fxrig::Aux::None, fxrig::OutStart::Fill, 0.f};
        if (power) fx->powerOn(true);
    }
    // Runs the signals through in blocks; returns the four output signals.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& signals, int block = 128, float sentinel = 0.f) {
        rig.routing().fill = sentinel;
        return rig.render(signals, block);
    }
    template <class T>
    T* as() { return rig.instance<T>(); }
};

inline std::vector<float> sine(double freq, double fs, int n, float amp = 0.5f) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = amp * float(std::sin(2.0 * M_PI * freq * i / fs));
    return x;
}
inline float peak(const std::vector<float>& x, size_t from = 0, size_t to = size_t(-1)) { return fxrig::peakOf(x, from, to); }
} // namespace routingtest

// Amps and drives by id, mono, with denormals off, measured by what they do to test signals.
namespace fxtest {
using fxrig::amplitudeAt;
using fxrig::db;
using fxrig::DenormalsOff;
using fxrig::harmonicRatio;

inline std::vector<float> sine(double freq, double amp, float rate, size_t n) { return fxrig::sineWave(freq, rate, n, amp); }
inline std::vector<float> noise(size_t n, float amp, uint32_t seed = 1) { return fxrig::whiteNoise(n, seed, amp); }
inline double rms(const std::vector<float>& x, size_t from = 0, size_t count = 0) {
    if (count == 0) count = x.size() - from;
    return fxrig::rmsOf(x, from, from + count);
}
inline float peak(const std::vector<float>& x) { return fxrig::peakOf(x); }
inline bool allFinite(const std::vector<float>& x) { return fxrig::allFinite(x); }

class Rig {
public:
    Rig(const std::string& id, float rate, int block = 256) : m_rig(id, fxrig::Setup{rate, 1}), m_block(block) {
        m_rig.powerOn();
        // The power-on reset ends the gain-knob glides; tapers glide per sample.
        settleSamples(24000);
    }
    DSPLib::MultiChannelFx& fx() { return *m_rig.holder(); }
    fxrig::EffectRig& rig() { return m_rig; }
    float rate() const { return m_rig.rate(); }
    void setBlock(int b) { m_block = b; }
    void set(int index, float value) { m_rig.set(index, value); }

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
    // One block in place through the rig's own buffer.
    void runBlock(const float* in, float* out, int m) {
        std::copy(in, in + m, m_buf.begin());
        float* io[1] = {m_buf.data()};
        DSPLib::MultiChannelFx::ProcessParam p{1, m, io, io, nullptr};
        m_rig.effect().process(p);
        std::copy(m_buf.begin(), m_buf.begin() + m, out);
    }

private:
    DenormalsOff m_ftz;
    fxrig::EffectRig m_rig;
    int m_block;
    std::vector<float> m_buf = std::vector<float>(16384);
};

using Knobs = std::vector<std::pair<int, float>>;
struct JumpPeaks {
    float moved, held;
};
// Noise (amplitude amp) through the effect set to `from` for a fifth of a second, then the knobs
// of `to` jump: the peak of the fifth of a second after, and the louder of the effect held at
// either setting.
inline JumpPeaks jumpPeaks(const char* id, float rate, int block, const Knobs& from, const Knobs& to, float amp,
                           uint32_t seed) {
    const auto x = noise(size_t(rate * 0.4f), amp, seed);
    const auto half = x.begin() + ptrdiff_t(x.size() / 2);
    const std::vector<float> first(x.begin(), half), rest(half, x.end());
    const auto render = [&](bool jump, bool held) {
        Rig r(id, rate, block);
        const auto set = [&](const Knobs& knobs) {
            for (auto [k, v] : knobs) r.set(k, v);
        };
        set(from);
        if (held) set(to);
        r.run(first);
        if (jump) set(to);
        return peak(r.run(rest));
    };
    return {render(true, false), std::max(render(false, false), render(false, true))};
}
} // namespace fxtest

// Dynamics, filters and utilities by id, mono: powered on and past the fade-in at construction.
namespace dyntest {
using fxrig::db;
using fxrig::kRates;

struct Rig {
    fxrig::EffectRig rig;
    DSPLib::MultiChannelFx& fx;
    float rate;

    Rig(const char* id, float fs, int channels = 1)
        : rig(id, fxrig::Setup{fs, channels, false, true}), fx(*rig.holder()), rate(fs) {
        rig.routing().aux = fxrig::Aux::Input;
        rig.routing().outStart = fxrig::OutStart::Fill; // each block's output starts silent
        fx.powerOn(true);
        std::vector<float> z(256, 0.f);
        for (int k = 0; k < 4; ++k) run(z);
    }
    template <class T>
    T* as() { return rig.instance<T>(); }
    void set(int index, float v) { fx.setParameter(index, v); }

    // Processes x in place, mono, in blocks of the given size.
    void run(std::vector<float>& x, int block = 256) { x = rig.render(fxrig::Channels{x}, block, true)[0]; }
    // Processes x into a new vector.
    std::vector<float> render(const std::vector<float>& x, int block = 256) { return rig.render(fxrig::Channels{x}, block)[0]; }
};

inline std::vector<float> sine(float fs, float hz, float amp, size_t n, size_t phase0 = 0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = amp * float(std::sin(2.0 * M_PI * double(hz) * double(i + phase0) / double(fs)));
    return v;
}
inline double rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * double(v[i]);
    return std::sqrt(s / double(std::max<size_t>(1, to - from)));
}
inline double peak(const std::vector<float>& v, size_t from, size_t to) { return double(fxrig::peakOf(v, from, to)); }

// Steady-state gain in dB of a sine at hz through the rig (after settle seconds).
inline double toneGainDb(Rig& r, float hz, float amp = 0.1f, double settle = 0.3, double measure = 0.2) {
    const size_t ns = size_t(settle * r.rate), nm = size_t(measure * r.rate);
    std::vector<float> x = sine(r.rate, hz, amp, ns + nm);
    std::vector<float> y = r.render(x);
    return db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm));
}
} // namespace dyntest
