// Four-head stereo echo: head spacing in time and tempo modes, head patterns and echo modes,
// link handling, the loop limit, meter, texts and independence from block size.
#include "support/EffectRig.h"

#include "dsp/effects/delay/fxEchorecDelay.h"
#include "dsp/framework/TextFormat.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
// Checks a stereo delay that has one line per channel and four heads on each line, spaced at
// quarters of the echo time. Some tests set knobs and read the targets, gains and head switches
// straight from the effect instance; others call powerOn and measure rendered audio. Continuous
// knobs take 0 to 1, while the note type, echo mode and head pattern (15, 20 and 21) take small
// step codes made by code().
constexpr const char* kId = "ZA2.EchorecDelay";
// Knob value for step i of a coded switch: code(13) is 0.0131. The extra 0.0001 keeps float
// rounding of i * 0.001 from landing just under the step; the effect stores the bare multiple,
// 0.013.
float code(int i) { return float(i) * 0.001f + 0.0001f; }

// Sums squares over from up to but not including to, clipped to the end of the buffer, so a window
// may reach past the last sample.
double energy(const std::vector<float>& y, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < std::min(to, y.size()); ++i) s += double(y[i]) * y[i];
    return s;
}
} // namespace

TEST(Echorec, HeadsSitAtQuartersOfTheEchoTime) {
    struct Case {
        // The time knob follows two straight lines that meet at 0.5: 10 to 300 ms below it and 300
        // to 1000 ms above. The points at 0.25 and 0.75 are their midpoints, 155 and 650 ms.
        float knob, ms;
    } cases[] = {{0.f, 10.f}, {0.25f, 155.f}, {0.5f, 300.f}, {0.75f, 650.f}, {1.f, 1000.f}};
    for (float rate : kRates)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(int(rate)) + " Hz, time " + std::to_string(c.knob));
            Rig rig(kId, rate, 2);
            rig.fx().setParameter(18, c.knob);
            auto* e = rig.instance<fxEchorecDelay>();
            // The last head sits at the full time. With the knob at 0.5 and 48 kHz, 300 ms is
            // 14400 samples and the heads are at 3600, 7200, 10800 and 14400.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(e->headTarget(ch, k), float(k + 1) / 4.f * c.ms * 0.001f * rate, 0.05f);
            EXPECT_EQ(rig.fx().getParameterText(18), wstringWithFormat(L"%1.0f ms", double(c.ms)));
        }
}

TEST(Echorec, TempoModeNoteTypes) {
    // step (time knob s/5) x note type -> note name and fraction
    struct Case {
        float time;
        int type;
        const wchar_t* name;
        // Fraction of a whole note: dotted is 3/2 of the plain note (1/32 becomes 3/64) and
        // triplet 2/3 (1/48). The 1/1 step ignores the note type.
        double fraction;
    } cases[] = {{0.f, 0, L"1/32", 1.0 / 32},  {0.f, 1, L"1/32d", 3.0 / 64}, {0.f, 2, L"1/32t", 1.0 / 48},
                 {0.6f, 0, L"1/4", 1.0 / 4},   {0.6f, 1, L"1/4d", 3.0 / 8},  {0.6f, 2, L"1/4t", 1.0 / 6},
                 {0.8f, 1, L"1/2d", 3.0 / 4},  {1.f, 0, L"1/1", 1.0},        {1.f, 1, L"1/1", 1.0},
                 {1.f, 2, L"1/1", 1.0}};
    for (float bpm : {40.f, 120.f, 200.f})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(int(bpm)) + " BPM, time " + std::to_string(c.time) + " type " + std::to_string(c.type));
            Rig rig(kId, 96000.f, 2);
            auto& fx = rig.fx();
            fx.setParameter(17, 0.f); // the button switches to tempo mode
            EXPECT_EQ(fx.getParameterText(16), L"BPM MODE");
            fx.setParameter(15, code(c.type));
            fx.setParameter(18, c.time);
            fx.setBpm(bpm);
            EXPECT_EQ(fx.getParameterText(18), c.name);
            auto* e = rig.instance<fxEchorecDelay>();
            // A whole note lasts 240 / bpm seconds. For 1/4 at 120 BPM that is 0.5 s, so the last
            // head is at 48000 samples and the first at 12000.
            const double T = c.fraction * 240.0 / bpm * 96000.0;
            EXPECT_NEAR(e->headTarget(1, 3), T, T * 1e-6);
            EXPECT_NEAR(e->headTarget(0, 0), T / 4, T * 1e-6);
            // The line must hold the farthest head plus 4.3 ms. The longest case is 1/1 at 40 BPM:
            // 576000 samples and about 413 more.
            EXPECT_LT(e->headTarget(0, 3) + 0.0043f * 96000.f, float(e->lineLength()));
        }
}

