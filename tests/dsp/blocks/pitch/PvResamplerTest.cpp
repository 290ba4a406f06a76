/*
 * Runs the pitch shifters' specialised resamplers next to a general `Resample`, or a paired
 * conversion next to separate ones, and demands bit-identical output. Both sides get the same
 * seeded noise and keep their state from one block to the next, so an error in carried state can
 * surface in a later block. Resets are therefore applied to both sides at the same point.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/blocks/pitch/PvCommon.h"
#include "dsp/blocks/resample/Resample.h"

namespace {

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x)
        v = u(g);
    return x;
}

// Bytewise, so stricter than comparing floats: 0.0f and -0.0f differ, while two NaNs with the same
// bits match. The count must not be negative, since it is cast to size_t.
bool sameBits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * size_t(n)) == 0; }

// The shifters' hop resampler keeps the positions of the last sizes: a change of sizes, a size met
// again after others, the previous hop's last sample and hops longer than its table all give the
// general resampler's bits.
TEST(PvResampler, FixedSizeHopsGiveTheGeneralResamplersBits)
{
    struct Sizes {
        int n, m;
    };
    const Sizes hops[] = {{64, 256}, {64, 256}, {128, 256}, {256, 256}, {512, 256}, {17, 64}, {64, 64},
                          {255, 64}, {16, 64},  {64, 256},  {1, 5},     {5, 1},     {300, 300}, {64, 256}};
    pv::FixedResampler table;
    Resample plain;
    unsigned seed = 1;
    for (const Sizes& h : hops) {
        SCOPED_TRACE(testing::Message() << h.n << " -> " << h.m);
        const std::vector<float> x = noise(h.n, seed++);
        // The noise stays within -1 to 1, so a sample that only one resampler leaves unwritten
        // keeps -7 and shows up as a mismatch.
        std::vector<float> a(size_t(h.m), -7.f), b(size_t(h.m), -7.f);
        table.process(x.data(), a.data(), h.n, h.m);
        plain.process_fixed_outsize(x.data(), b.data(), h.n, h.m);
        EXPECT_TRUE(sameBits(a.data(), b.data(), h.m));
    }
    // The next hop must not depend on the last sample of the final 64 -> 256 hop.
    table.reset();
    plain.reset();
    const std::vector<float> x = noise(16, 99);
    float a[64], b[64];
    table.process(x.data(), a, 16, 64);
    plain.process_fixed_outsize(x.data(), b, 16, 64);
    EXPECT_TRUE(sameBits(a, b, 64)) << "after a reset";
}

// The input converter against the general resampler, over uneven blocks at every rate, with a
// reset midway.
TEST(PvResampler, RateConverterGivesTheGeneralResamplersBits)
{
    for (const float rate : {8000.f, 32000.f, 44100.f, 48000.f, 88200.f, 96000.f, 192000.f}) {
        SCOPED_TRACE(rate);
        pv::RateIn conv;
        conv.prepare(rate);
        Resample plain;
        plain.setParameter(1, pv::kInternalRate / rate);
        const std::vector<float> x = noise(20000, 7);
        const int blocks[] = {128, 1, 37, 4096, 2, 500, 64};
        std::vector<float> ref(size_t(pv::maxInternalBlock(rate)) + 8);
        for (int at = 0, k = 0; at < int(x.size()); ++k) {
            // The seven sizes add up to 4828, so four rounds use 19312 of the 20000 samples; after
            // 128, 1 and 37 more, the next 4096 is cut to the remaining 522.
            const int len = std::min(blocks[k % 7], int(x.size()) - at);
            // Falls after 4957 samples, just before a block of 37.
            if (k == 9) {
                conv.reset();
                plain.reset();
            }
            int m = 0, mr = 0;
            const float* y = conv.convert(x.data() + at, len, m);
            // At the internal rate the input must come back unchanged, so the reference resampler
            // isn't run.
            if (rate == pv::kInternalRate) {
                EXPECT_EQ(len, m);
                EXPECT_TRUE(sameBits(y, x.data() + at, len));
            } else {
                plain.process(x.data() + at, ref.data(), len, mr);
                // Stops the test on unequal counts, because m also sets how much of ref is
                // compared.
                ASSERT_EQ(mr, m);
                ASSERT_TRUE(sameBits(y, ref.data(), m)) << "block " << k;
            }
            at += len;
        }
    }
}

// Two converters side by side give each one's own conversion; converters at different positions
// are refused and left as they were.
TEST(PvRateIn, TwoAtOnceMatchEachAlone)
{
    for (const float rate : {22050.f, 44100.f, 48000.f, 96000.f, 192000.f}) {
        pv::RateIn a, b, soloA, soloB;
        for (pv::RateIn* c : {&a, &b, &soloA, &soloB})
            c->prepare(rate);
        const std::vector<float> xa = noise(20000, 3), xb = noise(20000, 4);
        const int blocks[] = {64, 1, 37, 4096, 2, 500, 128};
        for (int at = 0, k = 0; at < int(xa.size()); ++k) {
            const int len = std::min(blocks[k % 7], int(xa.size()) - at);
            int m = 0, ma = 0, mb = 0;
            const float *ya = nullptr, *yb = nullptr;
            ASSERT_TRUE(pv::RateIn::convertTwo(a, xa.data() + at, ya, b, xb.data() + at, yb, len, m));
            const float* ra = soloA.convert(xa.data() + at, len, ma);
            ASSERT_EQ(m, ma);
            ASSERT_TRUE(sameBits(ya, ra, m)) << rate << " block " << k;
            const float* rb = soloB.convert(xb.data() + at, len, mb);
            ASSERT_EQ(m, mb);
            ASSERT_TRUE(sameBits(yb, rb, m)) << rate << " block " << k;
            // Compares the state too, after the solo converters have taken the same block.
            EXPECT_TRUE(a.sameAs(soloA) && b.sameAs(soloB));
            at += len;
        }
        pv::RateIn other;
        other.prepare(rate * 1.5f);
        int m = 0;
        const float *ya = nullptr, *yb = nullptr;
        EXPECT_FALSE(pv::RateIn::convertTwo(a, xa.data(), ya, other, xb.data(), yb, 64, m));
        // soloA was not part of the refused call, so it still holds the state a must have kept.
        EXPECT_TRUE(a.sameAs(soloA));
    }
}

} // namespace
