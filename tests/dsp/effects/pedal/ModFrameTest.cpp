// The pedal modulation modules: the shared frame (sync, level, texts, channels) and what each
// module's kernel does to a signal.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/PedalMod1.h"
#include "dsp/framework/FxRegistry.h"

#include <gtest/gtest.h>

#include <memory>

using namespace modtest;

namespace {

// Checks the frame that five modules share through one parameterized suite, then probes each
// kernel with a signal that exposes it: impulses for delays, steady tones for level swings. Knobs
// are set by index and stepped choices are picked in thousandths, so 0.004 on knob 8 means the
// fourth voice or microphone position. Rendering follows a start, and module state carries over
// from one render to the next, which the power-cycle and tempo cases rely on. Values that can't be
// heard are read by casting the rig's instance to its class.
const char* const kFrameIds[] = {"ZemaMod1.Chorus", "ZemaMod1.Flanger", "ZemaMod1.Vibrato", "ZemaMod1.Phaser",
                                 "ZemaMod1.Rotary"};
// Goes through std::string to compare the characters; two const char* values would compare as
// addresses.
bool isRotary(const char* id) { return std::string(id) == "ZemaMod1.Rotary"; }

PedalModFrame* frameOf(Rig& rig) { return dynamic_cast<PedalModFrame*>(rig.fx().instance(0)); }

std::vector<float> impulse(size_t n, size_t at = 0) {
    std::vector<float> x(n, 0.f);
    x[at] = 1.f;
    return x;
}

// Finds the largest magnitude in [from, to), so a negative peak counts too, and the earliest one
// wins a tie. A `to` of 0 or past the end means the whole signal.
size_t argmax(const std::vector<float>& y, size_t from = 0, size_t to = 0) {
    if (to == 0 || to > y.size()) to = y.size();
    size_t k = from;
    for (size_t i = from; i < to; ++i)
        if (std::fabs(y[i]) > std::fabs(y[k])) k = i;
    return k;
}

// The energy of a copy spread over the samples round `at`, as an amplitude.
float window(const std::vector<float>& y, size_t at) {
    // The sum keeps its signs, so a copy split 0.75 and 0.25 between two neighbours still reads 1.
    // `at` needs two samples on either side, as the unsigned index would wrap below 2.
    float s = 0.f;
    for (size_t i = at - 2; i <= at + 2; ++i) s += y[i];
    return s;
}

// Period in seconds of the modulation values the frame hands to the kernel.
double modulationPeriod(Rig& rig, double seconds) {
    PedalModFrame* f = frameOf(rig);
    const int block = 64;
    std::vector<double> m;
    const size_t blocks = size_t(seconds * rig.rate()) / block;
    Channels x(size_t(rig.channels()), std::vector<float>(block, 0.f));
    // Each render yields 64 modulation values, copied before the next one so that they join into
    // one unbroken track. Three seconds at 44.1 kHz make 2067 blocks; the rest of the last block
    // is dropped.
    for (size_t b = 0; b < blocks; ++b) {
        rig.render(x, block);
        for (int k = 0; k < block; ++k) m.push_back(f->modulation(0)[k]);
    }
    return meanPeriod(m) / double(rig.rate());
}

class ModFrame : public ::testing::TestWithParam<const char*> {};

TEST_P(ModFrame, SyncedRateFollowsNoteAndTempo) {
    Rig rig(GetParam(), 44100.f, 2);
    auto& fx = rig.fx();
    fx.setParameter(3, 0.5f); // some depth for every module
    if (isRotary(GetParam())) fx.setParameter(4, 1.f); // the woofer turns with the horn
    // Sync switches on at exactly 0.5, so 0.49 must still leave the module running free.
    fx.setParameter(0, 0.49f);
    EXPECT_FALSE(frameOf(rig)->synced());
    fx.setParameter(0, 0.5f);
    fx.setParameter(2, 0.5f);
    fx.setBpm(120.f);
    EXPECT_EQ(fx.getParameterText(2), L"1/4");
    if (isRotary(GetParam())) { // its rotors turn at the horn rate
        EXPECT_FLOAT_EQ(frameOf(rig)->rateHz(), 2.f);
        fx.setBpm(60.f);
        EXPECT_FLOAT_EQ(frameOf(rig)->rateHz(), 1.f);
        return;
    }
    rig.start();
    EXPECT_NEAR(modulationPeriod(rig, 3.0), 0.5, 0.01);
    // The tempo changes while the module runs, with no restart, and the period must follow from
    // 0.5 s to 1 s.
    fx.setBpm(60.f);
    EXPECT_NEAR(modulationPeriod(rig, 5.0), 1.0, 0.02);
}

TEST_P(ModFrame, LevelCurveWithMixAtZero) {
    struct Case {
        float knob, gain;
    };
    for (const Case c : {Case{0.25f, 0.5f}, Case{0.2f, 0.4f}, Case{1.f, 3.981f}, Case{0.5f, 1.f}}) {
        Rig rig(GetParam(), 44100.f, 2);
        rig.fx().setParameter(5, 0.f);
        rig.fx().setParameter(6, c.knob);
        rig.start(4000);
        const Channels x = {sine(440.f, 44100.f, 4000), sine(300.f, 44100.f, 4000, 0.2f)};
        const Channels y = rig.render(x, 128);
        // Output and input are compared at the same index, so the stereo dry path may add no
        // delay. The mono flanger is different: its dry signal comes 30 samples late.
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < x[0].size(); i += 37)
                ASSERT_NEAR(y[size_t(ch)][i], c.gain * x[size_t(ch)][i], 2e-4f) << c.knob << " ch " << ch;
    }
}

