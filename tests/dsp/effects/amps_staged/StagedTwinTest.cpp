// The staged amps' two channel instances in one pass: each channel comes out as its instance
// run alone, bit for bit, with different knobs per channel, ragged blocks and a power cycle.
#include "support/EffectRig.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {
using fxrig::Channels;
using fxrig::Knobs;

struct Case {
    const char* id;
    Knobs left, right;
};

const Case kCases[] = {
    {"ZA2.BritishLead800", {{0, 1.f}, {5, 0.9f}}, {{0, 0.2f}, {2, 0.1f}, {4, 1.f}}},
    {"ZA2.BritishLead800", {}, {}},
    {"ZA2.DieselVH4", {{1, 0.9f}}, {{0, 0.1f}, {3, 1.f}}},
    {"ZA2.BritishBreaker", {{0, 1.f}}, {{1, 0.8f}, {2, 0.f}}},
    {"ZA2.MatchDC", {{0, 0.7f}}, {{0, 0.3f}, {4, 0.9f}}},
    {"ZA2.PlexiLead", {{0, 0.9f}}, {{1, 0.3f}}},
    {"ZA2.ACChime", {{0, 1.f}}, {{0, 0.4f}, {2, 0.9f}}},
    {"ZA2.SorvikArch", {{1, 0.9f}}, {{0, 0.2f}}},
    {"ZA2.BoogieIV", {}, {{0, 1.f}, {3, 0.2f}}},
    {"ZA2.Treadplate", {{0, 0.9f}}, {{2, 0.1f}}},
    {"ZA2.BritishRock", {{2, 0.f}}, {{0, 1.f}}},
    {"ZA2.SLO", {{0, 1.f}}, {{1, 0.2f}}},
    {"ZA2.BE101", {}, {{0, 0.9f}, {2, 0.3f}}},
    {"ZA2.InsaneIII", {{0, 0.2f}}, {{0, 0.9f}}},
    {"ZA2.JCClean", {{0, 0.9f}, {5, 0.f}}, {{1, 0.3f}, {5, 0.8f}}}, // the spring on one channel
    {"ZA2.RetroSonicSampler", {{0, 0.9f}}, {{1, 0.2f}, {3, 1.f}}},
};

Channels run(const Case& c, float fs, bool twins, const std::vector<int>& blocks)
{
    fxrig::EffectRig rig(c.id, fxrig::Setup{fs, 2});
    fxrig::setTwins(rig, twins, c.left, c.right);
    rig.powerOn();
    const size_t frames = size_t(fs * 0.15f);
    const Channels in = fxrig::noiseChannels(2, frames, 91u);
    Channels out = rig.render(in, blocks);
    rig.effect().powerOn(false);
    Channels bypassed = rig.render(in, {300});
    rig.powerOn();
    Channels again = rig.render(in, {37, 128, 5});
    for (size_t ch = 0; ch < 2; ++ch) {
        out[ch].insert(out[ch].end(), bypassed[ch].begin(), bypassed[ch].end());
        out[ch].insert(out[ch].end(), again[ch].begin(), again[ch].end());
    }
    return out;
}

bool same(const std::vector<float>& a, const std::vector<float>& b) { return fxrig::sameBits(a, b); }
} // namespace

TEST(StagedTwin, JointPassEqualsEachChannelAlone)
{
    const fxrig::DenormalsOff ftz;
    const std::vector<int> blocks[] = {{128}, {1, 17, 256, 64, 3}};
    for (const Case& c : kCases)
        for (float fs : fxrig::kRates)
            for (const auto& pattern : blocks) {
                SCOPED_TRACE(testing::Message() << c.id << " at " << fs << " blocks from " << pattern[0]);
                const Channels alone = run(c, fs, false, pattern);
                const Channels joint = run(c, fs, true, pattern);
                EXPECT_TRUE(same(alone[0], joint[0]));
                EXPECT_TRUE(same(alone[1], joint[1]));
                EXPECT_FALSE(same(joint[0], joint[1]));
                EXPECT_GT(fxrig::rmsOf(joint[1], 0, joint[1].size()), 1e-4);
            }
}
