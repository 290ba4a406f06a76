#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/resample/RateBridge.h"

namespace {

constexpr float kInternal = 22050.f;

std::vector<float> tone(int n, double hz, double rate) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = float(std::sin(2.0 * M_PI * hz * i / rate));
    return x;
}

// Runs x through down() in blocks of `block`, returning the internal stream.
std::vector<float> downStream(float rate, const std::vector<float>& x, int block) {
    RateBridge b;
    b.setRates(rate, kInternal);
    std::vector<float> out, tmp(size_t(RateBridge::maxInternal(rate, kInternal)));
    for (size_t pos = 0; pos < x.size(); pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), x.size() - pos));
        const int expected = b.count(n);
        const int m = b.down(x.data() + pos, n, tmp.data());
        EXPECT_EQ(m, expected);
        out.insert(out.end(), tmp.begin(), tmp.begin() + m);
    }
    return out;
}

TEST(RateBridge, CountsAreRoundedPositionDifferences) {
    struct Case {
        float rate;
        int first512;
    } cases[] = {{44100.f, 256}, {48000.f, 235}, {88200.f, 128}, {96000.f, 118}, {32000.f, 353}};
    for (const auto& c : cases) {
        RateBridge b;
        b.setRates(c.rate, kInternal);
        std::vector<float> in(512, 0.f), out(size_t(RateBridge::maxInternal(c.rate, kInternal)));
        EXPECT_EQ(b.down(in.data(), 512, out.data()), c.first512) << c.rate;
        // Every later block keeps the running total at round(frames x ratio).
        const double r = double(kInternal) / double(c.rate);
        long total = c.first512;
        for (int k = 2; k <= 400; ++k) {
            total += b.down(in.data(), 512, out.data());
            ASSERT_EQ(total, std::lround(512.0 * k * r)) << c.rate << " block " << k;
        }
    }
}

// The internal stream is the same sample for sample however the host splits its blocks.
TEST(RateBridge, InternalStreamIgnoresBlockLengths) {
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        const auto x = tone(20000, 997.0, rate);
        const auto ref = downStream(rate, x, 4096);
        for (int block : {1, 7, 64, 511}) {
            const auto got = downStream(rate, x, block);
            ASSERT_EQ(got.size(), ref.size()) << rate << " block " << block;
            for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(got[i], ref[i]) << rate << " block " << block << " at " << i;
        }
    }
}

// Down and back up gives the input again, one internal sample late, for tones well inside
// the internal band; the internal stream itself samples the tone at its own rate.
TEST(RateBridge, RoundTripDelaysByOneInternalSample) {
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        const double hz = 200.0;
        const int n = 8192;
        const auto x = tone(n, hz, rate);
        RateBridge b;
        b.setRates(rate, kInternal);
        std::vector<float> mid(size_t(RateBridge::maxInternal(rate, kInternal))), y(static_cast<size_t>(n));
        for (int pos = 0; pos < n; pos += 256) {
            const int m = b.down(x.data() + pos, 256, mid.data());
            // Internal sample k sits half an internal sample after its rounding point.
            b.up(mid.data(), m, y.data() + pos, 256);
        }
        const double lag = double(rate) / double(kInternal); // host samples
        double err = 0.0;
        for (int i = 2000; i < n; ++i) {
            const double want = std::sin(2.0 * M_PI * hz * (double(i) - lag) / rate);
            err = std::max(err, std::fabs(double(y[size_t(i)]) - want));
        }
        EXPECT_LT(err, 0.01) << rate;
    }
}

TEST(RateBridge, ClearRestartsTheStreamAndBadRatesAreRefused) {
    RateBridge b;
    b.setRates(96000.f, kInternal);
    std::vector<float> in(512, 1.f), out(800);
    b.down(in.data(), 300, out.data());
    b.clear();
    EXPECT_EQ(b.count(512), 118);
    for (float bad : {0.f, -44100.f, NAN, INFINITY}) {
        b.setRates(bad, kInternal);
        b.setRates(96000.f, bad);
        EXPECT_EQ(b.count(512), 118) << bad;
    }
    // Zero history after clear: the first internal sample of silence is silent.
    b.clear();
    std::vector<float> zero(512, 0.f);
    const int m = b.down(zero.data(), 512, out.data());
    for (int i = 0; i < m; ++i) EXPECT_EQ(out[size_t(i)], 0.f);
}

