// The vector power of ten: equal to std::pow(10.f, y) bit for bit (the vector form runs only
// where its load check found it equal to the library), over the whole float range, edges
// included, at any length, offset and in place.
#include "platform/vdsp/VecPow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

float fromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(VecPow, TenPowMatchesLibraryOverTheFloatRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> y = {0.f, -0.f, 1.f, -1.f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), 38.2f, 38.3f, -44.8f, -45.6f, -37.9f, 0.15f};
    for (uint64_t u = 0; u < (uint64_t(1) << 32); u += 97) y.push_back(fromBits(uint32_t(u)));
    // The drum swing's range, densely.
    for (int i = -20000; i <= 20000; ++i) y.push_back(float(i) * 7.5e-6f);
    std::vector<float> out(y.size());
    vecpow::tenPowf(y.data(), out.data(), 3);
    vecpow::tenPowf(y.data() + 3, out.data() + 3, int(y.size() - 3));
    int bad = 0;
    for (size_t i = 0; i < y.size(); ++i)
        if (!same(out[i], std::pow(10.f, y[i])) && ++bad < 5) ADD_FAILURE() << "10^" << y[i] << " = " << out[i];
    EXPECT_EQ(bad, 0);
}

TEST(VecPow, BlocksOfAnyLengthMatchOneValueCalls)
{
    std::vector<float> y(160);
    for (size_t i = 0; i < y.size(); ++i) y[i] = std::sin(float(i) * 0.37f) * 0.15f;
    y[5] = 0.f;
    y[17] = std::numeric_limits<float>::quiet_NaN();
    y[40] = 50.f;
    y[41] = -60.f;
    for (int offset : {0, 1, 3, 8}) {
        for (int n = 0; n <= 129; ++n) {
            std::vector<float> out(size_t(n) + 1, -7.f), inPlace(y.begin() + offset, y.begin() + offset + n);
            vecpow::tenPowf(y.data() + offset, out.data(), n);
            vecpow::tenPowf(inPlace.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i) {
                const float want = std::pow(10.f, y[size_t(offset + i)]);
                ASSERT_TRUE(same(out[size_t(i)], want)) << "n " << n << " offset " << offset << " i " << i;
                ASSERT_TRUE(same(inPlace[size_t(i)], want)) << "in place, n " << n << " offset " << offset << " i " << i;
            }
            EXPECT_EQ(out[size_t(n)], -7.f) << "wrote past the end, n " << n;
        }
    }
}

} // namespace
