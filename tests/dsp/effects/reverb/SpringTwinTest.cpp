// The compressed springs' two channel instances in one pass: each channel ends as running its
// instance alone leaves it, bit for bit, with different knobs per channel (the crash exciter
// fired on one side), varying block sizes and a power cycle in the stream.
#include "support/EffectRig.h"

#include "dsp/effects/reverb/FxSpringReverbHD.h"

#include <gtest/gtest.h>

namespace {
using fxrig::Channels;
using fxrig::Knobs;

struct Case {
    const char* id;
    Knobs left, right;
};

const Case kCases[] = {
    {"ZA2.SpringReverbHD", {}, {}},
    {"ZA2.SpringReverbHD", {{2, 0.7f}, {6, 0.1f}, {0, 0.9f}}, {{1, 0.f}, {3, 0.9f}, {5, 0.2f}}},
    {"ZA2.63Spring", {{0, 0.9f}}, {{1, 0.95f}, {2, 0.1f}}},
};

Channels run(const Case& c, float fs, bool twins, const std::vector<int>& blocks) {
    fxrig::EffectRig rig(c.id, fxrig::Setup{fs, 2});
    // Crash draws come from each instance's own source: the same seeds in both runs.
    for (int slot = 0; slot < 2; ++slot)
        if (auto* hd = rig.instance<FxSpringReverbHD>(slot)) hd->setCrashSeed(101u + 7u * uint32_t(slot));
    fxrig::setTwins(rig, twins, c.left, c.right);
    rig.powerOn();
    const Channels in = fxrig::noiseChannels(2, size_t(fs * 0.3f), 41u);
    Channels out = rig.render(in, blocks);
    rig.effect().powerOn(false);
    const Channels off = rig.render(in, {64});
    rig.powerOn();
    const Channels again = rig.render(in, {29, 128, 7});
    for (size_t ch = 0; ch < 2; ++ch) {
        out[ch].insert(out[ch].end(), off[ch].begin(), off[ch].end());
        out[ch].insert(out[ch].end(), again[ch].begin(), again[ch].end());
    }
    return out;
}
} // namespace

TEST(SpringTwins, JointPassEqualsEachChannelAlone) {
    const fxrig::DenormalsOff ftz;
    const std::vector<int> blocks[] = {{128}, {1, 17, 512, 64, 3}};
    for (const Case& c : kCases)
        for (float fs : fxrig::kRates)
            for (const auto& pattern : blocks) {
                SCOPED_TRACE(testing::Message() << c.id << " at " << fs << " blocks from " << pattern[0]);
                const Channels alone = run(c, fs, false, pattern);
                const Channels joint = run(c, fs, true, pattern);
                EXPECT_TRUE(fxrig::sameBits(alone[0], joint[0]));
                EXPECT_TRUE(fxrig::sameBits(alone[1], joint[1]));
                EXPECT_GT(fxrig::rmsOf(joint[1], 0, joint[1].size()), 1e-4);
            }
}
