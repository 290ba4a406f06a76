// Tuner model: pass-through, mute and readings.
#include "EngineTestSupport.h"

#include "engine/TunerModel.h"

#include <gtest/gtest.h>

namespace {
// Stands in for the real tuner and records what the model hands over. It keeps the last sample of
// channel 0, so a test can tell whether audio arrived, and it answers only index 0 with text and
// index 1 with a number.
struct FakeTuner : ITuner {
    void setSampleRate(float r) override { rate = r; }
    void setA4Freq(float) override {}
    void process(float** in, float**, int n) override { last = in[0][n - 1]; }
    float getParameter(int i) override { return i == 1 ? cents : -1.f; }
    std::wstring getParameterText(int i) override { return i == 0 ? L"A#" : L""; }
    float rate = 0, last = 0, cents = 0;
};
} // namespace

TEST(TunerModel, InactivePassesNothingActivePassesAndMutes) {
    auto* t = new FakeTuner();
    TunerModel m(t);
    enginetest::Block b(32);
    b.fill(0, 0.5f);
    b.fill(1, -0.25f);
    auto p = b.param();
    EXPECT_FALSE(m.Process(&p));
    // The block holds 0.5, so a remaining 0 shows that the inactive model never fed the tuner.
    EXPECT_EQ(t->last, 0.f);

    ov::audioprocessor::SystemParam sp;
    sp.sampleRate = 96000;
    m.onSystemParamChanged(sp);
    EXPECT_EQ(t->rate, 96000.f);

    m.Activate();
    t->cents = 0.f; // the tuner reports 0 for a deviation outside +-50 cents
    EXPECT_TRUE(m.Process(&p));
    EXPECT_EQ(b.out[0][31], 0.5f);
    EXPECT_EQ(b.out[1][31], -0.25f);
    EXPECT_EQ(m.noteText(), L"A#");
    EXPECT_EQ(m.cent(), 0.f);

    m.mute = true;
    EXPECT_TRUE(m.Process(&p));
    // Mute silences channel 0 only; channel 1 keeps its level.
    EXPECT_EQ(b.out[0][5], 0.f);
    EXPECT_EQ(b.out[1][5], -0.25f);
}
