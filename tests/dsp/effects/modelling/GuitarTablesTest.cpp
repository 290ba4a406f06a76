/*
 * Guards the generated guitar tables against accidental change: frequency curves, target rows for
 * three pickups, and the taps of the aliasing filter. Some checks pin single values, others test
 * properties of whole tables, such as finite values or the ratio between two frequencies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "dsp/data/guitar/GuitarData.h"

using namespace GuitarData;

TEST(GuitarTables, ReferenceCurvesPassThroughTheirAnchors) {
    const int bins[5] = {16, 64, 128, 280, 745};
    const float target[5] = {124.64f, 64.95f, 42.78f, 15.17f, 1.68f};
    const float deflt[5] = {25.36f, 13.55f, 9.79f, 7.53f, 0.43f};
    for (int i = 0; i < 5; ++i) {
        // The tolerance is 1% of each expected value, because the anchors run from over 100 down
        // to below 1.
        EXPECT_NEAR(NeckTargetTable[0].curve[bins[i]], target[i], 0.01f * target[i]) << bins[i];
        EXPECT_NEAR(defaultResponse(3)[bins[i]], deflt[i], 0.01f * deflt[i]) << bins[i];
    }
    EXPECT_STREQ(kDefaultCurves[0].name, "kDefaultFreqResponse_SType_NeckSingle");
    // Channels begin at 3, so a channel's place in the array is its number minus 3.
    EXPECT_STREQ(kDefaultCurves[20 - 3].name, "kDefaultFreqResponse_JMType_BridgeHumbucker");
    EXPECT_STREQ(kDefaultCurves[74 - 3].name, "kDefaultFreqResponse_VType_BridgeHumbucker");
}

TEST(GuitarTables, SharedChannelsShareOneCurve) {
    // Pointers are compared, so these channels must use the very same array and not equal copies.
    // Valid channels are 3 to 74, and the neighbours on both sides give null.
    for (int ch : {21, 27, 39, 63, 69}) EXPECT_EQ(defaultResponse(ch), defaultResponse(15)) << ch;
    EXPECT_EQ(defaultResponse(2), nullptr);
    EXPECT_EQ(defaultResponse(75), nullptr);
}

TEST(GuitarTables, SingleCoilsResonateAboveHumbuckers) {
    const int k1 = 93, k4 = 372; // about 1 kHz and 4 kHz
    float minSingle = 1e9f, maxHum = 0.f;
    for (const auto& d : kDefaultCurves) {
        const float r = d.curve[k4] / d.curve[k1];
        if (std::string(d.name).find("Single") != std::string::npos) minSingle = std::min(minSingle, r);
        else maxHum = std::max(maxHum, r);
    }
    // The weakest single coil must still exceed the strongest humbucker, so the two groups may not
    // overlap at all.
    EXPECT_GT(minSingle, maxHum);
}

TEST(GuitarTables, RowsAreFiniteAndCarryTheListedValues) {
    for (int p = 0; p < 3; ++p)
        for (int t = 0; t < kTargets; ++t) {
            const TargetRow& r = targetRow(p, t);
            EXPECT_EQ(r.index, t);
            for (int k = 0; k < kBins; ++k) ASSERT_TRUE(std::isfinite(r.curve[k]) && r.curve[k] >= 0.f) << p << " " << t;
            // A factor of 3.16 is about 10 dB.
            if (t >= 22) {
                EXPECT_EQ(r.wetGain, 3.16f);
            }
            if (t >= 24) {
                // The values come in ten groups of three, and for these targets the first of each
                // group is zero.
                for (int i = 0; i < 30; i += 3) EXPECT_EQ(r.enhance[i], 0.f);
            }
        }
    for (int ch = 3; ch < 75; ++ch)
        for (int k = 0; k < kBins; ++k) ASSERT_TRUE(std::isfinite(defaultResponse(ch)[k]));
    // Target 21 depends on the pickup: the middle row has the raised gain, the neck row does not.
    EXPECT_EQ(MidTargetTable[21].wetGain, 3.16f);
    EXPECT_EQ(NeckTargetTable[21].wetGain, 1.f);
    EXPECT_EQ(BridgeTargetTable[22].enhance[15], 14.2f);
    EXPECT_EQ(NeckTargetTable[22].enhance[15], 24.2f);
    EXPECT_EQ(NeckTargetTable[0].levels[1], -8.89f);
    EXPECT_STREQ(kTargetInfo[22].text, "Dingwall Combution Bass");
    EXPECT_EQ(kTargetInfo[24].kind, 1);
    EXPECT_EQ(kTargetInfo[23].kind, 2);
    EXPECT_NE(std::string(kProvenance).find("synthetic"), std::string::npos);
    for (int i = 0; i < kAliasTaps; ++i) ASSERT_TRUE(std::isfinite(aliasing_filt_table[i]));
    double dc = 0.0;
    for (int i = 0; i < kAliasTaps; ++i) dc += aliasing_filt_table[i];
    // The taps sum to the gain at DC, so the filter must leave the level of low frequencies
    // unchanged.
    EXPECT_NEAR(dc, 1.0, 1e-4);
}
