// The second engine's tone stack: its two channel instances in one pass leave each channel as
// running its instance alone does, bit for bit: other models and knobs per channel (banks of
// other lengths side by side), the two-section model beside a three-section one, knob moves
// mid-stream, ragged blocks, a power cycle, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
const char* const kId = "zemaOne.Tonestack";

const fxrig::TwinCase kCases[] = {
    fxrig::movedCase(kId, "defaults", 31u, {}, {}, {{1, 0.9f}}),
    fxrig::movedCase(kId, "knobs apart", 31u, {{1, 0.1f}, {2, 0.8f}, {3, 0.3f}}, {{1, 0.7f}, {3, 0.95f}}, {{2, 0.2f}}),
    fxrig::movedCase(kId, "models apart", 31u, {{0, 0.002f}}, {{0, 0.004f}, {3, 0.8f}}, {{0, 0.003f}}),
    fxrig::movedCase(kId, "treble up on both", 31u, {{3, 0.8f}}, {{1, 0.3f}, {3, 0.7f}}, {{3, 0.95f}}),
    fxrig::movedCase(kId, "the fifth model on both", 31u, {{0, 0.004f}, {3, 0.8f}}, {{0, 0.004f}, {1, 0.2f}},
                     {{3, 0.3f}, {2, 0.9f}}),
    fxrig::movedCase(kId, "two sections", 31u, {{0, 0.001f}, {1, 0.2f}}, {{0, 0.001f}, {3, 0.9f}}, {{1, 0.6f}}),
    fxrig::movedCase(kId, "two sections beside three", 31u, {{0, 0.001f}}, {{0, 0.003f}}, {{0, 0.001f}}),
};
} // namespace

TEST(TonestackTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
