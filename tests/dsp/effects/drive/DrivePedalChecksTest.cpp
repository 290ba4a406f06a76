// What particular drive pedals do to a signal: texts, level laws, dry paths, rate moves and
// the meter, and the kit's shared laws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/blocks/curves/KneeClipper.h"
#include "dsp/blocks/gain/KnobLaws.h"
#include "support/EffectRig.h"
#include "support/Precondition.h"
#include "dsp/effects/drive/RuveDriveGainTables.h"
#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/effects/drive/fxBoostAndValvePedals.h"
#include "dsp/effects/drive/fxFuzzPairZede2.h"
#include "dsp/effects/drive/fxRMRationalPedals.h"
#include "dsp/effects/drive/fxTubeDriverZede2.h"
#include "dsp/effects/drive/fxRogerMayerAxisFuzz.h"
#include "dsp/effects/drive/fxZvexFuzzFactory.h"

namespace {
using namespace fxtest;
constexpr float kRate = 48000.f;

// Pins the shared curves, clipper and filter tables by number, without building a pedal.
TEST(DriveKit, SharedLaws) {
    struct Row {
        float x, y;
    };
    for (const Row r : {Row{0.f, 0.f}, Row{0.09f, 0.13f}, Row{0.3f, 0.341765f}, Row{0.5f, 0.5f}, Row{0.91f, 0.88f},
                        Row{1.f, 1.f}})
        EXPECT_NEAR(KnobLaw::knobValueMapping(r.x), r.y, 1e-6f) << r.x;
    // The two curves do not end on exactly 1; scaling them to do so would alter the values checked
    // here.
    EXPECT_FLOAT_EQ(Zede2Laws::softStart(1.f), 0.99881105f);
    EXPECT_FLOAT_EQ(Zede2Laws::fastStart(1.f), 1.00089899f);

    KneeClipper clip;
    clip.gain = 10.f;
    clip.envAmount = 0.1f;
    clip.offset = -0.2f;
    clip.outGain = 0.5f;
    clip.envCoef = 0.01f;
    // Noise this loud, with a gain of 10 on top, drives the clipper far past its knee, so the peak
    // tests its ceiling.
    auto x = noise(20000, 50.f, 3);
    clip.process(x.data(), int(x.size()));
    // The ceiling is (0.9 + 0.14159) * 0.5, about 0.521. The check below wants more than 0.45, so
    // the peak must lie between the knee and the ceiling.
    EXPECT_LE(peak(x), (0.9f + 0.70794576f / 5.f) * 0.5f);
    EXPECT_GT(peak(x), 0.9f * 0.5f);
    // Below the threshold the bare curve is the identity.
    EXPECT_EQ(KneeClip::shape(-0.5f), -0.5f);
    EXPECT_NEAR(KneeClip::shape(1e6f), 0.9f + 0.70794576f / 5.f, 1e-5f);

    // Tables at other rates keep the 44.1 kHz gains and crossover frequencies.
    using namespace RuveDriveTables;
    // Solves c = 1 - exp(-2 pi f / rate) for f, turning a one-pole coefficient back into hertz.
    // For c = 0.1 at 44100 that is about 739.5 Hz. Coefficients for different rates can only be
    // compared this way.
    const auto hz = [](float c, double rate) { return -std::log(1.0 - double(c)) * rate / (2.0 * M_PI); };
    for (int r = 0; r < 5; ++r)
        for (int c = 3; c < 5; ++c) {
            // Column 1 is a gain and must be equal in both tables, while columns 3 and 4 are
            // coefficients that change with the rate and are compared as frequencies.
            EXPECT_EQ(fuzzVol_32[r][1], fuzzVol_44[r][1]);
            EXPECT_NEAR(hz(fuzzVol_32[r][c], 32000.0), hz(fuzzVol_44[r][c], 44100.0), 0.01);
            EXPECT_NEAR(hz(fuzzVol_22[r][c], 22050.0), hz(fuzzVol_44[r][c], 44100.0), 0.01);
            EXPECT_NEAR(hz(toneKnobTS9_32[r][c], 32000.0), hz(toneKnobTS9_44[r][c], 44100.0), 0.01);
            EXPECT_NEAR(hz(toneKnobTS9_22[r][c], 22050.0), hz(toneKnobTS9_44[r][c], 44100.0), 0.01);
        }
}

// Checks text for a value passed in and for the same value once stored, then the type and value
// list that describe a switch.
TEST(DrivePedalTexts, SwitchesReadTheirNames) {
    struct Row {
        const char* id;
        int index;
        float value;
        const wchar_t* text;
    };
    // Several rows sit on either side of a switching point, such as 0.49 for OFF and 0.5 for
    // -20dB, so a moved threshold or a changed comparison shows up.
    const Row rows[] = {
        {"RUVE.AcousticPreamp", 3, 0.49f, L"OFF"},        {"RUVE.AcousticPreamp", 3, 0.5f, L"-20dB"},
        {"RUVE.AcousticPreamp", 4, 0.5f, L"Inverse"},     {"RUVE.AcousticPreamp", 9, 0.f, L"Low-cut"},
        {"RUVE.AcousticPreamp", 9, 0.33f, L"Low-mid-cut"}, {"RUVE.AcousticPreamp", 9, 1.f, L"Flat"},
        {"RUVE.AcousticPreamp", 0, 0.6f, L"6.0"},         {"RUVE.SparkBooster", 2, 0.f, L"Mid"},
        {"RUVE.SparkBooster", 2, 0.5f, L"Clean"},         {"RUVE.SparkBooster", 2, 1.f, L"Fat"},
        {"ZA2.RogerMayerAxisFuzz", 2, 0.5f, L"Sag 1"},    {"ZA2.RogerMayerAxisFuzz", 2, 0.75f, L"Sag 2"},
        {"ZA2.RogerMayerAxisFuzz", 2, 0.1f, L"No Sag"},   {"ZA2.RogerMayerAxisFuzz", 0, 0.33f, L"3.3"},
        {"ZA2.MoonShineV2", 4, 0.49f, L"+"},              {"ZA2.MoonShineV2", 4, 0.5f, L"-"},
    };
    for (const Row& r : rows) {
        test::RateGuard g(kRate);
        DSPLib::MultiChannelFx fx(r.id);
        EXPECT_EQ(fx.getParameterText(r.index, r.value), r.text) << r.id << " " << r.index << " " << r.value;
        fx.setParameter(r.index, r.value);
        // Asked again after storing the value, since the two forms of the call must agree.
        EXPECT_EQ(fx.getParameterText(r.index), r.text) << r.id << " " << r.index << " " << r.value;
    }
    struct List {
        const char* id;
        int index;
        int type;
        std::vector<float> values;
    };
    // Type is checked apart from the values because the same list of 0 and 1 occurs with type 1
    // (knob 3 of the preamp) and with type 0 (knob 5).
    for (const List& l : {List{"RUVE.AcousticPreamp", 9, 1, {0.f, 0.5f, 1.f}}, List{"RUVE.AcousticPreamp", 3, 1, {0.f, 1.f}},
                          List{"RUVE.AcousticPreamp", 5, 0, {0.f, 1.f}}, List{"ZA2.SparkBooster", 2, 1, {0.f, 0.5f, 1.f}},
                          List{"ZA2.RogerMayerAxisFuzz", 2, 1, {0.f, 0.5f, 1.f}}, List{"ZA2.MoonShineV2", 4, 0, {0.f, 1.f}}}) {
        test::RateGuard g(kRate);
        DSPLib::MultiChannelFx fx(l.id);
        const auto t = fx.getParameterTypeAndValueList(l.index);
        EXPECT_EQ(t.type, l.type) << l.id << " " << l.index;
        EXPECT_EQ(t.values, l.values) << l.id << " " << l.index;
    }
}

// Output level laws: settled RMS with the knob at 1 over the knob at 0.5.
TEST(DrivePedalLevels, SettledRatios) {
    struct Row {
        const char* id;
        int knob;
        // Linear, not decibels: 3.981 is 12 dB and 2.8184 is 9 dB.
        double ratio;
        int zeroKnob; // a knob set to 0 first (-1: none), to keep an unlevelled dry path out
    };
    const auto x = sine(440.0, 0.05, kRate, 24000);
    for (const Row r : {Row{"RUVE.VoxV810", 0, 3.981, -1}, Row{"RUVE.SparkBooster", 1, 3.981, -1},
                        Row{"ZA2.AngryCharlieV3", 4, 2.8184, -1}, Row{"ZA2.MoonShineV2", 2, 2.3101, 3}}) {
        double level[2];
        for (int k = 0; k < 2; ++k) {
            Rig rig(r.id, kRate, 128);
            // Set before the settling run, so the dry path has faded out by the time the level is
            // measured.
            if (r.zeroKnob >= 0) rig.set(r.zeroKnob, 0.f);
            rig.set(r.knob, k ? 1.f : 0.5f);
            // Two seconds at 48 kHz let the knob moves finish; a glide still running would skew
            // the ratio.
            rig.settleSamples(96000);
            // Skips the first 12000 samples of the sine, so its onset does not count.
            level[k] = rms(rig.run(x), 12000);
        }
        // The tolerance is relative, 0.2 percent of the expected ratio: about 0.008 for 3.981.
        EXPECT_NEAR(level[1] / level[0], r.ratio, r.ratio * 0.002) << r.id;
    }
}

// Least-squares gain g that brings g * x closest to y. Parts of y unrelated to x largely average
// out, and the sign survives, so an inverted path gives a negative result. Needs x to be non-zero
// somewhere from the given start on, and y at least as long as x.
double gainAgainst(const std::vector<float>& y, const std::vector<float>& x, size_t from) {
    double xy = 0.0, xx = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        xy += double(x[i]) * y[i];
        xx += double(x[i]) * x[i];
    }
    return xy / xx;
}

