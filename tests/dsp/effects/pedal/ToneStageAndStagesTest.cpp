// The delay tone stage with its reverb core, the power stage, the side-chain mixer and the
// distortion filter and EQ.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/PedalPowerStage.h"
#include "dsp/effects/pedal/PedalToneBands.h"
#include "dsp/effects/pedal/ReverbCore.h"
#include "dsp/effects/pedal/fxZemaDelayToneStage.h"
#include "dsp/effects/pedal/fxZemaPedalSideChainMixer.h"
#include "support/Precondition.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pedaltest;

namespace {

// Several pedal stages are measured here with sines, noise, constants and impulses, using RMS or
// peak level in dB, or exact sample equality where the path should be a plain sum. Most checks go
// through PedalRig, while the reverb core is called directly with raw channel pointers. The tone
// stage usually receives four inputs, dry and wet per side, and the side-chain checks add side
// buffers or pass none. Input count and side buffers are set before powerOn(), because that call
// already renders audio.
std::vector<float> sine(size_t n, float hz, float rate, float amp) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2.f * float(M_PI) * hz * float(i) / rate);
    return x;
}

// Amplitude ratio to dB; the floor of 1e-12 turns silence into -240 dB instead of minus infinity.
double db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// A tone stage fed the split layout of a stereo engine: dry L, wet L, dry R, wet R.
std::unique_ptr<PedalRig> toneStage(std::initializer_list<std::pair<int, float>> knobs) {
    auto rig = std::make_unique<PedalRig>("ZemaDelay.ToneStage", 44100.f, 2);
    // Four inputs for two channels mark the split layout; without this the rig passes null for the
    // upper two.
    rig->setInputs(4);
    rig->set(knobs);
    return rig;
}

TEST(PedalToneStage, PlainMixIsDryPlusWetExactly) {
    auto holder = toneStage({{4, 0.f}, {12, 0.f}, {14, 0.f}});
    PedalRig& rig = *holder;
    rig.powerOn();
    // Four different seeds, so a crossed or missing input shows up as a wrong sum.
    const Channels x{delaytest::noise(9000, 1), delaytest::noise(9000, 2), delaytest::noise(9000, 3),
                     delaytest::noise(9000, 4)};
    // In place, the right output is written over the left wet input, so that input must be read
    // before the right result is stored.
    for (bool inPlace : {false, true}) {
        const Channels y = rig.render(x, 256, inPlace);
        for (size_t i = 0; i < 9000; ++i) {
            // Exact equality holds only if no gain or filter touches either signal on the way.
            ASSERT_EQ(y[0][i], x[0][i] + x[1][i]) << i;
            ASSERT_EQ(y[1][i], x[2][i] + x[3][i]) << i;
        }
    }
    // Silence on the wet inputs meters -80 on both sides.
    rig.render(Channels(4, std::vector<float>(6000)), 256);
    for (int id : {0, 1}) {
        // The start value differs from the expected one, so an unwritten result fails.
        float v = 0.f;
        ASSERT_TRUE(rig.fx().getRealtimeData(id, &v, 4));
        EXPECT_EQ(v, -80.f);
    }
}

TEST(PedalToneStage, DuckerPullsTheWetDownUnderTheKey) {
    const size_t n = 44100 * 2;
    // Dry inputs are silent, so the output holds the wet signal alone and its level shows the
    // ducking directly.
    const Channels x{std::vector<float>(n), delaytest::noise(n, 5), std::vector<float>(n), delaytest::noise(n, 6)};
    auto run = [&](bool side, bool nullSide) {
        auto holder = toneStage({{4, 0.f}, {14, 0.f}, {12, 1.f}, {0, 1.f}, {1, 1.f}});
        PedalRig& rig = *holder;
        // The side signal must be at least as long as the render, because the rig copies from it
        // block by block at the same position.
        if (side) rig.setSide({sine(n, 200.f, 44100.f, 1.f), sine(n, 200.f, 44100.f, 1.f)});
        rig.setNullSide(nullSide);
        rig.powerOn();
        return rig.render(x, 256);
    };
    // Levels are taken over the second of the two seconds, after the ducker has settled. A drop of
    // 35 dB leaves less than 2 % of the amplitude.
    const Channels ducked = run(true, false);
    for (int c = 0; c < 2; ++c)
        EXPECT_LE(db(delaytest::rms(ducked[size_t(c)], n / 2, n)) - db(delaytest::rms(x[size_t(2 * c + 1)], n / 2, n)), -35.0);
    // No side buffers at all: nothing ducks.
    if (test::kRefusalsGoOn) {
        const Channels free = run(false, true);
        for (size_t i = 0; i < n; i += 101) ASSERT_EQ(free[0][i], x[1][i]);
    } else {
        OV_BREAK_PRECONDITION(run(false, true));
    }
}

