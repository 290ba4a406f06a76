// vDSP_conv: correlation with a forward filter, convolution with the filter read backwards.
#include "platform/vdsp/vDSP.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

struct ConvCase {
    size_t n, p;
    vDSP_Stride ia, ic;
};

TEST(VDspConv, CorrelationAndConvolutionMatchNaiveSums)
{
    const ConvCase cases[] = {{1, 1, 1, 1},   {128, 1, 1, 1},  {128, 64, 1, 1}, {128, 512, 1, 1}, {100, 2048, 1, 1},
                              {65, 7, 1, 1},  {30, 5, 2, 1},   {30, 5, 1, 3},   {4096, 33, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("N=" + std::to_string(c.n) + " P=" + std::to_string(c.p) + " ia=" + std::to_string(c.ia) +
                     " ic=" + std::to_string(c.ic));
        const auto a = noise((c.n + c.p - 1) * c.ia, 1);
        const auto h = noise(c.p, 2);
        std::vector<float> out(c.n * c.ic, 0.0f);

        // correlation: C[i] = sum_k A[i+k] h[k]
        vDSP_conv(a.data(), c.ia, h.data(), 1, out.data(), c.ic, c.n, c.p);
        for (size_t i = 0; i < c.n; ++i) {
            double e = 0;
            for (size_t k = 0; k < c.p; ++k)
                e += double(a[(i + k) * c.ia]) * h[k];
            ASSERT_NEAR(out[i * c.ic], e, 1e-4) << i;
        }
        // convolution: F at the last tap, stride -1: C[i] = sum_j h[j] A[i + P - 1 - j]
        vDSP_conv(a.data(), c.ia, h.data() + c.p - 1, -1, out.data(), c.ic, c.n, c.p);
        for (size_t i = 0; i < c.n; ++i) {
            double e = 0;
            for (size_t j = 0; j < c.p; ++j)
                e += double(h[j]) * a[(i + c.p - 1 - j) * c.ia];
            ASSERT_NEAR(out[i * c.ic], e, 1e-4) << i;
        }
    }
}

// Callers rely on the float result itself (renders stay bit for bit): each output is the sum
// from zero in tap order, whatever the vector width, tile or tail the output falls in.
TEST(VDspConv, EveryOutputIsTheInOrderFloatSum)
{
    struct Case {
        size_t n, p;
        vDSP_Stride ifs, ic;
    };
    const Case cases[] = {{1, 1, 1, 1},     {31, 22, -1, 1},  {32, 22, -1, 1}, {33, 288, -1, 1}, {64, 5, 1, 1},
                          {100, 160, -1, 1}, {1000, 48, -1, 1}, {77, 9, 2, 1},  {70, 13, -1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("N=" + std::to_string(c.n) + " P=" + std::to_string(c.p));
        const auto a = noise(c.n + c.p - 1, 5);
        const auto h = noise(c.p * 2, 6);
        const float* f = c.ifs < 0 ? h.data() + c.p - 1 : h.data();
        std::vector<float> out(c.n * size_t(c.ic));
        vDSP_conv(a.data(), 1, f, c.ifs, out.data(), c.ic, c.n, c.p);
        for (size_t i = 0; i < c.n; ++i) {
            volatile float want = 0.0f;
            for (size_t k = 0; k < c.p; ++k) {
                volatile float prod = a[i + k] * f[vDSP_Stride(k) * c.ifs];
                want = want + prod;
            }
            ASSERT_EQ(out[i * size_t(c.ic)], want) << i;
        }
    }
}

// Each output must sum its taps in order in float, whatever the block length: the short-block
// and tap-grouped paths give the same bits as the plain loop, so the sound does not depend on
// how a host cuts its blocks.
TEST(VDspConv, EveryBlockLengthGivesTheSequentialFloatSum)
{
    const size_t lengths[] = {1, 15, 16, 17, 31, 32, 33, 48, 64, 80, 96, 128, 144};
    const size_t taps[] = {1, 3, 4, 5, 8, 31, 64, 67};
    for (size_t n : lengths)
        for (size_t p : taps) {
            SCOPED_TRACE("N=" + std::to_string(n) + " P=" + std::to_string(p));
            const auto a = noise(n + p - 1, 5);
            const auto h = noise(p, 6);
            std::vector<float> out(n);
            vDSP_conv(a.data(), 1, h.data() + p - 1, -1, out.data(), 1, n, p);
            for (size_t i = 0; i < n; ++i) {
                float s = 0.0f;
                for (size_t k = 0; k < p; ++k)
                    s += a[i + k] * h[p - 1 - k];
                ASSERT_EQ(out[i], s) << i;
            }
        }
}

TEST(VDspConv, FilterStrideAndInPlaceOutput)
{
    const size_t n = 200, p = 9;
    auto a = noise(n + p - 1, 3);
    auto f2 = noise(p * 2, 4); // every second value is a tap
    std::vector<double> ref(n);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < p; ++k)
            ref[i] += double(a[i + k]) * f2[k * 2];
    // The output overlays the input: each output reads only inputs at or after its own place.
    auto buf = a;
    vDSP_conv(buf.data(), 1, f2.data(), 2, buf.data(), 1, n, p);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(buf[i], ref[i], 1e-5) << i;
}

TEST(VDspConv, UnitImpulseFilterDelaysTheInput)
{
    // h = {0, 0, 1} as a convolution (history of 2 in front): output = input delayed by 2 relative to the block.
    const float h[3] = {0.0f, 0.0f, 1.0f};
    std::vector<float> work = {-1.0f, -2.0f, 1.0f, 2.0f, 3.0f, 4.0f}, out(4);
    vDSP_conv(work.data(), 1, h + 2, -1, out.data(), 1, 4, 3);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, -2.0f, 1.0f, 2.0f}));
}

} // namespace
