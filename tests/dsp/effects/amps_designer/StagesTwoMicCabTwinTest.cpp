// The two-microphone cabinets: their two channel instances in one call leave each channel as
// running its instance alone does, bit for bit: microphone types of other cascade lengths per
// side, the second microphone on one side only and on both, positions, levels and mutes apart
// and moved mid-stream, both cabinet kinds, ragged blocks, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
// Knobs: 4 and 10 the microphones' types (10 at 0: the second one off), 7..9 and 13..15 their
// positions, 5 and 11 their levels, 6 and 12 their mutes, 2 the master level.
fxrig::TwinCase micCase(const char* id, const char* what, fxrig::Knobs left, fxrig::Knobs right,
                        fxrig::Knobs moveRight) {
    return fxrig::apartCase(id, what, 41u, std::move(left), std::move(right), std::move(moveRight), {15, 16, 13, 14, 40});
}

const fxrig::TwinCase kCases[] = {
    micCase("zema.cab2", "defaults, level moved", {}, {}, {{5, 0.6f}}),
    micCase("zema.cab2", "types apart", {{4, 0.002f}}, {{4, 0.003f}}, {{4, 0.001f}}),
    micCase("zema.cab2", "second microphone on one side", {{10, 0.002f}}, {}, {{10, 0.004f}}),
    micCase("zema.cab2", "both microphones, positions apart", {{10, 0.001f}, {7, 0.9f}, {14, 0.1f}},
            {{10, 0.001f}, {13, 0.3f}, {9, 0.7f}}, {{15, 0.9f}, {12, 1.f}}),
    micCase("zema.cab2", "second types apart, then off", {{10, 0.004f}, {4, 0.f}}, {{10, 0.002f}}, {{10, 0.f}}),
    micCase("zema.cab2celestion", "defaults, position moved", {}, {}, {{8, 0.9f}}),
    micCase("zema.cab2celestion", "cores apart", {{4, 0.004f}, {10, 0.f}}, {{4, 0.002f}, {11, 0.4f}},
            {{10, 0.003f}, {6, 1.f}}),
};
} // namespace

TEST(TwoMicCabTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases, std::size(kCases)); }
