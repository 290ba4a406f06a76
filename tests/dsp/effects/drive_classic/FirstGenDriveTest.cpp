// The first-generation pedals: their stated knob values and texts, dry paths, held curves and
// rate tables, and the small-signal level steps of the drive ids.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"

using namespace drivetest;

namespace {

constexpr float kRate = 48000.f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rational curves as written, unguarded, in double.
double rational(double pre, double post, double n1, double n2, double d0, double d1, double d2, double x) {
    // The formula is evaluated on the magnitude and the sign is put back at the end, so the
    // reference is odd-symmetric. For the overdrive row at x = 1 this gives 0.35852 / 0.17883,
    // about 2.005.
    const double a = pre * std::fabs(x);
    const double y = post * (n1 * a + n2 * a * a) / (d0 + d1 * a + d2 * a * a);
    return x < 0 ? -y : y;
}

// The set function configures the real curve while the doubles repeat its coefficients for
// rational(), so the two must be edited together. A change to one alone shows up as a mismatch
// below a = 2.
struct HeldCurve {
    const char* name;
    std::function<void(AudioNonLinearCurve&)> set;
    double pre, post, n1, n2, d0, d1, d2;
};

const HeldCurve kCurves[] = {
    {"overdrive", [](AudioNonLinearCurve& c) { DriveClassic::setOverdriveCurve(c, 1.f, 1.f, 0.5f, -0.14147711f); }, 1, 1,
     0.5, -0.14147711, 0.0011872788, 0.2602066, -0.0825595},
    {"muff", [](AudioNonLinearCurve& c) { DriveClassic::setOverdriveCurve(c, 1.f, 1.f, 1.f, -0.28295422f); }, 1, 1, 1,
     -0.28295422, 0.0011872788, 0.2602066, -0.0825595},
    {"sab", [](AudioNonLinearCurve& c) { DriveClassic::setOverdriveCurve(c, 1.f, 1.f, 1.5f, -0.42443132f); }, 1, 1, 1.5,
     -0.42443132, 0.0011872788, 0.2602066, -0.0825595},
    {"preamp",
     [](AudioNonLinearCurve& c) {
         c.setRational(2.f, 2.5f, 0.f, 2.586685f, -0.7319134f, 0.012284464f, 2.69229f, -0.8542217f);
     },
     2, 2.5, 2.586685, -0.7319134, 0.012284464, 2.69229, -0.8542217},
};

// Settled 1 kHz line of an id at a small signal, with knobs set.
double smallSignalDb(const std::string& id, const std::vector<std::pair<int, float>>& knobs) {
    Rig rig(id, kRate);
    for (auto [i, v] : knobs) rig.set(i, v);
    rig.powerOn();
    // Two seconds are rendered and only the last 4800 samples are measured, which leaves time for
    // glides and filters to settle. At 48 kHz that window holds exactly 100 cycles of 1 kHz, so
    // the line falls on a bin.
    const size_t n = size_t(kRate * 2.f);
    const auto y = rig.render(tones(kRate, {1000.0}, 1e-5f, n)); // -100 dBFS
    return db(bin(y, n - 4800, 4800, 1000.0, kRate));
}

} // namespace

