/*
 * Measures a table of drive pedals through one set of parameterised tests, then checks single
 * pedals and curves against stated numbers. Each measurement builds a new Rig, sets knobs, powers
 * it on, renders a signal and reads RMS, harmonics or single bins from the end, once glides and
 * filters have settled. The table supplies what differs between pedals: knob indices, level law,
 * probe tone and limits. A second table does the same for tone controls by comparing two knob
 * positions. The remaining tests reach into the pedal instance to read its targets, often after a
 * short render.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/drive_classic/RuveDistortions.h"
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/effects/drive_classic/JhsDrive.h"
#include "dsp/effects/drive_classic/Za2Fuzz.h"
#include "dsp/effects/drive_classic/fxPrecisionDrive.h"
#include "dsp/effects/drive_classic/Zede2Drives.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/resample/FiltAliasing.h"

using namespace drivetest;

namespace {

// A marker that is compared with ==, so a table row must use this constant itself.
constexpr double kNoThd = 1e9; // harmonic measures do not apply (an octave pedal)

// Selects the formula that LevelKnobFollowsItsLaw expects. None belongs to rows with level -1,
// which that test skips before it looks at the law.
enum class Law { Taper, Decibel, Linear, Jhs, Za2, FuzzVolume, None };

// Rows are filled by position, so a row that needs a late field such as aliasDb must spell out the
// defaulted ones before it.
struct Pedal {
    const char* id;
    int drive;       // knob that drives the shaper
    int level;       // output level knob, -1 when none
    // Its meaning depends on the law. It multiplies the knob for Taper and Jhs, is the whole range
    // in dB for Decibel, and goes to volumeDb for Za2. Linear and FuzzVolume do not read it.
    float levelScale;
    Law law;
    float probeAmp;  // a level where the drive knob moves the pedal from clean into clipping
    double probeHz;
    bool oversampled;
    float hotBound;  // largest output a +20 dBFS input may give at full settings
    int extraKnob = -1; // a knob set for every measurement (the bass gate opened)
    float extraValue = 0.f;
    double cleanThd = 0.01; // the SuperBolt's envelope shift adds a level-independent even part
    double aliasDb = -12.0; // folded harmonics of 5 kHz against the true ones
};

const Pedal kPedals[] = {
    {"RUVE.TS9", 0, 2, 1.2f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"RUVE.BKTubeDriver", 3, 0, 1.f, Law::Taper, 0.003f, 1000, true, 10.f},
    {"RUVE.KlonCentaur", 0, 2, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"RUVE.FulltoneOCD", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"RUVE.OverdrivePro", 0, 2, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"RUVE.Distortion", 5, 4, 1.f, Law::Taper, 0.003f, 1000, true, 10.f},
    {"RUVE.DsOne", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"RUVE.Booster", 3, 2, 24.f, Law::Decibel, 0.3f, 1000, false, 40.f},
    {"RUVE.TrebleBooster", 0, -1, 1.f, Law::None, 0.5f, 2000, false, 6.f},
    {"RUVE.Fuzz", 1, 0, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"RUVE.HarmonixBigMuff", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"RUVE.BassDeluxe", 3, 1, 28.f, Law::Decibel, 0.003f, 1000, true, 40.f, 4, 0.f},
    {"RUVE.BassDIDrive", 4, 0, 2.f, Law::Linear, 0.003f, 1000, true, 400.f},
    {"ZA2.SuperBoltV2", 0, 2, 1.f, Law::Jhs, 0.03f, 1000, true, 10.f, -1, 0.f, 0.05},
    {"ZA2.MorningGloryV4", 0, 2, 1.f, Law::Jhs, 0.01f, 1000, true, 10.f, -1, 0.f, 0.05},
    {"ZA2.Crayon", 0, 2, 0.7f, Law::Jhs, 0.01f, 1000, true, 10.f, -1, 0.f, 0.05},
    {"ZA2.Strike", 0, 3, 1.f, Law::Linear, 0.003f, 1000, true, 40.f}, // its dry path is linear
    {"ZA2.FulltoneOCD", 2, 0, 1.f, Law::Taper, 0.01f, 1000, true, 10.f},
    {"ZA2.KlonCentaur", 0, 2, 1.f, Law::Taper, 0.03f, 1000, true, 10.f},
    {"ZA2.DsOne", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 10.f},
    // The envelope-following operating point makes these two asymmetric at every level.
    {"ZA2.ZaboMXRSiFuzz", 1, 0, 12.f, Law::Za2, 0.03f, 1000, true, 6.f, -1, 0.f, 0.25},
    {"ZA2.MarshallSupaFuzz", 1, 0, 6.f, Law::Za2, 0.003f, 1000, true, 6.f, -1, 0.f, 0.25},
    {"ZA2.MaestroFuzzToneFZ1", 1, 0, 6.f, Law::Za2, 0.01f, 1000, true, 6.f},
    // An octave fuzz: rectified, so never clean; "harmonics" include the octave itself.
    {"ZA2.ZaboMXROctavia", 1, 0, 6.f, Law::Za2, 0.003f, 1000, true, 6.f, -1, 0.f, kNoThd},
    // The first generation.
    {"DistortionTS9", 0, 2, 1.2f, Law::Taper, 0.01f, 1000, true, 6.f},
    {"Overdrive", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"OverdriveTarn", 0, -1, 1.f, Law::None, 0.003f, 1000, true, 6.f, 2, 1.f},
    {"MetalZoneMT2", 5, 0, 1.f, Law::Taper, 0.003f, 1000, true, 40.f},
    {"ProCoRat", 0, 2, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"SABdriver", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 20.f},
    {"DistortionOlvek", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"Fuzz", 1, 0, 1.f, Law::FuzzVolume, 0.003f, 1000, true, 6.f},
    // The hard fuzz curve at twice the rate folds more; its clean path passes a hot input on.
    {"MaestroBassmaster", 1, 0, 1.f, Law::FuzzVolume, 0.003f, 1000, true, 40.f, 2, 0.f, 0.01, -8.0},
    {"GuitarMuff", 2, 0, 1.f, Law::Taper, 0.003f, 1000, true, 6.f},
    {"BassBigMuff", 0, -1, 1.f, Law::None, 0.003f, 1000, true, 6.f, 2, 1.f},
    {"Sansamp", 4, 0, 2.f, Law::Linear, 0.003f, 1000, true, 400.f},
};

constexpr float kRate = 48000.f;
constexpr size_t kWin = 4800; // 10 Hz bins at 48 kHz

struct Measure {
    double rms, thd;
};

// Settles the pedal on a steady tone and measures its last window.
Measure measureTone(const Pedal& p, const std::vector<std::pair<int, float>>& knobs, float amp, double hz,
                    float seconds = 1.0f) {
    // A new pedal for each call keeps measurements independent. The row's extra knob is set first,
    // so an entry in knobs for the same index would win. Only the last 0.1 s is measured.
    Rig rig(p.id, kRate);
    if (p.extraKnob >= 0) rig.set(p.extraKnob, p.extraValue);
    for (auto [i, v] : knobs) rig.set(i, v);
    rig.powerOn();
    const size_t n = size_t(kRate * seconds);
    auto y = rig.render(tones(kRate, {hz}, amp, n));
    return {rms(y, n - kWin, n), thd(y, n - kWin, kWin, hz, kRate)};
}

class RuvePedal : public ::testing::TestWithParam<Pedal> {};

} // namespace

TEST_P(RuvePedal, DriveRaisesLevelAndHarmonics) {
    const Pedal& p = GetParam();
    // The drive starts at 0.1 rather than 0, so the quiet run still gives a signal whose level and
    // harmonics can be compared.
    const Measure lo = measureTone(p, {{p.drive, 0.1f}}, p.probeAmp, p.probeHz);
    const Measure hi = measureTone(p, {{p.drive, 1.f}}, p.probeAmp, p.probeHz);
    EXPECT_GT(db(hi.rms / lo.rms), 3.0) << p.id;
    // An octave pedal makes harmonics at every drive setting, so only its rise in level is tested.
    if (p.cleanThd == kNoThd) return;
    EXPECT_GT(hi.thd, 2.0 * lo.thd) << p.id << " thd " << lo.thd << " -> " << hi.thd;
    EXPECT_GT(hi.thd, 0.03) << p.id;
}

TEST_P(RuvePedal, LevelKnobFollowsItsLaw) {
    const Pedal& p = GetParam();
    if (p.level < 0) GTEST_SKIP() << "no level knob";
    const float a = 0.3f, b = 0.9f;
    const Measure lo = measureTone(p, {{p.level, a}}, p.probeAmp, p.probeHz);
    const Measure hi = measureTone(p, {{p.level, b}}, p.probeAmp, p.probeHz);
    // The expected step follows from the law alone, since a gain after the shaper leaves the
    // waveform's shape unchanged. From 0.3 to 0.9 a Linear knob gives 20 log10(3) = 9.54 dB, and
    // the Decibel knob of RUVE.Booster gives 24 * 0.6 = 14.4 dB. The last branch is Taper.
    const double expected = p.law == Law::Za2 ? double(Za2FuzzBase::volumeDb(b, p.levelScale) - Za2FuzzBase::volumeDb(a, p.levelScale))
                            : p.law == Law::Jhs ? db(double(DriveClassic::jhsVolume(p.levelScale * b)) / double(DriveClassic::jhsVolume(p.levelScale * a)))
                            : p.law == Law::Decibel  ? double(p.levelScale) * double(b - a)
                            : p.law == Law::Linear ? db(double(b) / double(a))
                            : p.law == Law::FuzzVolume ? db(double(DriveClassic::fuzzVolume(b)) / double(DriveClassic::fuzzVolume(a)))
                                                   : db(double(knobCurve(p.levelScale * b)) / double(knobCurve(p.levelScale * a)));
    EXPECT_NEAR(db(hi.rms / lo.rms), expected, 0.05) << p.id;
}

TEST_P(RuvePedal, CleanAtLowInput) {
    const Pedal& p = GetParam();
    // Oversampled pedals have high gain before the shaper, so they need a far smaller input to
    // stay on the straight part of their curve. The others are probed at 0.003.
    const float amp = p.oversampled ? 1e-5f : 0.003f;
    if (p.cleanThd == kNoThd) GTEST_SKIP() << "rectifying pedal";
    const Measure m = measureTone(p, {}, amp, p.probeHz);
    EXPECT_LT(m.thd, p.cleanThd) << p.id;
    EXPECT_GT(m.rms, 0.0) << p.id;
}

TEST_P(RuvePedal, HotInputStaysBoundedAndFinite) {
    const Pedal& p = GetParam();
    Rig rig(p.id, kRate);
    // Every parameter goes to 1, switches and output level included, so hotBound has to allow for
    // the full output gain as well as the shaper.
    for (int i = 0; i < rig.fx().getNumParameters(); ++i) rig.set(i, 1.f);
    rig.powerOn();
    std::vector<float> x = tones(kRate, {110.0, 1500.0}, 5.f, size_t(kRate * 0.5f));
    const auto nz = noise(x.size(), 7u, 5.f);
    for (size_t i = 0; i < x.size(); ++i) x[i] += nz[i];
    const auto y = rig.render(x);
    float peak = 0.f;
    for (float v : y) {
        ASSERT_TRUE(std::isfinite(v)) << p.id;
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, p.hotBound) << p.id;
    // The lower limit catches a pedal that stays bounded only because it has gone silent.
    EXPECT_GT(peak, 0.05f) << p.id;
    // Absurd spikes (clean paths pass them on linearly) leave the pedal finite and working.
    std::vector<float> spikes(4096);
    spikes[100] = 1e6f;
    spikes[200] = -1e6f;
    // The same pedal is used on purpose, so whatever the spikes leave in its filters and envelopes
    // carries into the next render.
    for (float v : rig.render(spikes)) ASSERT_TRUE(std::isfinite(v)) << p.id;
    const auto after = rig.render(x);
    for (float v : after) ASSERT_TRUE(std::isfinite(v)) << p.id;
    // Comparing the second halves gives the pedal a quarter of a second to recover. An envelope or
    // filter still stuck after the spikes would move the level by more than the 5 percent allowed.
    EXPECT_NEAR(rms(after, after.size() / 2, after.size()), rms(y, y.size() / 2, y.size()),
                0.05 * rms(y, y.size() / 2, y.size())) << p.id;
}

TEST_P(RuvePedal, SameSoundAtEveryBlockSizeAndInPlace) {
    const Pedal& p = GetParam();
    const auto x = noise(size_t(kRate * 0.3f), 3u, 0.2f);
    std::vector<float> ref;
    for (int block : {256, 1, 7, 64, 1000, 4096}) {
        for (bool inPlace : {false, true}) {
            Rig rig(p.id, kRate);
            rig.powerOn();
            const auto y = rig.render(x, block, inPlace);
            // The first pass, block 256 with separate buffers, becomes the reference for the other
            // eleven combinations.
            if (ref.empty()) {
                ref = y;
                continue;
            }
            double worst = 0;
            for (size_t i = 0; i < y.size(); ++i) worst = std::max(worst, double(std::fabs(y[i] - ref[i])));
            // The limit is small but not zero, as results need not match bit for bit when the
            // blocks are cut differently.
            EXPECT_LT(worst, 1e-5) << p.id << " block " << block << (inPlace ? " in place" : "");
        }
    }
}

TEST_P(RuvePedal, OversamplingHoldsAliasesDown) {
    const Pedal& p = GetParam();
    if (!p.oversampled) GTEST_SKIP() << "runs at the base rate";
    // Harmonics of 5 kHz fold onto the other multiples of 1 kHz.
    const size_t n = size_t(kRate * 0.5f);
    Rig rig(p.id, kRate);
    rig.powerOn();
    const auto y = rig.render(tones(kRate, {5000.0}, 0.3f, n));
    double harm = 0, alias = 0;
    // The true harmonics below Nyquist are 5, 10, 15 and 20 kHz. The next ones fold at 48 kHz to
    // other multiples: 25 lands on 23, 30 on 18 and 35 on 13 kHz. So every fifth bin counts as
    // signal and the rest as alias.
    for (int k = 1; k < 24; ++k) {
        const double a = bin(y, n - kWin, kWin, 1000.0 * k, kRate);
        (k % 5 == 0 ? harm : alias) += a * a;
    }
    // The sums are squared amplitudes, hence the factor 10 instead of 20.
    EXPECT_LT(10.0 * std::log10(alias / harm), p.aliasDb) << p.id;
}

TEST_P(RuvePedal, StableAtEveryRate) {
    const Pedal& p = GetParam();
    for (float rate : kRates) {
        Rig rig(p.id, rate);
        rig.powerOn();
        const auto y = rig.render(tones(rate, {440.0}, 0.2f, size_t(rate * 0.3f)));
        // Only the second half counts, which leaves out the fade-in after power-on. The limits are
        // wide because one pair has to fit every pedal at every rate.
        const double r = rms(y, y.size() / 2, y.size());
        EXPECT_TRUE(std::isfinite(r)) << p.id << " " << rate;
        EXPECT_GT(r, 1e-3) << p.id << " " << rate;
        EXPECT_LT(r, 5.0) << p.id << " " << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Ruve, RuvePedal, ::testing::ValuesIn(kPedals),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dot in the id is replaced. Just the first dot is handled, which
                             // suits the ids in the table.
                             std::string s = info.param.id;
                             if (const auto dot = s.find('.'); dot != std::string::npos) s[dot] = '_';
                             return s;
                         });

// Tone controls: the same input rendered at two knob positions; since every tone stage sits
// after the shaper, the bin ratio is the response change of that control.
struct ToneCase {
    const char* id;
    int knob;
    double boostHz, minBoostDb; // where the control lifts when turned from 0 to 1
    // A negative maxFlatDb turns the check around: the response here must then fall by at least
    // that much instead of staying flat.
    double flatHz, maxFlatDb;   // where it should barely act
};

const ToneCase kToneCases[] = {
    {"RUVE.TS9", 1, 8000, 8, 100, 2},
    {"RUVE.BKTubeDriver", 1, 8000, 15, 100, 1},
    {"RUVE.BKTubeDriver", 2, 50, 15, 8000, 1},
    {"RUVE.KlonCentaur", 1, 8000, 12, 100, 1.5},
    {"RUVE.FulltoneOCD", 1, 8000, 12, 100, 3},
    {"RUVE.OverdrivePro", 1, 8000, 12, 100, 3},
    {"RUVE.Distortion", 0, 3500, 20, 100, 1},
    {"RUVE.Distortion", 1, 730, 20, 8000, 1},
    {"RUVE.Distortion", 3, 90, 20, 8000, 1},
    {"RUVE.DsOne", 1, 8000, 8, 100, 2},
    {"RUVE.Booster", 0, 8000, 20, 50, 1},
    {"RUVE.Booster", 1, 50, 18, 8000, 1},
    {"RUVE.HarmonixBigMuff", 1, 8000, 15, 100, -10},
};

class RuveTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(RuveTone, ControlMovesItsBand) {
    const ToneCase& c = GetParam();
    const size_t n = size_t(kRate * 1.5f);
    // This list must hold every boostHz and flatHz of the table, as a frequency missing here would
    // leave its bin without signal. All six are multiples of 10 Hz and so fall on bins of the
    // 4800-sample window.
    const auto x = tones(kRate, {50, 90, 100, 730, 3500, 8000}, 0.02f, n);
    double lift[2] = {};
    std::vector<float> y[2];
    for (int k = 0; k < 2; ++k) {
        Rig rig(c.id, kRate);
        rig.set(c.knob, float(k));
        rig.powerOn();
        y[k] = rig.render(x);
    }
    // The change is the knob at 1 against the knob at 0, so the input amplitude and the shaper's
    // own gain cancel.
    auto ratio = [&](double hz) { return db(bin(y[1], n - kWin, kWin, hz, kRate) / bin(y[0], n - kWin, kWin, hz, kRate)); };
    lift[0] = ratio(c.boostHz);
    lift[1] = ratio(c.flatHz);
    EXPECT_GT(lift[0], c.minBoostDb) << c.id << " knob " << c.knob;
    if (c.maxFlatDb >= 0)
        EXPECT_LT(std::fabs(lift[1]), c.maxFlatDb) << c.id << " knob " << c.knob;
    else // a tilt: the other end falls
        EXPECT_LT(lift[1], c.maxFlatDb) << c.id << " knob " << c.knob;
}

INSTANTIATE_TEST_SUITE_P(Ruve, RuveTone, ::testing::ValuesIn(kToneCases));

TEST(RuveDrive, StatedValuesAndTexts) {
    test::RateGuard rg(44100.f);
    FxTS9 ts;
    ts.setParameter(0, 0.f);
    EXPECT_FLOAT_EQ(ts.driveGain(), 0.1f);
    ts.setParameter(0, 1.f);
    EXPECT_NEAR(ts.driveGain(), 0.99893f, 1e-5f);
    ts.setParameter(2, 1.f);
    EXPECT_NEAR(ts.level().target(), 1.4866f, 1e-4f);
    EXPECT_EQ(ts.level().gain(), 0.f); // a new instance fades in from silence
    ts.setParameter(1, 0.125f);        // rows 0 and 1 half and half
    EXPECT_NEAR(ts.tone().targetGain(0), 0.5f * (0.23403224f + 0.2518923f), 1e-6f);
    // The low-pass coefficients are blended, not the corner frequencies: 0.5 * (0.008512 +
    // 0.043206) = 0.025859.
    EXPECT_NEAR(ts.tone().cLow(), 0.5f * (0.008512139f + 0.043206334f), 1e-6f);
    ts.setParameter(7, 0.3f); // out of range: ignored
    ts.setParameter(1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(ts.getParameter(1), 0.125f);
    ts.setParameter(1, 1.5f); // stored clamped, as it is used
    EXPECT_FLOAT_EQ(ts.getParameter(1), 1.f);
    ts.setParameter(1, std::numeric_limits<float>::infinity()); // refused
    EXPECT_FLOAT_EQ(ts.getParameter(1), 1.f);
    EXPECT_FLOAT_EQ(ts.tone().targetGain(1), 0.f);

    fxFulltoneOCD ocd;
    EXPECT_EQ(ocd.getParameterText(3), L"LP");
    EXPECT_FALSE(ocd.hpMode());
    // Exactly 0.5 lies midway between the two listed values and goes to HP. The stored value
    // becomes 1, so the parameter, its text and the audio state agree.
    ocd.setParameter(3, 0.5f); // a switch takes its nearest listed value, and shows what it does
    EXPECT_TRUE(ocd.hpMode());
    EXPECT_EQ(ocd.getParameter(3), 1.f);
    EXPECT_EQ(ocd.getParameterText(3), L"HP");
    EXPECT_EQ(ocd.getParameterText(3, 1.f), L"HP");
    EXPECT_EQ(ocd.getParameterTypeAndValueList(3).type, 1);
    EXPECT_EQ(ocd.getParameterTypeAndValueList(0).type, 0);
    EXPECT_EQ(ocd.getParameterText(0), L"6.0");

    fxOverdrivePro odp;
    EXPECT_EQ(odp.getParameterText(4), L"ON");
    EXPECT_TRUE(odp.boostOn());
    // This switch works the other way round: its default means the boost is on, and 1 turns it
    // off.
    odp.setParameter(4, 1.f);
    EXPECT_EQ(odp.getParameterText(4), L"OFF");
    EXPECT_FALSE(odp.boostOn());

    fxDistortionBasic dist;
    EXPECT_EQ(dist.getParameterText(2, 0.f), L"200.0Hz");
    EXPECT_EQ(dist.getParameterText(2, 1.f), L"1998Hz");
    EXPECT_EQ(dist.getParameterText(2), L"733.2Hz");
    EXPECT_EQ(dist.getParameterText(6), L"OFF");
    EXPECT_FLOAT_EQ(dist.preGain(), 2.f);
    // 0.49 and 0.5 bracket the switch point, and passing it doubles the pre-gain from 2 to 4.
    dist.setParameter(6, 0.49f);
    EXPECT_FLOAT_EQ(dist.preGain(), 2.f);
    dist.setParameter(6, 0.5f);
    EXPECT_FLOAT_EQ(dist.preGain(), 4.f);
    EXPECT_EQ(dist.getParameterText(6), L"ON");
    // These two knob values sit just below and just above 1000 Hz. In the texts above, 733.2Hz has
    // a decimal while 1998Hz has none.
    EXPECT_LT(fxDistortionBasic::midFrequencyFor(0.6467f), 1000.f);
    EXPECT_GE(fxDistortionBasic::midFrequencyFor(0.647f), 1000.f);

    FxBoosterBasic boost;
    boost.setParameter(2, 0.5f);
    // The knob spans 24 dB on a straight dB scale with unity in the middle, so full volume is +12
    // dB.
    EXPECT_DOUBLE_EQ(boost.volumeTarget(), 1.0);
    boost.setParameter(3, 1.f);
    EXPECT_NEAR(boost.gain().getTargetGain(), 0.80742f, 1e-4f);
}

TEST(RuveDrive, ZA2TwinsCreateTheSameClass) {
    // The lambdas capture nothing and therefore convert to plain function pointers. Each does a
    // dynamic_cast, which also accepts a class derived from the one named.
    struct Twin { const char* id; bool (*is)(IFxCommon*); } twins[] = {
        {"ZA2.TS9", [](IFxCommon* f) { return dynamic_cast<FxTS9*>(f) != nullptr; }},
        {"ZA2.OverdrivePro", [](IFxCommon* f) { return dynamic_cast<fxOverdrivePro*>(f) != nullptr; }},
        {"ZA2.Distortion", [](IFxCommon* f) { return dynamic_cast<fxDistortionBasic*>(f) != nullptr; }},
        {"ZA2.Booster", [](IFxCommon* f) { return dynamic_cast<FxBoosterBasic*>(f) != nullptr; }},
    };
    for (auto t : twins) {
        Rig rig(t.id, 44100.f);
        EXPECT_TRUE(t.is(rig.fx().instance(0))) << t.id;
    }
}

TEST(RuveDrive, RateChangeReselectsTablesAndKeepsThemOffList) {
    Rig rig("RUVE.TS9", 44100.f);
    auto* ts = rig.instance<FxTS9>();
    ASSERT_NE(ts, nullptr);
    const auto corner = [](double f, double rate) { return float(1.0 - std::exp(-2.0 * M_PI * f / rate)); };
    // At tone 0.5 the low corner is 300 Hz, so the coefficient is about 0.04184 at 44.1 kHz and
    // 0.03851 at 48 kHz.
    EXPECT_NEAR(ts->tone().cLow(), corner(300, 44100), 1e-6f); // tone 0.5
    rig.fx().setSampleRate(48000.f);
    EXPECT_NEAR(ts->tone().cLow(), corner(300, 48000), 1e-6f);
    rig.fx().setSampleRate(192000.f);
    // 192 kHz selects no table, so the 48 kHz coefficients must still be in use. Calculated for
    // 192 kHz, the coefficient would be about 0.00977.
    EXPECT_NEAR(ts->tone().cLow(), corner(300, 48000), 1e-6f);
    rig.fx().setSampleRate(44100.f);
}

TEST(RuveDrive, BoosterVolumeGlidesPerSample) {
    Rig rig("RUVE.Booster", 44100.f);
    auto* b = rig.instance<FxBoosterBasic>();
    ASSERT_NE(b, nullptr);
    rig.powerOn();
    // A second of silence brings the volume to rest, so v0 is a settled starting point for the
    // glide.
    rig.render(std::vector<float>(44100));
    const double v0 = b->volume();
    rig.set(2, 1.f);
    // The 100 samples are cut into blocks of 37, 37 and 26. A glide that moved once per block
    // would miss the expected value.
    rig.render(std::vector<float>(100), 37);
    const double step = b->volumeTarget() - v0;
    // Each sample closes 1 percent of the remaining distance, so after 100 samples 1 - 0.99^100,
    // about 0.634 of the step, is done.
    EXPECT_NEAR((b->volume() - v0) / step, 1.0 - std::pow(0.99, 100), 1e-6);
}

TEST(RuveDrive, BoosterCurveStaysInItsRange) {
    test::RateGuard rg(44100.f);
    AudioNonLinearCurve c;
    DriveClassic::setBoosterCurve(c, 1.4125376f);
    // The curve has a bias, so silence does not map to zero, and the two limits found below differ
    // in size.
    EXPECT_NEAR(c.rationalBiasValue(0.f), 0.0549f, 1e-4f);
    float lo = 1e9f, hi = -1e9f;
    for (int i = -2000; i <= 2000; ++i) {
        const float y = c.rationalBiasValue(float(i) * 0.01f);
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    EXPECT_NEAR(lo, -1.f, 1e-4f);
    EXPECT_NEAR(hi, 0.96635f, 1e-4f);
}

TEST(RuveDrive, CurvesStayFiniteAtTheirEdges) {
    AudioNonLinearCurve c;
    DriveClassic::setOverdriveCurve(c, 4.f, 0.5f);
    // With a pre-gain of 4, the inputs 0.789 and 0.8 become 3.156 and 3.2. They lie on either side
    // of 3.1563, the pole of the curves in FirstGenDriveTest.cpp. The last two inputs are large
    // enough for their squares to overflow a float.
    std::vector<float> x = {0.f, 0.05f, 0.789f, 0.8f, 1.f, -3.f, 1e20f, -1e20f};
    DriveClassic::overdriveCurve(c, x.data(), int(x.size()));
    for (float v : x) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LE(std::fabs(v), 2.27f * 0.5f + 1e-3f);
    }
    // This clipper inverts: a negative input goes to the upper limit and a positive one to the
    // lower. Both limits are already reached at 0.01 on either side, and rest lies at -0.827
    // between them.
    EXPECT_NEAR(DriveClassic::pieceClip(0.f), -0.827f, 1e-3f);
    EXPECT_FLOAT_EQ(DriveClassic::pieceClip(-0.01f), 0.96146929f);
    EXPECT_FLOAT_EQ(DriveClassic::pieceClip(0.01f), -1.5114556f);
    EXPECT_FLOAT_EQ(DriveClassic::pieceClip(1e30f), -1.5114556f);
    EXPECT_FLOAT_EQ(DriveClassic::pieceClip(-1e30f), 0.96146929f);
}

// The 2x frame against the same curve run at the base rate: the folded products drop.
TEST(RuveDrive, OversampledFrameFoldsLessThanTheBaseRate) {
    for (float rate : {44100.f, 48000.f, 96000.f}) {
        test::RateGuard rg(rate);
        AudioNonLinearCurve c;
        DriveClassic::setOverdriveCurve(c, 2.f, 1.f);
        // Each direction has its own filter because a filter remembers past samples. Sharing one
        // would mix the history of the signal before the curve with that after it.
        FiltAliasing up, down;
        up.setUpSampleFactor(2);
        down.setUpSampleFactor(2);
        const size_t n = size_t(2 * rate), win = size_t(rate);
        // At 48 kHz f0 is 3840 Hz. Its seventh harmonic, 26880 Hz, folds to 21120 Hz, which is 5.5
        // f0 and so falls between the true harmonics. The window is one second long, which gives 1
        // Hz bins.
        const double f0 = rate / 12.5; // harmonics land on multiples of f0, folds halfway between
        std::vector<float> x = tones(rate, {f0}, 0.01f, n), base = x, os(2 * n), y(n);
        DriveClassic::overdriveCurve(c, base.data(), int(n));
        AudioUpDn::upSample(x.data(), os.data(), 2, int(n));
        // Both filters run at the doubled rate, so they handle 2n samples. This one must come
        // before the curve, or the images from upsampling would be distorted along with the tone.
        // The second must come before decimation, or content above the old Nyquist would fold.
        up.vDSP_firProcess(os.data(), os.data(), int(2 * n));
        DriveClassic::overdriveCurve(c, os.data(), int(2 * n));
        down.vDSP_firProcess(os.data(), os.data(), int(2 * n));
        AudioUpDn::dnSample(os.data(), y.data(), 2, int(n));
        auto foldRatio = [&](const std::vector<float>& s) {
            double harm = 0, fold = 0;
            // Even steps are harmonics and odd steps are folded products. The loop ends at 6 f0,
            // the last half-step below Nyquist.
            for (int k = 1; k <= 12; ++k) { // half-steps of f0 up to Nyquist (6.25 f0)
                const double a = bin(s, n - win, win, 0.5 * f0 * k, rate);
                (k % 2 == 0 ? harm : fold) += a * a;
            }
            return 10.0 * std::log10(fold / harm);
        };
        const double os2 = foldRatio(y), base1 = foldRatio(base);
        EXPECT_LT(os2, base1 - 6.0) << rate << ": " << os2 << " vs " << base1;
    }
}

TEST(RuveBass, DeluxeKnobLawsAndDryBlend) {
    Rig rig("RUVE.BassDeluxe", 44100.f);
    auto* d = rig.instance<fxBassDeluxe>();
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->lowCutHz(), 125.f);
    EXPECT_FLOAT_EQ(d->highCutHz(), 10000.f);
    EXPECT_DOUBLE_EQ(d->levelTarget(), 1.0);
    EXPECT_NEAR(d->gateThreshold(), 0.015, 1e-12);
    rig.set(5, 1.f);
    // The low cut runs from 125 Hz to 125 + 1625 = 1750 Hz along knobCurve, so the middle of the
    // knob is not the middle of the range.
    EXPECT_FLOAT_EQ(d->lowCutHz(), 1750.f);
    rig.set(5, 0.5f);
    EXPECT_NEAR(d->lowCutHz(), 125.f + 1625.f * knobCurve(0.5f), 1e-3f);
    rig.set(6, 0.f);
    EXPECT_FLOAT_EQ(d->highCutHz(), 60.f);
    rig.set(1, 1.f);
    // The level covers 28 dB around unity at 0.5, so the upper half of the knob adds 14 dB.
    EXPECT_NEAR(db(d->levelTarget()), 14.0, 1e-9);

    // Blend 0 at level 0.5: the dry input, ungated and unfiltered, in place or not.
    for (bool inPlace : {false, true}) {
        Rig r("RUVE.BassDeluxe", 44100.f);
        r.set(0, 0.f);
        r.set(1, 0.5f);
        r.powerOn();
        // Silence goes in first so that the blend and level glides finish before the dry signal is
        // compared sample by sample.
        r.render(std::vector<float>(8192));
        const auto x = noise(4096, 5u, 0.2f);
        const auto y = r.render(x, 128, inPlace);
        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, double(std::fabs(y[i] - x[i])));
        EXPECT_LT(worst, 1e-5) << inPlace;
    }
}

TEST(RuveBass, DIDriveCleanBlendIsTheHighPassedDry) {
    Rig rig("RUVE.BassDIDrive", 44100.f);
    auto* d = rig.instance<fxBassDIDrive>();
    ASSERT_NE(d, nullptr);
    rig.set(0, 0.5f);
    // The level knob is linear with a factor of 2, so 0.5 gives unity and the clean path can be
    // compared with the input directly.
    EXPECT_DOUBLE_EQ(d->levelTarget(), 1.0);
    rig.set(1, 0.f);
    rig.powerOn();
    rig.render(std::vector<float>(16384));
    // 1 kHz sits well above the 60 Hz high-pass: the clean path returns it at unity.
    const size_t n = 8820;
    const auto y = rig.render(tones(44100.f, {1000.0}, 0.5f, n));
    // The window of 4410 samples holds 100 whole cycles at 44.1 kHz. Dividing by the input
    // amplitude of 0.5 leaves the path's gain, which should be 0 dB.
    EXPECT_NEAR(db(bin(y, n - 4410, 4410, 1000.0, 44100.0) / 0.5), 0.0, 0.1);
    EXPECT_LT(thd(y, n - 4410, 4410, 1000.0, 44100.0), 1e-3);
}

TEST(RuveFuzz, ClipCurvesStayInTheirLimits) {
    for (int i = -4000; i <= 4000; ++i) {
        const float x = float(i) * 0.0005f;
        // Both curves are held to the same two limits over inputs from -2 to 2. They differ at
        // rest, where pieceClip gives about -0.83 and muffClip about -1.20.
        for (float y : {DriveClassic::pieceClip(x), DriveClassic::muffClip(x)}) {
            EXPECT_GE(y, -1.5114556f);
            EXPECT_LE(y, 0.96146929f);
        }
    }
    // The Big Muff numerators are 1.4516129 times larger, so it leaves the rest value sooner.
    EXPECT_NEAR(DriveClassic::muffClip(0.f), -0.0018638845f / 0.0015523516f, 1e-4f);
}

TEST(JhsDrive, SuperBoltStatedValues) {
    test::RateGuard rg(44100.f);
    EXPECT_FLOAT_EQ(DriveClassic::jhsTaper(0.f), 0.f);
    EXPECT_FLOAT_EQ(DriveClassic::jhsTaper(0.35f), 0.38f);
    EXPECT_NEAR(DriveClassic::jhsTaper(0.425f), 0.44f, 1e-6f);
    EXPECT_FLOAT_EQ(DriveClassic::jhsTaper(1.f), 1.f);
    // In the lower half of this law the position is doubled and passed through knobCurve, so 0.25
    // equals knobCurve(0.5) and 0.5 is unity. The upper half adds gain up to 12 dB.
    EXPECT_NEAR(DriveClassic::jhsVolume(0.25f), knobCurve(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(DriveClassic::jhsVolume(0.5f), 1.f);
    EXPECT_NEAR(db(DriveClassic::jhsVolume(1.f)), 12.0, 1e-4);

    Rig rig("ZA2.SuperBoltV2", 44100.f);
    auto* sb = rig.instance<FxJHSSuperBoltV2>();
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(rig.fx().getParameterText(3), L"Low");
    rig.set(0, 0.f);
    rig.powerOn();
    rig.render(std::vector<float>(44100)); // the drive position glides to 0
    EXPECT_NEAR(sb->driveDb(), -92.f, 0.01f);
    EXPECT_NEAR(db(sb->inputGainTarget()), -72.0, 0.01);
    const float low = sb->inputGainTarget();
    // Exactly 0.5 still counts as Low here, unlike the LP/HP switch of fxFulltoneOCD, which
    // changes at 0.5.
    rig.set(3, 0.5f);
    rig.render(std::vector<float>(64));
    EXPECT_EQ(sb->mode(), 0);
    EXPECT_FLOAT_EQ(sb->inputGainTarget(), low);
    rig.set(3, 1.f);
    rig.render(std::vector<float>(64));
    EXPECT_EQ(sb->mode(), 1);
    EXPECT_EQ(rig.fx().getParameterText(3), L"High");
    // A ratio of two targets at the same drive position, so the -72 dB set by the drive knob
    // cancels and only the mode's 6.5 dB remain.
    EXPECT_NEAR(db(sb->inputGainTarget() / low), 6.5, 1e-3);

    DriveClassic::JhsClip clip;
    clip.coef = 0.1f;
    std::vector<float> x = {0.5f, -0.8f, 0.9f, 5.f, -50.f, 1e6f, -1e6f};
    std::vector<float> y = x;
    clip.shift = 0.f;
    clip.process(y.data(), int(y.size()));
    // With no shift, inputs as large as 0.8 pass through unchanged. Larger ones bend over and stay
    // within 1.04159 even at a million.
    EXPECT_FLOAT_EQ(y[0], 0.5f);
    EXPECT_FLOAT_EQ(y[1], -0.8f);
    for (float v : y) EXPECT_LE(std::fabs(v), 1.04159f);
}

TEST(Za2Fuzz, VolumeSagAndTexts) {
    EXPECT_FLOAT_EQ(Za2FuzzBase::volumeDb(0.f, 6.f), -100.f);
    EXPECT_FLOAT_EQ(Za2FuzzBase::volumeDb(1.f, 12.f), 6.f);
    EXPECT_FLOAT_EQ(Za2FuzzBase::volumeDb(1.f, 6.f), 0.f);
    // The knob at 0 is a floor of -100 dB. With a scale of 6 the middle gives -18 dB and the top 0
    // dB, while a scale of 12 raises the top to 6 dB.
    EXPECT_FLOAT_EQ(Za2FuzzBase::volumeDb(0.5f, 6.f), -18.f);
    struct Case { const char* id; double topDb; const wchar_t* sag1; } cases[] = {
        {"ZA2.ZaboMXRSiFuzz", 4.0, L"Sag 1"}, {"ZA2.MarshallSupaFuzz", 9.0, L"Sag 1"},
        {"ZA2.MaestroFuzzToneFZ1", 0.0, L"(FZ1) Sag 1"}};
    for (auto c : cases) {
        Rig rig(c.id, 44100.f);
        auto* f = rig.instance<Za2FuzzBase>();
        ASSERT_NE(f, nullptr) << c.id;
        rig.set(0, 1.f);
        // The level target adds a fixed offset per pedal to volumeDb. The silicon fuzz has 6 dB
        // from its scale of 12 but ends at 4 dB, and the MarshallSupaFuzz goes from 0 to 9 dB.
        // Such offsets cancel in LevelKnobFollowsItsLaw.
        EXPECT_NEAR(db(f->levelTarget()), c.topDb, 1e-3) << c.id;
        EXPECT_EQ(rig.fx().getParameterText(2), L"No Sag") << c.id;
        // A quarter of the travel already selects the first sag and three quarters the second. The
        // text is read both from the stored value and from a passed one, and the two must agree.
        rig.set(2, 0.25f);
        EXPECT_EQ(f->sag(), 1) << c.id;
        EXPECT_EQ(rig.fx().getParameterText(2), c.sag1) << c.id;
        EXPECT_EQ(rig.fx().getParameterText(2, 0.25f), c.sag1) << c.id;
        rig.set(2, 0.75f);
        EXPECT_EQ(f->sag(), 2) << c.id;
        EXPECT_EQ(rig.fx().getParameterTypeAndValueList(2).type, 1);
        EXPECT_EQ(rig.fx().getParameterTypeAndValueList(2).values.size(), 3u);
    }
    Rig si("ZA2.ZaboMXRSiFuzz", 44100.f);
    auto* f = si.instance<Za2FuzzBase>();
    si.set(1, 0.f);
    EXPECT_FLOAT_EQ(f->drive(), 1.f);
    si.set(1, 1.f);
    EXPECT_NEAR(db(f->drive()), 36.0, 1e-3);
}

TEST(Za2Fuzz, OctaviaDoublesThePitch) {
    Rig rig("ZA2.ZaboMXROctavia", 48000.f);
    auto* o = rig.instance<fxZaboMXROctavia>();
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->midBoostDb(), 4.5f, 1e-4f);
    EXPECT_NEAR(db(o->drive()), 16.6, 1e-3);
    EXPECT_NEAR(db(o->levelTarget()), -4.8, 1e-3);
    // The mid boost rises in a straight line from 0 dB at 0.65 to 6 dB at 0.85. At 0.8 that makes
    // 0.15 / 0.2 * 6 = 4.5 dB, the value read at the start.
    rig.set(1, 0.65f);
    EXPECT_FLOAT_EQ(o->midBoostDb(), 0.f);
    rig.set(1, 0.85f);
    EXPECT_NEAR(o->midBoostDb(), 6.f, 1e-4f);
    rig.set(1, 1.f);
    EXPECT_NEAR(db(o->drive()), 19.0, 1e-3);
    rig.set(1, 0.8f);
    rig.powerOn();
    const size_t n = 48000;
    const auto y = rig.render(tones(48000.f, {400.0}, 0.1f, n));
    const double f1 = bin(y, n - 4800, 4800, 400.0, 48000.0), f2 = bin(y, n - 4800, 4800, 800.0, 48000.0);
    // The rectifier puts an octave on a par with the (asymmetrically clipped) fundamental.
    EXPECT_GT(db(f2 / f1), -6.0);
    // The last 4800 samples hold 40 whole cycles of 400 Hz, so the tone and its harmonics average
    // to zero and only a constant offset is left in the mean.
    EXPECT_LT(std::fabs(std::accumulate(y.end() - 4800, y.end(), 0.0) / 4800.0), 1e-3); // no standing DC

    // At a quiet -40 dBFS the octave stands above the fundamental.
    Rig quiet("ZA2.ZaboMXROctavia", 48000.f);
    quiet.set(1, 0.8f);
    quiet.powerOn();
    const auto q = quiet.render(tones(48000.f, {220.0}, 0.01f, n));
    EXPECT_GT(db(bin(q, n - 4800, 4800, 440.0, 48000.0) / bin(q, n - 4800, 4800, 220.0, 48000.0)), 2.0);
}

TEST(JhsDrive, MorningGloryHighModeAndTexts) {
    Rig rig("ZA2.MorningGloryV4", 44100.f);
    auto* mg = rig.instance<FxJHSMorningGloryV4>();
    ASSERT_NE(mg, nullptr);
    rig.powerOn();
    // One second of silence lets the drive glide finish. Otherwise low would be read while it is
    // still moving, and the 9 dB comparison would be off.
    rig.render(std::vector<float>(44100));
    const float low = mg->inputGainTarget();
    // Both switches are set to exactly 0.5, which must still read as off. Neither the gain nor the
    // low-pass may change until they go above it.
    rig.set(3, 0.5f);
    rig.set(4, 0.5f);
    rig.render(std::vector<float>(64));
    EXPECT_FLOAT_EQ(mg->inputGainTarget(), low);
    EXPECT_FALSE(mg->lowPassOn());
    EXPECT_EQ(rig.fx().getParameterText(3), L"Low");
    EXPECT_EQ(rig.fx().getParameterText(4), L"OFF");
    rig.set(3, 1.f);
    rig.set(4, 1.f);
    rig.render(std::vector<float>(64));
    EXPECT_NEAR(db(mg->inputGainTarget() / low), 9.0, 1e-3);
    EXPECT_TRUE(mg->lowPassOn());
    EXPECT_EQ(rig.fx().getParameterText(3), L"High");
    EXPECT_EQ(rig.fx().getParameterText(4), L"ON");
}

TEST(JhsDrive, CrayonVolumeAndSwitches) {
    Rig rig("ZA2.Crayon", 44100.f);
    auto* c = rig.instance<FxJHSCrayon>();
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->volumeTarget(), knobCurve(0.7f), 1e-6f); // volume 0.5 -> v' = 0.35
    rig.set(2, 1.f);
    // A full knob times the scale of 0.7 gives 0.7 in the volume law. That is 0.2 above unity at
    // 0.5, and 0.2 / 0.5 of the upper 12 dB is 4.8 dB.
    EXPECT_NEAR(db(c->volumeTarget()), 4.8, 1e-3);
    EXPECT_EQ(rig.fx().getParameterText(3), L"OFF");
    EXPECT_EQ(rig.fx().getParameterText(4), L"200Hz");
    // These two switches turn on at 0.5 itself, so the value that leaves MorningGlory's switches
    // off gives ON and 750Hz here.
    rig.set(3, 0.5f);
    rig.set(4, 0.5f);
    EXPECT_TRUE(c->modeA());
    EXPECT_EQ(rig.fx().getParameterText(3), L"ON");
    EXPECT_EQ(rig.fx().getParameterText(4), L"750Hz");
    rig.set(3, 0.f);
    EXPECT_FALSE(c->modeA()); // mode B whatever switch 4 says
    rig.set(0, 0.f);
    rig.powerOn();
    rig.render(std::vector<float>(44100));
    EXPECT_NEAR(db(c->inputGainTarget()), 7.0, 0.01);
}

TEST(StrikeDrive, AttackChoicesAndDrive) {
    Rig rig("ZA2.Strike", 44100.f);
    auto* s = rig.instance<fxPrecisionDrive>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rig.fx().getParameterText(1), L"Strike 2");
    EXPECT_NEAR(db(s->driveGain()), 14.0, 1e-4);
    // The choice counts whole thousandths of the value and is held between 0 and 5. So 0.0049
    // still gives 4, 0.005 gives 5, and both -1 and 1 land on an end.
    struct C { float v; int choice; const wchar_t* text; } cases[] = {
        {0.f, 0, L"Strike 0"},    {0.001f, 1, L"Strike 1"}, {0.0045f, 4, L"Strike 4"}, {0.0049f, 4, L"Strike 4"},
        {0.005f, 5, L"Strike 5"}, {1.f, 5, L"Strike 5"},    {-1.f, 0, L"Strike 0"}};
    for (auto c : cases) {
        rig.set(1, c.v);
        EXPECT_EQ(s->attackChoice(), c.choice) << c.v;
        EXPECT_EQ(rig.fx().getParameterText(1), c.text) << c.v;
        EXPECT_EQ(rig.fx().getParameterText(1, c.v), c.text) << c.v;
    }
    // The sixth voicing is listed, so the top of the switch is a listed value.
    EXPECT_EQ(rig.fx().getParameterTypeAndValueList(1).values.size(), 6u);
    rig.set(0, 0.5f);
    EXPECT_NEAR(db(s->driveGain()), 41.0, 1e-4);
    // A constant input settles to silence: the dry path joins before the DC blocker.
    rig.powerOn();
    // One second of constant input is long enough for the offset to die away, so the last sample
    // alone shows whether any of it gets through.
    const auto y = rig.render(std::vector<float>(44100, 0.1f));
    EXPECT_LT(std::fabs(y.back()), 1e-4f);
}

TEST(Zede2Drives, StatedValues) {
    // The gain in dB flattens towards the top: the four quarters of the knob add 25, 11, 9 and 7
    // dB.
    struct P { float g, dB; } pts[] = {{0.f, 0.f}, {0.25f, 25.f}, {0.5f, 36.f}, {0.75f, 45.f}, {1.f, 52.f}};
    for (auto p : pts) EXPECT_NEAR(fxKlonCentaurZede2::gainDb(p.g), p.dB, 0.01f) << p.g;
    Rig klon("ZA2.KlonCentaur", 44100.f);
    auto* k = klon.instance<fxKlonCentaurZede2>();
    ASSERT_NE(k, nullptr);
    // The pedal starts at the middle point of the list above, 36 dB.
    EXPECT_NEAR(db(k->preGain()), 36.0, 0.01);
    EXPECT_NEAR(db(k->postGain()), -14.0, 0.01);

    Rig ocd("ZA2.FulltoneOCD", 44100.f);
    EXPECT_EQ(ocd.fx().getParameterText(4), L"none");
    EXPECT_EQ(ocd.fx().getParameterText(3, 0.4f), L"LP");
    EXPECT_EQ(ocd.fx().getParameterText(3, 0.5f), L"HP"); // the switch acts as HP from 0.5
    EXPECT_EQ(ocd.fx().getParameterText(3, 1.f), L"HP");
    EXPECT_EQ(ocd.fx().getParameterTypeAndValueList(3).type, 1);

    Rig ds("ZA2.DsOne", 44100.f);
    auto* d = ds.instance<FxDsOneZede2>();
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d->curve().poly4BiasValue(0.05f), 0.f, 1e-5f); // zero at v = 0.2
    // A value already inside the range must come back unchanged.
    EXPECT_DOUBLE_EQ(DSPLib::clampParam(0.5f), 0.5f);
}
