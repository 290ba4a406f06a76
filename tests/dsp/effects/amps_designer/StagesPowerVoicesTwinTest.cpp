// The designer's power amps (blues, bass, glassy, metal, crunch and the plain one): their two
// channel instances in one pass leave each channel as running its instance alone does, bit for
// bit: both presence paths (five and six filters after the tubes), the tweed boost on both
// sides or one, resonance and knobs apart,
// a path switched on one side mid-stream, host blocks around the wavefront's shortest, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
fxrig::TwinCase voiceCase(const char* id, const char* what, fxrig::Knobs left, fxrig::Knobs right,
                          fxrig::Knobs moveRight) {
    return fxrig::apartCase(id, what, 41u, std::move(left), std::move(right), std::move(moveRight), {9, 10, 11, 12, 16, 40});
}

const fxrig::TwinCase kCases[] = {
    voiceCase("zema.bluespoweramp", "focus, knobs apart", {{10, 0.8f}, {9, 0.3f}}, {{10, 0.2f}, {13, 1.f}},
              {{10, 0.6f}}),
    voiceCase("zema.bluespoweramp", "open, tweed on both", {{6, 1.f}, {7, 1.f}, {4, 0.7f}},
              {{6, 1.f}, {7, 1.f}, {11, 0.9f}, {1, 0.002f}}, {{9, 0.9f}}),
    voiceCase("zema.bluespoweramp", "tweed on one side, presence switched", {{7, 1.f}}, {{0, 0.8f}, {12, 0.2f}},
              {{6, 1.f}, {7, 1.f}}),
    voiceCase("zema.basspoweramp", "knobs apart", {{10, 0.9f}, {9, 1.f}}, {{10, 0.3f}, {0, 0.002f}}, {{7, 1.f}}),
    voiceCase("zema.basspoweramp", "modern on both", {{7, 1.f}, {10, 0.4f}}, {{7, 1.f}, {8, 0.9f}}, {{10, 0.8f}}),
    voiceCase("zema.glassypoweramp", "knobs apart", {{8, 0.9f}}, {{8, 0.2f}, {1, 0.9f}}, {{7, 1.f}}),
    voiceCase("zema.glassypoweramp", "modern on both", {{7, 1.f}, {8, 0.5f}}, {{7, 1.f}, {6, 0.8f}}, {{8, 0.1f}}),
    voiceCase("zema.poweramp", "knobs apart", {{14, 0.9f}, {12, 1.f}}, {{14, 0.3f}, {0, 0.8f}, {6, 0.2f}}, {{11, 1.f}}),
    voiceCase("zema.poweramp", "modern on both", {{11, 1.f}, {14, 0.6f}}, {{11, 1.f}, {13, 0.8f}}, {{14, 0.1f}}),
    // The metal and crunch power amps: control spans of 32 frames across the host's blocks.
    voiceCase("zema.metalpoweramp", "knobs apart", {{3, 0.8f}, {4, 0.3f}}, {{3, 0.2f}, {5, 0.9f}}, {{4, 0.9f}}),
    voiceCase("zema.metalpoweramp", "single ended against push-pull, shelf switched", {{0, 0.2f}}, {{6, 1.f}},
              {{6, 0.f}}),
    voiceCase("zema.crunchpoweramp", "knobs apart, shelf on one side", {{4, 0.9f}, {7, 0.2f}}, {{4, 0.2f}, {9, 1.f}},
              {{9, 0.f}}),
    voiceCase("zema.crunchpoweramp", "single ended on both", {{1, 0.1f}}, {{1, 0.2f}, {3, 0.7f}}, {{1, 0.9f}}),
};
} // namespace

TEST(PowerVoicesTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
