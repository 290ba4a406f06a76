/*
 * Checks the phase-vocoder building blocks: crossfade windows, phase wrapping, the sample ring,
 * and two spectral envelope followers, PvSmoothAttack and PvGetSynthInfo. Inputs are synthetic
 * sines from the test support header, fed in blocks through run() or by hand one 64-sample hop at
 * a time. Results are compared with closed formulas, with a step-by-step vector chain, or with the
 * recursion that attack and decay define. Both followers share one envelope check, and each test
 * builds its own objects, so the tests don't depend on order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PvTestSupport.h"
#include "dsp/blocks/pitch/PvCommon.h"
#include "dsp/blocks/pitch/PvGetSynthInfo.h"
#include "dsp/blocks/pitch/PvPitchShiftTable.h"
#include "dsp/blocks/pitch/PvSmoothAttack.h"
#include "dsp/sweep/AllocCounter.h"
#include "platform/vdsp/vDSP.h"
#include "support/LaneWidths.h"

namespace {

using namespace pvtest;

// A steady tone with attack 1 and decay 0.1: every hop the envelope either takes the magnitude
// (when it rises above the envelope) or falls by a tenth toward 1e-6, so it alternates between the
// magnitude and 0.9 times it; which one a hop takes depends on the last bits of the magnitude.
void expectRiseOrDecay(const std::vector<float>& env, size_t from)
{
    // The plateau is taken from the data, so the check doesn't depend on the transform's scaling.
    // Hops before from are left out because the frame is still filling there.
    const float M = *std::max_element(env.begin() + long(from), env.end());
    int decays = 0;
    for (size_t h = from; h + 1 < env.size(); ++h) {
        const bool rise = std::fabs(env[h + 1] - M) < 1e-3f * M;
        // One decay step is env + 0.1 * (1e-6 - env), which is 0.9 * env + 1e-7. From a magnitude
        // of 1 the envelope goes to 0.9 and then, at the next hop, back up to 1.
        const bool decay = std::fabs(env[h + 1] - (0.9f * env[h] + 1e-7f)) < 1e-4f * M;
        ASSERT_TRUE(rise || decay) << h << ": " << env[h] << " -> " << env[h + 1];
        decays += decay;
    }
    // Strict alternation would make about half the hops decays. A quarter leaves room for hops
    // whose last bits fall the other way, yet still fails an envelope that just holds the
    // magnitude.
    EXPECT_GT(decays, int(env.size() - from) / 4);
}

TEST(PvCrossfadeWindows, EveryOverlapLengthFollowsTheRaisedCosine)
{
    for (int L = pv::kOlaMinLength; L <= pv::kOlaMaxLength; ++L) {
        const float* w = pv::ola_window(L);
        ASSERT_EQ(w, pv::ola_window_all(L - pv::kOlaMinLength));
        // The last sample must be exactly 1, while the cosine formula stays slightly below 1 there
        // because its argument is pi * (L - 1) / (L - 0.5). That is why the comparison below stops
        // at L - 2.
        ASSERT_EQ(w[L - 1], 1.0f);
        for (int i : {0, 1, L / 3, L / 2, L - 2})
            ASSERT_NEAR(w[i], 0.5 - 0.5 * std::cos(M_PI * i / (L - 0.5)), 1e-6) << L << " " << i;
    }
    // Out-of-range lengths are clamped to the table.
    EXPECT_EQ(pv::ola_window(100), pv::ola_window(pv::kOlaMinLength));
    EXPECT_EQ(pv::ola_window(5000), pv::ola_window(pv::kOlaMaxLength));
}

TEST(PvPhaseWrap, MapsIntoMinusPiToPi)
{
    std::vector<float> v = {0.f, 3.f, 3.1415926f, -3.1415926f, 4.f, -4.f, 100.f, -100.f, 12345.6f, -7e3f, 1e12f, NAN};
    auto ref = v;
    pv::mapping_phase(v.data(), int(v.size()));
    // The last two inputs, 1e12 and NaN, are left out: a float that large has no meaningful phase
    // left, so it only has to come out finite.
    for (size_t i = 0; i + 2 < v.size(); ++i) {
        EXPECT_GE(v[i], -float(M_PI)) << ref[i];
        EXPECT_LT(v[i], float(M_PI) + 1e-6f) << ref[i];
        // The wrapped value may differ from the input only by whole turns. For example 4 becomes 4
        // - 2 pi = -2.2832, and the difference leaves remainder 0. The tolerance grows with the
        // input since float spacing does: 12345.6 is allowed about 0.012.
        const double back = std::remainder(double(v[i]) - double(ref[i]), 2 * M_PI);
        EXPECT_NEAR(back, 0.0, 1e-3 * std::max(1.0, std::fabs(double(ref[i])) * 1e-3)) << ref[i];
    }
    EXPECT_TRUE(std::isfinite(v[v.size() - 2])); // saturated, not undefined
}

// The propagation step as a chain of vector-layer calls, one rounding at a time: the fused pass
// must give its bits for every count (whole and partial vector groups), NaN and huge values too.
TEST(PvPhaseWrap, FusedPropagationEqualsTheStepByStepChain)
{
    lanewidths::atEveryWidth([] {
        const int n = pv::kFrame / 2;
        // w is the phase a bin's centre frequency gains per bin index over a 64-sample hop, so
        // multiplying a phase deviation by invW turns it into a distance in bins.
        const float w = float(2.0 * M_PI * 64.0 / pv::kFrame), invW = 1.0f / w, toPhase = 1.37f;
        std::vector<float> prev(n), cur(n), expected(n), bins(n), phase(n);
        uint32_t s = 0x1234567u;
        auto next = [&] {
            s = s * 1664525u + 1013904223u;
            return float(double(s) / 4294967296.0 * 40.0 - 20.0);
        };
        for (int k = 0; k < n; ++k) {
            expected[k] = float(k) * w;
            bins[k] = float(k);
            prev[k] = next();
            cur[k] = next();
            phase[k] = next();
        }
        // These entries reach the special paths: NaN, infinity, and -1e12, which is about 1.6e11
        // turns and so doesn't fit the 32-bit turn count.
        cur[5] = NAN;
        prev[9] = INFINITY;
        phase[13] = 3e9f;
        cur[17] = -1e12f;
        auto wrapChain = [](float* v, int count) {
            const float pi = float(M_PI), minusPi = -pi, twoPi = float(2 * M_PI), minusTwoPi = -twoPi,
                        inv = float(1 / (2 * M_PI));
            std::vector<float> q(static_cast<size_t>(count));
            std::vector<int> iq(static_cast<size_t>(count));
            vDSP_vsadd(v, 1, &pi, v, 1, vDSP_Length(count));
            vDSP_vsmul(v, 1, &inv, q.data(), 1, vDSP_Length(count));
            vDSP_vfix32(q.data(), 1, iq.data(), 1, vDSP_Length(count));
            vDSP_vflt32(iq.data(), 1, q.data(), 1, vDSP_Length(count));
            vDSP_vsma(q.data(), 1, &minusTwoPi, v, 1, v, 1, vDSP_Length(count));
            // vfix32 truncates toward zero, so a negative value keeps a negative remainder and
            // needs one more turn. For -4: adding pi gives -0.8584, the turn count is 0, adding 2
            // pi gives 5.4248, and taking pi off gives 2.2832.
            for (int i = 0; i < count; ++i)
                if (v[i] < 0.0f)
                    v[i] += twoPi;
            vDSP_vsadd(v, 1, &minusPi, v, 1, vDSP_Length(count));
        };
        for (int count : {n, n - 3, 7, 1}) {
            std::vector<float> f(static_cast<size_t>(count)), want(phase.begin(), phase.begin() + count), got = want;
            // vDSP_vsub subtracts its first operand from its second, so this is cur - prev and the
            // next line takes the expected advance off it.
            vDSP_vsub(prev.data(), 1, cur.data(), 1, f.data(), 1, vDSP_Length(count));
            vDSP_vsub(expected.data(), 1, f.data(), 1, f.data(), 1, vDSP_Length(count));
            wrapChain(f.data(), count);
            vDSP_vsmul(f.data(), 1, &invW, f.data(), 1, vDSP_Length(count));
            vDSP_vadd(f.data(), 1, bins.data(), 1, f.data(), 1, vDSP_Length(count));
            // Kept before the phase is accumulated: this is the bin's frequency in bins, which
            // binFrequency must return by itself.
            std::vector<float> alone = f;
            vDSP_vsma(f.data(), 1, &toPhase, want.data(), 1, want.data(), 1, vDSP_Length(count));
            wrapChain(want.data(), count);
            // A non-finite phase would carry into each later hop, so the chain restarts it at 0
            // and advancePhase must do likewise.
            for (auto& v : want)
                if (!std::isfinite(v))
                    v = 0.0f;
            pv::advancePhase(prev.data(), cur.data(), expected.data(), bins.data(), invW, toPhase, got.data(), count);
            std::vector<float> freq(static_cast<size_t>(count));
            pv::binFrequency(prev.data(), cur.data(), expected.data(), bins.data(), invW, freq.data(), count);
            for (int k = 0; k < count; ++k) {
                ASSERT_EQ(std::memcmp(&got[size_t(k)], &want[size_t(k)], sizeof(float)), 0) << count << " " << k;
                // The frequencies are not cleaned, so NaN may remain; two NaNs can differ in their
                // bits and are accepted as equal.
                ASSERT_TRUE(std::memcmp(&freq[size_t(k)], &alone[size_t(k)], sizeof(float)) == 0 ||
                            (std::isnan(freq[size_t(k)]) && std::isnan(alone[size_t(k)])))
                    << count << " " << k;
            }
        }
    });
}

TEST(PvRing, WrapsAndKeepsOrder)
{
    pv::Ring r;
    r.allocate(5);
    const float a[] = {1, 2, 3, 4};
    float out[4] = {};
    r.push(a, 3);
    r.pop(out, 2);
    // One sample, 3, is left, so all four fit and the ring holds 3 1 2 3 4. The later pop of four
    // returns 3 1 2 3 and leaves 4.
    r.push(a, 4); // wraps
    EXPECT_EQ(r.size(), 5);
    EXPECT_EQ(r.room(), 0);
    EXPECT_EQ(r.peek(0), 3.0f);
    r.push(a, 2); // full: nothing more goes in
    EXPECT_EQ(r.size(), 5);
    r.pop(out, 4);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[3], 3.0f);
    EXPECT_EQ(r.peek(0), 4.0f);
}

TEST(PvSmoothAttack, SlowAttackSwellsInAtTheHopRate)
{
    const auto x = sine(70000, 441);
    auto level = [&](float attack) {
        PvSmoothAttack s;
        s.setAttack(attack);
        s.setDecay(0.1f);
        const auto y = run([&](const float* in, float* out, int n) { s.process(in, out, n); }, x, {64});
        // The 2048-sample window starts at 63936, so its centre lies 960 samples past the end of
        // hop 1000.
        return levelAt(y, 64000 + 960 - 1024, 2048, 441);
    };
    // 1000 hops of 64 samples with attack 0.001: 1 - (1 - 0.001)^1000 = 63 %.
    EXPECT_NEAR(level(0.001f) / level(1.0f), 0.632, 0.05);
}

TEST(PvSmoothAttack, EnvelopeRisesAtOnceAndFallsByTheDecay)
{
    PvSmoothAttack s;
    s.setAttack(1.0f);
    s.setDecay(0.1f);
    const int peak = 10;
    auto x = sine(20000, 44100.0 * peak / 1024); // on the bin
    std::vector<float> env;
    // One call per hop, so that each envelope step is seen.
    for (int at = 0; at + 64 <= 20000; at += 64) {
        s.process(x.data() + at, x.data() + at, 64);
        env.push_back(s.envelope()[peak]);
    }
    expectRiseOrDecay(env, 100);
    // Silence: once the tone has left the frame every hop loses a tenth of the way to 1e-6.
    std::vector<float> quiet(64 * 40, 0.0f);
    std::vector<float> after;
    for (size_t at = 0; at < quiet.size(); at += 64) {
        s.process(quiet.data() + at, quiet.data() + at, 64);
        after.push_back(s.envelope()[peak]);
    }
    // A 1024-sample frame empties after 16 hops; starting at 20 leaves a margin. Subtracting the
    // 1e-6 floor makes the ratio exactly 0.9.
    for (size_t h = 20; h + 1 < after.size(); ++h)
        ASSERT_NEAR((after[h + 1] - 1e-6f) / (after[h] - 1e-6f), 0.9f, 1e-3f) << h;
    // Coefficients are clamped; NaN is refused.
    s.setAttack(3.0f);
    EXPECT_EQ(s.getAttack(), 1.0f);
    s.setDecay(-1.0f);
    EXPECT_EQ(s.getDecay(), 0.0f);
    s.setAttack(NAN);
    EXPECT_EQ(s.getAttack(), 1.0f);
    // The setter is accepted but the value still reads back as 0.
    s.setSemitone(7);
    EXPECT_EQ(s.getSemitone(), 0.0f);
}

TEST(PvSmoothAttack, ResetEmptiesTheEnvelope)
{
    PvSmoothAttack s;
    auto x = sine(8192, 441);
    s.process(x.data(), x.data(), 8192);
    // Makes sure there is something to clear, otherwise the zeros below would prove nothing.
    ASSERT_GT(s.envelope()[10], 1.0f);
    s.reset();
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(s.envelope()[k], 0.0f);
}

TEST(PvGetSynthInfo, BinsOfASteadySineReportItsFrequency)
{
    for (int block : {64, 100, 1, 4096}) {
        SCOPED_TRACE(block);
        PvGetSynthInfo a;
        const auto x = sine(64 * 16 + 4096, 441);
        // 16 hops fill the frame; each block size runs the same analysis.
        run([&](const float* in, float*, int n) { a.process(in, nullptr, n); }, x, {block});
        ASSERT_GE(a.hops(), 16);
        float f[64], m[64];
        a.getBinTrueFreq(f, 64);
        a.getBinMagnitude(m, 64);
        // 441 Hz lies at bin 10.24. The neighbouring bins see the same partial, so all three must
        // report its frequency and not their own centres, such as 430.7 Hz for bin 10.
        for (int k : {9, 10, 11})
            EXPECT_NEAR(f[k], 441.0f, 0.5f) << k;
        EXPECT_GT(m[10], m[5] * 100);
    }
}

TEST(PvGetSynthInfo, EnvelopeFollowsAttackAndDecay)
{
    PvGetSynthInfo a;
    a.setAttack(1.0f);
    a.setDecay(0.1f);
    auto x = sine(64 * 200, 44100.0 * 10 / 1024);
    std::vector<float> env;
    for (size_t at = 0; at < x.size(); at += 64) {
        a.process(x.data() + at, nullptr, 64);
        float m[64];
        a.getBinMagnitude(m, 64);
        env.push_back(m[10]);
    }
    expectRiseOrDecay(env, 40);
    a.setAttack(NAN);
    a.setDecay(2.0f);
    EXPECT_EQ(a.getAttack(), 1.0f);
    EXPECT_EQ(a.getDecay(), 1.0f);
}

TEST(PvGetSynthInfo, OtherRatesAreResampledWithoutAllocating)
{
    for (float rate : {32000.f, 48000.f, 96000.f}) {
        SCOPED_TRACE(rate);
        PvGetSynthInfo a;
        a.setSampleRate(rate);
        // The rate change and reset come before the counting scope, so any memory they take is not
        // counted.
        a.reset();
        const auto x = sine(int(rate), 441, rate);
        size_t allocations = 0;
        {
            sweep::AllocScope scope;
            for (int block : {4096, 1, 100, 4096, 5000, 64}) {
                // Steps of seven blocks leave gaps in the input, so this pass only counts
                // allocations; the frequency is measured on a second object fed without gaps.
                for (size_t at = 0; at + size_t(block) <= x.size() / 2; at += size_t(block) * 7)
                    a.process(x.data() + at, nullptr, block);
            }
            allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0u);
        // A clean steady tone at the internal rate.
        PvGetSynthInfo b;
        b.setSampleRate(rate);
        b.reset();
        run([&](const float* in, float*, int n) { b.process(in, nullptr, n); }, x, {128});
        float f[64];
        b.getBinTrueFreq(f, 64);
        EXPECT_NEAR(f[10], 441.0f, 1.0f);
    }
}

} // namespace
