/*
 * Exercises the two spring reverbs mostly through the Fx holder, reaching into the concrete class
 * with as<>() only for targets, delays and the bare compressor. Knob values go in, then either a
 * mapped target is read back or audio is rendered and measured by energy, difference or echo
 * period. Tests that compare exact levels first render silence, because gains and the loop delay
 * glide to their targets. The anti-alias tables are checked separately, straight from their taps.
 */
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/Fx63SpringZede2.h"
#include "dsp/effects/reverb/FxSpringReverbHD.h"
#include "dsp/effects/reverb/SpringAntiAliasTables.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rvtest;

namespace {

// Lag (in host samples, within [lo, hi]) of the largest autocorrelation of the wet signal.
size_t echoLag(const std::vector<float>& y, size_t from, size_t lo, size_t hi) {
    // The sum is not normalised, so larger lags add up slightly fewer products. Starting far below
    // zero lets even a negative correlation be picked, and the strict comparison keeps the
    // smallest lag on a tie.
    double best = -1e30;
    size_t at = 0;
    for (size_t lag = lo; lag <= hi; ++lag) {
        double s = 0.0;
        for (size_t i = from; i + lag < y.size(); ++i) s += double(y[i]) * y[i + lag];
        if (s > best) best = s, at = lag;
    }
    return at;
}

// Wet response of an impulse (dry gain settled, so the dry sample is removed exactly).
std::vector<float> springImpulse(Fx& f, size_t n, float dry) {
    Channels out = f.render(impulse(1, n), 256);
    out[0][0] -= dry;
    return out[0];
}

} // namespace

TEST(SpringAntiAlias, TablesMeetTheirResponse) {
    struct Case {
        const float* taps;
        int n;
        double rate, stopDb;
    } cases[] = {{spring_aa::kTable32000, 128, 32000, 64}, {spring_aa::kTable44100, 128, 44100, 64},
                 {spring_aa::kTable48000, 192, 48000, 64}, {spring_aa::kTable88200, 256, 88200, 36},
                 {spring_aa::kTable96000, 512, 96000, 36}};
    // Evaluates the taps' Fourier sum at one frequency. At f = 0 it reduces to the plain sum of
    // the taps, so 0 dB there means that they add up to 1.
    auto gainDb = [](const Case& c, double f) {
        double re = 0, im = 0;
        for (int k = 0; k < c.n; ++k) {
            re += c.taps[k] * std::cos(2 * M_PI * f / c.rate * k);
            im -= c.taps[k] * std::sin(2 * M_PI * f / c.rate * k);
        }
        return 20 * std::log10(std::hypot(re, im));
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(gainDb(c, 0), 0.0, 1e-3) << c.rate;
        for (double f = 500; f <= 10000; f += 500) EXPECT_NEAR(gainDb(c, f), 0.0, 0.5) << c.rate << " at " << f;
        // The response is already falling here: -6.6 dB is a gain of about 0.47, between the flat
        // range up to 10 kHz and the stop band from 12 kHz.
        EXPECT_NEAR(gainDb(c, 11025), -6.6, 0.3) << c.rate;
        for (double f = 12000; f < c.rate / 2; f += 250) EXPECT_LT(gainDb(c, f), -c.stopDb) << c.rate << " at " << f;
    }
}

// Each pass adds the loop delay plus the all-pass cascade's group delay, so the echo period
// moves one for one with the loop delay.
TEST(SpringReverbs, ChirpEchoSpacingFollowsTheLoopDelay) {
    // A negative echoKnob leaves the effect's own default delay in place. The delay is asserted
    // before measuring, so a wrong knob mapping is reported apart from a wrong echo period.
    auto lagFor = [](const char* id, float echoKnob, int internalDelay) {
        Fx f(id, 44100.f, 1);
        if (echoKnob >= 0.f) f.fx.setParameter(1, echoKnob);
        f.render(Channels(1, std::vector<float>(44100, 0.f)), 256); // gains and delay settle
        auto* core = f.as<SpringChirpCore>();
        EXPECT_NEAR(core->currentDelay(), float(internalDelay), 0.01f);
        // The search window must hold the true period but stay clear of lag 0, where a signal
        // always correlates best with itself.
        return double(echoLag(springImpulse(f, 44100, core->dryTarget()), 0, 1500, 3600));
    };
    const double shortest = lagFor("ZA2.SpringReverbHD", 1.f, 970);
    // The delay counts samples at half the 44100 Hz host rate, hence the factor 2: 1213 against
    // 970 moves the echo by 486 host samples. Subtracting the shortest case cancels the cascade's
    // group delay, which both share.
    EXPECT_NEAR(lagFor("ZA2.SpringReverbHD", 0.4f, 1213) - shortest, 2.0 * (1213 - 970), 6.0);
    EXPECT_NEAR(lagFor("ZA2.SpringReverbHD", 0.f, 1389) - shortest, 2.0 * (1389 - 970), 6.0);
    const double sixtyThree = lagFor("ZA2.63Spring", -1.f, 1235);
    // No second delay is measured here, so the group delay cannot cancel. It is bounded instead:
    // the period must exceed the loop's 2470 host samples by less than 600.
    EXPECT_GT(sixtyThree, 2.0 * 1235);
    EXPECT_LT(sixtyThree, 2.0 * (1235 + 300));
}

