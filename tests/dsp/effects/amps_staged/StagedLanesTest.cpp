#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/effects/amps_staged/StagedLanes.h"

// The eight-lane forms the joint staged passes share: the clipper and curve on each lane give
// the scalar clipper's bits, and the pair packing puts each channel's samples back in order.
namespace {

using namespace Staged;

bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

bool haveAvx() { return __builtin_cpu_supports("avx"); }

struct CurveCase {
    RationalClipper r;
    float rest, g;
};
const CurveCase kCurves[] = {
    {RationalClipper::limits(0.4f, 0.5f, -0.5f, -0.6f), 0.f, 1.f},
    {RationalClipper::general(0.2f, 0.7f, 1.3f, 0.35f, -0.1f, 0.9f, 0.6f, 0.25f), 0.013f, 1.7f},
    {RationalClipper::general(0.3f, 0.84139514f, 6.f, 1.f, -0.7f, 0.84139514f, 6.f, 1.f), -0.2f, 0.35f},
};

// Values inside, on and beyond both knees of every case, signed zeros, infinities and a NaN.
std::vector<float> values()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.f, -0.f, 0.4f, -0.5f, 0.2f, -0.1f, 0.3f, -0.7f, inf, -inf,
                            std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 1e-40f};
    for (int i = 0; i < 90; ++i) v.push_back(3.f * std::sin(float(i) * 0.37f) * float(i % 7) / 6.f);
    while (v.size() % 8) v.push_back(0.25f);
    return v;
}

__attribute__((target("avx"))) void clipEight(const CurveCase& c, const float* x, float* clip, float* curve)
{
    const eight::Clip8 r(c.r);
    eight::V8 v;
    std::memcpy(&v, x, sizeof v);
    const eight::V8 y = r(v), z = eight::curveOf(r, eight::splat8(c.rest), eight::splat8(c.g), v);
    std::memcpy(clip, &y, sizeof y);
    std::memcpy(curve, &z, sizeof z);
}

TEST(StagedLanes, ClipperAndCurveGiveTheScalarBitsOnEveryLane)
{
    if (!haveAvx()) GTEST_SKIP() << "no AVX";
    const std::vector<float> x = values();
    for (const CurveCase& c : kCurves) {
        for (size_t i = 0; i < x.size(); i += 8) {
            float clip[8], curve[8];
            clipEight(c, x.data() + i, clip, curve);
            for (size_t k = 0; k < 8; ++k) {
                const float v = x[i + k];
                ASSERT_TRUE(same(clip[k], c.r(v))) << v;
                ASSERT_TRUE(same(curve[k], (c.r(v) - c.rest) * c.g)) << v;
            }
        }
    }
}

// Four steps' pairs packed into one value and stored back; the same pairs stored from a pair
// buffer.
__attribute__((target("avx"))) void packAndStore(const float* a, const float* b, float* outA, float* outB,
                                                 float* bufA, float* bufB)
{
    __m128 s[4];
    alignas(16) float pairs[8];
    for (int t = 0; t < 4; ++t) {
        // The upper lanes carry junk the packing must drop.
        s[t] = _mm_setr_ps(a[t], b[t], 99.f + float(t), -99.f);
        pairs[2 * t] = a[t];
        pairs[2 * t + 1] = b[t];
    }
    eight::storePairs4(outA, outB, eight::pairs4(s[0], s[1], s[2], s[3]));
    eight::storePairs(bufA, bufB, _mm_load_ps(pairs), _mm_load_ps(pairs + 4));
}

TEST(StagedLanes, PairPackingKeepsEachChannelsSamplesInOrder)
{
    if (!haveAvx()) GTEST_SKIP() << "no AVX";
    const float a[4] = {1.f, 2.f, -3.f, 4.5f}, b[4] = {-0.f, 6.f, 7.25f, -8.f};
    float outA[4], outB[4], bufA[4], bufB[4];
    packAndStore(a, b, outA, outB, bufA, bufB);
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(same(outA[t], a[t])) << t;
        EXPECT_TRUE(same(outB[t], b[t])) << t;
        EXPECT_TRUE(same(bufA[t], a[t])) << t;
        EXPECT_TRUE(same(bufB[t], b[t])) << t;
    }
}

} // namespace
