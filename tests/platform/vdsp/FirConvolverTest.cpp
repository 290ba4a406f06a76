// The streaming convolver against a double-precision direct convolution: every length, forced
// partition, block pattern and in-place use must give the same stream.
#include "platform/vdsp/FirConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace {

std::vector<float> noise(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = float(double(seed) / 4294967296.0) - 0.5f;
    }
    return v;
}

// y[t] = sum_k h(t)[k] x[t-k], where the taps switch from h0 to h1 at sample `at`.
std::vector<double> reference(const std::vector<float>& x, const std::vector<float>& h0, const std::vector<float>& h1,
                              size_t at)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t) {
        const auto& h = t < at ? h0 : h1;
        double acc = 0.0;
        for (size_t k = 0; k < h.size() && k <= t; ++k) acc += double(h[k]) * double(x[t - k]);
        y[t] = acc;
    }
    return y;
}

struct Case {
    int length;
    int partition; // -1 direct, 0 automatic, else forced
};

TEST(FirConvolver, MatchesDirectConvolutionForEveryMethodAndBlockPattern)
{
    const Case cases[] = {{1, 0}, {7, -1}, {191, 0}, {512, 0}, {557, 0}, {557, -1}, {557, 16},
                          {1025, 0}, {4608, 0}, {4608, 256}, {100, 64}, {129, 64}};
    const int patterns[][4] = {{128, 128, 128, 128}, {16, 16, 16, 16}, {1, 63, 200, 5}, {4097, 3, 1, 999}};
    const size_t total = 12000, at = 7001;
    const auto x = noise(total, 1);
    for (const Case& c : cases) {
        const auto h0 = noise(size_t(c.length), 2), h1 = noise(size_t(c.length), 3);
        const auto want = reference(x, h0, h1, at);
        double ref2 = 0.0;
        for (double v : want) ref2 += v * v;
        for (const auto& pattern : patterns) {
            for (bool inPlace : {false, true}) {
                FirConvolver conv;
                conv.setLength(c.length, c.partition);
                conv.setTaps(h0.data());
                std::vector<float> buf = x, out(total, 0.f);
                size_t pos = 0;
                int step = 0;
                while (pos < total) {
                    if (pos == at) conv.setTaps(h1.data());
                    size_t n = size_t(pattern[step++ % 4]);
                    n = std::min(n, total - pos);
                    if (pos < at) n = std::min(n, at - pos);
                    float* dst = inPlace ? buf.data() + pos : out.data() + pos;
                    conv.process(buf.data() + pos, dst, int(n));
                    pos += n;
                }
                const auto& got = inPlace ? buf : out;
                double err2 = 0.0, worst = 0.0;
                for (size_t i = 0; i < total; ++i) {
                    const double e = double(got[i]) - want[i];
                    err2 += e * e;
                    worst = std::max(worst, std::fabs(e));
                }
                const double scale = std::sqrt(ref2 / double(total));
                EXPECT_LT(std::sqrt(err2 / ref2), 1e-6)
                    << "L " << c.length << " partition " << conv.partition() << " first block " << pattern[0];
                EXPECT_LT(worst, 2e-5 * scale) << "L " << c.length << " partition " << conv.partition();
            }
        }
    }
}

