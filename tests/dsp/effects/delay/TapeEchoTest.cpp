// Three-head tape echoes: head times (free and synced), modes, feedback decay and the loop
// limit, wobble depth, pan, meter, texts and independence from block size.
#include "support/EffectRig.h"

#include "dsp/effects/delay/TapeEchoBase.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {

// The older generation comes first, then the newer. Both are reached through TapeEchoBase but
// differ in head spacing, wobble range, feedback curve and input gain, so most tests run on both.
const char* const kIds[] = {"RUVE.DelayEchoTape", "ZA2.DelayEchoTape"};

// Mode knob value of mode index m.
float mode(int m) { return float(m) * 0.001f + 0.0001f; }

// Quiet, near-linear settings: no wobble spread beyond the minimum, flat tone, no feedback.
void quiet(DSPLib::MultiChannelFx& fx) {
    // Parameter 2 is the wobble, 4 and 5 are tone gains that read 0 dB at their middle, 11 is the
    // feedback and 12 the echo level. Without feedback each head gives a single echo, which lets
    // the tests assign energy to heads.
    fx.setParameter(2, 0.f);
    fx.setParameter(4, 0.5f);
    fx.setParameter(5, 0.5f);
    fx.setParameter(11, 0.f);
    fx.setParameter(12, 1.f);
}

// Sum of squares over [from, to), with the end clamped to the signal, so a window may run past it.
// The start is unsigned and must not be computed below zero.
double energy(const std::vector<float>& y, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < std::min(to, y.size()); ++i) s += double(y[i]) * y[i];
    return s;
}

} // namespace

TEST(TapeEcho, HeadTimesFollowTheTimeKnob) {
    struct Case {
        const char* id;
        float b[3];
    } cases[] = {{"RUVE.DelayEchoTape", {108.f, 206.f, 300.f}}, {"ZA2.DelayEchoTape", {197.f, 375.f, 545.f}}};
    // Head times in ms at knob zero, shared by both generations; b is how far each head moves over
    // the full knob. For the older one at 0.75, head 1 stands at 69 + 108 x 0.75 = 150 ms, or 6615
    // samples at 44.1 kHz.
    const float a[3] = {69.f, 131.f, 189.f};
    for (const auto& c : cases)
        for (float rate : {44100.f, 96000.f})
            for (float t : {0.f, 0.75f, 1.f}) {
                SCOPED_TRACE(std::string(c.id) + " " + std::to_string(int(rate)) + " Hz, t " + std::to_string(t));
                Rig rig(c.id, rate, 2);
                rig.fx().setParameter(13, t);
                auto* e = rig.instance<TapeEchoBase>();
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(e->headTarget(k), (a[k] + c.b[k] * t) * 0.001f * rate, 0.05f);
            }
}

TEST(TapeEcho, EchoArrivesAtEachHeadInItsMode) {
    for (const char* id : kIds) {
        const float rate = 48000.f;
        // mode index -> heads heard (bit k = head k+1)
        const int heads[7] = {1, 2, 4, 5, 3, 6, 7};
        // The heads are heard alone in the first three modes and combined in the rest. Mode index
        // 3, for example, has mask 5, bits 0 and 2, so heads 1 and 3 sound and head 2 must stay
        // silent.
        for (int m = 0; m < 7; ++m) {
            SCOPED_TRACE(std::string(id) + " mode " + std::to_string(m + 1));
            Rig rig(id, rate, 2);
            auto& fx = rig.fx();
            quiet(fx);
            fx.setParameter(3, mode(m));
            fx.setParameter(13, 0.f);
            fx.setBpm(120.f);
            rig.powerOn(30000); // smoothed gains and head glides settle
            auto* e = rig.instance<TapeEchoBase>();
            // With the time knob at zero the furthest head is at 189 ms, sample 9072. The render
            // of 11600 samples leaves room for its wobble and filter tail.
            const size_t n = size_t(0.2 * rate) + 2000;
            Channels x{impulse(n, 0, 0.1f), impulse(n, 0, 0.1f)};
            const auto y = rig.render(x, 256);
            std::vector<float> w = y[0];
            w[0] = 0.f; // the dry impulse
            const double total = energy(w, 1, n);
            for (int k = 0; k < 3; ++k) {
                const auto at = size_t(e->headTarget(k));
                // The window opens a little before the nominal place and stays open after it to
                // take in wobble and ringing. The heads are about 2800 samples or more apart, so
                // no window reaches the next echo.
                const double part = energy(w, at - 50, at + 300);
                if (heads[m] & (1 << k)) {
                    // A head that sounds must hold at least a tenth of an equal three-way share, a
                    // loose bound that allows for differing head levels. A silent one must stay
                    // below a thousandth of the total.
                    EXPECT_GT(part, 0.1 * total / 3) << "head " << k + 1;
                    const Echo echo = echoIn(w, at - 50, at + 20, 1e-5f);
                    // Wobble adds up to 13.3 samples (the newer tape is still sliding towards
                    // it); each pass takes a sample less.
                    EXPECT_NEAR(echo.centre, double(at) + 6.0, 8.0) << "head " << k + 1;
                } else {
                    EXPECT_LT(part, 1e-3 * total) << "head " << k + 1;
                }
            }
        }
    }
}