TEST_P(ModFrame, TextsAndKnobContract) {
    Rig rig(GetParam(), 44100.f, 1);
    auto& fx = rig.fx();
    EXPECT_EQ(fx.getNumParameters(), 13);
    fx.setParameter(11, 0.5f);
    EXPECT_EQ(fx.getParameterText(11), L"250 Hz");
    fx.setParameter(1, 0.002f);
    EXPECT_EQ(fx.getParameterText(1), L"Pulse");
    EXPECT_FLOAT_EQ(fx.getParameter(1), 0.002f);
    fx.setParameter(1, 0.003f);
    EXPECT_EQ(fx.getParameterText(1), L"Rounded Pulse");
    fx.setParameter(0, 0.f);
    fx.setParameter(4, 0.5f);
    EXPECT_EQ(fx.getParameterText(4), isRotary(GetParam()) ? L"(Woofer/Horn Speed Ratio) 0.5" : L"2.5 Hz");
    fx.setParameter(0, 1.f);
    EXPECT_EQ(fx.getParameterText(0), L"ON");
    fx.setParameter(2, 0.f);
    EXPECT_EQ(fx.getParameterText(2), L"1/1");
    fx.setParameter(2, 1.f);
    EXPECT_EQ(fx.getParameterText(2), L"1/32");
    const float before = fx.getParameter(5);
    fx.setParameter(13, 0.3f);
    fx.setParameter(-1, 0.3f);
    // NaN must leave the old value in place. Had it been stored, the comparison below would fail,
    // since NaN equals nothing.
    fx.setParameter(5, std::nanf(""));
    EXPECT_EQ(fx.getParameter(5), before);
    EXPECT_EQ(fx.getParameterText(13), L"");
    EXPECT_EQ(fx.getParameter(13), 0.f);
}

TEST_P(ModFrame, StableAtEveryRateAndSetting) {
    for (float rate : kRates)
        for (float v : {0.f, 0.004f, 1.f}) {
            Rig rig(GetParam(), rate, 2);
            for (int k = 0; k < 13; ++k) rig.fx().setParameter(k, v);
            // Has to come after the loop, which would otherwise set this knob back to v.
            rig.fx().setParameter(9, 1.f); // strongest feedback
            rig.start();
            const Channels y = rig.render(noise(2, size_t(rate), 3), 512);
            ASSERT_TRUE(allFinite(y)) << rate << " " << v;
            // Runaway feedback can stay finite for a second of noise, so the peaks are bounded as
            // well.
            EXPECT_LT(peak(y[0]) + peak(y[1]), 60.f) << rate << " " << v;
        }
}

