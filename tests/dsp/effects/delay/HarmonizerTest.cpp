// The harmonizer delay: texts, time, offset and feedback laws, the interval it plays and the
// taps of its voices, at every rate.
#include "support/EffectRig.h"

#include "dsp/effects/delay/FxDelayHarmonizer.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
constexpr const char* kId = "ZA2.DelayHarmonizer";

std::vector<float> sine(size_t n, double hz, double rate, float amp = 0.5f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return x;
}
} // namespace

TEST(Harmonizer, Texts) {
    Rig rig(kId, 44100.f, 2);
    auto& fx = rig.fx();
    struct Case {
        int index;
        float value; // < 0: the default
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, -1, L"BPM OFF"}, {0, 1.f, L"BPM ON"}, {1, -1, L"1 ms"},   {1, 1.f, L"1000 ms"}, {2, -1, L"+0"},
        {2, 0.f, L"-1"},     {2, 0.008f, L"+1"},  {3, 0.5f, L"5.0"},  {4, -1, L"50%"},      {5, -1, L"Major"},
        {6, -1, L"C Maj"},   {6, 0.009f, L"A Maj"}, {7, -1, L"0"},   {8, -1, L"10.0"},      {9, -1, L"+3"},
        {9, 0.1f, L"-8"},    {12, -1, L"0"},      {10, -1, L"0"},     {10, 0.f, L"-1"},     {10, 1.f, L"+1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("knob " + std::to_string(c.index));
        if (c.value >= 0.f) fx.setParameter(c.index, c.value);
        EXPECT_EQ(fx.getParameterText(c.index), c.text);
        if (c.value >= 0.f) fx.setParameter(c.index, rig.instance<FxDelayHarmonizer>()->paramTable()[size_t(c.index)].def);
    }
    fx.setParameter(5, 1.f);
    EXPECT_EQ(fx.getParameterText(6), L"C Min");
    EXPECT_EQ(fx.getNumParameters(), 20);
    EXPECT_EQ(fx.getParameterTypeAndValueList(9).values.size(), 15u);
    EXPECT_EQ(fx.getParameterTypeAndValueList(1).type, 0);
}

TEST(Harmonizer, TimeOffsetAndFeedbackLaws) {
    for (float rate : kRates) {
        SCOPED_TRACE(int(rate));
        Rig rig(kId, rate, 2);
        auto& fx = rig.fx();
        auto* h = rig.instance<FxDelayHarmonizer>();
        fx.setParameter(1, 1.f);
        EXPECT_NEAR(h->timeSamples(), rate, 0.01f); // the curve passes 1 and is held there
        fx.setParameter(2, 0.008f);                 // "+1": voice 1 just short of voice 2
        EXPECT_NEAR(h->tapSamples(0), rate * (0.25f + 0.24975f), 0.05f);
        EXPECT_NEAR(h->tapSamples(1), rate * 0.5f, 0.05f);
        EXPECT_NEAR(h->tapSamples(2), rate * (0.75f + 0.24975f), 0.05f);
        EXPECT_NEAR(h->tapSamples(3), rate, 0.05f);
        fx.setParameter(3, 1.f);
        EXPECT_FLOAT_EQ(h->feedbackGain(), 0.98f); // 0.99881 by the curve; nothing clips the loop
        // A whole note at 40 BPM (6 s) fits the line at every rate.
        fx.setBpm(40.f);
        fx.setParameter(0, 1.f);
        EXPECT_NEAR(h->timeSamples(), 6.f * rate, 1.f);
    }
}

// Key, scale, interval and octave reach the voices; a key past the table is C major.
TEST(Harmonizer, HarmonySettings) {
    Rig rig(kId, 48000.f, 2);
    auto& fx = rig.fx();
    auto* h = rig.instance<FxDelayHarmonizer>();
    EXPECT_EQ(h->interval(0), 3);
    EXPECT_EQ(h->octave(0), 0);
    fx.setParameter(9, 0.2f);
    fx.setParameter(10, 1.f);
    EXPECT_EQ(h->interval(0), -6);
    EXPECT_EQ(h->octave(0), 1);
    fx.setParameter(6, 0.007f);
    fx.setParameter(5, 1.f);
    EXPECT_EQ(h->key(), 7);
    EXPECT_EQ(h->scale(), 1);
    fx.setParameter(6, 2.f); // clamped to the last key
    EXPECT_EQ(h->key(), 11);
}

