/*
 * Checks the mono FDNReverb engine through its knobs, its getters and the samples it returns. A
 * RateGuard sets the rate in force before an engine is built, because the engine sizes its lines
 * from that rate unless setSampleRate later gives it another. runEngine then feeds it block by
 * block, and the engine carries its rings from one block to the next. Timing, mix and decay are
 * compared with closed formulas, while block length, in-place use and reset are compared with
 * another run or with silence.
 */
#include "dsp/effects/reverb/FDNReverb.h"

#include "ReverbTestSupport.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using rvtest::kRates;

// Runs the engine over x in blocks of the given length.
std::vector<float> runEngine(FDNReverb& r, std::vector<float> x, int block) {
    // x is taken by value because the engine wants non-const pointers. The last block may be
    // shorter: 6000 samples in blocks of 256 end with one of 112.
    std::vector<float> y(x.size());
    for (size_t pos = 0; pos < x.size(); pos += size_t(block)) {
        const int m = int(std::min(size_t(block), x.size() - pos));
        float* in[1] = {x.data() + pos};
        float* out[1] = {y.data() + pos};
        r.vDSP_process(in, out, m);
    }
    return y;
}

// Equalisers flat, so what is left is the combs, the network and the mix.
void flatten(FDNReverb& r) {
    for (int i : {5, 11, 14, 20}) r.setParameter(i, 0.75f);
    for (int i : {7, 16}) r.setParameter(i, 0.5f);
}

// Returns the size of y when all of it is zero, so a silent output fails a timing check instead of
// reading past the end.
size_t firstNonZero(const std::vector<float>& y) {
    for (size_t i = 0; i < y.size(); ++i)
        if (y[i] != 0.f) return i;
    return y.size();
}

TEST(FDNReverb, LineLengthsFollowTheRate) {
    struct Case {
        float rate;
        int lines[12];
        int combs[6];
    };
    // Lengths scale from 44100 and lose their fraction: the comb of 86 comes to 93.6 at 48000 and
    // is held as 93.
    const Case cases[] = {
        {32000.f, {1110, 1145, 1148, 1176, 1187, 1231, 1276, 1446, 1496, 1515, 1881, 2025}, {216, 750, 683, 206, 62, 150}},
        {44100.f, {1531, 1579, 1583, 1620, 1636, 1696, 1759, 1992, 2063, 2088, 2592, 2791}, {298, 1034, 942, 284, 86, 208}},
        {48000.f, {1666, 1718, 1722, 1764, 1781, 1847, 1914, 2169, 2245, 2273, 2822, 3037}, {324, 1125, 1025, 309, 93, 226}},
        {88200.f, {3062, 3158, 3166, 3241, 3273, 3393, 3518, 3985, 4126, 4177, 5185, 5582}, {596, 2068, 1884, 568, 172, 416}},
        {96000.f, {3332, 3437, 3445, 3528, 3563, 3694, 3829, 4338, 4490, 4547, 5644, 6075}, {648, 2250, 2050, 618, 187, 452}},
    };
    for (const Case& c : cases) {
        test::RateGuard g(c.rate);
        auto r = std::make_unique<FDNReverb>();
        for (int i = 0; i < 12; ++i) EXPECT_EQ(r->lineLength(i), c.lines[i]) << c.rate << " line " << i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(FDNReverb::scaledLength(FDNReverb::kCombLengths[i], c.rate), c.combs[i]) << c.rate << " comb " << i;
    }
}

TEST(FDNReverb, ParametersStoreClampAndIgnoreBadInput) {
    test::RateGuard g(44100.f);
    auto r = std::make_unique<FDNReverb>();
    EXPECT_EQ(r->getNumParameters(), 27);
    // At the common default of 0.2 the mappings give 0.2 * 0.1 s * 44100 = 882 samples of
    // pre-delay, 0.01 + 9.99 * 0.2 = 2.008 s of low decay and 0.01 + 5.99 * 0.2 = 1.208 s of high
    // decay. The crossover is exponential, 50 * 320^0.2 = 158.5 Hz.
    for (int i = 0; i < 27; ++i) EXPECT_FLOAT_EQ(r->getParameter(i), 0.2f);
    EXPECT_EQ(r->preDelaySamples(), 882);
    EXPECT_NEAR(r->lowDecay(), 2.008, 1e-6);
    EXPECT_NEAR(r->highDecay(), 1.208, 1e-6);
    EXPECT_NEAR(r->crossover(), 158.5, 0.1);
    // Valid indexes run from 0 to 26, so these two lie just outside on either side.
    r->setParameter(27, 0.9f);
    r->setParameter(-1, 0.9f);
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        // A refused value must leave both the stored knob and the quantity derived from it as they
        // were; a NaN would otherwise reach a ring length.
        r->setParameter(25, bad);
        EXPECT_EQ(r->preDelaySamples(), 882) << bad;
        EXPECT_FLOAT_EQ(r->getParameter(25), 0.2f) << bad;
    }
    r->setParameter(23, 0.f);
    EXPECT_NEAR(r->crossover(), 50.0, 1e-6);
    r->setParameter(23, 1.f);
    EXPECT_NEAR(r->crossover(), 16000.0, 1.0);
    r->setParameter(21, 7.f);
    EXPECT_FLOAT_EQ(r->getParameter(21), 1.f);
    FxCapability cap;
    r->capability(cap);
    EXPECT_EQ(cap.mode, 2);
}

