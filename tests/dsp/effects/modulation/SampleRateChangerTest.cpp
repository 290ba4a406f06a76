// Sample-rate changer (an embedded block): band table, pass-through at its own rate, reduced
// block lengths, filter cut-off, the input left intact.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/FxSampleRateChanger.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
void run(FxSampleRateChanger& fx, std::vector<float>& in, std::vector<float>& out, int block) {
    for (size_t pos = 0; pos < in.size(); pos += size_t(block)) {
        float* ip[1] = {in.data() + pos};
        float* op[1] = {out.data() + pos};
        IFxCommon::ProcessParam p;
        p.iChannels = 1;
        p.iSamples = int(std::min<size_t>(size_t(block), in.size() - pos));
        p.ppIn = ip;
        p.ppOut = op;
        fx.process(p);
    }
}
} // namespace

TEST(SampleRateChanger, BandsAndTexts) {
    test::RateGuard guard(44100.f);
    FxSampleRateChanger fx;
    const std::pair<float, float> bands[] = {{0.f, 44100.f},  {0.05f, 32000.f}, {0.2f, 24000.f},
                                             {0.49f, 12000.f}, {0.5f, 8000.f},  {0.9f, 3000.f},
                                             {1.f, 2000.f}};
    for (auto [v, hz] : bands) {
        fx.setParameter(0, v);
        EXPECT_EQ(fx.targetRate(), hz) << v;
    }
    EXPECT_EQ(fx.getParameterText(0), L"FS 2000");
    // Both texts name the rate the value picks.
    EXPECT_EQ(fx.getParameterText(0, 0.5f), L"FS 8000");
    fx.setParameter(1, 0.3f); // ignored
    EXPECT_EQ(fx.getParameter(0), 1.f);
}

TEST(SampleRateChanger, PassThroughAndReduction) {
    {
        test::RateGuard guard(44100.f);
        FxSampleRateChanger fx;
        fx.powerOn(true);
        std::vector<float> x = sine(1000.f, 44100.f, 8192), y(x.size());
        const std::vector<float> keep = x;
        run(fx, x, y, 256);
        // Past the power fade the block comes through untouched.
        for (size_t i = 1024; i < x.size(); ++i) ASSERT_EQ(y[i], keep[i]) << i;
    }
    {
        test::RateGuard guard(48000.f);
        FxSampleRateChanger fx;
        fx.fxOnSampleRateChanged();
        fx.powerOn(true);
        std::vector<float> x = sine(1000.f, 48000.f, 4096), y(x.size());
        const std::vector<float> keep = x;
        run(fx, x, y, 256);
        // 235.2 reduced samples per block on average, counted on the stream.
        EXPECT_GE(fx.lastReducedCount(), 235);
        EXPECT_LE(fx.lastReducedCount(), 236);
        EXPECT_NEAR(fx.filterCutoff(), 20845.f, 0.5f);
        // Past the power fade (which scales the input) the caller's input is left as it was.
        for (size_t i = 1024; i < x.size(); ++i) ASSERT_EQ(x[i], keep[i]) << i;
        EXPECT_NEAR(rms(y, 2048) / rms(keep, 2048), 1.0, 0.05);
    }
    {
        // 8000 Hz in force at a 44100 Hz host: 256-sample blocks shrink to 46 samples; a
        // 500 Hz tone survives, a 10 kHz tone is gone.
        test::RateGuard guard(44100.f);
        for (auto [hz, survives] : {std::pair{500.f, true}, std::pair{10000.f, false}}) {
            FxSampleRateChanger fx;
            fx.setParameter(0, 0.55f);
            fx.powerOn(true);
            std::vector<float> x(256 * 1200, 0.f), y(x.size());
            run(fx, x, y, 256); // the rate in force glides for about 460 blocks
            EXPECT_NEAR(fx.rateInForce(), 8000.f, 0.5f);
            EXPECT_GE(fx.lastReducedCount(), 46); // 46.44 on average
            EXPECT_LE(fx.lastReducedCount(), 47);
            std::vector<float> t = sine(hz, 44100.f, 256 * 64), u(t.size());
            const std::vector<float> keep = t;
            run(fx, t, u, 256);
            const float g = rms(u, 4096) / rms(keep, 4096);
            if (survives) {
                EXPECT_GT(g, 0.8f);
            } else {
                EXPECT_LT(g, 0.15f);
            }
        }
    }
}