TEST(FirstGenDrive, HeldCurvesFollowTheirFormulaAndStayFiniteBeyond) {
    for (const auto& hc : kCurves) {
        AudioNonLinearCurve c;
        hc.set(c);
        double last = 0;
        for (int k = -4000; k <= 4000; ++k) {
            // a from 0 to 40 in both signs, the pole (a = 3.1563) included.
            float x = float(double(k) * 0.01 / hc.pre);
            // Step 1000, which would be a = 10, is replaced by the root of the denominator. All
            // four rows share that root, because the preamp's coefficients are in nearly the same
            // proportion.
            if (k == 1000) x = float(3.1563 / hc.pre);
            float y = x;
            DriveClassic::overdriveCurve(c, &y, 1);
            ASSERT_TRUE(std::isfinite(y)) << hc.name << " x " << x;
            const double a = hc.pre * std::fabs(double(x));
            // The formula is compared only below a = 2; from there on the test asks just for
            // finite, non-decreasing values. The small margin keeps a = 2 itself out despite float
            // rounding. The tolerance is absolute for results up to 1 and relative above.
            if (a < 2.0 - 1e-6) {
                const double want = rational(hc.pre, hc.post, hc.n1, hc.n2, hc.d0, hc.d1, hc.d2, x);
                EXPECT_NEAR(y, want, 1e-6 * std::max(1.0, std::fabs(want))) << hc.name << " x " << x;
            }
            // Step 1000 is left out because its x is out of sequence, so comparing it with its
            // neighbours would say nothing about the slope.
            if (k > 0 && k != 1000) {
                EXPECT_GE(double(y), last - 1e-6) << hc.name << " decreases at x " << x;
                last = y;
            }
        }
    }
}

TEST(FirstGenDrive, StatedKnobValuesAndTexts) {
    test::RateGuard rg(44100.f);
    fxDistortionTS9 ts;
    EXPECT_EQ(ts.getNumParameters(), 3);
    EXPECT_EQ(ts.getParameterName(2), L"2");
    EXPECT_EQ(ts.getParameterText(0), L"6.0");
    EXPECT_FLOAT_EQ(ts.driveGain(), 0.24175006f);
    ts.setParameter(0, 0.f);
    EXPECT_FLOAT_EQ(ts.driveGain(), 0.1f);
    ts.setParameter(0, 1.f);
    EXPECT_FLOAT_EQ(ts.driveGain(), 0.97686839f);
    EXPECT_NEAR(ts.level().target(), 1.4866159f, 1e-6f);
    // The rows are 0.25 apart on the knob, so 0.125 weighs the first two equally: 0.5 * (0.23403 +
    // 0.25189) = 0.24296.
    ts.setParameter(1, 0.125f); // halfway between rows 0 and 1
    EXPECT_NEAR(ts.tone().targetGain(0), 0.5f * (0.23403224f + 0.2518923f), 1e-6f);
    EXPECT_NEAR(ts.tone().cHigh(), 0.5f * (0.34688556f + 0.34874392f), 2e-5f);
    ts.setParameter(1, 1.f);
    EXPECT_FLOAT_EQ(ts.tone().targetGain(1), 0.f);
    EXPECT_FLOAT_EQ(ts.tone().targetGain(2), 1.f);
    // Writes to an index outside 0 to 2 are dropped, and reads there give 0.
    for (int bad : {3, -1}) ts.setParameter(bad, 0.3f);
    EXPECT_EQ(ts.getParameter(3), 0.f);
    EXPECT_EQ(ts.getParameter(-1), 0.f);
    // A NaN leaves the stored 1 in place, whereas the finite -0.5 that follows is clamped to 0 and
    // stored.
    ts.setParameter(1, kNaN);
    EXPECT_EQ(ts.getParameter(1), 1.f);
    ts.setParameter(1, -0.5f);
    EXPECT_EQ(ts.getParameter(1), 0.f);

    FxMetalZoneMT2 mz;
    EXPECT_NEAR(mz.midFrequency(), 760.85f, 0.05f);
    EXPECT_EQ(mz.getParameterText(1, 0.5f), L"0.0dB");
    EXPECT_EQ(mz.getParameterText(3, 0.f), L"200Hz");
    EXPECT_EQ(mz.getParameterText(3, 1.f), L"4994Hz");
    EXPECT_EQ(mz.getParameterText(0), L"6.0");
    EXPECT_EQ(mz.getParameterText(4, 1.f), L"15.0dB");
    mz.setParameter(3, 1.f);
    EXPECT_NEAR(mz.midFrequency(), 4994.3f, 0.1f);

    FxProCoRat rat;
    rat.setParameter(1, 0.5f);
    EXPECT_FLOAT_EQ(rat.filterHz(), 2750.f);

    fxDistortionOCD sab;
    EXPECT_EQ(sab.getParameterText(3), L"LP");
    EXPECT_EQ(sab.getParameterTypeAndValueList(3).type, 1);
    const struct {
        float v;
        const wchar_t* text;
        float cutHz, lpHz;
    } voicing[] = {{0.49f, L"LP", 525.f, 1000.f}, {0.51f, L"HP", 825.f, 1350.f}, {1.f, L"HP", 825.f, 1350.f}};
    // The text is asked for with the value passed in, before that value is stored, so text and
    // audio state are checked separately. The values 0.49 and 0.51 sit on either side of the
    // switch point.
    for (const auto& c : voicing) {
        EXPECT_EQ(sab.getParameterText(3, c.v), c.text) << c.v;
        sab.setParameter(3, c.v);
        EXPECT_EQ(sab.voicingCutHz(), c.cutHz) << c.v;
        EXPECT_EQ(sab.voicingLowPassHz(), c.lpHz) << c.v;
    }
    // The loop ended with the switch at 1, so HP must still be on after this write.
    sab.setParameter(4, 0.f); // ignored
    EXPECT_TRUE(sab.hpMode());

    fxFuzz fz;
    fz.setParameter(0, 1.f);
    EXPECT_FLOAT_EQ(fz.volume(), 0.9990003f);
    fz.setParameter(0, 0.5f);
    EXPECT_NEAR(fz.volume(), 0.3f, 1e-6f);
    fz.setParameter(1, 0.f);
    EXPECT_FLOAT_EQ(fz.fuzz().targetGain(0), 0.042168f);
    EXPECT_FLOAT_EQ(fz.fuzz().targetGain(2), 0.f);
    fz.setParameter(1, 1.f);
    EXPECT_FLOAT_EQ(fz.fuzz().targetGain(1), 1.f);
}

