#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/effects/amps_staged/StagedAmp.h"

// The block curves (eight or four lanes, whichever the CPU runs) against the clipper applied
// one value at a time, over every short length and values on, inside and beyond the knees.
namespace {

using namespace Staged;

const RationalClipper kClippers[] = {
    RationalClipper::limits(0.4f, 0.5f, -0.5f, -0.6f),
    RationalClipper::general(0.2f, 0.7f, 1.3f, 0.35f, -0.1f, 0.9f, 0.6f, 0.25f),
    RationalClipper::limits(100.f, 100.1f, -100.f, -100.1f),
};

std::vector<float> values(int n)
{
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i) v[(size_t)i] = std::sin(float(i) * 0.77f) * (0.2f + 0.05f * float(i % 40));
    if (n > 3) v[3] = 0.4f, v[1] = -0.5f; // on the knees
    if (n > 9) v[9] = std::numeric_limits<float>::quiet_NaN();
    return v;
}

bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(StagedCurves, BlockCurvesGiveTheBitsOfTheClipperPerValue)
{
    for (const RationalClipper& r : kClippers) {
        for (int n : {0, 1, 4, 7, 8, 9, 15, 16, 17, 33, 130}) {
            SCOPED_TRACE(n);
            const std::vector<float> x = values(n), b = values(n + 5);
            std::vector<float> c = x, p = x;
            curvePass(c.data(), n, r, 0.013f, 1.7f);
            pairPass(p.data(), b.data() + 5, n, r, 0.6f);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(same(c[(size_t)i], (r(x[(size_t)i]) - 0.013f) * 1.7f)) << i;
                ASSERT_TRUE(same(p[(size_t)i], (r(x[(size_t)i]) - r(b[(size_t)i + 5])) * 0.6f)) << i;
            }
        }
    }
}

} // namespace