TEST(FirConvolver, ShortCallsAndFedStretchesGiveTheStreamOfOneCall)
{
    // Short calls take their own direct kernel and feed() skips the output: neither may move a
    // bit of the stream one long call makes.
    const Case cases[] = {{100, -1}, {64, -1}, {80, -1}, {176, -1}, {512, 0}, {2048, 0}, {557, 16}, {4608, 0}, {3000, 256}};
    const int patterns[][5] = {{16, 7, 1, 9, 8},   {3, 64, 13, 130, 16}, {16, 16, 8, 8, 16},
                               {8, 16, 16, 16, 8}, {15, 14, 15, 1, 14}};
    const auto x = noise(9000, 6);
    for (const Case& c : cases) {
        const auto h = noise(size_t(c.length), 7);
        FirConvolver whole, part;
        for (FirConvolver* f : {&whole, &part}) {
            f->setLength(c.length, c.partition);
            f->setTaps(h.data());
        }
        std::vector<float> want(x.size()), got(x.size());
        whole.process(x.data(), want.data(), int(x.size()));
        for (const auto& pattern : patterns) {
            part.clearHistory();
            std::vector<bool> fed(x.size(), false);
            size_t pos = 0;
            for (int step = 0; pos < x.size(); ++step) {
                const size_t n = std::min(size_t(pattern[step % 5]), x.size() - pos);
                // Every third call of the first two thirds only feeds.
                if (step % 3 == 2 && pos < 6000) {
                    part.feed(x.data() + pos, int(n));
                    std::fill(fed.begin() + long(pos), fed.begin() + long(pos + n), true);
                } else {
                    part.process(x.data() + pos, got.data() + pos, int(n));
                }
                pos += n;
            }
            for (size_t i = 0; i < x.size(); ++i) {
                if (fed[i]) continue;
                ASSERT_EQ(got[i], want[i]) << "L " << c.length << " at " << i << " first " << pattern[0];
            }
        }
    }
}

TEST(FirConvolver, NewTapsInShortCallsGiveTheStreamOfLongCalls)
{
    // The short calls carry partial sums from call to call: new taps must not reuse them.
    const Case cases[] = {{512, 0}, {4608, 0}, {3000, 256}, {128, -1}};
    const auto x = noise(6000, 8);
    const size_t at = 2995;
    for (const Case& c : cases) {
        const auto h0 = noise(size_t(c.length), 9), h1 = noise(size_t(c.length), 10);
        FirConvolver whole, part;
        for (FirConvolver* f : {&whole, &part}) {
            f->setLength(c.length, c.partition);
            f->setTaps(h0.data());
        }
        std::vector<float> want(x.size()), got(x.size());
        whole.process(x.data(), want.data(), int(at));
        whole.setTaps(h1.data());
        whole.process(x.data() + at, want.data() + at, int(x.size() - at));
        for (size_t pos = 0; pos < x.size();) {
            if (pos == at) part.setTaps(h1.data());
            size_t n = std::min<size_t>(pos % 3 ? 15 : 16, x.size() - pos);
            if (pos < at) n = std::min(n, at - pos);
            part.process(x.data() + pos, got.data() + pos, int(n));
            pos += n;
        }
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(got[i], want[i]) << "L " << c.length << " at " << i;
    }
}

TEST(FirConvolver, ClearHistoryAndCopiesStartFresh)
{
    const auto h = noise(900, 4), x = noise(3000, 5);
    FirConvolver a;
    a.setLength(900);
    a.setTaps(h.data());
    std::vector<float> first(x.size()), second(x.size()), copied(x.size());
    a.process(x.data(), first.data(), int(x.size()));
    FirConvolver b = a;
    a.clearHistory();
    a.process(x.data(), second.data(), int(x.size()));
    b.process(x.data(), copied.data(), int(x.size()));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, copied);
    EXPECT_GT(a.partition(), 0);
}

TEST(FirConvolver, EmptyFilterGivesSilenceAndRejectsBadPartitions)
{
    FirConvolver c;
    std::vector<float> buf(64, 1.f);
    c.process(buf.data(), buf.data(), 64);
    for (float v : buf) EXPECT_EQ(v, 0.f);
    for (int bad : {3, 8, 100, 1024}) {
        c.setLength(512, bad);
        EXPECT_EQ(c.partition(), 0) << bad; // below 16, not a power of two, or not shorter than L
    }
    c.setLength(0);
    EXPECT_EQ(c.length(), 0);
}

} // namespace

