#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/BiquadLanes8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dsp/blocks/filters/FilterTestUtil.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "platform/vdsp/Lanes.h"
#include "support/RateGuard.h"
#include "platform/vdsp/vDSP.h"

using namespace filtertest;

namespace {

constexpr int kIrLength = 1 << 16;
constexpr double kTolDb = 0.05;

struct Point {
    double freq; // Hz; negative means the Nyquist frequency
    double db;   // target
};

struct DesignCase {
    std::string name;
    std::function<void(FiltBiquad&)> design;
    std::function<std::vector<Point>(double fs)> targets;
};

double a(double gainDb) { return std::pow(10.0, gainDb / 40.0); }

std::vector<DesignCase> designCases() {
    std::vector<DesignCase> c;
    auto pk = [&](float g, float f, float q) {
        c.push_back({"PK " + std::to_string(g) + " " + std::to_string(f), [=](FiltBiquad& b) { b.setPK(g, f, q); },
                     [=](double) { return std::vector<Point>{{f, g}, {0, 0}, {-1, 0}}; }});
    };
    pk(9.f, 1000.f, 2.f);
    pk(-12.f, 120.f, 0.7f);
    pk(6.f, 8000.f, 1.f);
    pk(-18.f, 3000.f, 8.f);
    auto ls = [&](float g, float f, float slope) {
        c.push_back({"LS " + std::to_string(g) + " " + std::to_string(f), [=](FiltBiquad& b) { b.setLS(g, f, slope); },
                     [=](double) { return std::vector<Point>{{0, g}, {f, g / 2}, {-1, 0}}; }});
    };
    ls(12.f, 200.f, 4.f);
    ls(-9.f, 80.f, 2.f);
    ls(6.f, 1500.f, 3.f);
    auto hs = [&](float g, float f, float slope) {
        c.push_back({"HS " + std::to_string(g) + " " + std::to_string(f), [=](FiltBiquad& b) { b.setHS(g, f, slope); },
                     [=](double) { return std::vector<Point>{{-1, g}, {f, g / 2}, {0, 0}}; }});
    };
    hs(10.f, 5000.f, 4.f);
    hs(-6.f, 3000.f, 2.f);
    hs(15.f, 800.f, 4.f);
    // Low-pass, high-pass and band-pass scale the numerator by A = 10^(gain/40).
    auto lp = [&](float g, float f, float q) {
        c.push_back({"LP " + std::to_string(g) + " " + std::to_string(f), [=](FiltBiquad& b) { b.setLP(g, f, q); },
                     [=](double) { return std::vector<Point>{{0, toDb(a(g))}, {f, toDb(a(g) * q)}}; }});
    };
    lp(0.f, 1000.f, 0.7071f);
    lp(6.f, 2000.f, 2.f);
    lp(-6.f, 150.f, 0.5f);
    auto hp = [&](float g, float f, float q) {
        c.push_back({"HP " + std::to_string(g) + " " + std::to_string(f), [=](FiltBiquad& b) { b.setHP(g, f, q); },
                     [=](double) { return std::vector<Point>{{-1, toDb(a(g))}, {f, toDb(a(g) * q)}}; }});
    };
    hp(0.f, 100.f, 0.7071f);
    hp(6.f, 2000.f, 4.f);
    hp(-3.f, 40.f, 1.f);
    auto bp = [&](float g, float f, float q) {
        c.push_back({"BP " + std::to_string(g) + " " + std::to_string(f), [=](FiltBiquad& b) { b.setBP(g, f, q); },
                     [=](double) { return std::vector<Point>{{f, toDb(a(g))}}; }});
    };
    bp(0.f, 1000.f, 2.f);
    bp(6.f, 500.f, 4.f);
    bp(-6.f, 6000.f, 0.8f);
    // First-order shelf: gainLow at DC, gainHigh at Nyquist, the geometric mean at freq/2.
    auto sh = [&](double gl, double gh, double f) {
        c.push_back({"SH " + std::to_string(gl) + " " + std::to_string(gh) + " " + std::to_string(f),
                     [=](FiltBiquad& b) { b.setSH(gl, gh, f); },
                     [=](double) {
                         return std::vector<Point>{{0, toDb(gl)}, {-1, toDb(gh)}, {f / 2, toDb(std::sqrt(gl * gh))}};
                     }});
    };
    sh(0.5, 2.0, 1000.0);
    sh(std::pow(10.0, 15.0 / 20), std::pow(10.0, -15.0 / 20), 300.0); // spring-reverb style corners
    sh(std::pow(10.0, -12.0 / 20), 1.0, 100.0);
    sh(1.0, std::pow(10.0, 9.0 / 20), 8000.0);
    return c;
}

std::vector<float> scalarIr(FiltBiquad& f) {
    auto x = impulse(kIrLength);
    f.process(x.data(), x.data(), kIrLength);
    return x;
}

std::vector<float> vectorIr(FiltBiquad& f, int block) {
    auto x = impulse(kIrLength);
    for (int i = 0; i < kIrLength; i += block)
        f.vDSP_process(x.data() + i, x.data() + i, std::min(block, kIrLength - i));
    return x;
}

} // namespace

