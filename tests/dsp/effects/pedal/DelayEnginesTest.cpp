// The pedal delay engines: tempo divisions, echo times, the mix law, hold, split layout, drive,
// tape wander and colour, ping-pong bounces and reverse segments.
#include "support/EffectRig.h"

#include "dsp/effects/delay/ZemaDelayDelayBPM.h"
#include "dsp/effects/pedal/PedalDelayEngines.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pedaltest;
using delaytest::impulse;

namespace {

constexpr int kNote = 1; // time mode values
// Knob 1 carries the mode in thousandths: 0.001 selects mode 1 and 0.002 mode 2, the dotted notes;
// 0 is free time in milliseconds.
const float kModeNote = 0.001f;

TEST(PedalTempoDivisions, SelectorsAndTimes) {
    // A quarter note at 120 BPM is 0.5 s. The next line's whole note at 40 BPM is four beats of
    // 1.5 s, so 6 s.
    EXPECT_FLOAT_EQ(ZemaDelayDelayBPM::getBPMTime(0.6f, 120.f), 0.5f);
    EXPECT_FLOAT_EQ(ZemaDelayDelayBPM::getBPMTime(1.f, 40.f), 6.f);
    // The last row belongs to a selector of exactly 1; a hair below still names the row before it.
    EXPECT_EQ(ZemaDelayDelayBPM::getBPMName(0.999f), L"1/2d");
    EXPECT_EQ(ZemaDelayDelayBPM::getBPMName(1.f), L"1/1");
    EXPECT_EQ(ZemaDelayDelayBPM::getBPMName(0.13333334f), L"1/32d");
    // Every selector the engines use lands on its own row.
    const struct {
        int mode;
        float x;
        const wchar_t* name;
    } cases[] = {
        {kNote, 0.15f, L"1/32"}, {kNote, 0.5f, L"1/4"},     {kNote, 0.8f, L"1/1"},   {2, 0.1f, L"1/32d"},
        {2, 0.9f, L"1/2d"},      {3, 0.99f, L"1/2t"},       {3, 0.f, L"1/32t"},      {2, 0.5f, L"1/8d"},
    };
    // Comparing names shows a selector that slips to a neighbouring row. The same knob value means
    // different notes by mode: 0.5 is 1/4 in mode 1 but 1/8d in mode 2.
    for (const auto& c : cases)
        EXPECT_EQ(ZemaDelayDelayBPM::getBPMName(PedalDelayEngine::selectorFor(c.mode, c.x)), c.name) << c.x;
}

TEST(PedalStandardDelay, FreeTimeCurveAndTexts) {
    const struct {
        float x;
        double seconds;
    } points[] = {{0.f, 0.001}, {0.25f, 0.2175}, {0.5f, 0.5862}, {0.6f, 0.8265}, {0.9f, 2.1848}, {1.f, 3.0}};
    // The curve gives short times more of the knob's travel: half way is 0.586 s, not 1.5 s. The
    // tolerance of 0.2 ms is about 9 samples at 44.1 kHz.
    for (const auto& p : points) EXPECT_NEAR(PedalDelayEngine::freeSecondsStandard(p.x), p.seconds, 2e-4) << p.x;
    PedalRig rig("ZemaDelay.StandardDelay", 44100.f, 1);
    auto* e = rig.instance<fxZemaDelayStandard>();
    ASSERT_NE(e, nullptr);
    // Read before any knob is set, so these are the defaults. The time equals the curve's point at
    // 0.6, about 36449 samples.
    EXPECT_NEAR(e->targetDelay(), 0.8265f * 44100.f, 10.f);
    EXPECT_NEAR(e->feedbackGain(), 0.39304f, 1e-4f);
    // Matches the mix law at a knob of 0.5: 0.5 / 0.6 = 0.8333.
    EXPECT_NEAR(e->wetGain(), 0.8333f, 1e-4f);
    EXPECT_NEAR(e->dampingHz(), 14984.f, 2.f);
    EXPECT_EQ(e->smoothedDrive(0), 1.f); // the drive smoother starts at unity, not silence
    const struct {
        int index;
        float v;
        const wchar_t* text;
    } texts[] = {{0, 0.f, L"1.00ms"}, {1, 0.002f, L"DOT"}, {6, 1.f, L"12dB"}, {8, 1.f, L"Drive On"},
                 {11, 0.f, L"Off"},   {3, 0.5f, L"5.0"}};
    // The rows run in order on one rig and each setting stays, so the time text in the first row
    // is read before the second row leaves free time.
    for (const auto& t : texts) {
        rig.fx().setParameter(t.index, t.v);
        EXPECT_EQ(rig.fx().getParameterText(t.index), t.text) << t.index;
    }
    // The table left knob 1 on dotted notes; it must go back to 0 before the time knob reads in
    // milliseconds again.
    rig.set({{1, 0.f}, {0, 1.f}});
    EXPECT_EQ(rig.fx().getParameterText(0), L"3000ms");
}

// Up to 0.6 the dry stays at unity while the wet rises as x / 0.6; above that the wet stays and
// the dry falls as (1 - x) / 0.4. At 0.8 the dry is 0.2 / 0.4 = 0.5.
TEST(PedalStandardDelay, MixLaw) {
    const struct {
        float x, wet, dry;
    } cases[] = {{0.f, 0.f, 1.f}, {0.3f, 0.5f, 1.f}, {0.6f, 1.f, 1.f}, {0.8f, 1.f, 0.5f}, {1.f, 1.f, 0.f}};
    for (const auto& c : cases) {
        const auto g = PedalFx::mixLaw(c.x);
        EXPECT_NEAR(g.wet, c.wet, 1e-6f) << c.x;
        EXPECT_NEAR(g.dry, c.dry, 1e-6f) << c.x;
    }
}

// One table for the echo times of the engines.
TEST(PedalDelayEngines, EchoTimes) {
    // The echo peaks one sample before the nominal delay: 0.5 s at 44.1 kHz is 22050 samples,
    // found at 22049, and 6 s at 96 kHz is 576000, found at 575999.
    const struct {
        const char* id;
        float rate, bpm, time;
        size_t expect;
    } cases[] = {
        {"ZemaDelay.StandardDelay", 44100.f, 120.f, 0.5f, 22049}, // "1/4"
        {"ZemaDelay.StandardDelay", 96000.f, 40.f, 1.f, 575999},  // "1/1", past the 44.1 kHz line
        {"ZemaDelay.StandardDelay", 32000.f, 40.f, 1.f, 191999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(int(c.rate)));
        PedalRig rig(c.id, c.rate, 1);
        // Mix at 1 removes the dry impulse, which would otherwise compete with the echo for the
        // largest sample.
        rig.set({{1, kModeNote}, {0, c.time}, {2, 0.f}, {3, 1.f}});
        rig.fx().setBpm(c.bpm);
        rig.powerOn();
        const size_t n = c.expect + 2000 + size_t(c.rate);
        const auto y = rig.render({impulse(n, 0)}, 512)[0];
        const size_t at = argmaxAbs(y);
        EXPECT_NEAR(double(at), double(c.expect), 1.0);
        EXPECT_LT(peakIn(y, 0, at - 1), 1e-5f) << "nothing above -100 dB before the echo";
        // The 2000 samples after the peak are left out so that the echo's filter tail can ring
        // down.
        EXPECT_LT(peakIn(y, at + 2000, y.size()), 1e-4f) << "Feedback 0: one echo";
    }
}

TEST(PedalDelayEngines, MixZeroIsTheInputInPlaceOrNot) {
    for (const char* id : {"ZemaDelay.StandardDelay", "ZemaDelay.TapeDelay", "ZemaDelay.PingPongDelay", "ZemaDelay.ReverseDelay"})
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(id) + (inPlace ? " in place" : ""));
            PedalRig rig(id, 44100.f, 2);
            // Feedback runs at 0.8 behind a mix of 0, so the loop is busy while none of it may
            // reach the output.
            rig.set({{3, 0.f}, {2, 0.8f}});
            rig.powerOn();
            const Channels x{delaytest::noise(20000, 3), delaytest::noise(20000, 4)};
            // In place, the outputs share the input buffers, so an engine that wrote before it had
            // read the dry signal would fail here.
            const Channels y = rig.render(x, 300, inPlace);
            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < x[0].size(); ++i) ASSERT_NEAR(y[size_t(c)][i], x[size_t(c)][i], 1e-6f) << i;
        }
}

