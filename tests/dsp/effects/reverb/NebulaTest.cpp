/*
 * Checks the Nebula reverb at two levels. Some tests build a bare effect at a chosen rate, set
 * knobs and read the derived coefficients, or push buffers straight through one stage such as
 * modulation, early reflections, crusher or shimmer. The rest go through the Fx helper by id and
 * judge the rendered sound: dry gain, tail length, stereo correlation, independence from block
 * size and decay after loud input. Tests build fresh instances, since an effect's state carries
 * over from one render to the next.
 */
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FxReverbNebula.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rvtest;

namespace {

// The rate is stored on the effect before the change hook runs. The guard ends with this function,
// so the returned effect is used outside it.
std::unique_ptr<FxReverbNebula> makeNebula(float rate) {
    test::RateGuard g(rate);
    auto n = std::make_unique<FxReverbNebula>();
    n->setSampleRate(rate);
    n->fxOnSampleRateChanged();
    return n;
}

// Correlates the signal with a cosine and a sine at one frequency and takes the length of the
// pair, so phase does not matter. The sum is not divided by the sample count: compare only results
// taken over the same range.
double dftMagnitude(const std::vector<float>& x, double f, double fs, size_t from) {
    double re = 0, im = 0;
    for (size_t i = from; i < x.size(); ++i) {
        re += x[i] * std::cos(2 * M_PI * f * double(i) / fs);
        im += x[i] * std::sin(2 * M_PI * f * double(i) / fs);
    }
    return std::hypot(re, im);
}

} // namespace

TEST(Nebula, KnobMappings) {
    auto n = makeNebula(44100.f);
    // Knob 0 drives two values at once, the echo regeneration and the ducking depth. Regeneration
    // must stay just under 1 even at the top.
    n->setParameter(0, 1.f);
    EXPECT_NEAR(n->echoRegen(), 0.99963f, 2e-5f);
    EXPECT_NEAR(n->duckDepth(), 1.f, 1e-6f);
    n->setParameter(3, 0.f);
    EXPECT_EQ(n->wetTarget(), 0.f);
    EXPECT_EQ(n->dryTarget(), 1.f);
    n->setParameter(3, 1.f);
    EXPECT_EQ(n->wetTarget(), 1.f);
    EXPECT_NEAR(n->dryTarget(), 0.0011889f, 2e-6f);
    EXPECT_EQ(n->duckMixFactor(), 0.f);
    struct RateCase {
        float v, hz, factor;
    } rates[] = {{0.5f, 3.f, 1.f}, {0.75f, 10.f, 0.375f}, {1.f, 12.f, 0.375f}, {0.f, 0.0001f, 1.f}};
    // The rate factor is 1 at knob positions 0 and 0.5 but 0.375 at 0.75 and 1, so the cases sit
    // on both sides of the change.
    for (const auto& c : rates) {
        n->setParameter(6, c.v);
        EXPECT_NEAR(n->modRate(), c.hz, 1e-4f) << c.v;
        EXPECT_NEAR(n->modRateFactor(), c.factor, 1e-6f) << c.v;
    }
    // The lowest quarter of the knob is flat: its start, a point inside and its end give the same
    // hold length.
    for (float v : {0.f, 0.1f, 0.25f}) {
        n->setParameter(7, v);
        EXPECT_EQ(n->crushHold(), 21) << v;
    }
    n->setParameter(7, 1.f);
    EXPECT_EQ(n->crushHold(), 6);
    // The tone value runs against the knob: full up gives zero shelf gain and a 20 kHz cut, full
    // down the strongest setting.
    n->setParameter(2, 1.f);
    EXPECT_EQ(n->toneValue(), 0.f);
    EXPECT_EQ(n->toneShelfGain(), 0.f);
    EXPECT_EQ(n->toneCut(), 20000.f);
    n->setParameter(2, 0.f);
    EXPECT_NEAR(n->toneValue(), 0.7507f, 1e-4f);
    EXPECT_NEAR(n->toneCut(), 319.f, 2.f);
    n->setParameter(1, 0.5f);
    EXPECT_EQ(n->getParameterText(1), L"5.0");
    EXPECT_EQ(n->realtimeDataSize(0), 4);
    EXPECT_EQ(n->realtimeDataSize(1), 0);
    float buf[1];
    EXPECT_FALSE(n->getRealtimeData(1, buf, 4));
    EXPECT_FALSE(n->getRealtimeData(0, nullptr, 4));
    EXPECT_TRUE(n->getRealtimeData(0, buf, 4));
    auto hi = makeNebula(96000.f);
    hi->setParameter(7, 1.f);
    // The hold is fixed in time, not in samples: 6 x 96000 / 44100 = 13.06, which gives 13.
    EXPECT_EQ(hi->crushHold(), 13);
}

