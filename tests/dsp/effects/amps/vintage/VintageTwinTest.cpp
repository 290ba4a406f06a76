// Vintage amps whose two channel instances run in one pass: each channel comes out as running
// its instance alone does, bit for bit, with different knobs per channel, varying blocks, a
// power cycle and one channel's spring stopped and restarted mid-stream (its rate bridge then
// stands at another phase than the other channel's).
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
using fxrig::Knobs;

// pause: knob set to 0 on the right channel for a stretch (-1: none).
fxrig::TwinCase blackFace(const char* what, Knobs left, Knobs right, int pause) {
    fxrig::TwinCase c{"ZA2.BlackFace", std::move(left), std::move(right), what};
    c.seconds = 0.25f;
    c.seed = 41u;
    c.pause = pause;
    return c;
}

// BlackFace knobs: volume, bass, treble, reverb, master.
const fxrig::TwinCase kCases[] = {
    blackFace("defaults", {}, {}, -1),
    blackFace("reverb paused on one side", {{3, 1.f}, {0, 0.9f}}, {{3, 0.4f}, {1, 0.1f}, {4, 0.8f}}, 3),
    blackFace("one spring off: each runs alone", {{3, 0.f}}, {{3, 0.7f}, {2, 0.9f}}, -1),
    // DualShowman knobs: bright, input, bass, middle, treble, peak, volume, vibrato, speed,
    // intensity; bright and vibrato on one side only, then both, then the other way round.
    fxrig::movedCase("ZA2.DualShowman", "bright and vibrato differ", 23u, {{0, 1.f}, {1, 0.8f}, {7, 0.f}},
                     {{0, 0.f}, {2, 0.9f}, {6, 0.3f}, {7, 1.f}, {9, 0.7f}}, {{0, 1.f}, {4, 0.1f}, {7, 0.f}}),
    fxrig::movedCase("ZA2.DualShowman", "both bright, both vibrato", 29u, {{0, 1.f}, {7, 1.f}, {8, 0.9f}},
                     {{0, 1.f}, {7, 1.f}, {5, 0.2f}, {3, 0.f}}, {{6, 0.9f}, {1, 0.1f}}),
};
} // namespace

TEST(VintageTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
