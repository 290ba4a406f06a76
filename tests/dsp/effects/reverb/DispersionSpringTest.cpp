#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/SpringDispersion.h"
#include "dsp/effects/reverb/SpringDispersionReverbs.h"

#include <gtest/gtest.h>

using namespace rvtest;

namespace {

// The engine's wet part alone (mix 1, tail silenced) for a mono impulse.
std::vector<float> springWet(float rate, int block, size_t n, float delayKnob = 0.5f) {
    Direct<springrevb> e(rate);
    e.fx->setParameter(5, 1.f);
    e.fx->setParameter(19, 0.f);
    e.fx->setParameter(3, delayKnob);
    e.fx->clear();
    Channels in(1, std::vector<float>(n, 0.f));
    in[0][0] = 1.f;
    auto out = e.render(in, block, 1)[0];
    out[0] -= 1.f;
    return out;
}

// Onset of the second arrival (the first echo) after the quiet gap that follows the direct one.
long echoOnset(const std::vector<float>& x, long first) {
    long quiet = first;
    while (quiet < long(x.size()) && std::fabs(x[size_t(quiet)]) > 1e-7f) ++quiet;
    return firstAbove(x, 1e-4f, size_t(quiet));
}

TEST(DispersionSpring, FirstArrivalFollowsTheRingDelay) {
    struct Case {
        float delayKnob;
        long first;
    } cases[] = {{0.5f, 2499}, {0.2f, 999}, {0.0002f, 0}};
    for (const auto& c : cases) {
        const auto wet = springWet(44100.f, 256, 4096, c.delayKnob);
        EXPECT_EQ(firstAbove(wet, 1e-9f), c.first) << c.delayKnob;
    }
}

// The loop closes over a fixed 64 internal samples, not over the host block: the echoes come
// at the same spacing (and with the same samples) whatever the block length. One pass is the
// ring's 2500 - 1 samples plus the loop's 64.
TEST(DispersionSpring, EchoSpacingIgnoresTheBlockLength) {
    struct Case {
        float rate;
        double spacing; // host samples
    } cases[] = {{44100.f, 2563.0}, {96000.f, 2.0 * 2563.0}};
    for (const auto& c : cases) {
        const size_t n = size_t(c.rate * 0.3f);
        const auto ref = springWet(c.rate, 4096, n);
        const long first = firstAbove(ref, 1e-9f);
        const long spacing = echoOnset(ref, first) - first;
        EXPECT_NEAR(double(spacing), c.spacing, 2.0) << c.rate;
        for (int block : {1, 64, 512}) {
            const auto got = springWet(c.rate, block, n);
            EXPECT_NEAR(double(echoOnset(got, first) - firstAbove(got, 1e-9f)), double(spacing), 2.0) << c.rate << " block " << block;
            float d = 0.f;
            for (size_t i = 0; i < n; ++i) d = std::max(d, std::fabs(got[i] - ref[i]));
            EXPECT_LT(d, 1e-5f) << c.rate << " block " << block;
        }
    }
}

// Two engines (wet only) over noise, run one at a time or as a pair, in host blocks of the
// given length; with `move`, engine A's loop gain knob goes from 0.5 to 1 after `at` samples.
Channels loopGainMove(float rate, float delayKnob, bool pair, int block, size_t n, size_t at, bool move) {
    Direct<springrevb> a(rate), b(rate);
    for (auto* e : {a.fx.get(), b.fx.get()}) {
        e->setParameter(5, 1.f);
        e->setParameter(19, 0.f);
        e->setParameter(3, delayKnob);
        e->clear();
    }
    const Channels in = noise(2, n, 11);
    Channels out(2, std::vector<float>(n, 0.f));
    LibCommon::sampleRate = rate;
    for (size_t pos = 0; pos < n; pos += size_t(block)) {
        if (move && pos == at) a.fx->setParameter(2, 1.f);
        const int m = int(std::min(size_t(block), n - pos));
        if (pair) {
            springrevb::processPair(*a.fx, *b.fx, in[0].data() + pos, in[1].data() + pos, out[0].data() + pos,
                                    out[1].data() + pos, m);
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            float* pi[1] = {const_cast<float*>(in[size_t(c)].data()) + pos};
            float* po[1] = {out[size_t(c)].data() + pos};
            IFxCommon::ProcessParam p{1, m, pi, po, nullptr};
            (c ? b : a).fx->process(p);
        }
    }
    return out;
}

// A loop gain moved between blocks scales the feedback from the next internal sample on: the
// first changed output is the one that sample reaches through the ring (delay - 1 internal
// samples on, or the whole ring at delay 0), whatever the block length, one engine or two in
// lockstep; the other engine of a pair is untouched.
TEST(DispersionSpring, LoopGainMoveActsAtOnceAtEveryBlockLength) {
    struct Case {
        float rate, delayKnob;
        int delay;
    } cases[] = {{48000.f, 0.1f, 500}, {96000.f, 0.1f, 500}, {48000.f, 4.5f / 5000.f, 4},
                 {48000.f, 5.5f / 5000.f, 5}, {48000.f, 0.f, 0}};
    for (const auto& c : cases) {
        // After the loop carries sound (at delay 0 it first does a whole ring on).
        const size_t at = c.delay ? 4480 : 3 * 4480;
        const long reach = (c.delay ? c.delay - 1 : springrevb::kRingLength - 1) * (c.rate > 88199.f ? 2 : 1);
        const size_t n = at + size_t(reach) + 512;
        Direct<springrevb> probe(c.rate);
        probe.fx->setParameter(3, c.delayKnob);
        EXPECT_EQ(probe.fx->delay(), c.delay);
        for (bool pair : {false, true}) {
            const Channels still = loopGainMove(c.rate, c.delayKnob, pair, 64, n, at, false);
            const Channels ref = loopGainMove(c.rate, c.delayKnob, pair, 1, n, at, true);
            long first = -1;
            for (size_t i = 0; i < n && first < 0; ++i)
                if (ref[0][i] != still[0][i]) first = long(i);
            EXPECT_EQ(first - long(at), reach) << c.rate << " delay " << c.delay << " pair " << pair;
            EXPECT_TRUE(ref[1] == still[1]) << c.rate << " delay " << c.delay << " pair " << pair;
            for (int block : {7, 64, 320, 4480}) {
                const Channels got = loopGainMove(c.rate, c.delayKnob, pair, block, n, at, true);
                EXPECT_TRUE(got == ref) << c.rate << " delay " << c.delay << " pair " << pair << " block " << block;
            }
        }
    }
}

TEST(DispersionSpring, DefaultsTextsAndTheLoopGainQuirk) {
    Direct<springrevb> e(44100.f);
    auto& f = *e.fx;
    EXPECT_NEAR(f.loopGain(), 0.775f, 1e-6f);
    EXPECT_EQ(f.delay(), 2500);
    EXPECT_FALSE(f.highPassTone());
    const std::pair<int, const wchar_t*> texts[] = {{0, L"0dB"}, {3, L"2500"}, {5, L"50%"}, {8, L"550Hz"},
                                                    {19, L"4dB"}, {20, L"0dB"}, {17, L"125"}, {2, L"1"},
                                                    {4, L"Reverb Twin"}, {15, L"2000Hz"}};
    for (auto [i, t] : texts) EXPECT_EQ(f.getParameterText(i), t) << i;
    // The loop gain always reads "1": its text rounds 0.6 to 0.95.
    for (float v : {0.f, 0.5f, 1.f}) EXPECT_EQ(f.getParameterText(2, v), L"1");
    // Exactly 0.5 reads the other type while the tone stays low-pass.
    f.setParameter(4, 0.5f);
    EXPECT_EQ(f.getParameterText(4), L"Fender Reverb");
    EXPECT_FALSE(f.highPassTone());
    f.setParameter(4, 0.51f);
    EXPECT_TRUE(f.highPassTone());
}

// Parameter 20 only changes its text; mix 0 gives the input on every channel, bit for bit.
TEST(DispersionSpring, TailDryIsSilentAndMixZeroPassesTheInput) {
    const Channels x = noise(2, 8192, 3);
    Direct<springrevb> a(48000.f), b(48000.f);
    b.fx->setParameter(20, 1.f);
    EXPECT_EQ(maxDiff(a.render(x, 256), b.render(x, 256)), 0.f);
    a.fx->setParameter(5, 0.f);
    EXPECT_EQ(a.render(x, 100), x);
}

TEST(DispersionSpringReverbs, DryKnobsAtZeroReturnTheInputBitForBit) {
    for (float rate : kRates) {
        const Channels x = noise(1, 6000, 9);
        Fx s("RUVE.63Spring", rate, 1);
        s.fx.setParameter(1, 0.f);
        s.render(Channels(1, std::vector<float>(8192, 0.f)), 512);
        EXPECT_EQ(s.render(x, 77), x) << rate;
    }
}

TEST(DispersionSpringReverbs, StereoHasOneWetOverEachDry) {
    Fx s("RUVE.63Spring", 44100.f, 2);
    Channels x = noise(2, 8192, 4);
    const Channels y = s.render(x, 256);
    for (size_t i = 0; i < x[0].size(); ++i) ASSERT_NEAR(y[0][i] - x[0][i], y[1][i] - x[1][i], 1e-5f) << i;
}

TEST(DualSpring, LinkCopiesAndMirrorsTheKnobs) {
    for (const char* id : {"ZA2.DualSpring", "RUVE.DualSpring"}) {
        Fx s(id, 44100.f, 2);
        auto& fx = s.fx;
        const float a[6] = {0.1f, 0.2f, 0.3f, 1.f, 0.9f, 0.4f};
        for (int k = 0; k < 6; ++k) fx.setParameter(k, a[k]);
        fx.setParameter(6, 1.f);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(fx.getParameter(k + 7), fx.getParameter(k)) << id << " knob " << k;
        fx.setParameter(4, 0.2f);
        EXPECT_EQ(fx.getParameter(11), 0.2f);
        fx.setParameter(11, 0.7f);
        EXPECT_EQ(fx.getParameter(4), 0.7f);
        fx.setParameter(6, 0.f);
        fx.setParameter(4, 0.1f);
        EXPECT_EQ(fx.getParameter(11), 0.7f) << "unlinked knobs stay apart";
    }
}

TEST(DualSpring, SpringCountSwitchesAndTexts) {
    Fx s("ZA2.DualSpring", 44100.f, 2);
    auto* d = s.as<fxRCM2RDualSpring>();
    ASSERT_NE(d, nullptr);
    struct Case {
        float v;
        const wchar_t* text;
        float loopA, loopB;
    } cases[] = {{0.29f, L"2", 0.65285f, 0.7526f}, {0.3f, L"3", 0.705f, 0.81f}, {0.7f, L"3", 0.705f, 0.81f},
                 {0.71f, L"4", 0.775f, 0.88f}};
    for (const auto& c : cases) {
        s.fx.setParameter(3, c.v);
        s.fx.setParameter(10, c.v);
        EXPECT_EQ(s.fx.getParameterText(3), c.text) << c.v;
        EXPECT_EQ(s.fx.getParameterText(10, c.v), c.text) << c.v;
        EXPECT_NEAR(d->spring(0).loopGain(), c.loopA, 1e-5f) << c.v;
        EXPECT_NEAR(d->spring(1).loopGain(), c.loopB, 1e-5f) << c.v;
    }
    EXPECT_EQ(s.fx.getParameterText(6), L"OFF");
    EXPECT_EQ(s.fx.getParameterText(6, 1.f), L"ON");
    EXPECT_EQ(d->spring(0).delay(), 1625) << "knob 4 at its default";
}

// Silence reads -20 dB, the floor; the first update falls on the 2206th frame the springs run
// at 44100 Hz, counted across blocks; a short buffer is refused.
TEST(DualSpring, MeterWindowFloorAndBufferSize) {
    LibCommon::sampleRate = 44100.f;
    fxRCM2RDualSpring fx;
    fx.setSampleRate(44100.f);
    fx.fxOnSampleRateChanged();
    fx.powerOn(true);
    // The springs first run on the frame after the switch point.
    const int firstRun = fx.samplesToSwitch() + 1;
    std::vector<float> l(1), r(1);
    float* in[2] = {l.data(), r.data()};
    IFxCommon::ProcessParam p{2, 1, in, in, nullptr};
    float level = 1.f;
    int frame = 0;
    for (; frame < 10000; ++frame) {
        l[0] = r[0] = 0.f;
        fx.process(p);
        ASSERT_TRUE(fx.getRealtimeData(0, &level, 4));
        if (level != 0.f) break;
    }
    EXPECT_EQ(frame - firstRun, 2205);
    EXPECT_EQ(level, -20.f);
    ASSERT_TRUE(fx.getRealtimeData(1, &level, 4));
    EXPECT_EQ(level, -20.f);
    EXPECT_FALSE(fx.getRealtimeData(0, &level, 3));
    EXPECT_FALSE(fx.getRealtimeData(2, &level, 4));
    EXPECT_FALSE(fx.getRealtimeData(0, nullptr, 4));
}

TEST(DualSpring, OneChannelRunsSpringAOnly) {
    Fx s("ZA2.DualSpring", 48000.f, 1);
    const Channels x = noise(1, 4096, 2);
    const Channels y = s.render(x, 128);
    EXPECT_GT(maxDiff(y, x), 1e-3f) << "spring A sounds";
}

} // namespace