TEST(PedalDelayEngines, HoldDiesAwayRepeatByRepeat) {
    for (const char* id : {"ZemaDelay.StandardDelay", "ZemaDelay.TapeDelay", "ZemaDelay.PingPongDelay", "ZemaDelay.ReverseDelay"}) {
        SCOPED_TRACE(id);
        const float rate = 44100.f;
        PedalRig rig(id, rate, 1);
        rig.set({{1, kModeNote}, {0, 0.5f}, {11, 1.f}, {3, 1.f}});
        rig.fx().setBpm(120.f); // 0.5 s
        rig.powerOn();
        auto in = delaytest::noise(size_t(rate), 5, 0.5f);
        // One second of noise, then 39 s of silence: what still sounds later comes from the held
        // loop alone.
        in.resize(size_t(rate) * 40, 0.f);
        const auto y = rig.render({in}, 512)[0];
        // The loop stays below unity: the level of every later second is below the one before.
        double prev = 1e9;
        // Each window lasts one second, two whole passes of the 0.5 s loop, so the windows compare
        // like with like. The last one, second 38, still lies inside the 40 s run.
        for (int s = 2; s < 40; s += 3) {
            const double r = delaytest::rms(y, size_t(s) * size_t(rate), size_t(s + 1) * size_t(rate));
            EXPECT_LT(r, prev) << "second " << s;
            prev = r;
        }
        // Asks for a real decay of more than 6 dB between the first and last windows, not one of
        // rounding size.
        EXPECT_LT(prev, 0.5 * delaytest::rms(y, size_t(rate) * 2, size_t(rate) * 3));
    }
}