TEST(SampleRateChanger, AnyBlockStaysFinite) {
    for (float fs : kRates) {
        test::RateGuard guard(fs);
        FxSampleRateChanger fx;
        fx.fxOnSampleRateChanged();
        fx.setParameter(0, 1.f);
        fx.powerOn(true);
        for (int block : {1, 7, 11, 64, 4096}) {
            std::vector<float> x = sine(300.f, fs, 8192), y(x.size());
            run(fx, x, y, block);
            for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.f) << fs << " " << block;
        }
    }
}

namespace {
// Rate in force after a switch from 44100 to 8000 Hz at a 44100 Hz host: seconds until it is
// within 80 Hz of the target.
double arrivalSeconds(int block) {
    FxSampleRateChanger fx;
    fx.powerOn(true);
    std::vector<float> x(size_t(block), 0.f), y(x.size());
    std::vector<float> warm(4096, 0.f), w(warm.size());
    run(fx, warm, w, 4096); // past the power-on reset
    fx.setParameter(0, 0.55f);
    for (int done = 0; done < 44100 * 10; done += block) {
        if (fx.rateInForce() <= 8080.f) return done / 44100.0;
        run(fx, x, y, block);
    }
    return 1e9;
}
} // namespace

// 8000 Hz in force at 44100 Hz: a 500 Hz tone passes at every block size, and the glide takes
// the same time whatever the block size.
TEST(SampleRateChanger, BlockSizeIndependent) {
    test::RateGuard guard(44100.f);
    for (int block : {1, 2, 3, 4, 7, 32, 100, 256, 1000, 4096}) {
        FxSampleRateChanger fx;
        fx.setParameter(0, 0.55f);
        fx.powerOn(true);
        std::vector<float> warm(44100 * 8, 0.f), w(warm.size());
        run(fx, warm, w, 4096);
        ASSERT_NEAR(fx.rateInForce(), 8000.f, 1.f);
        std::vector<float> t = sine(500.f, 44100.f, 44100), u(t.size());
        const std::vector<float> keep = t;
        run(fx, t, u, block);
        const double db = 20.0 * std::log10(rms(u, 8192) / rms(keep, 8192));
        EXPECT_NEAR(db, 0.0, 0.5) << block;
    }
    const double ref = arrivalSeconds(256);
    EXPECT_NEAR(ref, 3.5, 0.3);
    for (int block : {1, 4096}) EXPECT_NEAR(arrivalSeconds(block), ref, 0.05 * ref) << block;
}

