// Rack stereo chorus, tri-chorus and the short single-voice choruses: tap positions, LFO periods,
// texts, meters, the one- and two-channel paths.
#include "support/EffectRig.h"
#include "support/Precondition.h"

#include "dsp/effects/modulation/FirstGenChorus.h"
#include "dsp/effects/modulation/FxStereoChorusRack.h"
#include "dsp/effects/modulation/fxTriChorus.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace modtest;

namespace {

constexpr size_t kWarmUp = 88200; // 2 s of silence after power-on at 44.1 kHz

void setAll(Rig& rig, std::initializer_list<std::pair<int, float>> knobs) {
    // Knobs are set in the order given, which matters for settings that act on others, such as
    // tempo sync and link.
    for (auto [i, v] : knobs) rig.fx().setParameter(i, v);
}

std::vector<float> impulse(size_t n, size_t at = 0) {
    std::vector<float> x(n, 0.f);
    x[at] = 1.f;
    return x;
}

// Phase (unwrapped, radians) of y against a sine of `hz`, over a sliding window of whole
// periods: a delay d(n) that moves slowly shows as -2 pi hz d(n) / rate.
std::vector<double> phaseTrack(const std::vector<float>& y, double hz, double rate) {
    // The window holds whole periods only if hz divides the rate: 44100 / 110.25 is exactly 400
    // samples.
    const size_t P = size_t(std::lround(rate / hz));
    const double w = 2.0 * M_PI * hz / rate;
    std::vector<double> out;
    double I = 0, Q = 0, prev = 0, unwrap = 0;
    for (size_t k = 0; k < y.size(); ++k) {
        // For y = sin(w(k - d)) the sums are proportional to cos(wd) and -sin(wd), so atan2(Q, I)
        // gives -wd. Adding the newest sample and removing the one P back avoids summing the whole
        // window each time.
        I += y[k] * std::sin(w * double(k));
        Q += y[k] * std::cos(w * double(k));
        if (k >= P) {
            I -= y[k - P] * std::sin(w * double(k - P));
            Q -= y[k - P] * std::cos(w * double(k - P));
        }
        // Nothing is stored until the first window is full, so entry 0 belongs to sample P - 1 and
        // the result is P - 1 entries shorter than y.
        if (k + 1 < P) continue;
        double ph = std::atan2(Q, I);
        if (!out.empty()) {
            while (ph + unwrap - prev > M_PI) unwrap -= 2 * M_PI;
            while (ph + unwrap - prev < -M_PI) unwrap += 2 * M_PI;
        }
        // Keeping the unwrapped value lets the next one be moved by whole turns until it lies
        // within pi of it; without that, a wrap would look like a jump in the delay.
        prev = ph + unwrap;
        out.push_back(prev);
    }
    return out;
}

std::wstring text(Rig& rig, int i) { return rig.fx().getParameterText(i); }

} // namespace

// ---- rack stereo chorus ----

TEST(StereoChorusRack, StaticVoicesSitAtBasePlusTwoFourNineAndNineteenMs) {
    Rig rig("RUVE.StereoChorusRack", 44100.f, 2);
    setAll(rig, {{1, 0.f}, {3, 1.f}, {4, 0.f}, {14, 0.f}});
    rig.start(kWarmUp);
    Channels x = {impulse(2000, 10), std::vector<float>(2000, 0.f)};
    const Channels y = rig.render(x, 128);
    // At 44.1 kHz these are 3, 5, 10 and 20 ms: a base of 1 ms plus 2, 4, 9 and 19 ms.
    for (double at : {132.3, 220.5, 441.0, 882.0}) {
        SCOPED_TRACE(at);
        const size_t centre = 10 + size_t(at);
        // The search covers four samples to each side. For 132.3 it runs from 138 to 146 around
        // 142, which leaves room for a fractional delay spread over neighbouring samples.
        size_t best = centre - 4;
        for (size_t i = centre - 4; i <= centre + 4; ++i)
            if (std::fabs(y[0][i]) > std::fabs(y[0][best])) best = i;
        EXPECT_NEAR(double(best) - 10.0, at, 1.0);
        EXPECT_GT(std::fabs(y[0][best]), 0.3f);
    }
    // Width 0 and the right group panned right: nothing of the left input reaches the right.
    EXPECT_LT(peak(y[1]), 1e-6f);
}

TEST(StereoChorusRack, MixZeroReturnsTheInputBitForBit) {
    Rig rig("ZA2.StereoChorusRack", 44100.f, 2);
    setAll(rig, {{15, 0.f}});
    rig.start(kWarmUp);
    const Channels x = noise(2, 8192, 3);
    const Channels y = rig.render(x, 128);
    // Comparing bytes is stricter than comparing floats, which would treat 0 and -0 as equal.
    for (int c = 0; c < 2; ++c) EXPECT_EQ(0, std::memcmp(x[c].data(), y[c].data(), x[c].size() * sizeof(float)));
}