TEST(FirConvolver, FusedSumsAreAsCloseToExactAsThePlainOnes)
{
    // Fused multiply-adds round once per tap instead of twice: against a double-precision
    // convolution their error must be no larger than the plain form's, in both parts.
    const bool had = FirConvolver::fused();
    FirConvolver::setFused(true);
    if (!FirConvolver::fused()) GTEST_SKIP() << "no AVX2 and FMA here";
    const Case cases[] = {{100, -1}, {557, -1}, {512, 0}, {1025, 0}, {2048, 0}, {4608, 0}};
    const auto x = noise(20000, 11);
    for (const Case& c : cases) {
        const auto h = noise(size_t(c.length), 12);
        const auto want = reference(x, h, h, x.size());
        double err[2] = {};
        for (int mode = 0; mode < 2; ++mode) {
            FirConvolver::setFused(mode == 1);
            FirConvolver conv;
            conv.setLength(c.length, c.partition);
            conv.setTaps(h.data());
            std::vector<float> out(x.size());
            for (size_t pos = 0; pos < x.size(); pos += 100) conv.process(x.data() + pos, out.data() + pos, 100);
            double e2 = 0.0, r2 = 0.0;
            for (size_t i = 0; i < x.size(); ++i) {
                e2 += (double(out[i]) - want[i]) * (double(out[i]) - want[i]);
                r2 += want[i] * want[i];
            }
            err[mode] = std::sqrt(e2 / r2);
        }
        EXPECT_LE(err[1], err[0] * 1.05) << "L " << c.length << " plain " << err[0] << " fused " << err[1];
        std::printf("L %d partition %d: plain %.3g fused %.3g\n", c.length, c.partition, err[0], err[1]);
    }
    FirConvolver::setFused(had);
}

// Followers that take a leader's input spectra give the stream they give alone, bit for bit:
// the same input or another, the leader cleared or not run for a while, every call pattern.
TEST(FirConvolver, FollowersGiveTheirOwnStreamBitForBit)
{
    struct Follow {
        const char* what;
        bool sameInput;
        int length;
        int skipLeader; // calls the leader sits out (0: none)
    };
    const Follow cases[] = {{"same input", true, 2048, 0},    {"same input, other length", true, 557, 0},
                            {"another input", false, 2048, 0}, {"leader sits out", true, 2048, 3},
                            {"short follower", true, 300, 0}};
    const int pattern[] = {16, 16, 128, 1, 63, 200, 5, 64};
    const size_t total = 9000;
    const auto x = noise(total, 11), other = noise(total, 12);
    for (const Follow& c : cases) {
        SCOPED_TRACE(c.what);
        const auto hl = noise(2048, 13), hf = noise(size_t(c.length), 14);
        FirConvolver leader, follower, alone;
        leader.setLength(2048);
        leader.setTaps(hl.data());
        for (FirConvolver* f : {&follower, &alone}) {
            f->setLength(c.length);
            f->setTaps(hf.data());
        }
        follower.follow(&leader);
        const auto& in = c.sameInput ? x : other;
        std::vector<float> yl(total), yf(total), ya(total);
        size_t pos = 0;
        for (int call = 0; pos < total; ++call) {
            const int n = int(std::min(total - pos, size_t(pattern[call % 8])));
            if (call == 40) {
                leader.clearHistory();
                follower.clearHistory();
                alone.clearHistory();
            }
            if (c.skipLeader == 0 || call % 10 >= c.skipLeader) leader.process(x.data() + pos, yl.data() + pos, n);
            follower.process(in.data() + pos, yf.data() + pos, n);
            alone.process(in.data() + pos, ya.data() + pos, n);
            pos += size_t(n);
        }
        EXPECT_EQ(0, std::memcmp(yf.data(), ya.data(), sizeof(float) * total));
    }
}

