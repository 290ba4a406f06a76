// The first digital delays and vintage echoes (echo times, heads, texts, rate changes, tempo),
// and family-wide checks: silent start-up, per-instance wander, glide landing, bounds and
// independence from the host block.
#include "support/EffectRig.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/effects/delay/FxDelayBasic.h"
#include "dsp/effects/delay/FxDigitalDelays.h"
#include "dsp/effects/delay/FxVintageEchoes.h"
#include "dsp/effects/delay/fxTimelineIce.h"
#include "dsp/framework/FxRegistry.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace delaytest;

namespace {

constexpr float kRunaway = 1000.f; // +60 dBFS: past this a loop is running away

std::vector<float> wet(const std::vector<float>& y, const std::vector<float>& x) {
    std::vector<float> w(y.size());
    for (size_t i = 0; i < y.size(); ++i) w[i] = y[i] - x[i];
    return w;
}

// Every id of the delay family that is built.
std::vector<std::string> delayIds() {
    std::vector<std::string> ids;
    for (const auto& row : DSPLib::fxIdTable())
        if (row.subsystem == 11 && DSPLib::IsFxAvailable(row.id)) ids.push_back(row.id);
    return ids;
}

void setAll(DSPLib::MultiChannelFx& fx, std::initializer_list<std::pair<int, float>> knobs) {
    for (const auto& [i, v] : knobs) fx.setParameter(i, v);
}

float peakOf(const Channels& y, size_t from = 0) {
    float p = 0.f;
    for (const auto& ch : y)
        for (size_t i = from; i < ch.size(); ++i) p = std::max(p, std::fabs(ch[i]));
    return p;
}

} // namespace

TEST(FirstDelays, Texts) {
    struct Case {
        const char* id;
        std::initializer_list<std::pair<int, float>> knobs;
        float bpm;
        int index;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"DelayMono", {}, 120.f, 2, L"380ms"},
        {"DelayMono", {{3, 0.3f}, {2, 1.f}}, 120.f, 2, L"50ms"},
        {"DelayMono", {{3, 0.3f}}, 120.f, 3, L"50ms"},
        {"DelayMono", {{3, 0.33f}}, 120.f, 3, L"50ms"}, // the text names the range the knob picks
        {"DelayMono", {{3, 0.4f}}, 120.f, 3, L"200ms"},
        {"DelayMono", {{3, 0.7f}, {2, 0.f}}, 120.f, 2, L"500ms"},
        {"DelayMono", {{3, 0.7f}}, 120.f, 3, L"1s"},
        {"DelayMono", {{4, 0.f}, {2, 0.55f}}, 120.f, 2, L"1/4"},
        {"DelayMono", {}, 120.f, 4, L"OFF"},
        {"DelayMono", {{4, 0.f}}, 120.f, 4, L"ON"},
        {"DelayEchoFilt", {}, 120.f, 0, L"640ms"},
        {"DelayMultiHead", {}, 120.f, 0, L"613ms"},
        {"DelayMultiHead", {}, 120.f, 3, L"3"},
        {"DelayMultiHead", {{3, 0.f}}, 120.f, 3, L"1"},
        {"DelayMultiHead", {{3, 0.3f}}, 120.f, 3, L"2"},
        {"DelayMultiHead", {{3, 1.f}}, 120.f, 3, L"4"},
        {"DelayReverse", {}, 120.f, 3, L"640ms"},
        {"DelayTaldo", {}, 120.f, 0, L"454ms"},
        {"DelayTaldo", {{3, 1.f}}, 120.f, 3, L"ON"},
        {"DelayTaldo", {}, 120.f, 3, L"OFF"},
        {"DelayTaldo", {{4, 0.51f}}, 120.f, 4, L"ON"},
        {"DelayTaldo", {{4, 0.5f}}, 120.f, 4, L"OFF"},
        {"DelayRe201", {}, 120.f, 3, L"616ms"},
        {"DelayRe201", {{4, 0.f}}, 120.f, 4, L"ON"},
        {"DelayRe201", {}, 120.f, 0, L"6.0"},
        {"VintageDelay", {}, 120.f, 0, L"181ms"},
        {"VintageDelay", {{3, 1.f}, {0, 0.55f}}, 120.f, 0, L"1/4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " knob " + std::to_string(c.index));
        Rig rig(c.id, 44100.f);
        rig.fx().setBpm(c.bpm);
        setAll(rig.fx(), c.knobs);
        EXPECT_EQ(rig.fx().getParameterText(c.index), c.text);
    }
    for (const char* id : {"DelayMono", "DelayEchoFilt", "DelayMultiHead", "DelayReverse", "DelayTaldo", "DelayRe201"}) {
        Rig rig(id, 44100.f);
        EXPECT_EQ(rig.fx().getNumParameters(), 5) << id;
        EXPECT_EQ(rig.fx().getParameterTypeAndValueList(4).type, 0) << id;
    }
    Rig dm2("VintageDelay", 44100.f);
    EXPECT_EQ(dm2.fx().getNumParameters(), 4);
}