TEST(StereoChorusRack, TempoSyncLocksTheRateToTheNote) {
    Rig rig("RUVE.StereoChorusRack", 44100.f, 1);
    // The tempo is set before the sync and rate knobs because the rate is worked out when one of
    // those is set. At 120 BPM a quarter note lasts 0.5 s, which is the 2 Hz expected below.
    rig.fx().setBpm(120.f);
    setAll(rig, {{18, 1.f}, {0, 0.55f}, {1, 1.f}, {3, 0.f}});
    EXPECT_EQ(text(rig, 0), L"1/4");
    rig.start(kWarmUp);
    const std::vector<float> y = rig.render({sine(110.25f, 44100.f, 44100 * 4)}, 128)[0];
    const double period = meanPeriod(phaseTrack(y, 110.25, 44100.0));
    EXPECT_NEAR(44100.0 / period, 2.0, 0.02);
    // A later tempo change keeps the rate until a rate or sync knob is set again.
    rig.fx().setBpm(60.f);
    EXPECT_EQ(text(rig, 0), L"1/4");
}

TEST(StereoChorusRack, KnobTexts) {
    Rig rig("RUVE.StereoChorusRack", 44100.f, 2);
    struct Case {
        int index;
        float value;
        const wchar_t* text;
    };
    // The pan text counts from the centre and drops the fraction. 0.9 as a float lies just under
    // 0.9, so (0.9 - 0.5) * 100 falls just short of 40 and reads 39R.
    const Case cases[] = {{5, 0.1f, L"68.0Hz"}, {5, 0.2f, L"116Hz"},  {6, 0.5f, L"9.5KHz"}, {6, 1.f, L"18KHz"},
                          {16, 0.9f, L"39R"},   {16, 0.5f, L"0"},      {16, 0.25f, L"25L"},  {17, 0.75f, L"25R"},
                          {2, 0.002f, L"SawUp"}, {2, 0.0012f, L"Tri"}, {3, 0.66f, L"3"},     {3, 1.f, L"4"},
                          {0, 0.3f, L"1.54Hz"}, {0, 1.f, L"9.99Hz"},  {14, 0.2f, L"20"},    {20, 1.f, L"ON"}};
    for (const Case& c : cases) {
        rig.fx().setParameter(c.index, c.value);
        EXPECT_EQ(text(rig, c.index), c.text) << c.index << " = " << c.value;
    }
}

TEST(StereoChorusRack, LinkTiesTheRightRateToTheLeft) {
    Rig rig("RUVE.StereoChorusRack", 44100.f, 2);
    setAll(rig, {{0, 0.4f}, {7, 0.1f}, {20, 1.f}});
    // Switching the link on copies the left rate over the right one, replacing the 0.1 set before.
    // After that a change on either side reaches the other.
    EXPECT_EQ(rig.fx().getParameter(7), 0.4f);
    rig.fx().setParameter(7, 0.6f);
    EXPECT_EQ(rig.fx().getParameter(0), 0.6f);
    EXPECT_EQ(text(rig, 0), text(rig, 7));
    // Shapes are never linked.
    rig.fx().setParameter(2, 0.003f);
    EXPECT_EQ(rig.fx().getParameter(9), 0.f);
}

TEST(StereoChorusRack, StaysFiniteOnNoiseAtEveryRate) {
    for (float rate : kRates) {
        SCOPED_TRACE(rate);
        Rig rig("RUVE.StereoChorusRack", rate, 2);
        rig.start();
        const Channels y = rig.render(noise(2, 48000, 9), 256);
        EXPECT_TRUE(allFinite(y));
        // A loose limit, meant to catch a runaway level and not to pin the exact gain.
        EXPECT_LT(peak(y[0]), 4.f);
    }
}

// ---- tri-chorus ----

TEST(TriChorus, LeftRateSevenTenthsSweepsEvery331Ms) {
    Rig rig("ZA2.TriChorus", 44100.f, 1);
    setAll(rig, {{4, 0.7f}, {2, 0.f}});
    rig.start(kWarmUp);
    const size_t n = 44100 * 3;
    // A ramp turns delay into level: a voice d samples late reads lower by d times the slope. With
    // two voices at 0.6, 2.2 x - y leaves 0.6 times the slope times the sum of their delays.
    const std::vector<float> x = ramp(n);
    const std::vector<float> y = rig.render({x}, 128)[0];
    // out = in + mix (left + centre): what is left after the scaled ramp is the left voice's delay.
    // (The first 10 ms, while the lines fill, are left out.)
    std::vector<double> d;
    for (size_t i = 441; i < n; ++i) d.push_back(double(x[i]) * (1.0 + 2.0 * 0.6) - double(y[i]));
    // Dividing by 44.1 turns samples into milliseconds. 331 ms is about 3.02 Hz, so the three
    // seconds hold nine sweeps.
    EXPECT_NEAR(meanPeriod(d) / 44.1, 331.0, 3.0);
    EXPECT_NEAR(fxTriChorus::rateFor(0.71f), 3.167f, 0.002f);
    EXPECT_NEAR(fxTriChorus::rateFor(0.15f), 0.518f, 0.002f);
}

