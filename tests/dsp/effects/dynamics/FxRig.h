#pragma once
#include <cmath>
#include <functional>
#include <vector>

#include "dsp/framework/FxCommon.h"
#include "dsp/framework/MultiChannelFx.h"

namespace fxtest {

constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// One effect as the engine holds it: created by id, rate set, powered on, past the fade-in.
struct Rig {
    DSPLib::MultiChannelFx fx;
    float rate;

    Rig(const char* id, float fs, int channels = 1) : fx(id), rate(fs) {
        fx.setChannels(channels);
        fx.setSampleRate(fs);
        fx.fxOnSampleRateChanged();
        fx.powerOn(true);
        std::vector<float> z(256, 0.f);
        for (int k = 0; k < 4; ++k)
            run(z);
    }
    template <class T>
    T* as() {
        return dynamic_cast<T*>(fx.instance(0));
    }
    void set(int index, float v) { fx.setParameter(index, v); }

    // Processes x in place, mono, in blocks of the given size.
    void run(std::vector<float>& x, int block = 256) {
        for (size_t pos = 0; pos < x.size(); pos += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), x.size() - pos));
            float* io[1] = {x.data() + pos};
            IFxCommon::ProcessParam p{1, n, io, io, io};
            fx.process(p);
        }
    }
    // Processes x into a new vector (input untouched check is left to the caller).
    std::vector<float> render(const std::vector<float>& x, int block = 256) {
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), x.size() - pos));
            float* in[1] = {const_cast<float*>(x.data()) + pos};
            float* out[1] = {y.data() + pos};
            IFxCommon::ProcessParam p{1, n, in, out, in};
            fx.process(p);
        }
        return y;
    }
};

inline std::vector<float> sine(float fs, float hz, float amp, size_t n, size_t phase0 = 0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amp * float(std::sin(2.0 * M_PI * double(hz) * double(i + phase0) / double(fs)));
    return v;
}

inline double rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double(v[i]) * double(v[i]);
    return std::sqrt(s / double(std::max<size_t>(1, to - from)));
}

inline double db(double x) { return 20.0 * std::log10(std::max(x, 1e-30)); }

inline double peak(const std::vector<float>& v, size_t from, size_t to) {
    double m = 0.0;
    for (size_t i = from; i < to; ++i)
        m = std::max(m, double(std::fabs(v[i])));
    return m;
}

// Steady-state gain in dB of a sine at hz through the rig (after settle seconds).
inline double toneGainDb(Rig& r, float hz, float amp = 0.1f, double settle = 0.3, double measure = 0.2) {
    const size_t ns = size_t(settle * r.rate), nm = size_t(measure * r.rate);
    std::vector<float> x = sine(r.rate, hz, amp, ns + nm);
    std::vector<float> y = r.render(x);
    return db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm));
}

} // namespace fxtest