// Echo positions of an impulse at every rate: (delay in seconds, gain) pairs per case.
TEST(FirstDelays, ImpulseEchoesAtEveryRate) {
    struct Case {
        const char* id;
        std::initializer_list<std::pair<int, float>> knobs;
        double seconds; // the target: float(rate x seconds)
        int heads;      // MultiHead: echoes at the 2nd and 3rd spacing; else one echo 1 sample early
        double gain;
    };
    const Case cases[] = {
        {"DelayMono", {{1, 0.f}}, 0.38, 0, 0.6},
        {"DelayMono", {{1, 0.f}, {3, 0.f}, {2, 1.f}, {0, 1.f}}, 0.05, 0, 1.0},
        {"DelayMultiHead", {{1, 0.f}}, 1.84, 2, 0.3},
        {"DelayTaldo", {{1, 0.f}, {4, 0.5f}}, 0.1 + 0.9 * 0.39304406, 0, 0.6},
    };
    for (float rate : kRates)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(int(rate)));
            Rig rig(c.id, rate);
            setAll(rig.fx(), c.knobs);
            rig.powerOn(size_t(rate)); // the delay glides onto its target
            const double D = double(float(double(rate) * c.seconds));
            const auto x = impulse(size_t(D) + 200, 5);
            const auto w = wet(rig.renderMono(x), x);
            if (c.heads) {
                const int s = int(double(float(D)) / 3.0);
                EXPECT_NEAR(w[size_t(5 + 2 * s)], c.gain, 1e-6);
                EXPECT_NEAR(w[size_t(5 + 3 * s)], c.gain, 1e-6);
                EXPECT_NEAR(echoIn(w, 0, w.size()).amplitude, 2 * c.gain, 1e-5);
                continue;
            }
            const Echo e = echoIn(w, 0, w.size(), 1e-9f);
            EXPECT_NEAR(e.centre, 5.0 + D - 1.0, 1.0);
            EXPECT_NEAR(e.amplitude, c.gain, 1e-6);
            if (rate == 44100.f && std::string(c.id) == "DelayMono" && c.gain == 0.6) {
                EXPECT_NEAR(w[5 + 16757], 0.6, 1e-6);
            }
        }
}

TEST(FirstDelays, HeadModesPickTheirHeads) {
    const int heads[4][3] = {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Rig rig("DelayMultiHead", 44100.f);
        setAll(rig.fx(), {{1, 0.f}, {2, 1.f}, {3, float(mode) / 3.f}, {0, 0.f}}); // 100 ms: spacing 1470
        rig.powerOn(44100 * 3); // the slow glide down from the default time
        const auto x = impulse(6000, 0);
        const auto w = wet(rig.renderMono(x), x);
        const double g = mode == 3 ? 1.0 / 3.0 : 0.5;
        for (int h = 0; h < 3; ++h) EXPECT_NEAR(w[size_t(1470 * (h + 1))], heads[mode][h] * g, 1e-6) << "head " << h + 1;
    }
}

TEST(FirstDelays, ZeroEchoLevelPassesTheInputExactly) {
    for (const auto& [id, level] : {std::pair{"DelayEchoFilt", 2}, {"DelayReverse", 0}, {"DelayMono", 0},
                                    {"DelayTaldo", 2}, {"DelayRe201", 1}, {"VintageDelay", 1}})
        for (float rate : kRates) {
            SCOPED_TRACE(std::string(id) + " at " + std::to_string(int(rate)));
            Rig rig(id, rate);
            rig.fx().setParameter(level, 0.f);
            rig.powerOn();
            const auto x = noise(20000, 1);
            const auto y = rig.renderMono(x, 333);
            for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], x[i]) << i;
        }
}

