/*
 * Checks the room and voiced reverbs from the outside, by rendered sound and parameter texts, and
 * from the inside, by reading tank coefficients and early delays through Fx::as. Most tests build
 * a fresh Fx, set knobs by index, render noise or an impulse, and compare with the dry input, a
 * second render or a measured decay. Knob indices differ between models, so the case tables pair
 * each id with its own index.
 */
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/RoomReverbs.h"
#include "dsp/effects/reverb/VoicedReverbs.h"

#include <gtest/gtest.h>

using namespace rvtest;

namespace {

// Reverb of an impulse alone: the output minus the dry impulse.
std::vector<float> impulseTail(Fx& f, size_t n, int block = 256) {
    Channels out = f.render(impulse(f.channels, n), block);
    out[0][0] -= 1.f;
    return out[0];
}

struct MixZeroCase {
    const char* id;
    int knob;
};

} // namespace

// Every model with a mix or wet knob at 0 passes the dry input untouched.
TEST(RoomAndVoicedReverbs, NoWetGivesExactlyTheDryInput) {
    const MixZeroCase cases[] = {{"RevbRoom", 3}, {"zema.roomControl", 3}, {"zema.roomControlDesktop", 3},
                                 {"FreeVerb", 0}, {"RUVE.DigitalReverb", 0}, {"ZA2.DigitalReverb", 0}};
    for (const auto& c : cases)
        for (int ch : {1, 2}) {
            Fx f(c.id, 48000.f, ch);
            f.fx.setParameter(c.knob, 0.f);
            const Channels in = noise(ch, 8000, 11);
            // Both passes use the same effect, so the in-place pass starts with whatever state the
            // first one left, and the match must still be exact.
            for (bool inPlace : {false, true})
                EXPECT_EQ(maxDiff(f.render(in, 128, inPlace), in), 0.f) << c.id << " channels " << ch;
        }
}

// No knob is touched here, so the values come from construction alone.
TEST(RoomAndVoicedReverbs, ConstructionDefaultsReachTheTank) {
    Fx room("RevbRoom", 44100.f, 1), small("zema.roomControl", 44100.f, 1);
    EXPECT_NEAR(room.as<FxRevbRoom>()->tank().combFeedback(), 0.9128f, 1e-5f);
    EXPECT_NEAR(room.as<FxRevbRoom>()->tank().combDamp(), 0.42f, 1e-5f);
    EXPECT_NEAR(small.as<FxRevbRoomSmall>()->tank().combFeedback(), 0.812f, 1e-5f);
    EXPECT_NEAR(small.as<FxRevbRoomSmall>()->tank().combDamp(), 0.74f, 1e-5f);
    Fx digital("RUVE.DigitalReverb", 44100.f);
    auto* d = digital.as<FxDigitalReverb>();
    EXPECT_EQ(d->voicing(), VoicedReverbBase::kChamber);
    // Feedback is the room size times 0.28 plus 0.7; the chamber's 0.78 gives 0.9184. By the same
    // formula the 0.9128 and 0.812 above stand for sizes 0.76 and 0.4.
    EXPECT_NEAR(d->tank().combFeedback(), 0.78f * 0.28f + 0.7f, 1e-5f);
}

TEST(RoomAndVoicedReverbs, EarlyTapsAtEveryRate) {
    // Rows follow kRates and columns the six taps. The counts come from delay times cut down to
    // whole samples, not from scaled 44.1 kHz counts: the second tap is 516 at 44.1 kHz but 1033,
    // not 1032, at 88.2 kHz.
    const int small[5][6] = {{108, 375, 341, 103, 31, 75}, {149, 516, 470, 142, 42, 103}, {162, 562, 512, 154, 46, 113},
                             {298, 1033, 941, 284, 85, 207}, {324, 1125, 1025, 309, 93, 226}};
    for (int r = 0; r < 5; ++r) {
        Fx s("zema.roomControl", kRates[r], 1), room("RevbRoom", kRates[r], 1), dig("ZA2.DigitalReverb", kRates[r]);
        for (int t = 0; t < 6; ++t) {
            EXPECT_EQ(s.as<FxRevbRoomSmall>()->early().delay(t), small[r][t]) << kRates[r];
            // This model is expected to keep the same sample counts at every rate, so its
            // reflections come sooner in time as the rate rises.
            EXPECT_EQ(room.as<FxRevbRoom>()->early().delay(t), EarlyRing::kSamples44k[t]);
        }
    }
    Fx dig("ZA2.DigitalReverb", 96000.f);
    (void)dig;
}

