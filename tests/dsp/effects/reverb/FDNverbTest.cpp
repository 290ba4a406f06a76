/*
 * Checks the stereo FDNverb, which runs two separate twelve-line networks at a fixed internal rate
 * and converts from and to the host rate around them. make builds one at a host rate and runFdn
 * streams a signal through it in blocks. Some tests compare the result with decay and delay
 * formulas. The strictest sets it against PlainNetwork, a scalar model that reads its settings
 * from an FDNverb once, when it is built, so the knobs must be set first.
 */
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FDNverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace rvtest;

namespace {

// Both input channels must exist even for mono, which processes the left one and leaves the right
// output at zero.
Channels runFdn(FDNverb& f, const Channels& in, int block, bool stereo = true) {
    Channels out(2, std::vector<float>(in[0].size(), 0.f));
    for (size_t pos = 0; pos < in[0].size(); pos += size_t(block)) {
        const int m = int(std::min(size_t(block), in[0].size() - pos));
        float* i[2] = {const_cast<float*>(in[0].data()) + pos, const_cast<float*>(in[1].data()) + pos};
        float* o[2] = {out[0].data() + pos, out[1].data() + pos};
        if (stereo)
            f.process_stereo(i, o, m);
        else
            f.process_mono(i[0], o[0], m);
    }
    return out;
}

std::unique_ptr<FDNverb> make(float rate) {
    auto f = std::make_unique<FDNverb>();
    f->setSampleRate(rate);
    return f;
}

// One network as a plain loop at the internal rate: every line's gain a double product, as
// the four-lane tick does it. Line i (left i, right 12 + i) takes the shelf of line i % 12.
struct PlainNetwork {
    std::vector<float> ring[2 * FDNverb::kLinesPerNet];
    int pos[2 * FDNverb::kLinesPerNet] = {};
    float b0[FDNverb::kLinesPerNet], b1[FDNverb::kLinesPerNet], a1[FDNverb::kLinesPerNet];
    float state[2 * FDNverb::kLinesPerNet] = {};
    double gain[FDNverb::kLinesPerNet];

    explicit PlainNetwork(const FDNverb& f) {
        constexpr int L = FDNverb::kLinesPerNet;
        // One slot more than the length lets a tick read the slot after the write position and get
        // the sample from exactly that many ticks ago. With length 3 and four slots, tick 5 writes
        // slot 1 and reads slot 2, filled at tick 2.
        for (int i = 0; i < 2 * L; ++i) ring[i].assign(size_t(FDNverb::kLengths[i]) + 1, 0.f);
        for (int k = 0; k < L; ++k) {
            float c[3];
            FDNverb::designShelf(c, FDNverb::kLengths[k], f.crossover(), f.lowDecay(), f.highDecay());
            b0[k] = c[0], b1[k] = c[1], a1[k] = c[2];
            // A first-order shelf has its largest gain at one end of the spectrum, so checking
            // zero frequency and half the rate is enough.
            const double most = std::max(std::fabs(double(c[0] + c[1]) / (1.0 + c[2])),
                                         std::fabs(double(c[0] - c[1]) / (1.0 - c[2])));
            // The fixed 1.025 can push a loop past unity: at 10 s and 6 s a line of 1531 samples
            // has a shelf gain of 0.9763, and 0.9763 * 1.025 = 1.0007. The cap lowers the gain so
            // that the loop's peak equals kMaxLoopGain.
            gain[k] = double(f.feedbackMultiplier()) * 1.025;
            if (gain[k] * most > FDNverb::kMaxLoopGain) gain[k] = FDNverb::kMaxLoopGain / most;
        }
    }
    static float flushed(float v) { return std::fabs(v) < 1e-30f ? 0.f : v; }
    // Advances one network by one sample and returns its output. The two networks share no rings
    // or filter states, so they may be ticked in either order, but each needs exactly one tick per
    // sample.
    float tick(int net, float x) {
        constexpr int L = FDNverb::kLinesPerNet;
        float taps[L], mixed[L] = {};
        // All taps are read before any line is written, since the matrix feeds each line from all
        // twelve.
        for (int k = 0; k < L; ++k) {
            const int i = net * L + k, size = int(ring[i].size());
            taps[k] = ring[i][size_t((pos[i] + 1) % size)]; // written length ticks ago
        }
        // Each mixed[r] adds its products from c = 0 up to 11. Float addition depends on its
        // order, so another order could change the last bits.
        for (int c = 0; c < L; ++c)
            for (int r = 0; r < L; ++r) mixed[r] += FDNverb::kMatrix[r * L + c] * taps[c];
        // The output is summed before the input joins, so a sample is first heard after the
        // network's shortest line.
        float sum = 0.f;
        for (float m : mixed) sum += m;
        const double in = double(0.9f) * 0.5 * double(x);
        for (int k = 0; k < L; ++k) {
            const int i = net * L + k;
            // The sum is made in double and rounded to float once. Adding in float would also
            // round the input first and could give other bits.
            const float u = float(double(mixed[k]) + in);
            // One state serves both the zero and the pole. It must be updated after y, because the
            // new state uses y.
            const float y = b0[k] * u + state[i];
            state[i] = flushed(b1[k] * u - a1[k] * y);
            ring[i][size_t(pos[i])] = flushed(float(double(y) * gain[k]));
            pos[i] = (pos[i] + 1) % int(ring[i].size());
        }
        return sum;
    }
};
} // namespace