// The sweeping band-pass passes its centre and keeps the dry signal whole.
TEST(FirstDelays, EchoFilterSweepsBetween500HzAndItsTop) {
    for (float rate : kRates) {
        SCOPED_TRACE(int(rate));
        test::RateGuard g(rate);
        Rig rig("DelayEchoFilt", rate);
        rig.fx().setParameter(3, 1.f); // top 6500 Hz
        auto* fx = rig.instance<FxDelayEchoFilt>();
        float lo = 1e9f, hi = 0.f;
        rig.powerOn();
        const std::vector<float> quiet(256);
        for (int i = 0; i < int(rate / 100.f) + 2; ++i) {
            rig.renderMono(quiet, 256);
            lo = std::min(lo, fx->centre());
            hi = std::max(hi, fx->centre());
        }
        EXPECT_NEAR(lo, 500.f, 1e-3f);
        EXPECT_NEAR(hi, 6500.f, 1.f);
    }
}

// The first digital delays keep every setting through a rate change.
TEST(FirstDelays, RateChangeKeepsTheSettings) {
    for (const char* id : {"DelayMono", "DelayEchoFilt", "DelayMultiHead", "DelayReverse", "DelayTaldo", "DelayRe201", "VintageDelay"}) {
        SCOPED_TRACE(id);
        Rig rig(id, 44100.f, 2);
        const int n = rig.fx().getNumParameters();
        for (int p = 0; p < n; ++p) rig.fx().setParameter(p, 0.1f + 0.2f * float(p));
        std::vector<std::wstring> texts;
        for (int p = 0; p < n; ++p) texts.push_back(rig.fx().getParameterText(p));
        for (float rate : {96000.f, 44100.f}) {
            test::RateGuard g(rate);
            rig.fx().setSampleRate(rate);
        }
        for (int p = 0; p < n; ++p) {
            EXPECT_FLOAT_EQ(rig.fx().getParameter(p), 0.1f + 0.2f * float(p)) << p;
            EXPECT_EQ(rig.fx().getParameterText(p), texts[size_t(p)]) << p;
        }
    }
}

// A tempo notification moves a synced time and keeps the echoes already on the line.
TEST(FirstDelays, TempoChangeGlidesAndKeepsTheLine) {
    struct Case {
        const char* id;
        int time, sync, feedback;
        float syncValue;
    };
    for (const auto& c : {Case{"DelayMono", 2, 4, 1, 0.f}, Case{"DelayEchoFilt", 0, 4, 1, 0.f},
                          Case{"DelayMultiHead", 0, 4, 1, 0.f}, Case{"DelayTaldo", 0, 3, 1, 1.f},
                          Case{"DelayRe201", 3, 4, 0, 0.f}, Case{"VintageDelay", 0, 3, 2, 1.f}}) {
        SCOPED_TRACE(c.id);
        Rig rig(c.id, 44100.f);
        setAll(rig.fx(), {{c.sync, c.syncValue}, {c.time, 0.f}, {c.feedback, 0.f}}); // 1/32
        rig.fx().setBpm(120.f);
        rig.powerOn(44100);
        // The impulse is on the line when the tempo halves (a 1/32 note: 1/16 s, then 1/8 s);
        // its echo still comes, later than the first tempo would have put it.
        rig.renderMono(impulse(1000, 10), 64);
        rig.fx().setBpm(60.f);
        const auto later = rig.renderMono(std::vector<float>(8000), 64);
        const long at = firstAbove(later, 0, 0.01f);
        EXPECT_GE(at, 0);
        if (std::string(c.id) != "DelayMultiHead") { // its nearest head comes before the change
            EXPECT_GT(at, 2756 - 1000 - 10);
            EXPECT_LT(at, 5513 - 1000 + 40);
        }
    }
    Rig rig("DelayMono", 44100.f);
    setAll(rig.fx(), {{4, 0.f}, {2, 0.f}});
    rig.fx().setBpm(60.f);
    EXPECT_NEAR(rig.instance<FxDelayMono>()->targetDelay(), 44100.f / 8.f, 0.01f);
}

