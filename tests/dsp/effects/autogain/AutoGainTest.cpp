#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/effects/utility/fxAutoGain.h"
#include "dsp/framework/MultiChannelFx.h"
#include "support/RateGuard.h"

namespace {

constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// The auto gain as the engine holds it: a two-channel holder, powered on, no parameters set.
struct Gain {
    DSPLib::MultiChannelFx fx{"ZA2.AutoGain"};
    std::vector<float> l, r;
    float outPeakL = 0.f, outPeakR = 0.f; // of the last run
    float lastL = 0.f;

    // Powers on and runs past the power-on switch, whose reset drops any pending request.
    explicit Gain(int channels = 2) {
        fx.setChannels(channels);
        fx.powerOn(true);
        std::vector<float> z(64, 0.f);
        float* io[2] = {z.data(), z.data()};
        DSPLib::MultiChannelFx::ProcessParam p{channels, 64, io, io, nullptr};
        for (int k = 0; k < 8; ++k)
            fx.process(p);
    }
    fxAutoGain* ag() { return dynamic_cast<fxAutoGain*>(fx.instance(0)); }

    // Runs seconds of a sine of amplitude amp (right channel at ampR) in blocks.
    void run(float fs, double seconds, float amp, float ampR = -1.f, int block = 256) {
        if (ampR < 0.f)
            ampR = amp;
        // Whole blocks, so that the meters (of the last block) see whole cycles.
        const long n = (long(seconds * fs) + block - 1) / block * block;
        l.assign(size_t(block), 0.f);
        r.assign(size_t(block), 0.f);
        outPeakL = outPeakR = 0.f;
        for (long pos = 0; pos < n; pos += block) {
            const int m = int(std::min<long>(block, n - pos));
            for (int i = 0; i < m; ++i) {
                const double s = std::sin(2.0 * M_PI * 220.0 * double(pos + i) / fs);
                l[size_t(i)] = amp * float(s);
                r[size_t(i)] = ampR * float(s);
            }
            float* in[2] = {l.data(), r.data()};
            DSPLib::MultiChannelFx::ProcessParam p{fx.channels(), m, in, in, nullptr};
            fx.process(p);
            for (int i = 0; i < m; ++i) {
                outPeakL = std::max(outPeakL, std::fabs(l[size_t(i)]));
                outPeakR = std::max(outPeakR, std::fabs(r[size_t(i)]));
            }
            if (m > 0)
                lastL = l[size_t(m - 1)];
        }
    }
    float meter(int id) {
        float v = 0.f;
        EXPECT_TRUE(fx.getRealtimeData(id, &v, 4));
        return v;
    }
};

} // namespace

TEST(AutoGain, PowerOnRampsUpFromSilence) {
    test::RateGuard rate(44100.f);
    Gain g;
    const float early = g.ag()->appliedGain();
    EXPECT_LT(early, 0.5f);
    // The distance to the target shrinks by 0.999 per sample frame.
    g.run(44100.f, 1000.0 / 44100.0, 0.5f, -1.f, 100);
    EXPECT_NEAR(1.f - g.ag()->appliedGain(), (1.f - early) * std::pow(0.999f, 1000.f), 1e-4f);
    g.run(44100.f, 0.5, 0.5f);
    EXPECT_NEAR(g.ag()->appliedGain(), 1.f, 1e-4f);
    EXPECT_NEAR(g.outPeakL, 0.5f, 1e-3f);
    EXPECT_NEAR(g.outPeakR, 0.5f, 1e-3f);
}

TEST(AutoGain, LevelMapping) {
    fxAutoGain a;
    struct Case {
        float level;
        float db;
        const wchar_t* text;
    };
    const Case cases[] = {{0.85f, 0.f, L"0.0 dB"},  {1.f, 6.f, L"6.0 dB"},   {0.7f, -6.f, L"-6.0 dB"},
                          {0.5f, -12.f, L"-12.0 dB"}, {0.3f, -24.f, L"-24.0 dB"}, {0.2f, -36.f, L"-36.0 dB"},
                          {0.f, -60.f, L"-60.0 dB"},  {0.0001f, -59.988f, L"-60.0 dB"}};
    for (const auto& c : cases) {
        a.setParameter(2, c.level);
        EXPECT_NEAR(a.levelDb(), c.db, 1e-3f) << c.level;
        EXPECT_EQ(a.getParameterText(2), c.text) << c.level;
        EXPECT_EQ(a.isMuted(), c.level == 0.f) << c.level;
        EXPECT_NEAR(a.getNewParameterValue(c.db), c.level, 1e-4f) << c.level;
    }
    EXPECT_EQ(a.getParameterText(1), L"4.0 sec");
    a.setParameter(1, 1.f);
    EXPECT_EQ(a.getParameterText(1), L"10.0 sec");
    EXPECT_EQ(a.getParameterText(0, 0.7f), L"On");
    EXPECT_EQ(a.getParameterText(5, 0.3f), L"3.0");
    EXPECT_EQ(a.getParameter(13), 0.f);
}

