#include "dsp/framework/SampleGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <xmmintrin.h>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSub = std::numeric_limits<float>::denorm_min();

// What each sample must become: silence for NaN and the infinities, the bound beyond it, and
// every other value (signed zero and subnormals included) bit for bit as it was.
float expected(float v, float limit) {
    if (std::isnan(v) || std::isinf(v)) return 0.f;
    if (v > limit) return limit;
    if (v < -limit) return -limit;
    return v;
}

uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every length up to 11 and every start within a block of four, so that the four-at-a-time
// part, the rest and each position of a bad sample are all met.
TEST(SampleGuard, ScrubAndCheckActOnEverySampleAtEveryLengthAndPosition) {
    const float values[] = {0.f, -0.f, kSub, -kSub, 0.5f, -63.9f, 64.f, -64.f, 64.5f, -1e30f, kInf, -kInf, kNaN, -kNaN};
    // Also with denormals-are-zero on, as the engine runs: subnormals still pass untouched.
    const unsigned csr = _mm_getcsr();
    for (const unsigned mode : {csr, csr | 0x8040u}) {
        _mm_setcsr(mode);
        for (const float limit : {DSPLib::kSampleLimit, 1.f})
        for (int n = 0; n <= 11; ++n)
            for (int start = 0; start < 4; ++start)
                for (const float bad : values) {
                    for (int at = 0; at < n; ++at) {
                        std::vector<float> x(size_t(start + n), 0.25f);
                        x[size_t(start + at)] = bad;
                        const std::vector<float> before = x;
                        EXPECT_EQ(DSPLib::anyNonFinite(x.data() + start, n), std::isnan(bad) || std::isinf(bad));
                        const int count = DSPLib::scrubSamples(x.data() + start, n, limit);
                        EXPECT_EQ(count, (std::isnan(bad) || std::isinf(bad)) ? 1 : 0);
                        for (size_t i = 0; i < x.size(); ++i) {
                            const float want = int(i) < start ? before[i] : expected(before[i], limit);
                            ASSERT_EQ(bits(x[i]), bits(want)) << "n " << n << " start " << start << " at " << at
                                                               << " value " << bad << " limit " << limit << " i " << i;
                        }
                    }
                }
    }
    _mm_setcsr(csr);
}

// The stereo forms against each buffer on its own: every length up to 19 (eight at a time, four
// at a time, the rest) and longer whole rows of eight (the wide pass), a bad value in either
// buffer at every position, and a missing buffer.
TEST(SampleGuard, TwoBufferFormsActAsEachBufferAlone) {
    const float values[] = {0.5f, -64.f, 64.5f, -1e30f, kInf, -kInf, kNaN};
    std::vector<int> lengths;
    for (int n = 0; n <= 19; ++n) lengths.push_back(n);
    for (const int n : {24, 32, 64, 128}) lengths.push_back(n);
    for (const int n : lengths)
        for (int side = 0; side < 2; ++side)
            for (const float bad : values)
                for (int at = 0; at < n; ++at)
                    for (const bool missing : {false, true}) {
                        std::vector<float> x[2] = {std::vector<float>(size_t(n), 0.25f), std::vector<float>(size_t(n), -0.5f)};
                        x[side][size_t(at)] = bad;
                        std::vector<float> want[2] = {x[0], x[1]};
                        for (auto& w : want) DSPLib::scrubSamples(w.data(), n);
                        float* ptr[2] = {x[0].data(), missing ? nullptr : x[1].data()};
                        const bool nonFinite = std::isnan(bad) || std::isinf(bad);
                        EXPECT_EQ(DSPLib::anyNonFinite(ptr, 2, n), nonFinite && !(missing && side == 1));
                        DSPLib::scrubBuffers(ptr, 2, n);
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < n; ++i) {
                                const float w = (missing && c == 1) ? (c == side && i == at ? bad : -0.5f) : want[c][size_t(i)];
                                ASSERT_EQ(bits(x[c][size_t(i)]), bits(w)) << "n " << n << " side " << side << " at " << at
                                                                          << " value " << bad << " channel " << c << " i " << i;
                            }
                    }
}

#if OV_GUARD_WIDE
float fromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The wide two-buffer checks against each sample's own test (|v| <= limit fails, NaN included;
// the exponent all ones), for any value in either buffer at any row, any bound (NaN, negative
// and subnormal ones too), with denormals-are-zero off and on.
TEST(SampleGuard, WideChecksAnswerAsEverySampleAlone) {
    if (!DSPLib::detail::g_guardWide) GTEST_SKIP() << "no wide pass on this machine";
    const float values[] = {0.f, -0.f, kSub, -kSub, 0.5f, 64.f, -64.f, std::nextafter(64.f, 100.f), -1e30f,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), kInf, -kInf,
                            kNaN, -kNaN, fromBits(0x7f800001u), fromBits(0xffffffffu), fromBits(0x7fffffffu)};
    const float limits[] = {DSPLib::kSampleLimit, 1.f, 0.f, -0.f, -1.f, kSub, kInf, kNaN,
                            std::numeric_limits<float>::max()};
    const unsigned csr = _mm_getcsr();
    for (const unsigned mode : {csr, csr | 0x8040u}) {
        _mm_setcsr(mode);
        for (const int n : {8, 16, 24, 128})
            for (const float limit : limits)
                for (const float bad : values)
                    for (int side = 0; side < 2; ++side)
                        for (int at = 0; at < n; at += (at % 8 == 7 ? 1 : 3)) {
                            std::vector<float> x[2] = {std::vector<float>(size_t(n), 0.25f),
                                                       std::vector<float>(size_t(n), -0.5f)};
                            x[side][size_t(at)] = bad;
                            bool over = false, nonFinite = false;
                            for (const auto& b : x)
                                for (const float v : b) {
                                    over = over || !(std::fabs(v) <= limit);
                                    nonFinite = nonFinite || (bits(v) & 0x7f800000u) == 0x7f800000u;
                                }
                            ASSERT_EQ(DSPLib::detail::pairOverLimit8(x[0].data(), x[1].data(), n, limit), over)
                                << "n " << n << " limit " << limit << " value " << bad << " side " << side << " at " << at
                                << " daz " << (mode != csr);
                            ASSERT_EQ(DSPLib::detail::pairNonFinite8(x[0].data(), x[1].data(), n), nonFinite)
                                << "n " << n << " value " << bad << " side " << side << " at " << at;
                        }
    }
    _mm_setcsr(csr);
}
#endif

} // namespace
