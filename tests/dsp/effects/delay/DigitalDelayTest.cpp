// The plain digital delays: echo times (free and tempo-synced), feedback decay, mix law, tone,
// reverse playback, and independence from block size and processing in place.
#include "support/EffectRig.h"

#include "dsp/effects/delay/FxDelayBasic.h"
#include "dsp/effects/delay/FxPingPongDelay.h"
#include "dsp/effects/delay/FxReverseDelay.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {

// The echo part of a response (output minus the dry input).
std::vector<float> wet(const std::vector<float>& y, const std::vector<float>& x) {
    // Valid where the dry signal passes at unity, and x must be at least as long as y.
    std::vector<float> w(y.size());
    for (size_t i = 0; i < y.size(); ++i) w[i] = y[i] - x[i];
    return w;
}

// Basic delay set to a plain echo: no feedback, full level, flat shelf.
void plainEcho(Rig& rig, float time, float feedback = 0.f, float level = 1.f) {
    // Knob 4, the tempo switch, is left alone. It starts at OFF, so `time` means free time unless
    // a test sets that knob to 0.
    auto& fx = rig.fx();
    fx.setParameter(0, time);
    fx.setParameter(1, feedback);
    fx.setParameter(2, level);
    fx.setParameter(3, 1.f);
}

// One entry of the tempo-synced time knob. `fraction` is a share of a whole note, which lasts 240
// / BPM seconds, and index / 13 is the knob position that selects the entry.
struct NoteCase {
    int index;
    const wchar_t* name;
    double fraction;
};
// A dotted note is 3/2 of the plain one and a triplet 2/3: 1/4d is 3/8 and 1/4t is 1/6.
const NoteCase kNotes[] = {
    {0, L"1/32", 1.0 / 32}, {1, L"1/16", 1.0 / 16}, {2, L"1/16t", 1.0 / 24}, {3, L"1/16d", 3.0 / 32},
    {4, L"1/8", 1.0 / 8},   {5, L"1/8t", 1.0 / 12}, {6, L"1/8d", 3.0 / 16},  {7, L"1/4", 1.0 / 4},
    {8, L"1/4t", 1.0 / 6},  {9, L"1/4d", 3.0 / 8},  {10, L"1/2", 1.0 / 2},   {11, L"1/2t", 1.0 / 3},
    {12, L"1/2d", 3.0 / 4}, {13, L"1/1", 1.0},
};

} // namespace

TEST(FxDelayBasic, FreeTimeAndTexts) {
    Rig rig("RUVE.Delay", 44100.f);
    auto& fx = rig.fx();
    fx.setParameter(0, 0.f);
    EXPECT_EQ(fx.getParameterText(0), L"1.00ms");
    // The free time runs linearly from 1 ms to 1000 ms, so knob 0 is 0.001 * 44100 = 44.1 samples.
    EXPECT_NEAR(rig.instance<FxDelayBasic>()->targetDelay(), 44.1f, 1e-3f);
    fx.setParameter(0, 1.f);
    EXPECT_EQ(fx.getParameterText(0), L"1000ms");
    // 1 + 0.05 * 999 = 50.95 ms, shown with three digits.
    EXPECT_EQ(fx.getParameterText(0, 0.05f), L"51.0ms");
    EXPECT_EQ(fx.getParameterText(1), L"6.0");
    EXPECT_EQ(fx.getParameterText(4), L"OFF");
    // The switch is inverted: 0 turns tempo sync on and 1 turns it off.
    EXPECT_EQ(fx.getParameterText(4, 0.f), L"ON");
    EXPECT_EQ(fx.getParameterTypeAndValueList(4).type, 1);
    EXPECT_EQ(fx.getParameterTypeAndValueList(0).type, 0);
    EXPECT_EQ(fx.getNumParameters(), 5);
}