TEST_P(ModFrame, OtherChannelCountsPassThrough) {
    test::RateGuard guard(44100.f);
    std::unique_ptr<IFxCommon> fx(DSPLib::CreateFx(GetParam()));
    ASSERT_TRUE(fx);
    fx->powerOn(true);
    // The outputs start at 9, a value the sine never reaches, so a module that writes nothing
    // can't pass for one that copies its input.
    std::vector<std::vector<float>> in(3, sine(500.f, 44100.f, 4096)), out(3, std::vector<float>(4096, 9.f));
    float* ip[3] = {in[0].data(), in[1].data(), in[2].data()};
    float* op[3] = {out[0].data(), out[1].data(), out[2].data()};
    IFxCommon::ProcessParam p;
    p.iChannels = 3;
    p.iSamples = 512;
    p.ppIn = ip;
    p.ppOut = op;
    // The pointers never advance: the same 512 samples go in four times and each pass overwrites
    // the last. The first sample compared below has 3 * 512 + 400 = 1936 samples before it.
    for (int b = 0; b < 4; ++b) fx->process(p);
    for (int c = 0; c < 3; ++c)
        for (int i = 400; i < 512; ++i) ASSERT_EQ(out[size_t(c)][size_t(i)], in[size_t(c)][size_t(i)]);
}

INSTANTIATE_TEST_SUITE_P(Pedal, ModFrame, ::testing::ValuesIn(kFrameIds), [](const auto& info) {
    std::string s = info.param;
    return s.substr(s.find('.') + 1);
});

// ---- Modules

TEST(PedalChorus, FourVoicesSitAtTheirDelays) {
    Rig rig("ZemaMod1.Chorus", 44100.f, 1);
    rig.fx().setParameter(8, 0.004f);
    rig.fx().setParameter(3, 0.f);
    rig.fx().setParameter(7, 0.f);
    rig.fx().setParameter(5, 1.f);
    rig.fx().setParameter(11, 0.f);
    EXPECT_EQ(rig.fx().getParameterText(8), L"Voice 4");
    rig.start(30000);
    const std::vector<float> y = rig.render({impulse(3000)}, 256)[0];
    const float wet = 0.53f * PedalMod::mixCurve(1.f);
    EXPECT_NEAR(y[0], wet, 0.02f); // the dry mono input rides in the wet
    for (double ms : {10.0, 12.0, 16.0, 26.0}) {
        // The four delays land at samples 441, 529, 706 and 1147. The closest pair is 88 apart, so
        // searching 20 samples either way can't pick up a neighbour.
        const size_t at = size_t(std::lround(ms * 44.1));
        const size_t top = argmax(y, at - 20, at + 20);
        EXPECT_LE(std::abs(int(top) - int(at)), 1) << ms;
        EXPECT_NEAR(window(y, at), wet, 0.03f) << ms; // split between neighbours at fractional delays
    }
}

TEST(PedalChorus, LineHoldsTheLongestSweepAtEveryRate) {
    for (float rate : kRates) {
        Rig rig("ZemaMod1.Chorus", rate, 1);
        rig.fx().setParameter(0, 0.f);
        rig.fx().setParameter(2, 0.f); // slowest free rate
        rig.fx().setParameter(7, 1.f);
        rig.fx().setParameter(3, 1.f);
        auto* c = dynamic_cast<fxZemaMod1Chorus*>(rig.fx().instance(0));
        ASSERT_TRUE(c);
        // Index 3 is the fourth voice. Its delay plus the full sweep must leave two samples of the
        // line spare, and since delays in samples grow with the rate, each rate is tried.
        EXPECT_LE(c->voiceDelay(3) + c->depthSamples(), float(c->lineLength() - 2)) << rate;
    }
}