// Two pedals, two checks: the first must return its input sample by sample at blend 0, the second
// must pass it at a known, inverted gain.
TEST(DrivePedalDryPaths, BlendPassesTheInput) {
    {
        const auto x = noise(24000, 0.25f, 5);
        for (bool inPlace : {true, false}) {
            test::RateGuard g(kRate);
            DSPLib::MultiChannelFx fx("RUVE.PSA1");
            fx.setChannels(1);
            fx.setSampleRate(kRate);
            fx.powerOn(true);
            fx.setParameter(9, 0.f);
            std::vector<float> a(128), b(128);
            float maxErr = 0.f;
            for (int blk = 0; blk < 1000; ++blk) {
                // Cycles through 180 blocks, 23040 samples, which stays inside the 24000 samples
                // of noise.
                const size_t pos = size_t(blk % 180) * 128;
                // Refilled for each block, because the in-place case overwrites a with the output.
                std::copy(x.begin() + long(pos), x.begin() + long(pos) + 128, a.begin());
                float* in[1] = {a.data()};
                float* out[1] = {inPlace ? a.data() : b.data()};
                fx.process(DSPLib::MultiChannelFx::ProcessParam{1, 128, in, out, nullptr});
                // The first 900 blocks, 2.4 s, only let the blend settle. The error is taken
                // against x rather than a, which no longer holds the input when running in place.
                if (blk >= 900)
                    for (int i = 0; i < 128; ++i) maxErr = std::max(maxErr, std::fabs(out[0][i] - x[pos + size_t(i)]));
            }
            EXPECT_LT(maxErr, 1e-4f) << (inPlace ? "in place" : "out of place");
        }
    }
    Rig rig("ZA2.MoonShineV2", kRate, 128);
    rig.set(3, 1.f);
    rig.settleSamples(48000);
    const auto x = sine(200.0, std::pow(10.0, -30.0 / 20.0), kRate, 24000);
    // The minus sign matters: with knob 3 at full the signal comes out inverted at nearly unit
    // gain.
    EXPECT_NEAR(gainAgainst(rig.run(x), x, 4800), -1.0009, 0.010);
}

