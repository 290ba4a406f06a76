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

TEST(VintageChain, WavefrontMatchesTheFiltersInSeriesBitForBit)
{
    // Both register forms: four sections to a register (where the machine has AVX) and two.
    // Block lengths that take each grouping of the sections (two, four, six or eight to a
    // group, or one wavefront).
    const auto run = [](const std::vector<int>& pattern) {
        expectChainMatchesSeries<1>(pattern);
        expectChainMatchesSeries<2>(pattern);
        expectChainMatchesSeries<3>(pattern);
        expectChainMatchesSeries<4>(pattern);
        expectChainMatchesSeries<5>(pattern);
        expectChainMatchesSeries<6>(pattern);
        expectChainMatchesSeries<7>(pattern);
        expectChainMatchesSeries<8>(pattern);
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}, {4096}}, run);
}

namespace {
// Two long chains that hold one run of filters between them (sections 2 .. 7 of each), run by
// whichever is in use and handed over with takeStates, against the short chains they stand for
// (2 + 6 + 7 sections, and 2 + 6 with the same middle chain) one after another; switching every
// `every` blocks.
void expectSharedSectionsMatch(const std::vector<int>& pattern, int every)
{
    const int total = 2400;
    const std::vector<float> in = noise(total);
    Chain<15> longA;
    Chain<8> longB;
    Chain<2> headA, headB;
    Chain<6> middle;
    Chain<7> tail;
    for (int k = 0; k < 15; ++k) longA.setOne(k, kDesigns[size_t(k % 8)]);
    for (int k = 0; k < 8; ++k) longB.setOne(k, kDesigns[size_t((k + 3) % 8)]);
    for (int k = 0; k < 2; ++k) {
        headA.setOne(k, kDesigns[size_t(k % 8)]);
        headB.setOne(k, kDesigns[size_t((k + 3) % 8)]);
    }
    std::vector<float> got(in), want(in);
    bool onA = true;
    const auto designMiddle = [&] {
        // The shared run takes the design of the chain in use.
        for (int k = 0; k < 6; ++k) {
            const Design& d = kDesigns[size_t((onA ? k + 2 : k + 5) % 8)];
            middle.setOne(k, d);
            if (onA)
                longA.setOne(k + 2, d);
            else
                longB.setOne(k + 2, d);
        }
    };
    for (int k = 0; k < 7; ++k) tail.setOne(k, kDesigns[size_t((k + 8) % 8)]);
    designMiddle();
    int pos = 0, turn = 0;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn) % pattern.size()], total - pos);
        if (turn > 0 && turn % every == 0) {
            onA = !onA;
            if (onA)
                longA.takeStates(2, longB, 2, 6);
            else
                longB.takeStates(2, longA, 2, 6);
            designMiddle();
        }
        ++turn;
        float* g = got.data() + pos;
        float* w = want.data() + pos;
        if (onA) {
            longA.process(g, m);
            headA.process(w, m);
            middle.process(w, m);
            tail.process(w, m);
        } else {
            longB.process(g, m);
            headB.process(w, m);
            middle.process(w, m);
        }
        pos += m;
    }
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * size_t(total)))
        << "first block " << pattern[0] << ", switch every " << every;
}
} // namespace

TEST(VintageChain, SectionsHandedBetweenChainsKeepTheBits)
{
    const auto run = [](const std::vector<int>& pattern) {
        for (int every : {1, 3, 1000})
            expectSharedSectionsMatch(pattern, every);
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {16}, {19}, {128}, {5, 600, 2}}, run);
}

namespace {
bool sameBits(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}
// Noise with the values that take other paths mixed in.
std::vector<float> awkward(int n, float scale)
{
    std::vector<float> x = noise(n);
    for (float& v : x) v *= scale;
    const float odd[] = {0.f, -0.f, 1e-40f, -1e-40f, INFINITY, -INFINITY, NAN, 3.f, -3.f, 1e30f};
    for (size_t i = 0; i < std::size(odd); ++i) x[size_t(97 * i + 13) % x.size()] = odd[i];
    return x;
}
} // namespace