TEST(FirstDelays, FeedbackStaysBelowUnityAndRepeatsDie) {
    for (const char* id : {"DelayMono", "DelayEchoFilt", "DelayMultiHead", "DelayReverse", "DelayTaldo", "DelayRe201", "VintageDelay"}) {
        SCOPED_TRACE(id);
        Rig rig(id, 48000.f);
        const int n = rig.fx().getNumParameters();
        for (int p = 0; p < n; ++p) rig.fx().setParameter(p, 1.f);
        // Shortest free time where the time knob allows.
        const std::string s = id;
        if (s == "DelayMono") setAll(rig.fx(), {{3, 0.f}, {2, 0.f}});
        else if (s == "DelayRe201") rig.fx().setParameter(3, 0.f);
        else if (s == "DelayTaldo") setAll(rig.fx(), {{3, 0.f}, {0, 0.f}});
        else if (s == "VintageDelay") setAll(rig.fx(), {{3, 0.f}, {0, 0.f}});
        else if (s == "DelayReverse") rig.fx().setParameter(3, 0.f);
        else rig.fx().setParameter(0, 0.f);
        rig.powerOn();
        auto x = noise(4800, 2);
        x.resize(48000 * 12);
        const auto y = rig.renderMono(x, 512);
        EXPECT_LT(rms(y, 48000 * 11, 48000 * 12), rms(y, 0, 4800) * 0.5);
        for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 20.f);
    }
    Rig re("DelayRe201", 44100.f);
    re.fx().setParameter(0, 1.f);
    EXPECT_FLOAT_EQ(re.instance<FxDelayRE201>()->feedbackGain(), 0.85f);
}

// With the wander on, the echo lands between 8.82 and 22.05 samples (35.28 for the first model)
// after the target; two rigs built alike draw the same wander.
TEST(FirstDelays, WanderIsBoundedAndRepeatable) {
    for (const auto& [id, hi] : {std::pair{"DelayTaldo", 35.28}, {"DelayRe201", 22.05}, {"VintageDelay", 22.05}})
        for (float rate : {32000.f, 96000.f}) {
            SCOPED_TRACE(std::string(id) + " at " + std::to_string(int(rate)));
            Channels runs[2];
            for (auto& run : runs) {
                Rig rig(id, rate);
                if (std::string(id) == "DelayRe201") rig.fx().setParameter(2, 1.f); // open tone
                rig.powerOn(size_t(rate) * 2);
                auto* fx = rig.instance<VintageEchoBase>();
                const double T = fx->targetDelay();
                const auto x = impulse(size_t(T) + 200, 0);
                run.push_back(rig.renderMono(x, 128));
                // Arrival: the first echo sample of note (the colour and tone smear what follows).
                const long at = firstAbove(wet(run.back(), x), 1, 0.1f);
                EXPECT_GE(double(at), T - 1.0 + 8.82 - 1.0);
                EXPECT_LE(double(at), T - 1.0 + hi + 1.0);
            }
            for (size_t i = 0; i < runs[0][0].size(); ++i) ASSERT_EQ(runs[0][0][i], runs[1][0][i]) << i;
        }
}

// ---- family-wide -----------------------------------------------------------------------------

TEST(DelayFamily, SilenceFromPowerOnStaysSilent) {
    for (const auto& id : delayIds())
        for (float rate : {44100.f, 96000.f}) {
            SCOPED_TRACE(id + " at " + std::to_string(int(rate)));
            Rig rig(id, rate, 2);
            rig.fx().powerOn(true);
            const size_t n = size_t(rate) * 3;
            const auto y = rig.render(Channels(2, std::vector<float>(n)), 512);
            EXPECT_LT(peakOf(y), 1e-5f); // -100 dBFS
        }
}

// Each instance draws its own wander: the two channels of a stereo holder differ.
TEST(DelayFamily, StereoInstancesWanderApart) {
    for (const char* id : {"RUVE.DelayDM3", "ZA2.DelayDM3", "DelayRe201", "ZA2.VintageEchotape"}) {
        SCOPED_TRACE(id);
        Rig rig(id, 44100.f, 2);
        rig.powerOn();
        const auto x = noise(44100 * 3, 3); // past the synced defaults' first echoes
        const auto y = rig.render(Channels{x, x}, 256);
        double diff = 0;
        for (size_t i = 0; i < x.size(); ++i) diff = std::max(diff, double(std::fabs(y[0][i] - y[1][i])));
        EXPECT_GT(diff, 1e-4);
    }
}

