/*
 * Checks the two routing effects that sit around the middle section: with two channels they swap
 * buffers 1 and 2 and leave 0 and 3 alone, and in mono they pass buffers 0 and 2 straight through.
 * Samples are compared exactly once the power-on fade is over, both with separate buffers and in
 * place.
 */
#include <gtest/gtest.h>

#include "support/EffectRig.h"
#include "support/RateGuard.h"

using namespace routingtest;

namespace {
// Each buffer gets its own frequency and amplitude, so a misplaced one cannot pass for another.
std::vector<std::vector<float>> fourSignals(int n) {
    return {sine(100.0, 44100.0, n, 0.1f), sine(200.0, 44100.0, n, 0.2f), sine(300.0, 44100.0, n, 0.3f),
            sine(400.0, 44100.0, n, 0.4f)};
}
} // namespace

TEST(MiddleRouting, SwapsPathMajorAndChannelMajorOrder) {
    for (const char* id : {"ZA2.MiddleFxInputRouting", "ZA2.MiddleFxOutputRouting"}) {
        Rig rig(id, 2);
        const auto s = fourSignals(4096);
        const auto out = rig.run(s);
        for (size_t i = 2048; i < 4096; ++i) {
            ASSERT_EQ(out[0][i], s[0][i]) << id;
            ASSERT_EQ(out[1][i], s[2][i]) << id;
            ASSERT_EQ(out[2][i], s[1][i]) << id;
            ASSERT_EQ(out[3][i], s[3][i]) << id;
        }
        // Applied twice: the original order.
        Rig back(id, 2);
        // The swap is its own inverse. This first run uses up the power-on fade of the second
        // effect, which is why the next result can be compared from sample 0.
        back.run(out); // settle fades
        const auto twice = back.run(rig.run(s));
        for (size_t i = 0; i < 4096; ++i)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(twice[size_t(k)][i], s[size_t(k)][i]) << id << " buffer " << k;
    }
}

TEST(MiddleRouting, InPlaceSwap) {
    DSPLib::MultiChannelFx fx("ZA2.MiddleFxInputRouting");
    fx.setChannels(2);
    fx.powerOn(true);
    auto s = fourSignals(4096);
    const auto orig = s;
    for (int pos = 0; pos < 4096; pos += 512) {
        // The same pointers serve as input and output, so writing buffer 1 before saving it would
        // lose the data that buffer 2 needs.
        float* io[4] = {s[0].data() + pos, s[1].data() + pos, s[2].data() + pos, s[3].data() + pos};
        DSPLib::MultiChannelFx::ProcessParam p{2, 512, io, io, nullptr};
        fx.process(p);
    }
    for (size_t i = 1024; i < 4096; ++i) {
        ASSERT_EQ(s[1][i], orig[2][i]);
        ASSERT_EQ(s[2][i], orig[1][i]);
    }
}

TEST(MiddleRouting, MonoCopiesAndLargeBlocks) {
    Rig rig("ZA2.MiddleFxOutputRouting", 1);
    const auto s = fourSignals(20000);
    // The sentinel 5 shows which buffers are written: in mono, 1 and 3 must still hold it.
    const auto out = rig.run(s, 8192, 5.f); // larger than the largest host block
    for (size_t i = 8192; i < s[0].size(); ++i) { // past the power-on block
        ASSERT_EQ(out[0][i], s[0][i]);
        ASSERT_EQ(out[2][i], s[2][i]);
        ASSERT_EQ(out[1][i], 5.f);
        ASSERT_EQ(out[3][i], 5.f);
    }
    EXPECT_EQ(rig.fx->getNumParameters(), 1);
    rig.fx->setParameter(0, 0.3f);
    EXPECT_FLOAT_EQ(rig.fx->getParameter(0), 0.3f);
    EXPECT_EQ(rig.fx->getParameterText(0), L"3.0");
}