TEST(FxDelayBasic, EchoArrivesAtTheKnobTimeAtEveryRate) {
    for (float rate : kRates)
        for (float k : {0.f, 0.1f, 0.6f, 1.f}) {
            SCOPED_TRACE(std::to_string(int(rate)) + " Hz, time " + std::to_string(k));
            Rig rig("ZA2.Delay", rate);
            plainEcho(rig, k);
            rig.fx().setBpm(120.f); // tempo notification: the delay jumps to its target
            rig.powerOn();
            // Often not a whole number: at 44.1 kHz, knob 0.1 gives 4449.69 samples. The echo is
            // then spread over neighbouring samples, so the test checks its centre and its summed
            // amplitude instead of one sample.
            const double D = double(rate) * (double(k) * 0.999 + 0.001);
            const size_t n = size_t(D) + 64;
            const auto x = impulse(n, 10);
            const auto y = rig.renderMono(x);
            EXPECT_FLOAT_EQ(y[10], 1.f); // dry at unity
            // The search starts just after the impulse at 10. The 0.6 tolerance leaves room for
            // the energy weighting, which pulls the centre of a split echo towards its larger
            // sample.
            const Echo e = echoIn(wet(y, x), 11, n);
            EXPECT_NEAR(e.centre, 10.0 + D - 1.0, 0.6);
            EXPECT_NEAR(e.amplitude, 1.0, 1e-4);
        }
}

TEST(FxDelayBasic, TempoDivisionsAtSeveralTempos) {
    const float rate = 44100.f;
    for (float bpm : {40.f, 120.f, 200.f})
        for (const auto& note : kNotes) {
            SCOPED_TRACE(std::to_string(int(bpm)) + " BPM, entry " + std::to_string(note.index));
            Rig rig("RUVE.Delay", rate);
            plainEcho(rig, float(note.index) / 13.f);
            rig.fx().setParameter(4, 0.f);
            rig.fx().setBpm(bpm);
            EXPECT_EQ(rig.fx().getParameterText(0), note.name);
            // A quarter at 120 BPM is 0.25 * 240 / 120 = 0.5 s, or 22050 samples. The tolerance
            // below is relative because the effect returns a float and D spans a wide range.
            const double D = note.fraction * 240.0 / double(bpm) * rate;
            EXPECT_NEAR(rig.instance<FxDelayBasic>()->targetDelay(), D, D * 1e-6);
            if (bpm != 120.f) continue; // echo timing checked at one tempo
            rig.powerOn();
            const auto x = impulse(size_t(D) + 64, 0);
            const Echo e = echoIn(wet(rig.renderMono(x, 4096), x), 1, x.size());
            EXPECT_NEAR(e.centre, D - 1.0, 0.6);
        }
    Rig rig("RUVE.Delay", rate);
    rig.fx().setParameter(4, 0.f);
    // A position between entries still selects a whole entry: 0.55 * 13 = 7.15 lands on entry 7,
    // the quarter note.
    rig.fx().setParameter(0, 0.55f);
    rig.fx().setBpm(120.f);
    EXPECT_EQ(rig.fx().getParameterText(0), L"1/4");
    EXPECT_NEAR(rig.instance<FxDelayBasic>()->targetDelay(), 0.5f * rate, 0.01f);
}

TEST(FxDelayBasic, RepeatsDecayByTheFeedbackGain) {
    const float rate = 48000.f;
    for (float g : {0.3f, 0.6f, 0.9f}) {
        SCOPED_TRACE("feedback " + std::to_string(g));
        Rig rig("RUVE.Delay", rate);
        // The level of 0.5 scales what is heard but not what goes round the loop, so the ratio
        // between repeats stays g. With g = 0.6 the repeats are 0.5, 0.3, 0.18 and 0.108. A delay
        // of 48 whole samples puts each one on a single sample, at 47, 95, 143 and 191.
        plainEcho(rig, 0.f, g, 0.5f); // 1 ms: 48 samples
        rig.fx().setBpm(120.f);
        rig.powerOn();
        const auto x = impulse(2000, 0);
        const auto w = wet(rig.renderMono(x), x);
        // Each pass adds D samples; the first echo arrives D - 1 after the input.
        for (int k = 1; k <= 4; ++k) {
            const size_t at = size_t(k * 48 - 1);
            EXPECT_NEAR(w[at], 0.5 * std::pow(g, k - 1), 1e-5) << "repeat " << k;
        }
    }
}

TEST(FxDelayBasic, MaximumFeedbackStillDiesAway) {
    Rig rig("RUVE.Delay", 44100.f);
    plainEcho(rig, 0.f, 1.f, 1.f);
    rig.fx().setParameter(3, 0.f);
    rig.fx().setBpm(120.f);
    rig.powerOn();
    std::vector<float> x = noise(4410, 3);
    // Noise for 0.1 s, then silence. Both windows below start after the input has ended, so they
    // measure echoes alone.
    x.resize(44100 * 4);
    const auto y = rig.renderMono(x);
    // The 1 ms loop is passed about a thousand times a second, so a gain even slightly below one
    // fades clearly by the fourth second. A gain of one would leave the two windows about level.
    const double early = rms(y, 4410, 8820), late = rms(y, 44100 * 3, 44100 * 4);
    EXPECT_LT(late, early * 0.1);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
}

