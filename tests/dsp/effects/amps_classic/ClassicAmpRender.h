#pragma once
// Renders the classic guitar amps through the holder, stereo, as the engine runs them, for the
// sample-identity and rate checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/framework/FxRegistry.h"

namespace ampcheck {
using namespace fxtest;

using Channels = std::vector<std::vector<float>>;
using Knobs = std::vector<std::pair<int, float>>;

// The amps built on the classic base (guitar, bass and acoustic), with their knob counts.
inline const std::vector<std::pair<std::string, int>>& guitarAmps() {
    static const std::vector<std::pair<std::string, int>> k = {
        {"LeadChannel", 8}, {"CrunchChannel", 7}, {"SexyChannel", 7}, {"JCM800", 7}, {"JCM900", 6},
        {"Plexi", 6}, {"WemboDesktop.Plexi", 5}, {"AC Boost", 6}, {"MatchlessDC30", 5}, {"LaneyGH50", 7},
        {"Bogner", 7}, {"OrangeAD30", 6}, {"Hiwatt103", 7}, {"DrZ", 3}, {"Deluxe65", 4}, {"Deluxe57", 4},
        {"ENGL", 6}, {"ENGLOlvek", 6}, {"ENGLTarn", 7}, {"ZA2.ENGLOlvek", 10}, {"ZA2.ENGLTarn", 11},
        {"EVH", 7}, {"EvhOlvek", 7}, {"ZA2.EvhOlvek", 11},
        {"RolandJC120", 5}, {"JC120Tarn", 5}, {"ZA2.JC120Tarn", 9}, {"Rectifier", 7}, {"WemboDesktop.Rectifier", 5},
        {"RectifierTaldo", 8}, {"ZA2.RectifierTaldo", 12}, {"Twin", 5}, {"WemboDesktop.Twin", 5}, {"TwinTaldo", 6},
        {"ZA2.TwinTaldo", 10}, {"Bassman", 6},
        // bass amps
        {"SVT", 8}, {"GK800", 8}, {"GK700RBII", 7}, {"RedHead", 8}, {"PowerAmp", 5}, {"Acoustic360", 7},
        {"SuperBassman", 7}, {"OrangeAD200", 5}, {"B15", 4},
        // acoustic models
        {"AcousticImg", 7}, {"RUVE.AcousticImgAura", 6}, {"ZA2.AcousticImgAura", 6}, {"AcousticPro", 6},
        {"RUVE.AcousticSim", 6}, {"ZA2.AcousticSim", 6}, {"Acoustic", 5},
    };
    return k;
}

constexpr float kNoiseAmp = 0.4342f; // uniform noise of -12 dBFS rms

inline Channels stereoNoise(size_t n, float amp = kNoiseAmp, uint32_t seed = 5) {
    return {noise(n, amp, seed), noise(n, amp, seed + 1)};
}

inline Channels stereoSine(double freq, double amp, float rate, size_t n) {
    const auto x = sine(freq, amp, rate, n);
    return {x, x};
}

struct RunSpec {
    float rate = 48000.f;
    std::optional<float> builtAt; // build (and set the knobs) at this rate, then move to rate
    int block = 64;
    bool inPlace = true;
    int preroll = 8192; // silence past the power fade
    Knobs knobs;     // set before the rate is applied
    Knobs lateKnobs; // set after the rate, just before power-on
};

// Renders x through a fresh holder of id, as the engine runs it.
inline Channels render(const std::string& id, const RunSpec& s, const Channels& x) {
    DenormalsOff ftz;
    test::RateGuard g(s.builtAt.value_or(s.rate));
    DSPLib::MultiChannelFx fx(id);
    fx.setChannels(2);
    for (auto [k, v] : s.knobs) fx.setParameter(k, v);
    if (s.builtAt) fx.setSampleRate(*s.builtAt);
    fx.setSampleRate(s.rate);
    for (auto [k, v] : s.lateKnobs) fx.setParameter(k, v);
    fx.powerOn(true);

    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(size_t(s.block), 0.f);
        out[c].assign(size_t(s.block), 0.f);
    }
    auto run = [&](const Channels* src, size_t pos, int m, Channels* dst) {
        for (int c = 0; c < 2; ++c) {
            if (src) std::copy_n((*src)[size_t(c)].begin() + long(pos), m, in[c].begin());
            else std::fill_n(in[c].begin(), m, 0.f);
        }
        float* ip[2] = {in[0].data(), in[1].data()};
        float* op[2] = {out[0].data(), out[1].data()};
        IFxCommon::ProcessParam p{2, m, ip, s.inPlace ? ip : op, nullptr};
        fx.process(p);
        if (dst)
            for (int c = 0; c < 2; ++c)
                std::copy_n((s.inPlace ? in : out)[c].begin(), m, (*dst)[size_t(c)].begin() + long(pos));
    };
    for (int pos = 0; pos < s.preroll; pos += s.block) run(nullptr, 0, std::min(s.block, s.preroll - pos), nullptr);
    Channels y(2, std::vector<float>(x[0].size()));
    for (size_t pos = 0; pos < x[0].size(); pos += size_t(s.block))
        run(&x, pos, int(std::min<size_t>(size_t(s.block), x[0].size() - pos)), &y);
    return y;
}

inline Channels render(const std::string& id, const RunSpec& s) { return render(id, s, stereoNoise(48000)); }

// First differing sample, as text for a failure message; empty when identical.
inline std::string firstDifference(const Channels& a, const Channels& b) {
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i])
                return "channel " + std::to_string(c) + " sample " + std::to_string(i) + ": " + std::to_string(a[c][i]) +
                       " vs " + std::to_string(b[c][i]);
    return {};
}

inline bool allFinite(const Channels& y) {
    for (const auto& ch : y)
        if (!fxtest::allFinite(ch)) return false;
    return true;
}


inline std::string testName(const std::string& id) {
    std::string s = id;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

class GuitarAmp : public ::testing::TestWithParam<std::pair<std::string, int>> {
protected:
    const std::string& id() const { return GetParam().first; }
    int knobs() const { return GetParam().second; }
};
} // namespace ampcheck