TEST(AutoGain, DegenerateTablesAndBadValuesStayFinite) {
    fxAutoGain a;
    a.setParameter(2, 0.5f);
    const float db = a.levelDb();
    a.setParameter(2, std::nanf(""));
    EXPECT_EQ(a.levelDb(), db); // refused
    // Breakpoint 1 at 1 and dB points 0 and 1 equal: zero-width segments.
    a.setParameter(3, 1.f);
    a.setParameter(7, 0.f);
    a.setParameter(8, 0.f);
    for (float x : {0.f, 0.5f, 0.99f, 1.f, 7.f}) {
        a.setParameter(2, x);
        EXPECT_TRUE(std::isfinite(a.levelDb())) << x;
        EXPECT_TRUE(std::isfinite(a.targetGain())) << x;
    }
    for (float d : {-200.f, -60.f, 0.f, 6.f, 50.f})
        EXPECT_TRUE(std::isfinite(a.getNewParameterValue(d))) << d;
    float v = 0.f;
    EXPECT_FALSE(a.getRealtimeData(4, &v, 4));
    EXPECT_FALSE(a.getRealtimeData(0, nullptr, 4));
    EXPECT_FALSE(a.getRealtimeData(0, &v, 2)); // too small for a float
}

TEST(AutoGain, TimedMeasurementBringsLoudAndMediumPeaksToHalfScale) {
    for (float fs : kRates) {
        for (float amp : {0.9f, 0.4f, 1.5f}) {
            test::RateGuard rate(fs);
            Gain g;
            g.run(fs, 0.3, amp); // ramp to the default level
            g.fx.setParameter(1, 0.25f);
            g.fx.setParameter(0, 1.f);
            EXPECT_NEAR(g.ag()->levelDb(), 6.f, 1e-4f); // starts from the loudest level
            g.run(fs, 0.5, amp);
            EXPECT_TRUE(g.ag()->isMeasuring());
            g.run(fs, 3.6, amp);
            EXPECT_FALSE(g.ag()->isMeasuring()) << fs; // four seconds in all
            g.run(fs, 0.5, amp);
            EXPECT_NEAR(g.outPeakL, 0.5f, 0.01f) << fs << " amp " << amp;
            EXPECT_NEAR(g.outPeakR, 0.5f, 0.01f) << fs << " amp " << amp;
            EXPECT_NEAR(g.fx.getParameter(2), g.ag()->getNewParameterValue(g.ag()->levelDb()), 1e-4f);
            EXPECT_EQ(g.fx.getParameterText(0), L"Off");
        }
    }
}

TEST(AutoGain, QuietInputKeepsTheLoudestLevel) {
    test::RateGuard rate(48000.f);
    Gain g;
    g.fx.setParameter(0, 1.f);
    g.run(48000.f, 5.0, 0.1f);
    EXPECT_FALSE(g.ag()->isMeasuring());
    EXPECT_NEAR(g.ag()->levelDb(), 6.f, 1e-4f);
    EXPECT_NEAR(g.outPeakL, 0.1f * std::pow(10.f, 6.f / 20.f), 1e-3f);
}

TEST(AutoGain, MeasurementEndsAfterTheMeasuringTime) {
    test::RateGuard rate(44100.f);
    Gain g;
    g.fx.setParameter(1, 0.f); // 2 s
    g.fx.setParameter(0, 1.f);
    g.run(44100.f, 1.9, 0.2f, -1.f, 441);
    EXPECT_TRUE(g.ag()->isMeasuring());
    g.run(44100.f, 0.2, 0.2f, -1.f, 441);
    EXPECT_FALSE(g.ag()->isMeasuring());
}

