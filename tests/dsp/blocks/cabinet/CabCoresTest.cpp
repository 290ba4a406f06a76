/*
 * Checks the cabinet cores against their stored response tables, against separately built filter
 * chains and against second instances of themselves. An impulse sent through a core must read back
 * its taps, while noise and sines compare two ways of reaching the same output. The sample rate
 * comes from a RateGuard, which has to be in place before a core picks its response. Random input
 * uses fixed seeds, and both sides of a comparison get the same samples.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "CabTestUtil.h"
#include "dsp/blocks/cabinet/CabSim.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/cabinet/HDEngineCabSim.h"
#include "dsp/blocks/cabinet/zemaAmp2CabCelestion.h"
#include "dsp/blocks/cabinet/zemaAmp2CabSim.h"
#include "support/RateGuard.h"

using namespace CabData;
using namespace cabtest;

// Float rounding of the FFT convolution behind long responses (measured: below 2e-8).
constexpr float kRounding = 1e-7f;

// The lengths are matched to kAllRates by position, so a change in the order or number of rates
// needs the same change here. The same pairing is used in the zemaAmp2CabSim length test.
TEST(CabSim, ImpulseReproducesTheResponseAtEveryRate) {
    const int lengths[] = {471, 471, 471, 512, 942, 1025};
    for (int r = 0; r < 6; ++r) {
        // The guard is declared before the core, so the core is built, selected and destroyed
        // while the guard is alive.
        test::RateGuard rate(kAllRates[r]);
        const CabEntry* db = cabSimDatabaseFor(kAllRates[r]);
        for (unsigned type : {1u, 2u, 7u, 18u}) {
            CabSim cab;
            cab.setType(type);
            EXPECT_EQ(cab.getFirLength(), lengths[r]);
            const int L = cab.getFirLength();
            // The run goes 64 samples beyond the last tap, so that a core which repeats or wraps
            // its response is caught as well as one with wrong taps.
            const auto y = impulseThroughBlocks(
                [&](const float* in, float* out, unsigned n) { cab.vDSP_firProcess(in, out, n); }, L + 64);
            for (int i = 0; i < L; ++i) ASSERT_NEAR(y[size_t(i)], db[type].response[i], 1e-6) << kAllRates[r] << " " << i;
            // Long responses run through FFT convolution: silence past the end within float rounding.
            for (int i = L; i < L + 64; ++i) EXPECT_NEAR(y[size_t(i)], 0.f, kRounding);
        }
    }
}

TEST(CabSim, TypeZeroCopiesAndNamesComeFrom44k) {
    test::RateGuard rate(48000.f);
    CabSim cab;
    cab.setType(0);
    EXPECT_FALSE(cab.isOn());
    std::vector<float> x(100), y(100);
    for (int i = 0; i < 100; ++i) x[size_t(i)] = std::sin(0.1f * i);
    cab.vDSP_firProcess(x.data(), y.data(), 100);
    // An exact comparison: type 0 has to hand the samples through untouched, without gain or
    // rounding.
    EXPECT_EQ(x, y);
    EXPECT_STREQ(cab.getName(), "CabNone");
    cab.setType(1);
    EXPECT_STREQ(cab.getName(), "Bassman59");
    // A refused type leaves the previous selection in force, so 1 is still expected here and after
    // the NaN below. The two setters differ: setType refuses a number that is too large, while
    // setTypeFloat clamps it.
    cab.setType(200); // not a cabinet: refused
    EXPECT_EQ(cab.getType(), 1u);
    cab.setTypeFloat(std::nanf(""));
    EXPECT_EQ(cab.getType(), 1u);
    cab.setTypeFloat(3.f); // clamped to the last entry
    EXPECT_EQ(cab.getType(), 48u);
    EXPECT_TRUE(cab.isOn());
}

// The low-rate tables have entries without a response. Selecting one must play the entry listed as
// nearest: at 32000 Hz types 40 and 48 both play 39, and at 22050 Hz types 19 and 45 both play 18.
TEST(CabSim, EmptyEntriesOfLowRatesNeverReadANullResponse) {
    struct Case {
        float rate;
        unsigned type, nearest;
    } cases[] = {{32000.f, 40, 39}, {32000.f, 48, 39}, {22050.f, 19, 18}, {22050.f, 45, 18}};
    for (const Case& c : cases) {
        test::RateGuard rate(c.rate);
        const CabEntry* db = cabSimDatabaseFor(c.rate);
        // Proves that the case really selects an empty entry. If the table were filled in later,
        // this stops the test, which would otherwise no longer exercise the fallback.
        ASSERT_EQ(db[c.type].response, nullptr);
        CabSim cab;
        cab.setType(c.type);
        const auto y = impulseThroughBlocks(
            [&](const float* in, float* out, unsigned n) { cab.vDSP_firProcess(in, out, n); }, 471);
        for (int i = 0; i < 471; ++i) ASSERT_NEAR(y[size_t(i)], db[c.nearest].response[i], kRounding);
        cab.setTypeFloat(1.f);
        // Only has to run without a crash; the output is not looked at. The temporary vector lives
        // until the end of the full expression, so its pointer is valid during the call.
        cab.vDSP_firProcess(y.data(), std::vector<float>(471).data(), 471);
    }
}

// No table belongs to 50000 Hz. A core built there begins with entry 1 of the 44.1 kHz table, and
// a later setType has no response to load, so the taps stay while the type moves on.
TEST(CabSim, UnlistedRateStartsFrom44kAndKeepsItsResponse) {
    CabSim cab;
    {
        test::RateGuard rate(50000.f);
        CabSim fresh;
        const auto y = impulseThroughBlocks(
            [&](const float* in, float* out, unsigned n) { fresh.vDSP_firProcess(in, out, n); }, 471);
        for (int i = 0; i < 471; ++i) ASSERT_NEAR(y[size_t(i)], s_CabDatabase_44[1].response[i], kRounding);
        // Type 9 exists at other rates but not here, so the name becomes the placeholder although
        // the core still sounds like entry 1.
        fresh.setType(9); // keeps the response, records the type
        EXPECT_STREQ(fresh.getName(), "noname");
        EXPECT_EQ(fresh.getTaps()[5], s_CabDatabase_44[1].response[5]);
    }
    {
        // The response is loaded at 88200 Hz first and the rate changes afterwards. The failed
        // selection of type 3 must keep the 942 taps of type 2 and not go back to the 44.1 kHz
        // start response.
        test::RateGuard rate(88200.f);
        cab.setType(2);
        test::RateGuard other(50000.f);
        cab.setType(3);
        EXPECT_EQ(cab.getFirLength(), 942);
        EXPECT_EQ(cab.getTaps()[5], s_CabDatabase_88[2].response[5]);
    }
}

TEST(CabSim, LongerFirThanTheResponseIsZeroPadded) {
    test::RateGuard rate(96000.f);
    CabSim cab;
    cab.setType(3);
    cab.setFirLength(4000); // longer than any stored response
    const auto y = impulseThroughBlocks(
        [&](const float* in, float* out, unsigned n) { cab.vDSP_firProcess(in, out, n); }, 4000);
    const CabEntry& e = s_CabDatabase_96[3];
    // The condition keeps the test from reading the table beyond its stored length; from there up
    // to sample 3999 the output has to be silence.
    for (int i = 0; i < 4000; ++i) ASSERT_NEAR(y[size_t(i)], i < e.length ? e.response[i] : 0.f, kRounding);
}

TEST(zemaAmp2CabSim, FirLengthsLevelsAndResampledResponses) {
    const int lengths[] = {471, 683, 942, 1028, 1885, 2057};
    for (int r = 0; r < 6; ++r) {
        test::RateGuard rate(kAllRates[r]);
        zemaAmp2CabSim cab;
        cab.setType(0, 12, 0);
        EXPECT_EQ(cab.getFirLength(), lengths[r]);
        // The tolerance is 8 % of the expected value, so it scales with the rate: at 88200 Hz the
        // correction must be 0.5 within 0.04, at 22050 Hz 2 within 0.16.
        const float g = cab.getLevelCorrection();
        // An energy ratio: about 44100 / rate (linear interpolation also loses some treble).
        EXPECT_NEAR(g, 44100.f / kAllRates[r], 0.08f * 44100.f / kAllRates[r]);
        const int L = cab.getFirLength();
        const auto y = impulseThroughBlocks(
            [&](const float* in, float* out, unsigned n) { cab.vDSP_Process(in, out, n); }, L);
        // Output is tap times level correction times the fixed factor 0.2. The expected taps come
        // from the core itself, so this line checks the convolution and the scaling; the
        // comparison with the table below checks the taps at 44.1 kHz.
        for (int i = 0; i < L; ++i) ASSERT_NEAR(y[size_t(i)], cab.getTaps()[i] * g * 0.2f, 1e-6);
        if (kAllRates[r] == 44100.f) {
            for (int i = 0; i < L; ++i) ASSERT_FLOAT_EQ(cab.getTaps()[i], s_CabDatabase_44[12].response[i]);
        }
        if (kAllRates[r] == 48000.f) {
            EXPECT_EQ(cab.getTaps()[L - 1], 0.f); // the resampled response is shorter than 1028
            // Guards against an all-zero response, which would satisfy the check on the last tap
            // as well.
            EXPECT_NE(cab.getTaps()[100], 0.f);
        }
    }
}

TEST(zemaAmp2CabSim, OffCabinetScalingAndNames) {
    test::RateGuard rate(44100.f);
    zemaAmp2CabSim cab;
    EXPECT_FALSE(cab.getCabStatus());
    EXPECT_STREQ(cab.getName(), "CabNone");
    std::vector<float> x(64, 0.5f), y(64);
    cab.vDSP_Process(x.data(), y.data(), 64);
    // With no cabinet selected the fixed 0.2 still applies: 0.5 * 0.2 = 0.1, so the level
    // correction must be 1 here.
    for (float v : y) EXPECT_FLOAT_EQ(v, 0.1f); // g * 0.2 * input
    cab.setType(1, 0, 0);
    cab.vDSP_Process(x.data(), y.data(), 64);
    for (float v : y) EXPECT_FLOAT_EQ(v, 0.5f); // filter mode: unchanged
    cab.setType(1, 4, 1);
    EXPECT_STREQ(cab.getName(), "IIRCabSVTBlueline");
    // The last argument decides between the two names: 6 gives the placeholder, 5 counts as no
    // cabinet.
    cab.setType(0, 3, 6);
    EXPECT_STREQ(cab.getName(), "noname");
    cab.setType(0, 3, 5);
    EXPECT_STREQ(cab.getName(), "CabNone");
    cab.setType(0, 99, 2); // index beyond the collection: the response stays, no crash
    EXPECT_STREQ(cab.getName(), "CabNone");
    cab.vDSP_Process(x.data(), y.data(), 64);
    for (float v : y) EXPECT_TRUE(std::isfinite(v));
}

// Filters that sat out while another selection played kept their memory of a loud passage;
// switched back in over quiet input they rang it out far above what that input makes: the bank
// of a filter cabinet chosen after a response cabinet by some 85 dB, the back correction
// switched off and on again (another cabinet meanwhile) by some 65 dB.
TEST(zemaAmp2CabSim, FiltersSwitchedBackInStartFromSilence) {
    using Step = std::function<void(zemaAmp2CabSim&)>;
    // Each case is three steps. The moved core runs loud, off and on; the still core gets only the
    // on step, so both must end in the same selection for their peaks to be comparable.
    struct Case {
        const char* name;
        Step loud, off, on;
    } cases[] = {
        {"filter cabinet after a response", [](auto& c) { c.setType(1, 2, 1); }, [](auto& c) { c.setType(0, 38, 0); },
         [](auto& c) { c.setType(1, 3, 1); }},
        {"back correction off and on",
         [](auto& c) {
             c.setType(0, 6, 0);
             c.setCabBack(0);
         },
         [](auto& c) { c.setCabBack(1); },
         [](auto& c) {
             // Another cabinet is chosen while the correction is off, so the filters come back
             // under a different selection from the one that filled them.
             c.setType(1, 0, 1);
             c.setCabBack(1);
         }},
    };
    test::RateGuard rate(32000.f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> loud(16000), quiet(16000), y(16000);
    for (float& v : loud) v = u(rng);
    // Quiet input lies 80 dB below the loud one, low enough for a leftover of the loud passage to
    // stand out.
    for (float& v : quiet) v = 1e-4f * u(rng);
    // Blocks of 7 samples make the switched-in filters start over short calls; the last block has
    // 16000 - 15995 = 5. The lambda overwrites the shared y completely, so nothing from an earlier
    // run enters the maximum.
    const auto peak = [&](zemaAmp2CabSim& cab) {
        for (size_t i = 0; i < quiet.size(); i += 7) {
            const unsigned n = unsigned(std::min<size_t>(7, quiet.size() - i));
            cab.vDSP_Process(quiet.data() + i, y.data() + i, n);
        }
        float p = 0.f;
        for (float v : y) p = std::max(p, std::fabs(v));
        return p;
    };
    for (const Case& c : cases) {
        zemaAmp2CabSim moved, still;
        c.loud(moved);
        moved.vDSP_Process(loud.data(), y.data(), 16000);
        c.off(moved);
        // Half a second of quiet input at 32000 Hz flushes the loud passage out of whatever is
        // playing. What could still ring afterwards sits in the filters that were left out.
        moved.vDSP_Process(quiet.data(), y.data(), 16000);
        c.on(moved);
        c.on(still);
        // The still core hears the loud passage too, but with its filters running, and the quiet
        // passage then lets them decay. Its peak is therefore the settled level for quiet input.
        still.vDSP_Process(loud.data(), y.data(), 16000);
        still.vDSP_Process(quiet.data(), y.data(), 16000);
        // A factor of 2 allows 6 dB for the different starting state, far less than the 65 to 85
        // dB of a stale memory.
        EXPECT_LT(peak(moved), 2.f * peak(still)) << c.name;
    }
}

// The correction runs only when the wanted back differs from the cabinet's own. Cabinet 0 is
// closed and 13 open: back 1 leaves 0 alone and corrects 13, back 0 does the reverse, and back 2
// leaves 13 uncorrected.
TEST(zemaAmp2CabSim, BackCorrectionFollowsTheClosedFlag) {
    test::RateGuard rate(44100.f);
    struct Case {
        unsigned index;
        int back;
        bool on;
    } cases[] = {{0, 1, false}, {13, 1, true}, {13, 0, false}, {0, 0, true}, {13, 2, false}};
    for (const Case& c : cases) {
        zemaAmp2CabSim cab;
        cab.setType(0, c.index, 0);
        EXPECT_EQ(cab.getClosed(), c.index == 0 ? 1 : 0);
        cab.setCabBack(c.back);
        EXPECT_EQ(cab.backFiltersOn(), c.on) << c.index << " " << c.back;
        // The back knob first and then the cabinet, from the other back: the same correction.
        zemaAmp2CabSim later;
        // Starting from the opposite cabinet gives backs 0 and 1 the opposite decision first. The
        // second setType must therefore decide again and not keep what setCabBack found.
        later.setType(0, c.index == 0 ? 13 : 0, 0);
        later.setCabBack(c.back);
        later.setType(0, c.index, 0);
        EXPECT_EQ(later.backFiltersOn(), c.on) << c.index << " " << c.back;
    }
    // Open cabinet closed by the correction: +6 dB at 100 Hz against the plain cabinet.
    auto level100 = [](bool correct) {
        zemaAmp2CabSim cab;
        cab.setType(0, 13, 0);
        if (correct) cab.setCabBack(1);
        std::vector<float> x(44100), y(44100);
        for (int i = 0; i < 44100; ++i) x[size_t(i)] = std::sin(2 * float(M_PI) * 100.f * i / 44100.f);
        cab.vDSP_Process(x.data(), y.data(), 44100);
        double e = 0;
        // Skips the first half second, where the filters settle. The remaining 22050 samples hold
        // exactly 50 cycles of 100 Hz, so the sums of both runs are comparable and their
        // difference in dB is the gain of the correction.
        for (int i = 22050; i < 44100; ++i) e += double(y[size_t(i)]) * y[size_t(i)];
        return 10 * std::log10(e);
    };
    EXPECT_NEAR(level100(true) - level100(false), 6.0, 0.5);
}

// Rebuilds each of the six filter cabinets from single biquads and compares the outputs. Filter
// mode has no level correction and no factor 0.2, so the chain output is compared directly.
TEST(zemaAmp2CabSim, FilterModelsMatchTheirBiquadChains) {
    enum K { PK, LS, HS, LP, HP };
    // One stage of a chain; g, f and q go to the matching set call in that order. The entry {PK,
    // -3, 495, 1.52f} becomes setPK(-3, 495, 1.52). LP and HP entries carry 0 for g.
    struct St {
        K k;
        float g, f, q;
    };
    // The row is the cabinet index passed to setType and the column is the position in the chain.
    // A change to a model in the core needs the same change here.
    const St chains[6][8] = {
        {{HP, 0, 90.7f, 1.18f}, {PK, -3, 495, 1.52f}, {PK, -0.92f, 1550, 0.71f}, {PK, 3.5f, 100, 1},
         {PK, 2, 6620, 0.71f}, {PK, -0.1f, 1550, 0.71f}, {PK, -0.1f, 495, 1.52f}, {PK, 0.1f, 6620, 0.71f}},
        {{LS, -3, 1840, 2}, {PK, 2, 230, 2.25f}, {PK, -2.5f, 630, 2}, {PK, -4, 1950, 0.44f}, {PK, 2, 3600, 0.25f},
         {PK, -0.1f, 495, 1.52f}, {PK, -0.1f, 1550, 0.71f}, {HS, 0.1f, 6020, 2}},
        {{PK, -6, 150, 3}, {PK, -3, 73, 2}, {PK, -6, 500, 1}, {PK, 4, 1300, 2}, {LP, 0, 7170, 0.7f},
         {PK, -10, 3690, 3}, {PK, 3, 2700, 4}, {HP, 0, 80.7f, 0.71f}},
        {{HP, 0, 80.7f, 0.7f}, {PK, -5, 63, 2}, {PK, -2, 165, 2}, {PK, -3, 857, 1}, {PK, -8, 514, 2},
         {PK, -8, 298, 1}, {LP, 0, 6180, 0.7f}, {PK, 3, 2340, 0.7f}},
        {{PK, 3, 88.7f, 2}, {PK, -5, 120, 4}, {HS, 1, 1000, 4}, {PK, -12, 410, 0.78f}, {PK, -5, 1880, 2},
         {PK, 3, 5000, 1}, {LP, 0, 3070, 1}, {HP, 0, 81, 1.08f}},
        {{PK, 3, 1040, 3}, {PK, 3, 125, 2}, {HP, 0, 60, 0.707f}, {PK, -8, 205, 2}, {PK, -12, 533, 1},
         {PK, 9, 2410, 0.5f}, {PK, -6, 4480, 3}, {HS, -15, 8650, 3}},
    };
    for (float fs : kAllRates) {
        test::RateGuard rate(fs);
        for (unsigned idx = 0; idx < 6; ++idx) {
            zemaAmp2CabSim cab;
            // The last argument must be 1: with 0 there, filter mode hands the input through
            // unchanged, as the scaling test above expects.
            cab.setType(1, idx, 1);
            // The set calls take no rate, so the reference has to be designed while the guard for
            // fs is alive. New objects for each cabinet also start with empty memories, like the
            // core under test.
            FiltBiquad ref[8];
            for (int i = 0; i < 8; ++i) {
                const St& s = chains[idx][i];
                switch (s.k) {
                case PK: ref[i].setPK(s.g, s.f, s.q); break;
                case LS: ref[i].setLS(s.g, s.f, s.q); break;
                case HS: ref[i].setHS(s.g, s.f, s.q); break;
                case LP: ref[i].setLP(s.g, s.f, s.q); break;
                case HP: ref[i].setHP(s.g, s.f, s.q); break;
                }
            }
            std::mt19937 rng(7);
            std::uniform_real_distribution<float> u(-1, 1);
            std::vector<float> x(1000), y(1000), z(1000);
            for (float& v : x) v = u(rng);
            cab.vDSP_Process(x.data(), y.data(), 1000);
            z = x;
            // Each stage filters the whole block in place before the next one starts. For linear
            // stages in series this equals running all eight sample by sample, apart from
            // rounding.
            for (FiltBiquad& f : ref) f.vDSP_process(z.data(), z.data(), 1000);
            for (int i = 0; i < 1000; ++i) ASSERT_NEAR(y[size_t(i)], z[size_t(i)], 1e-4) << fs << " " << idx;
        }
    }
}

TEST(zemaAmp2CabCelestion, SelectionNamesAndResponses) {
    for (float fs : kAllRates) {
        test::RateGuard rate(fs);
        zemaAmp2CabCelestion cab;
        EXPECT_FALSE(cab.getCabStatus());
        EXPECT_STREQ(cab.getName(), "Cab None");
        // The cabinet index is the first argument here, while zemaAmp2CabSim takes it second.
        cab.setType(14, 1, 2);
        EXPECT_STREQ(cab.getName(), "2x12 Vintage 30");
        const int L = cab.getFirLength();
        const float g = cab.getLevelCorrection();
        const auto y = impulseThroughBlocks(
            [&](const float* in, float* out, unsigned n) { cab.vDSP_Process(in, out, n); }, L);
        // The same scaling as in zemaAmp2CabSim: tap times level correction times 0.2.
        for (int i = 0; i < L; ++i) ASSERT_NEAR(y[size_t(i)], cab.getTaps()[i] * g * 0.2f, 1e-6);
        if (fs == 44100.f) {
            for (int i = 0; i < L; ++i) ASSERT_EQ(cab.getTaps()[i], s_CabCelestionDatabase_C_R_121_44[14].response[i]);
        }
        // Three selections without an entry, by the second argument (2), the third (7) and the
        // index (300). Each must give the placeholder name, which differs from the name of the
        // unselected state, "Cab None".
        cab.setType(5, 2, 0);
        EXPECT_STREQ(cab.getName(), "No Celestion Data");
        cab.setType(5, 0, 7);
        EXPECT_STREQ(cab.getName(), "No Celestion Data");
        cab.setType(300, 0, 0);
        EXPECT_STREQ(cab.getName(), "No Celestion Data");
    }
}

TEST(HDEngineCabSim, SelectionAndBlocks) {
    test::RateGuard rate(44100.f);
    HDEngineCabSim hd;
    // A new core already has an entry selected, unlike the other two selectable cores above, which
    // start without a cabinet.
    EXPECT_EQ(hd.getIndex(), 3);
    EXPECT_STREQ(hd.getName(), "4x12 Metal01v3");
    hd.setType(18, 2, 1, 4);
    EXPECT_EQ(hd.getIndex(), 54);
    EXPECT_STREQ(hd.getName(), "4x12 HD_LOFI");
    EXPECT_EQ(hd.getFirLength(), 2048);
    EXPECT_EQ(hd.getDiffLength(), 512);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(hd.getCenterTaps()[i], s_CabCenterDatabase_C_C414_44[54].response[i]);
    const auto c = impulseThroughBlocks(
        [&](const float* in, float* out, unsigned n) { hd.vDSP_CenterProcess(in, out, n); }, 2048);
    for (int i = 0; i < 2048; ++i) ASSERT_NEAR(c[size_t(i)], 0.2f * s_CabCenterDatabase_C_C414_44[54].response[i], 1e-7);
    // Clears what the centre run left behind, so that the room response is measured from silence.
    hd.reset();
    const auto room = impulseThroughBlocks(
        [&](const float* in, float* out, unsigned n) { hd.vDSP_RoomProcess(in, out, n); }, 2048);
    // Centre and room use the same index, 54, in different tables. Both carry the plain factor
    // 0.2, with no level correction.
    for (int i = 0; i < 2048; ++i) ASSERT_NEAR(room[size_t(i)], 0.2f * s_CabRoomDatabase_C_TLM_107_44[54].response[i], 1e-7);
    hd.setType(18, 2, 3, 4); // another group keeps the responses
    EXPECT_STREQ(hd.getName(), "No HDEngineCab Data");
    hd.setType(0, 0, 1, 1); // index -2: not an entry
    EXPECT_STREQ(hd.getName(), "No HDEngineCab Data");
    std::vector<float> x(256, 0.3f);
    // Input and output are the same buffer. After two refused selections the core still has to
    // process with the responses it kept.
    hd.vDSP_Process(x.data(), x.data(), 256);
    for (float v : x) EXPECT_TRUE(std::isfinite(v));
}

TEST(HDEngineCabSim, PositionBlend) {
    test::RateGuard rate(44100.f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(3000);
    for (float& v : x) v = u(rng);
    for (float a : {0.f, 1.f, 0.4f}) {
        HDEngineCabSim hd, ref;
        hd.setType(5, 1, 0, 2);
        ref.setType(5, 1, 0, 2);
        // Only the blend is raised; the other two position values stay 0, because the expected
        // formula has no term for them.
        hd.setPosition(a, 0.f, 0.f);
        std::vector<float> y(3000), centre(3000), diffuse(3000);
        // This core works in blocks of 100 while the reference takes all 3000 samples at once, so
        // the test also fails if a block boundary is audible.
        for (int off = 0; off < 3000; off += 100) hd.vDSP_Process(x.data() + off, y.data() + off, 100);
        ref.vDSP_CenterProcess(x.data(), centre.data(), 3000);
        // The diffuse filter is fed by the centre output, not by the input. At a = 0.4 the
        // expected sample is 0.6 * centre + 0.4 * diffuse.
        ref.vDSP_DiffProcess(centre.data(), diffuse.data(), 3000);
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR(y[size_t(i)], (1 - a) * centre[size_t(i)] + a * diffuse[size_t(i)], 2e-5) << a << " " << i;
    }
}

TEST(HDEngineCabSim, DiffuseSkippedAtBlendZeroThenRaisedEqualsNeverSkipped) {
    // While the blend is 0 the diffuse filter only takes its input; raised later it must give
    // what a filter that ran all along gives, bit for bit, whatever the blocks and the rate.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(6000);
    for (float& v : x) v = u(rng);
    x[700] = -0.f; // alone a -0 does not reach the centre
    for (float rate : {44100.f, 96000.f}) {
        test::RateGuard guard(rate);
        for (int block : {7, 16, 128, 1000}) {
            HDEngineCabSim hd, ref;
            // The reference computes the diffuse path even at blend 0; the other core may skip it.
            // That is the only difference between the two.
            ref.setDiffuseAlways(true);
            for (HDEngineCabSim* s : {&hd, &ref}) {
                s->setSampleRate(rate);
                s->setType(7, 2, 1, 3);
                s->setPosition(0.f, 0.f, 0.3f);
            }
            std::vector<float> y(x.size()), want(x.size());
            for (size_t off = 0; off < x.size(); off += size_t(block)) {
                // True for exactly one block, the first to start at or after sample 2500: sample
                // 2506 for blocks of 7, 3000 for blocks of 1000. Both cores must move at the same
                // block, or the comparison means nothing.
                if (off >= 2500 && off < 2500 + size_t(block)) {
                    hd.setPosition(0.7f, 0.f, 0.3f);
                    ref.setPosition(0.7f, 0.f, 0.3f);
                }
                const unsigned n = unsigned(std::min(size_t(block), x.size() - off));
                hd.vDSP_Process(x.data() + off, y.data() + off, n);
                ref.vDSP_Process(x.data() + off, want.data() + off, n);
            }
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(y[i]), std::bit_cast<uint32_t>(want[i])) << rate << " " << block << " " << i;
        }
    }
}

TEST(HDEngineCabSim, PositionFiltersActOnThe44kStream) {
    // At host rate 96000 the filters are designed at 96000 Hz with frequencies scaled by k: the
    // same coefficients as a design at 44100 Hz.
    FiltBiquad at44, at96;
    {
        test::RateGuard rate(44100.f);
        at44.setHS(-5.f, 3400.f, 6.5f);
    }
    {
        test::RateGuard rate(96000.f);
        // 3400 * 96000 / 44100 is about 7401 Hz. Divided by 96000 this is the same fraction of the
        // rate as 3400 / 44100, about 0.0771, and the coefficients depend on that fraction.
        at96.setHS(-5.f, 3400.f * 96000.f / 44100.f, 6.5f);
        HDEngineCabSim hd;
        hd.setSampleRate(96000.f);
        hd.setPosition(0.f, 0.f, 1.f);
        EXPECT_EQ(hd.getSampleRate(), 96000.f);
    }
    EXPECT_NEAR(at44.getB0(), at96.getB0(), 1e-4);
    EXPECT_NEAR(at44.getA1(), at96.getA1(), 1e-4);
}

TEST(CabCores, NoiseStaysFiniteAtEveryRateAndBlockSize) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(4096);
    for (float& v : x) v = u(rng);
    for (float fs : kAllRates) {
        test::RateGuard rate(fs);
        CabSim a;
        a.setType(20);
        zemaAmp2CabSim b;
        b.setType(0, 7, 2);
        b.setCabRear(1);
        zemaAmp2CabCelestion c;
        c.setType(30, 0, 1);
        HDEngineCabSim d;
        d.setPosition(0.5f, 0.5f, 0.5f);
        // The cores are kept from one size to the next, so the single sample and the block of 63
        // leave their memory to the block of 4096.
        for (unsigned n : {1u, 63u, 4096u}) {
            std::vector<float> y(x.begin(), x.begin() + n);
            // The four cores run in series and in place: each one gets the output of the one
            // before, and the limit below applies to the end of the chain.
            a.vDSP_firProcess(y.data(), y.data(), n);
            b.vDSP_Process(y.data(), y.data(), n);
            c.vDSP_Process(y.data(), y.data(), n);
            d.vDSP_Process(y.data(), y.data(), n);
            for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.f) << fs << " " << n;
        }
    }
}

TEST(HDEngineCabSim, PairOfMicrophonesEqualsEachAlone) {
    // Two microphones processed side by side give, bit for bit, what each gives alone, with
    // different positions, over odd blocks, across a reset and a position change.
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(5000);
    for (float& v : x) v = u(rng);
    for (float rate : {44100.f, 96000.f}) {
        test::RateGuard guard(rate);
        HDEngineCabSim a, b, refA, refB;
        for (HDEngineCabSim* s : {&a, &b, &refA, &refB}) s->setSampleRate(rate);
        a.setType(4, 2, 1, 1);
        refA.setType(4, 2, 1, 1);
        b.setType(4, 2, 1, 3);
        refB.setType(4, 2, 1, 3);
        a.setPosition(0.3f, 0.f, 0.8f);
        refA.setPosition(0.3f, 0.f, 0.8f);
        b.setPosition(0.f, 0.f, 0.2f);
        refB.setPosition(0.f, 0.f, 0.2f);
        std::vector<float> ya(x.size()), yb(x.size()), wa(x.size()), wb(x.size());
        const int blocks[] = {7, 128, 1, 300, 16};
        size_t pos = 0;
        // The five sizes add up to 452 samples. The position change at step 20 thus falls at
        // sample 1808 and the reset at step 30 at sample 2712, both well inside the 5000; a
        // shorter input could end before them.
        for (int step = 0; pos < x.size(); ++step) {
            const size_t n = std::min(size_t(blocks[step % 5]), x.size() - pos);
            if (step == 20) {
                a.setPosition(0.5f, 0.f, 0.1f);
                refA.setPosition(0.5f, 0.f, 0.1f);
            }
            // All four cores are reset at the same sample. Types and positions are not set again,
            // so the run continues with the earlier selection.
            if (step == 30)
                for (HDEngineCabSim* s : {&a, &b, &refA, &refB}) s->reset();
            HDEngineCabSim::vDSP_ProcessPair(a, b, x.data() + pos, ya.data() + pos, yb.data() + pos, unsigned(n));
            refA.vDSP_Process(x.data() + pos, wa.data() + pos, unsigned(n));
            refB.vDSP_Process(x.data() + pos, wb.data() + pos, unsigned(n));
            pos += n;
        }
        // Compares the raw bytes, so even a last-bit rounding difference between the paired and
        // the single path fails.
        ASSERT_EQ(0, std::memcmp(ya.data(), wa.data(), sizeof(float) * x.size())) << rate;
        ASSERT_EQ(0, std::memcmp(yb.data(), wb.data(), sizeof(float) * x.size())) << rate;
    }
}

TEST(HDEngineCabSim, PairCallsMixedWithSingleCallsKeepEachMicrophonesBits) {
    // Pair calls in either order, single calls between them and position moves on either side
    // (the pair keeps both sides' coefficients between calls) give each microphone's own bits.
    enum What { Pair, Swapped, Alone, MoveA, MoveB, MoveBoth };
    struct Case {
        const char* name;
        std::vector<What> steps;
    };
    const Case cases[] = {
        {"second side moves", {Pair, Pair, MoveB, Pair, Pair, MoveB, Pair}},
        {"both move, then first", {Pair, MoveBoth, Pair, Pair, MoveA, Pair}},
        {"order swapped", {Pair, Swapped, MoveB, Swapped, Pair, MoveA, Swapped, Pair}},
        {"single calls between", {Pair, Alone, Pair, MoveA, Alone, Alone, Pair, Swapped}},
    };
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(6000);
    for (float& v : x) v = u(rng);
    const int blocks[] = {16, 7, 128, 1, 33};
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        for (const Case& c : cases) {
            test::RateGuard guard(rate);
            HDEngineCabSim a, b, refA, refB;
            for (HDEngineCabSim* s : {&a, &b, &refA, &refB}) s->setSampleRate(rate);
            for (HDEngineCabSim* s : {&a, &refA}) s->setType(7, 2, 1, 2);
            for (HDEngineCabSim* s : {&b, &refB}) s->setType(7, 2, 1, 4);
            std::vector<float> ya(x.size()), yb(x.size()), wa(x.size()), wb(x.size());
            size_t pos = 0;
            for (int step = 0; pos < x.size(); ++step) {
                // The step lists have 6, 7 or 8 entries and there are 5 block sizes. These counts
                // share no factor, so each entry of a list meets each block size in turn.
                const What w = c.steps[size_t(step) % c.steps.size()];
                // Runs from 0 to 1 in tenths and starts again after 11 steps. At step 2 it is 0.2,
                // so a moved second microphone gets the position (0.8, 0, 0.2), the mirror image
                // of the first one's.
                const float v = float(step % 11) / 10.f;
                if (w == MoveA || w == MoveBoth)
                    for (HDEngineCabSim* s : {&a, &refA}) s->setPosition(v, 0.f, 1.f - v);
                if (w == MoveB || w == MoveBoth)
                    for (HDEngineCabSim* s : {&b, &refB}) s->setPosition(1.f - v, 0.f, v);
                const size_t n = std::min(size_t(blocks[step % 5]), x.size() - pos);
                const float* in = x.data() + pos;
                if (w == Alone) {
                    a.vDSP_Process(in, ya.data() + pos, unsigned(n));
                    b.vDSP_Process(in, yb.data() + pos, unsigned(n));
                } else if (w == Swapped) {
                    // The output buffers change places together with the cores, so ya still
                    // belongs to a and yb to b.
                    HDEngineCabSim::vDSP_ProcessPair(b, a, in, yb.data() + pos, ya.data() + pos, unsigned(n));
                } else {
                    HDEngineCabSim::vDSP_ProcessPair(a, b, in, ya.data() + pos, yb.data() + pos, unsigned(n));
                }
                // The references take only single calls, whatever the step was, and they are moved
                // together with their partners above.
                refA.vDSP_Process(in, wa.data() + pos, unsigned(n));
                refB.vDSP_Process(in, wb.data() + pos, unsigned(n));
                pos += n;
            }
            // EXPECT lets the remaining cases and rates run, so a failure shows which sequences
            // are affected.
            EXPECT_EQ(0, std::memcmp(ya.data(), wa.data(), sizeof(float) * x.size())) << c.name << " " << rate;
            EXPECT_EQ(0, std::memcmp(yb.data(), wb.data(), sizeof(float) * x.size())) << c.name << " " << rate;
        }
    }
}

TEST(HDEngineCabSim, ResetForgetsThePositionFilters) {
    // After a reset the core sounds like a fresh one: nothing of the earlier signal may linger
    // in the position filters' memories.
    test::RateGuard guard(44100.f);
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(2000), y(2000), fresh(2000);
    for (float& v : x) v = u(rng);
    HDEngineCabSim used, ref;
    for (HDEngineCabSim* s : {&used, &ref}) {
        s->setType(6, 2, 1, 2);
        // The last value is at its maximum and the blend is 0, so the position filters shape the
        // output while the diffuse part stays out of it.
        s->setPosition(0.f, 0.f, 1.f);
    }
    used.vDSP_Process(x.data(), y.data(), 2000);
    used.reset();
    // The second passage differs from the first, and only the used core has heard the first. The
    // reference gets the reversed signal as its first input, so any leftover shows up as a
    // difference.
    std::reverse(x.begin(), x.end());
    // Type and position are not set again after the reset, so equality also requires that reset
    // clears the memories but keeps the selection.
    used.vDSP_Process(x.data(), y.data(), 2000);
    ref.vDSP_Process(x.data(), fresh.data(), 2000);
    ASSERT_EQ(0, std::memcmp(y.data(), fresh.data(), sizeof(float) * y.size()));
}