// The room-size knob lengthens the decay (RT60 from the energy decay curve).
TEST(RoomAndVoicedReverbs, DecayTimeFollowsTheSizeKnob) {
    struct Case {
        const char* id;
        int knob;
        // The values rise, since each decay is compared with the one before. For the acoustic
        // models they must stay in one segment: feedback is 0.9296 at knob 0 but 0.812 at 0.26, so
        // a sweep across that border would see the decay shrink.
        float values[3];
    } cases[] = {{"RevbRoom", 0, {0.f, 0.5f, 1.f}},
                 {"zema.roomControl", 0, {0.f, 0.5f, 1.f}},
                 {"FreeVerb", 2, {0.f, 0.5f, 1.f}},
                 {"RUVE.DigitalReverb", 2, {0.f, 0.5f, 1.f}},
                 {"AcousticReverb", 1, {0.26f, 0.5f, 0.69f}}, // within the room segment
                 {"ZA2.AcousticReverb", 1, {0.7f, 0.85f, 1.f}}}; // within the hall segment
    for (const auto& c : cases) {
        double prev = 0.0;
        for (float v : c.values) {
            // A new effect for each value keeps the previous tail out of the measurement.
            Fx f(c.id, 44100.f, 1);
            f.fx.setParameter(c.knob, v);
            if (std::string(c.id) == "RevbRoom" || std::string(c.id) == "zema.roomControl") f.fx.setParameter(3, 1.f);
            // Starting at sample 1000, about 23 ms in, leaves the dry impulse and the first
            // reflections out of the slope. rt60 gives 0 if the decay never reaches -25 dB, and
            // the growth check below then fails.
            const double t = rt60(impulseTail(f, 44100 * 6), 44100.f, 1000);
            EXPECT_GT(t, prev * 1.05) << c.id << " size " << v;
            EXPECT_LT(t, 8.0) << c.id;
            prev = t;
        }
    }
}

TEST(RoomAndVoicedReverbs, ToneShelfActsOnTheWetSignalOnly) {
    // Energy above the shelf in the wet tail: tone 1 lifts it, tone 0 cuts it, by ~15 dB each.
    auto highEnergy = [](float tone) {
        Fx f("RevbRoom", 44100.f, 1);
        f.fx.setParameter(2, tone);
        f.fx.setParameter(3, 1.f);
        // Removing the dry impulse matters here: its step between samples 0 and 1 would add the
        // same large amount to all three energies and hide the shelf.
        std::vector<float> y = impulseTail(f, 22050);
        double e = 0.0; // first difference weights the highs
        for (size_t i = 1; i < y.size(); ++i) e += double(y[i] - y[i - 1]) * double(y[i] - y[i - 1]);
        return e;
    };
    const double flat = highEnergy(0.5f), lift = highEnergy(1.f), cut = highEnergy(0.f);
    // The 8 dB limits sit well below the shelf's own change because the first difference also
    // counts energy below the shelf.
    EXPECT_GT(10.0 * std::log10(lift / flat), 8.0);
    EXPECT_LT(10.0 * std::log10(cut / flat), -8.0);
}

TEST(RoomAndVoicedReverbs, DesktopRoomKeepsSidesAndSharesEarlySignal) {
    Fx f("zema.roomControlDesktop", 44100.f, 2);
    Channels in(2, std::vector<float>(4000, 0.f));
    in[0][0] = 1.f; // left only
    const Channels out = f.render(in, 64);
    EXPECT_NEAR(out[0][0], 1.f, 1e-6f);
    EXPECT_EQ(out[1][0], 0.f);
    // The early reflections arrive on both sides (43-tap at 42 samples), the tank is per side.
    double right = 0.0;
    // Sample 0 was checked above. With silence fed to the right, sound there must have crossed
    // over from the left; the test asks for its presence, not its level.
    for (size_t i = 1; i < 1000; ++i) right += std::fabs(out[1][i]);
    EXPECT_GT(right, 0.0);
}