TEST(AutoGain, ContinuousRunsUntilModeZeroThenForTheMeasuringTime) {
    test::RateGuard rate(32000.f);
    Gain g;
    g.fx.setParameter(0, 2.f);
    EXPECT_NEAR(g.ag()->levelDb(), 0.f, 1e-4f);
    g.run(32000.f, 11.5, 0.8f);
    g.run(32000.f, 0.5, 0.8f);
    EXPECT_TRUE(g.ag()->isMeasuring());
    EXPECT_NEAR(g.outPeakL, 0.5f, 0.01f); // settled at half scale
    g.fx.setParameter(0, 0.f);
    g.run(32000.f, 3.9, 0.8f);
    EXPECT_TRUE(g.ag()->isMeasuring());
    g.run(32000.f, 0.2, 0.8f);
    EXPECT_FALSE(g.ag()->isMeasuring());
}

TEST(AutoGain, RequestDuringPowerOnSwitchIsDropped) {
    // The power switch resets the effect, which drops a start request made before it.
    DSPLib::MultiChannelFx fx("ZA2.AutoGain");
    fx.setChannels(2);
    fx.powerOn(true);
    fx.setParameter(0, 1.f);
    std::vector<float> z(512, 0.f);
    float* io[2] = {z.data(), z.data()};
    DSPLib::MultiChannelFx::ProcessParam p{2, 512, io, io, nullptr};
    fx.process(p);
    fx.process(p);
    auto* ag = dynamic_cast<fxAutoGain*>(fx.instance(0));
    EXPECT_FALSE(ag->isMeasuring());
    EXPECT_EQ(fx.getParameterText(0), L"Off");
}

TEST(AutoGain, PowerOffEndsMeasurement) {
    test::RateGuard rate(44100.f);
    Gain g;
    g.fx.setParameter(0, 2.f);
    g.run(44100.f, 0.5, 0.3f);
    ASSERT_TRUE(g.ag()->isMeasuring());
    g.fx.powerOn(false);
    g.run(44100.f, 0.1, 0.3f);
    EXPECT_FALSE(g.ag()->isMeasuring());
}

TEST(AutoGain, MutedAndMeters) {
    test::RateGuard rate(44100.f);
    Gain g;
    g.run(44100.f, 0.2, 0.f);
    EXPECT_EQ(g.meter(0), -72.f);
    EXPECT_EQ(g.meter(3), -72.f);
    g.run(44100.f, 0.2, 1.f);
    EXPECT_NEAR(g.meter(0), 0.f, 0.01f);
    EXPECT_NEAR(g.meter(1), 0.f, 0.01f);
    g.fx.setParameter(2, 1.f); // +6 dB: output peak 4 for an input peak 2
    g.run(44100.f, 1.0, 2.f);
    EXPECT_EQ(g.meter(2), 6.f);
    g.fx.setParameter(2, 0.f);
    g.run(44100.f, 0.2, 1.f);
    EXPECT_EQ(g.outPeakL, 0.f);
    EXPECT_EQ(g.meter(2), -72.f);
}

TEST(AutoGain, MonoProcessesAndMetersTheLeftOnly) {
    test::RateGuard rate(44100.f);
    Gain g(1);
    g.run(44100.f, 0.5, 0.5f);
    EXPECT_NEAR(g.meter(0), 20.f * std::log10(0.5f), 0.01f);
    EXPECT_EQ(g.meter(1), -72.f);
    EXPECT_EQ(g.meter(3), -72.f);
    EXPECT_NEAR(g.outPeakL, 0.5f, 1e-3f);
}

TEST(AutoGain, GainGlideDoesNotDependOnBlockSize) {
    // Both channels follow one gain trajectory per frame, whatever the host block.
    test::RateGuard rate(44100.f);
    std::vector<float> outA, outB;
    for (int block : {64, 1000}) {
        DSPLib::MultiChannelFx fx("ZA2.AutoGain");
        fx.setChannels(2);
        fx.powerOn(true);
        auto run = [&fx](std::vector<float>& l, std::vector<float>& r, int blk) {
            const int n = int(l.size());
            for (int pos = 0; pos < n; pos += blk) {
                const int m = std::min(blk, n - pos);
                float* io[2] = {l.data() + pos, r.data() + pos};
                DSPLib::MultiChannelFx::ProcessParam p{2, m, io, io, nullptr};
                fx.process(p);
            }
        };
        std::vector<float> wl(4000, 0.5f), wr(4000, 0.5f);
        run(wl, wr, 1000); // the same warm-up for both
        fx.setParameter(2, 0.5f); // glide down to -12 dB
        std::vector<float> l(8000, 0.5f), r(8000, 0.25f);
        run(l, r, block);
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_EQ(l[i], 2.f * r[i]) << block << " @" << i;
        (block == 64 ? outA : outB) = l;
    }
    EXPECT_EQ(outA, outB);
}