// Renders in mono and in place, in pieces of up to 256 samples. It resets nothing, so the result
// is that of a new pedal only if the caller has just built or powered it on.
std::vector<float> renderFresh(DSPLib::MultiChannelFx& fx, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    for (size_t pos = 0; pos < x.size(); pos += 256) {
        const int m = int(std::min<size_t>(256, x.size() - pos));
        float* io[1] = {y.data() + pos};
        // The input is copied into the output buffer first, since process then reads and writes
        // the same memory.
        std::copy(x.begin() + long(pos), x.begin() + long(pos) + m, y.begin() + long(pos));
        fx.process(DSPLib::MultiChannelFx::ProcessParam{1, m, io, io, nullptr});
    }
    return y;
}

struct Built {
    Built(const char* id, float rate, float movedTo = 0.f) : guard(rate), fx(id) {
        fx.setChannels(1);
        fx.setSampleRate(rate);
        if (movedTo > 0.f) {
            LibCommon::sampleRate = movedTo;
            fx.setSampleRate(movedTo);
        }
        fx.powerOn(true);
    }
    // Must stay declared before fx: members are built in order and destroyed in reverse, so the
    // guard is in place before the effect is made and remains until it is gone.
    test::RateGuard guard;
    DSPLib::MultiChannelFx fx;
};