TEST(FiltBiquad, DesignsMeetTheirTargetsAtEveryRate) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        for (const auto& dc : designCases()) {
            FiltBiquad scalar, vec;
            dc.design(scalar);
            dc.design(vec);
            const auto hs = scalarIr(scalar);
            const auto hv = vectorIr(vec, 128);
            for (const auto& pt : dc.targets(fs)) {
                const double f = pt.freq < 0 ? fs / 2.0 : pt.freq;
                EXPECT_NEAR(responseDb(hs, f, fs), pt.db, kTolDb) << dc.name << " scalar at " << f << " Hz, rate " << fs;
                EXPECT_NEAR(responseDb(hv, f, fs), pt.db, kTolDb) << dc.name << " vector at " << f << " Hz, rate " << fs;
            }
        }
    }
}

TEST(FiltBiquad, SineMeasurementMatchesPeakGain) {
    // A steady sine through the vector path at the peak frequency comes out at the peak gain.
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        FiltBiquad f;
        f.setPK(9.f, 1000.f, 2.f);
        const int n = int(fs); // one second: 1000 whole cycles
        std::vector<float> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            x[size_t(i)] = float(std::sin(2.0 * M_PI * 1000.0 * i / fs));
        std::vector<float> y(x.size());
        for (int i = 0; i < n; i += 100)
            f.vDSP_process(x.data() + i, y.data() + i, std::min(100, n - i));
        double sx = 0, sy = 0;
        for (int i = n / 2; i < n; ++i) {
            sx += double(x[size_t(i)]) * x[size_t(i)];
            sy += double(y[size_t(i)]) * y[size_t(i)];
        }
        EXPECT_NEAR(10.0 * std::log10(sy / sx), 9.0, kTolDb) << fs;
    }
}

TEST(FiltBiquad, VectorPathGivesTheVectorLayerBitsForAnyCallLength) {
    // The block path is the vector layer's recursion: one vDSP_deq22 run over the whole signal
    // from silence gives the same bits, however the signal is cut into calls, in place or not.
    const auto x = noise(700);
    std::vector<float> work(x.size() + 2, 0.f), ref(x.size() + 2, 0.f);
    std::copy(x.begin(), x.end(), work.begin() + 2);
    for (const auto& dc : designCases()) {
        FiltBiquad probe;
        dc.design(probe);
        const float c[5] = {probe.getB0(), probe.getB1(), probe.getB2(), probe.getA1(), probe.getA2()};
        vDSP_deq22(work.data(), 1, c, ref.data(), 1, x.size());
        const std::vector<float> expected(ref.begin() + 2, ref.end());
        for (int block : {1, 3, 16, 17, 64, 300}) {
            FiltBiquad f;
            dc.design(f);
            std::vector<float> y = x;
            for (int i = 0; i < int(y.size()); i += block)
                f.vDSP_process(y.data() + i, y.data() + i, std::min(block, int(y.size()) - i));
            EXPECT_EQ(y, expected) << dc.name << ", calls of " << block;
        }
    }
}

TEST(FiltBiquad, NewAndClearedFiltersPassThrough) {
    const auto x = noise(300);
    FiltBiquad f;
    std::vector<float> y(x.size());
    f.process(x.data(), y.data(), int(x.size()));
    EXPECT_EQ(x, y);
    f.vDSP_process(x.data(), y.data(), int(x.size()));
    EXPECT_EQ(x, y);

    f.setPK(12.f, 1000.f, 1.f);
    f.setFixPK(500.f, 2.f);
    f.process(x.data(), y.data(), int(x.size()));
    f.vDSP_process(x.data(), y.data(), int(x.size()));
    f.clear();
    f.process(x.data(), y.data(), int(x.size()));
    EXPECT_EQ(x, y);
    f.vDSP_process(x.data(), y.data(), int(x.size()));
    EXPECT_EQ(x, y);
    // After clear the fixed peak starts from 0 dB again.
    f.setFixPK(500.f, 2.f);
    f.setFixPKGain(12.f);
    FiltBiquad ref;
    ref.setPK(0.12f, 500.f, 2.f);
    EXPECT_NEAR(f.getB0(), ref.getB0(), 1e-6f);
}

TEST(FiltBiquad, ZeroGainPeakIsPassThrough) {
    test::RateGuard rate(44100.f);
    FiltBiquad f;
    f.setPK(0.f, 1234.f, 0.9f);
    EXPECT_FLOAT_EQ(f.getB1(), f.getA1());
    EXPECT_FLOAT_EQ(f.getB2(), f.getA2());
    EXPECT_FLOAT_EQ(f.getB0(), 1.f);
}

