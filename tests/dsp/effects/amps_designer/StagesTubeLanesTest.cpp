#include "dsp/effects/amps_designer/DesignerTubeLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<float> signal(int n, uint32_t seed) {
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(double(seed) / 4294967296.0) * 2.f - 1.f;
    }
    // Values whose sign, size or class a lane could lose.
    const float special[] = {-0.f, 0.f, 1e-41f, -1e-41f, std::numeric_limits<float>::infinity(), 3.4e38f};
    for (size_t i = 0; i < std::size(special) && i * 7 < x.size(); ++i) x[i * 7] = special[i];
    return x;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // Empty vectors may hold no buffer at all: memcmp must not see their null pointers.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

// The level glide over calls of uneven lengths gives, sample for sample, the bits of the
// per-sample recursion, while it glides, once it has settled, and from a target met exactly.
TEST(TubeLanes, LevelGlideKeepsThePerSampleBitsOverAnyCalls) {
    struct Case {
        float g0, G;
        double k;
    };
    const Case cases[] = {{0.4f, 1.f, 0.005}, {1.f, 0.25f, 0.005}, {0.4f, 1.7f, 0.01}, {2.f, 2.f, 0.005}, {0.f, 0.f, 0.02},
                          {-0.f, 0.f, 0.005}, {1e-30f, 0.f, 0.5}};
    const int lengths[] = {1, 7, 16, 3, 128, 5, 64, 33, 4, 2048};
    for (const Case& c : cases) {
        SCOPED_TRACE("g0 " + std::to_string(c.g0) + " G " + std::to_string(c.G));
        int total = 0;
        for (int n : lengths) total += n;
        const std::vector<float> x = signal(total, 7u);
        std::vector<float> want = x, got = x;
        double g = c.g0;
        for (float& v : want) {
            g = double(float(g + c.k * (double(c.G) - g)));
            v = float(v * g);
        }
        float m = c.g0;
        int pos = 0;
        for (int n : lengths) {
            m = float(Designer::glideLevel(got.data() + pos, n, m, c.G, c.k));
            pos += n;
        }
        EXPECT_TRUE(sameBits(want, got));
        const float last = float(g);
        EXPECT_EQ(std::memcmp(&m, &last, sizeof m), 0);
    }
}

// The push-pull mirror and the difference of the two tubes at every length around the lanes.
TEST(TubeLanes, MirrorAndDifferenceAreTheScalarOperations) {
    for (int n = 0; n <= 37; ++n) {
        const std::vector<float> a = signal(n, 11u), b = signal(n, 5u);
        std::vector<float> neg(static_cast<size_t>(n)), want(static_cast<size_t>(n));
        Designer::negateInto(a.data(), neg.data(), n);
        for (int i = 0; i < n; ++i) want[size_t(i)] = -a[size_t(i)];
        EXPECT_TRUE(sameBits(neg, want)) << n;
        std::vector<float> diff = a;
        Designer::subtractFrom(diff.data(), b.data(), n);
        for (int i = 0; i < n; ++i) want[size_t(i)] = a[size_t(i)] - b[size_t(i)];
        EXPECT_TRUE(sameBits(diff, want)) << n;
    }
}

// Two DC blockers in one pass give each blocker's own bits over calls of uneven lengths (short
// of a row of four, rows and a tail), in place and into other buffers, at every rate's corner,
// with the two sides' corners and histories apart.
TEST(TubeLanes, DcBlockerPairGivesEachBlockersBits) {
    const float rates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};
    const int lengths[] = {1, 2, 3, 4, 5, 7, 8, 16, 13, 32, 256, 6, 128, 1, 33};
    int total = 0;
    for (int n : lengths) total += n;
    for (float fs : rates)
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            SCOPED_TRACE(testing::Message() << fs << (inPlace ? " in place" : " apart"));
            LibCommon::sampleRate = fs;
            FiltOnePole wantA, wantB, gotA, gotB;
            wantA.DCBlockSetFc(20.f);
            gotA.DCBlockSetFc(20.f);
            wantB.DCBlockSetFc(10.f);
            gotB.DCBlockSetFc(10.f);
            // Finite input: an infinity would leave every later sample NaN.
            std::vector<float> xa = signal(total, 3u), xb = signal(total, 11u);
            for (auto* x : {&xa, &xb})
                for (float& v : *x)
                    if (!std::isfinite(v)) v = 0.75f;
            std::vector<float> ya(xa.size()), yb(xb.size()), za = xa, zb = xb;
            // Histories apart before the pair runs.
            const std::vector<float> warm = signal(9, 5u);
            std::vector<float> scratch(warm.size());
            wantB.DCBlockProcess(warm.data(), scratch.data(), 9);
            gotB.DCBlockProcess(warm.data(), scratch.data(), 9);
            int pos = 0;
            for (int n : lengths) {
                wantA.DCBlockProcess(xa.data() + pos, ya.data() + pos, n);
                wantB.DCBlockProcess(xb.data() + pos, yb.data() + pos, n);
                float* oa = za.data() + pos;
                float* ob = zb.data() + pos;
                std::vector<float> sa(xa.begin() + pos, xa.begin() + pos + n), sb(xb.begin() + pos, xb.begin() + pos + n);
                if (inPlace) Designer::dcBlockPair(gotA, oa, oa, gotB, ob, ob, n);
                else Designer::dcBlockPair(gotA, sa.data(), oa, gotB, sb.data(), ob, n);
                pos += n;
            }
            EXPECT_TRUE(sameBits(ya, za));
            EXPECT_TRUE(sameBits(yb, zb));
            // The next sample shows both histories (x1 and y1).
            const float probe[1] = {0.25f};
            std::vector<float> pa(2), pb(2);
            wantA.DCBlockProcess(probe, &pa[0], 1);
            gotA.DCBlockProcess(probe, &pa[1], 1);
            wantB.DCBlockProcess(probe, &pb[0], 1);
            gotB.DCBlockProcess(probe, &pb[1], 1);
            EXPECT_EQ(std::memcmp(&pa[0], &pa[1], sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(&pb[0], &pb[1], sizeof(float)), 0);
        }
}

