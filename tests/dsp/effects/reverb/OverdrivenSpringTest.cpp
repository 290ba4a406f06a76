// The overdriven spring and its drive stage.
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FxLoFiSpringReverb.h"
#include "dsp/effects/reverb/OverdrivePreamp.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>

using namespace rvtest;

namespace {
constexpr const char* kId = "ZA2.OverDrivenResonance";

// Harmonic distortion of a steady sine: energy off the fundamental's bin over its energy, dB.
double thdDb(const std::vector<float>& y, size_t from, size_t n, double cyclesPerSample) {
    auto bin = [&](double f) {
        std::complex<double> s = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
            s += w * double(y[from + i]) * std::polar(1.0, -2 * M_PI * f * double(i));
        }
        return std::norm(s);
    };
    const double fund = bin(cyclesPerSample);
    double harm = 0.0;
    for (int h = 2; h <= 9; ++h) harm += bin(cyclesPerSample * h);
    return 10.0 * std::log10(harm / fund);
}
} // namespace

TEST(OverdrivePreamp, DriveTableAndClipper) {
    test::RateGuard g(44100.f);
    OverdrivePreamp p;
    struct Row {
        float drive, db, upper, lower, low, high;
    } rows[] = {{0.f, 0.f, 10.f, -10.f, 0.f, 0.f},   {0.125f, 3.f, 5.25f, -5.3f, 0.f, 0.f},
                {0.4f, 9.6f, 0.5f, -0.6f, -3.6f, -3.6f}, {1.f, 36.f, 0.5f, -0.6f, -6.f, -12.f}};
    for (const Row& r : rows) {
        p.setDrive(r.drive);
        EXPECT_NEAR(20.f * std::log10(p.driveGain()), r.db, 1e-4f) << r.drive;
        EXPECT_NEAR(p.upperLimit(), r.upper, 1e-5f) << r.drive;
        EXPECT_NEAR(p.lowerLimit(), r.lower, 1e-5f) << r.drive;
        EXPECT_NEAR(p.lowShelfDb(), r.low, 1e-5f) << r.drive;
        EXPECT_NEAR(p.highShelfDb(), r.high, 1e-5f) << r.drive;
    }
    // The clipper at U 0.5, L -0.6: the drive gain is divided out of the input.
    p.setDrive(1.f);
    const float gIn = p.driveGain();
    struct Clip {
        float in, out;
    } clips[] = {{1.f, 0.4857f}, {-1.f, -0.5833f}, {10.f, 0.4990f}, {-10.f, -0.5990f}, {0.4f, 0.4f}, {-0.5f, -0.5f}};
    for (const Clip& c : clips) EXPECT_NEAR(p.clip(c.in / gIn), c.out, 1e-4f) << c.in;
    // Drive 0: anything within the knees passes.
    p.setDrive(0.f);
    EXPECT_FLOAT_EQ(p.clip(9.8f), 9.8f);
    EXPECT_FLOAT_EQ(p.clip(-9.8f), -9.8f);
}

TEST(OverdrivePreamp, DriveZeroIsClean) {
    for (float rate : {44100.f, 96000.f}) {
        test::RateGuard g(rate);
        OverdrivePreamp p;
        p.setDrive(0.f);
        std::vector<float> x = sine(size_t(rate), rate, 1000.f, 0.5f);
        std::vector<float> untouched(size_t(rate), 0.f);
        float* io[2] = {x.data(), untouched.data()};
        p.process(io, int(x.size()), 1);
        EXPECT_LT(thdDb(x, size_t(rate / 2), 8192, 1000.0 / double(rate)), -60.0) << rate;
        for (float v : untouched) ASSERT_EQ(v, 0.f);
        // Hard drive does distort.
        p.setDrive(1.f);
        x = sine(size_t(rate), rate, 1000.f, 0.5f);
        io[0] = x.data();
        p.process(io, int(x.size()), 1);
        EXPECT_GT(thdDb(x, size_t(rate / 2), 8192, 1000.0 / double(rate)), -30.0) << rate;
    }
}