TEST(FiltBiquad, VectorPathIsBlockSplitInvariant) {
    test::RateGuard rate(48000.f);
    const auto x = noise(2000);
    FiltBiquad one, two, ragged;
    for (auto* f : {&one, &two, &ragged})
        f->setPK(9.f, 700.f, 1.5f);
    std::vector<float> y1(x.size()), y2(x.size()), y3(x.size());
    one.vDSP_process(x.data(), y1.data(), 128);
    two.vDSP_process(x.data(), y2.data(), 64);
    two.vDSP_process(x.data() + 64, y2.data() + 64, 64);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(y1[size_t(i)], y2[size_t(i)]) << i;

    // Any split, including blocks longer than the internal chunk, gives the same output.
    one.vDSP_process(x.data() + 128, y1.data() + 128, int(x.size()) - 128);
    const int sizes[] = {1, 0, 3, 700, 17, 257, 2};
    size_t pos = 0, k = 0;
    while (pos < x.size()) {
        const int n = std::min<int>(sizes[k++ % 7], int(x.size() - pos));
        ragged.vDSP_process(x.data() + pos, y3.data() + pos, n);
        pos += size_t(n);
    }
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(y1[i], y3[i]) << i;
}

TEST(FiltBiquad, ScalarPathIsBlockSplitInvariantAndMatchesTick) {
    test::RateGuard rate(96000.f);
    const auto x = noise(128);
    FiltBiquad a, b, t;
    for (auto* f : {&a, &b, &t})
        f->setLS(9.f, 150.f, 4.f);
    std::vector<float> ya(128), yb(128);
    a.process(x.data(), ya.data(), 128);
    b.process(x.data(), yb.data(), 64);
    b.process(x.data() + 64, yb.data() + 64, 64);
    for (size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(ya[i], yb[i]) << i;
        EXPECT_NEAR(t.tick(x[i]), ya[i], 1e-5f) << i; // tick feeds back the rounded output
    }
}

TEST(FiltBiquad, InPlaceMatchesOutOfPlace) {
    test::RateGuard rate(44100.f);
    const auto x = noise(1000);
    FiltBiquad a, b, c, d;
    for (auto* f : {&a, &b, &c, &d})
        f->setHP(3.f, 300.f, 0.8f);
    std::vector<float> out(x.size()), inPlace = x, vout(x.size()), vInPlace = x;
    a.process(x.data(), out.data(), 1000);
    b.process(inPlace.data(), inPlace.data(), 1000);
    c.vDSP_process(x.data(), vout.data(), 1000);
    d.vDSP_process(vInPlace.data(), vInPlace.data(), 1000);
    EXPECT_EQ(out, inPlace);
    EXPECT_EQ(vout, vInPlace);
}

TEST(FiltBiquad, PathsKeepSeparateMemories) {
    test::RateGuard rate(44100.f);
    const auto x = noise(256);
    FiltBiquad f, ref;
    f.setLP(0.f, 500.f, 0.7f);
    ref.setLP(0.f, 500.f, 0.7f);
    std::vector<float> y(256), yr(256);
    f.vDSP_process(x.data(), y.data(), 128);
    ref.vDSP_process(x.data(), yr.data(), 128);
    // Scalar work and clearBuffer leave the vector history alone; n = 0 leaves it too.
    f.process(x.data(), y.data(), 256);
    f.clearBuffer();
    f.vDSP_process(x.data(), y.data(), 0);
    f.vDSP_process(x.data() + 128, y.data() + 128, 128);
    ref.vDSP_process(x.data() + 128, yr.data() + 128, 128);
    for (size_t i = 128; i < 256; ++i)
        EXPECT_EQ(y[i], yr[i]) << i;

    // clearBuffer zeroes the scalar memory: the next run matches a fresh filter.
    FiltBiquad fresh;
    fresh.setLP(0.f, 500.f, 0.7f);
    std::vector<float> a(128), b(128);
    f.process(x.data(), a.data(), 128);
    f.clearBuffer();
    f.process(x.data(), a.data(), 128);
    fresh.process(x.data(), b.data(), 128);
    EXPECT_EQ(a, b);
}

TEST(FiltBiquad, LowPassGainArgumentGivesHalfTheDecibels) {
    test::RateGuard rate(44100.f);
    FiltBiquad f;
    f.setLP(6.f, 1000.f, 0.7071f);
    const double dc = (f.getB0() + f.getB1() + f.getB2()) / (1.0 + f.getA1() + f.getA2());
    EXPECT_NEAR(dc, std::pow(10.0, 6.0 / 40.0), 1e-4);
}

TEST(FiltBiquad, FixedPeakGlidesTowardItsTarget) {
    test::RateGuard rate(48000.f);
    FiltBiquad f;
    f.setFixPK(2000.f, 1.5f);
    // The shape alone does not change the coefficients.
    EXPECT_EQ(f.getB0(), 1.f);
    EXPECT_EQ(f.getA1(), 0.f);
    f.setFixPKGain(12.f);
    EXPECT_NEAR(responseDb(scalarIr(f), 2000.0, 48000.0), 0.12, 0.005);
    for (int k = 2; k <= 200; ++k)
        f.setFixPKGain(12.f);
    const double expected = 12.0 * (1.0 - std::pow(0.99, 200));
    FiltBiquad g;
    g.setFixPK(2000.f, 1.5f);
    for (int k = 0; k < 200; ++k)
        g.setFixPKGain(12.f);
    EXPECT_NEAR(responseDb(scalarIr(g), 2000.0, 48000.0), expected, 0.02);
}

