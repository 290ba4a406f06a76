// Mode-1 effects whose two channel instances run in one pass: the pass leaves each channel as
// running its instance alone does, bit for bit, with different knobs per channel, block sizes
// that vary, power switches in the stream and the fused sums on or off.
#include "support/TwinCheck.h"

#include "dsp/effects/modulation/PhaserFamily.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using fxrig::Channels;
using fxrig::Knobs;

// A longer stream than the amps' (slow sweeps), its own seed.
fxrig::TwinCase mod(const char* id, Knobs left, Knobs right) {
    fxrig::TwinCase c{id, std::move(left), std::move(right)};
    c.seconds = 0.4f;
    c.seed = 77u;
    return c;
}

const fxrig::TwinCase kCases[] = {
    mod("Phaser", {}, {{1, 0.9f}, {0, 1.f}}),
    mod("ZA2.MutronPhaserII", {{0, 1.f}}, {{2, 0.1f}}),
    mod("RUVE.MutronPhaserII", {}, {}),
    mod("ZA2.MoogMF103Phaser", {{6, 1.f}, {1, 1.f}}, {{6, 1.f}, {2, 0.9f}, {3, 0.7f}, {7, 1.f}}),
    mod("RUVE.MoogMF103Phaser", {{4, 0.9f}}, {{4, 0.2f}, {0, 1.f}}),
    mod("ZA2.MoogMF103Phaser", {}, {{6, 1.f}}), // stage counts differ: each runs alone
    // The same sweep on both sides (made once), drive, level and feedback differing.
    mod("ZA2.MoogMF103Phaser", {{3, 0.8f}}, {{4, 0.3f}, {7, 0.9f}}),
    mod("RUVE.MoogMF103Phaser", {{6, 1.f}, {1, 1.f}, {3, 0.2f}}, {{6, 1.f}, {1, 1.f}, {7, 0.3f}}),
    mod("ZA2.CE1", {{4, 0.f}}, {{3, 0.9f}, {1, 0.2f}}), // one channel in the vibrato mode
    mod("ZA2.CE1", {}, {}),
    mod("ZA2.SmallClone", {{1, 0.f}}, {{0, 0.8f}}),
    // The vibes: one sweep for both sides while knobs agree, one each where the rate differs.
    mod("MiniVibe", {}, {}),
    mod("MiniVibe", {{1, 0.9f}}, {{0, 0.8f}, {2, 0.1f}}),
    mod("RUVE.MicroVibe", {}, {{1, 0.2f}}),
    mod("RUVE.MicroVibe", {{0, 0.9f}}, {{2, 0.3f}}),
    mod("ZA2.MicroVibe", {}, {}),
    mod("ZA2.MicroVibe", {{0, 0.1f}}, {{1, 0.9f}}),
    // The rotor: one turn for both sides at the same speed, one each at different speeds.
    mod("Leslie01", {}, {{1, 0.7f}}),
    mod("Leslie01", {{0, 0.9f}}, {}),
};
} // namespace

TEST(TwinChannels, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }

// The fused multiply-adds round where the plain sums do: the same bits, where the CPU has them.
TEST(TwinChannels, FusedChainsEqualPlainOnes) {
    if (!modfx::fusedAllPass()) GTEST_SKIP() << "no AVX2/FMA here";
    const fxrig::DenormalsOff ftz;
    for (const fxrig::TwinCase& c : kCases)
        for (float fs : {44100.f, 96000.f})
            for (bool twins : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.id << " at " << fs << (twins ? " joint" : " alone"));
                const Channels fused = fxrig::runTwins(c, fs, twins, {128});
                modfx::setFusedAllPass(false);
                const Channels plain = fxrig::runTwins(c, fs, twins, {128});
                modfx::setFusedAllPass(true);
                EXPECT_TRUE(fxrig::sameBits(fused[0], plain[0]));
                EXPECT_TRUE(fxrig::sameBits(fused[1], plain[1]));
            }
}

// The paired chain against the stage's own scalar step, one sample at a time: plain and boosted
// input laws on either side, levels around the flush threshold (1e-30) and below it, the state
// carried across calls.
namespace {
void scalarChain(modfx::PhaserChannel& c, const float* a, const float* in, float* out, int n, float g, float fb,
                 bool boosted) {
    const double fbBoost = 1.15 * double(fb);
    for (int i = 0; i < n; ++i) {
        float u = boosted ? float(double(in[i] * g) + fbBoost * double(c.last)) : in[i] * g + fb * c.last;
        for (auto& st : c.stages) u = st.tick(u, a[i]);
        c.last = u;
        out[i] = u;
    }
}
} // namespace

TEST(TwinChannels, PairedChainEqualsScalarStages) {
    constexpr int n = 96, cut = 37;
    for (bool fused : {false, true})
        for (int boost = 0; boost < 4; ++boost)
            for (float scale : {0.3f, 3e-30f, 1e-38f}) {
                SCOPED_TRACE(testing::Message() << "fused " << fused << " boost " << boost << " scale " << scale);
                modfx::setFusedAllPass(fused);
                const std::vector<float> x0 = fxrig::whiteNoise(n, 3u, scale), x1 = fxrig::whiteNoise(n, 4u, scale);
                std::vector<float> a0(n), a1(n);
                for (int i = 0; i < n; ++i) {
                    a0[i] = -0.9f + 0.8f * float(i) / n;
                    a1[i] = -0.2f - 0.7f * float(i) / n;
                }
                const bool b0 = (boost & 1) != 0, b1 = (boost & 2) != 0;
                modfx::PhaserChannel c0, c1, r0, r1;
                std::vector<float> y0(n), y1(n), z0(n), z1(n);
                for (auto [from, to] : {std::pair{0, cut}, std::pair{cut, n}}) {
                    const modfx::PhaserSide s0{&c0, &a0[from], &x0[from], &y0[from], 1.f, 0.85f, 1.15 * double(0.85f), b0};
                    const modfx::PhaserSide s1{&c1, &a1[from], &x1[from], &y1[from], 0.7f, 0.4f, 1.15 * double(0.4f), b1};
                    modfx::phaserPair(s0, s1, to - from);
                }
                scalarChain(r0, a0.data(), x0.data(), z0.data(), n, 1.f, 0.85f, b0);
                scalarChain(r1, a1.data(), x1.data(), z1.data(), n, 0.7f, 0.4f, b1);
                EXPECT_TRUE(fxrig::sameBits(y0, z0));
                EXPECT_TRUE(fxrig::sameBits(y1, z1));
                EXPECT_EQ(std::memcmp(&c0, &r0, sizeof c0), 0);
                EXPECT_EQ(std::memcmp(&c1, &r1, sizeof c1), 0);
            }
    modfx::setFusedAllPass(true);
}