// Two bridges run as a pair give what each gives alone, both ways, over ratios below and above
// one, a fractional rate, period ends inside and between blocks, and a ratio change midway.
TEST(RateBridge, PairMatchesEachAlone) {
    struct Case {
        float host, internal, later;
    } cases[] = {{48000.f, 8000.f, 3000.f}, {44100.f, 32000.f, 88200.f}, {44100.f, 2000.f, 44100.f},
                 {44100.5f, 12000.f, 20000.f}, {32000.f, 64000.f, 28000.f}};
    for (const auto& c : cases) {
        RateBridge a, b, a1, b1;
        for (auto* r : {&a, &b, &a1, &b1}) r->setRates(c.host, c.internal);
        const auto xa = tone(6000, 997.0, c.host), xb = tone(6000, 3001.0, c.host);
        const size_t most = size_t(RateBridge::maxInternal(c.host, 2.f * c.host));
        std::vector<float> buf(2 * most + 4), ra(most), rb(most), ya(xa.size()), yb(xa.size()), ya1(xa.size()),
            yb1(xa.size());
        size_t pos = 0;
        int k = 0;
        for (int n : {1, 2, 3, 31, 32, 33, 100, 7, 333, 64, 1000, 5, 2000}) {
            if (k++ == 6)
                for (auto* r : {&a, &b, &a1, &b1}) r->setRates(c.host, c.later);
            n = int(std::min<size_t>(size_t(n), xa.size() - pos));
            ASSERT_TRUE(a.inLockstep(b));
            const int m = RateBridge::downPair(a, xa.data() + pos, b, xb.data() + pos, n, buf.data() + 4);
            ASSERT_EQ(m, a1.down(xa.data() + pos, n, ra.data())) << c.host << " " << pos;
            ASSERT_EQ(m, b1.down(xb.data() + pos, n, rb.data())) << c.host << " " << pos;
            for (int i = 0; i < m; ++i) {
                ASSERT_EQ(buf[size_t(4 + 2 * i)], ra[size_t(i)]) << c.host << " " << pos << " " << i;
                ASSERT_EQ(buf[size_t(5 + 2 * i)], rb[size_t(i)]) << c.host << " " << pos << " " << i;
            }
            RateBridge::upPair(a, b, buf.data(), m, ya.data() + pos, yb.data() + pos, n);
            a1.up(ra.data(), m, ya1.data() + pos, n);
            b1.up(rb.data(), m, yb1.data() + pos, n);
            pos += size_t(n);
        }
        for (size_t i = 0; i < pos; ++i) {
            ASSERT_EQ(ya[i], ya1[i]) << c.host << " at " << i;
            ASSERT_EQ(yb[i], yb1[i]) << c.host << " at " << i;
        }
    }
}

