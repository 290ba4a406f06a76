#include <gtest/gtest.h>

#include <string>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/zemaTonestackReorderParameter.h"

using fxtest::Rig;

namespace {
std::string text(DSPLib::MultiChannelFx& fx, int index) {
    const std::wstring w = fx.getParameterText(index);
    return std::string(w.begin(), w.end());
}
} // namespace

// Knob 0 picks the layout; the later knobs then address that layout's controls.
TEST(DesignerTonestackStage, LayoutsRenumberTheKnobs) {
    struct Case { float type; int count; int knob; int stackKnob; const char* text; } cases[] = {
        {0.014f, 7, 2, 5, "130.0Hz"},  // band-1 frequency
        {0.0095f, 5, 2, 7, "500.0Hz"}, // rounds to type 10
        {0.0094f, 5, 2, 6, "0.0dB"},   // rounds to type 9
        {0.009f, 5, 4, 10, "0.0dB"},
        {0.f, 4, 2, 2, nullptr},
    };
    for (const auto& c : cases) {
        Rig r("zema.tonestack", 48000.f, 256);
        EXPECT_EQ(r.fx().getNumParameters(), 4);
        r.set(0, c.type);
        r.set(c.knob, 0.5f);
        EXPECT_EQ(r.fx().getNumParameters(), c.count) << c.type;
        if (c.text) {
            EXPECT_EQ(text(r.fx(), c.knob), c.text) << c.type;
        }
        auto* stage = dynamic_cast<zemaTonestackReorderParameter*>(r.fx().instance(0));
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->translatedIndexOfOriginalIndex(c.knob), c.stackKnob);
        EXPECT_EQ(stage->translatedIndexOfOriginalIndex(0), 0);
    }
}

// A type number outside the list keeps the layout but still reaches the tone stack; an index
// past the layout's knobs is ignored instead of turning the type knob.
TEST(DesignerTonestackStage, OutOfRangeTypesAndIndexes) {
    Rig r("zema.tonestack", 48000.f, 256);
    r.set(0, 0.014f);
    r.set(0, 0.0215f);
    EXPECT_EQ(r.fx().getNumParameters(), 7);
    EXPECT_FLOAT_EQ(r.fx().getParameter(0), 0.0215f);
    r.set(0, 0.f);
    EXPECT_EQ(r.fx().getNumParameters(), 4);
    r.set(5, 1.f);
    EXPECT_EQ(r.fx().getParameter(0), 0.f);
    r.set(1, NAN);
    EXPECT_FLOAT_EQ(r.fx().getParameter(1), 0.5f);
}