TEST(Nebula, StageDelaysFollowSizeAndRate) {
    auto n = makeNebula(44100.f); // size 0.5
    const int early[6] = {43, 820, 2844, 2591, 781, 572};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(n->earlyTap(i), early[i]) << i;
    EXPECT_NEAR(n->earlyGain(1), 0.147f * 0.3548f, 1e-4f);
    const int echo44[2][4] = {{1458, 1741, 3191, 4912}, {1364, 1515, 2860, 4517}};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(n->echoTap(s, i), echo44[s][i]);
    EXPECT_EQ(n->loopDelay(), 16000);
    EXPECT_EQ(n->grainLength(), 3600);
    auto m = makeNebula(48000.f);
    const int echo48[2][4] = {{1587, 1895, 3473, 5346}, {1485, 1649, 3113, 4916}};
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m->echoTap(s, i), echo48[s][i]);
    // The loop delay is cut to a whole sample, not rounded: 16000 x 48000 / 44100 = 17414.97 gives
    // 17414.
    EXPECT_EQ(m->loopDelay(), 17414);
    EXPECT_EQ(m->grainLength(), 3918);
}

// 2 ms at 44100 Hz is 88.2 samples, so the stage has to interpolate between samples. The slow 200
// Hz sine keeps the interpolation error small, and the check starts at 300 to leave out the onset.
TEST(NebulaStages, ModulationWithoutDepthIsAFixedTwoMillisecondDelay) {
    auto n = makeNebula(44100.f);
    n->setParameter(5, 0.f);
    const size_t N = 2000;
    std::vector<float> x(N), y(N);
    for (size_t i = 0; i < N; ++i) x[i] = float(std::sin(2 * M_PI * 200.0 * double(i) / 44100.0));
    // With a channel count of 1, both pointers can share a buffer; the stage tests below do the
    // same.
    float* in[2] = {x.data(), x.data()};
    float* out[2] = {y.data(), y.data()};
    n->modProcess(in, out, int(N), 1);
    for (size_t i = 300; i < N; ++i)
        ASSERT_NEAR(y[i], std::sin(2 * M_PI * 200.0 * (double(i) - 88.2) / 44100.0), 2e-4) << i;
}

TEST(NebulaStages, EarlyReflectionsStartAtTheFirstTap) {
    auto n = makeNebula(44100.f);
    std::vector<float> x(200, 0.f), y(200);
    x[0] = 1.f;
    float* in[2] = {x.data(), x.data()};
    float* out[2] = {y.data(), y.data()};
    n->earlyProcess(in, out, 200, 1);
    for (int i = 0; i < 43; ++i) ASSERT_EQ(y[size_t(i)], 0.f);
    EXPECT_NE(y[43], 0.f);
}

TEST(NebulaStages, CrusherHoldsAConstant) {
    auto n = makeNebula(44100.f);
    n->setParameter(7, 0.6f);
    std::vector<float> x(500, 0.4f), y(500);
    float* in[2] = {x.data(), x.data()};
    float* out[2] = {y.data(), y.data()};
    n->crushProcess(in, out, 500, 1);
    // Skips two hold periods and a little more, as the first outputs may still contain the empty
    // starting state.
    for (size_t i = 2 * size_t(n->crushHold()) + 2; i < 500; ++i) ASSERT_NEAR(y[i], 0.4f, 1e-6f) << i;
}