TEST(FiltBiquad, FlatShelfForEqualGains) {
    test::RateGuard rate(44100.f);
    FiltBiquad f;
    f.setSH(1.7, 1.7, 2000.0);
    const auto h = scalarIr(f);
    for (double fr : {0.0, 100.0, 1000.0, 10000.0, 22050.0})
        EXPECT_NEAR(responseDb(h, fr, 44100.0), toDb(1.7), 1e-3) << fr;
}

TEST(FiltBiquad, FrequencyAtOrAboveNyquistIsDesignedAtPoint45) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        using Design = void (FiltBiquad::*)(float, float, float);
        const Design designs[] = {&FiltBiquad::setPK, &FiltBiquad::setLP, &FiltBiquad::setHP,
                                  &FiltBiquad::setBP, &FiltBiquad::setLS, &FiltBiquad::setHS};
        for (auto d : designs) {
            for (float f : {fs / 2.f, fs * 0.6f, fs, 20000.f}) {
                if (f < fs / 2.f)
                    continue;
                FiltBiquad over, at;
                (over.*d)(6.f, f, 2.f);
                (at.*d)(6.f, 0.45f * fs, 2.f);
                EXPECT_EQ(over.getB0(), at.getB0());
                EXPECT_EQ(over.getA1(), at.getA1());
                EXPECT_EQ(over.getA2(), at.getA2());
                EXPECT_TRUE(std::isfinite(over.getB0()));
                EXPECT_LT(std::fabs(over.getA2()), 1.f);
            }
        }
    }
}

TEST(FiltBiquad, BadArgumentsNeverGiveUnstableOrNaNCoefficients) {
    test::RateGuard rate(32000.f);
    FiltBiquad f;
    f.setPK(6.f, 1000.f, 1.f);
    const float b0 = f.getB0();
    const float nan = std::nanf("");
    f.setPK(nan, 1000.f, 1.f);
    f.setLP(0.f, nan, 1.f);
    f.setHS(0.f, 1000.f, nan);
    f.setSH(nan, 1.0, 1000.0);
    f.setCoeffs(nan, 0.f, 0.f, 0.f, 0.f);
    f.setFixPKGain(nan);
    EXPECT_EQ(f.getB0(), b0); // refused: the design stays

    // Q of 0, negative frequencies, extreme slopes and gains stay finite and stable.
    const float qs[] = {0.f, -1.f, 0.001f, 50.f};
    for (float q : qs) {
        for (float g : {-200.f, -24.f, 0.f, 24.f, 200.f}) {
            for (float fr : {-10.f, 0.f, 20.f, 5000.f, 15999.f}) {
                FiltBiquad t[6];
                t[0].setPK(g, fr, q);
                t[1].setLP(g, fr, q);
                t[2].setHP(g, fr, q);
                t[3].setBP(g, fr, q);
                t[4].setLS(g, fr, q * 10.f);
                t[5].setHS(g, fr, q * 10.f);
                for (auto& b : t) {
                    ASSERT_TRUE(std::isfinite(b.getB0()) && std::isfinite(b.getB1()) && std::isfinite(b.getB2()) &&
                                std::isfinite(b.getA1()) && std::isfinite(b.getA2()))
                        << q << " " << g << " " << fr;
                    EXPECT_LE(std::fabs(b.getA2()), 1.f);
                }
            }
        }
    }
    FiltBiquad s;
    s.setSH(0.0, -1.0, 1000.0);
    EXPECT_TRUE(std::isfinite(s.getB0()) && std::isfinite(s.getA1()));
    EXPECT_LT(std::fabs(s.getA1()), 1.f);
}

TEST(FiltBiquad, StableOverTheDesignRangeAtEveryRate) {
    // Poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2; ten seconds of noise stay bounded.
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        for (float fr : {20.f, 100.f, 1000.f, 5000.f, 12000.f, 15000.f, 20000.f, 40000.f}) {
            for (float q : {0.1f, 0.707f, 4.f, 20.f}) {
                FiltBiquad t[7];
                t[0].setPK(18.f, fr, q);
                t[1].setLP(6.f, fr, q);
                t[2].setHP(6.f, fr, q);
                t[3].setBP(6.f, fr, q);
                t[4].setLS(-18.f, fr, 4.f);
                t[5].setHS(18.f, fr, 4.f);
                t[6].setSH(0.2, 5.0, fr);
                for (auto& b : t) {
                    const float a1 = b.getA1(), a2 = b.getA2();
                    EXPECT_LT(std::fabs(a2), 1.f) << fr << " " << q << " " << fs;
                    EXPECT_LT(std::fabs(a1), 1.f + a2) << fr << " " << q << " " << fs;
                }
            }
        }
    }
    test::RateGuard rate(32000.f);
    FiltBiquad f;
    f.setPK(18.f, 15000.f, 20.f);
    auto x = noise(32000 * 10, 7);
    f.vDSP_process(x.data(), x.data(), int(x.size()));
    float peak = 0.f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_LT(peak, 200.f);
}