// An owner hands the engine its rate; from then on the engine designs at it, whatever rate the
// calling thread has in force.
TEST(FDNReverb, DesignsAtTheRateItsOwnerGaveIt) {
    test::RateGuard g(44100.f);
    auto r = std::make_unique<FDNReverb>();
    r->setSampleRate(96000.f);
    r->reset();
    EXPECT_EQ(r->lineLength(0), FDNReverb::scaledLength(FDNReverb::dlens[0], 96000.0));
    EXPECT_EQ(r->preDelaySamples(), 1920);
    // Changes the rate in force behind the engine's back. Knob 0.5 must still give 0.05 * 96000 =
    // 4800 samples; designing at the thread's rate would give 2205.
    LibCommon::sampleRate = 44100.f;
    r->setParameter(25, 0.5f);
    EXPECT_EQ(r->preDelaySamples(), 4800);
}

TEST(FDNReverb, EqualDecayTimesMakeAbsorptionAPureGain) {
    test::RateGuard g(48000.f);
    auto r = std::make_unique<FDNReverb>();
    const double t = 2.0;
    // Inverts the two knob mappings so that both bands get 2 s: about 0.199 on the low knob and
    // 0.332 on the high one.
    r->setParameter(21, float((t - 0.01) / 9.99));
    r->setParameter(22, float((t - 0.01) / 5.99));
    for (int m = 0; m < 12; ++m) {
        const auto& a = r->absorption(m);
        const double expect = std::pow(10.0, -3.0 * r->lineLength(m) / (48000.0 * r->lowDecay()));
        // The gain at zero frequency is (b0 + b1) / (1 + a1), multiplied out here. When b0 alone
        // also equals that gain, b1 and a1 cancel and the filter no longer depends on frequency.
        EXPECT_NEAR(a.b0 + a.b1, expect * (1.0 + a.a1), 1e-5);
        EXPECT_NEAR(a.b0, expect, 2e-3);
    }
}

TEST(FDNReverb, PreDelayAndImpulseTimingAtEveryRate) {
    for (float fs : kRates) {
        for (float v : {0.f, 0.5f, 1.f}) {
            test::RateGuard g(fs);
            auto r = std::make_unique<FDNReverb>();
            flatten(*r);
            r->setParameter(24, 1.f);
            r->setParameter(25, v);
            // v * 0.1 is formed first and in double, because truncation can turn a difference in
            // the last bit into a whole sample.
            const int pre = int(std::trunc(double(fs) * (double(v) * 0.1)));
            EXPECT_EQ(r->preDelaySamples(), pre);
            std::vector<float> x(size_t(pre) + 8000, 0.f);
            x[0] = 1.f;
            const auto y = runEngine(*r, x, 512);
            // The first sound comes through the shortest comb, well ahead of the network's lines.
            // At 44100 and knob 0.5 that is 2205 + 86 = 2291.
            const size_t shortestComb = size_t(FDNReverb::scaledLength(86.f, fs));
            EXPECT_EQ(firstNonZero(y), size_t(pre) + shortestComb) << fs << " " << v;
        }
    }
    test::RateGuard g(96000.f);
    FDNReverb r;
    r.setParameter(25, 1.f);
    EXPECT_EQ(r.preDelaySamples(), 9600);
}

