/*
 * Shared support for the routing tests: a holder that pushes whole signals through an effect block
 * by block, plus a sine source and level measures. The effect lives as long as its Rig, so fades,
 * filters and delay lines carry on from one run() to the next, and tests use an earlier run to
 * settle them. Outputs are filled with a sentinel before every block, which lets a test tell a
 * buffer the effect wrote from one it left alone.
 */
#pragma once
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dsp/framework/MultiChannelFx.h"

namespace routingtest {

inline constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// A routing effect as the engine holds it: a two-channel holder made from its id and powered
// on, run block by block over four input and four output buffers.
struct Rig {
    std::unique_ptr<DSPLib::MultiChannelFx> fx;
    int channels;
    // These are the block buffers handed to the effect, resized and refilled at the start of each
    // run().
    std::vector<std::vector<float>> in, out;

    Rig(const std::string& id, int ch, bool power = true) : fx(new DSPLib::MultiChannelFx(id)), channels(ch) {
        fx->setChannels(ch);
        if (power)
            fx->powerOn(true);
    }

    // Runs the signals through in blocks; returns the four output signals.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& signals, int block = 128,
                                        float sentinel = 0.f) {
        const size_t n = signals.empty() ? 0 : signals[0].size();
        std::vector<std::vector<float>> result(4, std::vector<float>(n, sentinel));
        in.assign(4, std::vector<float>(size_t(block), 0.f));
        out.assign(4, std::vector<float>(size_t(block), sentinel));
        for (size_t pos = 0; pos < n; pos += size_t(block)) {
            // The last block may be shorter: 4096 samples in blocks of 100 end with one of 96.
            const int m = int(std::min<size_t>(size_t(block), n - pos));
            float* pin[4];
            float* pout[4];
            for (int k = 0; k < 4; ++k) {
                for (int i = 0; i < m; ++i) {
                    // Missing signals are fed as silence, so a test may pass only the two inputs
                    // it needs.
                    in[size_t(k)][size_t(i)] = k < int(signals.size()) ? signals[size_t(k)][pos + size_t(i)] : 0.f;
                    out[size_t(k)][size_t(i)] = sentinel;
                }
                pin[k] = in[size_t(k)].data();
                pout[k] = out[size_t(k)].data();
            }
            DSPLib::MultiChannelFx::ProcessParam p;
            p.iChannels = channels;
            p.iSamples = m;
            p.ppIn = pin;
            p.ppOut = pout;
            fx->process(p);
            for (int k = 0; k < 4; ++k)
                std::copy(out[size_t(k)].begin(), out[size_t(k)].begin() + m, result[size_t(k)].begin() + long(pos));
        }
        return result;
    }

    template <class T>
    T* as() {
        // Gives null when the first instance is not a T, so the id and the type asked for must
        // match.
        return dynamic_cast<T*>(fx->instance(0));
    }
};

inline std::vector<float> sine(double freq, double fs, int n, float amp = 0.5f) {
    std::vector<float> x(static_cast<size_t>(n));
    // The phase starts at 0 on every call, so signals fed in successive runs need not join
    // smoothly.
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = amp * float(std::sin(2.0 * M_PI * freq * i / fs));
    return x;
}

// RMS level in dB of x[from, to) relative to y[from, to).
inline double gainDb(const std::vector<float>& y, const std::vector<float>& x, size_t from, size_t to) {
    double sy = 0, sx = 0;
    for (size_t i = from; i < to; ++i) {
        sy += double(y[i]) * y[i];
        sx += double(x[i]) * x[i];
    }
    // The energy of the first argument is divided by that of the second, so half the amplitude
    // gives -6.02 dB. The floor keeps a silent y finite, but x must not be silent.
    return 10.0 * std::log10(std::max(sy, 1e-30) / sx);
}

inline float peak(const std::vector<float>& x, size_t from = 0, size_t to = size_t(-1)) {
    float p = 0.f;
    // The default end is the largest size_t, which the min() cuts down to the signal's length.
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

} // namespace routingtest