// Two followers of one leader whose next tails the leader makes ahead give the streams they give
// alone, bit for bit, while they are reloaded, fed, cleared, sit out or hear another input, the
// leader is cleared or sits out, and the calls come in the HD cabinet's order or another.
TEST(FirConvolver, PeersGiveTheirOwnStreamBitForBit)
{
    // At most one block end of 64 a call, as the HD cabinet makes them, but for a stretch.
    const int pattern[] = {15, 14, 15, 64, 14, 40, 1, 50, 15, 7};
    const size_t total = 60000;
    const auto x = noise(total, 21), other = noise(total, 22);
    const auto hl = noise(2048, 23), h1 = noise(2048, 24), h2 = noise(2048, 25), h3 = noise(2048, 26);
    for (const int secondLength : {2048, 1500}) {
        SCOPED_TRACE(secondLength);
        FirConvolver leader, a, b, aloneA, aloneB;
        leader.setLength(2048);
        leader.setTaps(hl.data());
        for (FirConvolver* f : {&a, &aloneA}) {
            f->setLength(2048);
            f->setTaps(h1.data());
        }
        for (FirConvolver* f : {&b, &aloneB}) {
            f->setLength(secondLength);
            f->setTaps(h2.data());
        }
        a.follow(&leader);
        b.follow(&leader);
        std::vector<float> yl(total), ya(total), yb(total), za(total), zb(total);
        size_t pos = 0;
        for (int call = 0; pos < total; ++call) {
            const int n = int(std::min(total - pos, size_t(call >= 1400 && call < 1420 ? 300 : pattern[call % 10])));
            const float* in = x.data() + pos;
            // a: reloaded, cleared, fed for a while, another input for a while.
            const bool aFed = call >= 300 && call < 320;
            const float* inA = call >= 500 && call < 530 ? other.data() + pos : in;
            if (call == 400) {
                a.clearHistory();
                aloneA.clearHistory();
            }
            if (call == 900) leader.clearHistory();
            // b is fed now and then and sits out once; the leader sits out later; the order
            // turns for a while.
            const bool bFed = call % 97 < 5, bRuns = call < 1600 || call >= 1606;
            const bool leaderRuns = call < 1000 || call % 13 >= 3;
            const bool leaderLast = call >= 1200 && call < 1300;
            if (leaderRuns && !leaderLast) leader.process(in, yl.data() + pos, n);
            // Reloaded after the leader made its next tail ahead (each pattern's 64 ends a block).
            if (call == 123 || call == 703) {
                a.setTaps(call == 123 ? h3.data() : h1.data());
                aloneA.setTaps(call == 123 ? h3.data() : h1.data());
            }
            if (aFed) {
                a.feed(inA, n);
                aloneA.feed(inA, n);
            } else {
                a.process(inA, ya.data() + pos, n);
                aloneA.process(inA, za.data() + pos, n);
            }
            if (bRuns && bFed) {
                b.feed(in, n);
                aloneB.feed(in, n);
            } else if (bRuns) {
                b.process(in, yb.data() + pos, n);
                aloneB.process(in, zb.data() + pos, n);
            }
            if (leaderRuns && leaderLast) leader.process(in, yl.data() + pos, n);
            pos += size_t(n);
        }
        EXPECT_EQ(0, std::memcmp(ya.data(), za.data(), sizeof(float) * total));
        EXPECT_EQ(0, std::memcmp(yb.data(), zb.data(), sizeof(float) * total));
    }
}

TEST(FirConvolver, PairAndShortCallsOfAnyLengthGiveTheStreamOfOneCall)
{
    // The cabinets' lengths at 32000/44100, 48000, 88200 and 96000 Hz, then longer partitions.
    // Each filter of a pair in place, and a third filter alone out of place, against one call
    // per stream; the pair's second filter has its own taps or the first's, or follows the first.
    const Case cases[] = {{471, 0}, {512, 0}, {942, 0}, {1025, 0}, {2048, 0}, {4608, 0}, {3000, 256}, {64, -1}, {144, -1}};
    const std::vector<int> patterns[] = {{16}, {7}, {1, 2, 3, 4, 5, 6, 7, 8}, {16, 8, 16, 3, 16, 16, 5},
                                         {9, 16, 1, 16, 16, 16, 15, 16}, {128, 16, 7, 16, 16, 2, 64}};
    enum class Second { OwnTaps, SameTaps, Follows };
    const size_t total = 7000;
    const auto xa = noise(total, 15), xb = noise(total, 16);
    for (const Case& c : cases) {
        const auto ha = noise(size_t(c.length), 17), hb = noise(size_t(c.length), 18);
        for (Second second : {Second::OwnTaps, Second::SameTaps, Second::Follows}) {
            const auto& h2 = second == Second::OwnTaps ? hb : ha;
            const auto& in2 = second == Second::Follows ? xa : xb;
            FirConvolver wholeA, wholeB;
            for (auto [f, h] : {std::pair{&wholeA, &ha}, std::pair{&wholeB, &h2}}) {
                f->setLength(c.length, c.partition);
                f->setTaps(h->data());
            }
            std::vector<float> wantA(total), wantB(total);
            wholeA.process(xa.data(), wantA.data(), int(total));
            wholeB.process(in2.data(), wantB.data(), int(total));
            for (const auto& pattern : patterns) {
                FirConvolver a, b, alone;
                for (auto [f, h] : {std::pair{&a, &ha}, std::pair{&b, &h2}, std::pair{&alone, &ha}}) {
                    f->setLength(c.length, c.partition);
                    f->setTaps(h->data());
                }
                if (second == Second::Follows) b.follow(&a);
                std::vector<float> ya = xa, yb = in2, yalone(total);
                size_t pos = 0;
                for (size_t call = 0; pos < total; ++call) {
                    const int n = int(std::min(total - pos, size_t(pattern[call % pattern.size()])));
                    FirConvolver::processPair(a, b, ya.data() + pos, yb.data() + pos, n);
                    alone.process(xa.data() + pos, yalone.data() + pos, n);
                    pos += size_t(n);
                }
                for (size_t i = 0; i < total; ++i) {
                    ASSERT_EQ(ya[i], wantA[i]) << "L " << c.length << " first " << pattern[0] << " at " << i;
                    ASSERT_EQ(yb[i], wantB[i]) << "L " << c.length << " first " << pattern[0] << " at " << i;
                    ASSERT_EQ(yalone[i], wantA[i]) << "L " << c.length << " first " << pattern[0] << " at " << i;
                }
            }
        }
    }
}

