#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <vector>

#include "dsp/effects/amps/vintage/VintageAmp.h"
#include "support/RateGuard.h"

namespace {

using namespace Vintage;

// Designs of every kind, steep and shallow, near the top of the band and low.
const Design kDesigns[] = {
    {Kind::PK, 6.f, 700.f, 0.7f},  {Kind::LS, -12.f, 40.f, 4.f}, {Kind::HS, 9.f, 3000.f, 2.f},
    {Kind::LP, 0.f, 18000.f, 0.9f}, {Kind::HP, 0.f, 30.f, 0.7f},  {Kind::PK, -18.f, 5000.f, 8.f},
    {Kind::HS, -30.f, 20100.f, 2.1f}, {Kind::LS, 15.f, 200.f, 3.f},
};

std::vector<float> noise(int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    uint32_t s = 0x1234567u;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(double(s) / 4294967296.0) - 0.5f;
    }
    return x;
}

// The chain against its filters run one after another over the whole signal (FiltBiquad's own
// scalar form), bit for bit, fed in blocks of a repeating pattern and redesigned midway.
template <int N>
void expectChainMatchesSeries(const std::vector<int>& pattern)
{
    const int total = 3000;
    const std::vector<float> in = noise(total);
    Chain<N> chain;
    std::array<FiltBiquad, N> ref;
    const auto designAll = [&](int shift) {
        for (int k = 0; k < N; ++k) {
            const Design& d = kDesigns[size_t((k + shift) % 8)];
            chain.setOne(k, d);
            design(ref[size_t(k)], d);
        }
    };
    designAll(0);
    std::vector<float> got(in), want(in);
    int pos = 0, turn = 0;
    bool redesigned = false;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        if (!redesigned && pos >= total / 2) {
            designAll(3); // the states are kept
            redesigned = true;
        }
        chain.process(got.data() + pos, m); // in place
        for (auto& f : ref) f.process(want.data() + pos, want.data() + pos, m);
        pos += m;
    }
    ASSERT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * size_t(total)))
        << "sections " << N << ", first block " << pattern[0];
    chain.clear();
    for (auto& f : ref) f.clearState();
    std::vector<float> a(64, 0.f), b(64, 0.f);
    a[0] = b[0] = 1.f;
    chain.process(a.data(), 64);
    for (auto& f : ref) f.process(b.data(), b.data(), 64);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * 64)) << "after clear, sections " << N;
}

} // namespace

TEST(VintageChain, WavefrontMatchesTheFiltersInSeriesBitForBit)
{
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        test::RateGuard guard(rate);
        for (const std::vector<int>& pattern : {std::vector<int>{1}, {3, 1, 7}, {16}, {128}, {5, 600, 2}, {4096}}) {
            expectChainMatchesSeries<1>(pattern);
            expectChainMatchesSeries<2>(pattern);
            expectChainMatchesSeries<3>(pattern);
            expectChainMatchesSeries<5>(pattern);
            expectChainMatchesSeries<8>(pattern);
        }
    }
}