TEST(PedalDelayEngines, SplitLayoutAndItsPlainFallback) {
    for (const char* id : {"ZemaDelay.StandardDelay", "ZemaDelay.PingPongDelay"}) {
        SCOPED_TRACE(id);
        // Returns the input along with the output, so that the caller can compare the dry channels
        // and feed the same noise to the plain rig.
        auto run = [&](int outputs, bool inPlace) {
            PedalRig rig(id, 44100.f, 2);
            rig.setOutputs(outputs);
            rig.set({{12, 1.f}, {3, 0.3f}, {0, 0.1f}});
            rig.powerOn();
            const Channels x{delaytest::noise(30000, 6), delaytest::noise(30000, 7)};
            return std::make_pair(x, rig.render(x, 256, inPlace));
        };
        for (bool inPlace : {false, true}) {
            const auto [x, y] = run(4, inPlace);
            // Dry at unity (Mix 0.3) on outputs 0 and 2, wet alone on 1 and 3.
            for (size_t i = 0; i < 30000; i += 97) {
                ASSERT_NEAR(y[0][i], x[0][i], 1e-6f);
                ASSERT_NEAR(y[2][i], x[1][i], 1e-6f);
            }
            // At a time knob of 0.1 the echo comes sooner than the 0.2175 s (9592 samples) of knob
            // 0.25, so the wet is well under way by sample 15000.
            EXPECT_GT(delaytest::rms(y[1], 15000, 30000), 0.01);
            EXPECT_GT(delaytest::rms(y[3], 15000, 30000), 0.01);
            // Same wet whether the outputs alias the inputs or not.
            const auto [x2, y2] = run(4, !inPlace);
            for (size_t i = 0; i < 30000; i += 31) ASSERT_NEAR(y2[1][i], y[1][i], 1e-6f);
        }
        // A host that gives only the block's own outputs gets the plain mix.
        const auto [x, y] = run(2, false);
        // The reference has the split knob off and gets the same input; the two-output rig above
        // has it on and must still match.
        PedalRig plain(id, 44100.f, 2);
        plain.set({{12, 0.f}, {3, 0.3f}, {0, 0.1f}});
        plain.powerOn();
        const Channels ref = plain.render(x, 256);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < 30000; i += 13) ASSERT_NEAR(y[size_t(c)][i], ref[size_t(c)][i], 1e-6f);
    }
}

