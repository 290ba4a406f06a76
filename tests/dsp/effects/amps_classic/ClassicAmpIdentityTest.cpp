// The guitar amps of the classic base held to sample-identical output: knob clamping, rates,
// block sizes, in-place processing, switch thresholds and the tonestack-first members' own rules.
// "Same" means identical samples over 1 s of seeded stereo noise at -12 dBFS rms, rendered
// through the holder past the power fade.
#include "ClassicAmpRender.h"

namespace {
using namespace ampcheck;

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

// An index past the knobs is ignored and reads 0.
TEST_P(GuitarAmp, IndexPastTheKnobsChangesNothing) {
    RunSpec s;
    s.knobs = {{knobs(), 0.7f}, {-1, 0.7f}};
    EXPECT_EQ(firstDifference(render(id(), s), render(id(), RunSpec{})), "");
    test::RateGuard g(48000.f);
    DSPLib::MultiChannelFx fx(id());
    fx.setParameter(knobs(), 0.7f);
    EXPECT_EQ(fx.getParameter(knobs()), 0.f);
}

// A new amp is bypassed: its output is its input until it is powered on.
TEST_P(GuitarAmp, PassesItsInputUntilPoweredOn) {
    test::RateGuard g(48000.f);
    DSPLib::MultiChannelFx fx(id());
    fx.setSampleRate(48000.f);
    auto x = noise(512, kNoiseAmp, 3);
    std::vector<float> y(512);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    fx.process(IFxCommon::ProcessParam{1, 512, in, out, nullptr});
    EXPECT_EQ(y, x);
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

INSTANTIATE_TEST_SUITE_P(Classic, GuitarAmp, ::testing::ValuesIn(guitarAmps()),
                         [](const auto& info) { return testName(info.param.first); });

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
                         Row{"Deluxe57", 0, 1.f, 0.f, false}, Row{"RolandJC120", 0, 0.99f, 0.f, true},
                         Row{"RolandJC120", 0, 1.f, 0.99f, false}, Row{"Rectifier", 6, 0.49f, 0.f, true},
                         Row{"Rectifier", 6, 0.5f, 1.f, true}, Row{"Twin", 4, 0.5f, 0.f, true},
                         // the bass amps' switches act only above 0.5; three-position switches
                         // have a middle position of their own at exactly 0.5
                         Row{"Bassman", 0, 0.99f, 0.f, true}, Row{"Bassman", 0, 1.f, 0.99f, false},
                         Row{"SuperBassman", 6, 0.5f, 0.f, true}, Row{"SuperBassman", 6, 0.51f, 0.5f, false},
                         Row{"SVT", 0, 0.5f, 0.f, true}, Row{"SVT", 1, 0.5f, 0.f, true}, Row{"GK800", 7, 0.5f, 0.f, true},
                         Row{"RedHead", 1, 0.5f, 0.f, true}, Row{"SVT", 2, 0.49f, 0.5f, false},
                         Row{"SVT", 2, 0.5f, 0.51f, false}, Row{"SVT", 2, 0.49f, 0.51f, false},
                         Row{"SVT", 2, 0.49f, 0.f, true}, Row{"SVT", 3, 0.49f, 0.5f, false},
                         Row{"SVT", 3, 0.5f, 0.51f, false}, Row{"B15", 3, 0.49f, 0.5f, false},
                         Row{"B15", 3, 0.5f, 0.51f, false}, Row{"B15", 3, 0.49f, 0.51f, false},
                         Row{"B15", 3, 0.51f, 1.f, true}, Row{"Acoustic", 4, 0.5f, 1.f, true},
                         Row{"Acoustic", 4, 0.49f, 0.f, true}, Row{"Acoustic", 4, 0.49f, 0.5f, false}}) {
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

// The push-pull members (guitar and bass): silence stays exact silence, and the pair is odd, so a negated input
// gives the negated output.
TEST(PushPullAmps, SilentAtRestAndOdd) {
    for (const char* id : {"DrZ", "Deluxe65", "RolandJC120", "JC120Tarn", "Twin", "WemboDesktop.Twin", "TwinTaldo",
                           "Bassman", "SVT", "GK800", "GK700RBII", "RedHead", "PowerAmp"}) {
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