// A mode value past the list stays on the last listed mode (it once gave an eighth, unlisted one).
TEST(TapeEcho, ModePastTheTableActsAsTheLastMode) {
    std::vector<float> out[2];
    // The first value lies far past the list, the second is its last entry. Both must read back as
    // 0.006 and give identical samples, so the clamp has to act on the sound as well as on the
    // text.
    const float settings[2] = {0.5f, 0.006f};
    for (int k = 0; k < 2; ++k) {
        Rig rig("RUVE.DelayEchoTape", 44100.f, 1);
        quiet(rig.fx());
        rig.fx().setParameter(3, settings[k]);
        EXPECT_EQ(rig.fx().getParameterText(3), L"Mode: 7");
        EXPECT_FLOAT_EQ(rig.fx().getParameter(3), 0.006f);
        rig.powerOn();
        out[k] = rig.renderMono(impulse(4096, 10, 0.1f));
    }
    EXPECT_EQ(out[0], out[1]);
}

TEST(TapeEcho, RepeatsDecayByTheFeedbackGain) {
    const float rate = 44100.f;
    for (float g : {0.3f, 0.7f}) {
        SCOPED_TRACE("feedback " + std::to_string(g));
        Rig rig("RUVE.DelayEchoTape", rate, 1);
        auto& fx = rig.fx();
        quiet(fx);
        fx.setParameter(3, mode(0));
        // In this generation the knob value is itself the gain from one repeat to the next, so g
        // is also the expected ratio below.
        fx.setParameter(11, g);
        fx.setParameter(13, 0.f);
        rig.powerOn(20000);
        const auto D = size_t(rig.instance<TapeEchoBase>()->headTarget(0));
        // A low tone burst: the tape's interpolation and input high-pass leave it alone.
        std::vector<float> x(5 * D);
        // 441 samples are 10 ms, three full cycles of 300 Hz. The raised-cosine envelope brings
        // both ends to zero, which keeps the energy in a narrow band that the filters treat alike
        // on each pass.
        const size_t len = 441;
        for (size_t i = 0; i < len; ++i)
            x[i] = 0.05f * float(std::sin(2.0 * M_PI * 300.0 * double(i) / rate) * (0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / len)));
        const auto y = rig.renderMono(x);
        double prev = 0;
        for (int k = 1; k <= 3; ++k) {
            // One window a head delay long for each repeat, opened 100 samples early so that
            // nothing is cut off. The root turns energy into amplitude, so that the ratio can be
            // compared with a gain.
            const double e = std::sqrt(energy(y, size_t(k) * D - 100, size_t(k + 1) * D - 100));
            // The first echo has not been through the feedback path, so it only serves as the
            // base; the ratios start with the second.
            if (k > 1) {
                EXPECT_NEAR(e / prev, g, 0.01) << "repeat " << k;
            }
            prev = e;
        }
    }
}

