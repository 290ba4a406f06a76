/*
 * Checks KnobMap::at, which reads a piecewise linear curve from knob points and their values. One
 * form takes a single value per point, the other takes two, so that the curve may jump there. The
 * expected numbers are worked by hand from the segments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/blocks/ampstage/KnobMap.h"

namespace {

TEST(KnobMap, ContinuousMapInterpolatesAndHoldsItsEnds)
{
    static constexpr double xs[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    static constexpr double ys[] = {-11.0, -6.6, 0.0, 2.1, 2.45};
    // Outside the points the end values hold, and NaN gives the first value. 0.6 lies 0.4 of the
    // way from 0.5 to 0.75, so it gives 0.4 * 2.1 = 0.84.
    struct Case {
        double x, want;
    } cases[] = {{0.0, -11.0},         {0.125, -8.8}, {0.25, -6.6}, {0.375, -3.3}, {0.6, 0.84},
                 {1.0, 2.45},          {-0.5, -11.0}, {1.5, 2.45},  {std::nan(""), -11.0}};
    for (const Case& c : cases)
        for (KnobMap::OnPoint rule : {KnobMap::OnPoint::Lower, KnobMap::OnPoint::Upper}) {
            SCOPED_TRACE(c.x);
            EXPECT_NEAR(KnobMap::at(c.x, xs, ys, rule), c.want, 1e-12);
        }
}

TEST(KnobMap, AJumpIsTakenByTheRuleOfTheMap)
{
    // A step at 0.5: the segment below arrives at 0, the one above starts from 2.8.
    static constexpr double xs[] = {0.0, 0.5, 1.0};
    // Segment i runs from right[i] to left[i + 1], so 0.75 gives 2.8 + 0.5 * 1.2 = 3.4.
    static constexpr double left[] = {-1.0, 0.0, 4.0};
    static constexpr double right[] = {-1.0, 2.8, 4.0};
    using KnobMap::OnPoint;
    EXPECT_DOUBLE_EQ(KnobMap::at(0.5, xs, left, right, OnPoint::Lower), 0.0);
    EXPECT_DOUBLE_EQ(KnobMap::at(0.5, xs, left, right, OnPoint::Upper), 2.8);
    EXPECT_NEAR(KnobMap::at(0.4999, xs, left, right, OnPoint::Upper), -0.0002, 1e-9);
    EXPECT_NEAR(KnobMap::at(0.5001, xs, left, right, OnPoint::Lower), 2.8 + 1.2 * 0.0002, 1e-9);
    EXPECT_DOUBLE_EQ(KnobMap::at(0.75, xs, left, right, OnPoint::Lower), 3.4);
    EXPECT_DOUBLE_EQ(KnobMap::at(0.25, xs, left, right, OnPoint::Upper), -0.5);
}

TEST(KnobMap, FloatMapsKeepSinglePrecision)
{
    static constexpr float xs[] = {0.f, 0.38f, 1.f};
    static constexpr float ys[] = {410.f, 410.f, 990.f};
    EXPECT_EQ(KnobMap::at(0.2f, xs, ys), 410.f);
    // 0.69 is halfway from 0.38 to 1, which gives 700.
    EXPECT_NEAR(KnobMap::at(0.69f, xs, ys), 410.f + 580.f * 0.5f, 1e-3f);
}

} // namespace