TEST(PedalToneStage, UnsplitInputsAreTheDrySignal) {
    PedalRig rig("ZemaDelay.ToneStage", 44100.f, 2);
    // The input count stays at two here, so the upper input pointers are null and the stage has no
    // wet signal to add.
    rig.set({{4, 0.f}, {14, 0.f}});
    rig.powerOn();
    const Channels x{delaytest::noise(5000, 7), delaytest::noise(5000, 8)};
    const Channels y = rig.render(x, 256);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(y[size_t(c)][i], x[size_t(c)][i]);
}

TEST(PedalToneStage, ModulationAndReverbStayBoundedAtEveryRate) {
    for (float rate : delaytest::kRates)
        for (float type : {0.f, 0.001f, 0.002f, 0.003f}) {
            SCOPED_TRACE(std::to_string(int(rate)) + " type " + std::to_string(type));
            PedalRig rig("ZemaDelay.ToneStage", rate, 2);
            rig.setInputs(4);
            rig.set({{5, type}, {9, 1.f}, {8, 1.f}, {6, 1.f}, {7, 1.f}, {13, 1.f}, {14, 1.f}, {10, 0.004f}});
            rig.powerOn();
            const Channels x{delaytest::noise(20000, 1), delaytest::noise(20000, 2), delaytest::noise(20000, 3),
                             delaytest::noise(20000, 4)};
            // With blocks of 300 the last of the 20000 samples arrive as a shorter block of 200.
            const Channels y = rig.render(x, 300);
            for (const auto& ch : y)
                for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 50.f);
        }
}

TEST(PedalReverbCore, MixZeroIsTheInputAndRoomsSetTheirRange) {
    test::RateGuard g(44100.f);
    ReverbCore core;
    core.setSampleRate(44100.f);
    core.setParameter(0, 0.f);
    core.reset();
    auto x = delaytest::noise(8192, 3);
    auto y = x;
    // With a channel count of 1 the second pointer is left null, so the core must not touch it.
    float* io[2] = {y.data(), nullptr};
    // Input and output are the same array, and all 8192 samples go through in one call.
    core.process(io, io, int(y.size()), 1);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], x[i]);
    // Knob 2 at its top shows the upper end of each room's size range, which depends on the
    // voicing chosen by knob 3.
    core.setParameter(2, 1.f);
    core.setParameter(3, 0.75f);
    EXPECT_FLOAT_EQ(core.roomSize(), 0.8f);
    core.setParameter(3, 0.35f);
    EXPECT_FLOAT_EQ(core.roomSize(), 0.96f);
    // Between voicings the default room, stored as it; non-finite values are refused.
    core.setParameter(3, 0.5f);
    EXPECT_EQ(core.roomType(), 6);
    EXPECT_EQ(core.getParameter(3), 0.6f);
    core.setParameter(3, 1.f);
    EXPECT_EQ(core.roomType(), 7);
    // A known voicing, room 3, together with the mix still at 0, gives the refused values
    // something to leave unchanged.
    core.setParameter(3, 0.35f);
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        core.setParameter(0, bad);
        core.setParameter(3, bad);
        EXPECT_EQ(core.getParameter(0), 0.f) << bad;
        EXPECT_EQ(core.roomType(), 3) << bad;
    }
    // With some mix a tail follows the input.
    core.setParameter(0, 0.5f);
    std::vector<float> imp(20000);
    imp[0] = 1.f;
    float* p2[2] = {imp.data(), nullptr};
    core.process(p2, p2, int(imp.size()), 1);
    // Starting at sample 2000 keeps the dry impulse at 0 out of the measured tail.
    EXPECT_GT(delaytest::rms(imp, 2000, 20000), 1e-4);
}

