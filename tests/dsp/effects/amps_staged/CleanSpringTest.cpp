// The clean transistor amp's built-in spring: a tail that follows the reverb knob, a dry path
// left alone, and a switch that falls on the same sample whatever the host block.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"

namespace {

using fxtest::Rig;

constexpr const char* kId = "ZA2.JCClean";
constexpr int kReverb = 5;

// The amp's answer to a small impulse, reverb knob at v.
std::vector<float> impulse(float v, float rate, int block = 256, float amp = 0.01f)
{
    Rig rig(kId, rate, block);
    rig.set(kReverb, v);
    rig.settleSamples(int(rate));
    std::vector<float> x(size_t(2 * rate), 0.f);
    x[0] = amp;
    return rig.run(x);
}

double tailDb(const std::vector<float>& y, float rate)
{
    return fxtest::db(fxtest::rms(y, size_t(0.2 * rate), size_t(0.8 * rate)));
}

TEST(CleanSpring, TailAppearsAndFollowsTheKnob)
{
    for (float rate : {44100.f, 48000.f, 96000.f}) {
        SCOPED_TRACE(rate);
        // A full-scale impulse: no tail without the spring, a clear one with it.
        const std::vector<float> loudOff = impulse(0.f, rate, 256, 1.f), loudOn = impulse(1.f, rate, 256, 1.f);
        ASSERT_TRUE(fxtest::allFinite(loudOn));
        EXPECT_LT(tailDb(loudOff, rate), -100.0);
        EXPECT_GT(tailDb(loudOn, rate), -60.0);
        const std::vector<float> off = impulse(0.f, rate), half = impulse(0.5f, rate), full = impulse(1.f, rate);
        // The wet gain is 0.8 times the knob over a dry gain of one, and the post compressor is
        // linear at this level: half the knob is half the tail.
        std::vector<float> wetHalf(half.size()), wetFull(full.size());
        for (size_t i = 0; i < half.size(); ++i) {
            wetHalf[i] = half[i] - off[i];
            wetFull[i] = full[i] - off[i];
        }
        EXPECT_NEAR(fxtest::db(fxtest::rms(wetHalf) / fxtest::rms(wetFull)), -6.02, 0.3);
    }
}

// At 0.01 or below the spring is not run: the output is bit for bit the dry amp's; once the knob
// comes back down from a reverb, the amp sounds like one that never had it.
TEST(CleanSpring, OffLeavesTheDryAmpUnchanged)
{
    const float rate = 48000.f;
    const std::vector<float> before = fxtest::noise(size_t(rate / 2), 0.1f, 4), x = fxtest::noise(size_t(rate), 0.1f, 3);
    const std::vector<float> quiet(size_t(3 * rate), 0.f);
    Rig dry(kId, rate), wasUp(kId, rate), low(kId, rate);
    low.set(kReverb, 0.01f);
    dry.run(before);
    low.run(before);
    wasUp.set(kReverb, 1.f);
    wasUp.run(before);
    wasUp.set(kReverb, 0.f);
    for (Rig* r : {&dry, &wasUp, &low}) r->run(quiet);
    const std::vector<float> a = dry.run(x), b = wasUp.run(x), c = low.run(x);
    float worst = 0.f;
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(a[i], c[i]) << i;
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    }
    // Only the post compressor's slow envelope still remembers the louder signal.
    EXPECT_LT(worst, 1e-5f);
}

// Turning the reverb on starts the spring's own power fade; it lands on the same sample for
// 64- and 512-sample host blocks.
TEST(CleanSpring, SwitchFallsOnTheSameSampleForAnyBlock)
{
    const float rate = 44100.f;
    const std::vector<float> x = fxtest::noise(size_t(rate), 0.1f, 7);
    Rig a(kId, rate, 64), b(kId, rate, 512), dry(kId, rate, 512);
    a.set(kReverb, 1.f);
    b.set(kReverb, 1.f);
    const std::vector<float> ya = a.run(x), yb = b.run(x), yd = dry.run(x);
    float worst = 0.f;
    for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(ya[i] - yb[i]));
    EXPECT_LT(worst, 1e-5f);
    double diff = 0.0;
    for (size_t i = 0; i < x.size(); ++i) diff = std::max(diff, double(std::fabs(ya[i] - yd[i])));
    EXPECT_GT(diff, 1e-3); // the reverb is heard
}

// Turning the reverb up for the first time adds the spring to the running amp: the dry sound
// goes on without a gap while the spring's own power switch happens.
TEST(CleanSpring, FirstTurnUpKeepsTheDrySound)
{
    const float rate = 48000.f;
    const std::vector<float> x = fxtest::noise(size_t(rate / 2), 0.1f, 5);
    Rig dry(kId, rate, 128), wet(kId, rate, 128);
    const std::vector<float> before = fxtest::noise(size_t(rate / 4), 0.1f, 6);
    dry.run(before);
    wet.run(before);
    wet.set(kReverb, 1.f);
    const std::vector<float> a = dry.run(x), b = wet.run(x);
    const size_t span = size_t(0.01 * rate);
    std::vector<float> diff(span), ref(a.begin(), a.begin() + long(span));
    for (size_t i = 0; i < span; ++i) diff[i] = b[i] - a[i];
    EXPECT_LT(fxtest::db(fxtest::rms(diff) / fxtest::rms(ref)), -12.0);
}

} // namespace
