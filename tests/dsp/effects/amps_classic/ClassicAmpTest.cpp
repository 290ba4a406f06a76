// The classic amp models, measured through the holder as the engine runs them.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/amps_classic/ClassicAmpBase.h"
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/EvhAmps.h"
#include "dsp/effects/amps_classic/PlexiAc30Amps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
using namespace fxtest;

struct AmpCase {
    const char* id;
    int knobs;
    std::vector<std::wstring> names; // by index; the rest read "Knob"
    int gain, master, bass, middle, treble; // -1: none
    int anyKnob() const { return gain >= 0 ? gain : treble; }
    float maxPeak = 8.f; // what a hot input may reach, output gain included
    double minFullGainHarmonics = 1e-3;
    double playingLevel = 0.1; // a clean solid-state amp is driven hotter to break up
};

const std::vector<AmpCase>& amps() {
    static const std::vector<AmpCase> k = {
        {"LeadChannel", 8, {L"PreampVol", L"Master", L"Bass", L"Middle", L"Treble", L"Lead", L"Freq", L"Presence"}, 0, 1, 2, 3, 4},
        {"CrunchChannel", 7, {L"PreampVol", L"Master", L"Bass", L"Middle", L"Treble", L"Freq", L"Presence"}, 0, 1, 2, 3, 4},
        {"SexyChannel", 7, {L"PreampVol", L"Master", L"Bass", L"Middle", L"Treble", L"Freq", L"Presence"}, 0, 1, 2, 3, 4},
        {"JCM800", 7, {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"}, 5, 4, 1, 2, 3},
        {"JCM900", 6, {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"}, 5, 4, 1, 2, 3},
        {"Plexi", 6, {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"}, 5, 4, 1, 2, 3},
        {"WemboDesktop.Plexi", 5, {L"PreampVol", L"Treble", L"Middle", L"Bass", L"Master"}, 0, 4, 3, 2, 1},
        {"AC Boost", 6, {L"PreampVol", L"Treble", L"Bass", L"Presence", L"Master", L"Boost Swtich"}, 0, 4, 2, -1, 1},
        {"ENGL", 6, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"}, 0, 4, 1, 2, 3},
        {"ENGLOlvek", 6, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"}, 0, 4, 1, 2, 3},
        {"ENGLTarn", 7, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Presence", L"Master"}, 0, 5, 1, 2, 3},
        {"ZA2.ENGLOlvek", 10, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"}, 0, 4, 1, 2, 3, 60.f},
        {"ZA2.ENGLTarn", 11, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Presence", L"Master"}, 0, 5, 1, 2, 3, 30.f},
        {"EVH", 7, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"}, 0, 4, 1, 2, 3},
        {"EvhOlvek", 7, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"}, 0, 4, 1, 2, 3},
        {"ZA2.EvhOlvek", 11, {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"}, 0, 4, 1, 2, 3, 100.f},
        {"Rectifier", 7, {L"Master", L"Presence", L"Bass", L"Middle", L"Treble", L"PreampVol"}, 5, 0, 2, 3, 4},
        {"WemboDesktop.Rectifier", 5, {L"PreampVol", L"Treble", L"Middle", L"Bass", L"Master"}, 0, 4, 3, 2, 1},
        {"RectifierTaldo", 8, {L"Master", L"Presence", L"Bass", L"Middle", L"Treble", L"PreampVol"}, 5, 0, 2, 3, 4},
        {"ZA2.RectifierTaldo", 12, {L"Master", L"Presence", L"Bass", L"Middle", L"Treble", L"PreampVol"}, 5, 0, 2, 3, 4, 50.f},
        {"RolandJC120", 5, {L"Bright", L"PreampVol", L"Treble", L"Middle", L"Bass"}, 1, -1, 4, 3, 2, 15.f, 1e-5, 1.0},
        {"JC120Tarn", 5, {L"Bright", L"PreampVol", L"Treble", L"Middle", L"Bass"}, 1, -1, 4, 3, 2, 15.f, 1e-5, 1.0},
        {"Twin", 5, {L"PreampVol", L"Treble", L"Middle", L"Bass"}, 0, -1, 3, 2, 1},
        {"WemboDesktop.Twin", 5, {L"PreampVol", L"Treble", L"Middle", L"Bass"}, 0, 4, 3, 2, 1},
        {"TwinTaldo", 6, {L"PreampVol", L"Bass", L"Middle", L"Treble"}, 0, 4, 1, 2, 3},
        {"ZA2.TwinTaldo", 10, {L"PreampVol", L"Bass", L"Middle", L"Treble"}, 0, 4, 1, 2, 3, 60.f},
        {"ZA2.JC120Tarn", 9, {L"Bright", L"PreampVol", L"Treble", L"Middle", L"Bass"}, 1, -1, 4, 3, 2, 60.f, 1e-5, 1.0},
        {"MatchlessDC30", 5, {L"PreampVol", L"Bass", L"Treble", L"Presence", L"Master"}, 0, 4, 1, -1, 2},
        {"LaneyGH50", 7, {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"}, 5, 4, 1, 2, 3},
        {"Bogner", 7, {L"PreampVol", L"Treble", L"Middle", L"Bass", L"Presence", L"Master"}, 0, 5, 3, 2, 1},
        {"OrangeAD30", 6, {L"Master", L"Treble", L"Middle", L"Bass", L"PreampVol"}, 4, 0, 3, 2, 1},
        {"Hiwatt103", 7, {L"PreampVol", L"Bass", L"Treble", L"Middle", L"Master", L"Presence", L"Bright"}, 0, 4, 1, 3, 2, 20.f},
        {"DrZ", 3, {L"Treble", L"Bass", L"PreampVol"}, 2, -1, 1, -1, 0},
        {"Deluxe65", 4, {L"PreampVol", L"Treble", L"Bass"}, 0, -1, 2, -1, 1},
        {"Deluxe57", 4, {L"Channel", L"Treble", L"Middle"}, -1, -1, -1, 2, 1}, // no gain knob, no bass
    };
    return k;
}

class ClassicAmp : public ::testing::TestWithParam<AmpCase> {};

constexpr float kRate = 44100.f;
constexpr size_t kLen = 16384;
constexpr size_t kFrom = 8192; // measure after the sag and filters have settled

TEST_P(ClassicAmp, NamesCountsAndTexts) {
    const AmpCase& c = GetParam();
    Rig r(c.id, kRate);
    auto& fx = r.fx();
    EXPECT_EQ(fx.getNumParameters(), c.knobs);
    for (int i = 0; i < c.knobs; ++i)
        EXPECT_EQ(fx.getParameterName(i), i < int(c.names.size()) ? c.names[size_t(i)] : L"Knob") << i;
    EXPECT_EQ(fx.getParameterName(c.knobs), L"Knob");
    EXPECT_EQ(fx.getParameterName(-1), L"Knob");
    // Out-of-range indices and NaN change nothing; values are held inside 0..1.
    const int k = c.anyKnob();
    const float before = fx.getParameter(k);
    fx.setParameter(c.knobs, 0.1f);
    fx.setParameter(-1, 0.1f);
    fx.setParameter(k, std::nanf(""));
    EXPECT_EQ(fx.getParameter(k), before);
    fx.setParameter(k, 3.f);
    EXPECT_EQ(fx.getParameter(k), 1.f);
    EXPECT_EQ(fx.getParameterText(k), L"10.0");
    fx.setParameter(k, -2.f);
    EXPECT_EQ(fx.getParameterText(k), L"0.0");
}

// More preamp gain: louder while the stages are below saturation (a faint input), and richer
// in harmonics at a playing level, as two cascaded tube stages imply. Once a high-gain model
// saturates, its harmonic content levels off rather than falling.
TEST_P(ClassicAmp, GainRaisesLevelAndHarmonics) {
    const AmpCase& c = GetParam();
    if (c.gain < 0) GTEST_SKIP() << "no gain knob";
    const auto faint = sine(220.0, 1e-3, kRate, kLen);
    const auto playing = sine(220.0, c.playingLevel, kRate, kLen);
    double lastRms = 0.0, lastHarm = -1.0;
    for (float g : {0.1f, 0.5f, 1.f}) {
        Rig r(c.id, kRate);
        r.set(c.gain, g);
        r.settle();
        const double level = rms(r.run(faint), kFrom);
        const auto y = r.run(playing);
        const double harm = harmonicRatio(y, kFrom, kLen - kFrom, 220.0, kRate);
        EXPECT_GT(level, lastRms * 1.2) << c.id << " gain " << g;
        EXPECT_GT(harm, g < 1.f ? lastHarm : 0.8 * lastHarm) << c.id << " gain " << g;
        lastRms = level;
        lastHarm = harm;
    }
    EXPECT_GT(lastHarm, c.minFullGainHarmonics) << "full gain should distort";
}

// Bass lifts the low band, treble the high band; each far more than the other band.
TEST_P(ClassicAmp, ToneControlsMoveTheirBands) {
    const AmpCase& c = GetParam();
    struct Band {
        int knob;
        double freq;
    };
    for (const Band b : {Band{c.bass, 100.0}, Band{c.treble, 3000.0}}) {
        if (b.knob < 0) continue;
        double level[2];
        for (int k = 0; k < 2; ++k) {
            Rig r(c.id, kRate);
            if (c.gain >= 0) r.set(c.gain, 0.1f); // nearly clean, so the fundamental tells the tonestack
            r.set(b.knob, float(k));
            r.settle();
            const auto y = r.run(sine(b.freq, 0.02, kRate, kLen));
            level[k] = amplitudeAt(y, kFrom, kLen - kFrom, b.freq, kRate);
        }
        EXPECT_GT(db(level[1] / level[0]), 3.0) << c.id << " knob " << b.knob << " at " << b.freq << " Hz";
    }
}

// The master taper: silent at 0, rising with the knob.
TEST_P(ClassicAmp, MasterLaw) {
    const AmpCase& c = GetParam();
    if (c.master < 0) GTEST_SKIP() << "no master";
    const auto x = sine(220.0, 0.05, kRate, kLen);
    double last = -1.0;
    for (float m : {0.f, 0.25f, 0.5f, 1.f}) {
        Rig r(c.id, kRate);
        r.set(c.master, m);
        r.settle(1500); // the taper glides per sample with a 500-sample time constant
        const double level = rms(r.run(x), kFrom);
        if (m == 0.f) {
            EXPECT_LT(level, 1e-6) << c.id;
        } else {
            EXPECT_GT(level, last * 1.2) << c.id << " master " << m;
        }
        last = level;
    }
}

// A faint signal passes nearly undistorted and scales with its input.
TEST_P(ClassicAmp, CleanAtLowInput) {
    const AmpCase& c = GetParam();
    double level[2];
    for (int k = 0; k < 2; ++k) {
        Rig r(c.id, kRate);
        const auto y = r.run(sine(220.0, 1e-4 * (k + 1), kRate, kLen));
        level[k] = amplitudeAt(y, kFrom, kLen - kFrom, 220.0, kRate);
        if (k == 0) {
            EXPECT_LT(harmonicRatio(y, kFrom, kLen - kFrom, 220.0, kRate), 1e-3) << c.id;
        }
    }
    EXPECT_NEAR(db(level[1] / level[0]), 6.02, 0.3) << c.id;
}

TEST_P(ClassicAmp, HotInputStaysBounded) {
    const AmpCase& c = GetParam();
    Rig r(c.id, kRate);
    for (int k : {c.gain, c.master, c.bass, c.middle, c.treble})
        if (k >= 0) r.set(k, 1.f);
    r.settle();
    for (const auto& x : {sine(110.0, 20.0, kRate, kLen), noise(kLen, 50.f)}) {
        const auto y = r.run(x);
        ASSERT_TRUE(allFinite(y)) << c.id;
        EXPECT_LT(peak(y), c.maxPeak) << c.id;
    }
}

// Block length does not change the sound once per-block glides have settled.
TEST_P(ClassicAmp, SameSoundAtEveryBlockSize) {
    const AmpCase& c = GetParam();
    const auto x = noise(12000, 0.3f, 7);
    std::vector<float> ref;
    for (int block : {256, 1, 37, 4096, 6000}) {
        Rig r(c.id, kRate, block);
        const auto y = r.run(x);
        if (ref.empty()) {
            ref = y;
            continue;
        }
        float maxDiff = 0.f;
        for (size_t i = 0; i < y.size(); ++i) maxDiff = std::max(maxDiff, std::fabs(y[i] - ref[i]));
        EXPECT_LT(maxDiff, 1e-4f * std::max(peak(ref), 1e-3f)) << c.id << " block " << block;
    }
}

// A rate without tables of its own uses the 44100 Hz ones, whatever rate came before.
TEST_P(ClassicAmp, UnlistedRateDoesNotDependOnHistory) {
    const AmpCase& c = GetParam();
    const auto x = noise(8192, 0.2f, 3);
    std::vector<float> direct, moved;
    {
        Rig r(c.id, 48000.f);
        direct = r.run(x);
    }
    {
        test::RateGuard g(32000.f);
        DSPLib::MultiChannelFx fx(c.id);
        fx.setChannels(1);
        fx.setSampleRate(32000.f);
        fx.setSampleRate(48000.f);
        fx.powerOn(true);
        std::vector<float> buf(256);
        float* io[1] = {buf.data()};
        DSPLib::MultiChannelFx::ProcessParam p{1, 256, io, io, nullptr};
        for (int b = 0; b < 700; ++b) {
            std::fill(buf.begin(), buf.end(), 0.f);
            fx.process(p);
        }
        moved.resize(x.size());
        for (size_t pos = 0; pos < x.size(); pos += 256) {
            std::copy(x.begin() + long(pos), x.begin() + long(pos) + 256, buf.begin());
            fx.process(p);
            std::copy(buf.begin(), buf.end(), moved.begin() + long(pos));
        }
    }
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(direct[i], moved[i], 1e-4f) << c.id << " at " << i;
}

INSTANTIATE_TEST_SUITE_P(Members, ClassicAmp, ::testing::ValuesIn(amps()), [](const auto& info) {
    std::string s = info.param.id;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
});

TEST(ClassicAmpMembers, DefaultsReadBack) {
    struct Row {
        const char* id;
        std::vector<float> defaults;
    };
    for (const Row& row : std::vector<Row>{
             {"LeadChannel", {0.7f, 0.6f, 0.6f, 0.4f, 0.7f, 1.f, 0.f, 0.64f}},
             {"CrunchChannel", {0.7f, 0.4f, 0.5f, 0.5f, 0.5f, 0.f, 1.f}},
             {"SexyChannel", {0.7f, 0.4f, 0.5f, 0.5f, 0.5f, 0.f, 1.f}},
             {"JCM800", {0.64f, 0.6f, 0.4f, 0.7f, 0.7f, 0.7f, 0.f}},
             {"JCM900", {0.64f, 0.6f, 0.4f, 0.7f, 0.7f, 0.65f}},
             {"Plexi", {0.64f, 0.6f, 0.4f, 0.6f, 0.7f, 0.6f}},
             {"WemboDesktop.Plexi", {0.6f, 0.6f, 0.4f, 0.6f, 0.7f}},
             {"AC Boost", {0.55f, 0.65f, 0.45f, 0.05f, 0.7f, 1.f}},
             {"ENGL", {0.7f, 0.6f, 0.6f, 0.4f, 0.7f, 0.6f}},
             {"ENGLOlvek", {0.7f, 0.6f, 0.6f, 0.4f, 0.7f, 0.6f}},
             {"ENGLTarn", {0.6f, 0.6f, 0.25f, 0.6f, 0.7f, 0.7f, 1.f}},
             {"ZA2.ENGLOlvek", {0.7f, 0.6f, 0.6f, 0.4f, 0.5f, 0.6f, 1.f, 1.f, 1.f, 1.f}},
             {"ZA2.ENGLTarn", {0.6f, 0.6f, 0.25f, 0.6f, 0.7f, 0.5f, 1.f, 1.f, 1.f, 1.f, 1.f}},
             {"EVH", {0.6f, 0.6f, 0.3f, 0.7f, 0.7f, 0.64f, 1.f}},
             {"EvhOlvek", {0.6f, 0.6f, 0.3f, 0.7f, 0.7f, 0.64f, 1.f}},
             {"ZA2.EvhOlvek", {0.6f, 0.6f, 0.3f, 0.7f, 0.5f, 0.64f, 1.f, 1.f, 1.f, 1.f, 1.f}},
             {"Rectifier", {0.7f, 0.6f, 0.6f, 0.2f, 0.7f, 0.6f, 1.f}},
             {"WemboDesktop.Rectifier", {0.6f, 0.7f, 0.2f, 0.6f, 0.7f}},
             {"RectifierTaldo", {0.6f, 0.7f, 0.6f, 0.3f, 0.7f, 0.6f, 0.4f, 0.6f}},
             {"ZA2.RectifierTaldo", {0.5f, 0.7f, 0.6f, 0.3f, 0.7f, 0.6f, 0.4f, 0.6f, 1.f, 1.f, 1.f, 1.f}},
             {"RolandJC120", {0.f, 0.6f, 0.4f, 0.8f, 0.6f}},
             {"JC120Tarn", {0.f, 0.6f, 0.4f, 0.8f, 0.6f}},
             {"ZA2.JC120Tarn", {0.f, 0.6f, 0.4f, 0.8f, 0.6f, 1.f, 1.f, 1.f, 1.f}},
             {"Twin", {0.6f, 0.63f, 0.6f, 0.6f, 1.f}},
             {"WemboDesktop.Twin", {0.6f, 0.63f, 0.6f, 0.6f, 0.5f}},
             {"TwinTaldo", {0.6f, 0.6f, 0.6f, 0.63f, 0.65f, 0.f}},
             {"ZA2.TwinTaldo", {0.6f, 0.6f, 0.6f, 0.63f, 0.5f, 0.f, 1.f, 1.f, 1.f, 1.f}},
             {"MatchlessDC30", {0.6f, 0.6f, 0.7f, 0.1f, 0.6f}},
             {"LaneyGH50", {0.64f, 0.6f, 0.4f, 0.7f, 0.7f, 0.6f, 1.f}},
             {"Bogner", {0.6f, 0.7f, 0.3f, 0.6f, 0.5f, 0.7f, 0.f}},
             {"OrangeAD30", {0.7f, 0.7f, 0.4f, 0.6f, 0.6f, 1.f}},
             {"Hiwatt103", {0.6f, 0.6f, 0.7f, 0.4f, 0.7f, 0.64f, 0.f}},
             {"DrZ", {0.7f, 0.6f, 0.5f}},
             {"Deluxe65", {0.6f, 0.7f, 0.4f, 0.f}},
             {"Deluxe57", {0.f, 0.65f, 0.5f, 0.5f}},
         }) {
        std::unique_ptr<IFxCommon> fx(DSPLib::CreateFx(row.id));
        ASSERT_TRUE(fx) << row.id;
        for (size_t i = 0; i < row.defaults.size(); ++i) EXPECT_FLOAT_EQ(fx->getParameter(int(i)), row.defaults[i]) << row.id << " " << i;
    }
    std::unique_ptr<IFxCommon> clean(DSPLib::CreateFx("LeadChannel"));
    EXPECT_EQ(clean->getParameterText(7), L"6.4");
}

// Switches act at exactly 0.5: the Freq switch moves the mid dip from 560 to 780 Hz.
TEST(ClassicAmpMembers, FreqSwitchMovesTheMidDip) {
    auto level = [](float sw, double f) {
        Rig r("CrunchChannel", kRate);
        r.set(0, 0.1f);
        r.set(5, sw);
        r.settle();
        const auto y = r.run(sine(f, 0.02, kRate, kLen));
        return amplitudeAt(y, kFrom, kLen - kFrom, f, kRate);
    };
    // With the dip at 780 Hz, 560 Hz gets louder and 780 Hz quieter than with it at 560 Hz.
    EXPECT_GT(db(level(0.5f, 560.0) / level(0.4999f, 560.0)), 1.0);
    EXPECT_LT(db(level(0.5f, 780.0) / level(0.4999f, 780.0)), -1.0);
}

// The JCM800's unnamed switch boosts the second tube stage: more gain, more harmonics.
TEST(ClassicAmpMembers, Jcm800BoostSwitch) {
    double level[2], harm[2];
    for (int k = 0; k < 2; ++k) {
        Rig r("JCM800", kRate);
        r.set(5, 0.4f);
        r.set(6, float(k));
        r.settle();
        const auto y = r.run(sine(220.0, 0.05, kRate, kLen));
        level[k] = rms(y, kFrom);
        harm[k] = harmonicRatio(y, kFrom, kLen - kFrom, 220.0, kRate);
    }
    EXPECT_GT(level[1], level[0]);
    EXPECT_GT(harm[1], harm[0]);
}

// The presence knob of the JCM models lifts the upper mids and highs.
TEST(ClassicAmpMembers, PresenceLiftsHighs) {
    for (const char* id : {"JCM800", "JCM900"}) {
        double level[2];
        for (int k = 0; k < 2; ++k) {
            Rig r(id, kRate);
            r.set(5, 0.1f);
            r.set(0, float(k));
            r.settle();
            const auto y = r.run(sine(4000.0, 0.02, kRate, kLen));
            level[k] = amplitudeAt(y, kFrom, kLen - kFrom, 4000.0, kRate);
        }
        EXPECT_GT(db(level[1] / level[0]), 3.0) << id;
    }
}

// The boost switch acts only at a full 1.0 and then raises gain and harmonics.
TEST(ClassicAmpMembers, Ac30BoostSwitch) {
    double level[2], harm[2];
    const float sw[2] = {0.99f, 1.f};
    for (int k = 0; k < 2; ++k) {
        Rig r("AC Boost", kRate);
        r.set(5, sw[k]);
        auto* amp = dynamic_cast<ampAC30TB*>(r.fx().instance(0));
        ASSERT_NE(amp, nullptr);
        EXPECT_EQ(amp->boostOn(), k == 1);
        EXPECT_FLOAT_EQ(r.fx().getParameter(5), sw[k]);
        r.settle();
        const auto y = r.run(sine(1000.0, 0.05, kRate, kLen));
        level[k] = rms(y, kFrom);
        harm[k] = harmonicRatio(y, kFrom, kLen - kFrom, 1000.0, kRate);
    }
    EXPECT_GT(std::fabs(db(level[1] / level[0])), 0.5);
    EXPECT_GT(harm[1], harm[0]);
}

// The AC30 cut control takes the highs away.
TEST(ClassicAmpMembers, Ac30CutLowersHighs) {
    double level[2];
    for (int k = 0; k < 2; ++k) {
        Rig r("AC Boost", kRate);
        r.set(0, 0.2f);
        r.set(3, float(k));
        r.settle();
        const auto y = r.run(sine(5000.0, 0.02, kRate, kLen));
        level[k] = amplitudeAt(y, kFrom, kLen - kFrom, 5000.0, kRate);
    }
    EXPECT_LT(db(level[1] / level[0]), -6.0);
}

// The ZA2 copies: with every section off the input comes out times the output gain; the last
// knob is stored but acts on nothing.
TEST(ClassicAmpMembers, Za2SectionsAndInertKnob) {
    struct Row {
        const char* id;
        int firstSwitch, inert;
        float outputGain;
    };
    for (const Row& row : {Row{"ZA2.ENGLOlvek", 6, 9, 14.f}, Row{"ZA2.ENGLTarn", 7, 10, 6.f}, Row{"ZA2.EvhOlvek", 7, 10, 24.f},
                           Row{"ZA2.RectifierTaldo", 8, 11, 6.f}, Row{"ZA2.JC120Tarn", 5, 8, 8.f},
                           Row{"ZA2.TwinTaldo", 6, 9, 4.f}}) {
        const auto x = noise(4096, 0.1f, 9);
        {
            Rig r(row.id, kRate);
            for (int k = 0; k < 3; ++k) r.set(row.firstSwitch + k, 0.5f); // on only above 0.5
            r.settle();
            const auto y = r.run(x);
            for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(y[i], x[i] * row.outputGain) << row.id << " " << i;
        }
        std::vector<float> y[2];
        for (int k = 0; k < 2; ++k) {
            Rig r(row.id, kRate);
            r.set(row.inert, float(k));
            EXPECT_FLOAT_EQ(r.fx().getParameter(row.inert), float(k));
            y[k] = r.run(x);
        }
        EXPECT_EQ(y[0], y[1]) << row.id;
    }
}

// The Tarn gain switch is on only above 0.5 and then drives both stages harder.
TEST(ClassicAmpMembers, EnglTarnGainSwitch) {
    double level[2], harm[2];
    const float sw[2] = {0.5f, 0.51f};
    for (int k = 0; k < 2; ++k) {
        Rig r("ENGLTarn", kRate);
        r.set(0, 0.3f);
        r.set(6, sw[k]);
        r.settle();
        const auto y = r.run(sine(220.0, 0.02, kRate, kLen));
        level[k] = rms(y, kFrom);
        harm[k] = harmonicRatio(y, kFrom, kLen - kFrom, 220.0, kRate);
    }
    EXPECT_GT(level[1], level[0]);
    EXPECT_GT(harm[1], harm[0]);
}

// The EVH switch: lead at 0.5 and above, clean below; the clean channel distorts far less.
TEST(ClassicAmpMembers, EvhChannelSwitch) {
    for (const char* id : {"EVH", "EvhOlvek"}) {
        double harm[2];
        const float sw[2] = {0.49f, 0.5f};
        for (int k = 0; k < 2; ++k) {
            Rig r(id, kRate);
            r.set(6, sw[k]);
            if (std::string(id) == "EvhOlvek") {
                auto* amp = dynamic_cast<EvhAmpBase*>(r.fx().instance(0));
                ASSERT_NE(amp, nullptr);
                EXPECT_EQ(amp->leadChannel(), k == 1);
                // The channel survives a rate change.
                r.fx().setSampleRate(48000.f);
                LibCommon::sampleRate = 44100.f;
                r.fx().setSampleRate(44100.f);
                EXPECT_EQ(amp->leadChannel(), k == 1);
            }
            r.settle();
            harm[k] = harmonicRatio(r.run(sine(220.0, 0.01, kRate, kLen)), kFrom, kLen - kFrom, 220.0, kRate);
        }
        EXPECT_GT(db(harm[1] / harm[0]), 6.0) << id;
    }
}

// Level of a tone through an amp with one knob set (gain low, so the tone stays nearly clean).
double toneLevel(const char* id, int gainKnob, int knob, float value, double freq) {
    Rig r(id, kRate);
    r.set(gainKnob, 0.1f);
    r.set(knob, value);
    r.settle();
    const auto y = r.run(sine(freq, 0.02, kRate, kLen));
    return amplitudeAt(y, kFrom, kLen - kFrom, freq, kRate);
}

// The Rectifier's bright switch (on at 0.5) leaves out a treble cut; the Taldo's EQ shelves
// move their bands by up to 15 dB.
TEST(ClassicAmpMembers, RectifierBrightAndEqShelves) {
    EXPECT_GT(db(toneLevel("Rectifier", 5, 6, 0.5f, 6000.0) / toneLevel("Rectifier", 5, 6, 0.49f, 6000.0)), 3.0);
    EXPECT_GT(db(toneLevel("RectifierTaldo", 5, 6, 1.f, 120.0) / toneLevel("RectifierTaldo", 5, 6, 0.f, 120.0)), 6.0);
    EXPECT_GT(db(toneLevel("RectifierTaldo", 5, 7, 1.f, 6000.0) / toneLevel("RectifierTaldo", 5, 7, 0.f, 6000.0)), 6.0);
}

// The JC120 bright shelf runs only at a full 1.0.
TEST(ClassicAmpMembers, Jc120BrightSwitch) {
    EXPECT_GT(db(toneLevel("RolandJC120", 1, 0, 1.f, 5000.0) / toneLevel("RolandJC120", 1, 0, 0.99f, 5000.0)), 4.0);
    EXPECT_NEAR(db(toneLevel("RolandJC120", 1, 0, 0.99f, 5000.0) / toneLevel("RolandJC120", 1, 0, 0.f, 5000.0)), 0.0, 0.01);
}

// The Twin bright switch is on only above 0.5; the Taldo's on a knob of its own with a bigger lift.
TEST(ClassicAmpMembers, TwinBrightSwitch) {
    EXPECT_GT(db(toneLevel("Twin", 0, 4, 0.51f, 6000.0) / toneLevel("Twin", 0, 4, 0.5f, 6000.0)), 2.0);
    EXPECT_GT(db(toneLevel("TwinTaldo", 0, 5, 1.f, 6000.0) / toneLevel("TwinTaldo", 0, 5, 0.f, 6000.0)), 4.0);
}

// The Laney gain switch runs the hotter curve pair from exactly 0.5 up.
TEST(ClassicAmpMembers, LaneyGainSwitch) {
    double level[2], harm[2];
    const float sw[2] = {0.49f, 0.5f};
    for (int k = 0; k < 2; ++k) {
        Rig r("LaneyGH50", kRate);
        r.set(5, 0.4f);
        r.set(6, sw[k]);
        r.settle();
        const auto y = r.run(sine(220.0, 0.05, kRate, kLen));
        level[k] = rms(y, kFrom);
        harm[k] = harmonicRatio(y, kFrom, kLen - kFrom, 220.0, kRate);
    }
    EXPECT_GT(level[1], level[0]);
    EXPECT_GT(harm[1], harm[0]);
}

// The Bogner gain switch runs the hotter curve pair below 0.5; the AD30 voicing switch picks
// the drive voicing from exactly 0.5 up, with its own output gain.
TEST(ClassicAmpMembers, BognerGainAndAd30VoicingSwitches) {
    auto measure = [](const char* id, int gain, int sw, float value, double& level, double& harm) {
        Rig r(id, kRate);
        r.set(gain, 0.4f);
        r.set(sw, value);
        r.settle();
        const auto y = r.run(sine(220.0, 0.05, kRate, kLen));
        level = rms(y, kFrom);
        harm = harmonicRatio(y, kFrom, kLen - kFrom, 220.0, kRate);
    };
    double lHot, hHot, lCold, hCold;
    measure("Bogner", 0, 6, 0.49f, lHot, hHot);
    measure("Bogner", 0, 6, 0.5f, lCold, hCold);
    EXPECT_GT(hHot, hCold);
    measure("OrangeAD30", 4, 5, 0.5f, lHot, hHot);
    measure("OrangeAD30", 4, 5, 0.4f, lCold, hCold);
    EXPECT_GT(hHot, hCold);
    Rig r("OrangeAD30", kRate);
    auto* amp = dynamic_cast<ClassicAmpBase*>(r.fx().instance(0));
    ASSERT_NE(amp, nullptr);
    EXPECT_FLOAT_EQ(amp->outputGain(), 0.5f);
}

// The Hiwatt bright switch is on only above 0.5: a treble lift in place of a 2300 Hz low-pass.
TEST(ClassicAmpMembers, HiwattBrightSwitch) {
    EXPECT_GT(db(toneLevel("Hiwatt103", 0, 6, 0.51f, 6000.0) / toneLevel("Hiwatt103", 0, 6, 0.5f, 6000.0)), 6.0);
    EXPECT_NEAR(db(toneLevel("Hiwatt103", 0, 6, 0.5f, 6000.0) / toneLevel("Hiwatt103", 0, 6, 0.f, 6000.0)), 0.0, 0.01);
}

// The Matchless stack's middle input is the PreampVol value stored at the last Bass or Treble
// setting: PreampVol alone leaves the stack as it was.
TEST(ClassicAmpMembers, MatchlessStackTakesPreampVolAtToneSetting) {
    auto level = [](bool touchBass) {
        Rig r("MatchlessDC30", kRate);
        r.set(0, 0.1f);
        if (touchBass) r.set(1, 0.6f);
        r.settle();
        return rms(r.run(sine(700.0, 0.02, kRate, kLen)), kFrom);
    };
    EXPECT_GT(std::abs(db(level(true) / level(false))), 0.1);
}

// Cabinet lengths: 512 taps at every rate, or scaled with the rate in the person-named variants.
TEST(ClassicAmpMembers, CabinetLengths) {
    struct Row {
        const char* id;
        float rate;
        int taps;
    };
    for (const Row& row : {Row{"ENGL", 48000.f, 512}, Row{"ENGL", 96000.f, 512}, Row{"ENGLOlvek", 48000.f, 557},
                           Row{"ENGLOlvek", 32000.f, 371}, Row{"ENGLTarn", 96000.f, 1114}, Row{"ENGLTarn", 88200.f, 1024},
                           Row{"JCM900", 96000.f, 513}, Row{"LeadChannel", 32000.f, 512}, Row{"EVH", 48000.f, 513},
                           Row{"EvhOlvek", 48000.f, 557}, Row{"EvhOlvek", 22050.f, 256}, Row{"Rectifier", 96000.f, 512},
                           Row{"WemboDesktop.Rectifier", 48000.f, 512}, Row{"RectifierTaldo", 48000.f, 557},
                           Row{"RolandJC120", 48000.f, 512}, Row{"JC120Tarn", 48000.f, 557}, Row{"Twin", 96000.f, 512},
                           Row{"WemboDesktop.Twin", 48000.f, 512}, Row{"TwinTaldo", 48000.f, 557},
                           Row{"MatchlessDC30", 96000.f, 512}, Row{"Hiwatt103", 32000.f, 512},
                           Row{"LaneyGH50", 88200.f, 512},
                           Row{"OrangeAD30", 32000.f, 256}, Row{"OrangeAD30", 44100.f, 512},
                           Row{"Bogner", 22050.f, 513}, Row{"Bogner", 48000.f, 513}, Row{"DrZ", 96000.f, 512},
                           Row{"Deluxe65", 32000.f, 512}, Row{"Deluxe57", 88200.f, 512}}) {
        Rig r(row.id, row.rate);
        auto* amp = dynamic_cast<ClassicAmpBase*>(r.fx().instance(0));
        ASSERT_NE(amp, nullptr);
        EXPECT_EQ(amp->cabFirLength(), row.taps) << row.id << " at " << row.rate;
    }
}

// Every member runs at every supported rate with a sensible level.
TEST(ClassicAmpMembers, PlaysAtEveryRate) {
    for (const auto& c : amps())
        for (float rate : DSPLib::kSupportedRates) {
            Rig r(c.id, rate);
            const auto y = r.run(sine(220.0, 0.1, rate, 8192));
            ASSERT_TRUE(allFinite(y));
            const double level = rms(y, 4096);
            EXPECT_GT(level, 1e-3) << c.id << " " << rate;
            EXPECT_LT(level, 4.0) << c.id << " " << rate;
        }
}

} // namespace

namespace {
// The generated tables of other rates keep the 44100 Hz gains and crossover frequencies.
TEST(ClassicAmpTables, OtherRatesKeepGainsAndCrossovers) {
    using namespace ClassicAmpTables;
    using Table = const float (*)[5];
    struct Row {
        Table t44, other;
        double rate;
    };
    auto hz = [](float c, double fs) { return -std::log(1.0 - double(c)) * fs / (2.0 * M_PI); };
    for (const Row& row : {Row{gainJCM800_44, gainJCM800_32, 32000.0}, Row{plexiVol_44, plexiVol_96, 96000.0},
                           Row{gainENGL_44, gainENGL_22, 22050.0}, Row{rect2Gain_44, rect2Gain_48, 48000.0},
                           Row{volJC120_44, volJC120_88, 88200.0}, Row{twin65Vol_44, twin65Vol_32, 32000.0}}) {
        for (int r = 0; r < 5; ++r) {
            for (int b = 0; b < 3; ++b) EXPECT_EQ(row.other[r][b], row.t44[r][b]);
            for (int k = 3; k < 5; ++k)
                EXPECT_NEAR(hz(row.other[r][k], row.rate), hz(row.t44[r][k], 44100.0), 1e-3 * hz(row.t44[r][k], 44100.0));
        }
    }
    EXPECT_EQ(gainJCM800_44[3][1], 0.32293f);
    EXPECT_EQ(gainJCM900_44[3][1], 0.226051f); // the JCM900 differs in the 0.75 row only
    EXPECT_EQ(gainJCM900_44[4][1], gainJCM800_44[4][1]);
}
} // namespace