TEST(PedalPowerStage, VoltageThresholdAndLevel) {
    const float rate = 44100.f;
    {
        PedalRig rig("ZemaPedal.Power", rate, 1);
        rig.set({{0, 0.003f}, {4, 0.5f}, {3, 0.4f}, {1, 1.f}}); // FAST attack: the envelope holds the peak
        rig.powerOn();
        // At 441 Hz one period is exactly 100 samples, so the sine's crest falls on a sample and
        // the peak can be read without interpolation.
        const auto y = rig.render({sine(88200, 441.f, rate, 1.f)}, 256)[0];
        // The threshold at 18 V is -7.5 dB. A full-scale peak is 7.5 dB above it, 2:1 halves that
        // to 3.75, and the result of -3.75 dB is a factor of 0.649.
        EXPECT_NEAR(peakIn(y, 66150, 88200), 0.649f, 0.649f * 0.02f);
        EXPECT_EQ(rig.fx().getParameterText(0), L"18V");
        EXPECT_EQ(rig.fx().getParameterText(3), L"2:1");
        float c = 0.f;
        ASSERT_TRUE(rig.fx().getRealtimeData(0, &c, 4));
        EXPECT_EQ(c, 1.f);
    }
    auto level = [&](const char* id, float knob) {
        PedalRig rig(id, rate, 1);
        rig.set({{3, 0.f}, {5, knob}});
        rig.powerOn();
        // The 0.01 sine lies at -40 dB with the ratio at 1:1, so only the level knob can change
        // its gain.
        const auto y = rig.render({sine(22050, 441.f, rate, 0.01f)}, 256)[0];
        return db(peakIn(y, 11025, 22050) / 0.01);
    };
    EXPECT_NEAR(level("ZD.Power", 1.f), 15.0, 0.05);
    EXPECT_NEAR(level("ZD.Power", 0.f), -15.0, 0.05);
    // The same knob index has no effect on the level under this id.
    EXPECT_NEAR(level("ZemaPedal.Power", 1.f), 0.0, 0.05);
    // 6 V at 4:1 then 1:1 keeps the +15 dB make-up.
    PedalRig six("ZemaPedal.Power", rate, 1);
    // Knobs are applied in list order, and the order matters: the ratio is 4:1 when the voltage
    // changes and only then goes to 1:1.
    six.set({{3, 0.6f}, {0, 0.f}, {3, 0.f}});
    auto* e = six.instance<PedalPowerStage>();
    EXPECT_NEAR(e->makeUp(), 5.623413f, 1e-5f);
    EXPECT_EQ(e->ratio(), 1.f);
    // The voltage is stored as given; past the codes it reads "??V" and runs at 18 V.
    six.set({{3, 0.4f}, {0, 0.005f}});
    EXPECT_EQ(six.fx().getParameter(0), 0.005f);
    EXPECT_EQ(six.fx().getParameterText(0), L"??V");
    EXPECT_EQ(e->makeUp(), 1.f);
    EXPECT_FLOAT_EQ(e->threshold(), -7.5f);
}

TEST(PedalSideChainMixer, BlendLawAndOutOfRangeIndex) {
    // The processed share rises to full at mix 0.6, so 0.3 gives 0.5, while the dry share stays at
    // 1 up to there and is gone at mix 1.
    const struct {
        float mix, proc, dry;
    } cases[] = {{0.f, 0.f, 1.f}, {0.3f, 0.5f, 1.f}, {0.6f, 1.f, 1.f}, {1.f, 1.f, 0.f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mix);
        PedalRig rig("ZemaPedal.SideChainMixer", 44100.f, 1);
        rig.set({{0, c.mix}});
        const size_t n = 8192;
        // The side buffer carries the dry signal and the input the processed one. At mix 0.3 the
        // sum is 0.5 * 0.5 + 0.25 * 1 = 0.5.
        rig.setSide({std::vector<float>(n, 0.25f)});
        rig.powerOn();
        const auto y = rig.render({std::vector<float>(n, 0.5f)}, 256)[0];
        EXPECT_NEAR(y[n - 1], 0.5f * c.proc + 0.25f * c.dry, 1e-4f);
    }
    PedalRig rig("ZemaPedal.SideChainMixer", 44100.f, 2);
    EXPECT_EQ(rig.fx().getParameter(2), -1.f);
    EXPECT_EQ(rig.fx().getParameterText(2), L"error");
    rig.set({{1, 1.f}});
    // Full level is +12 dB, a factor of 3.981.
    EXPECT_NEAR(rig.instance<fxZemaPedalSideChainMixer>()->outputGain(), 3.981072f, 1e-5f);
    // No side buffers: the processed share alone.
    rig.setNullSide(true);
    if (test::kRefusalsGoOn) {
        rig.powerOn();
        const Channels y = rig.render({std::vector<float>(4096, 0.1f), std::vector<float>(4096, 0.1f)}, 256);
        EXPECT_NEAR(y[1][4095], 0.1f * 3.981072f, 1e-4f);
    } else {
        // powerOn() renders its own blocks, so the missing side buffers are refused there already.
        OV_BREAK_PRECONDITION(rig.powerOn());
    }
}

