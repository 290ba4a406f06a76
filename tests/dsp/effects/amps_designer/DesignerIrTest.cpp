// The stages that take their cabinet response as binary data.
#include <gtest/gtest.h>

#include <vector>

#include "support/EffectRig.h"

using fxtest::Rig;

namespace {
std::vector<float> impulse(size_t n, size_t at = 0) {
    std::vector<float> x(n, 0.f);
    x[at] = 1.f;
    return x;
}
bool give(Rig& r, std::vector<float> data) {
    return r.fx().setBinaryData(0, data.data(), int(data.size() * sizeof(float)));
}
} // namespace

TEST(DesignerIrLoader, AResponseAtTheRunningRatePlaysAsGiven) {
    Rig r("zema.IRLoader", 44100.f, 512);
    r.set(8, 44100.f);
    r.set(5, 0.8f); // 0 dB
    r.set(0, 1.f);
    ASSERT_TRUE(give(r, impulse(400, 100)));
    const auto y = r.run(impulse(2048));
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], i == 100 ? 1.f : 0.f, 1e-6f) << i;
    r.set(7, 0.f); // 64 taps: the response's only sample is cut off
    r.settle(8);
    EXPECT_LT(fxtest::peak(r.run(impulse(2048))), 1e-6f);
}

TEST(DesignerIrLoader, RatesOutsideTheRangeTakeTheResponseAsItIs) {
    for (float irRate : {1.f, -1.f, 1e9f}) {
        Rig r("zema.IRLoader", 48000.f, 512);
        r.set(5, 0.8f);
        r.set(8, irRate);
        ASSERT_TRUE(give(r, impulse(300, 8)));
        const auto y = r.run(impulse(1024));
        if (irRate > 384000.f) {
            // Clamped to 384 kHz: resampled and normalised, still finite and audible.
            EXPECT_TRUE(fxtest::allFinite(y));
            EXPECT_GT(fxtest::peak(y), 0.1f);
        } else {
            for (size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], i == 8 ? 1.f : 0.f, 1e-6f) << irRate;
        }
    }
}

TEST(DesignerIrLoader, SilentOrTinyResponsesAreHandledSafely) {
    Rig r("zema.IRLoader", 44100.f, 512);
    r.set(5, 0.8f);
    r.set(8, 48000.f); // resampled: a silent response must not be normalised by 0/0
    ASSERT_TRUE(give(r, std::vector<float>(500, 0.f)));
    const auto y = r.run(fxtest::noise(4096, 0.5f));
    EXPECT_TRUE(fxtest::allFinite(y));
    EXPECT_LT(fxtest::peak(y), 1e-6f);
    float three[1] = {0.f};
    EXPECT_FALSE(r.fx().setBinaryData(0, three, 3));
    EXPECT_EQ(r.fx().getBinaryDataSize(0), 2000);
}

TEST(DesignerCabAMCombine, TakesWholeTapsAndDelaysOnTheResponsePath) {
    Rig r("zema.CabAMCombine", 48000.f, 512);
    std::vector<float> ten(3, 0.5f);
    EXPECT_TRUE(r.fx().setBinaryData(0, ten.data(), 10));
    EXPECT_EQ(r.fx().getBinaryDataSize(0), 8);
    EXPECT_FALSE(r.fx().setBinaryData(1, ten.data(), 8));
    EXPECT_EQ(r.fx().getBinaryDataSize(0), 8);

    r.set(11, 1.f);  // response path
    r.set(12, 1.f);  // fully wet
    r.set(17, 0.8f); // response level 0 dB
    r.set(7, 0.5f);  // output level 0 dB
    for (int i : {8, 9, 10}) r.set(i, 0.5f);
    ASSERT_TRUE(give(r, {0.f, 0.f, 0.f, 1.f}));
    const auto x = fxtest::noise(4096, 0.5f);
    const auto y = r.run(x);
    for (size_t i = 3; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i - 3], 1e-6f) << i;
}

// Reads of the response stay inside the destination they are given: a longer response gives
// its first samples (a preset keeps 2048), a destination too small for the whole taps is refused.
TEST(DesignerBinaryData, ReadsStayInsideTheirDestination) {
    Rig r("zema.IRLoader", 48000.f, 512);
    std::vector<float> longer(4096);
    for (size_t i = 0; i < longer.size(); ++i) longer[i] = float(i + 1);
    ASSERT_TRUE(give(r, longer));
    std::vector<float> out(2048 + 16, -7.f);
    ASSERT_TRUE(r.fx().getBinaryData(0, out.data(), 2048 * 4, 0));
    EXPECT_EQ(out[0], 1.f);
    EXPECT_EQ(out[2047], 2048.f);
    EXPECT_EQ(out[2048], -7.f); // past the destination: untouched
    EXPECT_FALSE(r.fx().getBinaryData(0, out.data(), 3, 0));

    Rig c("zema.CabAMCombine", 48000.f, 512);
    ASSERT_TRUE(give(c, {0.f, 0.f, 0.f, 1.f}));
    std::vector<float> taps(8, -7.f);
    EXPECT_FALSE(c.fx().getBinaryData(0, taps.data(), 8, 0));
    EXPECT_EQ(taps[0], -7.f);
    ASSERT_TRUE(c.fx().getBinaryData(0, taps.data(), 16, 0));
    EXPECT_EQ(taps[3], 1.f);
    EXPECT_EQ(taps[4], -7.f);
}

// A response of another rate is resampled to the running one and keeps its gain.
TEST(DesignerIrLoader, AResponseOfAnotherRateKeepsItsGain) {
    Rig r("zema.IRLoader", 44100.f, 512);
    r.set(5, 0.8f);
    r.set(8, 48000.f);
    std::vector<float> ir(48, 0.f);
    for (size_t i = 0; i < 24; ++i) ir[i] = 1.f / 24.f; // a 0.5 ms average: unity at low frequencies
    ASSERT_TRUE(give(r, ir));
    EXPECT_NEAR(fxtest::db(fxtest::amplitudeAt(r.run(fxtest::sine(100.0, 0.5, 44100.f, 44100)), 22050, 22050, 100.0,
                                               44100.f) / 0.5),
                0.0, 0.3);
}
