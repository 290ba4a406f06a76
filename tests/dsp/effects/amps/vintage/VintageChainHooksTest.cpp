#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <vector>

#include "dsp/effects/amps/vintage/VintageAmp.h"
#include "support/RateGuard.h"
#include "VintageChainSupport.h"

using namespace Vintage;
using namespace vintagetest;

namespace {
// A one-pole high-pass on the chain's loop against the high-pass over the block and then the
// chain (sections set from an offset); a pair of chains reading one buffer against each alone.
template <int N>
void expectHookAndSharedInputMatch(const std::vector<int>& pattern)
{
    const int total = 2000;
    const std::vector<float> in = noise(total);
    Chain<N> hooked, plain, left, right, leftAlone, rightAlone;
    FiltOnePole hpHooked, hpPlain;
    hpHooked.setHPF(10.f);
    hpPlain.setHPF(10.f);
    for (int k = 0; k < N; ++k) {
        const Design& d = kDesigns[size_t(k % 8)];
        const Design& e = kDesigns[size_t((k + 3) % 8)];
        plain.setOne(k, d);
        leftAlone.setOne(k, d);
        left.setOne(k, d);
        rightAlone.setOne(k, e);
        right.setOne(k, e);
    }
    // setFrom gives the sections setOne does; a design past the last section is dropped (each
    // run of two sets k + 1 before the next run sets it again).
    for (int k = 0; k < N; ++k) hooked.setFrom(k, {kDesigns[size_t(k % 8)], kDesigns[size_t((k + 1) % 8)]});
    const size_t count = static_cast<size_t>(total);
    std::vector<float> got(count), want(in), a(count), b(count), aWant(in), bWant(in);
    int pos = 0, turn = 0;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        FiltOnePole::HpRun hp = hpHooked.hpRun();
        hooked.process(in.data() + pos, got.data() + pos, m, hp);
        hpHooked.keep(hp);
        hpPlain.HPF_Process(want.data() + pos, want.data() + pos, m);
        plain.process(want.data() + pos, m);
        Chain<N>::processPair(left, right, in.data() + pos, a.data() + pos, in.data() + pos, b.data() + pos, m);
        leftAlone.process(aWant.data() + pos, m);
        rightAlone.process(bWant.data() + pos, m);
        pos += m;
    }
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * size_t(total)))
        << "hook, sections " << N << ", first block " << pattern[0];
    EXPECT_EQ(0, std::memcmp(a.data(), aWant.data(), sizeof(float) * size_t(total))) << "shared, first, " << N;
    EXPECT_EQ(0, std::memcmp(b.data(), bWant.data(), sizeof(float) * size_t(total))) << "shared, second, " << N;
}
} // namespace

TEST(VintageChain, HighPassOnTheLoopAndSharedInputsKeepTheBits)
{
    const auto run = [](const std::vector<int>& pattern) {
        expectHookAndSharedInputMatch<1>(pattern);
        expectHookAndSharedInputMatch<2>(pattern);
        expectHookAndSharedInputMatch<3>(pattern);
        expectHookAndSharedInputMatch<5>(pattern);
        expectHookAndSharedInputMatch<6>(pattern);
        expectHookAndSharedInputMatch<8>(pattern);
        expectHookAndSharedInputMatch<10>(pattern);
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {16}, {19}, {128}, {5, 600, 2}}, run);
}