TEST(FiltBiquad, CascadeGivesTheBitsOfOneFilterAfterAnother) {
    // Cascades of every length the pass groups differently (none, one, a group of four and a
    // remainder), in place and not, over calls of several lengths; the vector path and the
    // scalar (double-state) path each against their own single filters.
    const auto cases = designCases();
    const auto x = noise(900, 3);
    for (int run = 0; run < 20; ++run) {
        const bool scalar = run >= 10;
        const int count = run % 10;
        for (bool inPlace : {false, true}) {
            for (int block : {1, 3, 7, 8, 9, 11, 13, 15, 16, 17, 64, 300}) {
                std::vector<FiltBiquad> one(size_t(count) + 1), many(size_t(count) + 1);
                std::vector<FiltBiquad*> ptrs;
                for (int k = 0; k < count; ++k) {
                    cases[size_t(k) % cases.size()].design(one[size_t(k)]);
                    cases[size_t(k) % cases.size()].design(many[size_t(k)]);
                    ptrs.push_back(&many[size_t(k)]);
                }
                std::vector<float> expected = x, y = inPlace ? x : std::vector<float>(x.size(), 0.f);
                for (int i = 0; i < int(x.size()); i += block) {
                    const int len = std::min(block, int(x.size()) - i);
                    const float* src = (inPlace ? y.data() : x.data()) + i;
                    for (int k = 0; k < count; ++k) {
                        if (scalar) one[size_t(k)].process(expected.data() + i, expected.data() + i, len);
                        else one[size_t(k)].vDSP_process(expected.data() + i, expected.data() + i, len);
                    }
                    if (scalar) FiltBiquad::processCascade(ptrs.data(), count, src, y.data() + i, len);
                    else FiltBiquad::vDSP_processCascade(ptrs.data(), count, src, y.data() + i, len);
                }
                EXPECT_EQ(y, expected) << (scalar ? "scalar, " : "vector, ") << count << " sections, calls of "
                                       << block << (inPlace ? ", in place" : "");
            }
        }
    }
}

namespace {
// Two channels of count sections each, designed alike twice over: pa and pb for the calls each
// channel makes alone, qa and qb for the pair (designs from cases, starting at first).
struct PairedCascades {
    std::vector<FiltBiquad> one, two;
    std::vector<FiltBiquad*> pa, pb, qa, qb;
    PairedCascades(const std::vector<DesignCase>& cases, int count, int first)
        : one(size_t(2 * count)), two(size_t(2 * count)) {
        for (int k = 0; k < 2 * count; ++k) {
            cases[size_t(k + first) % cases.size()].design(one[size_t(k)]);
            cases[size_t(k + first) % cases.size()].design(two[size_t(k)]);
            (k < count ? pa : pb).push_back(&one[size_t(k)]);
            (k < count ? qa : qb).push_back(&two[size_t(k)]);
        }
    }
};
} // namespace

TEST(FiltBiquad, CascadePairGivesTheBitsOfEachCascadeAlone) {
    // Two channels with different designs and inputs, every count the pair groups differently,
    // in place and not, over calls of several lengths; the vector path and the scalar
    // (double-state) path each against its own cascades alone.
    const auto cases = designCases();
    const auto xa = noise(700, 5), xb = noise(700, 6);
    for (int run = 0; run < 20; ++run) {
        const bool scalar = run >= 10;
        const int count = run % 10;
        for (bool inPlace : {false, true}) {
            for (int block : {1, 7, 8, 9, 13, 14, 15, 16, 17, 32, 128, 300, -1}) {
                PairedCascades c(cases, count, 3);
                auto &pa = c.pa, &pb = c.pb, &qa = c.qa, &qb = c.qb;
                std::vector<float> ea = xa, eb = xb;
                std::vector<float> ya = inPlace ? xa : std::vector<float>(xa.size(), 0.f);
                std::vector<float> yb = inPlace ? xb : std::vector<float>(xb.size(), 0.f);
                for (int i = 0, call = 0; i < int(xa.size()); ++call) {
                    // block -1: uneven lengths, some below the wide kernels' shortest.
                    const int len = std::min(block > 0 ? block : 1 + (call * 37) % 45, int(xa.size()) - i);
                    const float* sa = (inPlace ? ya.data() : xa.data()) + i;
                    const float* sb = (inPlace ? yb.data() : xb.data()) + i;
                    if (scalar) {
                        for (int k = 0; k < count; ++k) {
                            pa[size_t(k)]->process(ea.data() + i, ea.data() + i, len);
                            pb[size_t(k)]->process(eb.data() + i, eb.data() + i, len);
                        }
                        FiltBiquad::processCascadePair(qa.data(), qb.data(), count, sa, ya.data() + i, sb,
                                                       yb.data() + i, len);
                    } else {
                        FiltBiquad::vDSP_processCascade(pa.data(), count, ea.data() + i, ea.data() + i, len);
                        FiltBiquad::vDSP_processCascade(pb.data(), count, eb.data() + i, eb.data() + i, len);
                        FiltBiquad::vDSP_processCascadePair(qa.data(), qb.data(), count, sa, ya.data() + i, sb,
                                                            yb.data() + i, len);
                    }
                    i += len;
                }
                const std::string what = std::string(scalar ? "scalar, " : "vector, ") + std::to_string(count) +
                                         " sections, calls of " + std::to_string(block) +
                                         (inPlace ? ", in place" : "");
                EXPECT_EQ(ya, ea) << what;
                EXPECT_EQ(yb, eb) << what;
            }
        }
    }
}

