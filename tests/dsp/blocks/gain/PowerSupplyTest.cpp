/*
 * Checks a compressor-like gain stage in which an envelope follows the rectified input and a knee
 * turns that envelope into a gain. Set-up derives the attack and release coefficients from the
 * sample rate, so the rate guard comes first in tests that depend on the rate. The envelope then
 * persists between processing calls, which is why the tests cut the signal into uneven pieces and
 * compare final envelopes as well as samples. The single hard knee is checked against its law
 * written out per sample, and the paired form against two single supplies. These comparisons are
 * on bytes, so even a reordered operation that rounds differently fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/blocks/gain/PowerSupply.h"
#include "support/RateGuard.h"

namespace {
// Runs a constant level long enough for the envelope to settle; returns the last gain.
float settle(PowerSupply& ps, float level, bool hard) {
    // The soft knee overwrites its input, while the hard knee writes to a separate buffer, so the
    // result is read from a different vector in each case. The level must not be zero because the
    // gain is found by dividing by it.
    std::vector<float> in(48000, level), out(48000);
    if (hard) {
        ps.processHardKnee(in.data(), out.data(), unsigned(in.size()));
        return out.back() / level;
    }
    ps.processSoftKnee(in.data(), unsigned(in.size()));
    return in.back() / level;
}
} // namespace

TEST(PowerSupply, KneesShowTheStatedGains) {
    test::RateGuard rate(44100.f);
    // Fast release so that the envelope sits at the level (attack and release balance).
    struct Case {
        // For the hard knee at ratio 3, k = 1 / (3 - 1) = 0.5. Level 1 gives (0.5 / 1 + 0.5) / 1.5
        // = 0.6667 and level 2 gives (0.5 / 2 + 0.5) / 1.5 = 0.5. The soft knee agrees at level 1
        // but closes fully at level 2.
        float level;
        bool hard;
        float gain;
    } cases[] = {{1.f, false, 0.6667f}, {1.f, true, 0.6667f}, {2.f, false, 0.f}, {2.f, true, 0.5f}};
    for (const Case& c : cases) {
        PowerSupply ps;
        // Attack is 10 microseconds and release 1000 seconds, so the envelope climbs to the level
        // within a few samples and hardly falls.
        ps.setPowerSupplyHardKnee(0.00001f, 1000.f, 0.5f, 3.f);
        ps.setRatioZ(3.f);
        EXPECT_NEAR(settle(ps, c.level, c.hard), c.gain, 2e-3) << c.level << " " << c.hard;
    }
}

TEST(PowerSupply, CoefficientsAndDefaults) {
    for (float fs : {32000.f, 44100.f, 96000.f}) {
        test::RateGuard rate(fs);
        PowerSupply ps;
        ps.setPowerSupplyHardKnee(0.005f, 0.075f, 0.14962357f, 6.5f);
        // Times are in seconds. At 44100 Hz, 0.005 s is 220.5 samples and the coefficient is about
        // 0.00452.
        EXPECT_NEAR(ps.getAttackCoeff(), 1.0 - std::exp(-1.0 / (0.005 * fs)), 1e-6);
        EXPECT_NEAR(ps.getReleaseCoeff(), 1.0 - std::exp(-1.0 / (0.075 * fs)), 1e-6);
    }
    // Before any set-up (and after init) the ratio is 1: the hard knee passes the signal.
    PowerSupply ps;
    std::vector<float> in(256, 0.9f), out(256);
    ps.processHardKnee(in.data(), out.data(), 256);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.9f);
    // Here (0.25 - 0.2) / (0.5 * 0.2 * -1.5) = -0.333, so the result can be negative.
    EXPECT_NEAR(PowerSupply::calcMakeupGain(0.5f, 0.2f), ((0.5 * 0.5) - 0.2) / (0.5 * 0.2 * (0.5 - 2)), 1e-6);
}

TEST(PowerSupply, ProcessWritesThreeCurvesAndKeepsTheInput) {
    PowerSupply ps;
    ps.setThreshX(0.1f);
    ps.setRatioX(2.f);
    ps.setThreshY(0.2f);
    ps.setRatioY(4.f);
    ps.setThreshZ(10.f);
    // The gains are prefilled with -1, a value the checks below do not accept from a processed
    // block, so unwritten output shows.
    std::vector<float> in(1000, 0.8f), g0(1000, -1), g1(1000, -1), g2(1000, -1);
    float* gains[3] = {g0.data(), g1.data(), g2.data()};
    ps.process(in.data(), gains, 0);
    EXPECT_EQ(g0[0], -1.f); // n = 0 writes nothing
    ps.process(in.data(), gains, 1000);
    for (float v : in) EXPECT_EQ(v, 0.8f);
    EXPECT_LT(g0.back(), 1.f);
    // The second curve has the higher threshold as well, but at this level its ratio of 4 against
    // 2 outweighs that.
    EXPECT_LT(g1.back(), g0.back()); // larger ratio, deeper cut
    EXPECT_EQ(g2.back(), 1.f);       // under the threshold
}

TEST(PowerSupply, BadSetupStaysFinite) {
    PowerSupply ps;
    // NaN attack and ratio, with zero release and threshold: values that could spoil the
    // coefficients or the knee division.
    ps.setPowerSupplyHardKnee(std::nanf(""), 0.f, 0.f, std::nanf(""));
    std::vector<float> in(512), out(512);
    for (int i = 0; i < 512; ++i) in[i] = (i % 7) * 0.3f - 0.9f;
    // Starts on exact silence, where the envelope is 0 and a zero threshold divided by it would
    // give NaN.
    in[0] = 0.f;
    ps.processHardKnee(in.data(), out.data(), 512);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
}

// The hard knee against its per-sample law written out: the same bits whatever the call
// lengths, in place or not, valid knee or not, with a gain before it or not, at every rate.
TEST(PowerSupply, HardKneeIsThePerSampleLawWhateverTheSplit) {
    struct Case {
        // Ratio 1 in the third row leaves the knee out of force. The zero threshold in the last
        // row makes the gain k * s = 1 / ratio = 0.25 for any envelope above 0.
        float attack, release, threshold, ratio;
    } cases[] = {{0.005f, 0.075f, 0.14962357f, 6.5f}, {0.0001f, 0.02f, 0.3f, 2.f}, {0.01f, 0.1f, 0.5f, 1.f},
                 {0.002f, 0.05f, 0.f, 4.f}};
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (const Case& c : cases)
            for (bool inPlace : {false, true})
                for (float pre : {0.f, 0.29616f}) { // 0: no gain before the knee
                    test::RateGuard rate(fs);
                    std::vector<float> in(6000);
                    // The level climbs from 0.2 to 1 over 1500 samples and then drops back, so the
                    // envelope has to both rise and release.
                    for (size_t i = 0; i < in.size(); ++i)
                        in[i] = std::sin(0.013f * float(i)) * (0.2f + 0.8f * float(i % 1500) / 1500.f);
                    PowerSupply ref, ps;
                    for (PowerSupply* p : {&ref, &ps})
                        p->setPowerSupplyHardKnee(c.attack, c.release, c.threshold, c.ratio);
                    const float a = ref.getAttackCoeff(), r = ref.getReleaseCoeff();
                    // For ratio 6.5, k = 1 / 5.5 = 0.1818 and s = 0.8462. An envelope of 0.5 over
                    // the threshold 0.1496 then gives a gain of (0.2992 + 0.1818) * 0.8462 =
                    // 0.407.
                    const float k = c.ratio > 1.f ? 1.f / (c.ratio - 1.f) : 0.f, s = 1.f / (k + 1.f);
                    std::vector<float> want(in.size()), got(in.size());
                    float e = 0.f;
                    for (size_t i = 0; i < in.size(); ++i) {
                        // The gain before the knee feeds the detector and the output alike, so it
                        // shifts where the knee starts and also scales the result.
                        const float x = pre != 0.f ? pre * in[i] : in[i];
                        // Release runs on every sample, and attack then starts from the released
                        // value. Swapping the two would change the envelope.
                        e = e - r * e;
                        const float ax = std::fabs(x);
                        if (ax > e) e += (ax - e) * a;
                        // At the threshold the expression is (1 + k) * s = 1, so the gain does not
                        // jump there. The test for e > 0 matters with a zero threshold, where
                        // silence would otherwise divide by zero.
                        const float g = c.ratio > 1.f && e >= c.threshold && e > 0.f ? (c.threshold / e + k) * s : 1.f;
                        want[i] = g * x;
                    }
                    if (inPlace) got = in;
                    for (size_t off = 0, j = 0; off < in.size(); ++j) {
                        // Call lengths go 1, 38, 75, 112, 149, 36 and so on, at most 150, so both
                        // very short and odd-sized calls occur.
                        const unsigned n = unsigned(std::min<size_t>(in.size() - off, 1 + (j * 37) % 150));
                        const float* from = (inPlace ? got.data() : in.data()) + off;
                        if (pre != 0.f) ps.processHardKnee(from, got.data() + off, n, pre);
                        else ps.processHardKnee(from, got.data() + off, n);
                        off += n;
                    }
                    EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(float)))
                        << fs << " " << c.ratio << " " << inPlace << " " << pre;
                    // Equal samples do not prove equal state: with the knee out of force the
                    // envelope never reaches the output, so it is compared separately.
                    const float env = ps.getEnvelope();
                    EXPECT_EQ(0, std::memcmp(&e, &env, sizeof e));
                }
}

// Two supplies on one pass give each the bits of its own call, in either instruction form,
// whatever the call lengths, in place or not, at every rate.
TEST(PowerSupply, PairIsEachSupplyAlone) {
    // The switch between instruction forms is a static shared by all supplies. The destructor puts
    // it back even when a failed ASSERT leaves the test early.
    struct Restore {
        bool was = PowerSupply::vexPair;
        ~Restore() { PowerSupply::vexPair = was; }
    } restore;
    struct Case {
        float attackA, releaseA, thresholdA, ratioA, preA, attackB, releaseB, thresholdB, ratioB, preB;
    } cases[] = {{0.005f, 0.075f, 0.14962357f, 6.5f, 0.29616f, 0.005f, 0.075f, 0.14962357f, 6.5f, 0.8f},
                 {0.0001f, 0.02f, 0.3f, 2.f, 1.f, 0.01f, 0.1f, 0.05f, 9.f, 0.03f}};
    for (bool vex : {true, false})
        for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
            for (const Case& c : cases)
                for (bool inPlace : {false, true}) {
                    test::RateGuard rate(fs);
                    PowerSupply::vexPair = vex;
                    const size_t len = 5000;
                    std::vector<float> inA(len), inB(len);
                    // The two inputs differ in frequency, phase and level, so a mix-up between the
                    // sides changes the result even in the first case, where both knees are set
                    // alike.
                    for (size_t i = 0; i < len; ++i) {
                        inA[i] = std::sin(0.013f * float(i)) * (0.2f + 0.8f * float(i % 1500) / 1500.f);
                        inB[i] = 0.7f * std::sin(0.0071f * float(i) + 1.f) * float(i % 900) / 900.f;
                    }
                    PowerSupply a, b, soloA, soloB;
                    for (PowerSupply* p : {&a, &soloA})
                        p->setPowerSupplyHardKnee(c.attackA, c.releaseA, c.thresholdA, c.ratioA);
                    for (PowerSupply* p : {&b, &soloB})
                        p->setPowerSupplyHardKnee(c.attackB, c.releaseB, c.thresholdB, c.ratioB);
                    std::vector<float> wantA(len), wantB(len), gotA = inA, gotB = inB;
                    for (size_t off = 0, j = 0; off < len; ++j) {
                        const unsigned n = unsigned(std::min<size_t>(len - off, 1 + (j * 37) % 150));
                        // The single supplies read the untouched inputs, so their results stay
                        // valid when the pair overwrites its own buffers.
                        soloA.processHardKnee(inA.data() + off, wantA.data() + off, n, c.preA);
                        soloB.processHardKnee(inB.data() + off, wantB.data() + off, n, c.preB);
                        const float* fromA = (inPlace ? gotA.data() : inA.data()) + off;
                        const float* fromB = (inPlace ? gotB.data() : inB.data()) + off;
                        // True means the pair did the work for both sides. On false the outputs
                        // would not be the pair's, and the comparison would mean nothing.
                        ASSERT_TRUE(PowerSupply::processHardKneePair(a, b, fromA, gotA.data() + off, fromB,
                                                                     gotB.data() + off, n, c.preA, c.preB));
                        off += n;
                    }
                    EXPECT_EQ(0, std::memcmp(wantA.data(), gotA.data(), len * sizeof(float))) << vex << " " << fs;
                    EXPECT_EQ(0, std::memcmp(wantB.data(), gotB.data(), len * sizeof(float))) << vex << " " << fs;
                }
    // A knee out of force on either side: the pair declines.
    PowerSupply a, b;
    // Ratio 1 puts the first knee out of force while the second is valid; one such side is enough
    // for a refusal.
    a.setPowerSupplyHardKnee(0.005f, 0.075f, 0.3f, 1.f);
    b.setPowerSupplyHardKnee(0.005f, 0.075f, 0.3f, 4.f);
    float x[4] = {0.5f, 0.5f, 0.5f, 0.5f}, y[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_FALSE(PowerSupply::processHardKneePair(a, b, x, x, y, y, 4, 1.f, 1.f));
}

// The in-place pair without gains gives each supply's own unscaled call, odd values included,
// and falls back to one call each when either knee is out of force.
TEST(PowerSupply, InPlacePairIsEachUnscaledCall) {
    struct Restore {
        bool was = PowerSupply::vexPair;
        ~Restore() { PowerSupply::vexPair = was; }
    } restore;
    struct Case {
        // The last three rows put the first, the second and then both knees out of force at ratio
        // 1.
        float ratioA, ratioB;
    } cases[] = {{6.5f, 3.f}, {1.f, 4.f}, {4.f, 1.f}, {1.f, 1.f}};
    // Denormals of both signs, both zeros, levels far over the knee and a tiny normal value. A
    // form that flushes denormals or drops the sign of zero would differ in its bytes.
    const float odd[] = {1e-40f, -1e-40f, -0.f, 0.f, 30.f, -30.f, 1e-30f};
    for (bool vex : {true, false})
        for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
            for (const Case& c : cases) {
                test::RateGuard rate(fs);
                PowerSupply::vexPair = vex;
                const size_t len = 4000;
                std::vector<float> inA(len), inB(len);
                for (size_t i = 0; i < len; ++i) {
                    inA[i] = 1.3f * std::sin(0.011f * float(i)) * float(i % 1300) / 1300.f;
                    inB[i] = 0.9f * std::sin(0.0053f * float(i) + 2.f) * float(i % 700) / 700.f;
                    // The spacings 97 and 89 and the offset of 3 place the odd values at mostly
                    // different positions on the two sides, so one side often has an odd value
                    // beside an ordinary one.
                    if (i % 97 == 0) inA[i] = odd[(i / 97) % 7];
                    if (i % 89 == 0) inB[i] = odd[(i / 89 + 3) % 7];
                }
                PowerSupply a, b, soloA, soloB;
                for (PowerSupply* p : {&a, &soloA}) p->setPowerSupplyHardKnee(0.005f, 0.075f, 0.15f, c.ratioA);
                for (PowerSupply* p : {&b, &soloB}) p->setPowerSupplyHardKnee(0.0002f, 0.03f, 0.1f, c.ratioB);
                std::vector<float> wantA = inA, wantB = inB, gotA = inA, gotB = inB;
                for (size_t off = 0, j = 0; off < len; ++j) {
                    const unsigned n = unsigned(std::min<size_t>(len - off, 1 + (j * 41) % 130));
                    soloA.processHardKnee(wantA.data() + off, wantA.data() + off, n);
                    soloB.processHardKnee(wantB.data() + off, wantB.data() + off, n);
                    // This form takes no gains, and the caller has nothing to fall back on: with a
                    // knee out of force the call itself must still process both sides.
                    PowerSupply::processHardKneePair(a, b, gotA.data() + off, gotB.data() + off, n);
                    off += n;
                }
                EXPECT_EQ(0, std::memcmp(wantA.data(), gotA.data(), len * sizeof(float))) << vex << " " << fs;
                EXPECT_EQ(0, std::memcmp(wantB.data(), gotB.data(), len * sizeof(float))) << vex << " " << fs;
                // With ratio 1 the signal passes unchanged, so a fallback that skipped the
                // envelope update would show up here and not in the samples.
                const float ea = a.getEnvelope(), wa = soloA.getEnvelope();
                const float eb = b.getEnvelope(), wb = soloB.getEnvelope();
                EXPECT_EQ(0, std::memcmp(&ea, &wa, sizeof ea));
                EXPECT_EQ(0, std::memcmp(&eb, &wb, sizeof eb));
            }
}
