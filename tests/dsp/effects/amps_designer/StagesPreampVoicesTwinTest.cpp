// The designer's preamp, blues preamp and bass preamp: their two channel instances in one pass
// leave each channel as running its instance alone does, bit for bit: knobs and filters apart
// per channel, the blues voicing on one side only, knob moves mid-stream, short and ragged host
// blocks, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
fxrig::TwinCase preCase(const char* id, const char* what, fxrig::Knobs left, fxrig::Knobs right,
                        fxrig::Knobs moveRight) {
    return fxrig::apartCase(id, what, 43u, std::move(left), std::move(right), std::move(moveRight), {7, 8, 9, 16, 40});
}

const fxrig::TwinCase kCases[] = {
    preCase("zema.preamp", "high cuts apart", {{17, 0.8f}, {13, 0.7f}}, {{17, 0.2f}, {14, 0.7f}}, {{17, 0.5f}}),
    preCase("zema.preamp", "filters on one side", {{0, 1.f}, {1, 0.8f}, {18, 1.f}, {9, 1.f}}, {{16, 0.6f}},
            {{2, 1.f}, {20, 1.f}}),
    preCase("zema.bluespreamp", "knobs apart", {{0, 0.8f}}, {{1, 0.3f}, {11, 1.f}}, {{11, 0.f}}),
    preCase("zema.bluespreamp", "voicing on both", {{11, 1.f}, {2, 0.7f}}, {{11, 1.f}, {3, 0.2f}}, {{11, 0.f}}),
    preCase("zema.basspreamp", "eq apart", {{0, 0.9f}, {2, 0.2f}, {11, 0.4f}}, {{1, 0.8f}, {3, 0.1f}, {7, 1.f}},
            {{0, 0.3f}, {11, 0.9f}}),
};
} // namespace

TEST(PreampVoicesTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