TEST(TriChorus, MetersReadInsideTheirBuffers) {
    Rig rig("ZA2.TriChorus", 44100.f, 2);
    rig.start(kWarmUp);
    float v = 0.f;
    EXPECT_TRUE(rig.fx().getRealtimeData(0, &v, 4));
    EXPECT_FLOAT_EQ(v, -20.f);
    OV_EXPECT_REFUSED(rig.fx().getRealtimeData(2, &v, 4));
    // The pattern shows whether a refused read still wrote something: two bytes are too few for a
    // float, and all four must stay as they were.
    unsigned char small[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    OV_EXPECT_REFUSED(rig.fx().getRealtimeData(0, small, 2));
    for (unsigned char b : small) EXPECT_EQ(b, 0xA5);
    // A loud signal lifts the meter, at most to +6 dB.
    (void)rig.render(Channels(2, std::vector<float>(4410, 4.f)), 128);
    EXPECT_TRUE(rig.fx().getRealtimeData(1, &v, 4));
    // The input of 4 is about +12 dB, so a reading of exactly 6 shows the upper limit at work.
    EXPECT_FLOAT_EQ(v, 6.f);
}

TEST(TriChorus, DryPassesAtUnityAndModeSpreadsTheVoices) {
    for (float mode : {0.f, 1.f}) {
        SCOPED_TRACE(mode);
        Rig rig("ZA2.TriChorus", 48000.f, 2);
        // With knob 7 at 0 the voices add nothing, so the samples must be equal in both modes.
        setAll(rig, {{0, mode}, {7, 0.f}});
        rig.start(48000);
        const Channels x = noise(2, 4096, 4);
        const Channels y = rig.render(x, 64);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < x[0].size(); ++i) ASSERT_EQ(y[c][i], x[c][i]);
    }
    // Mono mode: both outputs carry the same wet sum, on their own dry inputs.
    Rig rig("ZA2.TriChorus", 48000.f, 2);
    setAll(rig, {{0, 1.f}});
    rig.start(48000);
    const Channels x = noise(2, 4096, 5);
    const Channels y = rig.render(x, 64);
    // Taking each channel's own dry input away leaves the wet part; the small tolerance covers
    // rounding in the addition.
    for (size_t i = 0; i < x[0].size(); ++i) ASSERT_NEAR(y[0][i] - x[0][i], y[1][i] - x[1][i], 1e-6f);
    EXPECT_EQ(rig.fx().getParameterText(0), L"Mono");
    // This form gives the text for a value passed in; the knob itself still stands at Mono.
    EXPECT_EQ(rig.fx().getParameterText(0, 0.5f), L"Stereo");
}

// ---- short choruses ----

// Centre of the wet impulse response: the base delay when the depth is 0.
double wetCentre(const char* id, float rate, std::initializer_list<std::pair<int, float>> knobs) {
    Rig rig(id, rate, 1);
    setAll(rig, knobs);
    rig.start(size_t(rate));
    const std::vector<float> y = rig.render({impulse(2000)}, 128)[0];
    double s = 0, m = 0;
    // Sample 0 holds the dry impulse and is skipped. The weighted mean of the rest finds a delay
    // between samples: equal parts on 92 and 93 give 92.5.
    for (size_t i = 1; i < y.size(); ++i) {
        s += y[i];
        m += double(i) * y[i];
    }
    return m / s;
}

TEST(ShortChorus, BaseDelayIsTwoPointOneMs) {
    // 2.1 ms is 92.61 samples at 44.1 kHz and 201.6 at 96 kHz. Knob 3 at 0.5 selects Analog2, the
    // voicing without the body EQ, which would otherwise shift the centre.
    EXPECT_NEAR(wetCentre("ChorusTaldo", 44100.f, {{2, 0.f}, {3, 0.5f}}), 92.61, 0.01);
    EXPECT_NEAR(wetCentre("ChorusTaldo", 96000.f, {{2, 0.f}, {3, 0.5f}}), 201.6, 0.01);
}