TEST(FirConvolver, WideFormsGiveTheEightLaneBits)
{
    // The sixteen-lane steady calls against the eight-lane ones, bit for bit:
    // pairs of equal and unequal head lengths (the cabinets' lengths at every rate, then longer
    // partitions), in place as pairs and out of place alone, calls of 1..16, 128 and ragged runs.
    if (!FirConvolver::fused()) GTEST_SKIP() << "no fused sums on this machine";
    const bool wasWide = FirConvolver::wide();
    FirConvolver::setWide(true);
    if (!FirConvolver::wide()) GTEST_SKIP() << "no sixteen-lane forms on this machine";
    const std::pair<Case, Case> pairs[] = {{{471, 0}, {471, 0}},  {{512, 0}, {942, 0}},    {{1025, 0}, {2048, 0}},
                                           {{4608, 0}, {512, 0}}, {{3000, 256}, {4608, 0}}, {{942, 0}, {3000, 256}}};
    const std::vector<int> patterns[] = {{16},
                                         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                         {16, 16, 16, 128, 16, 7, 16, 16, 16, 3},
                                         {16, 13, 16, 16, 33, 16, 16, 16, 16, 16, 5}};
    const size_t total = 9000;
    const auto xa = noise(total, 21), xb = noise(total, 22);
    for (const auto& [ca, cb] : pairs) {
        const auto ha = noise(size_t(ca.length), 23), hb = noise(size_t(cb.length), 24);
        for (const auto& pattern : patterns) {
            std::vector<float> got[2][3];
            for (int wide = 0; wide < 2; ++wide) {
                FirConvolver::setWide(wide == 1);
                FirConvolver a, b, alone;
                for (auto [f, c, h] : {std::tuple{&a, &ca, &ha}, std::tuple{&b, &cb, &hb}, std::tuple{&alone, &cb, &hb}}) {
                    f->setLength(c->length, c->partition);
                    f->setTaps(h->data());
                }
                std::vector<float> ya = xa, yb = xb, yalone(total);
                size_t pos = 0;
                for (size_t call = 0; pos < total; ++call) {
                    const int n = int(std::min(total - pos, size_t(pattern[call % pattern.size()])));
                    FirConvolver::processPair(a, b, ya.data() + pos, yb.data() + pos, n);
                    alone.process(xb.data() + pos, yalone.data() + pos, n);
                    pos += size_t(n);
                }
                got[wide][0] = ya;
                got[wide][1] = yb;
                got[wide][2] = yalone;
            }
            for (int s = 0; s < 3; ++s)
                for (size_t i = 0; i < total; ++i)
                    ASSERT_EQ(std::memcmp(&got[1][s][i], &got[0][s][i], sizeof(float)), 0)
                        << "L " << ca.length << "/" << cb.length << " first " << pattern[0] << " stream " << s << " at "
                        << i;
        }
    }
    FirConvolver::setWide(wasWide);
}
