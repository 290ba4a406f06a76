// The blues, bass and glassy preamps and power amps.
#include <gtest/gtest.h>

#include "support/EffectRig.h"

using fxtest::Rig;

namespace {
// Builds the blues, bass and glassy stages by id and checks them from outside, through parameter
// texts and through sine levels. Level tests compare two rigs of the same stage that differ in one
// knob, so whatever the stages share cancels out of the difference.
std::wstring text(Rig& r, int i) { return r.fx().getParameterText(i); }
double levelDb(Rig& r, double hz, double amp = 0.01) {
    const size_t n = 24000;
    const auto y = r.run(fxtest::sine(hz, amp, r.rate(), n));
    // The result is absolute, not relative to amp, so two levels compare only when both were taken
    // with the same amp.
    return fxtest::db(fxtest::amplitudeAt(y, n / 2, n / 2, hz, r.rate()));
}
} // namespace

TEST(DesignerVoices, TextsFollowTheCodesAndThresholds) {
    Rig blues("zema.bluespreamp", 48000.f, 512);
    EXPECT_EQ(blues.fx().getNumParameters(), 12);
    blues.set(4, 0.003f);
    EXPECT_EQ(text(blues, 4), L"0.1uf");
    blues.set(7, 0.5f);
    EXPECT_EQ(text(blues, 7), L"Tube Stage: 2");
    blues.set(11, 0.5f);
    EXPECT_EQ(text(blues, 11), L"On");
    Rig bass("zema.basspreamp", 48000.f, 512);
    // This selector goes by codes in steps of 0.001, counted from zero: 0.001 shows stage 2 and
    // 0.003 shows stage 4.
    bass.set(6, 0.001f);
    EXPECT_EQ(text(bass, 6), L"Tube Stage: 2");
    bass.set(6, 0.003f);
    EXPECT_EQ(text(bass, 6), L"Tube Stage: 4");
    bass.set(7, 0.5f);
    EXPECT_EQ(text(bass, 7), L"Bright Off");
    Rig bp("zema.bluespoweramp", 48000.f, 512);
    EXPECT_EQ(text(bp, 2), L"Tube Type: 12BH7"); // 0.5 is no driver code
    bp.set(13, 0.002f);
    EXPECT_EQ(text(bp, 13), L"SAG");
    Rig bsp("zema.basspoweramp", 48000.f, 512);
    EXPECT_EQ(text(bsp, 0), L"Topology: Solid State");
    bsp.set(0, 0.001f);
    EXPECT_EQ(text(bsp, 0), L"Topology: Split Load");
    Rig gp("zema.glassypoweramp", 48000.f, 512);
    EXPECT_EQ(text(gp, 1), L"Topology: Split Load");
    // 0.65 leaves the text as it was at the default.
    gp.set(1, 0.65f);
    EXPECT_EQ(text(gp, 1), L"Topology: Split Load");
}

TEST(DesignerVoices, CleanBlendAddsTheInput) {
    // With the tubes' share small against a full blend, the blend dominates the level.
    Rig dry("zema.basspreamp", 48000.f, 512), wet("zema.basspreamp", 48000.f, 512);
    wet.set(11, 1.f);
    // Only the rig whose knob moved needs time to settle before it is measured.
    wet.settle(50);
    const double a = levelDb(dry, 200.0, 0.001), b = levelDb(wet, 200.0, 0.001);
    EXPECT_GT(b, a);
}

TEST(DesignerVoices, BassContourCutsTheMids) {
    Rig normal("zema.basspoweramp", 48000.f, 512), cut("zema.basspoweramp", 48000.f, 512);
    normal.set(5, 0.3f); // 0 dB contour in normal mode
    cut.set(5, 1.f);     // -7 dB
    normal.settle(100);
    cut.settle(100);
    // The contours are 0 dB and -7 dB, so normal minus cut is 0 - (-7) = 7 dB, with 1 dB allowed
    // either way.
    EXPECT_NEAR(levelDb(normal, 1200.0, 0.003) - levelDb(cut, 1200.0, 0.003), 7.0, 1.0);
}