// A 220 Hz tone (A) in C major, a third up, comes out as C (261.6 Hz) on the wet path, the
// same on both channels, at every rate.
TEST(Harmonizer, PlaysTheDiatonicThird) {
    for (float rate : kRates) {
        SCOPED_TRACE(int(rate));
        Rig rig(kId, rate, 2);
        rig.fx().setParameter(4, 1.f); // wet only
        rig.powerOn();
        const size_t n = size_t(rate * 1.5f);
        const auto x = sine(n, 220.0, rate);
        const auto y = rig.render(Channels{x, x}, 512);
        const size_t from = n - size_t(rate * 0.5f), len = size_t(rate * 0.4f);
        const double third = toneLevel(y[0], from, len, 261.63, rate);
        const double root = toneLevel(y[0], from, len, 220.0, rate);
        EXPECT_GT(third, 10.0 * root);
        EXPECT_GT(rms(y[0], from, from + len), 0.1);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(y[0][i], y[1][i]);
    }
}

// Each voice's echo lands one to four quarters of the time after the first, whatever the host
// block; feedback repeats come round unshifted.
TEST(Harmonizer, VoicesTapAtQuartersOfTheTime) {
    const float rate = 44100.f;
    Channels ref;
    for (int block : {256, 1, 333}) {
        SCOPED_TRACE(block);
        Rig rig(kId, rate, 1);
        auto& fx = rig.fx();
        fx.setParameter(1, 0.5f); // 703 ms
        fx.setParameter(4, 1.f);
        for (int k = 0; k < 4; ++k) {
            fx.setParameter(8 + 3 * k, k == 3 ? 1.f : 0.f); // voice 4 only, unison
            fx.setParameter(9 + 3 * k, 0.5f);
        }
        rig.powerOn(size_t(rate) * 2);
        const auto x = sine(size_t(rate * 2.f), 220.0, rate);
        auto in = x;
        std::fill(in.begin() + long(rate * 0.1f), in.end(), 0.f); // a 100 ms burst
        const auto y = rig.render(Channels{in}, block);
        if (ref.empty()) {
            ref = y;
            const double T = rig.instance<FxDelayHarmonizer>()->timeSamples();
            const long at = firstAbove(y[0], 0, 0.05f);
            // The tap, behind the shifter's and the chunk's latency.
            EXPECT_GT(double(at), T);
            EXPECT_LT(double(at), T + 0.05 * rate);
            continue;
        }
        for (size_t i = 0; i < y[0].size(); ++i) ASSERT_EQ(y[0][i], ref[0][i]) << i;
    }
}

// Once the voices' glides settle they run along their lines in runs; the output is the general
// loop's, bit for bit, for delays shorter and longer than a chunk, with feedback, four voices
// at different levels, and a time change that restarts the glides midway.
TEST(Harmonizer, SettledVoicesGiveTheGeneralLoopsBits) {
    struct Case {
        float time, feedback;
    };
    const Case cases[] = {{0.f, 0.f}, {0.f, 0.6f}, {0.004f, 0.9f}, {0.3f, 0.5f}, {1.f, 0.2f}};
    for (float rate : {32000.f, 48000.f, 96000.f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, time " << c.time << ", feedback " << c.feedback);
            Channels out[2];
            for (int run = 0; run < 2; ++run) {
                FxDelayHarmonizer::s_settledRuns = run == 0;
                Rig rig(kId, rate, 1);
                auto& fx = rig.fx();
                fx.setParameter(1, c.time);
                fx.setParameter(3, c.feedback);
                fx.setParameter(4, 0.7f);
                for (int k = 0; k < 4; ++k) fx.setParameter(8 + 3 * k, 0.25f * float(k + 1));
                rig.powerOn();
                const size_t n = size_t(rate * 2.5f);
                const auto x = sine(n, 196.0, rate, 0.3f);
                const size_t half = n / 2;
                Channels first{std::vector<float>(x.begin(), x.begin() + long(half))};
                Channels second{std::vector<float>(x.begin() + long(half), x.end())};
                out[run] = rig.render(first, 512);
                fx.setParameter(1, c.time * 0.5f + 0.01f);
                const auto tail = rig.render(second, 300);
                out[run][0].insert(out[run][0].end(), tail[0].begin(), tail[0].end());
                const long settled = rig.instance<FxDelayHarmonizer>()->settledChunks();
                if (run == 0) EXPECT_GT(settled, 20);
                else EXPECT_EQ(0, settled);
            }
            FxDelayHarmonizer::s_settledRuns = true;
            ASSERT_EQ(out[0][0].size(), out[1][0].size());
            EXPECT_EQ(0, std::memcmp(out[0][0].data(), out[1][0].data(), sizeof(float) * out[0][0].size()));
            EXPECT_GT(rms(out[0][0], out[0][0].size() / 2, out[0][0].size()), 0.01);
        }
    }
}