TEST(SpringReverbs, HdParameterMappingsAndTexts) {
    Fx f("ZA2.SpringReverbHD", 44100.f, 1);
    auto* hd = f.as<FxSpringReverbHD>();
    f.fx.setParameter(0, 0.25f);
    // The dry gain stays at 1 while the wet gain is already 0.5, so the gains are not the
    // percentages that the text shows.
    EXPECT_NEAR(hd->wetTarget(), 0.5f, 1e-6f);
    EXPECT_EQ(hd->dryTarget(), 1.f);
    EXPECT_EQ(f.fx.getParameterText(0), L"Dry 75%  Wet 25%");
    f.fx.setParameter(0, 1.f);
    EXPECT_EQ(hd->wetTarget(), 1.f);
    EXPECT_EQ(hd->dryTarget(), 0.f);
    struct Echo {
        float v;
        // Turning the knob up shortens the delay, and a value past the range, such as 5, ends at
        // the shortest one.
        float samples;
    } echoes[] = {{1.f, 970.f}, {0.f, 1389.f}, {0.4f, 1213.f}, {5.f, 970.f}};
    for (const auto& e : echoes) {
        f.fx.setParameter(1, e.v);
        EXPECT_EQ(hd->targetDelay(), e.samples) << e.v;
    }
    f.fx.setParameter(6, 0.1f);
    EXPECT_EQ(f.fx.getParameterText(6), L"2 Springs");
    EXPECT_EQ(hd->chirpLevel(), 4.f);
    EXPECT_EQ(hd->tailLevel(), 3.f);
    EXPECT_EQ(f.fx.getParameterText(6, 0.3f), L"2 Springs"); // past the end: the last listed count
    EXPECT_EQ(f.fx.getParameterText(6, 0.f), L"1 Spring");
    const auto list = f.fx.getParameterTypeAndValueList(6);
    EXPECT_EQ(list.type, 1);
    EXPECT_EQ(list.values, (std::vector<float>{0.f, 0.1f}));
    f.fx.setParameter(4, 0.75f);
    EXPECT_EQ(f.fx.getParameterText(4), L"3.0 dB");
    EXPECT_EQ(f.fx.getParameterText(4, 0.75f), L"3.0 dB"); // both texts from one formatter
    EXPECT_EQ(hd->getParameterText(7), L" ");
    EXPECT_EQ(f.fx.getParameter(7), 0.f);
    f.fx.setParameter(3, 1.f);
    EXPECT_NEAR(hd->chirpFeedback(), 0.98f, 1e-6f);
    // The comb feedback is a line in the decay knob: 0.95 * 0.28 + 0.7 = 0.966 at maximum, still
    // below 1 so that the tail can die out.
    EXPECT_NEAR(hd->tank().combFeedback(), 0.95f * 0.28f + 0.7f, 1e-5f);
    EXPECT_EQ(f.fx.realtimeDataSize(1), 0);
    float v = 1.f;
    OV_EXPECT_REFUSED(f.fx.getRealtimeData(1, &v, 4));
    // Index 0 is the valid meter, so it is the null destination alone that makes this call return
    // false.
    EXPECT_FALSE(f.fx.getRealtimeData(0, nullptr, 4));
}