// The tabled period gives the plain form's stream and way back bit for bit, over uneven block
// lengths, ratios either way, a rate change mid-stream and a clear.
TEST(RateBridge, TabledPeriodMatchesThePlainForm) {
    struct Case {
        float host, internal;
    } cases[] = {{32000.f, kInternal}, {44100.f, kInternal}, {48000.f, kInternal}, {96000.f, kInternal},
                 {48000.f, 96000.f},   {22050.f, 44100.f},  {47000.f, 32000.f}};
    const int blocks[] = {1, 7, 16, 100, 128, 333, 2, 513, 64, 3};
    for (const auto& c : cases) {
        RateBridge plain, tabled;
        tabled.setTabulated(true);
        for (RateBridge* b : {&plain, &tabled}) b->setRates(c.host, c.internal);
        const auto x = tone(12000, 1234.5, c.host);
        const int cap = RateBridge::maxInternal(std::min(c.host, 32000.f), std::max(c.internal, 96000.f));
        std::vector<float> midP(static_cast<size_t>(cap)), midT(static_cast<size_t>(cap)), yP(1024), yT(1024);
        size_t pos = 0;
        for (int round = 0; pos + 1024 < x.size(); ++round) {
            if (round == 15) {
                // The stream position carries over a change of ratio.
                for (RateBridge* b : {&plain, &tabled}) b->setRates(c.host * 0.5f + 1000.f, c.internal);
            }
            if (round == 30)
                for (RateBridge* b : {&plain, &tabled}) b->clear();
            const int n = blocks[round % 10];
            const int m = plain.down(x.data() + pos, n, midP.data());
            ASSERT_EQ(tabled.down(x.data() + pos, n, midT.data()), m) << c.host << " round " << round;
            for (int i = 0; i < m; ++i) ASSERT_EQ(midT[size_t(i)], midP[size_t(i)]) << c.host << " round " << round;
            plain.up(midP.data(), m, yP.data(), n);
            tabled.up(midT.data(), m, yT.data(), n);
            for (int i = 0; i < n; ++i) ASSERT_EQ(yT[size_t(i)], yP[size_t(i)]) << c.host << " round " << round;
            pos += size_t(n);
        }
    }
}

// Down and straight back up: the host stream is the same bit for bit however the host splits
// it, from one-sample calls (the pair always the last two internal samples, never eight at a
// time) to long ones, ratios either way.
TEST(RateBridge, RoundTripIgnoresBlockLengths) {
    for (float host : {32000.f, 48000.f, 96000.f, 11025.f}) {
        const auto x = tone(24000, 777.0, host);
        const auto trip = [&](const std::vector<int>& blocks) {
            RateBridge b;
            b.setRates(host, kInternal);
            std::vector<float> mid(size_t(RateBridge::maxInternal(host, kInternal))), y(x.size());
            for (size_t pos = 0, k = 0; pos < x.size(); ++k) {
                const int n = int(std::min<size_t>(size_t(blocks[k % blocks.size()]), x.size() - pos));
                const int m = b.down(x.data() + pos, n, mid.data());
                b.up(mid.data(), m, y.data() + pos, n);
                pos += size_t(n);
            }
            return y;
        };
        const auto ref = trip({1});
        const auto got = trip({8, 9, 1, 15, 16, 17, 31, 64, 100, 333, 7, 512, 2, 129, 4096});
        for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(got[i], ref[i]) << host << " at " << i;
    }
}

// Short calls (the kept pair read with the internal samples in one run) against long ones (the
// pair walked in from the kept one first), tabled or not, at every supported rate.
TEST(RateBridge, ShortCallsMatchLongOnes) {
    for (bool tabled : {false, true})
        for (float host : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
            const auto x = tone(20000, 1234.5, host);
            const auto trip = [&](const std::vector<int>& blocks) {
                RateBridge b;
                b.setTabulated(tabled);
                b.setRates(host, kInternal);
                std::vector<float> mid(size_t(RateBridge::maxInternal(host, kInternal))), y(x.size());
                for (size_t pos = 0, k = 0; pos < x.size(); ++k) {
                    const int n = int(std::min<size_t>(size_t(blocks[k % blocks.size()]), x.size() - pos));
                    const int m = b.down(x.data() + pos, n, mid.data());
                    b.up(mid.data(), m, y.data() + pos, n);
                    pos += size_t(n);
                }
                return y;
            };
            const auto ref = trip({4096});
            for (const auto& blocks : {std::vector<int>{1}, {2, 3}, {7}, {16}, {5, 64, 9, 8}, {63, 1, 17}}) {
                const auto got = trip(blocks);
                for (size_t i = 0; i < ref.size(); ++i)
                    ASSERT_EQ(got[i], ref[i]) << host << (tabled ? " tabled" : "") << " block " << blocks[0] << " at " << i;
            }
        }
}

} // namespace
