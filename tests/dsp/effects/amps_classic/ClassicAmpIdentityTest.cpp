// The guitar amps of the classic base held to sample-identical output: knob clamping, rates,
// block sizes, in-place processing, switch thresholds and the tonestack-first members' own rules.
// "Same" means identical samples over 1 s of seeded stereo noise at -12 dBFS rms, rendered
// through the holder past the power fade.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FxSignalRig.h"
#include "dsp/framework/FxRegistry.h"

namespace {
using namespace fxtest;
using Channels = std::vector<std::vector<float>>;
using Knobs = std::vector<std::pair<int, float>>;

// The guitar amps built on the classic base, with their knob counts.
const std::vector<std::pair<std::string, int>>& guitarAmps() {
    static const std::vector<std::pair<std::string, int>> k = {
        {"LeadChannel", 8}, {"CrunchChannel", 7}, {"SexyChannel", 7}, {"JCM800", 7}, {"JCM900", 6},
        {"Plexi", 6}, {"WemboDesktop.Plexi", 5}, {"AC Boost", 6}, {"MatchlessDC30", 5}, {"LaneyGH50", 7},
        {"Bogner", 7}, {"OrangeAD30", 6}, {"Hiwatt103", 7}, {"DrZ", 3}, {"Deluxe65", 4}, {"Deluxe57", 4},
        {"ENGL", 6}, {"ENGLOlvek", 6}, {"ENGLTarn", 7}, {"ZA2.ENGLOlvek", 10}, {"ZA2.ENGLTarn", 11},
        {"EVH", 7}, {"EvhOlvek", 7}, {"ZA2.EvhOlvek", 11},
    };
    return k;
}

constexpr float kNoiseAmp = 0.4342f; // uniform noise of -12 dBFS rms

Channels stereoNoise(size_t n, float amp = kNoiseAmp, uint32_t seed = 5) {
    return {noise(n, amp, seed), noise(n, amp, seed + 1)};
}

Channels stereoSine(double freq, double amp, float rate, size_t n) {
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
Channels render(const std::string& id, const RunSpec& s, const Channels& x) {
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

Channels render(const std::string& id, const RunSpec& s) { return render(id, s, stereoNoise(48000)); }

// First differing sample, as text for a failure message; empty when identical.
std::string firstDifference(const Channels& a, const Channels& b) {
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i])
                return "channel " + std::to_string(c) + " sample " + std::to_string(i) + ": " + std::to_string(a[c][i]) +
                       " vs " + std::to_string(b[c][i]);
    return {};
}

bool allFinite(const Channels& y) {
    for (const auto& ch : y)
        if (!fxtest::allFinite(ch)) return false;
    return true;
}

class GuitarAmp : public ::testing::TestWithParam<std::pair<std::string, int>> {
protected:
    const std::string& id() const { return GetParam().first; }
    int knobs() const { return GetParam().second; }
};

// Every rate and block length from one sample to the largest: finite output throughout.
TEST_P(GuitarAmp, FiniteAtEveryRateAndBlock) {
    for (float rate : DSPLib::kSupportedRates) {
        const auto x = stereoNoise(size_t(2 * rate));
        for (int block : {1, 128, 4096}) {
            RunSpec s;
            s.rate = rate;
            s.block = block;
            const auto y = render(id(), s, x);
            EXPECT_TRUE(allFinite(y)) << rate << " Hz, block " << block;
        }
    }
}

// Built at 48 kHz sounds as built at 44.1 kHz and moved there, knobs set before the move.
TEST_P(GuitarAmp, MovedToARateSoundsAsBuiltThere) {
    RunSpec direct, moved;
    moved.builtAt = 44100.f;
    EXPECT_EQ(firstDifference(render(id(), direct), render(id(), moved)), "");
    Knobs turned;
    for (int k = 0; k < knobs(); ++k) turned.push_back({k, k % 2 ? 0.3f : 0.8f});
    direct.knobs = moved.knobs = turned;
    EXPECT_EQ(firstDifference(render(id(), direct), render(id(), moved)), "") << "with knobs turned";
}

// Out-of-range values act as the nearest end; NaN is refused and leaves the knob as it was.
TEST_P(GuitarAmp, KnobValuesAreClampedAndNaNRefused) {
    const auto untouched = render(id(), RunSpec{});
    for (int k = 0; k < knobs(); ++k) {
        SCOPED_TRACE("knob " + std::to_string(k));
        auto with = [&](float v) {
            RunSpec s;
            s.knobs = {{k, v}};
            return render(id(), s);
        };
        EXPECT_EQ(firstDifference(with(1.5f), with(1.f)), "") << "1.5 against 1";
        EXPECT_EQ(firstDifference(with(-0.5f), with(0.f)), "") << "-0.5 against 0";
        EXPECT_EQ(firstDifference(with(std::nanf("")), untouched), "") << "NaN against not set";
    }
}

TEST_P(GuitarAmp, InPlaceSoundsAsOutOfPlace) {
    RunSpec a, b;
    b.inPlace = false;
    EXPECT_EQ(firstDifference(render(id(), a), render(id(), b)), "");
}

// The power switch takes effect at the end of a block, so the amp starts at a moment that
// depends on the block length; the comparison starts once every member has come to rest.
TEST_P(GuitarAmp, SoundDoesNotDependOnTheBlockLength) {
    RunSpec base;
    base.preroll = 48000;
    const auto ref = render(id(), base);
    for (int block : {1, 7, 4096}) {
        RunSpec s = base;
        s.block = block;
        EXPECT_EQ(firstDifference(render(id(), s), ref), "") << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Classic, GuitarAmp, ::testing::ValuesIn(guitarAmps()), [](const auto& info) {
    std::string s = info.param.first;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
});

// Switch knobs act at their stated thresholds: {id, knob, a, b, whether a and b sound the same}.
TEST(GuitarAmpSwitches, ActAtTheirThresholds) {
    struct Row {
        const char* id;
        int knob;
        float a, b;
        bool same;
    };
    for (const Row& r : {Row{"AC Boost", 5, 0.99f, 0.f, true}, Row{"AC Boost", 5, 1.f, 0.99f, false},
                         Row{"Bogner", 6, 0.49f, 0.5f, false}, Row{"LaneyGH50", 6, 0.49f, 0.5f, false},
                         Row{"OrangeAD30", 5, 0.5f, 1.f, true}, Row{"Hiwatt103", 6, 0.5f, 0.f, true},
                         Row{"Hiwatt103", 6, 0.51f, 0.5f, false}, Row{"ENGLTarn", 6, 0.5f, 0.f, true},
                         Row{"EVH", 6, 0.5f, 1.f, true}, Row{"Deluxe65", 3, 0.5f, 0.f, true},
                         Row{"Deluxe65", 3, 0.51f, 0.5f, false}, Row{"Deluxe57", 0, 0.5f, 0.f, true},
                         Row{"Deluxe57", 0, 1.f, 0.f, false}}) {
        RunSpec sa, sb;
        sa.knobs = {{r.knob, r.a}};
        sb.knobs = {{r.knob, r.b}};
        const std::string diff = firstDifference(render(r.id, sa), render(r.id, sb));
        EXPECT_EQ(diff.empty(), r.same) << r.id << " knob " << r.knob << ": " << r.a << " against " << r.b;
    }
}

// The Deluxe65's bright switch: a 3.5 dB shelf above 3184 Hz, a lift above 0.5 and a cut at 0.5
// and below, so the two settings lie up to 7 dB apart in the highs and alike in the lows.
TEST(TonestackFirstAmps, Deluxe65BrightShelfCutsOrLifts) {
    auto level = [](float bright, double freq) {
        RunSpec s;
        s.knobs = {{0, 0.f}, {3, bright}}; // clean
        const auto y = render("Deluxe65", s, stereoSine(freq, 1e-3, 48000.f, 16384));
        return amplitudeAt(y[0], 8192, 8192, freq, 48000.f);
    };
    const double highs = db(level(1.f, 8000.0) / level(0.5f, 8000.0));
    EXPECT_GT(highs, 5.0);
    EXPECT_LT(highs, 7.05);
    EXPECT_NEAR(db(level(1.f, 150.0) / level(0.5f, 150.0)), 0.0, 0.3);
}

// The Deluxe65's stack takes PreampVol as its middle input only when Treble, Bass or the rate
// is set; PreampVol alone leaves the stack as it was.
TEST(TonestackFirstAmps, Deluxe65StackTakesPreampVolAtToneOrRate) {
    RunSpec fresh, trebleAgain, preampLast;
    fresh.knobs = {{0, 0.3f}, {1, 0.7f}}; // both set, then the rate applied
    trebleAgain.lateKnobs = {{0, 0.3f}, {1, 0.7f}};
    preampLast.lateKnobs = {{1, 0.7f}, {0, 0.3f}};
    const auto ref = render("Deluxe65", fresh);
    EXPECT_EQ(firstDifference(render("Deluxe65", trebleAgain), ref), "");
    EXPECT_NE(firstDifference(render("Deluxe65", preampLast), ref), "");
}

// The Deluxe57 between channels (neither 0 nor 1) runs as channel 0 and leaves the stack as it
// was, tone changes included; at a rate change the stack keeps those inputs but follows the rate.
TEST(TonestackFirstAmps, Deluxe57BetweenChannelsKeepsTheTone) {
    RunSpec between, betweenToned;
    between.lateKnobs = {{0, 0.5f}};
    betweenToned.lateKnobs = {{0, 0.5f}, {1, 0.1f}, {2, 0.9f}, {3, 0.2f}};
    const auto ref = render("Deluxe57", between);
    EXPECT_EQ(firstDifference(render("Deluxe57", betweenToned), ref), "");
    RunSpec toned;
    toned.lateKnobs = {{1, 0.1f}};
    EXPECT_NE(firstDifference(render("Deluxe57", toned), render("Deluxe57", RunSpec{})), "") << "Treble acts on channel 0";

    RunSpec moved = betweenToned;
    moved.knobs = moved.lateKnobs;
    moved.lateKnobs.clear();
    moved.builtAt = 44100.f;
    EXPECT_EQ(firstDifference(render("Deluxe57", moved), ref), "") << "moved from 44.1 kHz";
}

// Channel 1 halves the signal and low-passes it at 3.5 kHz, its volume (knob 3) being the
// stack's middle input; channel 0 takes knob 2 instead.
TEST(TonestackFirstAmps, Deluxe57ChannelsTakeTheirOwnVolume) {
    auto render57 = [](Knobs k) {
        RunSpec s;
        s.lateKnobs = std::move(k);
        return render("Deluxe57", s);
    };
    EXPECT_EQ(firstDifference(render57({{0, 1.f}, {2, 0.1f}}), render57({{0, 1.f}})), "") << "knob 2 idle on channel 1";
    EXPECT_NE(firstDifference(render57({{0, 1.f}, {3, 0.1f}}), render57({{0, 1.f}})), "");
    EXPECT_EQ(firstDifference(render57({{3, 0.1f}}), render57({})), "") << "knob 3 idle on channel 0";
    auto level = [](float channel) {
        RunSpec s;
        s.lateKnobs = {{0, channel}};
        const auto y = render("Deluxe57", s, stereoSine(8000.0, 0.003, 48000.f, 16384));
        return amplitudeAt(y[0], 8192, 8192, 8000.0, 48000.f);
    };
    EXPECT_LT(db(level(1.f) / level(0.f)), -10.0) << "halved and low-passed";
}

// The DrZ stack has no middle knob: its middle input stays 0.5 whatever the knobs.
TEST(TonestackFirstAmps, DrZTonesAndGainMoveTheSound) {
    for (int k = 0; k < 3; ++k) {
        RunSpec s;
        s.lateKnobs = {{k, 0.1f}};
        EXPECT_NE(firstDifference(render("DrZ", s), render("DrZ", RunSpec{})), "") << "knob " << k;
    }
}

// The push-pull members: silence stays exact silence, and the pair is odd, so a negated input
// gives the negated output.
TEST(TonestackFirstAmps, PushPullIsSilentAtRestAndOdd) {
    for (const char* id : {"DrZ", "Deluxe65"}) {
        const Channels zeros(2, std::vector<float>(48000, 0.f));
        for (const auto& ch : render(id, RunSpec{}, zeros))
            for (float v : ch) ASSERT_EQ(v, 0.f) << id;
        const auto x = stereoSine(1000.0, 0.251, 48000.f, 48000);
        Channels minus = x;
        for (auto& ch : minus)
            for (auto& v : ch) v = -v;
        const auto y = render(id, RunSpec{}, x), ym = render(id, RunSpec{}, minus);
        const float scale = peak(y[0]);
        ASSERT_GT(scale, 1e-3f) << id;
        for (size_t i = 0; i < y[0].size(); ++i) ASSERT_NEAR(ym[0][i], -y[0][i], 1e-6f * scale) << id << " " << i;
    }
}

} // namespace