// Two changers run as a pair give what each gives alone: both reduced, one at the host's own
// rate and one reduced (either way round), both reduced at one rate, rates gliding after knob
// moves, and pairs that stand at different places in their segments; at a host rate below the
// top band too, where the reduced rate can lie above the host's.
TEST(SampleRateChanger, PairMatchesEachAlone) {
    for (int run = 0; run < 8; ++run) {
        test::RateGuard guard(run < 4 ? 44100.f : 32000.f);
        const bool offset = run % 2 != 0, both = run % 4 >= 2;
        FxSampleRateChanger a, b, a1, b1;
        const auto set = [&](float va, float vb) {
            a.setParameter(0, va), a1.setParameter(0, va);
            b.setParameter(0, vb), b1.setParameter(0, vb);
        };
        // Below the top band's rate both start above the host's.
        const float first = run < 4 ? 0.6f : 0.f;
        set(first, both ? first : 0.f);
        for (auto* fx : {&a, &b, &a1, &b1}) fx->reset();
        const auto xa = fxrig::whiteNoise(6000, 1, 0.3f), xb = fxrig::whiteNoise(6000, 2, 0.3f);
        std::vector<float> ya(xa.size()), yb(xa.size()), ya1(xa.size()), yb1(xa.size());
        size_t pos = 0;
        if (offset) {
            a.processDirect(xa.data(), ya.data(), 5);
            a1.processDirect(xa.data(), ya1.data(), 5);
            b.processDirect(xb.data(), yb.data(), 5);
            b1.processDirect(xb.data(), yb1.data(), 5);
            pos = 5;
        }
        int k = 0;
        for (int n : {1, 31, 300, 33, 700, 3, 64, 1000, 2000}) {
            if (k++ == 4) set(0.f, both ? 0.f : 0.9f);
            if (k == 7) set(0.3f, 0.3f);
            n = int(std::min<size_t>(size_t(n), xa.size() - pos));
            FxSampleRateChanger::processDirectPair(a, xa.data() + pos, ya.data() + pos, b, xb.data() + pos,
                                                   yb.data() + pos, n);
            a1.processDirect(xa.data() + pos, ya1.data() + pos, n);
            b1.processDirect(xb.data() + pos, yb1.data() + pos, n);
            EXPECT_EQ(a.lastReducedCount(), a1.lastReducedCount());
            EXPECT_EQ(b.lastReducedCount(), b1.lastReducedCount());
            pos += size_t(n);
        }
        for (size_t i = 0; i < pos; ++i) {
            ASSERT_EQ(ya[i], ya1[i]) << offset << " at " << i;
            ASSERT_EQ(yb[i], yb1[i]) << offset << " at " << i;
        }
    }
}

// Both sides in place, at every host rate, with calls from one sample to a few settled runs:
// the pair's samples and counts are each side's alone.
TEST(SampleRateChanger, PairInPlaceMatchesEachAloneAtEveryRate) {
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        // Equal bands keep the bridges in lockstep.
        for (auto [band, other] : {std::pair{0.f, 0.f}, {0.3f, 0.3f}, {0.6f, 0.6f}, {0.95f, 0.95f}, {0.3f, 0.6f}}) {
            test::RateGuard guard(rate);
            FxSampleRateChanger a, b, a1, b1;
            for (auto* fx : {&a, &a1}) fx->setParameter(0, band);
            for (auto* fx : {&b, &b1}) fx->setParameter(0, other);
            for (auto* fx : {&a, &b, &a1, &b1}) fx->reset();
            const auto xa = fxrig::whiteNoise(4000, 3, 0.3f), xb = fxrig::whiteNoise(4000, 4, 0.3f);
            std::vector<float> ya = xa, yb = xb, ya1(xa.size()), yb1(xa.size());
            size_t pos = 0;
            for (int n : {1, 2, 3, 4, 5, 6, 7, 29, 3, 4, 128, 257, 1, 600, 9, 1024, 4000}) {
                n = int(std::min<size_t>(size_t(n), xa.size() - pos));
                if (n == 0) break;
                FxSampleRateChanger::processDirectPair(a, ya.data() + pos, ya.data() + pos, b, yb.data() + pos,
                                                       yb.data() + pos, n);
                a1.processDirect(xa.data() + pos, ya1.data() + pos, n);
                b1.processDirect(xb.data() + pos, yb1.data() + pos, n);
                ASSERT_EQ(a.lastReducedCount(), a1.lastReducedCount()) << rate << " " << band;
                ASSERT_EQ(b.lastReducedCount(), b1.lastReducedCount()) << rate << " " << band;
                pos += size_t(n);
            }
            for (size_t i = 0; i < pos; ++i) {
                ASSERT_EQ(ya[i], ya1[i]) << rate << " " << band << " at " << i;
                ASSERT_EQ(yb[i], yb1[i]) << rate << " " << band << " at " << i;
            }
        }
    }
}
