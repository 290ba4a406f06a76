// Vintage amps whose two channel instances run in one pass: each channel comes out as running
// its instance alone does, bit for bit, with different knobs per channel, varying blocks, a
// power cycle and one channel's spring stopped and restarted mid-stream (its rate bridge then
// stands at another phase than the other channel's).
#include "support/EffectRig.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {
using fxrig::Channels;
using fxrig::Knobs;

struct Case {
    const char* id;
    Knobs left, right; // per channel, after the defaults
    int pause;         // knob set to 0 on the right channel for a stretch (-1: none)
};

// BlackFace knobs: volume, bass, treble, reverb, master.
const Case kCases[] = {
    {"ZA2.BlackFace", {}, {}, -1},
    {"ZA2.BlackFace", {{3, 1.f}, {0, 0.9f}}, {{3, 0.4f}, {1, 0.1f}, {4, 0.8f}}, 3},
    {"ZA2.BlackFace", {{3, 0.f}}, {{3, 0.7f}, {2, 0.9f}}, -1}, // one spring off: each runs alone
};

void append(Channels& to, const Channels& from) {
    for (size_t ch = 0; ch < to.size(); ++ch) to[ch].insert(to[ch].end(), from[ch].begin(), from[ch].end());
}

Channels run(const Case& c, float fs, bool twins, const std::vector<int>& blocks) {
    fxrig::EffectRig rig(c.id, fxrig::Setup{fs, 2});
    fxrig::setTwins(rig, twins, c.left, c.right);
    DSPLib::MultiChannelFx& h = *rig.holder();
    rig.powerOn();
    const Channels in = fxrig::noiseChannels(2, size_t(fs * 0.25f), 41u);
    Channels out = rig.render(in, blocks);
    if (c.pause >= 0) {
        const float keep = h.getParameter(c.pause, 1);
        h.setParameter(c.pause, 0.f, 1);
        append(out, rig.render(Channels{in[0], in[1]}, {37, 5}));
        h.setParameter(c.pause, keep, 1);
        append(out, rig.render(in, blocks));
    }
    rig.effect().powerOn(false);
    append(out, rig.render(in, blocks));
    rig.powerOn();
    append(out, rig.render(in, {37, 128, 5}));
    return out;
}

bool same(const std::vector<float>& a, const std::vector<float>& b) { return fxrig::sameBits(a, b); }
} // namespace

TEST(VintageTwins, JointPassEqualsEachChannelAlone) {
    const fxrig::DenormalsOff ftz;
    const std::vector<int> blocks[] = {{128}, {1, 17, 256, 64, 3}};
    for (const Case& c : kCases)
        for (float fs : fxrig::kRates)
            for (const auto& pattern : blocks) {
                SCOPED_TRACE(testing::Message() << c.id << " right knobs " << c.right.size() << " at " << fs
                                                << " blocks from " << pattern[0]);
                const Channels alone = run(c, fs, false, pattern);
                const Channels joint = run(c, fs, true, pattern);
                EXPECT_TRUE(same(alone[0], joint[0]));
                EXPECT_TRUE(same(alone[1], joint[1]));
                EXPECT_GT(fxrig::rmsOf(joint[1], 0, joint[1].size()), 1e-4);
            }
}