// A pedal built at one rate, moved to another and powered on again must sound like one built at
// the second rate.
TEST(DrivePedalRates, MovedEqualsBuiltThere) {
    struct Row {
        const char* id;
        float from, to;
        int knob;
        float value;
    };
    const auto x = noise(48000, 0.25f, 9);
    // A knob index of -1 leaves the pedal at its defaults; the other rows set a knob, so that its
    // derived values have to follow the rate too.
    for (const Row r : {Row{"RUVE.Voodoo1", 44100.f, 96000.f, 1, 0.f}, Row{"RUVE.Voodoo1", 44100.f, 96000.f, -1, 0.f},
                        Row{"ZA2.ShredMaster", 44100.f, 48000.f, -1, 0.f},
                        Row{"RUVE.Page1Classic", 44100.f, 48000.f, 1, 0.9f},
                        Row{"RUVE.VoodooAxe", 44100.f, 32000.f, 0, 0.9f},
                        Row{"ZA2.RogerMayerAxisFuzz", 44100.f, 96000.f, 1, 0.3f}}) {
        Built direct(r.id, r.to);
        if (r.knob >= 0) direct.fx.setParameter(r.knob, r.value);
        // Rendered to the end before the second pedal is made, so the change of the shared rate
        // below cannot touch this result.
        const auto a = renderFresh(direct.fx, x);
        Built moved(r.id, r.from);
        // Set while still at the old rate, so the value has to survive the move.
        if (r.knob >= 0) moved.fx.setParameter(r.knob, r.value);
        // The library-wide rate changes first, then the pedal's own, and powering on again clears
        // the way for a comparison from the start.
        LibCommon::sampleRate = r.to;
        moved.fx.setSampleRate(r.to);
        moved.fx.powerOn(true);
        const auto b = renderFresh(moved.fx, x);
        float maxDiff = 0.f;
        for (size_t i = 0; i < x.size(); ++i) maxDiff = std::max(maxDiff, std::fabs(a[i] - b[i]));
        EXPECT_LT(maxDiff, 1e-6f) << r.id << " " << r.from << " -> " << r.to;
    }
}

