// The distortion pedal's graphic EQ: transparency, band gains, physical ranges and hostile values.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/fxZemaDistGEQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace pedaltest;

namespace {

std::vector<float> tone(float hz, float rate, size_t n) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = 0.25f * std::sin(2.f * float(M_PI) * hz * float(i) / rate);
    return x;
}
float rmsOf(const std::vector<float>& x, size_t from) {
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return float(std::sqrt(s / double(x.size() - from)));
}

TEST(PedalGraphicEq, TransparentAfterConstruction) {
    PedalRig rig("ZD.GEQ", 44100.f, 1);
    rig.powerOn();
    const std::vector<float> x = tone(300.f, 44100.f, 4000);
    const Channels y = rig.render({x}, 256);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(y[0][i], x[i]);
}

TEST(PedalGraphicEq, BandGainAndOutputGain) {
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        PedalRig rig("ZD.GEQ", rate, 1);
        rig.set({{9, 1.f}}); // band 1 switched on
        rig.set({{6, 0.f}});
        rig.powerOn();
        const std::vector<float> x = tone(100.f, rate, size_t(rate));
        EXPECT_NEAR(20.f * std::log10(rmsOf(rig.render({x}, 256)[0], size_t(rate / 2)) / rmsOf(x, 0)), 0.f, 0.2f);
        rig.set({{6, 12.f}});
        EXPECT_NEAR(20.f * std::log10(rmsOf(rig.render({x}, 256)[0], size_t(rate / 2)) / rmsOf(x, 0)), 12.f, 0.2f)
            << rate;
    }
    PedalRig rig("ZD.GEQ", 44100.f, 1);
    rig.set({{1, 1.f}});
    EXPECT_EQ(rig.fx().getParameterText(1), L"6.0dB");
    rig.set({{0, 0.5f}});
    EXPECT_EQ(rig.fx().getParameterText(0), L"50.0%");
    rig.powerOn();
    const std::vector<float> x = tone(1000.f, 44100.f, 4000);
    const Channels y = rig.render({x}, 256);
    EXPECT_NEAR(20.f * std::log10(rmsOf(y[0], 1000) / rmsOf(x, 1000)), 6.f, 0.05f);
}

// A band switched off keeps its memory; moved to a low frequency meanwhile and switched on again,
// that memory rang out some 50 dB above anything the band makes of the input.
TEST(PedalGraphicEq, ABandSwitchedOnStartsFromSilence) {
    const std::vector<float> x = fxrig::whiteNoise(48000, 3, 0.5f);
    const std::vector<float> first(x.begin(), x.begin() + 9600), rest(x.begin() + 9600, x.end());
    PedalRig moved("ZD.GEQ", 48000.f, 1);
    moved.set({{22, 20.f}, {23, 15000.f}, {24, 0.7f}, {25, 1.f}});
    moved.powerOn();
    moved.render({first}, 128);
    moved.set({{25, 0.f}, {23, 10.f}});
    moved.render({first}, 128);
    moved.set({{25, 1.f}});
    PedalRig still("ZD.GEQ", 48000.f, 1);
    still.set({{22, 20.f}, {23, 10.f}, {24, 0.7f}, {25, 1.f}});
    still.powerOn();
    still.render({first}, 128);
    EXPECT_LT(fxrig::peakOf(moved.render({rest}, 128)[0]), 2.f * fxrig::peakOf(still.render({rest}, 128)[0]));
}

// A typed-in frequency sends a broad +18 dB peak from 33 kHz to 10 Hz while it plays: the band's
// memory of the old design rang some 50 dB over either design held still, at 96 kHz. The old
// design now fades out while the new one starts from silence.
TEST(PedalGraphicEq, ABandJumpedLowDoesNotRing) {
    const float rate = 96000.f;
    const std::vector<float> x = fxrig::whiteNoise(96000, 5, 0.5f);
    const std::vector<float> first(x.begin(), x.begin() + 19200), rest(x.begin() + 19200, x.end());
    const auto rig = [&](float hz) {
        auto r = std::make_unique<PedalRig>("ZD.GEQ", rate, 1);
        r->set({{6, 18.5f}, {7, hz}, {8, 0.156f}, {9, 1.f}});
        r->powerOn();
        r->render({first}, 16);
        return r;
    };
    auto moved = rig(32860.f), high = rig(32860.f), low = rig(10.f);
    moved->set({{7, 10.f}});
    const float held = std::max(fxrig::peakOf(high->render({rest}, 16)[0]), fxrig::peakOf(low->render({rest}, 16)[0]));
    EXPECT_LT(fxrig::peakOf(moved->render({rest}, 16)[0]), 1.5f * held);
}

TEST(PedalGraphicEq, RangesAndHostileValues) {
    PedalRig rig("ZD.GEQ", 44100.f, 1);
    auto& fx = rig.fx();
    const auto gain = fx.getParameterTypeAndValueList(6);
    EXPECT_EQ(gain.type, 0);
    ASSERT_EQ(gain.values.size(), 2u);
    EXPECT_FLOAT_EQ(gain.values[0], -24.f);
    EXPECT_FLOAT_EQ(gain.values[1], 24.f);
    const auto q = fx.getParameterTypeAndValueList(8);
    EXPECT_FLOAT_EQ(q.values[0], 0.1f);
    EXPECT_FLOAT_EQ(q.values[1], 30.f);
    fx.setParameter(9, 0.999f);
    auto* eq = dynamic_cast<fxZemaDistGEQ*>(fx.instance(0));
    ASSERT_TRUE(eq);
    EXPECT_FALSE(eq->bandOn(1));
    // Every band on with its worst values.
    for (int b = 0; b < 8; ++b) {
        fx.setParameter(2 + 4 * b, b % 2 ? 24.f : -24.f);
        fx.setParameter(3 + 4 * b, b % 3 == 0 ? 30000.f : b % 3 == 1 ? -5.f : std::nanf(""));
        fx.setParameter(4 + 4 * b, b % 2 ? 0.f : 30.f);
        fx.setParameter(5 + 4 * b, 1.f);
    }
    rig.powerOn();
    Channels in = {std::vector<float>(44100, 0.f)};
    for (size_t i = 0; i < in[0].size(); ++i) in[0][i] = float((i * 7919) % 97) / 97.f - 0.5f;
    const Channels y = rig.render(in, 512);
    float late = 0.f;
    for (size_t i = 0; i < y[0].size(); ++i) {
        ASSERT_TRUE(std::isfinite(y[0][i])) << i;
        if (i > 22050) late = std::max(late, std::fabs(y[0][i]));
    }
    EXPECT_LT(late, 1e4f);
}

} // namespace