TEST(FiltBiquad, DcFrontOfACascadePairGivesTheBitsOfTheDcBlockThenTheCascade) {
    // Inputs with an offset for the DC blocks to take out, different corners and designs per
    // channel, every rate, in place and not, over calls of even, odd and uneven lengths (some
    // below the cascades' shortest, which it refuses and the caller then runs as two passes).
    // One section is checked against the pair call, which the caller would use.
    const auto cases = designCases();
    auto xa = noise(600, 11), xb = noise(600, 12);
    for (size_t i = 0; i < xa.size(); ++i) xa[i] += 0.4f, xb[i] -= 0.25f;
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        test::RateGuard rate(fs);
        for (int count = 1; count <= 5; ++count) {
            for (bool inPlace : {false, true}) {
                for (int block : {7, 8, 9, 16, 17, 128, -1}) {
                    FiltOnePole dcA1, dcB1, dcA2, dcB2;
                    dcA1.DCBlockSetFc(20.f), dcA2.DCBlockSetFc(20.f);
                    dcB1.DCBlockSetFc(35.f), dcB2.DCBlockSetFc(35.f);
                    PairedCascades c(cases, count, 1);
                    auto &pa = c.pa, &pb = c.pb, &qa = c.qa, &qb = c.qb;
                    std::vector<float> ea = xa, eb = xb;
                    std::vector<float> ya = inPlace ? xa : std::vector<float>(xa.size(), 0.f);
                    std::vector<float> yb = inPlace ? xb : std::vector<float>(xb.size(), 0.f);
                    for (int i = 0, call = 0; i < int(xa.size()); ++call) {
                        const int len = std::min(block > 0 ? block : 1 + (call * 29) % 41, int(xa.size()) - i);
                        const float* sa = (inPlace ? ya.data() : xa.data()) + i;
                        const float* sb = (inPlace ? yb.data() : xb.data()) + i;
                        dcA1.DCBlockProcess(ea.data() + i, ea.data() + i, len);
                        dcB1.DCBlockProcess(eb.data() + i, eb.data() + i, len);
                        if (count == 1) {
                            FiltBiquad::vDSP_processPair(*pa[0], *pb[0], ea.data() + i, ea.data() + i,
                                                         eb.data() + i, eb.data() + i, len);
                        } else {
                            FiltBiquad::vDSP_processCascade(pa.data(), count, ea.data() + i, ea.data() + i, len);
                            FiltBiquad::vDSP_processCascade(pb.data(), count, eb.data() + i, eb.data() + i, len);
                        }
                        const bool taken = FiltBiquad::vDSP_dcCascadePair(dcA2, dcB2, qa.data(), qb.data(), count, sa,
                                                                          ya.data() + i, sb, yb.data() + i, len);
                        EXPECT_EQ(taken, lanes::hasAvx2() && (count == 1 || (len >= 8 && count <= 4)))
                            << count << " sections, length " << len;
                        if (!taken) {
                            dcA2.DCBlockProcess(sa, ya.data() + i, len);
                            dcB2.DCBlockProcess(sb, yb.data() + i, len);
                            FiltBiquad::vDSP_processCascadePair(qa.data(), qb.data(), count, ya.data() + i,
                                                                ya.data() + i, yb.data() + i, yb.data() + i, len);
                        }
                        i += len;
                    }
                    const std::string what = std::to_string(int(fs)) + " Hz, " + std::to_string(count) +
                                             " sections, calls of " + std::to_string(block) +
                                             (inPlace ? ", in place" : "");
                    EXPECT_EQ(ya, ea) << what;
                    EXPECT_EQ(yb, eb) << what;
                }
            }
        }
    }
}