TEST(NebulaStages, ShimmerShiftsAnOctaveUp) {
    auto n = makeNebula(44100.f);
    const size_t N = 44100;
    std::vector<float> x(N), y(N);
    for (size_t i = 0; i < N; ++i) x[i] = float(std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
    float* in[2] = {x.data(), x.data()};
    float* out[2] = {y.data(), y.data()};
    // Fed in blocks of 512 on one instance, so the shifter must carry its state across calls. The
    // last block is shorter: 44100 - 86 x 512 = 68 samples.
    for (size_t pos = 0; pos < N; pos += 512) {
        float* i2[2] = {in[0] + pos, in[1] + pos};
        float* o2[2] = {out[0] + pos, out[1] + pos};
        n->shimmerProcess(i2, o2, int(std::min<size_t>(512, N - pos)), 1);
    }
    // Both magnitudes start at sample 8000, which leaves out the start-up and makes the ratio
    // meaningful.
    const double up = dftMagnitude(y, 880.0, 44100.0, 8000), orig = dftMagnitude(y, 440.0, 44100.0, 8000);
    EXPECT_GT(up, 10.0 * orig);
}

// Mix law: output = dry gain x dry + wet gain x 0.5 x wet; the wet path starts ~2 ms late, so the
// first sample of an impulse shows the dry gain alone.
TEST(Nebula, MixLawOnTheDryPath) {
    struct Case {
        // The dry gain stays at 1 up to mix 0.5 and then falls. The upper half is stretched to
        // 0..1 before the curve, so mix 0.75 becomes (0.75 - 0.5) x 2 = 0.5.
        float mix, dry;
    } cases[] = {{0.f, 1.f}, {0.25f, 1.f}, {0.5f, 1.f}, {0.75f, 1.f - FxReverbNebula::curveZ(0.5f)}, {1.f, 0.0011889f}};
    for (const auto& c : cases) {
        Fx f("ZA2.Nebula", 48000.f, 2);
        f.fx.setParameter(3, c.mix);
        f.settle();
        const Channels out = f.render(impulse(2, 64), 64);
        EXPECT_NEAR(out[0][0], c.dry, 1e-5f) << c.mix;
        EXPECT_NEAR(out[1][0], c.dry, 1e-5f) << c.mix;
    }
    // Mix 0 converges to the dry input exactly.
    Fx f("ZA2.Nebula", 44100.f, 2);
    f.fx.setParameter(3, 0.f);
    f.settle();
    const Channels in = noise(2, 8000, 5);
    EXPECT_LT(maxDiff(f.render(in, 256), in), 1e-6f);
}

TEST(Nebula, DecayKnobLengthensTheTail) {
    double prev = 0.0;
    for (float decay : {0.f, 0.4f, 0.8f}) {
        Fx f("ZA2.Nebula", 44100.f, 1);
        f.fx.setParameter(3, 1.f); // wet only
        f.fx.setParameter(4, 0.f); // no shimmer
        f.fx.setParameter(0, decay);
        f.settle();
        const Channels out = f.render(impulse(1, 44100 * 12), 512);
        const double t = rt60(out[0], 44100.f, 200);
        // Each step must lengthen the decay by over 20 percent. In the first round prev is 0, so
        // any positive time passes.
        EXPECT_GT(t, prev * 1.2) << decay;
        prev = t;
    }
}

TEST(Nebula, StereoTailIsDecorrelated) {
    Fx f("ZA2.Nebula", 48000.f, 2);
    f.fx.setParameter(3, 1.f);
    Channels in(2, std::vector<float>(48000 * 2, 0.f));
    // Both channels get the same impulse, so differences between the outputs come from the effect.
    // The comparison starts at sample 9600, 200 ms in.
    in[0][0] = in[1][0] = 1.f;
    const Channels out = f.render(in, 256);
    EXPECT_LT(std::fabs(correlation(out[0], out[1], 9600)), 0.5);
}

TEST(Nebula, SameSoundForAnyBlockSize) {
    for (float rate : {44100.f, 48000.f}) {
        const Channels in = noise(2, 12000, 6);
        Fx ref("ZA2.Nebula", rate);
        const Channels a = ref.render(in, 256);
        // 12000 frames do not divide evenly by 7 or 4096, so a shorter last block is covered as
        // well.
        for (int block : {1, 7, 4096}) {
            Fx f("ZA2.Nebula", rate);
            EXPECT_LT(maxDiff(f.render(in, block), a), 1e-5f) << rate << " block " << block;
        }
    }
}

TEST(Nebula, NoRunawayWithEveryKnobAtMaximum) {
    for (float rate : kRates) {
        Fx f("ZA2.Nebula", rate, 2);
        for (int p = 0; p < 8; ++p) f.fx.setParameter(p, 1.f);
        const size_t s = size_t(rate);
        const Channels loud = f.render(noise(2, s, 3, 1.f), 512);
        // The same instance continues in silence, so this is the tail of the noise. Its tenth
        // second must be weaker than its first, by peak on both channels and by energy on the
        // left.
        const Channels tail = f.render(Channels(2, std::vector<float>(s * 10, 0.f)), 1024);
        float peakEarly = 0.f, peakLate = 0.f;
        for (int c = 0; c < 2; ++c) {
            for (size_t i = 0; i < s; ++i) peakEarly = std::max(peakEarly, std::fabs(tail[size_t(c)][i]));
            for (size_t i = 9 * s; i < 10 * s; ++i) peakLate = std::max(peakLate, std::fabs(tail[size_t(c)][i]));
        }
        EXPECT_LT(peakLate, peakEarly) << rate;
        EXPECT_LT(energy(tail[0], 9 * s, 10 * s), energy(tail[0], 0, s)) << rate;
    }
}