// A new Voodoo 1 reports knob 1 unset and sounds as with its shelf flat (knob 1 at 2/3).
TEST(Voodoo1, UnsetShelfIsFlat) {
    const auto x = noise(48000, 0.25f, 4);
    Built fresh("RUVE.Voodoo1", kRate), flat("RUVE.Voodoo1", kRate);
    // The reported value is 0 although the sound matches 2/3, so reading the knob and writing it
    // back would change the tone.
    EXPECT_EQ(fresh.fx.getParameter(1), 0.f);
    flat.fx.setParameter(1, 2.f / 3.f);
    const auto a = renderFresh(fresh.fx, x), b = renderFresh(flat.fx, x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5f) << i;
}

TEST(DrivePedalRates, TablesAndDelaysByRate) {
    using namespace RuveDriveTables;
    struct Row {
        float rate;
        const float (*table)[5];
        // Grows with the rate: 1 sample up to 48 kHz, 2 from 88.2 kHz.
        int delay;
    };
    for (const Row r : {Row{32000.f, toneKnobTS9_32, 1}, Row{44100.f, toneKnobTS9_44, 1}, Row{48000.f, toneKnobTS9_44, 1},
                        Row{88200.f, toneKnobTS9_44, 2}, Row{96000.f, toneKnobTS9_44, 2}}) {
        Built page("RUVE.Page1Classic", r.rate), axis("ZA2.RogerMayerAxisFuzz", r.rate), ff("ZA2.FuzzFactory", r.rate);
        // Compares table addresses, not contents, so it tells which table was chosen. The fuzz has
        // its own table at each of these rates, while the tone table for 44.1 kHz also serves the
        // higher ones.
        EXPECT_EQ(dynamic_cast<fxZvexFuzzFactory*>(ff.fx.instance(0))->gainTable(),
                  r.rate == 32000.f   ? fuzzVol_32
                  : r.rate == 48000.f ? fuzzVol_48
                  : r.rate == 88200.f ? fuzzVol_88
                  : r.rate == 96000.f ? fuzzVol_96
                                      : fuzzVol_44)
            << r.rate;
        EXPECT_EQ(dynamic_cast<fxRMPage1Classic*>(page.fx.instance(0))->toneTable(), r.table) << r.rate;
        EXPECT_EQ(dynamic_cast<fxRogerMayerAxisFuzz*>(axis.fx.instance(0))->emphasisDelay(), r.delay) << r.rate;
    }
}

// Follows the meter from a new pedal, which reads 0, through a stretch of silence, which reads
// -20, to calls it must turn down.
TEST(AcousticPreamp, MeterReadsPeakOfLastWindow) {
    Built b("RUVE.AcousticPreamp", kRate);
    float v = 99.f;
    // The last argument is the buffer size in bytes, here one float.
    ASSERT_TRUE(b.fx.getRealtimeData(0, &v, 4));
    EXPECT_EQ(v, 0.f);
    EXPECT_EQ(b.fx.realtimeDataSize(0), 4);
    // 0.06 s is 2880 samples; rounded down to whole blocks that is 2816, and one more block makes
    // 3072. The silence thus lasts longer than 60 ms and ends on a block boundary.
    renderFresh(b.fx, std::vector<float>(size_t(0.06 * kRate) / 256 * 256 + 256, 0.f));
    ASSERT_TRUE(b.fx.getRealtimeData(0, &v, 4));
    EXPECT_EQ(v, -20.f);
    // A marker value: it must still be 5 after the refused calls for an index out of range and a
    // buffer too small, which shows that neither wrote to it.
    float w = 5.f;
    OV_EXPECT_REFUSED(b.fx.getRealtimeData(1, &w, 4));
    OV_EXPECT_REFUSED(b.fx.getRealtimeData(0, &w, 2));
    EXPECT_FALSE(b.fx.getRealtimeData(0, nullptr, 4));
    EXPECT_EQ(w, 5.f);
}