TEST(OverdrivenSpring, TextsAndMappings) {
    Fx f(kId, 44100.f, 2);
    auto* r = f.as<FxLoFiSpringReverb>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(f.fx.getNumParameters(), 6);
    EXPECT_EQ(f.fx.getParameterText(2, 0.49f), L"Tone Dark");
    EXPECT_EQ(f.fx.getParameterText(2, 0.5f), L"Tone Bright");
    EXPECT_EQ(f.fx.getParameterText(5, 0.5f), L"Hold OFF");
    EXPECT_EQ(f.fx.getParameterText(5, 0.51f), L"Hold ON");
    EXPECT_EQ(f.fx.getParameterText(0), L"6.8");
    EXPECT_NEAR(r->dryTarget(), 0.95905f, 1e-4f); // default mix 0.55
    EXPECT_NEAR(r->duckDepth(), (0.8f * 0.51f + 0.2f) * 0.9f, 1e-5f);
    f.fx.setParameter(0, 1.f);
    EXPECT_NEAR(r->echoLoopGain(), 0.9163f, 1e-4f);
    f.fx.setParameter(5, 1.f);
    EXPECT_NEAR(r->echoLoopGain(), 0.9856f, 1e-4f);
    f.fx.setParameter(0, 0.f);
    EXPECT_NEAR(r->echoLoopGain(), 0.9856f, 1e-4f);
    f.fx.setParameter(5, 0.f);
    EXPECT_EQ(r->echoLoopGain(), 0.f);
    EXPECT_FLOAT_EQ(r->tail().feedbackMultiplier(), 0.8f);
    struct Taps {
        float size;
        int early[6];
        int echo[4];
    } taps[] = {{0.f, {43, 149, 517, 471, 142, 104}, {292, 348, 638, 982}},
                {1.f, {43, 1490, 5170, 4710, 1420, 1040}, {3645, 4352, 7977, 12280}},
                {0.5f, {43, 820, 2844, 2591, 781, 572}, {1458, 1741, 3191, 4912}}};
    for (const Taps& t : taps) {
        f.fx.setParameter(1, t.size);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(r->earlyTap(k), t.early[k]) << t.size;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r->echoTap(0, k), t.echo[k]) << t.size;
    }
    EXPECT_NEAR(r->tail().lowDecay(), 10.f, 1e-4f);
    f.fx.setParameter(1, 0.f);
    EXPECT_NEAR(20.f * std::log10(r->balance()), -18.f, 1e-4f);
    EXPECT_EQ(r->echoFeedbackDelay(), 16000);
    f.fx.setParameter(3, 1.f);
    EXPECT_NEAR(r->dryTarget(), 0.0012f, 1e-4f);
    EXPECT_EQ(r->duckDepth(), 0.f);

    Fx f48(kId, 48000.f, 2);
    auto* r48 = f48.as<FxLoFiSpringReverb>();
    f48.fx.setParameter(1, 0.5f);
    const int want0[4] = {1587, 1895, 3473, 5346}, want1[4] = {1485, 1649, 3113, 4916};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r48->echoTap(0, k), want0[k]);
        EXPECT_EQ(r48->echoTap(1, k), want1[k]);
    }
    EXPECT_EQ(r48->echoFeedbackDelay(), 17414);
}

TEST(OverdrivenSpring, EqualStereoInputsMatchTheMonoRun) {
    const Channels x = noise(1, 44100, 21, 0.3f);
    Fx mono(kId, 44100.f, 1);
    Fx stereo(kId, 44100.f, 2);
    const Channels ym = mono.render(x, 256);
    const Channels ys = stereo.render(Channels{x[0], x[0]}, 256);
    float d = 0.f;
    for (size_t i = 0; i < x[0].size(); ++i) d = std::max(d, std::fabs(ym[0][i] - ys[0][i]));
    EXPECT_LT(d, 1e-6f);
}

// Size 1 then hold: every feedback path stays below unity, so the held tail still fades.
TEST(OverdrivenSpring, HeldTailStaysBounded) {
    Fx f(kId, 44100.f, 2);
    f.fx.setParameter(3, 1.f); // wet only
    f.fx.setParameter(1, 1.f);
    f.fx.setParameter(5, 1.f);
    f.render(noise(2, 44100, 8, 0.3f), 512);
    const Channels y = f.render(Channels(2, std::vector<float>(44100 * 60, 0.f)), 4096);
    const double first = rms(y[0], 0, 441000), last = rms(y[0], y[0].size() - 441000, y[0].size());
    EXPECT_GT(first, 0.0);
    EXPECT_LT(20.0 * std::log10(last / first), -3.0);
}

TEST(OverdrivenSpring, LoudInputDucksTheWetSignalToItsFloor) {
    Fx f(kId, 44100.f, 1);
    f.fx.setParameter(3, 0.5f); // m = 1
    f.fx.setParameter(0, 1.f);  // a_d = 0.8
    f.render(Channels{sine(44100 * 2, 44100.f, 200.f, 1.f)}, 512);
    auto* r = f.as<FxLoFiSpringReverb>();
    EXPECT_GT(r->duckEnvelope(), 0.2f);
    EXPECT_LT(r->duckEnvelope(), 0.3982f);
}