// Followers with one setting share one shifter until their settings part: the output is that of
// every shifter running, bit for bit, when a follower, the voice it follows, the key or the scale
// moves midway, and after a power cycle.
TEST(Harmonizer, SharedShiftersGiveEveryShiftersBits) {
    struct Move {
        int index;
        float value;
    };
    struct Case {
        const char* name;
        std::vector<Move> second, third;
        int source3; // the shifter voice 3 takes at the start
    };
    const Case cases[] = {
        {"follower parts", {{15, 0.8f}}, {{18, 0.3f}}, 1},
        {"lead parts, then comes back", {{12, 0.2f}}, {{12, 0.5f}}, 1},
        {"octaves part and meet", {{16, 1.f}}, {{19, 1.f}}, 1},
        {"key, then a follower", {{6, 0.5f}}, {{19, 0.f}}, 1},
        {"scale restarts the shifters", {{5, 1.f}, {18, 0.8f}}, {{5, 0.f}}, 1},
        {"a power cycle joins them again", {{15, 0.8f}}, {}, 1},
        {"all set apart", {{12, 0.7f}, {15, 0.8f}, {18, 0.9f}}, {{12, 0.9f}, {15, 0.7f}}, 1},
    };
    for (float rate : {32000.f, 44100.f, 96000.f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << c.name);
            Channels out[2];
            for (int run = 0; run < 2; ++run) {
                FxDelayHarmonizer::s_mirrorVoices = run == 0;
                Rig rig(kId, rate, 1);
                auto& fx = rig.fx();
                auto* h = rig.instance<FxDelayHarmonizer>();
                fx.setParameter(1, 0.05f);
                fx.setParameter(4, 1.f);
                for (int k = 0; k < 4; ++k) fx.setParameter(8 + 3 * k, 0.25f * float(k + 1));
                rig.powerOn();
                EXPECT_EQ(h->shifterSource(3), run == 0 ? c.source3 : 3);
                const size_t n = size_t(rate * 0.6f);
                const auto x = sine(3 * n, 220.0, rate, 0.3f);
                for (int part = 0; part < 3; ++part) {
                    if (part == 1)
                        for (const Move& m : c.second) fx.setParameter(m.index, m.value);
                    if (part == 2)
                        for (const Move& m : c.third) fx.setParameter(m.index, m.value);
                    if (part == 2 && c.third.empty()) rig.powerOn();
                    Channels seg{std::vector<float>(x.begin() + long(part * n), x.begin() + long((part + 1) * n))};
                    const auto y = rig.render(seg, part == 1 ? 300 : 512);
                    out[run].resize(1);
                    out[run][0].insert(out[run][0].end(), y[0].begin(), y[0].end());
                }
            }
            FxDelayHarmonizer::s_mirrorVoices = true;
            ASSERT_EQ(out[0][0].size(), out[1][0].size());
            EXPECT_EQ(0, std::memcmp(out[0][0].data(), out[1][0].data(), sizeof(float) * out[0][0].size()));
            EXPECT_GT(rms(out[0][0], out[0][0].size() / 2, out[0][0].size()), 0.01);
        }
    }
}
