/*
 * Drives the staged amp models through the test rig as a host would and compares what comes out
 * with worked-out figures or with a second rig. The model table feeds the loops that check
 * parameter lists, block sizes, rate moves and stability, while smaller case tables pick single
 * knobs and switches. Gain figures come from a very quiet sine measured after settling, always as
 * a difference between two settings, so whatever both settings share cancels. The last test leaves
 * the rigs aside and checks the paired filter bank directly against single banks.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "support/EffectRig.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "support/RateGuard.h"

namespace {

using fxtest::Rig;

// The staged models built so far, with their knob counts.
struct Model {
    const char* id;
    // Must equal getNumParameters(). It also serves as the first index past the last knob when the
    // tests write or read out of range.
    int knobs;
};
// A model listed here enters all the loops below, so its switches must also be entered in
// isSwitch, or the parameter-list test expects them to be continuous.
const Model kModels[] = {
    {"ZA2.DieselVH4", 7},
    {"ZA2.BritishLead800", 6},
    {"ZA2.BritishBreaker", 7},
    {"ZA2.PlexiLead", 7},
    {"ZA2.SorvikArch", 8},
    {"ZA2.InsaneIII", 6},
    {"ZA2.BE101", 8},
    {"ZA2.Treadplate", 6},
    {"ZA2.SLO", 7},
    {"ZA2.BoogieIV", 8},
    {"ZA2.ACChime", 5},
    {"ZA2.MatchDC", 5},
    {"ZA2.BritishRock", 5},
    {"ZA2.JCClean", 7},
    {"ZA2.RetroSonicSampler", 7},
};

// Shared by the stability test and the filter-bank test.
constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// The lo-fi model's reducer resamples on a grid that follows the stream position, so the rigs
// below, which reach the probe after different amounts of silence, cannot compare it; its block
// test (equal positions) is in LoFiReducerTest and its rate moves are in the registry sweep.
bool streamPhased(const Model& m) { return std::string(m.id) == "ZA2.RetroSonicSampler"; }

// The two-way and three-way switches; every other knob is continuous.
bool isSwitch(const std::string& id, int index)
{
    const std::pair<const char*, int> switches[] = {{"ZA2.SorvikArch", 6}, {"ZA2.BE101", 6}, {"ZA2.BE101", 7}, {"ZA2.SLO", 5}, {"ZA2.BoogieIV", 5}, {"ZA2.BoogieIV", 7}};
    // id is a std::string, so the comparison is by characters and not by the address of the
    // literal.
    for (auto [sid, si] : switches)
        if (id == sid && index == si) return true;
    return false;
}

// A subset of the isSwitch table: a three-way switch has to appear in both, since one decides the
// expected type and the other the expected value list.
bool threeWay(const std::string& id, int index) { return id == "ZA2.BE101" && (index == 6 || index == 7); }

// Builds a fresh rig for each call, so no filter state leaks from one setting to the next. The
// sine's amplitude of 1e-5 is -100 dBFS. Only the second half second is measured, after the onset
// has passed; at 48 kHz that is 24000 samples, or 500 whole cycles of 1 kHz.
double levelAt(const std::string& id, int knob, float value, double freq, float rate = 48000.f)
{
    Rig rig(id, rate);
    rig.set(knob, value);
    // The knob change gets a tenth of a second at 48 kHz to take effect before the tone starts.
    rig.settleSamples(4800);
    const size_t n = size_t(rate); // 1 s
    const std::vector<float> y = rig.run(fxtest::sine(freq, 1e-5, rate, n));
    return fxtest::db(fxtest::amplitudeAt(y, n / 2, n / 2, freq, rate));
}

TEST(StagedAmps, EveryModelIsAvailable)
{
    for (const Model& m : kModels) {
        EXPECT_TRUE(DSPLib::IsFxAvailable(m.id)) << m.id;
        Rig rig(m.id, 48000.f);
        EXPECT_EQ(rig.fx().getNumParameters(), m.knobs) << m.id;
    }
}

// A 1 kHz tone at -100 dBFS stays in the linear range of every stage: the difference between
// two settings is the map's gain step.
TEST(StagedAmps, SmallSignalKnobMaps)
{
    struct Case {
        const char* id;
        int knob;
        float a, b;
        // Level at a minus level at b, so a negative value means a is the quieter setting. The
        // SorvikArch default row works out at -9.98 + 11.1 - 0.24 = 0.88 dB, where -0.24 dB is the
        // trim 0.97275.
        double expectDb;
        // Rows that give no frequency are probed at 1 kHz; only the InsaneIII middle row overrides
        // it.
        double freq = 1000.0;
    } cases[] = {
        {"ZA2.DieselVH4", 6, 0.f, 0.5f, -30.0},
        {"ZA2.BritishBreaker", 6, 0.f, 0.5f, -50.0},
        {"ZA2.PlexiLead", 6, 1.f, 0.5f, 20.0 * std::log10(1.151034 / 0.80829)},
        {"ZA2.SorvikArch", 7, 1.f, 0.5f, 15.3},
        {"ZA2.InsaneIII", 5, 1.f, 0.5f, 11.4},
        {"ZA2.SLO", 6, 1.f, 0.5f, 3.2},
        {"ZA2.SLO", 6, 0.5f, 0.1f, 4.8 - -5.4},                  // the default's level is 4.8 dB
        {"ZA2.SorvikArch", 7, 0.54f, 0.5f, -9.98 + 11.1 - 0.24},  // the default: -9.98 dB, trim 0.97275
        {"ZA2.InsaneIII", 2, 0.5f, 0.4999f, 2.8, 550.0}, // the middle map's step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " knob " + std::to_string(c.knob));
        // The smallest step in the table is 0.88 dB, so a tolerance of 0.3 dB still tells a
        // working knob from a dead one.
        EXPECT_NEAR(levelAt(c.id, c.knob, c.a, c.freq) - levelAt(c.id, c.knob, c.b, c.freq), c.expectDb, 0.3);
    }
}

// Like levelAt, but on a rig the caller has already set up and reuses for several frequencies. The
// settling and the unmeasured first half of the tone let the previous frequency die away. At 48
// kHz the measured part is 12000 samples, 25 whole cycles of 100 Hz.
double toneLevel(Rig& rig, double freq)
{
    const float rate = rig.rate();
    const size_t n = size_t(rate / 2);
    rig.settleSamples(4800);
    const std::vector<float> y = rig.run(fxtest::sine(freq, 1e-5, rate, n));
    return fxtest::db(fxtest::amplitudeAt(y, n / 2, n / 2, freq, rate));
}

// Evaluates the transfer function on the unit circle, with the leading denominator coefficient
// taken as 1. The variable z holds the one-sample delay, z to the power -1: at 12 kHz and a rate
// of 48 kHz it is -j, so z * z is -1.
double biquadDb(const FiltBiquad& f, double freq, double rate)
{
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * freq / rate);
    const std::complex<double> num = double(f.getB0()) + double(f.getB1()) * z + double(f.getB2()) * z * z;
    const std::complex<double> den = 1.0 + double(f.getA1()) * z + double(f.getA2()) * z * z;
    return 20.0 * std::log10(std::abs(num / den));
}

// A switch's on/off ratio at small signal is the response of the filters it adds.
TEST(StagedAmps, SwitchesAddTheirFilters)
{
    struct Case {
        const char* id;
        int index;
        float off, on;
        std::vector<std::array<float, 4>> filters; // kind (0 LS, 1 HS, 2 PK), gain, freq, Q
    };
    const std::vector<Case> cases = {
        {"ZA2.SorvikArch", 6, 0.f, 1.f, {{1, 8.f, 8500.f, 1.8f}}},
        {"ZA2.SLO", 5, 0.f, 1.f, {{0, 4.2f, 300.f, 3.f}, {2, -0.3f, 1000.f, 0.8f}}},
        // The graphic EQ at its fixed slider positions.
        {"ZA2.BoogieIV",
         7,
         0.f,
         1.f,
         {{0, -7.769f, 38.f, 2.5f},
          {0, 10.077f, 247.3f, 2.262f},
          {2, 0.42f, 350.f, 0.2f},
          {2, -3.217f, 725.f, 0.215f},
          {2, 1.152f, 2000.f, 0.15f},
          {2, 3.8f, 3900.f, 0.44f},
          {2, 3.067f, 17000.f, 0.15f}}},
    };
    const float rate = 48000.f;
    // The biquad setters below are given frequencies but no rate, so the guard must be in place
    // before they compute coefficients.
    test::RateGuard rg(rate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The two rigs differ only in the switch, so subtracting their levels leaves just the
        // filters it adds.
        Rig off(c.id, rate), on(c.id, rate);
        off.set(c.index, c.off);
        on.set(c.index, c.on);
        for (double f : {100.0, 1000.0, 4000.0, 8000.0, 12000.0}) {
            double expect = 0.0;
            for (const auto& d : c.filters) {
                FiltBiquad b;
                // The kinds are small whole numbers held in floats, so exact comparison works;
                // anything other than 0 or 1 is built as a peak.
                if (d[0] == 0.f) b.setLS(d[1], d[2], d[3]);
                else if (d[0] == 1.f) b.setHS(d[1], d[2], d[3]);
                else b.setPK(d[1], d[2], d[3]);
                // Filters in series multiply their gains, so their decibels add.
                expect += biquadDb(b, f, rate);
            }
            EXPECT_NEAR(toneLevel(on, f) - toneLevel(off, f), expect, 0.3) << f << " Hz";
        }
    }
}

TEST(StagedAmps, ContinuousKnobsTextsAndIgnoredIndex)
{
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.id);
        Rig rig(m.id, 48000.f);
        auto& fx = rig.fx();
        for (int i = 0; i < m.knobs; ++i) {
            EXPECT_EQ(fx.getParameterName(i), std::to_wstring(i));
            const auto list = fx.getParameterTypeAndValueList(i);
            EXPECT_EQ(list.type, isSwitch(m.id, i) ? 1 : 0) << i;
            // Continuous knobs and two-way switches list the same two end values; only the type
            // tells them apart.
            const std::vector<float> want = threeWay(m.id, i) ? std::vector<float>{0.f, 0.5f, 1.f} : std::vector<float>{0.f, 1.f};
            EXPECT_EQ(list.values, want) << i;
        }
        // No model has a switch at index 0, so this knob reads as ten times its value with one
        // decimal.
        fx.setParameter(0, 0.69f);
        EXPECT_EQ(fx.getParameterText(0), L"6.9");
        if (std::string(m.id) == "ZA2.ACChime") {
            EXPECT_EQ(fx.getParameterText(m.knobs), L"ERROR");
        }
        // Writing the index past the last knob changes nothing.
        Rig other(m.id, 48000.f);
        other.set(0, 0.69f);
        // With knob 0 equal on both rigs, this write is the only difference left between them.
        other.set(m.knobs, 0.123f);
        const std::vector<float> x = fxtest::noise(4800, 0.1f, 3);
        const std::vector<float> a = rig.run(x), b = other.run(x);
        // Asserting stops at the first differing sample instead of reporting up to 4800 of them.
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
    }
}

// The pairs at 0.5 and 0.5001 pin the threshold: a switch is on only strictly above one half. The
// ACChime row shows the taper, as 0.1 reads 2.5 where the plain law would give 1.0.
TEST(StagedAmps, WordAndTaperedTexts)
{
    struct Case {
        const char* id;
        int index;
        float value;
        const wchar_t* text;
    } cases[] = {
        {"ZA2.BoogieIV", 5, 0.5f, L"Bright Off"}, {"ZA2.BoogieIV", 5, 0.5001f, L"Bright On"},
        {"ZA2.BoogieIV", 7, 0.5f, L"GEQ Off"},    {"ZA2.BoogieIV", 7, 1.f, L"GEQ On"},
        {"ZA2.SorvikArch", 6, 0.5f, L"Bright Off"}, {"ZA2.SorvikArch", 6, 0.5001f, L"Bright On"},
        {"ZA2.SLO", 5, 0.5f, L"Deep Off"},        {"ZA2.SLO", 5, 0.5001f, L"Deep On"},
        {"ZA2.ACChime", 4, 0.1f, L"2.5"}, // the master shows its tapered value
        {"ZA2.RetroSonicSampler", 6, 1.f, L"FS 44100"}, {"ZA2.RetroSonicSampler", 6, 0.5f, L"FS 8000"},
        {"ZA2.RetroSonicSampler", 6, 0.f, L"FS 2000"},
    };
    for (const Case& c : cases) {
        Rig rig(c.id, 48000.f);
        // The value form reads the value asked about, not the stored one.
        EXPECT_EQ(rig.fx().getParameterText(c.index, c.value), c.text) << c.id << " " << c.value << " unset";
        rig.set(c.index, c.value);
        EXPECT_EQ(rig.fx().getParameterText(c.index, c.value), c.text) << c.id << " " << c.value;
        EXPECT_EQ(rig.fx().getParameterText(c.index), c.text) << c.id << " " << c.value;
    }
}

// The sound does not depend on the host's block size.
TEST(StagedAmps, BlockSizeDoesNotChangeTheSound)
{
    for (const Model& m : kModels) {
        if (streamPhased(m)) continue;
        SCOPED_TRACE(m.id);
        const float rate = 44100.f;
        // Start-up silence is rounded up to whole blocks, so these rigs meet the noise after
        // different amounts of it.
        Rig a(m.id, rate, 64), b(m.id, rate, 512);
        const std::vector<float> x = fxtest::noise(size_t(rate), 0.1f, 5);
        const std::vector<float> ya = a.run(x), yb = b.run(x);
        float worst = 0.f;
        // The first 4410 samples are left out so that this difference in start-up can fade.
        for (size_t i = size_t(rate / 10); i < x.size(); ++i) worst = std::max(worst, std::fabs(ya[i] - yb[i]));
        EXPECT_LT(worst, 1e-5f);
    }
}

// Catches a coefficient, delay or smoothing time still set for 44.1 kHz after the move, as the
// moved rig must match one that never ran at that rate.
TEST(StagedAmps, MovedToARateSoundsLikeOneBuiltThere)
{
    for (const Model& m : kModels) {
        if (streamPhased(m)) continue;
        SCOPED_TRACE(m.id);
        Rig moved(m.id, 44100.f);
        moved.fx().setSampleRate(96000.f);
        Rig built(m.id, 96000.f);
        moved.settleSamples(24000);
        built.settleSamples(24000);
        const std::vector<float> x = fxtest::noise(48000, 0.1f, 9);
        const std::vector<float> a = moved.run(x), b = built.run(x);
        float worst = 0.f;
        for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
        EXPECT_LT(worst, 1e-5f);
    }
}

// Loud noise at every rate: finite, bounded, and silence afterwards dies away.
TEST(StagedAmps, StableAtEveryRate)
{
    for (float rate : kRates) {
        {
            // Scoped so that the guard ends before the rigs set their own rate.
            test::RateGuard rg(rate);
            FiltAliasing f;
            f.setUpSampleFactor(4);
            EXPECT_EQ(f.getFactor(), 4) << rate;
        }
        for (const Model& m : kModels) {
            SCOPED_TRACE(std::string(m.id) + " at " + std::to_string(int(rate)));
            Rig rig(m.id, rate, 256);
            const std::vector<float> y = rig.run(fxtest::noise(size_t(10 * rate), 0.5f, 21));
            ASSERT_TRUE(fxtest::allFinite(y));
            EXPECT_LT(fxtest::peak(y), 10.f);
            const std::vector<float> tail = rig.run(std::vector<float>(size_t(2 * rate), 0.f));
            // Has to come before the loop below: std::max(end, NaN) keeps end, so a NaN would pass
            // unnoticed.
            ASSERT_TRUE(fxtest::allFinite(tail));
            float end = 0.f;
            for (size_t i = tail.size() - 256; i < tail.size(); ++i) end = std::max(end, std::fabs(tail[i]));
            EXPECT_LT(end, 1e-6f);
        }
    }
}

// The two mid branches run side by side in two lanes give, over blocks, the bits each row gives
// run alone, and leave the same states behind.
TEST(StagedAmps, BranchRowsInLanesGiveTheBitsOfTheRowsAlone)
{
    using namespace Staged;
    for (float rate : kRates) {
        SCOPED_TRACE(rate);
        test::RateGuard rg(rate);
        Bank<3> a, b, a2, b2;
        a.set({{Kind::PK, 6.f, 700.f, 0.7f}, {Kind::HS, -4.f, 3000.f, 1.2f}, {Kind::LS, 9.f, 90.f, 0.8f}});
        b.set({{Kind::PK, -8.f, 450.f, 2.f}, {Kind::LP, 0.f, 5000.f, 0.7f}, {Kind::HP, 0.f, 60.f, 0.7f}});
        // Copied after set(), so both copies start with the same coefficients and states.
        a2 = a;
        b2 = b;
        std::vector<float> x = fxtest::sine(220.0, 0.8, rate, size_t(3000));
        for (size_t i = 0; i < x.size(); i += 7) x[i] += 0.3f * float(i % 13) / 13.f;
        std::vector<float> ya(x.size()), yb(x.size()), za(x.size()), zb(x.size());
        size_t pos = 0;
        // The lengths add up to the 3000 samples of x, and range from a single sample to a long
        // run.
        for (size_t len : {1u, 128u, 999u, 16u, 1856u}) {
            BankPair<3> pair(a, b);
            auto ra = a2.run();
            auto rb = b2.run();
            for (size_t i = pos; i < pos + len; ++i) {
                const __m128 y = pair(x[i]);
                ya[i] = _mm_cvtss_f32(y);
                // Lane 0 carries the first bank's output and lane 1 the second's; the shuffle
                // brings lane 1 down to be read.
                yb[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
                za[i] = ra(x[i]);
                zb[i] = rb(x[i]);
            }
            // Hands the running states back to the banks. The next block's pair starts from them,
            // so a state kept wrongly shows up in its samples.
            pair.keep(a, b);
            a2.keep(ra);
            b2.keep(rb);
            pos += len;
        }
        ASSERT_EQ(pos, x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(ya[i], za[i]) << i;
            ASSERT_EQ(yb[i], zb[i]) << i;
        }
        // Guards against a hollow pass in which both lanes carry the same bank.
        EXPECT_NE(ya.back(), yb.back());
    }
}

} // namespace