TEST(VintageChain, CurvesInLanesEqualOneValueAtATime)
{
    for (float scale : {0.05f, 1.f, 8.f}) {
        const std::vector<float> in = awkward(1003, scale);
        AsymClipper asym;
        asym.gi = 2.5f;
        asym.gPos = 0.63095737f;
        asym.gNeg = 0.70794576f;
        asym.K = knee(0.17f, -0.15f, 1.f, 1.f, 3.f, 1.f, 1.f, 3.f);
        std::vector<float> got = in;
        asym.process(got.data(), int(got.size()));
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_TRUE(sameBits(got[i], asym.one(in[i]))) << "asymmetric, scale " << scale << " at " << i;

        // The push-pull pair against its per-value form (the high-pass after it is linear and
        // the same either way, so it is left at rest here by comparing before it).
        PushPullClipper pp;
        pp.gi = 3.1622777f;
        pp.K = knee(0.07f, -0.1f, 0.84139514f, 1.f, 100.f, 0.84139514f, 1.f, 100.f);
        pp.a = 0.01f;
        pp.k = -0.8f;
        pp.L = 0.25f;
        pp.hp.setHPF(1e-9f);
        PushPullClipper ref = pp;
        // A partner of other settings on other samples shares the first and last pieces' loop
        // and must give what it gives alone.
        PushPullClipper partner = pp;
        partner.gi = 1.7f;
        partner.a = 0.03f;
        partner.k = -0.5f;
        partner.hp.setHPF(40.f);
        PushPullClipper alone = partner;
        for (const int piece : {1000, 3, 700}) {
            std::vector<float> a(in.begin(), in.begin() + piece), b = a;
            std::vector<float> c(in.rbegin(), in.rbegin() + piece), d = c;
            if (piece == 3)
                pp.process(a.data(), piece), partner.process(c.data(), piece);
            else
                PushPullClipper::processPair(pp, partner, a.data(), c.data(), piece);
            alone.process(d.data(), piece);
            for (int i = 0; i < piece; ++i)
                ASSERT_TRUE(sameBits(c[size_t(i)], d[size_t(i)])) << "push-pull partner, scale " << scale << " at " << i;
            float env = ref.e;
            for (float& v : b) {
                const float u = ref.gi * v;
                const float next = env + ref.a * (std::fabs(u) - env);
                env = next < ref.L ? next : ref.L;
                const float o = ref.k * env;
                v = ref.go * (ref.K(o + u) - ref.K(o - u));
            }
            ref.e = env;
            ref.hp.HPF_Process(b.data(), b.data(), piece);
            for (int i = 0; i < piece; ++i)
                ASSERT_TRUE(sameBits(a[size_t(i)], b[size_t(i)])) << "push-pull, scale " << scale << " at " << i;
        }
    }
}

TEST(VintageChain, PushPullBlocksGiveTheOneValueBits)
{
    // One clipper with its high-pass in effect over blocks of whole groups of eight (one call
    // each, the last group's curves in halves) and others, against the per-value form: the
    // envelope, the curves, then the high-pass one sample at a time, the states going on.
    const std::vector<float> in = awkward(2048, 1.f);
    const auto run = [&](const std::vector<int>& pattern) {
        PushPullClipper pp;
        pp.gi = 3.1622777f;
        pp.go = 0.8f;
        pp.K = knee(0.07f, -0.1f, 0.84139514f, 1.f, 100.f, 0.84139514f, 1.f, 100.f);
        pp.a = 0.02f;
        pp.k = -0.8f;
        pp.L = 0.25f;
        pp.hp.setHPF(300.f);
        PushPullClipper ref = pp;
        std::vector<float> got = in;
        for (size_t pos = 0, b = 0; pos < got.size(); ++b) {
            const size_t len = std::min(got.size() - pos, size_t(pattern[b % pattern.size()]));
            pp.process(got.data() + pos, int(len));
            pos += len;
        }
        FiltOnePole::HpRun h = ref.hp.hpRun();
        float env = ref.e;
        for (size_t i = 0; i < in.size(); ++i) {
            const float u = ref.gi * in[i];
            const float next = env + ref.a * (std::fabs(u) - env);
            env = next < ref.L ? next : ref.L;
            const float o = ref.k * env;
            const float want = h(ref.go * (ref.K(o + u) - ref.K(o - u)));
            ASSERT_TRUE(sameBits(got[i], want)) << "block " << pattern[0] << " at " << i;
        }
    };
    forEachFormRateAndPattern({{16}, {24}, {32, 16, 48}, {64}, {128, 8, 256}, {256}, {264}, {16, 3, 40}}, run);
}

TEST(VintageChain, TremoloWithoutDepthSkipsOnlyWhatCannotReachTheOutput)
{
    // The cosine is left out while the depth is tiny: every output must still be the one the
    // whole formula gives, from a depth gliding down from 0.5 to 0 and at rest, whatever the input.
    for (float intensity : {0.f, 1e-13f, 0.3f}) {
        for (float fs : {44100.f, 96000.f}) {
            CosTremolo t;
            t.targetRate = 3.f;
            t.targetDepth = intensity;
            t.comp = gain(7.0 * (1.0 - intensity));
            CosTremolo ref = t;
            const std::vector<float> in = awkward(20000, 0.5f);
            std::vector<float> got = in;
            for (size_t pos = 0; pos < got.size(); pos += 512)
                t.process(got.data() + pos, int(std::min<size_t>(512, got.size() - pos)), fs);
            const double w = 2.0 * M_PI / (double)fs;
            for (size_t i = 0; i < in.size(); ++i) {
                ref.rate = (float)((double)ref.rate + 0.01 * ((double)ref.targetRate - (double)ref.rate));
                ref.depth = (float)((double)ref.depth + 0.01 * ((double)ref.targetDepth - (double)ref.depth));
                const double c = std::cos(w * (double)ref.counter * (double)ref.rate);
                const float h = (float)(c * c) * ref.depth;
                ++ref.counter;
                if ((double)ref.counter * (double)ref.rate >= (double)fs) ref.counter = 0;
                const float s = in[i];
                const float want = s * ref.mix * h + (1.f - ref.mix) * s * ref.comp;
                ASSERT_TRUE(sameBits(got[i], want)) << "intensity " << intensity << " at " << i;
            }
        }
    }
}