// The detector follows the louder channel, whichever side it is on, at a block length that
// leaves a remainder after every group of four.
TEST(OverdrivenSpring, DuckerFollowsTheLouderChannel) {
    const std::vector<float> loud = sine(44100, 44100.f, 200.f, 1.f), quiet(loud.size(), 0.f);
    Fx mono(kId, 44100.f, 1);
    mono.render(Channels{loud}, 101);
    const float want = mono.as<FxLoFiSpringReverb>()->duckEnvelope();
    ASSERT_GT(want, 0.2f);
    for (const Channels& x : {Channels{loud, quiet}, Channels{quiet, loud}}) {
        Fx f(kId, 44100.f, 2);
        f.render(x, 101);
        EXPECT_EQ(f.as<FxLoFiSpringReverb>()->duckEnvelope(), want);
    }
}

// Blocks of any length, a length changed mid-stream and in-place processing give one result.
TEST(OverdrivenSpring, BlockLengthDoesNotChangeTheOutput) {
    for (float rate : kRates) {
        const Channels x = noise(2, size_t(rate / 2), 31, 0.3f);
        Fx ref(kId, rate, 2);
        const Channels want = ref.render(x, 64);
        for (int block : {1, 7, 4096}) {
            Fx f(kId, rate, 2);
            const Channels y = f.render(x, block, block == 7);
            for (const auto& ch : y)
                for (float v : ch) ASSERT_TRUE(std::isfinite(v));
            EXPECT_LT(maxDiff(y, want), 1e-6f) << rate << " " << block;
        }
    }
}

// Stereo runs the echo loops' filters beside the early shelf; switched off, they run after the
// early stage as in mono. The same bits at every rate, for uneven and long calls, in place or
// not, over a second (the loops' feedback comes back within it).
TEST(OverdrivenSpring, EchoFiltersBesideTheShelfGiveTheSameBits) {
    const struct {
        int block;
        bool inPlace;
    } cases[] = {{7, true}, {37, false}, {128, false}, {509, true}, {4096, false}};
    for (float rate : kRates) {
        const Channels x = noise(2, size_t(rate), 51, 0.3f);
        for (const auto& c : cases) {
            Channels y[2];
            for (bool two : {false, true}) {
                FxLoFiSpringReverb::s_echoInTwo = two;
                Fx f(kId, rate, 2);
                y[two] = f.render(x, c.block, c.inPlace);
            }
            FxLoFiSpringReverb::s_echoInTwo = true;
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ(0, std::memcmp(y[0][ch].data(), y[1][ch].data(), sizeof(float) * y[0][ch].size()))
                    << rate << " " << c.block << " " << ch;
        }
    }
}

// Every knob but hold moved every 96 samples (tone across its switch point), the same moves
// fed as one call per step or as calls of 5, 16 and 75 samples: the short calls take the
// filters' short-block forms and the vector loops' tails.
TEST(OverdrivenSpring, MovingKnobsGiveTheSameOutputInShortCalls) {
    constexpr size_t kStep = 96;
    const float rate = 48000.f;
    const Channels x = noise(2, kStep * 240, 41, 0.3f);
    const auto run = [&](std::initializer_list<int> split) {
        Fx f(kId, rate, 2);
        Channels out(2, std::vector<float>(x[0].size(), 0.f));
        for (size_t step = 0; step * kStep < x[0].size(); ++step) {
            const int k = int(step % 5);
            f.fx.setParameter(k, float(0.5 + 0.45 * std::sin(0.7 * double(step) + double(k))));
            size_t pos = step * kStep;
            for (int m : split) {
                Channels seg(2);
                for (int c = 0; c < 2; ++c) seg[size_t(c)].assign(x[size_t(c)].begin() + long(pos), x[size_t(c)].begin() + long(pos) + m);
                const Channels y = f.render(seg, m);
                for (int c = 0; c < 2; ++c) std::copy(y[size_t(c)].begin(), y[size_t(c)].end(), out[size_t(c)].begin() + long(pos));
                pos += size_t(m);
            }
        }
        return out;
    };
    const Channels want = run({int(kStep)});
    for (const auto& ch : want)
        for (float v : ch) ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(maxDiff(run({5, 16, 75}), want), 1e-6f);
    EXPECT_LT(maxDiff(run({1, 7, 88}), want), 1e-6f);
}
