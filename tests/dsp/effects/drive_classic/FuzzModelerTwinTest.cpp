// The fuzz modeler's two channel instances in one pass leave each channel as running its
// instance alone does, bit for bit: different knobs per channel, knob moves that start glides,
// ragged blocks, a power cycle, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
using fxrig::Knobs;

// Quieter noise, a longer stream and right-channel knobs moved mid-stream.
fxrig::TwinCase fuzz(const char* what, Knobs left, Knobs right, Knobs moveRight) {
    fxrig::TwinCase c{"ZA2.FuzzModeler", std::move(left), std::move(right), what};
    c.seconds = 0.25f;
    c.seed = 91u;
    c.gain = 0.3f;
    c.moveRight = std::move(moveRight);
    return c;
}

const fxrig::TwinCase kCases[] = {
    fuzz("Ge faces, defaults", {}, {}, {{2, 0.9f}}),
    fuzz("Ge faces, knobs apart", {{2, 0.9f}, {6, 0.8f}}, {{2, 0.1f}, {11, 0.7f}}, {{3, 0.8f}}),
    fuzz("Si faces, one Modern", {{4, 0.2f}, {1, 1.f}}, {{4, 0.2f}, {2, 0.8f}, {3, 0.7f}}, {{2, 0.2f}}),
    fuzz("Si faces, both Modern", {{4, 0.2f}, {1, 1.f}, {3, 0.6f}}, {{4, 0.2f}, {1, 1.f}}, {{12, 0.9f}}),
    fuzz("Si against Ge", {{4, 0.2f}}, {}, {{4, 0.2f}}),
    fuzz("Muff", {{4, 0.1f}}, {{4, 0.1f}, {2, 0.3f}}, {{2, 0.7f}}),
    fuzz("no circuit, octave only", {{4, 0.5f}}, {{4, 0.5f}, {1, 1.f}}, {{0, 0.f}}),
};
} // namespace

TEST(FuzzModelerTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
