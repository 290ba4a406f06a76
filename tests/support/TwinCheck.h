#pragma once
// The joint two-channel pass against each channel run alone: an id's stereo holder is driven
// twice over the same stream (joint pass off, then on) with its own knobs per channel, ragged
// block patterns, optional mid-stream knob moves, a power cycle and every rate; each channel's
// output must keep its bits.
#include "support/EffectRig.h"

#include <algorithm>
#include <functional>

namespace fxrig {

struct TwinCase {
    const char* id;
    Knobs left, right;                 // per channel, after the defaults
    const char* what = nullptr;        // for the trace (default: the id)
    float seconds = 0.2f;              // length of each stretch of noise
    uint32_t seed = 17u;
    float gain = 1.f;                  // scales the noise
    Knobs moveRight = {};              // set on the right channel after the first stretch
    int pause = -1;                    // knob zeroed on the right channel for a stretch (-1: none)
    std::vector<int> offBlocks = {};   // blocks while powered off (empty: the pattern)
    std::vector<int> againBlocks = {37, 128, 5};
    std::vector<std::vector<int>> patterns = {{128}, {1, 17, 256, 64, 3}};
    double floor = 1e-4;               // the right channel's joint output must pass this rms
    bool channelsDiffer = false;       // the two channels' joint outputs must differ
    std::function<void(EffectRig&)> prepare = {}; // after making the rig, before the knobs
};

// A case whose right-channel knobs move after the first stretch.
inline TwinCase movedCase(const char* id, const char* what, uint32_t seed, Knobs left, Knobs right, Knobs moveRight) {
    TwinCase c{id, std::move(left), std::move(right), what};
    c.seed = seed;
    c.moveRight = std::move(moveRight);
    return c;
}

// A moved case whose channels must come out apart, over whole, 16-sample and ragged host blocks
// and one more pattern of short blocks around the form changes the stage has.
inline TwinCase apartCase(const char* id, const char* what, uint32_t seed, Knobs left, Knobs right, Knobs moveRight,
                          std::vector<int> shortBlocks) {
    TwinCase c = movedCase(id, what, seed, std::move(left), std::move(right), std::move(moveRight));
    c.patterns = {{128}, {16}, {1, 17, 256, 64, 3}, std::move(shortBlocks)};
    c.channelsDiffer = true;
    return c;
}

inline void appendChannels(Channels& to, const Channels& from) {
    for (size_t ch = 0; ch < to.size(); ++ch) to[ch].insert(to[ch].end(), from[ch].begin(), from[ch].end());
}

// One run of the case's stream with the joint pass on or off. With holdMoves, the moved knobs
// are set again to the values they hold instead, the same calls without the change.
inline Channels runTwins(const TwinCase& c, float fs, bool twins, const std::vector<int>& blocks,
                         bool holdMoves = false) {
    EffectRig rig(c.id, Setup{fs, 2});
    if (c.prepare) c.prepare(rig);
    setTwins(rig, twins, c.left, c.right);
    DSPLib::MultiChannelFx& h = *rig.holder();
    rig.powerOn();
    Channels in = noiseChannels(2, size_t(fs * c.seconds), c.seed);
    if (c.gain != 1.f)
        for (auto& ch : in)
            for (float& v : ch) v *= c.gain;
    Channels out = rig.render(in, blocks);
    if (!c.moveRight.empty()) {
        for (const auto& [i, v] : c.moveRight) h.setParameter(i, holdMoves ? h.getParameter(i, 1) : v, 1);
        appendChannels(out, rig.render(in, blocks));
    }
    if (c.pause >= 0) {
        const float keep = h.getParameter(c.pause, 1);
        h.setParameter(c.pause, 0.f, 1);
        appendChannels(out, rig.render(in, {37, 5}));
        h.setParameter(c.pause, keep, 1);
        appendChannels(out, rig.render(in, blocks));
    }
    rig.effect().powerOn(false);
    appendChannels(out, rig.render(in, c.offBlocks.empty() ? blocks : c.offBlocks));
    rig.powerOn();
    appendChannels(out, rig.render(in, c.againBlocks));
    return out;
}

// Every case at every rate and block pattern: joint and alone give the same bits per channel.
inline void expectTwinsMatchAlone(const TwinCase* cases, size_t count) {
    const DenormalsOff ftz;
    for (size_t k = 0; k < count; ++k) {
        const TwinCase& c = cases[k];
        for (float fs : kRates)
            for (const auto& pattern : c.patterns) {
                SCOPED_TRACE(testing::Message() << (c.what ? c.what : c.id) << " (case " << k << ") at " << fs
                                                << " blocks from " << pattern[0]);
                const Channels alone = runTwins(c, fs, false, pattern);
                const Channels joint = runTwins(c, fs, true, pattern);
                EXPECT_TRUE(sameBits(alone[0], joint[0]));
                EXPECT_TRUE(sameBits(alone[1], joint[1]));
                if (c.channelsDiffer) {
                    EXPECT_FALSE(sameBits(joint[0], joint[1]));
                }
                EXPECT_GT(rmsOf(joint[1], 0, joint[1].size()), c.floor);
            }
        // The right channel's moves must reach its output within their stretch, or the case
        // proves nothing about the joint pass after them.
        if (!c.moveRight.empty()) {
            SCOPED_TRACE(testing::Message() << (c.what ? c.what : c.id) << " (case " << k << "): the moves reach the output");
            const Channels moved = runTwins(c, 48000.f, true, c.patterns[0]);
            const Channels held = runTwins(c, 48000.f, true, c.patterns[0], true);
            const auto n = std::ptrdiff_t(48000.f * c.seconds);
            ASSERT_EQ(moved[1].size(), held[1].size());
            EXPECT_FALSE(std::equal(moved[1].begin() + n, moved[1].begin() + 2 * n, held[1].begin() + n));
        }
    }
}
template <size_t N>
void expectTwinsMatchAlone(const TwinCase (&cases)[N]) {
    expectTwinsMatchAlone(cases, N);
}

} // namespace fxrig
