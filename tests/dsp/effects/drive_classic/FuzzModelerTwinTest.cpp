// The fuzz modeler's two channel instances in one pass leave each channel as running its
// instance alone does, bit for bit: different knobs per channel, knob moves that start glides,
// ragged blocks, a power cycle, every rate.
#include "support/EffectRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
using fxrig::Channels;
using fxrig::Knobs;

struct Case {
    const char* what;
    Knobs left, right; // per channel, after the defaults
    Knobs moveRight;   // mid-stream, on the right channel only
};

const Case kCases[] = {
    {"Ge faces, defaults", {}, {}, {{2, 0.9f}}},
    {"Ge faces, knobs apart", {{2, 0.9f}, {6, 0.8f}}, {{2, 0.1f}, {11, 0.7f}}, {{3, 0.8f}}},
    {"Si faces, one Modern", {{4, 0.2f}, {1, 1.f}}, {{4, 0.2f}, {2, 0.8f}, {3, 0.7f}}, {{2, 0.2f}}},
    {"Si faces, both Modern", {{4, 0.2f}, {1, 1.f}, {3, 0.6f}}, {{4, 0.2f}, {1, 1.f}}, {{12, 0.9f}}},
    {"Si against Ge", {{4, 0.2f}}, {}, {{4, 0.2f}}},
    {"Muff", {{4, 0.1f}}, {{4, 0.1f}, {2, 0.3f}}, {{2, 0.7f}}},
    {"no circuit, octave only", {{4, 0.5f}}, {{4, 0.5f}, {1, 1.f}}, {{0, 0.f}}},
};

Channels run(const Case& c, float fs, bool twins, const std::vector<int>& blocks) {
    fxrig::EffectRig rig("ZA2.FuzzModeler", fxrig::Setup{fs, 2});
    fxrig::setTwins(rig, twins, c.left, c.right);
    DSPLib::MultiChannelFx& h = *rig.holder();
    rig.powerOn();
    const size_t frames = size_t(fs * 0.25f);
    Channels in = fxrig::noiseChannels(2, frames, 91u);
    for (auto& ch : in)
        for (float& v : ch) v *= 0.3f;
    Channels out = rig.render(in, blocks);
    const auto append = [&](const Channels& more) {
        for (size_t ch = 0; ch < 2; ++ch) out[ch].insert(out[ch].end(), more[ch].begin(), more[ch].end());
    };
    for (const auto& [i, v] : c.moveRight) h.setParameter(i, v, 1);
    append(rig.render(in, blocks));
    rig.effect().powerOn(false);
    append(rig.render(in, blocks));
    rig.powerOn();
    append(rig.render(in, {37, 128, 5}));
    return out;
}

bool same(const std::vector<float>& a, const std::vector<float>& b) { return fxrig::sameBits(a, b); }
} // namespace

TEST(FuzzModelerTwins, JointPassEqualsEachChannelAlone) {
    const fxrig::DenormalsOff ftz;
    const std::vector<int> blocks[] = {{128}, {1, 17, 256, 64, 3}};
    for (const Case& c : kCases)
        for (float fs : fxrig::kRates)
            for (const auto& pattern : blocks) {
                SCOPED_TRACE(testing::Message() << c.what << " at " << fs << " blocks from " << pattern[0]);
                const Channels alone = run(c, fs, false, pattern);
                const Channels joint = run(c, fs, true, pattern);
                EXPECT_TRUE(same(alone[0], joint[0]));
                EXPECT_TRUE(same(alone[1], joint[1]));
                EXPECT_GT(fxrig::rmsOf(joint[1], 0, joint[1].size()), 1e-4);
            }
}
