// The second engine's power amp: its two channel instances in one pass leave each channel as
// running its instance alone does, bit for bit: different knobs per channel, post filters and
// bands on one side only, knob moves mid-stream, ragged blocks, a power cycle, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
const char* const kId = "zemaOne.Poweramp";

const fxrig::TwinCase kCases[] = {
    fxrig::movedCase(kId, "defaults", 57u, {}, {}, {{1, 0.9f}}),
    fxrig::movedCase(kId, "masters apart", 57u, {{1, 0.8f}, {2, 0.003f}}, {{1, 0.2f}, {2, 0.001f}, {5, 12.f}}, {{2, 0.004f}}),
    fxrig::movedCase(kId, "bias and drive apart", 57u, {{5, 20.f}, {11, -3.f}, {10, 0.2f}}, {{5, 6.f}, {12, 0.5f}}, {{11, 2.f}}),
    fxrig::movedCase(kId, "post filters on one side", 57u, {{15, 1.f}, {14, 150.f}, {17, 1.f}, {16, 4000.f}}, {}, {{17, 1.f}}),
    fxrig::movedCase(kId, "bands on both, different", 57u, {{22, 1.f}, {18, 6.f}, {19, 900.f}},
             {{27, 1.f}, {26, 1.f}, {24, 2500.f}, {23, -4.f}}, {{32, 1.f}, {31, 2.f}}),
};
} // namespace

TEST(PowerampTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