TEST(DelayFamily, VintageEchotapeLevelTopsOutAtSevenTenths) {
    Channels out[2];
    for (int k = 0; k < 2; ++k) {
        Rig rig("ZA2.VintageEchotape", 44100.f);
        rig.fx().setParameter(2, k == 0 ? 0.7f : 1.f);
        rig.powerOn();
        out[k] = Channels{rig.renderMono(noise(30000, 4))};
    }
    for (size_t i = 0; i < out[0][0].size(); ++i) ASSERT_EQ(out[0][0][i], out[1][0][i]) << i;
}

// A slow free-time glide lands on its target without a tempo notification.
TEST(DelayFamily, SlowGlideLandsOnTheTarget) {
    // The shared step, at the slowest coefficient and the longest lines.
    for (const auto& [from, to, coef] : {std::tuple{0.f, 19200.f, 0.00005}, {400000.f, 576000.f, 0.00005}, {81144.f, 4410.f, 0.0001}}) {
        float d = from;
        int steps = 0;
        while (d != to && steps < 2000000) d = DelayFx::glide(d, to, coef, 0.00001f), ++steps;
        EXPECT_EQ(d, to) << from << " to " << to;
    }
    for (const auto& [ms, snap] : {std::pair{100.f, false}, {100.f, true}, {600.f, false}, {1000.f, false}}) {
        SCOPED_TRACE(std::to_string(ms) + " ms" + (snap ? ", snapped" : ""));
        Rig rig("RUVE.Delay", 48000.f);
        setAll(rig.fx(), {{1, 0.f}, {2, 1.f}, {3, 1.f}, {0, (ms / 1000.f - 0.001f) / 0.999f}});
        if (snap) rig.fx().setBpm(120.f);
        rig.powerOn(48000 * 4);
        auto* fx = rig.instance<FxDelayBasic>();
        EXPECT_EQ(fx->currentDelay(), fx->targetDelay());
        const size_t D = size_t(std::lround(fx->targetDelay()));
        const auto x = impulse(D + 100, 0);
        const auto w = wet(rig.renderMono(x), x);
        EXPECT_NEAR(w[D - 1], 1.0, 1e-6);
        EXPECT_NEAR(echoIn(w, 1, w.size()).amplitude, 1.0, 1e-6);
    }
}

TEST(DelayFamily, GlitchFilterSweepAndStops) {
    struct Case {
        float rate, base, depth, lo, hi;
    };
    for (const auto& c : {Case{44100.f, 107.8f, 0.18f, 88.4f, 127.2f}, Case{44100.f, 19000.f, 0.5f, 9500.f, 20000.f},
                          Case{44100.f, 30.f, 0.5f, 25.f, 45.f}, Case{32000.f, 19000.f, 0.5f, 9500.f, 14400.f}}) {
        SCOPED_TRACE(std::to_string(c.base) + " Hz at " + std::to_string(int(c.rate)));
        test::RateGuard g(c.rate);
        fxTimelineIce::GlitchFilter f;
        f.resetAll();
        f.baseFreq = c.base;
        f.depth = c.depth;
        f.lfo.rateTarget = f.lfo.rate = 5.f;
        std::vector<float> buf(1);
        float lo = 1e9f, hi = 0.f;
        for (int i = 0; i < int(c.rate); ++i) {
            f.process(buf.data(), buf.data(), 1);
            lo = std::min(lo, f.sweptFrequency());
            hi = std::max(hi, f.sweptFrequency());
        }
        EXPECT_NEAR(lo, c.lo, 0.1f);
        EXPECT_NEAR(hi, c.hi, 0.1f);
    }
    EXPECT_EQ(fxTimelineIce::GlitchFilter::sweepTop(44100.f), 20000.f);
    EXPECT_EQ(fxTimelineIce::GlitchFilter::sweepTop(32000.f), 14400.f);
}