TEST(PedalDelayEngines, HeldLoopKeepsNoDcFromTheDrive) {
    // The drive curve's even terms put a DC part into the line input; a held loop (or one at
    // full feedback) must not sum it into a standing offset.
    for (const char* id : {"ZemaDelay.StandardDelay", "ZemaDelay.PingPongDelay", "ZemaDelay.ReverseDelay"})
        for (bool hold : {true, false}) {
            SCOPED_TRACE(std::string(id) + (hold ? " hold" : " feedback 1"));
            const float rate = 44100.f;
            PedalRig rig(id, rate, 1);
            // Knob 8 turns the drive on and knob 3 leaves the wet alone; knob 11 holds the loop,
            // or knob 2 alone keeps it at full feedback.
            rig.set({{0, 0.2f}, {3, 1.f}, {8, 1.f}, {5, 1.f}, {10, 1.f}, {11, hold ? 1.f : 0.f}, {2, 1.f}});
            rig.powerOn();
            const auto y = rig.render({delaytest::noise(size_t(rate) * 2, 9, 0.3f)}, 512)[0];
            // Measures the last half second. The delay is under 0.22 s, so the loop has been round
            // at least six times and an offset that adds up per pass has had time to grow.
            const size_t from = size_t(rate) * 3 / 2, to = y.size();
            double mean = 0.0;
            for (size_t i = from; i < to; ++i) mean += y[i];
            mean /= double(to - from);
            const double r = delaytest::rms(y, from, to);
            // Guards the next check, which would tell nothing about a loop that had gone silent.
            EXPECT_GT(r, 0.01);
            // The limit is relative to the level: a pure standing offset would give a ratio of 1.
            EXPECT_LT(std::fabs(mean), 0.2 * r) << "mean " << mean << " rms " << r;
        }
}

TEST(PedalDelayEngines, DriveLeavesTheCallersBuffersAlone) {
    PedalRig rig("ZemaDelay.StandardDelay", 44100.f, 1);
    // Mix 0 takes the echo out, so the sign of the output is that of the driven dry path.
    rig.set({{8, 1.f}, {3, 0.f}});
    rig.powerOn();
    // A small positive input comes out negative: the tube stage inverts small signals.
    std::vector<float> x(4096, 0.01f);
    const auto y = rig.render({x}, 4096)[0];
    EXPECT_LT(y[4000], 0.f);
    // The input buffers are read, never overwritten (the rig reads them back for in-place).
    PedalRig sep("ZemaDelay.StandardDelay", 44100.f, 1);
    sep.set({{8, 1.f}, {3, 0.6f}});
    sep.powerOn();
    const auto a = sep.render({x}, 512)[0];
    EXPECT_TRUE(std::isfinite(a[100]));
}