// Dry paths are the input itself, also when input and output are one buffer.
TEST(FirstGenDrive, DryPathsAreExactInPlaceAndOutOfPlace) {
    // The comparison is exact, so these knobs must bypass every filter and shaper. The third case
    // ends in a plain gain of 0.9990003, the number stated above for the full volume knob of
    // fxFuzz.
    const struct {
        const char* id;
        std::vector<std::pair<int, float>> knobs;
        float gain;
    } cases[] = {
        {"OverdriveTarn", {{2, 0.f}}, 1.f},
        {"BassBigMuff", {{2, 0.f}}, 1.f},
        {"MaestroBassmaster", {{0, 0.f}, {2, 1.f}, {1, 1.f}}, 0.9990003f},
    };
    const auto x = noise(size_t(kRate * 0.2f), 11u, 0.5f);
    for (const auto& c : cases)
        for (bool inPlace : {false, true}) {
            Rig rig(c.id, kRate);
            for (auto [i, v] : c.knobs) rig.set(i, v);
            rig.powerOn();
            const auto y = rig.render(x, 128, inPlace);
            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_EQ(y[i], c.gain * x[i]) << c.id << (inPlace ? " in place" : "") << " at " << i;
        }
}

TEST(FirstGenDrive, RateChangeFollowsTheTablesAndKeepsOffListRates) {
    Rig rig("DistortionTS9", 44100.f);
    auto* ts = rig.instance<fxDistortionTS9>();
    ASSERT_NE(ts, nullptr);
    // Knob 1 at 0 selects the first tone row, whose low corner is 60 Hz. That is why expectAt can
    // compute the wanted coefficient from 60 Hz and the table's rate.
    rig.set(1, 0.f);
    EXPECT_NEAR(ts->tone().cLow(), 0.008512139f, 1e-7f);
    const auto expectAt = [&](float rate, float tableRate) {
        test::RateGuard g(rate);
        rig.fx().setSampleRate(rate);
        EXPECT_NEAR(ts->tone().cLow(), float(1.0 - std::exp(-2.0 * M_PI * 60.0 / tableRate)), 1e-6f) << rate;
    };
    expectAt(96000.f, 96000.f);
    expectAt(32000.f, 32000.f);
    // This must follow the 32 kHz call, as it checks that the coefficient stays near 0.01171. A
    // table for 50 kHz would give about 0.00751.
    expectAt(50000.f, 32000.f); // no table: the last one stays

    float ocd[5][5];
    DriveClassic::buildOcdToneTable(ocd, 32000.f);
    EXPECT_FLOAT_EQ(ocd[4][4], 0.72632533f);
    DriveClassic::buildOcdToneTable(ocd, 22050.f);
    EXPECT_FLOAT_EQ(ocd[4][4], 0.84683275f);
    DriveClassic::buildOcdToneTable(ocd, 48000.f);
    // The corner of this entry is 6600 Hz, which gives about 0.5785 at 48 kHz. The other two rates
    // are checked against stated constants instead of the formula.
    EXPECT_NEAR(ocd[4][4], float(1.0 - std::exp(-2.0 * M_PI * 6600.0 / 48000.0)), 1e-6f);
}