TEST(FiltBiquad, ReadyLanesOfEightGiveTheBitsOfEachFilterAlone) {
    // Eight sections a channel with their lane forms gathered once, one channel and two, in place
    // and not, over calls of several lengths; halfway the designs change and are gathered again.
    const auto cases = designCases();
    const auto xa = noise(700, 9), xb = noise(700, 10);
    for (bool pair : {false, true}) {
        for (bool inPlace : {false, true}) {
            for (int block : {1, 7, 8, 9, 16, 17, 128, -1}) {
                std::vector<FiltBiquad> alone(16), ready(16);
                FiltBiquad* pa[8];
                FiltBiquad* pb[8];
                const auto design = [&](size_t shift) {
                    for (size_t k = 0; k < 16; ++k) {
                        cases[(k + shift) % cases.size()].design(alone[k]);
                        cases[(k + shift) % cases.size()].design(ready[k]);
                    }
                };
                for (int k = 0; k < 8; ++k) {
                    pa[k] = &ready[size_t(k)];
                    pb[k] = &ready[size_t(k) + 8];
                }
                BiquadLanes8 la, lb;
                const auto gather = [&] {
                    gatherBiquadLanes8(pa, la);
                    gatherBiquadLanes8(pb, lb);
                };
                design(1);
                gather();
                std::vector<float> ea = xa, eb = xb;
                std::vector<float> ya = inPlace ? xa : std::vector<float>(xa.size(), 0.f);
                std::vector<float> yb = inPlace ? xb : std::vector<float>(xb.size(), 0.f);
                bool redesigned = false;
                for (int i = 0, call = 0; i < int(xa.size()); ++call) {
                    const int len = std::min(block > 0 ? block : 1 + (call * 37) % 45, int(xa.size()) - i);
                    if (!redesigned && i >= 350) {
                        design(5); // new designs, the memories kept
                        gather();
                        redesigned = true;
                    }
                    for (int k = 0; k < 8; ++k) {
                        alone[size_t(k)].process(ea.data() + i, ea.data() + i, len);
                        if (pair) alone[size_t(k) + 8].process(eb.data() + i, eb.data() + i, len);
                    }
                    const float* sa = (inPlace ? ya.data() : xa.data()) + i;
                    const float* sb = (inPlace ? yb.data() : xb.data()) + i;
                    if (pair) processBiquadCascadePair8(la, pa, lb, pb, sa, ya.data() + i, sb, yb.data() + i, len);
                    else processBiquadCascade8(la, pa, sa, ya.data() + i, len);
                    i += len;
                }
                const std::string what = std::string(pair ? "pair" : "one") + ", calls of " + std::to_string(block) +
                                         (inPlace ? ", in place" : "");
                EXPECT_EQ(ya, ea) << what;
                if (pair) {
                    EXPECT_EQ(yb, eb) << what;
                }
            }
        }
    }
}

TEST(FiltBiquad, EightSectionsGiveTheBitsOfEachFilterAloneAtEveryLengthAndRate) {
    // Every call length from 8 to 40 (the wide kernels' start-up and wind-down overlap below a
    // few tens of samples) at every rate, one channel and two, in place and not; the memories
    // run on from call to call, so each length starts from the state the previous one left.
    const auto cases = designCases();
    const auto xa = noise(40 * 33, 11), xb = noise(40 * 33, 12);
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        for (bool pair : {false, true}) {
            for (bool inPlace : {false, true}) {
                std::vector<FiltBiquad> alone(16), ready(16);
                FiltBiquad* pa[8];
                FiltBiquad* pb[8];
                for (size_t k = 0; k < 16; ++k) {
                    cases[(k * 3) % cases.size()].design(alone[k]);
                    cases[(k * 3) % cases.size()].design(ready[k]);
                }
                for (int k = 0; k < 8; ++k) {
                    pa[k] = &ready[size_t(k)];
                    pb[k] = &ready[size_t(k) + 8];
                }
                BiquadLanes8 la, lb;
                gatherBiquadLanes8(pa, la);
                gatherBiquadLanes8(pb, lb);
                std::vector<float> ea = xa, eb = xb;
                std::vector<float> ya = inPlace ? xa : std::vector<float>(xa.size(), 0.f);
                std::vector<float> yb = inPlace ? xb : std::vector<float>(xb.size(), 0.f);
                for (int len = 8, i = 0; len <= 40; i += len, ++len) {
                    for (int k = 0; k < 8; ++k) {
                        alone[size_t(k)].process(ea.data() + i, ea.data() + i, len);
                        alone[size_t(k) + 8].process(eb.data() + i, eb.data() + i, len);
                    }
                    const float* sa = (inPlace ? ya.data() : xa.data()) + i;
                    const float* sb = (inPlace ? yb.data() : xb.data()) + i;
                    if (pair) {
                        processBiquadCascadePair8(la, pa, lb, pb, sa, ya.data() + i, sb, yb.data() + i, len);
                    } else {
                        processBiquadCascade8(la, pa, sa, ya.data() + i, len);
                        FiltBiquad::processCascade(pb, 8, sb, yb.data() + i, len);
                    }
                    const std::string what = std::string(pair ? "pair" : "one") + ", length " +
                                             std::to_string(len) + ", rate " + std::to_string(fs) +
                                             (inPlace ? ", in place" : "");
                    ASSERT_TRUE(std::equal(ea.begin() + i, ea.begin() + i + len, ya.begin() + i)) << what;
                    ASSERT_TRUE(std::equal(eb.begin() + i, eb.begin() + i + len, yb.begin() + i)) << what;
                }
            }
        }
    }
}