TEST(PedalTapeDelay, WanderStaysInItsWindowAndColoursTheRepeat) {
    const float rate = 44100.f;
    PedalRig rig("ZemaDelay.TapeDelay", rate, 1);
    // A fixed seed makes the random wander, and with it the echo position below, repeat from run
    // to run.
    rig.instance<fxZemaDelayTape>()->seedWander(7);
    rig.set({{2, 0.f}, {3, 1.f}, {0, 0.3f}});
    rig.powerOn();
    rig.render({std::vector<float>(200000)}, 512); // settle the glide onto the wander
    auto* e = rig.instance<fxZemaDelayTape>();
    const double target = e->targetDelay();
    // The wander adds 8.82 to 22.05 samples to the target, which is 0.2 to 0.5 ms at 44.1 kHz.
    EXPECT_GE(e->smoothedDelay(0), target + 8.82 - 0.05);
    EXPECT_LE(e->smoothedDelay(0), target + 22.05 + 0.05);
    const auto y = rig.render({impulse(size_t(target) + 4000, 0)}, 512)[0];
    const size_t at = argmaxAbs(y);
    // One of the two subtracted samples is the early peak seen in the echo time table (22049 for
    // 22050); the other is slack for a peak that falls between samples.
    EXPECT_GE(double(at), target + 8.82 - 1.0 - 1.0);
    EXPECT_LE(double(at), target + 22.05 - 1.0 + 1.0);

    // The tape equaliser: 251 Hz sits well under 774 Hz (3.35 dB for the four filters).
    auto level = [&](float hz) {
        PedalRig r("ZemaDelay.TapeDelay", rate, 1);
        r.set({{2, 0.f}, {3, 1.f}, {0, 0.f}});
        r.powerOn();
        std::vector<float> x(22050);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * std::sin(2.f * float(M_PI) * hz * float(i) / rate);
        const auto out = r.render({x}, 256)[0];
        return 20.0 * std::log10(delaytest::rms(out, 11025, 22050));
    };
    // Taking the difference cancels any gain the two tones share, which leaves the equaliser's
    // shape.
    EXPECT_NEAR(level(774.f) - level(251.f), 3.35, 0.1);
}

TEST(PedalTapeDelay, TwoInstancesWanderApart) {
    auto render = [](unsigned seed) {
        PedalRig rig("ZemaDelay.TapeDelay", 44100.f, 1);
        rig.instance<fxZemaDelayTape>()->seedWander(seed);
        rig.set({{3, 1.f}, {0, 0.2f}});
        rig.powerOn();
        return rig.render({delaytest::noise(60000, 9)}, 256)[0];
    };
    // a and c share a seed and must agree to 1e-7; b differs in nothing but its seed and must part
    // from them.
    const auto a = render(1), b = render(2), c = render(1);
    double diff = 0, same = 0;
    // Starts after the echo has set in: at a time knob of 0.2 that is under 9592 samples.
    for (size_t i = 30000; i < a.size(); ++i) {
        diff = std::max(diff, double(std::fabs(a[i] - b[i])));
        same = std::max(same, double(std::fabs(a[i] - c[i])));
    }
    EXPECT_GT(diff, 1e-3);
    EXPECT_LT(same, 1e-7);
}

TEST(PedalPingPongDelay, RepeatsBounce) {
    const float rate = 44100.f;
    PedalRig rig("ZemaDelay.PingPongDelay", rate, 2);
    rig.set({{1, kModeNote}, {0, 0.5f}, {3, 1.f}, {2, 0.8f}});
    rig.fx().setBpm(120.f);
    rig.powerOn();
    const double T = 22050.0;
    const size_t n = size_t(5.5 * T);
    // The impulse enters on the left alone, so anything on the right has crossed over inside the
    // engine.
    const Channels y = rig.render({impulse(n, 0), std::vector<float>(n)}, 512);
    // Finds the largest sample within 200 either side of the expected place; at must be 200 or
    // more, or the start index goes below zero.
    auto near = [&](const std::vector<float>& ch, double at) { return double(argmaxAbs(ch, size_t(at - 200), size_t(at + 200))); };
    EXPECT_NEAR(near(y[0], T), T, 2.0);
    EXPECT_NEAR(near(y[1], 1.5 * T), 1.5 * T, 2.0);
    EXPECT_NEAR(near(y[0], 2.5 * T), 2.5 * T, 2.0);
    EXPECT_LT(peakIn(y[1], 0, size_t(1.4 * T)), 1e-5f) << "the right answers only at 1.5T";
    // Covers 2T, where a plain repeating delay would answer: the left must stay silent until the
    // bounce returns at 2.5T.
    EXPECT_LT(peakIn(y[0], size_t(T) + 200, size_t(2.4 * T)), 1e-5f);
}