// The two channels' tube curves in one call: each side the bits of its own curve's call, on
// lengths of whole groups of eight (one loop) and not (each alone), curves apart.
TEST(TubeLanes, Poly4PairGivesEachCurvesBits) {
    AudioNonLinearCurve a, b;
    a.setPoly4Bias(1.5f, 2.f, 0.1f, -0.5f, 0.4f, 0.f, 1.f, 0.5f, 0.25f, 0.125f);
    b.setPoly4Bias(3.f, 0.7f, -0.2f, -0.9f, 0.8f, 0.f, 0.9f, -0.3f, 0.2f, -0.05f);
    for (int n : {0, 1, 7, 8, 9, 16, 24, 30, 32, 40, 64, 250, 256}) {
        SCOPED_TRACE(testing::Message() << "length " << n);
        const std::vector<float> xa = signal(n, 7u), xb = signal(n, 19u);
        std::vector<float> wantA(xa.size()), wantB(xb.size()), gotA = xa, gotB = xb;
        a.vDSP_poly4BiasProcess(xa.data(), wantA.data(), n);
        b.vDSP_poly4BiasProcess(xb.data(), wantB.data(), n);
        Designer::poly4Pair(a, gotA.data(), b, gotB.data(), n);
        EXPECT_TRUE(sameBits(wantA, gotA));
        EXPECT_TRUE(sameBits(wantB, gotB));
    }
}

// The power tubes' pushing curve less the pulling one: the one-pass forms against the three
// passes written out (the pull fed the negation or silence), each stage alone and two together
// with their modes apart, on whole groups of eight and not.
TEST(TubeLanes, PushPullGivesTheThreePassesBits) {
    AudioNonLinearCurve p[2], q[2];
    p[0].setRationalBias(1.3f, 0.9f, 0.15f, -0.6f, 1.f, 0.49f, -2.2f, 1.f, -0.65f, 1.36f);
    q[0].setRationalBias(1.1f, 1.2f, 0.05f, -0.7f, 0.9f, 0.45f, -1.9f, 1.f, -0.5f, 1.2f);
    p[1].setRationalBias(2.5f, 0.6f, -0.1f, -0.5f, 0.8f, 0.3f, -1.4f, 1.f, -0.4f, 0.9f);
    q[1].setRationalBias(0.8f, 1.7f, 0.25f, -0.9f, 1.f, 0.52f, -2.4f, 1.f, -0.7f, 1.5f);
    auto threePasses = [&](int k, bool push, std::vector<float> x) {
        std::vector<float> pull(x.size(), 0.f);
        if (push)
            for (size_t i = 0; i < x.size(); ++i) pull[i] = -x[i];
        p[k].vDSP_rationalBiasProcess(x.data(), x.data(), int(x.size()));
        q[k].vDSP_rationalBiasProcess(pull.data(), pull.data(), int(pull.size()));
        for (size_t i = 0; i < x.size(); ++i) x[i] -= pull[i];
        return x;
    };
    for (int n : {0, 1, 7, 8, 9, 16, 24, 30, 32, 40, 64, 250, 256})
        for (int modes = 0; modes < 4; ++modes) {
            const bool pushA = modes & 1, pushB = modes & 2;
            SCOPED_TRACE(testing::Message() << "length " << n << " push " << pushA << pushB);
            const std::vector<float> xa = signal(n, 5u), xb = signal(n, 23u);
            const std::vector<float> wantA = threePasses(0, pushA, xa), wantB = threePasses(1, pushB, xb);
            std::vector<float> gotA = xa, gotB = xb, scratchA(xa.size() + 1), scratchB(xb.size() + 1);
            Designer::pushPull(p[0], q[0], pushA, gotA.data(), scratchA.data(), n);
            EXPECT_TRUE(sameBits(wantA, gotA));
            gotA = xa;
            Designer::pushPullPair(p[0], q[0], pushA, gotA.data(), scratchA.data(), p[1], q[1], pushB, gotB.data(),
                                   scratchB.data(), n);
            EXPECT_TRUE(sameBits(wantA, gotA));
            EXPECT_TRUE(sameBits(wantB, gotB));
        }
}
