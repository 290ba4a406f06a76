/*
 * Makes repeatable test signals, runs a reverb over them block by block, and measures decay,
 * energy and likeness of the results. Fx reaches an effect by its id through MultiChannelFx, while
 * Direct owns an effect type itself; both render past the power fade in their constructors.
 * LibCommon::sampleRate is shared by all of them, so it is set before an effect is built and again
 * at each render, which lets effects at different rates live in one test. Effect state carries
 * over from one render to the next.
 */
#pragma once
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rvtest {

// The order matters: tests index tables of expected values by position in this array, so a new
// rate needs a new row there.
constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

using Channels = std::vector<std::vector<float>>;

inline Channels noise(int channels, size_t n, uint32_t seed, float amp = 0.3f) {
    Channels x(static_cast<size_t>(channels), std::vector<float>(n));
    for (int c = 0; c < channels; ++c) {
        // The same seed gives the same signal, and the channel term makes the channels differ. The
        // products wrap modulo 2^32, and the state must not start at zero, because xorshift would
        // then stay at zero.
        uint32_t s = seed * 2654435761u + uint32_t(c) * 40503u + 1u;
        for (auto& v : x[size_t(c)]) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            v = amp * (float(double(s) / 2147483648.0) - 1.f);
        }
    }
    return x;
}

inline Channels impulse(int channels, size_t n, float amp = 1.f) {
    Channels x(static_cast<size_t>(channels), std::vector<float>(n, 0.f));
    for (auto& c : x) c[0] = amp;
    return x;
}

// An effect held as the engine holds it: rate set first, channels, powered on, past the fade.
struct Fx {
    float rate;
    int channels;
    DSPLib::MultiChannelFx fx;

    // The comma expression sets the shared rate before fx is constructed, so code run by the
    // effect's constructor already sees fs. Members initialise in declaration order, so fx must
    // stay after rate and channels.
    Fx(const std::string& id, float fs, int ch = 2) : rate(fs), channels(ch), fx((LibCommon::sampleRate = fs, id)) {
        fx.setChannels(ch);
        fx.setSampleRate(fs);
        fx.powerOn(true);
        settle();
    }
    // Runs silence past the power fade, then clears what it left.
    void settle() {
        render(Channels(size_t(channels), std::vector<float>(4096, 0.f)), 256);
    }
    // Gives null when the effect in that slot is not a T.
    template <class T>
    T* as(int slot = 0) { return dynamic_cast<T*>(fx.instance(slot)); }

    // The pointer arrays hold two entries, so channels must be 1 or 2, and block must be positive
    // or pos never advances. Each input channel needs at least as many samples as the first.
    Channels render(const Channels& in, int block, bool inPlace = false) {
        LibCommon::sampleRate = rate;
        const size_t n = in[0].size();
        Channels out(static_cast<size_t>(channels), std::vector<float>(n, 0.f));
        std::vector<std::vector<float>> bi(2, std::vector<float>(size_t(block))), bo = bi;
        for (size_t pos = 0; pos < n; pos += size_t(block)) {
            // The last block may be short: 8000 samples in blocks of 128 make 62 full blocks and
            // one of 64.
            const int m = int(std::min(size_t(block), n - pos));
            for (int c = 0; c < channels; ++c)
                std::copy(in[size_t(c)].begin() + long(pos), in[size_t(c)].begin() + long(pos) + m, bi[size_t(c)].begin());
            float* pi[2] = {bi[0].data(), bi[1].data()};
            float* po[2] = {bo[0].data(), bo[1].data()};
            DSPLib::MultiChannelFx::ProcessParam p{channels, m, pi, inPlace ? pi : po, nullptr};
            fx.process(p);
            for (int c = 0; c < channels; ++c) {
                const float* src = inPlace ? pi[c] : po[c];
                std::copy(src, src + m, out[size_t(c)].begin() + long(pos));
            }
        }
        return out;
    }
};