TEST(Echorec, PatternsAndEchoModesChooseTheHeads) {
    // Bit k stands for head k + 1, so pattern 7, with value 5, sounds heads 1 and 3.
    const int heads[14] = {1, 2, 4, 8, 3, 6, 12, 5, 10, 13, 7, 14, 9, 15};
    for (int p = 0; p < 16; ++p)
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE("pattern " + std::to_string(p) + " mode " + std::to_string(mode));
            Rig rig(kId, 48000.f, 2);
            auto& fx = rig.fx();
            fx.setParameter(20, code(mode));
            fx.setParameter(21, code(p));
            auto* e = rig.instance<fxEchorecDelay>();
            // Mode 2 sounds all four heads whatever the pattern says; the other two modes follow
            // the pattern.
            const int want = mode == 2 ? 15 : (p < 14 ? heads[p] : 15);
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 4; ++k) EXPECT_EQ(e->headOn(ch, k), bool(want & (1 << k))) << ch << " head " << k;
            // Codes past the last pattern store the last one, which sounds all four heads.
            EXPECT_NEAR(fx.getParameter(21), 0.001f * float(std::min(p, 13)), 1e-7f);
            EXPECT_EQ(fx.getParameterText(21), fx.getParameterText(21, code(std::min(p, 13))));
        }
}

TEST(Echorec, EchoModeRepeatsEachChosenHeadOnce) {
    const float rate = 48000.f;
    Rig rig(kId, rate, 2);
    auto& fx = rig.fx();
    fx.setParameter(20, code(0)); // ECHO: no feedback
    fx.setParameter(21, code(7)); // heads 1 and 3
    fx.setParameter(18, 0.5f);    // 300 ms
    fx.setParameter(10, 0.f);     // flat shelves
    fx.setBpm(120.f);
    EXPECT_EQ(fx.getParameterText(1), L"L 0.0 R 0.0");
    EXPECT_EQ(rig.instance<fxEchorecDelay>()->lineFeedback(0), 0.f);
    rig.powerOn(20000);
    const size_t q = size_t(0.075 * rate), n = 6 * q;
    Channels x{impulse(n, 0, 0.2f), impulse(n, 0, 0.2f)};
    const auto y = rig.render(x, 256);
    for (int ch = 0; ch < 2; ++ch) {
        // Starts at sample 1 to leave out the dry impulse at 0.
        const double total = energy(y[size_t(ch)], 1, n);
        double heard[6] = {};
        // Slot k covers 200 samples before to 1500 after k quarters of the time. Quarters are 3600
        // samples apart, so slots do not overlap, and a second trip from head 1 would show up in
        // slot 2.
        for (size_t k = 1; k < 6; ++k) heard[k] = energy(y[size_t(ch)], k * q - 200, k * q + 1500);
        EXPECT_GT(heard[1], 0.3 * total);
        EXPECT_GT(heard[3], 0.3 * total);
        EXPECT_LT(heard[2] + heard[4] + heard[5], 1e-3 * total);
    }
}

TEST(Echorec, EchoModeChangeKeepsTheSeparateFeedbackWithLinkOff) {
    Rig rig(kId, 44100.f, 2);
    auto& fx = rig.fx();
    fx.setParameter(12, 1.f); // edit left: link off
    EXPECT_EQ(fx.getParameterText(14), L"LEFT (LINK OFF)");
    fx.setParameter(1, 0.2f);
    fx.setParameter(5, 0.5f);
    // Knob 9 is the linked feedback. Its value differs from both separate ones, so it would show
    // in the gains if the mode change below picked it up while the link is off.
    fx.setParameter(9, 0.9f);
    fx.setParameter(20, code(1));
    auto* e = rig.instance<fxEchorecDelay>();
    EXPECT_NEAR(e->lineFeedback(0), 0.35685f, 1e-4f); // f(0.2)
    EXPECT_NEAR(e->lineFeedback(1), 0.7029f, 1e-3f); // f(0.5)
    EXPECT_EQ(fx.getParameterText(5), L"L 2.0 R 5.0");
    // Knobs 12 and 14 share one link state: raising 14 restores the link and puts 12 back to 0.
    fx.setParameter(14, 1.f);
    EXPECT_EQ(fx.getParameterText(12), L"LINK ON");
    EXPECT_EQ(fx.getParameter(12), 0.f);
}

