#include "dsp/blocks/filters/BiquadLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<float> noise(int n, uint32_t s) {
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = float(double(s) / 4294967296.0) - 0.5f;
    }
    return v;
}

// Three different sections per channel, each channel its own designs.
void design(FiltBiquad* f, float shift) {
    f[0].setLS(6.f + shift, 250.f, 4.f);
    f[1].setPK(-9.f, 1800.f + 100.f * shift, 0.7f);
    f[2].setLP(0.f, 5000.f - 300.f * shift, 0.9f);
}

// The chains equal each filter's own process over the block in turn, bit for bit, one channel
// and two in lanes, over uneven blocks and at every rate.
TEST(BiquadLanes, ChainsEqualTheFiltersRunOneAfterAnother) {
    for (const float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        const DSPLib::RateScope scope(rate);
        FiltBiquad refA[3], refB[3], chainA[3], chainB[3];
        design(refA, 0.f);
        design(chainA, 0.f);
        design(refB, 3.f);
        design(chainB, 3.f);
        BiquadLanes::Memory memA[3], memB[3];
        FiltBiquad* fa[3] = {&chainA[0], &chainA[1], &chainA[2]};
        FiltBiquad* fb[3] = {&chainB[0], &chainB[1], &chainB[2]};
        BiquadLanes::Memory* ma[3] = {&memA[0], &memA[1], &memA[2]};
        BiquadLanes::Memory* mb[3] = {&memB[0], &memB[1], &memB[2]};
        std::vector<float> a = noise(4000, 1u), b = noise(4000, 2u), one = a;
        std::vector<float> wantA = a, wantB = b;
        int pos = 0;
        for (int block = 1; pos < 4000; block = block * 3 % 257 + 1) {
            const int n = std::min(block, 4000 - pos);
            for (auto& f : refA) f.process(wantA.data() + pos, wantA.data() + pos, n);
            for (auto& f : refB) f.process(wantB.data() + pos, wantB.data() + pos, n);
            BiquadLanes::run2<3>(fa, ma, fb, mb, a.data() + pos, b.data() + pos, n);
            pos += n;
        }
        EXPECT_EQ(std::memcmp(a.data(), wantA.data(), a.size() * sizeof(float)), 0) << rate;
        EXPECT_EQ(std::memcmp(b.data(), wantB.data(), b.size() * sizeof(float)), 0) << rate;
        for (auto& m : memA) m.clear();
        std::vector<float> out(one.size());
        BiquadLanes::run<3>(fa, ma, one.data(), out.data(), 4000);
        FiltBiquad again[3];
        design(again, 0.f);
        for (auto& f : again) f.process(one.data(), one.data(), 4000);
        EXPECT_EQ(std::memcmp(out.data(), one.data(), out.size() * sizeof(float)), 0) << rate;
    }
}

// Two sections of two channels (a kernel of their own where AVX runs) over every short length
// and a few long ones, each block after the last, against the filters in turn.
TEST(BiquadLanes, TwoSectionPairsEqualTheFiltersOverEveryBlockLength) {
    const DSPLib::RateScope scope(44100.f);
    FiltBiquad refA[3], refB[3], chainA[3], chainB[3];
    design(refA, 0.f);
    design(chainA, 0.f);
    design(refB, 3.f);
    design(chainB, 3.f);
    BiquadLanes::Memory memA[2], memB[2];
    FiltBiquad* fa[2] = {&chainA[0], &chainA[1]};
    FiltBiquad* fb[2] = {&chainB[1], &chainB[2]};
    BiquadLanes::Memory* ma[2] = {&memA[0], &memA[1]};
    BiquadLanes::Memory* mb[2] = {&memB[0], &memB[1]};
    std::vector<float> a = noise(6000, 3u), b = noise(6000, 4u);
    std::vector<float> wantA = a, wantB = b;
    int pos = 0;
    for (const int n : {1, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 2, 31, 64, 1, 100, 513, 3}) {
        for (int k = 0; k < 2; ++k) refA[k].process(wantA.data() + pos, wantA.data() + pos, n);
        for (int k = 1; k < 3; ++k) refB[k].process(wantB.data() + pos, wantB.data() + pos, n);
        BiquadLanes::run2<2>(fa, ma, fb, mb, a.data() + pos, b.data() + pos, n);
        ASSERT_EQ(std::memcmp(a.data() + pos, wantA.data() + pos, size_t(n) * sizeof(float)), 0) << n;
        ASSERT_EQ(std::memcmp(b.data() + pos, wantB.data() + pos, size_t(n) * sizeof(float)), 0) << n;
        pos += n;
    }
}

// Two sections of one channel (a kernel of their own where AVX runs), in place and into another
// buffer, over every short length and a few long ones, against the filters in turn.
TEST(BiquadLanes, TwoSectionChainsEqualTheFiltersOverEveryBlockLength) {
    const DSPLib::RateScope scope(48000.f);
    FiltBiquad ref[3], chain[3];
    design(ref, 1.f);
    design(chain, 1.f);
    BiquadLanes::Memory mem[2];
    FiltBiquad* f[2] = {&chain[1], &chain[0]};
    BiquadLanes::Memory* m[2] = {&mem[0], &mem[1]};
    std::vector<float> x = noise(6000, 5u), want = x, out(x.size());
    int pos = 0, turn = 0;
    for (const int n : {1, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 2, 31, 64, 1, 100, 513, 3}) {
        ref[1].process(want.data() + pos, want.data() + pos, n);
        ref[0].process(want.data() + pos, want.data() + pos, n);
        float* to = ++turn % 2 ? x.data() + pos : out.data() + pos;
        BiquadLanes::run<2>(f, m, x.data() + pos, to, n);
        ASSERT_EQ(std::memcmp(to, want.data() + pos, size_t(n) * sizeof(float)), 0) << n;
        std::memcpy(x.data() + pos, to, size_t(n) * sizeof(float));
        pos += n;
    }
}

} // namespace