// An orthogonal matrix keeps the energy of the taps, so the mixing neither feeds nor damps the
// tail and the decay is left to the line gains and shelves.
TEST(FDNverb, MatrixIsOrthogonal) {
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b) {
            double d = 0.0;
            for (int k = 0; k < 12; ++k) d += double(FDNverb::kMatrix[a * 12 + k]) * FDNverb::kMatrix[b * 12 + k];
            EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 2e-5) << a << "," << b;
        }
}

TEST(FDNverb, ConstructionAndParameterMappings) {
    FDNverb f;
    EXPECT_NEAR(f.lowDecay(), 10.f, 1e-5f);
    EXPECT_NEAR(f.highDecay(), 6.f, 1e-5f);
    EXPECT_NEAR(f.crossover(), 6430.f, 1e-2f);
    f.setParameter(2, 0.f);
    // Knob 2 maps to 0.8 + 0.2 * knob, before the fixed 1.025 is applied.
    EXPECT_NEAR(f.feedbackMultiplier(), 0.8f, 1e-6f);
    f.setParameter(2, 1.f);
    EXPECT_NEAR(f.feedbackMultiplier(), 1.f, 1e-6f);
    f.setParameter(5, 0.f);
    EXPECT_NEAR(f.crossover(), 50.f, 1e-3f);
    f.setParameter(5, 1.f);
    EXPECT_NEAR(f.crossover(), 16000.f, 1e-2f);
    // The one value policy: non-finite values are refused, others clamped.
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        f.setParameter(3, bad);
        EXPECT_NEAR(f.lowDecay(), 10.f, 1e-5f) << bad;
        EXPECT_EQ(f.getParameter(3), 1.f) << bad;
    }
    f.setParameter(4, -5.f);
    EXPECT_EQ(f.getParameter(4), 0.f);
    EXPECT_NEAR(f.highDecay(), 0.01f, 1e-6f);
}

TEST(FDNverb, ShelfHasTheDecayGainsAtItsEnds) {
    float c[3];
    FDNverb::designShelf(c, 1531, 6430.f, 10.f, 6.f);
    const double dc = (c[0] + c[1]) / (1.0 + c[2]), ny = (c[0] - c[1]) / (1.0 - c[2]);
    // The divisors are 20 times the decay times of 10 s and 6 s. A pass through 1531 samples loses
    // 0.208 dB at the low end, a gain of 0.9763, and 0.347 dB at the high end, a gain of 0.9608.
    EXPECT_NEAR(dc, std::pow(10.0, -60.0 * 1531 / 44100 / 200.0), 1e-5);
    EXPECT_NEAR(ny, std::pow(10.0, -60.0 * 1531 / 44100 / 120.0), 1e-5);
}

TEST(FDNverb, ImpulseArrivesAfterTheShortestLine) {
    auto f = make(44100.f);
    const Channels out = runFdn(*f, impulse(2, 3000), 256);
    for (int i = 0; i < 1531; ++i) ASSERT_EQ(out[0][size_t(i)], 0.f) << i;
    for (int i = 0; i < 971; ++i) ASSERT_EQ(out[1][size_t(i)], 0.f) << i;
    EXPECT_NE(out[0][1531], 0.f);
    EXPECT_NE(out[1][971], 0.f);
    // At another host rate the network still runs at 44100 Hz: the arrival moves with the rate.
    auto g = make(48000.f);
    const Channels o48 = runFdn(*g, impulse(2, 3000), 256);
    // A small threshold replaces the exact zero test, because rate conversion can spread faint
    // ripple ahead of the arrival. The target is 1531 * 48000 / 44100 = 1666.4.
    size_t first = 0;
    while (first < o48[0].size() && std::fabs(o48[0][first]) < 1e-6f) ++first;
    EXPECT_NEAR(double(first), 1531.0 * 48000.0 / 44100.0, 3.0);
}

TEST(FDNverb, ClearThresholdAndMonoMatchesStereoLeft) {
    auto a = make(48000.f), b = make(48000.f);
    Channels in = noise(2, 6000, 1);
    const Channels st = runFdn(*a, in, 128, true), mo = runFdn(*b, in, 128, false);
    for (size_t i = 0; i < st[0].size(); ++i) ASSERT_EQ(st[0][i], mo[0][i]) << i;
    const Channels zeros(2, std::vector<float>(3000, 0.f));
    // The values lie on either side of the clear threshold. The one that keeps the tail must come
    // first, or there would be nothing left to hear.
    a->setParameter(0, 0.0005f); // not a clear
    EXPECT_GT(energy(runFdn(*a, zeros, 128)[0], 0, 3000), 0.0);
    a->setParameter(0, 0.0004f);
    EXPECT_EQ(energy(runFdn(*a, zeros, 128)[0], 0, 3000), 0.0);
}