TEST(TapeEcho, MaximumFeedbackStaysBelowUnityRoundTheLoop) {
    for (const char* id : kIds)
        for (float rate : kRates) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(int(rate)) + " Hz");
            Rig rig(id, rate, 1);
            auto& fx = rig.fx();
            fx.setParameter(11, 1.f);
            fx.setParameter(12, 1.f);
            fx.setParameter(2, 0.f); // widest head low-pass
            fx.setParameter(13, 0.f);
            rig.powerOn();
            auto* e = rig.instance<TapeEchoBase>();
            EXPECT_LT(e->lineFeedback(), 1.f);
            // 0.2 s of noise, then silence to 8 s, so what is measured later is the loop alone.
            std::vector<float> x = noise(size_t(rate * 0.2f), 7, 0.5f);
            x.resize(size_t(rate * 8));
            const auto y = rig.renderMono(x, 1024);
            // The early window opens after the input has ended. Comparing it with the last second
            // shows a slow build-up that the gain check alone would miss, for instance from a
            // filter that boosts some band round the loop.
            const double early = rms(y, size_t(rate * 0.3), size_t(rate * 1.3));
            const double late = rms(y, size_t(rate * 7), size_t(rate * 8));
            EXPECT_LT(late, early) << "repeats must die away";
        }
    // Below the limit the newer generation keeps its own curve.
    Rig rig("ZA2.DelayEchoTape", 44100.f, 1);
    rig.fx().setParameter(11, 0.5f);
    // The curve bends upwards: half a turn already gives a gain of about 0.70.
    EXPECT_NEAR(rig.instance<TapeEchoBase>()->lineFeedback(), 0.7029f, 1e-3f);
}

TEST(TapeEcho, SyncedHeadsFollowTheTempo) {
    // Note names and fractions of a whole note for the three heads, at both ends of the time knob.
    // In sync mode the knob picks note values and no longer sets milliseconds.
    struct Case {
        float t;
        const wchar_t* names[3];
        double fractions[3];
    } cases[] = {{0.f, {L"1/32", L"1/16", L"1/8"}, {1.0 / 32, 1.0 / 16, 1.0 / 8}},
                 {1.f, {L"1/4", L"1/2", L"1/1"}, {1.0 / 4, 1.0 / 2, 1.0}}};
    for (const char* id : kIds)
        for (const auto& c : cases)
            for (float bpm : {40.f, 120.f, 200.f}) {
                SCOPED_TRACE(std::string(id) + " t " + std::to_string(c.t) + " at " + std::to_string(int(bpm)));
                Rig rig(id, 96000.f, 2);
                auto& fx = rig.fx();
                // Zero switches tempo sync on.
                fx.setParameter(7, 0.f);
                fx.setParameter(13, c.t);
                fx.setBpm(bpm);
                auto* e = rig.instance<TapeEchoBase>();
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(fx.getParameterText(8 + k), c.names[k]);
                    // A whole note lasts 240 / bpm seconds. At 120 bpm and 96 kHz, 1/32 is 2 s /
                    // 32 = 62.5 ms, or 6000 samples.
                    const double D = c.fractions[k] * 240.0 / bpm * 96000.0;
                    // The tolerance scales with the delay because the targets are floats, whose
                    // steps grow with size: at the longest delay, 576000 samples, it is about
                    // 0.58.
                    EXPECT_NEAR(e->headTarget(k), D, D * 1e-6);
                    // The read point can lie as far back as the head plus the largest wobble. Were
                    // the line shorter than that, the read would wrap onto newer material, so this
                    // must hold when times, rates or the wobble range change.
                    EXPECT_LT(e->headTarget(k) + e->wobbleHigh(), float(e->lineLength()));
                }
            }
}

TEST(TapeEcho, LongestSyncedHeadAtTheHighestRateAndSlowestTempo) {
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        Rig rig(id, 96000.f, 1);
        auto& fx = rig.fx();
        quiet(fx);
        // Mode index 2 plays head 3 alone, the one that reaches a whole note here: 6 s at 40 bpm.
        fx.setParameter(3, mode(2));
        fx.setParameter(7, 0.f);
        fx.setParameter(13, 1.f);
        fx.setBpm(40.f);
        rig.powerOn(30000);
        const size_t D = 6 * 96000;
        const auto x = impulse(D + 400, 0, 0.1f);
        const auto y = rig.renderMono(x, 4096);
        const Echo e = echoIn(y, D - 50, D + 60, 1e-5f);
        // The expected place is a little late because wobble only adds delay; the tolerance covers
        // its minimum range and the small shift from filtering.
        EXPECT_NEAR(e.centre, double(D) + 8.0, 10.0);
    }
}

