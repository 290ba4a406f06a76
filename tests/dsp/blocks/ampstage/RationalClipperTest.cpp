/*
 * Checks RationalClipper, which passes the range between two knees unchanged and bends each side
 * beyond its knee along a rational curve. The limits form is built from knees and final levels,
 * the general form from four numbers per side. The scalar call is checked against the formula
 * first and then serves as the reference for the four-lane call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/blocks/ampstage/RationalClipper.h"

namespace {

TEST(RationalClipper, LimitFormLeavesTheKneeWithSlopeOneAndApproachesTheLimit)
{
    struct Case {
        float kHi, lHi, kLo, lLo;
    } cases[] = {{0.25f, 0.4f, -1.f, -2.5f}, {0.4f, 0.5f, -0.5f, -0.6f}, {0.07f, 0.3f, -0.1f, -0.2f}};
    for (const Case& c : cases) {
        const RationalClipper r = RationalClipper::limits(c.kHi, c.lHi, c.kLo, c.lLo);
        EXPECT_FLOAT_EQ(r(0.5f * (c.kHi + c.kLo)), 0.5f * (c.kHi + c.kLo)); // linear between the knees
        // A finite step reads slightly below the true slope: with 0.1 between knee and limit it
        // gives 0.1 / (0.1 + 0.0001) = 0.999, well within the tolerance.
        const float e = 1e-4f;
        EXPECT_NEAR((r(c.kHi + e) - r(c.kHi)) / e, 1.f, 1e-2f);
        EXPECT_NEAR((r(c.kLo) - r(c.kLo - e)) / e, 1.f, 1e-2f);
        EXPECT_NEAR(r(1e6f), c.lHi, 1e-4f);
        EXPECT_NEAR(r(-1e6f), c.lLo, 1e-4f);
        float prev = r(-10.f);
        for (float v = -10.f; v <= 10.f; v += 0.01f) {
            const float y = r(v);
            ASSERT_GE(y, prev) << v; // monotonic
            ASSERT_LT(y, c.lHi);
            ASSERT_GT(y, c.lLo);
            prev = y;
        }
    }
    const RationalClipper r = RationalClipper::limits(0.25f, 0.4f, -1.f, -2.5f);
    // a is the distance from knee to limit, 0.4 - 0.25 = 0.15, and on the low side -1 + 2.5 = 1.5.
    // The slope at the knee is a / c, so equal values make it one.
    EXPECT_FLOAT_EQ(r.aHi, 0.15f);
    EXPECT_FLOAT_EQ(r.cHi, 0.15f);
    EXPECT_FLOAT_EQ(r.aLo, 1.5f);
}

TEST(RationalClipper, GeneralFormFollowsItsEightNumbers)
{
    const RationalClipper r = RationalClipper::general(0.07f, 0.8413951f, 100.f, 1.f, -0.1f, 0.8413951f, 100.f, 1.f);
    EXPECT_FLOAT_EQ(r(0.f), 0.f);
    // At d = 0.1 past the knee the curve is k + a d / (b d + c), here 0.07 + 0.08414 / 11 =
    // 0.07765. Far out it settles at k + a / b.
    EXPECT_FLOAT_EQ(r(0.17f), 0.07f + 0.8413951f * 0.1f / (100.f * 0.1f + 1.f));
    EXPECT_FLOAT_EQ(r(-0.2f), -0.1f + 0.8413951f * -0.1f / (1.f + 100.f * 0.1f));
    EXPECT_NEAR(r(1e7f), 0.07f + 0.008413951f, 1e-5f);
}

TEST(RationalClipper, FourLaneFormGivesTheScalarBits)
{
    const RationalClipper forms[] = {RationalClipper::limits(0.25f, 0.4f, -1.f, -2.5f),
                                     RationalClipper::general(0.37f, 1.f, 5.f, 1.f, -0.38f, 1.f, 30.f, 1.f),
                                     RationalClipper::general(3.7f, 1.4125376f, 20.f, 1.f, -3.4f, 0.56234133f, 15.f, 1.f)};
    std::vector<float> v;
    // The step is 1/512, which a float holds exactly, so the sweep gathers no rounding error.
    for (float x = -8.f; x <= 8.f; x += 0.001953125f) v.push_back(x);
    for (float k : {0.25f, 0.37f, -0.38f, -1.f, 3.7f, -3.4f})
        for (float d : {0.f, 1e-7f, -1e-7f, 1e-30f}) v.push_back(k + d);
    v.insert(v.end(), {0.f, -0.f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN});
    while (v.size() % 4) v.push_back(0.5f);
    for (const RationalClipper& r : forms) {
        for (size_t i = 0; i < v.size(); i += 4) {
            float y[4];
            lanes::store(y, r(lanes::load(&v[i])));
            for (size_t j = 0; j < 4; ++j) {
                const float want = r(v[i + j]);
                // Comparing bytes tells -0 from 0, which == would not. For NaN it is enough that
                // both are NaN, whatever their bits.
                if (std::isnan(want)) EXPECT_TRUE(std::isnan(y[j])) << v[i + j];
                else EXPECT_EQ(std::memcmp(&y[j], &want, 4), 0) << v[i + j] << " gives " << y[j] << ", not " << want;
            }
        }
    }
}

} // namespace