// Stereo at 96 kHz and 40 BPM with every knob at 1, at 0 and at random, in blocks of 4096, 1
// and 333, moved to 44.1 and 32 kHz and back while playing: finite and bounded; with every knob
// at 1, 24 s of noise stays bounded and levels off.
TEST(DelayFamily, BoundsAtTheLongestLines) {
    uint32_t s = 99;
    auto rnd = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(double(s & 0xffffffu) / double(0x1000000));
    };
    for (const auto& id : delayIds()) {
        SCOPED_TRACE(id);
        for (int setting = 0; setting < 3; ++setting) {
            Rig rig(id, 96000.f, 2);
            rig.fx().setBpm(40.f);
            const int n = rig.fx().getNumParameters();
            for (int p = 0; p < n; ++p) rig.fx().setParameter(p, setting == 0 ? 1.f : setting == 1 ? 0.f : rnd());
            rig.powerOn();
            const int block = setting == 0 ? 4096 : setting == 1 ? 1 : 333;
            for (float rate : {96000.f, 44100.f, 32000.f, 96000.f}) {
                test::RateGuard g(rate);
                rig.fx().setSampleRate(rate);
                const auto y = rig.render(Channels{noise(12000, 5), noise(12000, 6)}, block);
                for (const auto& ch : y)
                    for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < kRunaway) << rate;
            }
        }
        Rig rig(id, 96000.f, 2);
        rig.fx().setBpm(40.f);
        for (int p = 0; p < rig.fx().getNumParameters(); ++p) rig.fx().setParameter(p, 1.f);
        rig.powerOn();
        // Long loops near unity build up for a while; a running-away one builds up faster and
        // faster, a bounded one slower and slower.
        double level[3] = {};
        float peak = 0.f;
        for (int sec = 0; sec < 24; ++sec) { // windows of 8 s: more than the longest repeat
            const auto y = rig.render(Channels{noise(96000, unsigned(sec * 2 + 1)), noise(96000, unsigned(sec * 2 + 2))}, 4096);
            for (const auto& ch : y)
                for (float v : ch) ASSERT_TRUE(std::isfinite(v)) << sec;
            peak = std::max(peak, peakOf(y));
            level[sec / 8] += rms(y[0], 0, y[0].size()) / 8.0;
        }
        EXPECT_LT(peak, kRunaway);
        EXPECT_LE(level[2] - level[1], level[1] - level[0] + 0.02 * level[2]) << level[0] << " " << level[1] << " " << level[2];
    }
}

// Blocks of 1, 7 and 4096 frames and a block size changed mid-stream give the output of blocks
// of 64, once the power fade is past.
TEST(DelayFamily, OutputDoesNotDependOnTheHostBlock) {
    for (const auto& id : delayIds()) {
        SCOPED_TRACE(id);
        Channels x{noise(24000, 7), noise(24000, 8)};
        x[0][3000] += 0.8f;
        auto run = [&](int block, bool mixed) {
            Rig rig(id, 44100.f, 2);
            rig.powerOn(); // in blocks of 256, past the fade
            if (!mixed) return rig.render(x, block);
            Channels out(2);
            const int sizes[] = {1, 7, 4096, 64, 333};
            size_t pos = 0;
            for (int k = 0; pos < x[0].size(); ++k) {
                const size_t n = std::min(size_t(sizes[k % 5]) * 3, x[0].size() - pos);
                Channels part(2);
                for (int c = 0; c < 2; ++c) part[size_t(c)].assign(x[size_t(c)].begin() + long(pos), x[size_t(c)].begin() + long(pos + n));
                const auto y = rig.render(part, sizes[k % 5]);
                for (int c = 0; c < 2; ++c) out[size_t(c)].insert(out[size_t(c)].end(), y[size_t(c)].begin(), y[size_t(c)].end());
                pos += n;
            }
            return out;
        };
        const Channels ref = run(64, false);
        for (const auto& [block, mixed] : {std::pair{1, false}, {7, false}, {4096, false}, {0, true}}) {
            const auto y = run(block ? block : 64, mixed);
            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < ref[0].size(); ++i)
                    ASSERT_EQ(y[size_t(c)][i], ref[size_t(c)][i]) << "block " << block << (mixed ? " mixed" : "") << " sample " << i;
        }
    }
}