// Reverberation time from Schroeder's backward-integrated energy decay: the slope between
// -5 dB and -25 dB, extended to 60 dB. Returns 0 when the decay does not reach -25 dB.
inline double rt60(const std::vector<float>& x, float fs, size_t from = 0) {
    // One extra zero entry lets the backward sum start at the last sample without a special case.
    std::vector<double> edc(x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > from;) edc[i] = edc[i + 1] + double(x[i]) * double(x[i]);
    const double total = edc[from];
    if (total <= 0.0) return 0.0;
    long i5 = -1, i25 = -1;
    for (size_t i = from; i < x.size(); ++i) {
        // The floor keeps log10 away from zero when the remaining energy underflows or the signal
        // ends in silence.
        const double db = 10.0 * std::log10(std::max(edc[i] / total, 1e-30));
        if (i5 < 0 && db <= -5.0) i5 = long(i);
        if (db <= -25.0) {
            i25 = long(i);
            break;
        }
    }
    if (i5 < 0 || i25 < 0) return 0.0;
    // The measured span is 20 dB, hence the factor 3: 14700 samples between the two points at
    // 44100 Hz give 1.0 s.
    return 3.0 * double(i25 - i5) / double(fs);
}

// Sums over a up to but not including b, cut off at the end of the signal.
inline double energy(const std::vector<float>& x, size_t a, size_t b) {
    double e = 0.0;
    for (size_t i = a; i < b && i < x.size(); ++i) e += double(x[i]) * double(x[i]);
    return e;
}

// The shape of a drives the loops, so b needs at least as many channels and samples.
inline float maxDiff(const Channels& a, const Channels& b) {
    float d = 0.f;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i) d = std::max(d, std::fabs(a[c][i] - b[c][i]));
    return d;
}

// Correlation coefficient of two signals.
inline double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // The means are not removed, and a silent signal gives 0 instead of a division by zero.
    return (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0.0;
}

} // namespace rvtest

namespace rvtest {

// An effect without a registry id, held directly: built at the rate, prepared, powered on and
// past the power fade.
template <class T>
struct Direct {
    float rate;
    std::unique_ptr<T> fx;
    explicit Direct(float fs) : rate(fs) {
        // The rate must be in place before make_unique runs T's constructor, which is why fx is a
        // pointer filled in here.
        LibCommon::sampleRate = fs;
        fx = std::make_unique<T>();
        fx->setSampleRate(fs);
        fx->fxOnSampleRateChanged();
        fx->powerOn(true);
        render(Channels(2, std::vector<float>(4096, 0.f)), 256);
    }
    Channels render(const Channels& in, int block, int channels = 2) {
        LibCommon::sampleRate = rate;
        const size_t n = in[0].size();
        Channels out(size_t(channels), std::vector<float>(n, 0.f));
        std::vector<std::vector<float>> bi(2, std::vector<float>(size_t(block))), bo = bi;
        for (size_t pos = 0; pos < n; pos += size_t(block)) {
            const int m = int(std::min(size_t(block), n - pos));
            for (int c = 0; c < channels; ++c)
                std::copy(in[size_t(c)].begin() + long(pos), in[size_t(c)].begin() + long(pos) + m, bi[size_t(c)].begin());
            float* pi[2] = {bi[0].data(), bi[1].data()};
            float* po[2] = {bo[0].data(), bo[1].data()};
            IFxCommon::ProcessParam p{channels, m, pi, po, nullptr};
            fx->process(p);
            for (int c = 0; c < channels; ++c)
                std::copy(po[c], po[c] + m, out[size_t(c)].begin() + long(pos));
        }
        return out;
    }
};

inline std::vector<float> sine(size_t n, float fs, float hz, float amp = 0.5f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(2.0 * M_PI * double(hz) * double(i) / double(fs)));
    return x;
}

// Needs a < b <= x.size(), since energy stops at the signal's end but the divisor does not.
inline double rms(const std::vector<float>& x, size_t a, size_t b) {
    return std::sqrt(energy(x, a, b) / double(b - a));
}

// First index from `from` whose magnitude exceeds eps (-1: none).
inline long firstAbove(const std::vector<float>& x, float eps, size_t from = 0) {
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) > eps) return long(i);
    return -1;
}

} // namespace rvtest
