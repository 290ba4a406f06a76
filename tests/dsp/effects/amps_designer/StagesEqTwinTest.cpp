// The designer EQs: their two channel instances in one pass leave each channel as running its
// instance alone does, bit for bit: five to eight bands on (the cascades that share one
// wavefront), other gains per channel, a band switched off on one side mid-stream, host blocks
// around the wavefront's shortest, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
// Bands [0, count) on, each with its own gain and frequency; the right side's gains shifted.
fxrig::Knobs bandsOn(int count, float shift) {
    fxrig::Knobs k;
    for (int b = 0; b < count; ++b) {
        k.push_back({2 + 4 * b, float(b % 3) * 4.f - 5.f + shift});
        k.push_back({3 + 4 * b, 80.f * float(b + 1) * float(b + 1)});
        k.push_back({4 + 4 * b, 0.5f + 0.3f * float(b)});
        k.push_back({5 + 4 * b, 1.f});
    }
    return k;
}

fxrig::TwinCase eqCase(const char* id, const char* what, int count, fxrig::Knobs moveRight) {
    return fxrig::apartCase(id, what, 23u, bandsOn(count, 0.f), bandsOn(count, 2.5f), std::move(moveRight), {15, 16, 13, 14, 40});
}

const fxrig::TwinCase kCases[] = {
    eqCase("zema.eq", "eight bands", 8, {{2, 9.f}}),
    eqCase("zema.eq", "seven bands, one off mid-stream", 7, {{5, 0.f}}),
    eqCase("zema.eq", "six bands", 6, {{10, -7.f}, {0, 0.6f}}),
    eqCase("zema.eq", "five bands, one more on mid-stream", 5, {{25, 1.f}}),
    eqCase("zema.eq5", "five bands", 5, {{6, -3.f}}),
    eqCase("zema.eq5", "three bands", 3, {{1, 0.3f}}),
    // Fewer than two bands on, or not the same count: each side alone within the joint call.
    eqCase("zema.eq", "no band on, mix and level apart, one turned on", 0, {{5, 1.f}}),
    eqCase("zema.eq", "one band on, one more on mid-stream", 1, {{9, 1.f}}),
    eqCase("zema.eq5", "no band on, then one", 0, {{13, 1.f}}),
    fxrig::movedCase("zema.eq", "two bands against three", 23u, bandsOn(2, 0.f), bandsOn(3, 1.5f), {{13, 0.f}}),
    fxrig::movedCase("zema.eq5", "mix and level apart, no band", 23u, {{0, 0.3f}, {1, 0.8f}}, {{0, 0.9f}, {1, 0.1f}},
                     {{0, 0.f}}),
    fxrig::movedCase("zema.peaveyeq", "knobs apart", 23u, {{0, 0.2f}, {3, 0.9f}, {8, 0.7f}},
                     {{1, 0.8f}, {5, 0.1f}}, {{7, 0.95f}, {2, 0.3f}}),
};
} // namespace

// Handed its input buffers as the outputs, the joint pass (whose cascades then overwrite their
// input) keeps the bits of each channel alone on separate buffers.
TEST(EqTwins, InPlaceJointPassEqualsSeparateBuffers) {
    struct Case {
        const char* id;
        fxrig::Knobs left, right;
    };
    const Case cases[] = {
        {"zema.eq", bandsOn(0, 0.f), {{0, 0.4f}}},
        {"zema.eq", bandsOn(1, 0.f), bandsOn(1, 3.f)},
        {"zema.eq", bandsOn(6, 0.f), bandsOn(6, 2.f)},
        {"zema.eq5", bandsOn(2, 0.f), bandsOn(3, 1.f)},
        {"zema.peaveyeq", {{0, 0.2f}, {8, 0.7f}}, {{4, 0.9f}}},
        {"zemaOne.ExToneControl", {{1, 0.2f}}, {{1, 0.7f}}},
        {"zemaOne.ExToneControl", {{0, 0.001f}}, {{0, 0.003f}}},
        {"zemaOne.ExToneSwitch", {{1, 1.f}}, {{1, 1.f}}},
        {"zemaOne.ExToneSwitch", {{1, 1.f}}, {{1, 0.f}}},
    };
    const fxrig::DenormalsOff ftz;
    const std::vector<int> blocks = {1, 17, 256, 64, 3, 16, 7, 128};
    for (const Case& c : cases)
        for (float fs : fxrig::kRates) {
            SCOPED_TRACE(testing::Message() << c.id << " at " << fs);
            const fxrig::Channels x = fxrig::noiseChannels(2, size_t(fs * 0.1f), 31u);
            fxrig::Channels y[2];
            for (int joint = 0; joint < 2; ++joint) {
                fxrig::EffectRig rig(c.id, fxrig::Setup{fs, 2});
                fxrig::setTwins(rig, joint == 1, c.left, c.right);
                rig.powerOn();
                y[joint] = rig.render(x, blocks, joint == 1);
            }
            for (size_t ch = 0; ch < 2; ++ch) EXPECT_TRUE(fxrig::sameBits(y[0][ch], y[1][ch])) << "channel " << ch;
        }
}

TEST(EqTwins, JointPassEqualsEachChannelAlone) {
    fxrig::TwinCase peavey = kCases[std::size(kCases) - 1];
    peavey.patterns = {{128}, {16}, {1, 17, 256, 64, 3}, {15, 16, 13, 14, 40}};
    fxrig::expectTwinsMatchAlone(kCases, std::size(kCases) - 1);
    fxrig::expectTwinsMatchAlone(&peavey, 1);
}