// The tube driver's treble knob leaves the broad low peak alone.
TEST(TubeDriver, TrebleKnobKeepsTheLowPeak) {
    // A quiet tone at the low peak, measured with the treble knob at both ends.
    const auto x = sine(80.0, 0.002, kRate, 24000);
    double level[2];
    for (int k = 0; k < 2; ++k) {
        Rig rig("ZA2.BKTubeDriver", kRate);
        rig.set(1, float(k));
        rig.settle();
        level[k] = amplitudeAt(rig.run(x), 8000, 16000, 80.0, kRate);
    }
    // Half a decibel either way is about 6 percent in level.
    EXPECT_NEAR(db(level[1] / level[0]), 0.0, 0.5);
}

template <class T>
T* pedal(Built& b) {
    // The cast gives null if the effect's first instance is not a T, so the type asked for has to
    // match the id the effect was built with.
    return dynamic_cast<T*>(b.fx.instance(0));
}

// Knob laws that set a value at once, read back from the pedal.
TEST(DrivePedalLaws, DerivedValues) {
    Built muff("ZA2.HarmonixBigMuff", kRate), tube("ZA2.BKTubeDriver", kRate), vox("RUVE.VoxV810", kRate),
        axis("ZA2.RogerMayerAxisFuzz", kRate);
    EXPECT_NEAR(db(pedal<fxHarmonixBigMuffZede2>(muff)->sustainGain()), 53.363517, 1e-3);
    EXPECT_NEAR(pedal<fxVoxV810ValveTone>(vox)->toneHz(), 4900.f, 1e-2f);
    EXPECT_NEAR(db(pedal<fxRogerMayerAxisFuzz>(axis)->levelTarget()), -2.4, 1e-3);
    struct Row {
        float knob, driveGain;
    };
    // 15.848932 is 24 dB and 100 is 40 dB. The tolerance scales with the gain, so both ends are
    // held to the same relative accuracy.
    for (const Row r : {Row{0.f, 15.848932f}, Row{1.f, 100.f}}) {
        tube.fx.setParameter(3, r.knob);
        EXPECT_NEAR(pedal<fxBKTubeDriverZede2>(tube)->driveGain(), r.driveGain, 1e-4f * r.driveGain);
    }
    axis.fx.setParameter(0, 0.f);
    // At zero the level target is 1e-5, or -100 dB, rather than a true zero.
    EXPECT_NEAR(pedal<fxRogerMayerAxisFuzz>(axis)->levelTarget(), 1e-5f, 1e-9f);
}

// Fuzz Factory: blend 0 passes the input at a fixed gain; the octave level changes the sound.
TEST(FuzzFactory, BlendAndOctave) {
    const auto x = sine(220.0, 0.1, kRate, 24000);
    Rig dry("RUVE.FuzzFactory", kRate, 128);
    dry.set(3, 0.f);
    dry.settleSamples(48000);
    const auto y = dry.run(x);
    const double g = gainAgainst(y, x, 0);
    // Rules out silence, which would give a gain of 0 and pass the comparison below with nothing
    // coming through.
    EXPECT_GT(g, 0.01);
    // With the gain taken out, what remains must be the input itself; added distortion or delay
    // would show as an error at single samples.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], g * x[i], 1e-5) << i;

    // The octave sounds at any host block length, also above the largest piece the kernel
    // takes (where the shifter would otherwise restart at every piece).
    for (int block : {128, 6000}) {
        // The same quiet tone is rendered with the octave knob at 0 and at 1, on a new rig each
        // time, so the two renders differ in that knob only.
        std::vector<float> out[2];
        for (int k = 0; k < 2; ++k) {
            Rig r("ZA2.FuzzFactory", kRate, block);
            r.set(1, 0.2f);
            r.set(4, float(k));
            r.settleSamples(48000);
            out[k] = r.run(sine(220.0, 0.002, kRate, 48000));
        }
        std::vector<float> diff(out[0].size());
        for (size_t i = 0; i < diff.size(); ++i) diff[i] = out[1][i] - out[0][i];
        // The difference must reach a tenth of the plain level, well clear of rounding noise. The
        // first 4800 samples are left out so the onset does not decide it.
        EXPECT_GT(rms(diff, 4800), 0.1 * rms(out[0], 4800)) << "block " << block;
    }
}

} // namespace