TEST(PedalFlanger, MonoDryIsTheReference) {
    Rig rig("ZemaMod1.Flanger", 44100.f, 1);
    rig.fx().setParameter(5, 0.f);
    rig.start(3000);
    const std::vector<float> x = sine(700.f, 44100.f, 2000);
    const std::vector<float> y = rig.render({x}, 100)[0];
    // Starting at 30 also keeps the unsigned i - 30 from wrapping.
    for (size_t i = 30; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i - 30], 1e-5f) << i;
}

TEST(PedalFlanger, PowerCycleKeepsFollowingTheKnobs) {
    Rig rig("ZemaMod1.Flanger", 44100.f, 1);
    rig.fx().setParameter(8, 0.002f); // positive wide
    rig.fx().setParameter(7, 0.f);
    auto* f = dynamic_cast<fxZemaMod1Flanger*>(rig.fx().instance(0));
    ASSERT_TRUE(f);
    const float manual = f->manualDelay();
    // Half a millisecond is 22.05 samples at 44.1 kHz.
    EXPECT_NEAR(manual, 0.0005f * 44100.f, 1e-3f);
    rig.start();
    rig.fx().powerOn(false);
    // Renders while switched off, so that the off state really runs before the restart.
    rig.render({std::vector<float>(4000)}, 64);
    rig.start();
    EXPECT_FLOAT_EQ(f->manualDelay(), manual);
    EXPECT_EQ(rig.fx().getParameterText(8), L"Positive Wide Mode");
    rig.fx().setParameter(3, 1.f);
    EXPECT_EQ(rig.fx().getParameterText(3), L"(Through Zero On) 10.0");
    // Through Zero belongs to the exact end of the knob: 0.9999 still shows 10.0 but must read as
    // off.
    rig.fx().setParameter(3, 0.9999f);
    EXPECT_EQ(rig.fx().getParameterText(3), L"(Through Zero Off) 10.0");
}

TEST(PedalVibrato, OneVoiceIsTheCentreDelay) {
    Rig rig("ZemaMod1.Vibrato", 44100.f, 1);
    rig.fx().setParameter(3, 0.f);
    rig.fx().setParameter(5, 1.f);
    rig.start(2000);
    const std::vector<float> y = rig.render({impulse(1000)}, 128)[0];
    const size_t at = argmax(y);
    EXPECT_GE(at, 109u);
    EXPECT_LE(at, 111u);
    // The centre delay of 2.5 ms is 110.25 samples, so the impulse is shared by samples 110 and
    // 111 and only their sum shows the full gain.
    EXPECT_NEAR(y[110] + y[111], 1.f, 0.02f);
}

TEST(PedalVibrato, FourVoicesAddFixedCopies) {
    Rig rig("ZemaMod1.Vibrato", 44100.f, 1);
    rig.fx().setParameter(3, 0.f);
    rig.fx().setParameter(5, 1.f);
    rig.fx().setParameter(7, 0.f);
    rig.fx().setParameter(8, 0.004f);
    rig.start(20000);
    const std::vector<float> y = rig.render({impulse(2000)}, 128)[0];
    for (double ms : {2.5, 7.5, 11.5, 21.5}) {
        // The cast rounds down, so 7.5 ms, or 330.75 samples, gives 330; the window of two samples
        // either way still takes in the copy at 330 and 331.
        const size_t at = size_t(ms * 44.1);
        EXPECT_NEAR(window(y, at), 0.5742f, 0.02f) << ms;
    }
}