TEST(FDNReverb, MixLaw) {
    test::RateGuard g(44100.f);
    const auto x = rvtest::noise(1, 6000, 3)[0];
    // Mix 0: input times the dry gain, for any dry level.
    for (float dryKnob : {0.f, 0.5f, 1.f}) {
        auto r = std::make_unique<FDNReverb>();
        r->setParameter(0, dryKnob);
        r->setParameter(24, 0.f);
        const auto y = runEngine(*r, x, 256);
        // The dry knob spans -15 to +15 dB: 0 gives a gain of 0.178, 0.5 gives 1 and 1 gives 5.62.
        const double gain = std::pow(10.0, (30.0 * dryKnob - 15.0) / 20.0);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], gain * x[i], 1e-5);
    }
    // Mix 1: no dry input whatever the dry level.
    auto a = std::make_unique<FDNReverb>(), b = std::make_unique<FDNReverb>();
    for (auto* r : {a.get(), b.get()}) r->setParameter(24, 1.f);
    a->setParameter(0, 0.f);
    b->setParameter(0, 1.f);
    const auto ya = runEngine(*a, x, 256), yb = runEngine(*b, x, 256);
    // Exact equality is asked for, so the dry share has to be zero and not merely small.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(ya[i], yb[i]);
    // Mix 0.5: half the dry plus half the wet of mix 1.
    auto h = std::make_unique<FDNReverb>();
    // A fresh engine fed the same noise goes through the same network states as b, so yb can serve
    // as its wet part.
    h->setParameter(24, 0.5f);
    h->setParameter(0, 1.f);
    const auto yh = runEngine(*h, x, 256);
    const double dry = std::pow(10.0, 15.0 / 20.0);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(yh[i], 0.5 * dry * x[i] + 0.5 * yb[i], 1e-4);
}

TEST(FDNReverb, DecayTimeFollowsItsKnobs) {
    test::RateGuard g(44100.f);
    double last = 0.0;
    for (double t : {0.4, 1.0, 2.5}) {
        auto r = std::make_unique<FDNReverb>();
        flatten(*r);
        r->setParameter(24, 1.f);
        r->setParameter(25, 0.f);
        r->setParameter(1, 0.f);
        r->setParameter(21, float((t - 0.01) / 9.99));
        r->setParameter(22, float((t - 0.01) / 5.99));
        // The buffer lasts two and a half decay times, so it holds the fall that rt60 has to
        // measure.
        std::vector<float> x(size_t(44100 * t * 2.5), 0.f);
        x[0] = 1.f;
        const auto y = runEngine(*r, x, 1024);
        const double rt = rvtest::rt60(y, 44100.f, 3000);
        EXPECT_NEAR(rt, t, 0.15 * t) << t;
        EXPECT_GT(rt, last);
        last = rt;
    }
}

// A long block must sound like short ones: no stale ring reads past the shortest line.
TEST(FDNReverb, BlockLengthDoesNotChangeTheSound) {
    test::RateGuard g(32000.f);
    const auto x = rvtest::noise(1, 20000, 7)[0];
    auto a = std::make_unique<FDNReverb>(), b = std::make_unique<FDNReverb>();
    for (auto* r : {a.get(), b.get()}) r->setParameter(24, 1.f);
    // At 32000 the shortest line has 1110 samples, so a block of 4096 spans it more than three
    // times, while 37 is below even the shortest comb of 62.
    const auto ya = runEngine(*a, x, 4096), yb = runEngine(*b, x, 37);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(ya[i], yb[i], 1e-5) << i;
    // In place gives the same result.
    auto c = std::make_unique<FDNReverb>();
    c->setParameter(24, 1.f);
    std::vector<float> z = x;
    float* io[1] = {z.data()};
    c->vDSP_process(io, io, int(z.size()));
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(z[i], ya[i], 1e-5);
}

TEST(FDNReverb, StableWithEveryKnobAtMaximumAtEveryRate) {
    for (float fs : kRates) {
        test::RateGuard g(fs);
        auto r = std::make_unique<FDNReverb>();
        for (int i = 0; i < 27; ++i) r->setParameter(i, 1.f);
        const size_t n = size_t(fs) * 6;
        auto x = rvtest::noise(1, n, 11, 0.5f)[0];
        // One second of noise, then five of silence in which nothing but feedback can keep the
        // level up.
        std::fill(x.begin() + long(fs), x.end(), 0.f);
        const auto y = runEngine(*r, x, 4096);
        double peakEarly = 0.0, peakLate = 0.0;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(y[i])) << fs;
            // An output is either exactly zero or clearly above the subnormal range, where
            // arithmetic can become very slow.
            ASSERT_TRUE(y[i] == 0.f || std::fabs(y[i]) > 1e-30f) << fs;
            (i < size_t(fs) * 2 ? peakEarly : peakLate) = std::max(i < size_t(fs) * 2 ? peakEarly : peakLate, double(std::fabs(y[i])));
        }
        EXPECT_LT(peakEarly, 1000.0) << fs;
        EXPECT_LT(peakLate, peakEarly) << fs;
        // The tail keeps falling: the last second holds less than the second before it.
        EXPECT_LT(rvtest::energy(y, n - size_t(fs), n), rvtest::energy(y, n - 2 * size_t(fs), n - size_t(fs))) << fs;
        r->reset();
        std::vector<float> s(4096, 0.f);
        const auto q = runEngine(*r, s, 4096);
        for (float v : q) ASSERT_EQ(v, 0.f) << "reset clears the rings at " << fs;
    }
}

} // namespace