TEST(RoomAndVoicedReverbs, ResetLeavesNoTail) {
    for (const char* id : {"RevbRoom", "FreeVerb", "AcousticReverb", "RUVE.DigitalReverb", "ZA2.AcousticReverb"}) {
        Fx f(id, 48000.f, 2);
        f.render(noise(2, 9600, 1), 256);
        // The noise lasts 0.2 s, and the 0.1 s of silence after the reset must come out as exact
        // zeros, so even a tiny leftover in a delay line or filter fails.
        f.fx.reset();
        const Channels out = f.render(Channels(2, std::vector<float>(4800, 0.f)), 256);
        EXPECT_EQ(maxDiff(out, Channels(2, std::vector<float>(4800, 0.f))), 0.f) << id;
    }
}

TEST(VoicedReverbs, FreeverbTypeTextsAndVoicings) {
    Fx f("FreeVerb", 44100.f);
    auto* r = f.as<FxFreeverb>();
    struct Case {
        float v;
        const wchar_t* text;
        int voicing;
    } cases[] = {{0.35f, L"HALL", VoicedReverbBase::kPlate}, {0.5f, L"CHAM", VoicedReverbBase::kPlate},
                 {0.7f, L"ROOM", VoicedReverbBase::kRoom}, {0.2f, L"PLATE", VoicedReverbBase::kRoom},
                 {0.45f, L"CHAM", VoicedReverbBase::kHall}, {0.62f, L"ROOM", VoicedReverbBase::kChamber}};
    for (const auto& c : cases) {
        f.fx.setParameter(3, c.v);
        EXPECT_EQ(f.fx.getParameterText(3), c.text) << c.v;
        EXPECT_EQ(r->voicing(), c.voicing) << c.v;
    }
    f.fx.setParameter(3, 0.45f); // hall
    f.fx.setParameter(2, 1.f);
    EXPECT_NEAR(r->tank().combFeedback(), 0.96f * 0.28f + 0.7f, 1e-5f);
    // Only the type moves, yet the feedback must be worked out again from the size still held at
    // 1: 0.9688 for the hall, 0.924 for the room.
    f.fx.setParameter(3, 0.75f); // room
    EXPECT_NEAR(r->tank().combFeedback(), 0.8f * 0.28f + 0.7f, 1e-5f);
}

TEST(VoicedReverbs, DigitalReverbTextsTypesAndVoicings) {
    Fx f("ZA2.DigitalReverb", 44100.f);
    auto* r = f.as<FxDigitalReverb>();
    EXPECT_EQ(f.fx.getParameterText(3), L"CHAMBER");
    // Values past the listed ends take the end voicings, as their texts say.
    f.fx.setParameter(3, 0.29f);
    EXPECT_EQ(f.fx.getParameterText(3), L"ROOM");
    EXPECT_EQ(r->voicing(), VoicedReverbBase::kRoom);
    f.fx.setParameter(3, 1.f);
    EXPECT_EQ(f.fx.getParameterText(3), L"PLATE");
    EXPECT_EQ(r->voicing(), VoicedReverbBase::kPlate);
    f.fx.setParameter(3, 0.f);
    EXPECT_EQ(r->voicing(), VoicedReverbBase::kRoom);
    // With a value passed in, the text is for that value, here while the knob itself stands at 0.
    EXPECT_EQ(f.fx.getParameterText(3, 0.55f), L"HALL");
    const auto list = f.fx.getParameterTypeAndValueList(3);
    EXPECT_EQ(list.type, 1);
    EXPECT_EQ(list.values, (std::vector<float>{0.35f, 0.45f, 0.55f, 0.65f}));
    f.fx.setParameter(2, 1.f);
    f.fx.setParameter(3, 0.55f); // hall
    EXPECT_NEAR(r->tank().combFeedback(), 0.96f * 0.28f + 0.7f, 1e-5f);
    f.fx.setParameter(3, 0.35f); // room
    EXPECT_NEAR(r->tank().combFeedback(), 0.8f * 0.28f + 0.7f, 1e-5f);
    EXPECT_EQ(f.fx.getParameterText(1), L"6.0");
}

TEST(VoicedReverbs, AcousticLevelScalesWetAndDry) {
    for (const char* id : {"AcousticReverb", "RUVE.AcousticReverb"})
        for (int ch : {1, 2}) {
            Fx f(id, 44100.f, ch);
            // Knob 0 means -18 dB, and 10^(-18/20) is 0.125893. The level must hold from the first
            // rendered sample; a ramp towards it would break the 1e-6 tolerance.
            f.fx.setParameter(0, 0.f);
            EXPECT_EQ(f.fx.getParameterText(0), L"-18.0dB");
            const Channels in = noise(ch, 40, 3); // before the first reflection
            const Channels out = f.render(in, 40);
            for (int c = 0; c < ch; ++c)
                for (size_t i = 0; i < 40; ++i) ASSERT_NEAR(out[size_t(c)][i], in[size_t(c)][i] * 0.125893f, 1e-6f);
            f.fx.setParameter(0, 1.f);
            EXPECT_EQ(f.fx.getParameterText(0), L"18.0dB");
        }
    Fx ruvo("ZA2.AcousticReverb", 44100.f);
    EXPECT_EQ(ruvo.fx.getParameterText(0, 0.f), L"-18.0dB");
}

