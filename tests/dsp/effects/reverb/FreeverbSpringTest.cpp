#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FreeverbSpring.h"

#include <gtest/gtest.h>

using namespace rvtest;

namespace {

// Level 0: the output is the clean input bit for bit, mono and stereo, and the caller's input
// buffers are left as they were.
TEST(FirstGenerationSpring, LevelZeroReturnsTheCleanInput) {
    for (int channels : {1, 2}) {
        Fx f("SpringReverb", 44100.f, channels);
        f.fx.setParameter(1, 0.f);
        const Channels x = noise(channels, 6000, 7);
        EXPECT_EQ(f.render(x, 100), x) << channels;
        EXPECT_EQ(f.render(x, 100, true), x) << channels << " in place";
        // Separate buffers: the input stays untouched.
        std::vector<float> in0 = x[0], in1 = channels > 1 ? x[1] : x[0], o0(6000), o1(6000);
        float* pi[2] = {in0.data(), in1.data()};
        float* po[2] = {o0.data(), o1.data()};
        DSPLib::MultiChannelFx::ProcessParam p{channels, 6000, pi, po, nullptr};
        f.fx.process(p);
        EXPECT_EQ(in0, x[0]);
        if (channels > 1) {
            EXPECT_EQ(in1, x[1]);
        }
    }
}

// Each channel adds the wet signal to its own clean input: the dry part is not the boosted,
// attenuated input stage.
TEST(FirstGenerationSpring, StereoDryIsTheCleanInput) {
    Fx f("SpringReverb", 44100.f, 2);
    f.fx.setParameter(1, 0.f);
    f.render(Channels(2, std::vector<float>(4096, 0.f)), 256);
    const auto tone = sine(8192, 44100.f, 3550.f);
    const Channels y = f.render(Channels{tone, tone}, 256);
    EXPECT_NEAR(rms(y[0], 4096, 8192) / rms(tone, 4096, 8192), 1.0, 1e-6);
}

TEST(FirstGenerationSpring, KnobMappings) {
    Fx f("SpringReverb", 44100.f, 2);
    auto* s = f.as<fxFreeverbSpring>();
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->tank().getroomsize(), 0.864f, 1e-5f);
    EXPECT_NEAR(s->toneHz(), 2660.f, 10.f);
    f.fx.setParameter(0, 1.f);
    EXPECT_NEAR(s->tank().getroomsize(), 0.96f, 1e-5f);
    f.fx.setParameter(0, 0.f);
    EXPECT_NEAR(s->tank().getroomsize(), 0.8f, 1e-5f);
    f.fx.setParameter(2, 1.f);
    EXPECT_NEAR(s->toneHz(), 5990.f, 10.f);
    f.fx.setParameter(2, 0.f);
    EXPECT_NEAR(s->toneHz(), 500.f, 1e-3f);
    // Knob 3 is stored only.
    const Channels x = noise(2, 4096, 3);
    Fx a("SpringReverb", 44100.f, 2), b("SpringReverb", 44100.f, 2);
    b.fx.setParameter(3, 1.f);
    EXPECT_EQ(a.render(x, 256), b.render(x, 256));
}

} // namespace