TEST(SpringReverbs, HdMeterSinksToItsFloorOnSilence) {
    Fx f("ZA2.SpringReverbHD", 44100.f, 1);
    // Two seconds of silence give the meter time to fall. The comparison is exact because the
    // reading must stop at -20 rather than approach it.
    f.fx.setParameter(0, 0.f);
    f.render(Channels(1, std::vector<float>(44100 * 2, 0.f)), 512);
    float level = 0.f;
    ASSERT_TRUE(f.fx.getRealtimeData(0, &level, 4));
    EXPECT_EQ(level, -20.f);
    f.fx.setParameter(0, 0.5f);
    f.render(noise(1, 44100, 2, 0.9f), 512);
    ASSERT_TRUE(f.fx.getRealtimeData(0, &level, 4));
    EXPECT_GT(level, -20.f);
}

TEST(SpringReverbs, CrashFiresOnlyOnANewStep) {
    Fx f("ZA2.SpringReverbHD", 44100.f, 1);
    const Channels quiet(1, std::vector<float>(22050, 0.f));
    f.render(quiet, 256);
    f.fx.setParameter(2, 0.08f); // still step 0
    // With silent input, any energy can only come from the crash exciter, so an exact zero proves
    // that it did not fire.
    EXPECT_EQ(energy(f.render(quiet, 256)[0], 0, 22050), 0.0);
    f.fx.setParameter(2, 0.09f); // step 1
    EXPECT_GT(energy(f.render(quiet, 256)[0], 0, 22050), 0.0);
    // The reset must silence the running crash but keep the remembered step. If it forgot the
    // step, setting 0.09 again would count as a change and fire.
    f.fx.reset();
    f.fx.setParameter(2, 0.09f); // the same step again
    EXPECT_EQ(energy(f.render(quiet, 256)[0], 0, 22050), 0.0);
}

TEST(SpringReverbs, SixtyThreeMappings) {
    Fx f("ZA2.63Spring", 44100.f, 1);
    auto* s = f.as<Fx63SpringZede2>();
    f.fx.setParameter(1, 0.f);
    EXPECT_NEAR(s->wetTarget(), 0.2f, 1e-6f);
    EXPECT_EQ(s->dryTarget(), 1.f);
    f.fx.setParameter(1, 1.f);
    EXPECT_EQ(s->wetTarget(), 1.f);
    EXPECT_NEAR(s->dryTarget(), 0.54f, 1e-6f);
    f.fx.setParameter(2, 0.4f);
    EXPECT_NEAR(s->lowToneGain(), 4.2f, 1e-5f);
    // One tone knob drives both bands in opposite directions: at 0.4 the low gain is +4.2 and the
    // high gain -4.2.
    EXPECT_NEAR(s->highToneGain(), -4.2f, 1e-5f);
    EXPECT_EQ(f.fx.getParameter(3), 0.f);
    EXPECT_EQ(f.fx.getParameterText(3), L"0.0");
    f.fx.setParameter(0, 1.f);
    EXPECT_NEAR(s->chirpFeedback(), 0.95f, 1e-6f);
    EXPECT_NEAR(s->chirpLevel(), 7.f, 1e-5f);
    EXPECT_EQ(s->tailLevel(), 2.5f);
}

TEST(SpringReverbs, RateChangeMovesTablesAndEarlyLine) {
    Fx f("ZA2.63Spring", 44100.f, 1);
    auto* s = f.as<Fx63SpringZede2>();
    EXPECT_EQ(s->antiAliasTaps(), 128);
    EXPECT_EQ(s->earlyLength(), 300);
    f.rate = 48000.f;
    // The global rate and the effect's own rate have to change together, and the global one is set
    // before the effect is told.
    LibCommon::sampleRate = 48000.f;
    f.fx.setSampleRate(48000.f);
    EXPECT_EQ(s->antiAliasTaps(), 192);
    // The early line scales with the rate and drops the fraction: 300 * 48000 / 44100 = 326.5,
    // which becomes 326.
    EXPECT_EQ(s->earlyLength(), 326);
    const int taps48[6] = {80, 280, 255, 77, 22, 56};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s->earlyTap(k), taps48[k]);
    for (float rate : {32000.f, 88200.f, 96000.f}) {
        Fx g("ZA2.63Spring", rate, 1);
        EXPECT_GT(g.as<Fx63SpringZede2>()->antiAliasTaps(), 0) << rate;
    }
}