TEST(TapeEcho, WobbleStaysWithinItsBounds) {
    // Limits in samples at 44.1 kHz, where 4.41 is 0.1 ms. The knob raises both limits, and at
    // full turn the newer tape reaches 48.51 samples, or 1.1 ms.
    struct Case {
        const char* id;
        float knob, lo, hi;
    } cases[] = {{"RUVE.DelayEchoTape", 0.f, 4.41f, 13.23f},  {"RUVE.DelayEchoTape", 1.f, 13.23f, 30.87f},
                 {"ZA2.DelayEchoTape", 0.f, 4.41f, 13.23f},   {"ZA2.DelayEchoTape", 1.f, 22.05f, 48.51f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " wobble " + std::to_string(c.knob));
        Rig rig(c.id, 44100.f, 1);
        rig.fx().setParameter(2, c.knob);
        auto* e = rig.instance<TapeEchoBase>();
        EXPECT_NEAR(e->wobbleLow(), c.lo, 1e-3f);
        EXPECT_NEAR(e->wobbleHigh(), c.hi, 1e-3f);
        if (std::string(c.id) != "RUVE.DelayEchoTape") continue; // the newer tape slides too slowly to follow
        rig.powerOn(20000);
        double mn = 1e9, mx = -1e9;
        std::vector<float> block(256);
        // The offset is sampled once a block over 102400 samples, about 2.3 s, long enough for the
        // wobble to wander.
        for (int b = 0; b < 400; ++b) {
            rig.renderMono(block, 256);
            const double off = e->headDelay(0) - double(e->headTarget(0));
            mn = std::min(mn, off);
            mx = std::max(mx, off);
        }
        EXPECT_GE(mn, c.lo - 0.01f);
        EXPECT_LE(mx, c.hi + 0.01f);
        // The bounds alone would also pass if the wobble stood still, so it must cover at least
        // 30% of its range.
        EXPECT_GT(mx - mn, 0.3f * (c.hi - c.lo));
    }
}

TEST(TapeEcho, PanSendsTheRepeatsToOneSide) {
    for (float pan : {0.f, 1.f}) {
        Rig rig("RUVE.DelayEchoTape", 44100.f, 2);
        quiet(rig.fx());
        rig.fx().setParameter(1, pan);
        rig.fx().setParameter(13, 0.f);
        rig.powerOn(20000);
        const size_t n = 10000;
        Channels x{impulse(n, 0, 0.1f), impulse(n, 0, 0.1f)};
        const auto y = rig.render(x, 128);
        // Counting from sample 1 leaves out the dry impulse, which reaches both sides. The far
        // side must then be exactly zero, since its repeat gain is zero and not just small.
        const double left = energy(y[0], 1, n), right = energy(y[1], 1, n);
        if (pan == 0.f) {
            EXPECT_GT(left, 1e-4);
            EXPECT_EQ(right, 0.0);
        } else {
            EXPECT_GT(right, 1e-4);
            EXPECT_EQ(left, 0.0);
        }
    }
}

TEST(TapeEcho, MeterReportsTheLevelInDecibels) {
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        Rig rig(id, 48000.f, 1);
        auto& fx = rig.fx();
        EXPECT_EQ(fx.realtimeDataSize(0), 4);
        EXPECT_EQ(fx.realtimeDataSize(1), 0);
        float db = 99.f;
        EXPECT_FALSE(rig.instance<TapeEchoBase>()->getRealtimeData(0, nullptr, 4));
        EXPECT_FALSE(rig.instance<TapeEchoBase>()->getRealtimeData(1, &db, 4));
        // Neither refused call may write to the destination, so the marker value is still there.
        EXPECT_EQ(db, 99.f);
        rig.powerOn(20000);
        // After silence the meter rests at its floor of exactly -20 dB.
        rig.renderMono(std::vector<float>(10000));
        ASSERT_TRUE(fx.getRealtimeData(0, &db, 4));
        EXPECT_EQ(db, -20.f);
        // With the echo level at zero no repeats add to the tone, so one expected level, about
        // -6.02 dB, fits both generations although they meter at different points.
        fx.setParameter(12, 0.f); // meter the dry level alone
        std::vector<float> x(48000);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(2.0 * M_PI * 440.0 * double(i) / 48000.0);
        rig.renderMono(x);
        ASSERT_TRUE(fx.getRealtimeData(0, &db, 4));
        // Older: the input after a 0 dB input gain; newer: the output through a 0 dB output gain.
        EXPECT_NEAR(db, 20 * std::log10(0.5), 0.1);
    }
}