TEST(FirstGenDrive, PreampPedalAtTheLowestTableRate) {
    // No stated presence table at 22.05 kHz: one is built from the corners like the others.
    test::RateGuard g(22050.f);
    fxSansamp s;
    std::vector<float> x = tones(22050.f, {500.0}, 0.1f, 22050), y(x.size());
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    s.powerOn(true);
    // The pedal is driven directly here, so the test cuts the blocks itself. 22050 samples make 86
    // blocks of 256 and a last one of 34.
    for (int off = 0; off < int(x.size()); off += 256) {
        float* i[1] = {in[0] + off};
        float* o[1] = {out[0] + off};
        s.process(i, o, std::min(256, int(x.size()) - off));
    }
    double e = 0;
    for (float v : y) {
        ASSERT_TRUE(std::isfinite(v));
        e += double(v) * v;
    }
    // A summed square above 1 over 22050 samples means an RMS above roughly 0.0067, enough to show
    // that the pedal is not muted.
    EXPECT_GT(e, 1.0);
}

// Knob steps of the drive ids at -100 dBFS, where every shaper is linear.
TEST(DriveLevels, SmallSignalSteps) {
    // db is the expected level difference between the hi and lo knob positions. Sansamp's knob is
    // linear, so 1 against 0.5 gives 6.02 dB. For Crayon, 0.7143 times its scale of 0.7 is 0.5,
    // the unity point of its volume law, so the step to full is the whole 4.80 dB.
    const struct {
        const char* id;
        int knob;
        float hi, lo;
        double db;
    } cases[] = {
        {"Sansamp", 0, 1.f, 0.5f, 6.02},
        {"RUVE.TS9", 0, 1.f, 0.f, 19.99},
        {"RUVE.Booster", 2, 1.f, 0.f, 24.00},
        {"ZA2.BassDIDrive", 0, 1.f, 0.5f, 6.02},
        {"ZA2.SuperBoltV2", 3, 1.f, 0.f, 6.50},
        {"ZA2.MorningGloryV4", 3, 1.f, 0.f, 9.00},
        {"ZA2.Crayon", 2, 1.f, 0.7143f, 4.80},
        {"ZA2.Strike", 3, 1.f, 0.5f, 6.02},
        {"ZA2.ZaboMXRSiFuzz", 0, 1.f, 0.75f, 12.00},
        {"ZA2.MarshallSupaFuzz", 0, 1.f, 0.75f, 6.00},
        {"ZA2.MaestroFuzzToneFZ1", 0, 1.f, 0.75f, 6.00},
    };
    // Each position is rendered by its own new pedal, and subtracting the two levels in dB cancels
    // the input level and every fixed gain.
    for (const auto& c : cases)
        EXPECT_NEAR(smallSignalDb(c.id, {{c.knob, c.hi}}) - smallSignalDb(c.id, {{c.knob, c.lo}}), c.db, 0.05) << c.id;
}