// With the multiplier undoing the fixed 1.025 and equal decay times, the measured RT60 is the one
// the shelves were designed for.
TEST(FDNverb, DecayTimeFollowsTheDesign) {
    for (float seconds : {0.8f, 2.f, 4.f}) {
        auto f = make(44100.f);
        // Knob 2 at about 0.878 gives a multiplier of 0.9756, and 0.9756 * 1.025 = 1, so the
        // shelves alone set the decay.
        f->setParameter(2, float((1.0 / 1.025 - 0.8) / 0.2));
        f->setParameter(3, (seconds - 0.01f) / 9.99f);
        f->setParameter(4, (seconds - 0.01f) / 5.99f);
        const Channels out = runFdn(*f, impulse(2, size_t(44100 * seconds * 1.5)), 512);
        EXPECT_NEAR(rt60(out[0], 44100.f, 3000), seconds, 0.15 * seconds) << seconds;
    }
}

TEST(FDNverb, LowDecayLongerThanHighDecayDarkensTheTail) {
    auto f = make(44100.f); // 10 s low, 6 s high
    f->setParameter(2, 0.f);
    const Channels out = runFdn(*f, impulse(2, 44100), 512);
    // Late part has relatively less high-frequency energy than the early part.
    auto hf = [&](size_t a, size_t b) {
        double e = 0, t = 0;
        for (size_t i = a + 1; i < b; ++i) {
            e += double(out[0][i] - out[0][i - 1]) * double(out[0][i] - out[0][i - 1]);
            t += double(out[0][i]) * out[0][i];
        }
        return e / t;
    };
    EXPECT_LT(hf(30000, 44100), hf(2000, 10000));
}

TEST(FDNverb, SameSoundForAnyBlockSize) {
    for (float rate : {32000.f, 48000.f, 96000.f}) {
        const Channels in = noise(2, 12000, 2);
        auto ref = make(rate);
        const Channels a = runFdn(*ref, in, 512);
        for (int block : {1, 7, 4096}) {
            auto f = make(rate);
            EXPECT_LT(maxDiff(runFdn(*f, in, block), a), 1e-6f) << rate << " block " << block;
        }
    }
}

TEST(FDNverb, LongestSettingStillDecaysAtEveryRate) {
    for (float rate : kRates) {
        auto f = make(rate); // 10 s / 6 s, multiplier 1
        // Without the cap on the line gain this would fail, as the multiplier of 1 and the fixed
        // 1.025 outweigh the shelf loss.
        for (int i = 0; i < 24; ++i) EXPECT_LT(f->lineLoopGain(i), 1.0);
        runFdn(*f, noise(2, size_t(rate) / 2, 3, 1.f), 512);
        const size_t s = size_t(rate);
        const Channels tail = runFdn(*f, Channels(2, std::vector<float>(s * 12, 0.f)), 1024);
        for (int c = 0; c < 2; ++c)
            EXPECT_LT(energy(tail[size_t(c)], 11 * s, 12 * s), 0.05 * energy(tail[size_t(c)], 0, s)) << rate;
    }
}

// Whatever form runs (single ticks, groups of eight or sixteen, both networks or the left one
// alone), the network gives the plain loop's bits: every line gain a double product rounded
// once to float, each sum in the plain order. A long tail, so that the feedback carries any
// difference on.
TEST(FDNverb, NetworkGivesThePlainLoopsBits) {
    // Knob 1 gives 10 s of low decay, above the 6 s high decay; 0.3 gives 3.007 s, below it, so
    // the shelf tilts the other way.
    for (float low : {1.f, 0.3f}) {
        // Host and internal rate are equal here, so the samples can be compared with the model one
        // for one.
        auto f = make(FDNverb::kInternalRate);
        f->setParameter(3, low);
        PlainNetwork plain(*f);
        Channels in = noise(2, 3 * 44100, 7);
        for (size_t i = 44100; i < in[0].size(); ++i) in[0][i] = in[1][i] = 0.f; // the tail alone
        Channels want(2, std::vector<float>(in[0].size()));
        for (size_t i = 0; i < in[0].size(); ++i)
            for (int c = 0; c < 2; ++c) want[size_t(c)][i] = plain.tick(c, in[size_t(c)][i]);
        for (bool stereo : {true, false})
        for (int block : {1, 4, 7, 12, 128, 509}) {
            auto g = make(FDNverb::kInternalRate);
            g->setParameter(3, low);
            const Channels got = runFdn(*g, in, block, stereo);
            for (int c = 0; c < (stereo ? 2 : 1); ++c) {
                // Counts the leading samples whose bits agree, so a failure reports where the
                // streams part. memcmp also tells -0 from 0, which == would not.
                size_t first = 0;
                while (first < in[0].size() &&
                       std::memcmp(&got[size_t(c)][first], &want[size_t(c)][first], sizeof(float)) == 0)
                    ++first;
                EXPECT_EQ(first, in[0].size())
                    << low << (stereo ? " stereo" : " mono") << " block " << block << " side " << c;
            }
        }
    }
}