TEST(Echorec, MaximumFeedbackStaysBelowUnityRoundEachHead) {
    for (float rate : kRates) {
        SCOPED_TRACE(std::to_string(int(rate)) + " Hz");
        Rig rig(kId, rate, 2);
        auto& fx = rig.fx();
        fx.setParameter(9, 1.f);
        fx.setParameter(8, 1.f);
        fx.setParameter(11, 1.f);
        // Shortest time, 10 ms, gives the loop the most trips in the 6 s rendered; pattern 13 adds
        // all four heads.
        fx.setParameter(18, 0.f);
        fx.setParameter(21, code(13));
        fx.setBpm(120.f);
        rig.powerOn();
        auto* e = rig.instance<fxEchorecDelay>();
        EXPECT_LT(e->lineFeedback(0), 1.f);
        std::vector<float> burst = noise(size_t(rate * 0.2f), 11, 0.5f);
        burst.resize(size_t(rate * 6));
        const auto y = rig.render(Channels{burst, burst}, 512);
        // The early window opens at 0.25 s, when the 0.2 s burst is over, so both windows measure
        // the decay alone.
        EXPECT_LT(rms(y[0], size_t(rate * 5), size_t(rate * 6)), rms(y[0], size_t(rate * 0.25), size_t(rate * 1.25)));
    }
}

TEST(Echorec, MeterAndTexts) {
    Rig rig(kId, 48000.f, 2);
    auto& fx = rig.fx();
    EXPECT_EQ(fx.getNumParameters(), 22);
    EXPECT_EQ(fx.getParameterText(14), L"LINK ON");
    EXPECT_EQ(fx.getParameterText(2), L"L 0.0 R 0.0");
    EXPECT_EQ(fx.getParameterText(10), L"0.0 (LINK)");
    EXPECT_EQ(fx.getParameterText(20), L"REP");
    EXPECT_EQ(fx.getParameterText(21), L"- - - 4");
    EXPECT_EQ(fx.getParameterText(15), L"BPM NOTE");
    EXPECT_EQ(fx.getParameterText(17), L"TIME MODE");
    EXPECT_EQ(fx.getParameterText(16), L"TIME MODE");
    EXPECT_EQ(fx.getParameterText(20, code(2)), L"SWELL");
    // A link switch that is off shows the link in force, as its stored value does.
    EXPECT_EQ(fx.getParameterText(12, 0.f), L"LINK ON");
    EXPECT_EQ(fx.getParameterText(12), L"LINK ON");
    EXPECT_EQ(fx.getParameterText(12, 1.f), L"LEFT (LINK OFF)");
    // An index past the last of the 22 parameters reads as 0.
    EXPECT_EQ(fx.getParameter(30), 0.f);
    EXPECT_EQ(fx.getParameterTypeAndValueList(21).values.size(), 14u);
    // Slot 0 carries one float, hence 4 bytes; a null buffer or slot 1 is refused.
    EXPECT_EQ(fx.realtimeDataSize(0), 4);
    EXPECT_EQ(fx.realtimeDataSize(2), 0);
    auto* e = rig.instance<fxEchorecDelay>();
    float level = -1.f;
    EXPECT_FALSE(e->getRealtimeData(0, nullptr, 4));
    EXPECT_FALSE(e->getRealtimeData(1, &level, 4));
    fx.setBpm(120.f); // the heads jump to their places instead of sliding up from zero
    rig.powerOn();
    rig.render(Channels(2, std::vector<float>(10000)), 256);
    ASSERT_TRUE(e->getRealtimeData(0, &level, 4));
    // Silence reads as a floor of 1e-5 (-100 dB), not as zero.
    EXPECT_FLOAT_EQ(level, 1e-5f);
    std::vector<float> s(9600);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.25f * std::sin(2.0 * M_PI * 300.0 * double(i) / 48000.0);
    rig.render(Channels{s, s}, 256);
    ASSERT_TRUE(e->getRealtimeData(0, &level, 4));
    // The meter follows the peak: a sine of amplitude 0.25 reads 0.25, where its RMS would be
    // about 0.18.
    EXPECT_NEAR(level, 0.25f, 0.02f); // the echo has not come back yet
}

TEST(Echorec, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (int ch : {1, 2}) {
        SCOPED_TRACE(std::to_string(ch) + " channel(s)");
        Channels x;
        for (int c = 0; c < ch; ++c) x.push_back(noise(30000, unsigned(c + 7)));
        Channels ref;
        for (int block : {4096, 1, 99, 256})
            for (bool inPlace : {false, true}) {
                Rig rig(kId, 44100.f, ch);
                // Knob 0.1 gives 68 ms, about 3000 samples, so a block of 4096 must read back
                // echoes of input written in that same block.
                rig.fx().setParameter(18, 0.1f);
                rig.fx().setParameter(21, code(13));
                rig.fx().setBpm(120.f);
                rig.powerOn();
                const auto y = rig.render(x, block, inPlace);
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