TEST(VoicedReverbs, AcousticSizeSegments) {
    Fx f("AcousticReverb", 44100.f);
    auto* r = f.as<FxRevbAcoustic>();
    struct Case {
        float v;
        int voicing;
        float room, damp;
    } cases[] = {{0.f, VoicedReverbBase::kPlate, 0.82f, 0.2f}, {0.26f, VoicedReverbBase::kRoom, 0.4f, 0.8f},
                 {0.7f, VoicedReverbBase::kHall, 0.82f, 0.14f}, {1.f, VoicedReverbBase::kHall, 0.96f, 0.08f}};
    // One effect steps through all the cases, so each size must replace the voicing, feedback and
    // damping of the one before. Room size is not monotonic over the knob: 0.82, 0.4, 0.82, then
    // 0.96.
    for (const auto& c : cases) {
        f.fx.setParameter(1, c.v);
        EXPECT_EQ(r->voicing(), c.voicing) << c.v;
        EXPECT_NEAR(r->tank().combFeedback(), c.room * 0.28f + 0.7f, 1e-5f) << c.v;
        EXPECT_NEAR(r->tank().combDamp(), c.damp, 1e-5f) << c.v;
    }
}

// Stereo models: a signal on both sides comes back from decorrelated tanks.
TEST(VoicedReverbs, StereoTailsAreDecorrelated) {
    for (const char* id : {"FreeVerb", "ZA2.DigitalReverb", "AcousticReverb"}) {
        Fx f(id, 48000.f, 2);
        Channels in(2, std::vector<float>(48000, 0.f));
        in[0][0] = in[1][0] = 1.f;
        const Channels out = f.render(in, 256);
        // Counting from sample 4800, 0.1 s in, skips the dry impulse, which is identical on both
        // sides. Two equal tanks would give a correlation of 1.
        EXPECT_LT(std::fabs(correlation(out[0], out[1], 4800)), 0.5) << id;
    }
}

TEST(RoomAndVoicedReverbs, SameSoundForAnyBlockSize) {
    for (const char* id : {"RevbRoom", "zema.roomControlDesktop", "FreeVerb", "RUVE.DigitalReverb", "AcousticReverb"}) {
        const Channels in = noise(2, 9000, 6);
        Fx ref(id, 88200.f);
        const Channels a = ref.render(in, 256);
        for (int block : {1, 37, 4096}) {
            // Each run needs its own effect, so that it starts from the same settled state as the
            // reference. None of these sizes divides 9000 except 1, so short last blocks are
            // covered too: 37 leaves 9 samples and 4096 leaves 808.
            Fx f(id, 88200.f);
            EXPECT_LT(maxDiff(f.render(in, block), a), 1e-6f) << id << " block " << block;
        }
    }
}

TEST(RoomAndVoicedReverbs, TailDecaysWithEveryKnobAtMaximum) {
    for (const char* id : {"RevbRoom", "zema.roomControl", "zema.roomControlDesktop", "FreeVerb", "AcousticReverb",
                           "RUVE.DigitalReverb", "RUVE.AcousticReverb"})
        for (float rate : kRates) {
            Fx f(id, rate, 2);
            for (int p = 0; p < f.fx.getNumParameters(); ++p) f.fx.setParameter(p, 1.f);
            f.render(noise(2, size_t(rate), 3, 1.f), 512);
            const Channels tail = f.render(Channels(2, std::vector<float>(size_t(rate) * 8, 0.f)), 512);
            const size_t s = size_t(rate);
            // The eighth second must hold less than a thousandth of the first second's energy, a
            // drop of 30 dB in 7 s, so a steady decay with an RT60 up to about 14 s passes. A loop
            // that sustains itself fails.
            EXPECT_LT(energy(tail[0], 7 * s, 8 * s), 1e-3 * energy(tail[0], 0, s)) << id << " " << rate;
        }
}