TEST(FxDelayBasic, EchoLevelScalesOnlyTheRepeats) {
    for (float level : {0.f, 0.25f, 1.f}) {
        Rig rig("RUVE.Delay", 48000.f);
        plainEcho(rig, 0.f, 0.f, level);
        rig.fx().setBpm(120.f);
        rig.powerOn();
        const auto x = impulse(200, 5, 0.5f);
        const auto y = rig.renderMono(x);
        EXPECT_FLOAT_EQ(y[5], 0.5f);
        // The delay is 48 samples and the echo comes one sample early, hence 47 after the impulse.
        EXPECT_NEAR(y[5 + 47], 0.5f * level, 1e-6);
    }
}

TEST(FxDelayBasic, ToneShelvesTheEchoesButNotTheLoop) {
    const float rate = 48000.f;
    // A gentle shelf: 12 kHz sits a little short of the full cut.
    struct Case {
        float tone;
        double lo, hi;
    } cases[] = {{0.f, -18.5, -15.0}, {0.5f, -9.5, -7.0}, {1.f, -0.1, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("tone " + std::to_string(c.tone));
        Rig rig("RUVE.Delay", rate);
        plainEcho(rig, 4.f / 13.f, 0.5f, 1.f);
        rig.fx().setParameter(4, 0.f); // an eighth at 120 BPM: a whole number of samples
        rig.fx().setParameter(3, c.tone);
        rig.fx().setBpm(120.f);
        rig.powerOn();
        const size_t D = 12000;
        const auto x = impulse(3 * D, 0);
        const auto w = wet(rig.renderMono(x), x);
        const size_t n = 2048;
        // The window opens one sample before the echo at D - 1 and takes in the tail of its
        // filter. At 2048 samples it ends long before the next repeat, 12000 samples later. An
        // impulse has equal energy at both frequencies, so their ratio is the shelf's own
        // response.
        const double lo1 = toneLevel(w, D - 2, n, 100.0, rate), hi1 = toneLevel(w, D - 2, n, 12000.0, rate);
        const double drop = 20 * std::log10(hi1 / lo1);
        EXPECT_GE(drop, c.lo);
        EXPECT_LE(drop, c.hi);
        // The second repeat went round the loop unfiltered: one shelf, scaled by the feedback.
        const double hi2 = toneLevel(w, 2 * D - 3, n, 12000.0, rate);
        // With the shelf inside the loop, the second repeat would be cut twice: at tone 0 the
        // ratio would fall from 0.5 to below 0.1.
        EXPECT_NEAR(hi2 / hi1, 0.5, 0.01);
    }
}

TEST(FxDelayBasic, TempoNotificationDropsPendingEchoes) {
    Rig rig("RUVE.Delay", 44100.f);
    plainEcho(rig, 0.1f, 0.5f, 1.f);
    rig.fx().setBpm(120.f);
    rig.powerOn();
    const auto x = impulse(2000, 0);
    // The delay is about 4450 samples, so after these 2000 the echo is still in the line. Without
    // the notification it would come out around sample 2449 of the next render.
    rig.renderMono(x);
    rig.fx().setBpm(120.f); // same tempo, still a notification
    // Long enough for several repeats at this delay. The comparison with zero is exact, so even a
    // faint remainder in the line fails.
    const auto y = rig.renderMono(std::vector<float>(20000));
    for (float v : y) ASSERT_EQ(v, 0.f);
}

TEST(FxDelayBasic, LineHoldsTheLongestNoteAtTheHighestRateAndSlowestTempo) {
    Rig rig("RUVE.Delay", 96000.f);
    plainEcho(rig, 1.f);
    rig.fx().setParameter(4, 0.f);
    rig.fx().setBpm(40.f);
    EXPECT_EQ(rig.fx().getParameterText(0), L"1/1");
    rig.powerOn();
    // A whole note at 40 BPM lasts 240 / 40 = 6 s.
    const size_t D = 6 * 96000;
    const auto x = impulse(D + 100, 0);
    const auto y = rig.renderMono(x, 4096);
    EXPECT_NEAR(y[D - 1], 1.f, 1e-6);
    // Below the tempo floor the time stays at the 40 BPM note.
    rig.fx().setBpm(10.f);
    // Without the floor, 10 BPM would ask for 24 s, far more than the longest note tested above.
    EXPECT_LE(rig.instance<FxDelayBasic>()->targetDelay(), float(D));
    EXPECT_GE(rig.instance<FxDelayBasic>()->lineCapacity(), int(9.01 * 96000));
}

TEST(FxDelayBasic, GlideSlidesToANewTime) {
    Rig rig("RUVE.Delay", 44100.f);
    plainEcho(rig, 0.2f);
    rig.fx().setBpm(120.f);
    rig.powerOn();
    auto* d = rig.instance<FxDelayBasic>();
    const float from = d->currentDelay();
    // No setBpm follows, because the notification would make the delay jump to the target and
    // leave no glide to measure.
    rig.fx().setParameter(0, 0.4f);
    const float to = d->targetDelay();
    // From about 8855 towards 17666 samples, this should end near 14425.
    rig.renderMono(std::vector<float>(20000));
    // Time constant of 20000 samples: about 63 % of the way.
    EXPECT_NEAR((d->currentDelay() - from) / (to - from), 1.0 - std::exp(-1.0), 0.01);
}

TEST(FxPingPongDelay, EchoesAlternateBetweenSides) {
    const float rate = 48000.f;
    const float g = 0.5f;
    Rig rig("RUVE.PingPongDelay", rate, 2);
    auto& fx = rig.fx();
    fx.setParameter(0, 0.2f); // 88 ms: 4224 samples
    fx.setParameter(1, 0.5f); // 205 ms: 9840 samples
    fx.setParameter(2, g);
    fx.setParameter(3, 1.f);
    fx.setBpm(120.f);
    rig.powerOn(20000); // the mix glides up
    // The knobs run from 10 ms to 400 ms, so 0.2 gives 88 ms and 0.5 gives 205 ms. The length
    // takes in one more left echo, at 3 * DL + 2 * DR - 1.
    const size_t DL = 4224, DR = 9840, n = 3 * DL + 2 * DR + 10;
    Channels x{impulse(n, 0), std::vector<float>(n)};
    const auto y = rig.render(x, 333);
    EXPECT_FLOAT_EQ(y[0][0], 1.f);
    // The impulse enters on the left alone. Its echo leaves the left line after DL, crosses to the
    // right line scaled by g, returns scaled by g again, and so on: 1, 0.5, 0.25, 0.125. Crossing
    // adds the full length of the next line, so the one-sample lead appears once in each position.
    EXPECT_NEAR(y[0][DL - 1], 1.0, 1e-3);
    EXPECT_NEAR(y[1][DL + DR - 1], g, 1e-3);
    EXPECT_NEAR(y[0][2 * DL + DR - 1], g * g, 1e-3);
    EXPECT_NEAR(y[1][2 * DL + 2 * DR - 1], g * g * g, 1e-3);
    // Nothing else on either side.
    double elsewhere = 0;
    for (size_t i = 1; i < n; ++i) {
        // The third left echo is exempt from the sum because it falls inside the render.
        if (i != DL - 1 && i != 2 * DL + DR - 1 && i != 3 * DL + 2 * DR - 1) elsewhere += std::fabs(y[0][i]);
        if (i != DL + DR - 1 && i != 2 * DL + 2 * DR - 1) elsewhere += std::fabs(y[1][i]);
    }
    EXPECT_LT(elsewhere, 1e-4);
    EXPECT_EQ(fx.getParameterText(0), L"88ms");
    EXPECT_EQ(fx.getParameterText(1, 1.f), L"400ms");
}

TEST(FxPingPongDelay, MonoSumsBothLinesAtHalfTheMix) {
    const float rate = 44100.f;
    Rig rig("ZA2.PingPongDelay", rate, 1);
    auto& fx = rig.fx();
    fx.setParameter(0, 0.f);
    fx.setParameter(1, 1.f);
    fx.setParameter(2, 0.f);
    fx.setParameter(3, 0.8f);
    fx.setBpm(120.f);
    rig.powerOn(20000);
    // The ends of the range, 10 ms and 400 ms, keep the two lines' echoes far apart. With feedback
    // at 0 each line sounds once, at half of the 0.8 mix.
    const size_t DL = 441, DR = 17640;
    const auto x = impulse(DR + 10, 0);
    const auto y = rig.renderMono(x);
    EXPECT_NEAR(y[DL - 1], 0.4, 1e-3);
    EXPECT_NEAR(y[DR - 1], 0.4, 1e-3);
}

TEST(FxPingPongDelay, TempoSyncedSides) {
    Rig rig("RUVE.PingPongDelay", 96000.f, 2);
    auto& fx = rig.fx();
    fx.setParameter(4, 0.f);
    fx.setParameter(0, 7.f / 13.f);
    fx.setParameter(1, 1.f);
    fx.setBpm(40.f);
    EXPECT_EQ(fx.getParameterText(0), L"1/4");
    EXPECT_EQ(fx.getParameterText(1), L"1/1");
    auto* pp = rig.instance<FxPingPongDelay>();
    // Each side has its own note: a quarter at 40 BPM is 1.5 s and a whole note is 6 s. The line
    // must be longer than the larger one, since both sides are read from lines of that length.
    EXPECT_FLOAT_EQ(pp->targetDelay(0), 1.5f * 96000.f);
    EXPECT_FLOAT_EQ(pp->targetDelay(1), 6.f * 96000.f);
    EXPECT_LT(pp->targetDelay(1), float(pp->lineLength()));
}

TEST(FxReverseDelay, ZeroLevelPassesTheInputExactly) {
    Rig rig("RUVE.ReverseDelay", 44100.f);
    rig.fx().setParameter(0, 0.f);
    rig.fx().powerOn(true);
    // Past the power fade the output is the input, bit for bit.
    rig.renderMono(std::vector<float>(1000));
    const auto x = noise(30000, 9);
    const auto y = rig.renderMono(x);
    // Exact equality shows that at zero level the echo path adds nothing, not even rounding.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], x[i]) << i;
    EXPECT_EQ(rig.fx().getParameterText(3), L"640ms");
    EXPECT_EQ(rig.fx().getParameterText(4), L"OFF");
}

TEST(FxReverseDelay, PlaysSegmentsBackwardsAtHalfTheDelay) {
    for (float rate : {44100.f, 96000.f}) {
        SCOPED_TRACE(std::to_string(int(rate)) + " Hz");
        Rig rig("RUVE.ReverseDelay", rate);
        auto& fx = rig.fx();
        fx.setParameter(0, 1.f);
        // Without feedback the echo holds one reversed copy of the ramp, so its slope can be read
        // directly.
        fx.setParameter(1, 0.f);
        fx.setParameter(2, 1.f);
        fx.setParameter(3, 0.f); // 100 ms
        fx.setBpm(120.f);       // jump to the new time
        rig.powerOn();
        // A slow ramp: reversed, every stretch of echo falls while the input rises.
        const size_t n = size_t(rate * 2);
        std::vector<float> x(n);
        for (size_t i = 0; i < n; ++i) x[i] = float(i) / float(n);
        const auto w = wet(rig.renderMono(x), x);
        // Each segment starts with a cross-fade up to the newest input: a rising run.
        std::vector<size_t> jumps;
        size_t falling = 0, counted = 0, run = 0;
        // Starts after 0.2 s, twice the delay, when the line already holds the ramp.
        for (size_t i = size_t(rate * 0.2); i + 1 < n; ++i) {
            const float d = w[i + 1] - w[i];
            ++counted;
            if (d < 0) ++falling;
            run = d > 0 ? run + 1 : 0;
            // Testing for exactly 20 records a rising run once and ignores shorter ones. If steps
            // 100 to 119 rise, the count reaches 20 at i = 119 and i - 19 gives back the start,
            // 100.
            if (run == 20) jumps.push_back(i - 19);
        }
        EXPECT_GT(double(falling) / double(counted), 0.9);
        // Guards the loop below, which would check nothing with fewer than two jumps.
        ASSERT_GE(jumps.size(), 4u);
        // The read walks back while the trigger walks forward: they meet every D/2 samples.
        const double D = 0.1 * rate;
        // At 44.1 kHz D is 4410, so the jumps should lie 2205 samples apart, and 4800 apart at 96
        // kHz.
        for (size_t j = 1; j < jumps.size(); ++j)
            EXPECT_NEAR(double(jumps[j] - jumps[j - 1]), D / 2.0, 2.0);
    }
}

TEST(FxReverseDelay, MaximumFeedbackStillDiesAway) {
    Rig rig("ZA2.ReverseDelay", 48000.f);
    auto& fx = rig.fx();
    fx.setParameter(0, 1.f);
    fx.setParameter(1, 1.f);
    fx.setParameter(3, 0.f);
    fx.setBpm(120.f);
    rig.powerOn();
    std::vector<float> x = noise(4800, 4);
    x.resize(48000 * 6);
    // The 100 ms delay repeats every 50 ms, so about 100 repeats lie between the two windows. At
    // 0.98 each, that leaves around 0.13 of the level, well under the 0.5 allowed.
    const auto y = rig.renderMono(x);
    // A repeat every half delay, each at most 0.98 of the one before.
    EXPECT_LT(rms(y, 48000 * 5, 48000 * 6), rms(y, 4800, 48000) * 0.5);
    for (float v : y) ASSERT_LT(std::fabs(v), 2.f);
}

// Every digital delay: the same input gives the same output whatever the block size and
// whether the host processes in place.
TEST(DigitalDelays, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (const char* id : {"RUVE.Delay", "RUVE.PingPongDelay", "RUVE.ReverseDelay"})
        for (int ch : {1, 2}) {
            SCOPED_TRACE(std::string(id) + ", " + std::to_string(ch) + " channel(s)");
            Channels x;
            for (int c = 0; c < ch; ++c) {
                // Each channel gets its own seed, so output that mixed up the channels would not
                // match by chance. The spike adds a sudden peak to the steady noise.
                auto v = noise(30000, unsigned(c + 1));
                v[7000] += 0.8f;
                x.push_back(v);
            }
            Channels ref;
            // The first run, 4096 out of place, becomes the reference for the other seven. A block
            // of 37 does not divide 30000, so that run also ends on a short block.
            for (int block : {4096, 1, 37, 512}) {
                for (bool inPlace : {false, true}) {
                    // A fresh rig for each run, since state left in the delay line would change
                    // the next output.
                    Rig rig(id, 44100.f, ch);
                    rig.fx().setParameter(0, 0.15f);
                    rig.fx().setParameter(3, 0.05f);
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
}

TEST(DigitalDelays, RateChangeKeepsTimesAndStaysInsideTheLine) {
    for (const char* id : {"RUVE.Delay", "RUVE.PingPongDelay", "RUVE.ReverseDelay"}) {
        SCOPED_TRACE(id);
        Rig rig(id, 96000.f, 2);
        rig.powerOn();
        // Fills the lines at 96 kHz before the rate moves. The same effect then goes through all
        // five rates without being rebuilt, so both falling and rising changes meet a line already
        // in use.
        rig.render(Channels{noise(50000, 1), noise(50000, 2)}, 512);
        for (float rate : {32000.f, 88200.f, 44100.f, 96000.f, 48000.f}) {
            // Lives for one pass of the loop, so this rate's guard is gone before the next one is
            // made.
            test::RateGuard g(rate);
            rig.fx().setSampleRate(rate);
            const auto y = rig.render(Channels{noise(20000, 3), noise(20000, 4)}, 512);
            for (const auto& ch : y)
                for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 10.f);
        }
    }
}

// A delay built at one rate and moved to another (as a host's prepare does after the preset
// loaded) sounds like one built at the new rate: the echo starts at the new time instead of
// gliding to it from the old rate's sample count.
TEST(DigitalDelays, MovedToANewRateSoundsLikeOneBuiltThere) {
    struct Move {
        float from, to;
    };
    for (const char* id : {"RUVE.Delay", "RUVE.PingPongDelay", "RUVE.ReverseDelay"})
        for (Move m : {Move{44100.f, 48000.f}, Move{96000.f, 32000.f}, Move{48000.f, 88200.f}}) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(int(m.from)) + " -> " + std::to_string(int(m.to)));
            // Knobs are set after the rate change and setBpm is not called, because the
            // notification would jump to the target and hide a delay left over from the old rate.
            // For RUVE.Delay moved from 44.1 to 48 kHz, knob 0.3 means 14433.6 samples, where the
            // old rate gave 13260.9.
            auto play = [&](Rig& rig) {
                rig.fx().setParameter(0, 0.3f);
                rig.fx().powerOn(true);
                rig.render(Channels(2, std::vector<float>(4096)), 256);
                auto x = noise(40000, 5);
                return rig.render(Channels{x, noise(40000, 6)}, 256);
            };
            Rig moved(id, m.from, 2);
            // Declared after `moved` and before `built`, so the rate guards are released in the
            // reverse of the order in which they were set.
            test::RateGuard g(m.to);
            moved.fx().setSampleRate(m.to);
            const Channels a = play(moved);
            // Built while the new rate is in force, as the reference that never knew the old one.
            // Both rigs go through the same `play`, so a difference can come only from the move.
            Rig built(id, m.to, 2);
            const Channels b = play(built);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < a[c].size(); ++i)
                    ASSERT_EQ(a[c][i], b[c][i]) << "channel " << c << " sample " << i;
        }
}