// Gain in dB of one sine through the module, measured over the last half second. An even frequency
// in Hz completes whole cycles in that span, so the RMS of the input is exactly 0.1 / sqrt(2).
double bandGain(const char* id, std::initializer_list<std::pair<int, float>> knobs, float hz, bool inPlace = false) {
    const float rate = 44100.f;
    PedalRig rig(id, rate, 1);
    rig.set(knobs);
    rig.powerOn();
    const auto y = rig.render({sine(44100, hz, rate, 0.1f)}, 256, inPlace)[0];
    return db(delaytest::rms(y, 22050, 44100) / (0.1 / std::sqrt(2.0)));
}

TEST(PedalToneBands, BandsTextsAndMix) {
    for (const char* id : {"ZD.Filter", "ZD.EQ"})
        for (float hz : {100.f, 1000.f, 7000.f}) EXPECT_NEAR(bandGain(id, {}, hz), 0.0, 0.01) << id << " " << hz;
    EXPECT_NEAR(bandGain("ZD.Filter", {{0, 1.f}, {1, 1.f}}, 200.f), 12.0, 0.2);
    // The knob reads -18 dB, but at 8 kHz only half of that is reached.
    EXPECT_NEAR(bandGain("ZD.EQ", {{7, 0.f}}, 8000.f), -9.0, 0.3);
    // Mix 0: the input times the output gain, in place too.
    for (bool inPlace : {false, true})
        EXPECT_NEAR(bandGain("ZD.EQ", {{9, 0.f}, {8, 1.f}, {3, 1.f}}, 500.f, inPlace), 18.0, 0.02) << inPlace;
    // Half travel of the gain knob is the neutral point, shown with its sign as "+0.00dB".
    PedalRig f("ZD.Filter", 44100.f, 1);
    f.set({{0, 1.f}, {1, 0.5f}});
    EXPECT_EQ(f.fx().getParameterText(0), L"200Hz");
    EXPECT_EQ(f.fx().getParameterText(1), L"+0.00dB");
    PedalRig e("ZD.EQ", 44100.f, 1);
    e.set({{7, 0.f}});
    EXPECT_EQ(e.fx().getParameterText(7), L"-18.0dB");
    EXPECT_EQ(e.fx().getParameterText(9), L"100%");
}

} // namespace

namespace {

// With modulation on, the right wet signal lags by 2 ms (the width line); a depth-0 tremolo
// scales the wet by 0.4.
TEST(PedalToneStage, RightWetLagsTwoMilliseconds) {
    for (float rate : {44100.f, 96000.f}) {
        PedalRig rig("ZemaDelay.ToneStage", rate, 2);
        rig.setInputs(4);
        rig.set({{5, 0.003f}, {9, 0.f}, {7, 1.f}, {14, 0.f}, {6, 0.f}});
        rig.powerOn();
        const size_t n = 4096;
        // Only the right wet input carries an impulse, so whatever appears on the right output has
        // come through the wet path.
        const Channels y = rig.render({std::vector<float>(n), std::vector<float>(n), std::vector<float>(n), delaytest::impulse(n, 0)}, 256);
        // The lag is cut to whole samples: 88.2 becomes 88 at 44.1 kHz, and 96 kHz gives 192.
        const size_t lag = size_t(rate * 0.002f);
        EXPECT_EQ(argmaxAbs(y[1]), lag) << rate;
        EXPECT_NEAR(y[1][lag], 0.4f, 1e-4f);
    }
}

} // namespace