TEST(TapeEcho, Texts) {
    Rig rig("RUVE.DelayEchoTape", 44100.f, 2);
    auto& fx = rig.fx();
    EXPECT_EQ(fx.getNumParameters(), 14);
    EXPECT_EQ(fx.getParameterText(0), L"+0.00dB");
    EXPECT_EQ(fx.getParameterText(0, 0.f), L"-15.0dB");
    EXPECT_EQ(fx.getParameterText(6, 1.f), L"+15.0dB");
    EXPECT_EQ(fx.getParameterText(4, 0.f), L"-12.0dB");
    EXPECT_EQ(fx.getParameterText(5, 0.25f), L"-6.00dB");
    EXPECT_EQ(fx.getParameterText(1), L"0");
    // Half a step left of centre still reads as a plain 0, without a side letter. The scale runs
    // 50 steps each way, so 0.495 is -0.5 of a step.
    EXPECT_EQ(fx.getParameterText(1, 0.495f), L"0");
    EXPECT_EQ(fx.getParameterText(1, 0.f), L"50L");
    EXPECT_EQ(fx.getParameterText(1, 1.f), L"50R");
    EXPECT_EQ(fx.getParameterText(3), L"Mode: 7");
    EXPECT_EQ(fx.getParameterText(7), L"OFF");
    EXPECT_EQ(fx.getParameterText(7, 0.f), L"ON");
    // The head texts give whole milliseconds at the default time knob: 69 + 108 x 0.75 = 150 for
    // head 1 and 189 + 300 x 0.75 = 414 for head 3.
    EXPECT_EQ(fx.getParameterText(8), L"150");
    EXPECT_EQ(fx.getParameterText(10), L"414");
    EXPECT_EQ(fx.getParameterText(8, 1.f), L"150"); // the display-only knobs show the time knob's heads
    EXPECT_EQ(fx.getParameterText(11), L"5.0");
    EXPECT_EQ(fx.getParameterTypeAndValueList(3).values.size(), 7u);
    EXPECT_EQ(fx.getParameterTypeAndValueList(7).type, 1);
    Rig za2("ZA2.DelayEchoTape", 44100.f, 2);
    // The same knob position gives 69 + 197 x 0.75 = 216.75 ms here, shown rounded to the nearest
    // whole number.
    EXPECT_EQ(za2.fx().getParameterText(8), L"217");
    // The ZA2 input knob names the gain it applies (-30 to 0 dB); the RUVE one keeps -15 to +15.
    EXPECT_EQ(za2.fx().getParameterText(0), L"-15.0dB");
    EXPECT_EQ(za2.fx().getParameterText(0, 1.f), L"+0.00dB");
    EXPECT_EQ(fx.getParameterText(0, 0.5f), L"+0.00dB");
}

TEST(TapeEcho, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (const char* id : kIds)
        for (int ch : {1, 2}) {
            SCOPED_TRACE(std::string(id) + ", " + std::to_string(ch) + " channel(s)");
            Channels x;
            // Each channel gets its own noise seed, so swapped or wrongly mixed channels would
            // show up as differences.
            for (int c = 0; c < ch; ++c) x.push_back(noise(40000, unsigned(c + 3)));
            Channels ref;
            for (int block : {4096, 1, 100, 256}) {
                for (bool inPlace : {false, true}) {
                    Rig rig(id, 44100.f, ch);
                    // The shortest head times with strong feedback send the signal round the loop
                    // many times within the 40000 samples, so even a tiny dependence on block
                    // borders can build up and be caught.
                    rig.fx().setParameter(13, 0.f);
                    rig.fx().setParameter(11, 0.8f);
                    rig.powerOn();
                    const auto y = rig.render(x, block, inPlace);
                    // The first run of each effect and channel count becomes the reference. The
                    // rest must equal it exactly, which requires smoothing, wobble and filter
                    // states to advance by sample and not by block.
                    if (ref.empty()) {
                        ref = y;
                        continue;
                    }
                    for (int c = 0; c < ch; ++c)
                        for (size_t i = 0; i < y[0].size(); ++i)
                            ASSERT_EQ(y[size_t(c)][i], ref[size_t(c)][i]) << "block " << block << " sample " << i;
                }
            }
        }
}