TEST(SpringReverbs, CompressorActsOnTheMiddleBandOnly) {
    Fx f("ZA2.63Spring", 44100.f, 1);
    auto* s = f.as<Fx63SpringZede2>();
    // The knee is centred on -70 dB. A level of -30 dB lies 40 dB above that, and 40 * 0.7297618
    // gives the 29.19 dB reduction expected by the static-law test.
    EXPECT_NEAR(s->compSlope(), -0.7297618f, 1e-6f);
    EXPECT_NEAR(s->compKneeStart(), -87.5f, 1e-5f);
    EXPECT_NEAR(s->compKneeEnd(), -52.5f, 1e-5f);
    // Each measurement uses a fresh effect so that no detector state carries over. The compressor
    // is called directly with a 22050 Hz time base, and only the second half is measured, after
    // the detector has settled.
    auto rmsOut = [&](double hz, float amp) {
        Fx g("ZA2.63Spring", 44100.f, 1);
        auto* c = g.as<Fx63SpringZede2>();
        std::vector<float> x(22050), y(22050);
        for (size_t i = 0; i < x.size(); ++i) x[i] = amp * float(std::sin(2 * M_PI * hz * double(i) / 22050.0));
        c->comp_process(x.data(), y.data(), int(x.size()));
        return 10.0 * std::log10(energy(y, 11025, 22050) / energy(x, 11025, 22050));
    };
    // An amplitude of 1e-5 is -100 dB, under the knee start at -87.5 dB, so the gain is 1 and the
    // split must cancel.
    EXPECT_NEAR(rmsOut(3000.0, 1e-5f), 0.0, 1e-3) << "below the knee the bands add up to the input";
    EXPECT_NEAR(rmsOut(60.0, 0.5f), 0.0, 1.0) << "the low band passes";
    EXPECT_LT(rmsOut(3000.0, 0.5f), -2.0) << "the middle band is compressed";
}

TEST(SpringReverbs, MixAtZeroSettlesToTheDryInput) {
    Fx f("ZA2.SpringReverbHD", 48000.f, 1);
    f.fx.setParameter(0, 0.f);
    // The silent run lets the wet gain glide to zero; otherwise the start of the noise would still
    // carry some reverb.
    f.render(Channels(1, std::vector<float>(8192, 0.f)), 256);
    const Channels in = noise(1, 8000, 4);
    EXPECT_LT(maxDiff(f.render(in, 256), in), 1e-6f);
}

TEST(SpringReverbs, SameSoundForAnyBlockSizeAndInPlace) {
    for (const char* id : {"ZA2.SpringReverbHD", "ZA2.63Spring"})
        for (float rate : {44100.f, 48000.f, 32000.f}) {
            const Channels in = noise(1, 12000, 7);
            Fx ref(id, rate, 1);
            const Channels a = ref.render(in, 256);
            for (int block : {1, 7, 4096}) {
                Fx f(id, rate, 1);
                // Block sizes may differ by 2e-5, whereas the in-place run below uses the
                // reference's own block size and is held to 1e-7.
                EXPECT_LT(maxDiff(f.render(in, block), a), 2e-5f) << id << " " << rate << " block " << block;
            }
            Fx g(id, rate, 1);
            EXPECT_LT(maxDiff(g.render(in, 256, true), a), 1e-7f) << id << " in place";
        }
}

TEST(SpringReverbs, TailDecaysWithDecayAtMaximum) {
    for (const char* id : {"ZA2.SpringReverbHD", "ZA2.63Spring"})
        for (float rate : kRates) {
            Fx f(id, rate, 1);
            // Every knob goes to 1, the feedback ones included, which makes this the longest tail
            // the controls allow.
            for (int p = 0; p < f.fx.getNumParameters(); ++p) f.fx.setParameter(p, 1.f);
            const size_t s = size_t(rate);
            f.render(noise(1, s, 3, 1.f), 512);
            const Channels tail = f.render(Channels(1, std::vector<float>(s * 8, 0.f)), 512);
            // The eighth second of the tail must hold less than a thousandth of the first second's
            // energy, a drop of over 30 dB.
            EXPECT_LT(energy(tail[0], 7 * s, 8 * s), 1e-3 * energy(tail[0], 0, s)) << id << " " << rate;
        }
}