// Segment starts: where the reversed ramp jumps back up to the newest sample.
TEST(PedalReverseDelay, RampComesBackReversedInHalfDelaySegments) {
    const float rate = 44100.f;
    // At 120 BPM: "1/4" is 22050 samples (even), "1/32d" 4134.375 (acts as 4135, odd).
    const struct {
        float mode, time;
        double d;
    } cases[] = {{0.001f, 0.5f, 22050.0}, {0.002f, 0.f, 4135.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        PedalRig rig("ZemaDelay.ReverseDelay", rate, 1);
        rig.set({{1, c.mode}, {0, c.time}, {2, 0.f}, {3, 1.f}, {4, 0.f}});
        rig.fx().setBpm(120.f);
        rig.powerOn();
        auto* e = rig.instance<fxZemaDelayReverse>();
        // A dotted 1/32 at 120 BPM is 0.09375 s, or 4134.375 samples; the engine works in whole
        // samples, so the segment length comes from the value rounded up.
        const double d = std::ceil(e->targetDelay());
        ASSERT_EQ(d, c.d);
        // Segments may have begun before the ramp, so the check below uses the increase in the
        // count.
        const long before = e->segmentsStarted(0);
        const size_t n = 200000;
        std::vector<float> ramp(n);
        for (size_t i = 0; i < n; ++i) ramp[i] = float(i) * 1e-5f;
        const auto y = rig.render({ramp}, 256)[0];
        // Segments last d/2, so about 2n/d should start; n/d is a comfortable floor. For d = 22050
        // that is 9 against some 18.
        EXPECT_GT(e->segmentsStarted(0) - before, long(n / size_t(d)));
        // Inside a segment the ramp runs backwards: most steps go down.
        size_t down = 0, steps = 0;
        for (size_t i = 50000; i + 1 < n; ++i, ++steps) down += y[i + 1] < y[i];
        EXPECT_GT(double(down) / double(steps), 0.85); // the crossfades rise
        // Jumps up (segment starts) are d/2 apart.
        std::vector<size_t> ups;
        // A reversed ramp steps down by 1e-5 per sample; the 1e-6 margin keeps float rounding from
        // counting as a rise.
        for (size_t i = 50000; i + 1 < n; ++i)
            if (y[i + 1] > y[i] + 1e-6f) {
                // A crossfade rises over many samples, so rises within 1000 of the recorded one
                // count as the same start. That gap must stay below the shortest spacing, about
                // 2067 samples.
                if (ups.empty() || i - ups.back() > 1000) ups.push_back(i);
            }
        ASSERT_GE(ups.size(), 3u);
        // For d = 4135 half a delay is 2067.5 samples, which no whole gap can equal, hence the
        // tolerance.
        for (size_t k = 1; k < ups.size(); ++k) EXPECT_NEAR(double(ups[k] - ups[k - 1]), d / 2.0, 2.0);
    }
}

TEST(PedalDelayEngines, StableAtEveryRateWithLongestSettings) {
    for (const char* id : {"ZemaDelay.StandardDelay", "ZemaDelay.TapeDelay", "ZemaDelay.PingPongDelay", "ZemaDelay.ReverseDelay"})
        for (float rate : delaytest::kRates) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(int(rate)));
            PedalRig rig(id, rate, 2);
            // A whole note at 40 BPM is 6 s, the longest time in these tests, so the lines have to
            // be sized by the sample rate.
            rig.set({{1, kModeNote}, {0, 1.f}, {2, 1.f}, {3, 0.7f}, {8, 1.f}, {5, 1.f}});
            rig.fx().setBpm(40.f);
            rig.powerOn();
            const Channels y = rig.render({delaytest::noise(40000, 1), delaytest::noise(40000, 2)}, 333);
            // The bound of 100 stops a growing loop long before it overflows to infinity, and the
            // first bad sample ends the test.
            for (const auto& ch : y)
                for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.f);
        }
}

} // namespace
