// Stereo tape echoes: texts and times, echo polarity and timing, spread, the loop limit of the
// newer model, and independence from block size.
#include "support/EffectRig.h"

#include "dsp/effects/delay/EchoplexBase.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
// Puts both tape echo models through the same checks by looping over these two ids in each test.
// The rendering tests build a fresh rig, set knobs and tempo, call powerOn to get past the fade
// and the glides, then compare the output with the input, with a later stretch or with another
// run. Knob 1 is the feedback, 3 the time, 6 the spread and 7 the tempo sync.
const char* const kIds[] = {"RUVE.Echoplex", "ZA2.Echoplex"};
}

TEST(Echoplex, TextsAndTimes) {
    for (const char* id : kIds) {
        Rig rig(id, 44100.f, 2);
        auto& fx = rig.fx();
        const wchar_t* texts[8] = {L"5.0", L"6.0", L"6.0", L"436ms", L"5.0", L"5.0", L"5.0", L"OFF"};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(fx.getParameterText(i), texts[i]) << id << " " << i;
        EXPECT_EQ(fx.getParameterText(3, 1.f), L"699ms");
        EXPECT_EQ(fx.getParameterText(3, 0.f), L"80ms");
        fx.setParameter(1, 1.f);
        EXPECT_LE(rig.instance<EchoplexBase>()->feedbackGain(), 0.9743993f);
        // Knob 7 at 0 turns the sync on, so knob 3 now picks a note. At 40 BPM a 1/1 note is four
        // beats of 1.5 s: 6 s, or 264600 samples.
        fx.setParameter(7, 0.f);
        fx.setParameter(3, 1.f);
        fx.setBpm(40.f);
        EXPECT_EQ(fx.getParameterText(3), L"1/1");
        EXPECT_NEAR(rig.instance<EchoplexBase>()->targetDelay(), 6.f * 44100.f, 1.f);
    }
}

TEST(Echoplex, EchoArrivesAtTheTimePlusJitter) {
    for (const char* id : kIds)
        for (float rate : {48000.f, 96000.f}) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(int(rate)));
            Rig rig(id, rate, 1);
            auto& fx = rig.fx();
            fx.setParameter(1, 0.f);
            fx.setParameter(3, 0.f); // 80 ms
            fx.setBpm(120.f);
            rig.powerOn(size_t(rate));
            const double T = rig.instance<EchoplexBase>()->targetDelay();
            std::vector<float> x(size_t(T) + 3000);
            for (size_t i = 0; i < 200; ++i) x[i] = 0.05f * float(std::sin(M_PI * double(i) / 200.0));
            const auto y = rig.renderMono(x);
            std::vector<float> w(y.size());
            // Taking the dry input away leaves the echo alone, so the search below cannot stop at
            // the pulse itself.
            for (size_t i = 0; i < y.size(); ++i) w[i] = y[i] - x[i];
            const long first = firstAbove(w, 1, 0.002f);
            // Jitter may delay the echo but hardly advance it: at 48 kHz the window runs from T -
            // 5 to T + 22 + 96 samples.
            EXPECT_GE(double(first), T - 5.0);
            EXPECT_LE(double(first), T + 22.0 + 0.002 * rate);
        }
}

TEST(Echoplex, SpreadPlacesTheEchoes) {
    for (const char* id : kIds)
        for (float spread : {0.f, 1.f}) {
            SCOPED_TRACE(std::string(id) + " spread " + std::to_string(spread));
            Rig rig(id, 44100.f, 2);
            rig.fx().setParameter(6, spread);
            rig.fx().setBpm(120.f);
            rig.powerOn(44100 * 3); // the newer model's spread glides
            const size_t n = 44100;
            const auto x = noise(n, 1);
            const auto y = rig.render(Channels{x, x}, 256);
            // Spread 0 sends the echoes left and 1 sends them right, so the opposite channel must
            // hold just the dry input.
            const auto& quiet = spread == 0.f ? y[1] : y[0];
            double diff = 0;
            for (size_t i = 0; i < n; ++i) diff = std::max(diff, double(std::fabs(quiet[i] - x[i])));
            EXPECT_LT(diff, 1e-3);
        }
}

TEST(Echoplex, MaximumFeedbackDiesAway) {
    for (const char* id : kIds)
        for (float rate : kRates) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(int(rate)));
            Rig rig(id, rate, 1);
            rig.fx().setParameter(1, 1.f);
            rig.fx().setParameter(0, 1.f);
            rig.fx().setParameter(3, 0.f);
            rig.fx().setBpm(120.f);
            rig.powerOn(size_t(rate));
            std::vector<float> x = noise(size_t(rate * 0.1f), 3, 0.5f);
            // The added zeros leave only the loop sounding after 0.1 s. At 80 ms, 8 s gives about
            // 100 trips, enough for a loop at or above unity to show.
            x.resize(size_t(rate * 8));
            const auto y = rig.renderMono(x, 512);
            EXPECT_LT(rms(y, size_t(rate * 7), size_t(rate * 8)), rms(y, size_t(rate * 0.1), size_t(rate)));
        }
}

TEST(Echoplex, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (const char* id : kIds)
        for (int ch : {1, 2}) {
            Channels x;
            for (int c = 0; c < ch; ++c) x.push_back(noise(30000, unsigned(c + 2)));
            Channels ref;
            for (int block : {4096, 1, 123})
                for (bool inPlace : {false, true}) {
                    Rig rig(id, 44100.f, ch);
                    rig.fx().setParameter(3, 0.1f);
                    rig.fx().setParameter(6, 0.3f);
                    rig.fx().setBpm(120.f);
                    rig.powerOn();
                    const auto y = rig.render(x, block, inPlace);
                    // The first run, in blocks of 4096 and not in place, is the reference for the
                    // other five. Each run needs its own rig, or the line contents of the previous
                    // one would leak into the comparison.
                    if (ref.empty()) {
                        ref = y;
                        continue;
                    }
                    for (int c = 0; c < ch; ++c)
                        for (size_t i = 0; i < y[0].size(); ++i) ASSERT_EQ(y[size_t(c)][i], ref[size_t(c)][i]) << id << " " << block;
                }
        }
}