TEST(FiltBiquad, EightSectionsWriteOnlyTheirOwnOutputs) {
    // The wide kernels store each output where it lies: the floats just before and after each
    // output block (and the other channel's block) stay as they were, at lengths on both sides of
    // the wavefront's start-up.
    const auto cases = designCases();
    const auto xa = noise(200, 13), xb = noise(200, 14);
    constexpr int kGuard = 16;
    constexpr float kMark = 1234.5f;
    for (bool pair : {false, true}) {
        for (int len : {8, 9, 14, 15, 16, 17, 31, 128, 200}) {
            std::vector<FiltBiquad> f(16);
            FiltBiquad* pa[8];
            FiltBiquad* pb[8];
            for (size_t k = 0; k < 16; ++k) cases[(k * 5) % cases.size()].design(f[k]);
            for (int k = 0; k < 8; ++k) {
                pa[k] = &f[size_t(k)];
                pb[k] = &f[size_t(k) + 8];
            }
            BiquadLanes8 la, lb;
            gatherBiquadLanes8(pa, la);
            gatherBiquadLanes8(pb, lb);
            // Both channels' outputs in one buffer, each with guards on both sides.
            const int span = len + 2 * kGuard;
            std::vector<float> buf(size_t(2 * span), kMark);
            float* ya = buf.data() + kGuard;
            float* yb = buf.data() + span + kGuard;
            if (pair) processBiquadCascadePair8(la, pa, lb, pb, xa.data(), ya, xb.data(), yb, len);
            else processBiquadCascade8(la, pa, xa.data(), ya, len);
            for (int c = 0; c < 2; ++c) {
                const float* g = buf.data() + c * span;
                const bool written = c == 0 || pair;
                for (int i = 0; i < span; ++i) {
                    const bool inside = i >= kGuard && i < kGuard + len;
                    if (inside && written) continue;
                    ASSERT_EQ(g[i], kMark) << (pair ? "pair" : "one") << ", length " << len << ", channel " << c
                                           << ", float " << i - kGuard;
                }
            }
        }
    }
}

TEST(FiltBiquad, PairGivesTheBitsOfEachFilterAlone) {
    // Two channels with different designs and inputs, in place and not, over calls of several
    // lengths; every other call of the uneven run goes through each filter alone, so each
    // memory must be handed on in the vector path's own layout.
    const auto cases = designCases();
    const auto xa = noise(700, 7), xb = noise(700, 8);
    for (size_t run = 0; run < 2 * cases.size(); ++run) {
        // The vector path, then the scalar (double-state) path.
        const bool scalar = run >= cases.size();
        const size_t c = run % cases.size();
        const auto one = [scalar](FiltBiquad& f, const float* in, float* out, int len) {
            if (scalar) f.process(in, out, len);
            else f.vDSP_process(in, out, len);
        };
        for (bool inPlace : {false, true}) {
            for (int block : {1, 2, 3, 7, 8, 16, 17, 128, 300, -1}) {
                FiltBiquad pa, pb, qa, qb;
                cases[c].design(pa);
                cases[c].design(qa);
                cases[(c + 1) % cases.size()].design(pb);
                cases[(c + 1) % cases.size()].design(qb);
                std::vector<float> ea = xa, eb = xb;
                std::vector<float> ya = inPlace ? xa : std::vector<float>(xa.size(), 0.f);
                std::vector<float> yb = inPlace ? xb : std::vector<float>(xb.size(), 0.f);
                int call = 0;
                for (int i = 0; i < int(xa.size()); ++call) {
                    // block -1: uneven lengths, alone and paired in turn.
                    const int want = block > 0 ? block : 1 + (call * 37) % 45;
                    const int len = std::min(want, int(xa.size()) - i);
                    one(pa, ea.data() + i, ea.data() + i, len);
                    one(pb, eb.data() + i, eb.data() + i, len);
                    const float* sa = (inPlace ? ya.data() : xa.data()) + i;
                    const float* sb = (inPlace ? yb.data() : xb.data()) + i;
                    if (block < 0 && call % 2 == 1) {
                        one(qa, sa, ya.data() + i, len);
                        one(qb, sb, yb.data() + i, len);
                    } else if (scalar) {
                        FiltBiquad::processPair(qa, qb, sa, ya.data() + i, sb, yb.data() + i, len);
                    } else {
                        FiltBiquad::vDSP_processPair(qa, qb, sa, ya.data() + i, sb, yb.data() + i, len);
                    }
                    i += len;
                }
                const std::string what = std::string(scalar ? "scalar, " : "vector, ") + "case " +
                                         std::to_string(c) + ", calls of " + std::to_string(block) +
                                         (inPlace ? ", in place" : "");
                EXPECT_EQ(ya, ea) << what;
                EXPECT_EQ(yb, eb) << what;
            }
        }
    }
}
