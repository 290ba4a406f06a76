// The second engine's preamp: its two channel instances in one pass leave each channel as
// running its instance alone does, bit for bit: different knobs per channel, post filters and
// bands on one side only, knob moves mid-stream, ragged blocks, a power cycle, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

#include "dsp/effects/amps_designer/PreampMultiBand.h"
#include "dsp/effects/amps_designer/PreampTubeStages.h"

namespace {
const char* const kId = "zemaOne.Preamp";

const fxrig::TwinCase kCases[] = {
    fxrig::movedCase(kId, "defaults", 58u, {}, {}, {{1, 0.9f}}),
    fxrig::movedCase(kId, "knobs apart, a glide", 58u, {{1, 0.9f}, {2, 0.003f}}, {{1, 0.2f}, {2, 0.001f}}, {{1, 0.7f}}),
    fxrig::movedCase(kId, "dual on one side", 58u, {{0, 0.001f}, {3, 0.8f}, {4, 0.004f}}, {{7, 6.f}}, {{0, 0.001f}}),
    fxrig::movedCase(kId, "biases apart", 58u, {{14, 0.1f}, {15, -2.f}}, {{48, -0.1f}, {49, 1.f}, {41, 9.f}}, {{15, 0.5f}}),
    fxrig::movedCase(kId, "a post filter on one side", 58u, {{18, 1.f}, {17, 200.f}}, {}, {{52, 1.f}}),
    fxrig::movedCase(kId, "dual on both sides, voicings apart", 58u, {{0, 0.001f}, {2, 0.004f}, {3, 0.7f}},
                     {{0, 0.001f}, {4, 0.002f}, {1, 0.3f}}, {{2, 0.005f}}),
    // The band dynamics apart: an expander or a compressor on one side only, a ratio of 1 (the
    // plain make-up gain) against a compressor, switched mid-stream.
    fxrig::movedCase(kId, "dynamics apart", 58u, {{79, 0.f}, {81, 1.f}, {85, 3.f}}, {{78, 0.f}, {80, 0.02f}, {81, 4.f}},
                     {{79, 0.f}, {78, 1.f}}),
    fxrig::movedCase(kId, "dynamics switched on one side", 58u, {{1, 0.9f}, {92, 0.05f}, {93, 3.f}},
                     {{77, 0.f}, {86, 0.03f}, {87, 1.f}}, {{77, 1.f}, {87, 6.f}}),
};
} // namespace

TEST(PreampTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }

// The forms a machine without AVX2 and FMA (or without AVX) takes: plain sums, four lanes and
// cascades section by section.
TEST(PreampTwins, JointPassEqualsEachChannelAloneWithPlainSums) {
    const bool wide = PreampTubeStages::wideLanes, fused = PreampTubeStages::fusedLanes;
    const bool split = PreampMultiBand::fusedSplit, lanes = Designer::cascadeLanes;
    PreampTubeStages::fusedLanes = false;
    PreampMultiBand::fusedSplit = false;
    fxrig::expectTwinsMatchAlone(kCases);
    PreampTubeStages::wideLanes = false;
    Designer::cascadeLanes = false;
    fxrig::expectTwinsMatchAlone(kCases);
    PreampTubeStages::wideLanes = wide;
    PreampTubeStages::fusedLanes = fused;
    PreampMultiBand::fusedSplit = split;
    Designer::cascadeLanes = lanes;
}