TEST(ShortChorus, VoicingSwitchesTheBodyEq) {
    Rig rig("ChorusTaldo", 44100.f, 2);
    EXPECT_EQ(rig.fx().getParameterText(3, 0.5f), L"Analog2");
    EXPECT_EQ(rig.fx().getParameterText(3, 0.51f), L"Analog1");
    EXPECT_EQ(rig.fx().getParameterText(1, 1.f), L"6.0");
    EXPECT_EQ(rig.fx().getParameterText(0, 1.f), L"10.0");
    for (float voicing : {0.5f, 0.51f}) {
        SCOPED_TRACE(voicing);
        Rig r("ChorusTaldo", 44100.f, 2);
        setAll(r, {{1, 0.f}, {3, voicing}});
        r.start(kWarmUp);
        const Channels x = noise(2, 4096, 6);
        const Channels y = r.render(x, 128);
        float diff = 0.f;
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < x[0].size(); ++i) diff = std::max(diff, std::fabs(y[c][i] - x[c][i]));
        // With knob 1 at 0 nothing but the voicing alters the signal, so Analog2 must return the
        // input exactly and Analog1 must differ. The switch lies just above 0.5.
        if (voicing > 0.5f) EXPECT_GT(diff, 0.01f);
        else EXPECT_EQ(diff, 0.f);
    }
}

TEST(ShortChorus, ClonerChorusesBothChannelsAsTwoInstancesWould) {
    Rig stereo("Cloner", 44100.f, 2), mono("Cloner", 44100.f, 1);
    stereo.start(kWarmUp);
    mono.start(kWarmUp);
    const Channels x = noise(2, 16384, 7);
    const Channels y = stereo.render(x, 128);
    // The mono rig gets only the right input. Matching the stereo rig's right output shows that
    // the left channel neither leaks in nor moves the right voice's sweep.
    const std::vector<float> y1 = mono.render({x[1]}, 128)[0];
    for (int c = 0; c < 2; ++c) {
        std::vector<float> wet(x[0].size());
        for (size_t i = 0; i < wet.size(); ++i) wet[i] = y[c][i] - x[c][i];
        EXPECT_GT(rms(wet), 0.3f * rms(x[c])) << "channel " << c;
    }
    for (size_t i = 0; i < y1.size(); ++i) ASSERT_FLOAT_EQ(y[1][i], y1[i]) << i;
    EXPECT_EQ(stereo.fx().getParameterText(1, 0.5f), L"Low");
    EXPECT_EQ(stereo.fx().getParameterText(1, 0.6f), L"High");
}

TEST(ShortChorus, OneChannelBlocksWriteOnlyTheFirstOutput) {
    for (const char* id : {"ChorusTaldo", "ChorusAnalog"}) {
        SCOPED_TRACE(id);
        Rig rig(id, 48000.f, 1);
        rig.start();
        const std::vector<float> y = rig.render({noise(1, 4096, 8)[0]}, 100)[0];
        // A rig with one channel gives one output to check, and it must carry signal for both ids.
        EXPECT_GT(rms(y), 0.05f);
    }
}

// ---- every new id ----

TEST(ShortChorus, AnalogToneZeroIsA500HzLowPassOnTheWholeOutput) {
    auto level = [](float hz) {
        // Each frequency gets its own rig, so no filter state passes from one measurement to the
        // next.
        Rig rig("ChorusAnalog", 48000.f, 2);
        rig.fx().setParameter(0, 0.f);
        rig.fx().setParameter(3, 0.f);
        rig.start(48000);
        const std::vector<float> x = sine(hz, 48000.f, 48000);
        return rms(rig.render({x, x}, 128)[1], 4800) / rms(x, 4800);
    };
    EXPECT_NEAR(20.f * std::log10(level(100.f)), 0.f, 0.3f);
    EXPECT_NEAR(20.f * std::log10(level(500.f)), -3.f, 1.f);
    // The limits suit a low-pass at 500 Hz: one pole would give about -0.2 dB at 100 Hz, -3 dB at
    // 500 Hz and -20 dB at 5 kHz, and a steeper filter also passes the last check.
    EXPECT_LT(20.f * std::log10(level(5000.f)), -15.f);
}

TEST(StereoChorusRack, OneChannelIgnoresWidthAndPans) {
    Channels ys[2];
    for (int k = 0; k < 2; ++k) {
        Rig rig("RUVE.StereoChorusRack", 44100.f, 1);
        if (k) setAll(rig, {{14, 1.f}, {16, 0.7f}, {17, 0.2f}});
        rig.start(kWarmUp);
        ys[k] = rig.render({noise(1, 8192, 12)[0]}, 128);
    }
    // The second run has width and pans moved and the first keeps the defaults, so exact equality
    // shows that they have no part in the one-channel path.
    for (size_t i = 0; i < ys[0][0].size(); ++i) ASSERT_EQ(ys[0][0][i], ys[1][0][i]);
    // Without this, two silent outputs would also count as equal.
    EXPECT_GT(rms(ys[0][0]), 0.05f);
}
