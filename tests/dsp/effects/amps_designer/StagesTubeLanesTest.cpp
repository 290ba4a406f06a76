#include "dsp/effects/amps_designer/DesignerTubeLanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<float> signal(int n, uint32_t seed) {
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(double(seed) / 4294967296.0) * 2.f - 1.f;
    }
    // Values whose sign, size or class a lane could lose.
    const float special[] = {-0.f, 0.f, 1e-41f, -1e-41f, std::numeric_limits<float>::infinity(), 3.4e38f};
    for (size_t i = 0; i < std::size(special) && i * 7 < x.size(); ++i) x[i * 7] = special[i];
    return x;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // Empty vectors may hold no buffer at all: memcmp must not see their null pointers.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

// The level glide over calls of uneven lengths gives, sample for sample, the bits of the
// per-sample recursion, while it glides, once it has settled, and from a target met exactly.
TEST(TubeLanes, LevelGlideKeepsThePerSampleBitsOverAnyCalls) {
    struct Case {
        float g0, G;
        double k;
    };
    const Case cases[] = {{0.4f, 1.f, 0.005}, {1.f, 0.25f, 0.005}, {0.4f, 1.7f, 0.01}, {2.f, 2.f, 0.005}, {0.f, 0.f, 0.02},
                          {-0.f, 0.f, 0.005}, {1e-30f, 0.f, 0.5}};
    const int lengths[] = {1, 7, 16, 3, 128, 5, 64, 33, 4, 2048};
    for (const Case& c : cases) {
        SCOPED_TRACE("g0 " + std::to_string(c.g0) + " G " + std::to_string(c.G));
        int total = 0;
        for (int n : lengths) total += n;
        const std::vector<float> x = signal(total, 7u);
        std::vector<float> want = x, got = x;
        double g = c.g0;
        for (float& v : want) {
            g = double(float(g + c.k * (double(c.G) - g)));
            v = float(v * g);
        }
        float m = c.g0;
        int pos = 0;
        for (int n : lengths) {
            m = float(Designer::glideLevel(got.data() + pos, n, m, c.G, c.k));
            pos += n;
        }
        EXPECT_TRUE(sameBits(want, got));
        const float last = float(g);
        EXPECT_EQ(std::memcmp(&m, &last, sizeof m), 0);
    }
}

// The push-pull mirror and the difference of the two tubes at every length around the lanes.
TEST(TubeLanes, MirrorAndDifferenceAreTheScalarOperations) {
    for (int n = 0; n <= 37; ++n) {
        const std::vector<float> a = signal(n, 11u), b = signal(n, 5u);
        std::vector<float> neg(static_cast<size_t>(n)), want(static_cast<size_t>(n));
        Designer::negateInto(a.data(), neg.data(), n);
        for (int i = 0; i < n; ++i) want[size_t(i)] = -a[size_t(i)];
        EXPECT_TRUE(sameBits(neg, want)) << n;
        std::vector<float> diff = a;
        Designer::subtractFrom(diff.data(), b.data(), n);
        for (int i = 0; i < n; ++i) want[size_t(i)] = a[size_t(i)] - b[size_t(i)];
        EXPECT_TRUE(sameBits(diff, want)) << n;
    }
}