TEST(PedalPhaser, NoDepthHoldsItsResponse) {
    Rig rig("ZemaMod1.Phaser", 44100.f, 1);
    rig.fx().setParameter(3, 0.f);
    rig.fx().setParameter(0, 0.f);
    rig.fx().setParameter(2, 1.f); // fastest sweep, were there one
    rig.start(4000);
    const size_t n = 2 * 44100;
    const std::vector<float> y = rig.render({sine(1000.f, 44100.f, n)}, 256)[0];
    // 2205 samples are 50 ms, or 50 whole periods of the 1 kHz tone, so the level doesn't wobble
    // with where a window starts.
    const size_t win = 2205;
    const float ref = rms(y, 0, win);
    for (size_t i = win; i + win <= n; i += win) {
        const float db = 20.f * std::log10(rms(y, i, i + win) / ref);
        ASSERT_NEAR(db, 0.f, 0.5f) << i;
    }
    // With depth the same tone swings.
    Rig swept("ZemaMod1.Phaser", 44100.f, 1);
    swept.fx().setParameter(3, 1.f);
    swept.fx().setParameter(0, 0.f);
    swept.fx().setParameter(2, 1.f);
    swept.start(4000);
    const std::vector<float> z = swept.render({sine(1000.f, 44100.f, n)}, 256)[0];
    float lo = 1e9f, hi = 0.f;
    for (size_t i = 0; i + win <= n; i += win) {
        lo = std::min(lo, rms(z, i, i + win));
        hi = std::max(hi, rms(z, i, i + win));
    }
    // Shows that the flat result above comes from zero depth and not from a phaser that never
    // moves.
    EXPECT_GT(20.f * std::log10(hi / lo), 3.f);
}

TEST(PedalRotary, OppositeMicrophoneInvertsTheAmplitudeSwing) {
    Rig rig("ZemaMod1.Rotary", 44100.f, 2);
    rig.fx().setParameter(8, 0.004f);
    EXPECT_EQ(rig.fx().getParameterText(8), L"Mic Position 4 (180 degree)");
    rig.fx().setParameter(5, 1.f);
    rig.fx().setParameter(2, 0.5f); // about 4 Hz
    rig.start(8000);
    const size_t n = 2 * 44100;
    // A low tone, so that the taps' interference moves its level little beside the swing;
    // its level is read over whole periods.
    const Channels y = rig.render({sine(30.f, 44100.f, n), sine(30.f, 44100.f, n)}, 256);
    std::vector<double> l, r;
    // A window of 1470 samples is exactly one period of 30 Hz, short beside a turn of about 250
    // ms. It moves on by a third of its length, after the first 0.1 s has been skipped.
    for (size_t i = 4410; i + 1470 <= n; i += 490) {
        l.push_back(rms(y[0], i, i + 1470));
        r.push_back(rms(y[1], i, i + 1470));
    }
    double ml = 0, mr = 0;
    for (size_t i = 0; i < l.size(); ++i) ml += l[i], mr += r[i];
    ml /= double(l.size());
    mr /= double(r.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        sxy += (l[i] - ml) * (r[i] - mr);
        sxx += (l[i] - ml) * (l[i] - ml);
        syy += (r[i] - mr) * (r[i] - mr);
    }
    // This is the correlation of the two level curves, -1 when one rises exactly as the other
    // falls. Removing the means and dividing by the spreads makes it blind to any level difference
    // between the channels.
    EXPECT_LT(sxy / std::sqrt(sxx * syy), -0.9);
}

TEST(PedalRotary, PowerCycleKeepsTheWooferWaveform) {
    Rig rig("ZemaMod1.Rotary", 44100.f, 1);
    rig.fx().setParameter(1, 0.002f);
    auto* r = dynamic_cast<fxZemaMod1Rotary*>(rig.fx().instance(0));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->wooferType(), 7);
    rig.start();
    rig.fx().powerOn(false);
    rig.render({std::vector<float>(4000)}, 64);
    rig.start();
    // Both the stored type and the shown text must outlast the cycle, as the knob isn't set again
    // after the restart.
    EXPECT_EQ(r->wooferType(), 7);
    EXPECT_EQ(rig.fx().getParameterText(1), L"Pulse");
}

} // namespace
