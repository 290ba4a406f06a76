// The second engine's extra tone controls: their two channel instances in one pass leave each
// channel as running its instance alone does, bit for bit: every type, tone knobs apart, a
// type changed on one side mid-stream, short and ragged host blocks, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
fxrig::TwinCase toneCase(const char* what, fxrig::Knobs left, fxrig::Knobs right, fxrig::Knobs moveRight) {
    fxrig::TwinCase c = fxrig::movedCase("zemaOne.ExToneControl", what, 47u, std::move(left), std::move(right),
                                         std::move(moveRight));
    c.patterns = {{128}, {16}, {1, 17, 256, 64, 3}, {7, 8, 9, 16, 40}};
    return c;
}

const fxrig::TwinCase kCases[] = {
    toneCase("defaults", {}, {}, {{1, 0.9f}}),
    toneCase("tones apart", {{1, 0.2f}}, {{1, 0.8f}}, {{1, 0.4f}}),
    toneCase("second type", {{0, 0.001f}, {1, 0.3f}}, {{0, 0.001f}, {1, 0.7f}}, {{0, 0.002f}}),
    toneCase("third and fourth types", {{0, 0.002f}, {1, 0.6f}}, {{0, 0.003f}, {1, 0.1f}}, {{0, 0.002f}}),
    // One filter: each side alone within the joint call; a side switched off copies.
    [] {
        fxrig::TwinCase c = toneCase("bright switch on, one side off mid-stream", {{1, 1.f}}, {{1, 1.f}}, {{1, 0.f}});
        c.id = "zemaOne.ExToneSwitch";
        return c;
    }(),
    [] {
        fxrig::TwinCase c = toneCase("bright switch off, one side on mid-stream", {}, {}, {{1, 1.f}});
        c.id = "zemaOne.ExToneSwitch";
        return c;
    }(),
};
} // namespace

TEST(ExToneTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
