// The first-generation cabinet stage: its two channel instances in one call leave each channel
// as running its instance alone does, bit for bit: no cabinet (the level alone), a built-in
// response, a modelled cabinet, the two sides on different cabinets, microphone, blend and
// position apart, a cabinet chosen on one side mid-stream, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

namespace {
// Cabinet codes: 0.001 is a built-in response, 0.015 and 0.020 modelled cabinets.
constexpr float kResponse = 0.001f, kModelOne = 0.015f, kModelSix = 0.020f;

fxrig::TwinCase cabCase(const char* what, fxrig::Knobs left, fxrig::Knobs right, fxrig::Knobs moveRight) {
    return fxrig::apartCase("zema.cab", what, 29u, std::move(left), std::move(right), std::move(moveRight),
                            {15, 16, 13, 14, 40});
}

const fxrig::TwinCase kCases[] = {
    cabCase("no cabinet, levels apart, then a response on one side", {{2, 0.3f}}, {{2, 0.8f}}, {{0, kResponse}}),
    cabCase("a response, microphones apart", {{0, kResponse}}, {{0, kResponse}, {1, 1.f}}, {{2, 0.9f}}),
    cabCase("modelled cabinets apart, blend moved", {{0, kModelOne}, {5, 0.2f}}, {{0, kModelSix}, {5, 0.7f}},
            {{5, 0.f}}),
    cabCase("a model against a response, position moved", {{0, kModelOne}, {3, 0.1f}},
            {{0, kResponse}, {4, 0.9f}}, {{3, 0.8f}, {0, kModelSix}}),
    cabCase("models on both, then none on one side", {{0, kModelSix}, {1, 1.f}}, {{0, kModelOne}, {2, 0.6f}},
            {{0, 0.f}}),
};
} // namespace

TEST(CabTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases, std::size(kCases)); }

// Handed its input buffers as the outputs, the joint pass keeps the bits of each channel alone
// on separate buffers.
TEST(CabTwins, InPlaceJointPassEqualsSeparateBuffers) {
    struct Case {
        fxrig::Knobs left, right;
    };
    const Case cases[] = {
        {{{2, 0.2f}}, {{2, 0.9f}}},
        {{{0, kResponse}}, {{0, kModelOne}}},
        {{{0, kModelSix}, {5, 0.4f}}, {{0, kModelSix}, {3, 0.9f}}},
    };
    const fxrig::DenormalsOff ftz;
    const std::vector<int> blocks = {1, 17, 256, 64, 3, 16, 7, 128};
    for (const Case& c : cases)
        for (float fs : fxrig::kRates) {
            SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " at " << fs);
            const fxrig::Channels x = fxrig::noiseChannels(2, size_t(fs * 0.1f), 37u);
            fxrig::Channels y[2];
            for (int joint = 0; joint < 2; ++joint) {
                fxrig::EffectRig rig("zema.cab", fxrig::Setup{fs, 2});
                fxrig::setTwins(rig, joint == 1, c.left, c.right);
                rig.powerOn();
                y[joint] = rig.render(x, blocks, joint == 1);
            }
            for (size_t ch = 0; ch < 2; ++ch) EXPECT_TRUE(fxrig::sameBits(y[0][ch], y[1][ch])) << "channel " << ch;
        }
}
