#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/data/antialias/AntiAliasFir.h"
#include "support/RateGuard.h"

namespace {

struct Row {
    const char* name;
    int baseRate, factor, taps;
    double dc, f3, f6, stopDb, delay;
    bool symmetric;
};

// Each table's stated figures: DC gain, -3/-6 dB below DC, worst gain from the base Nyquist up,
// delay at low frequencies in raised samples.
const Row kRows[] = {
    {"fir_2x_44k_Coef", 44100, 2, 22, 1.0766, 15080, 16340, -58, 10.5, true},
    {"fir_3x_44k_Coef", 44100, 3, 35, 0.9943, 14845, 16010, -60, 4.8, false},
    {"fir_4x_44k_Coef", 44100, 4, 128, 0.9998, 17135, 17920, -66, 8.3, false},
    {"fir_2x_48k_Coef", 48000, 2, 24, 1.0766, 15085, 16340, -57, 11.4, false},
    {"fir_3x_48k_Coef", 48000, 3, 38, 0.9943, 14845, 16010, -59, 5.2, false},
    {"fir_4x_48k_Coef", 48000, 4, 160, 1.0002, 18175, 18990, -66, 8.9, false},
    {"fir_2x_88k_Coef", 88200, 2, 44, 1.0766, 15080, 16345, -57, 21.0, false},
    {"fir_3x_88k_Coef", 88200, 3, 68, 0.9943, 14845, 16010, -56, 9.5, false},
    {"fir_4x_88k_Coef", 88200, 4, 256, 1.0002, 16515, 17465, -66, 17.4, false},
    {"fir_2x_96k_Coef", 96000, 2, 48, 1.0766, 15085, 16345, -58, 22.8, false},
    {"fir_3x_96k_Coef", 96000, 3, 75, 0.9943, 14845, 16010, -56, 10.4, false},
    {"fir_4x_96k_Coef", 96000, 4, 288, 0.9999, 17220, 18775, -80, 18.4, false},
    {"fir_2x_32k_Coef", 32000, 2, 32, 0.9257, 13330, 13855, -35, 15.5, true},
    {"fir_2x_22k_Coef", 22050, 2, 22, 1.0731, 10540, 11150, -5, 10.5, true},
    {"fir_4x_32k_Coef", 32000, 4, 128, 1.0, 13130, 13837, -66, 6.4, false},
};

double mag(const float* h, int L, double f, double fs)
{
    std::complex<double> acc = 0.0;
    const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f / fs);
    for (int n = L; n-- > 0;) acc = acc * z + (double)h[n];
    return std::abs(acc);
}

double dcGain(const float* h, int L)
{
    double s = 0.0;
    for (int i = 0; i < L; ++i) s += h[i];
    return s;
}

double lowDelay(const float* h, int L)
{
    double s = 0.0, sn = 0.0;
    for (int i = 0; i < L; ++i) {
        s += h[i];
        sn += i * (double)h[i];
    }
    return sn / s;
}

double crossing(const float* h, int L, double fs, double db)
{
    const double level = std::fabs(dcGain(h, L)) * std::pow(10.0, db / 20.0);
    double prev = 0.0;
    for (double f = 10.0; f < fs / 2; f += 10.0) {
        if (mag(h, L, f, fs) < level) {
            double lo = prev, hi = f;
            for (int i = 0; i < 30; ++i) {
                const double mid = 0.5 * (lo + hi);
                (mag(h, L, mid, fs) < level ? hi : lo) = mid;
            }
            return 0.5 * (lo + hi);
        }
        prev = f;
    }
    return fs / 2;
}

TEST(AntiAliasTables, EachTableMeetsItsFigures)
{
    ASSERT_EQ(std::size(kRows), (size_t)AntiAliasFir::kTableCount);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        const AntiAliasFir::Table* t = AntiAliasFir::find(r.baseRate, r.factor);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, r.name);
        ASSERT_EQ(t->taps, r.taps);
        const double fs = (double)r.baseRate * r.factor;
        EXPECT_NEAR(dcGain(t->coefs, t->taps), r.dc, 0.001);
        EXPECT_NEAR(crossing(t->coefs, t->taps, fs, -3.0), r.f3, 100.0);
        EXPECT_NEAR(crossing(t->coefs, t->taps, fs, -6.0), r.f6, 100.0);
        double worst = 0.0;
        for (int i = 0; i <= 4000; ++i) {
            const double f = r.baseRate / 2.0 + (fs / 2 - r.baseRate / 2.0) * i / 4000.0;
            worst = std::max(worst, mag(t->coefs, t->taps, f, fs));
        }
        // 1 dB of slack: the given factor-2 prototype itself measures -57.5 dB against its -58.
        EXPECT_LE(20.0 * std::log10(worst), r.stopDb + 1.0);
        // Linear-phase tables sit at (taps - 1) / 2; the low-delay ones near their stated delay.
        EXPECT_NEAR(lowDelay(t->coefs, t->taps), r.delay, r.factor == 2 ? 0.1 : 3.0);
        if (r.factor > 2) {
            EXPECT_LT(lowDelay(t->coefs, t->taps), (r.taps - 1) / 4.0);
        }
        if (r.symmetric) {
            for (int i = 0; i < r.taps / 2; ++i) EXPECT_EQ(t->coefs[i], t->coefs[r.taps - 1 - i]) << i;
        }
    }
}

TEST(AntiAliasTables, PrototypeIsUsedAsGiven)
{
    const float half[11] = {-0.004654303f, -0.008900823f, -0.0005771717f, 0.024390372f, 0.04193103f, 0.016925234f,
                            -0.043926895f, -0.06850748f,  0.019658828f,   0.20371841f,  0.35824147f};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(AntiAliasFir::fir_2x_44k_Coef[i], half[i]);
        EXPECT_EQ(AntiAliasFir::fir_2x_44k_Coef[21 - i], half[i]);
    }
}

std::vector<double> numbersIn(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    std::vector<double> v;
    // Only the coefficient literals (they end in 'f').
    const std::regex num(R"([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?f)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), num); it != std::sregex_iterator(); ++it)
        v.push_back(std::strtod(it->str().c_str(), nullptr));
    return v;
}

TEST(AntiAliasTables, GeneratorReproducesTheCommittedTables)
{
    // Next to the test binary rather than in the shared temporary folder, one file per process:
    // the binary runs twice at once (once with the lane cap).
    const std::string out = std::string(OV_TEST_OUT_DIR) + "/antialias_regen_" + std::to_string(::getpid()) + ".cpp";
    const std::string cmd = std::string("\"") + OV_GEN_ANTIALIAS + "\" \"" + out + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<double> fresh = numbersIn(out), committed = numbersIn(OV_ANTIALIAS_TABLES);
    ASSERT_GT(committed.size(), 1000u);
    ASSERT_EQ(fresh.size(), committed.size());
    // A different libm may move the last printed digit.
    for (size_t i = 0; i < fresh.size(); ++i) ASSERT_NEAR(fresh[i], committed[i], 1e-7) << i;
    std::remove(out.c_str());
}

// The plain sums always; the fused ones too where the processor has them.
std::vector<bool> sumModes()
{
    if (FiltAliasing::fusedAvailable()) return {false, true};
    return {false};
}

TEST(FiltAliasing, ImpulseGivesTheTableAndBlocksJoinSeamlessly)
{
    const int rates[] = {22050, 32000, 44100, 48000, 88200, 96000};
    for (bool fused : sumModes())
    for (int rate : rates)
        for (int factor : {2, 3, 4}) {
            SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(factor) + (fused ? " fused" : ""));
            test::RateGuard rg((float)rate);
            FiltAliasing whole, split;
            whole.setUpSampleFactor(factor);
            split.setUpSampleFactor(factor);
            whole.setFused(fused);
            split.setFused(fused);
            const int L = whole.getTaps();
            const int n = 3000; // crosses the internal chunk size
            std::vector<float> x(n, 0.f), y(n), z(n);
            x[5] = 1.f;
            x[1500] = -0.5f;
            whole.vDSP_firProcess(x.data(), y.data(), n);
            for (int i = 0; i < L; ++i) ASSERT_FLOAT_EQ(y[5 + i], whole.getCoefficients()[i]);
            // Irregular blocks, processed in place.
            z = x;
            int pos = 0;
            for (int b : {1, 17, 128, 1, 999, 1024, 830}) {
                split.vDSP_firProcess(z.data() + pos, z.data() + pos, b);
                pos += b;
            }
            ASSERT_EQ(pos, n);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(z[i], y[i], 1e-7f) << i;
        }
}

// Keeping only the last output of each group gives exactly the full filter followed by the
// down-sampling, over blocks that cross the internal pieces, with the history shared by both.
TEST(FiltAliasing, KeepLastIsTheFilterThenTheDownSampling)
{
    for (bool fused : sumModes())
    for (int rate : {32000, 44100, 48000, 96000})
        for (int factor : {2, 3, 4, 8}) {
            SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(factor) + (fused ? " fused" : ""));
            test::RateGuard rg((float)rate);
            FiltAliasing full, kept;
            full.setUpSampleFactor(factor);
            kept.setUpSampleFactor(factor);
            full.setFused(fused);
            kept.setFused(fused);
            const int F = full.getFactor();
            uint32_t s = 0x2468aceu;
            for (int groups : {1, 7, 64, 511, 512, 3, 130}) {
                const int n = groups * F;
                std::vector<float> x(static_cast<size_t>(n)), y(x), want(static_cast<size_t>(groups)), got(want);
                for (auto& v : x) {
                    s = s * 1664525u + 1013904223u;
                    v = float(double(s) / 4294967296.0) - 0.5f;
                }
                full.vDSP_firProcess(x.data(), y.data(), n);
                AudioUpDn::dnSample(y.data(), want.data(), F, groups);
                kept.vDSP_firProcessKeepLast(x.data(), got.data(), n, F);
                for (int g = 0; g < groups; ++g) ASSERT_EQ(got[size_t(g)], want[size_t(g)]) << groups << " " << g;
            }
        }
}

// The kept path keeps its own split of the history; plain calls, clears and factor changes in
// between must leave it where a filter that only ever ran the plain path would be.
TEST(FiltAliasing, KeepLastFollowsTheHistoryOfOtherCalls)
{
    enum Op { Kept, Plain, Clear, Factor2, Factor4 };
    const Op script[] = {Kept, Kept, Plain, Kept, Factor4, Kept, Plain, Plain, Kept, Clear, Kept,
                         Factor2, Kept, Kept, Factor4, Kept, Clear, Plain, Kept};
    for (bool fused : sumModes())
    for (int rate : {44100, 96000}) {
        SCOPED_TRACE(std::to_string(rate) + (fused ? " fused" : ""));
        test::RateGuard rg((float)rate);
        FiltAliasing full, kept;
        for (FiltAliasing* f : {&full, &kept}) {
            f->setUpSampleFactor(2);
            f->setFused(fused);
        }
        uint32_t s = 0x13579bdu;
        int step = 0;
        for (Op op : script) {
            SCOPED_TRACE(step++);
            if (op == Clear || op == Factor2 || op == Factor4) {
                for (FiltAliasing* f : {&full, &kept}) {
                    if (op == Clear) f->clearHistory();
                    else f->setUpSampleFactor(op == Factor2 ? 2 : 4);
                }
                continue;
            }
            const int F = full.getFactor();
            const int groups = 1 + int(s % 300u);
            const int n = groups * F;
            std::vector<float> x(static_cast<size_t>(n)), y(x), got(x), want(static_cast<size_t>(groups));
            for (auto& v : x) {
                s = s * 1664525u + 1013904223u;
                v = float(double(s) / 4294967296.0) - 0.5f;
            }
            full.vDSP_firProcess(x.data(), y.data(), n);
            if (op == Plain) {
                kept.vDSP_firProcess(x.data(), got.data(), n);
                for (int i = 0; i < n; ++i) ASSERT_EQ(got[size_t(i)], y[size_t(i)]) << i;
            } else {
                AudioUpDn::dnSample(y.data(), want.data(), F, groups);
                kept.vDSP_firProcessKeepLast(x.data(), got.data(), n, F);
                for (int g = 0; g < groups; ++g) ASSERT_EQ(got[size_t(g)], want[size_t(g)]) << g;
            }
        }
    }
}

// The repeated path is the repetition followed by the filter, to float rounding of a reordered
// sum, for every table and factor; it does not depend on how the input is split into blocks; it
// keeps the raised history, so the plain filter may follow it, and after the plain filter it
// takes the plain way until a whole window of repeated input has passed.
TEST(FiltAliasing, RepeatedIsTheRepetitionThenTheFilter)
{
    for (bool fused : sumModes())
    for (int rate : {22050, 32000, 44100, 48000, 88200, 96000})
        for (int factor : {2, 3, 4, 5}) {
            SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(factor) + (fused ? " fused" : ""));
            test::RateGuard rg((float)rate);
            FiltAliasing plain, whole, split;
            for (FiltAliasing* f : {&plain, &whole, &split}) {
                f->setUpSampleFactor(factor);
                f->setFused(fused);
            }
            const int F = factor;
            const int n = 1700; // crosses the internal pieces at every factor
            std::vector<float> x(size_t(n) + 40);
            uint32_t s = 0x13579bdu;
            for (auto& v : x) {
                s = s * 1664525u + 1013904223u;
                v = float(double(s) / 4294967296.0) - 0.5f;
            }
            std::vector<float> want(size_t(n + 40) * size_t(F)), got(want), parts(want);
            AudioUpDn::upSample(x.data(), want.data(), F, n);
            plain.vDSP_firProcess(want.data(), want.data(), n * F);
            whole.vDSP_firProcessRepeated(x.data(), got.data(), n, F);
            double e2 = 0.0, r2 = 0.0;
            for (size_t i = 0; i < size_t(n * F); ++i) {
                e2 += double(got[i] - want[i]) * double(got[i] - want[i]);
                r2 += double(want[i]) * double(want[i]);
            }
            ASSERT_GT(r2, 0.0);
            EXPECT_LT(std::sqrt(e2 / r2), 1e-6);
            int pos = 0;
            for (int b : {1, 63, 128, 2, 700, 806}) {
                split.vDSP_firProcessRepeated(x.data() + pos, parts.data() + size_t(pos * F), b, F);
                pos += b;
            }
            ASSERT_EQ(pos, n);
            for (size_t i = 0; i < size_t(n * F); ++i) ASSERT_EQ(parts[i], got[i]) << i;
            // The plain filter after the repeated path sees the same raised history.
            std::vector<float> tail(size_t(40 * F)), a(tail), b(tail);
            AudioUpDn::upSample(x.data() + n, tail.data(), F, 40);
            plain.vDSP_firProcess(tail.data(), a.data(), 40 * F);
            whole.vDSP_firProcess(tail.data(), b.data(), 40 * F);
            for (size_t i = 0; i < tail.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
            // After it, the repeated path is the plain way (exactly) until the window is refilled.
            const int L = whole.getTaps();
            const int wait = (L + F - 2) / F; // base samples that refill the history
            std::vector<float> c(size_t(wait * F)), d(c);
            AudioUpDn::upSample(x.data(), c.data(), F, wait);
            plain.vDSP_firProcess(c.data(), c.data(), wait * F);
            whole.vDSP_firProcessRepeated(x.data(), d.data(), wait, F);
            for (size_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i], d[i]) << i;
            // clearHistory starts both from silence again.
            whole.clearHistory();
            split.clearHistory();
            whole.vDSP_firProcessRepeated(x.data(), got.data(), 300, F);
            split.vDSP_firProcessRepeated(x.data(), parts.data(), 300, F);
            for (size_t i = 0; i < size_t(300 * F); ++i) ASSERT_EQ(parts[i], got[i]) << i;
        }
}

// The fused sums are at least as close to the exact filter (taps and input as stored, summed in
// double) as the plain float sums, for the full filter, the kept outputs and the repeated path,
// at every table; they are also no further from the plain sums than float rounding of the sum.
TEST(FiltAliasing, FusedSumsAreAsCloseToTheExactFilterAsThePlainOnes)
{
    if (!FiltAliasing::fusedAvailable()) GTEST_SKIP() << "no AVX2 and FMA here";
    for (int rate : {32000, 44100, 48000, 88200, 96000})
        for (int factor : {2, 4}) {
            SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(factor));
            test::RateGuard rg((float)rate);
            const int F = factor;
            const int groups = 2400, n = groups * F;
            std::vector<float> x(static_cast<size_t>(groups)), raised(static_cast<size_t>(n)), noisy(raised);
            uint32_t s = 0x9e3779bu;
            for (int i = 0; i < groups; ++i) {
                s = s * 1664525u + 1013904223u;
                // A loud low tone with noise on top, as a driven stage hands it on.
                x[size_t(i)] = float(0.7 * std::sin(0.013 * i) + 0.25 * (double(s) / 4294967296.0 - 0.5));
            }
            AudioUpDn::upSample(x.data(), raised.data(), F, groups);
            for (int i = 0; i < n; ++i) {
                s = s * 1664525u + 1013904223u;
                noisy[size_t(i)] = float(0.9 * std::sin(0.05 * i) + 0.1 * (double(s) / 4294967296.0 - 0.5));
            }
            FiltAliasing probe;
            probe.setUpSampleFactor(F);
            const int L = probe.getTaps();
            const float* h = probe.getCoefficients();
            auto exact = [&](const std::vector<float>& in, int i) {
                double acc = 0.0;
                for (int k = 0; k < L && k <= i; ++k) acc += double(h[k]) * double(in[size_t(i - k)]);
                return acc;
            };
            // rms error against the exact filter over the outputs picked by step.
            auto error = [&](const std::vector<float>& in, const std::vector<float>& y, int step) {
                double e2 = 0.0, r2 = 0.0;
                for (size_t j = 0; j < y.size(); ++j) {
                    const double want = exact(in, int(j) * step + step - 1);
                    e2 += (double(y[j]) - want) * (double(y[j]) - want);
                    r2 += want * want;
                }
                return std::sqrt(e2 / r2);
            };
            double errs[2][3] = {};
            std::vector<float> outs[2][3];
            for (int fused = 0; fused < 2; ++fused) {
                FiltAliasing plain, kept, rep;
                for (FiltAliasing* f : {&plain, &kept, &rep}) {
                    f->setUpSampleFactor(F);
                    f->setFused(fused != 0);
                }
                std::vector<float> y(static_cast<size_t>(n)), k(static_cast<size_t>(groups)), r(y);
                plain.vDSP_firProcess(noisy.data(), y.data(), n);
                kept.vDSP_firProcessKeepLast(noisy.data(), k.data(), n, F);
                rep.vDSP_firProcessRepeated(x.data(), r.data(), groups, F);
                errs[fused][0] = error(noisy, y, 1);
                errs[fused][1] = error(noisy, k, F);
                errs[fused][2] = error(raised, r, 1);
                outs[fused][0] = y;
                outs[fused][1] = k;
                outs[fused][2] = r;
            }
            for (int c = 0; c < 3; ++c) {
                SCOPED_TRACE(c);
                EXPECT_LE(errs[1][c], errs[0][c]);
                EXPECT_LT(errs[1][c], 3e-7);
                double e2 = 0.0, r2 = 0.0;
                for (size_t j = 0; j < outs[0][c].size(); ++j) {
                    const double d = double(outs[1][c][j]) - double(outs[0][c][j]);
                    e2 += d * d;
                    r2 += double(outs[0][c][j]) * double(outs[0][c][j]);
                }
                EXPECT_LT(std::sqrt(e2 / r2), 1e-6);
            }
            std::printf("%d x%d  rms error plain/fused: full %.3g/%.3g  kept %.3g/%.3g  repeated %.3g/%.3g\n", rate, F,
                        errs[0][0], errs[1][0], errs[0][1], errs[1][1], errs[0][2], errs[1][2]);
        }
}

// The plain sums over the raised stream a filter has seen since its last clear: the full filter
// (taps in the table's order, oldest input first), and while the history is grouped (after a
// clear, or once a whole window of repeated input has passed) the repeated path's sums per
// phase, its taps summed in double over the group they meet, oldest input first.
struct PlainModel {
    const float* c = nullptr;
    int L = 0, F = 2, runF = 0, run = 0;
    std::vector<float> raised;

    void reset(const FiltAliasing& f)
    {
        c = f.getCoefficients();
        L = f.getTaps();
        F = f.getFactor();
        raised.assign(size_t(4 * AntiAliasFir::kMaxTaps), 0.f);
        runF = 0;
        run = 0;
    }
    float full(size_t i) const
    {
        float acc = 0.f;
        for (int k = 0; k < L; ++k) acc += raised[i - size_t(L - 1) + size_t(k)] * c[L - 1 - k];
        return acc;
    }
    void other(const float* x, int n, float* y, bool keepLast)
    {
        for (int i = 0; i < n; ++i) {
            raised.push_back(x[i]);
            if (!keepLast) y[i] = full(raised.size() - 1);
            else if ((i + 1) % F == 0) y[i / F] = full(raised.size() - 1);
        }
        runF = -1;
        run = 0;
    }
    void repeated(const float* x, int n, float* y)
    {
        const int hist = L - 1;
        const bool grouped = runF == 0 || (runF == F && run >= hist);
        const size_t P = raised.size();
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < F; ++r) raised.push_back(x[g]);
        if (!grouped) {
            for (int i = 0; i < n * F; ++i) y[i] = full(P + size_t(i));
            run = (runF == F ? run : 0) + n * F;
        } else {
            for (int r = 0; r < F; ++r) {
                const int D = (L + F - 2 - r) / F + 1;
                std::vector<float> G(static_cast<size_t>(D));
                for (int d = 0; d < D; ++d) {
                    double sum = 0.0;
                    for (int k = std::max(0, d * F + r - F + 1); k <= std::min(L - 1, d * F + r); ++k) sum += c[k];
                    G[size_t(d)] = float(sum);
                }
                for (int g = 0; g < n; ++g) {
                    float acc = 0.f;
                    for (int d = D - 1; d >= 0; --d) {
                        const int q = g - d;
                        acc += G[size_t(d)] * (q >= 0 ? x[q] : raised[size_t(long(P) + long(q) * F + F - 1)]);
                    }
                    y[g * F + r] = acc;
                }
            }
            run = std::min((runF == F ? run : hist) + n * F, 1 << 30);
        }
        runF = F;
    }
};

// The plain sums give the model's bits for every call order: repeated blocks of every length,
// the full filter and the kept outputs between them, clears and factor changes.
TEST(FiltAliasing, PlainCallsInAnyOrderKeepTheirSums)
{
    enum Op { Rep, Plain, Kept, Clear, Factor2, Factor4, Factor3 };
    // Runs of kept calls at factors 2 and 4 too: each after the first goes on the lines it left.
    const Op script[] = {Rep, Rep, Rep, Kept, Rep, Rep, Rep, Factor4, Rep, Rep, Plain, Rep, Rep, Rep, Rep, Kept,
                         Kept, Kept, Kept, Rep, Clear, Rep, Rep, Factor2, Rep, Plain, Plain, Rep, Rep, Rep, Rep,
                         Kept, Kept, Kept, Kept, Rep, Factor3, Rep, Rep, Rep, Factor4, Rep, Clear, Rep, Kept, Kept,
                         Rep, Rep, Rep};
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    // Call lengths at random, or every third repeated call a short host block (its raised run
    // shorter than the history, so the history is grouped again only once such runs add up).
    for (int shortGroups : {0, 8, 16})
    for (bool wide : wides)
    for (int rate : {32000, 44100, 48000, 96000}) {
        SCOPED_TRACE(std::to_string(rate) + (wide ? " wide" : "") + " short " + std::to_string(shortGroups));
        FiltAliasing::setWide(wide);
        test::RateGuard rg((float)rate);
        FiltAliasing f;
        f.setUpSampleFactor(2);
        PlainModel model;
        model.reset(f);
        uint32_t s = 0x2468aceu;
        int step = 0, reps = 0;
        for (Op op : script) {
            SCOPED_TRACE(step++);
            if (op == Clear) {
                f.clearHistory();
                model.reset(f);
                continue;
            }
            if (op == Factor2 || op == Factor3 || op == Factor4) {
                f.setUpSampleFactor(op == Factor2 ? 2 : op == Factor3 ? 3 : 4);
                // A new table starts from zero (32000 Hz has no factor-3 table: nothing changes).
                if (f.getTaps() != model.L) model.reset(f);
                continue;
            }
            const int F = f.getFactor();
            s = s * 1664525u + 1013904223u;
            int groups = 1 + int((s >> 8) % 160u);
            if (op == Rep && shortGroups > 0 && reps++ % 3 == 1) groups = shortGroups;
            const int n = op == Rep ? groups : groups * F;
            std::vector<float> x(static_cast<size_t>(n)), got(static_cast<size_t>(groups * F)), want(got);
            for (auto& v : x) {
                s = s * 1664525u + 1013904223u;
                v = float(double(s) / 4294967296.0) - 0.5f;
            }
            int count = groups * F;
            if (op == Rep) {
                f.vDSP_firProcessRepeated(x.data(), got.data(), n, F);
                model.repeated(x.data(), n, want.data());
            } else if (op == Plain) {
                f.vDSP_firProcess(x.data(), got.data(), n);
                model.other(x.data(), n, want.data(), false);
            } else {
                f.vDSP_firProcessKeepLast(x.data(), got.data(), n, F);
                model.other(x.data(), n, want.data(), true);
                count = groups;
            }
            for (int i = 0; i < count; ++i) ASSERT_EQ(got[size_t(i)], want[size_t(i)]) << n << " " << i;
        }
    }
    FiltAliasing::setWide(true);
}

// The fused repeated path gives each phase of each base sample one chain of fused multiply-adds
// over the phase's summed taps (oldest input first, zero taps where the phase is shorter than the
// longest), whatever the call lengths; and the sixteen-lane forms give the eight-lane bits for
// the repeated path and the kept outputs, tiles and schedule alike.
TEST(FiltAliasing, FusedSumsAreOneChainPerOutputInAnyLanes)
{
    if (!FiltAliasing::fusedAvailable()) GTEST_SKIP() << "no AVX2 and FMA here";
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    const int calls[] = {1, 16, 17, 128, 5, 64, 700, 63, 256, 16, 16, 9, 48, 40, 41};
    for (int rate : {32000, 44100, 48000, 88200, 96000})
        for (int F : {2, 4}) {
            SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F));
            test::RateGuard rg((float)rate);
            int total = 0;
            for (int c : calls) total += c;
            std::vector<float> x(size_t(total) * size_t(F));
            uint32_t s = 0x7f4a7c1u;
            for (auto& v : x) {
                s = s * 1664525u + 1013904223u;
                v = float(double(s) / 4294967296.0) - 0.5f;
            }
            std::vector<float> rep[2], kept[2];
            for (bool wide : wides) {
                FiltAliasing::setWide(wide);
                FiltAliasing up, down;
                for (FiltAliasing* f : {&up, &down}) {
                    f->setUpSampleFactor(F);
                    f->setFused(true);
                }
                std::vector<float>& r = rep[wide], &k = kept[wide];
                r.assign(size_t(total) * size_t(F), 0.f);
                k.assign(size_t(total), 0.f);
                int pos = 0;
                for (int c : calls) {
                    up.vDSP_firProcessRepeated(x.data() + pos, r.data() + size_t(pos) * size_t(F), c, F);
                    down.vDSP_firProcessKeepLast(x.data() + size_t(pos) * size_t(F), k.data() + pos, c * F, F);
                    pos += c;
                }
            }
            FiltAliasing::setWide(true);
            // The chains, from the table.
            FiltAliasing probe;
            probe.setUpSampleFactor(F);
            const int L = probe.getTaps();
            const float* h = probe.getCoefficients();
            const int E = (L + F - 2) / F + 1;
            for (int g = 0; g < total; ++g)
                for (int r = 0; r < F; ++r) {
                    const int D = (L + F - 2 - r) / F + 1;
                    float acc = 0.f;
                    for (int e = 0; e < E; ++e) {
                        const int d = E - 1 - e; // base samples back
                        float tap = 0.f;
                        if (d < D) {
                            double sum = 0.0;
                            for (int j = std::max(0, d * F + r - F + 1); j <= std::min(L - 1, d * F + r); ++j) sum += h[j];
                            tap = float(sum);
                        }
                        acc = std::fma(g - d >= 0 ? x[size_t(g - d)] : 0.f, tap, acc);
                    }
                    ASSERT_EQ(rep[0][size_t(g * F + r)], acc) << g << " " << r;
                }
            for (int g = 0; g < total; ++g) {
                float acc = 0.f;
                for (int j = 0; j < L; ++j) {
                    const int i = g * F + F - 1 - (L - 1) + j;
                    acc = std::fma(i >= 0 ? x[size_t(i)] : 0.f, h[L - 1 - j], acc);
                }
                ASSERT_EQ(kept[0][size_t(g)], acc) << g;
            }
            if (wides.size() > 1) {
                for (size_t i = 0; i < rep[0].size(); ++i) ASSERT_EQ(rep[1][i], rep[0][i]) << i;
                for (size_t i = 0; i < kept[0].size(); ++i) ASSERT_EQ(kept[1][i], kept[0][i]) << i;
            }
        }
}

// A long repeated call that ends inside a tile gives its last base samples the chains every
// other form gives them: calls of every remainder after each tile size against one-sample
// calls, in sixteen lanes and in eight, fused and plain.
TEST(FiltAliasing, LongRepeatedCallsEndingInsideATileKeepTheirSums)
{
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    const int calls[] = {33, 47, 65, 79, 100, 111, 127, 129, 143, 200, 255, 263, 300, 441, 521, 1000, 70, 90};
    int total = 0;
    for (int c : calls) total += c;
    std::vector<float> x(static_cast<size_t>(total));
    uint32_t s = 0x5a17c3u;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(double(s) / 4294967296.0) - 0.5f;
    }
    for (bool fused : sumModes())
    for (int rate : {32000, 44100, 48000, 88200, 96000})
        for (int F : {2, 4}) {
            SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F) + (fused ? " fused" : ""));
            test::RateGuard rg((float)rate);
            FiltAliasing one;
            one.setUpSampleFactor(F);
            one.setFused(fused);
            std::vector<float> want(size_t(total) * size_t(F)), got(want);
            for (int i = 0; i < total; ++i)
                one.vDSP_firProcessRepeated(x.data() + i, want.data() + size_t(i) * size_t(F), 1, F);
            for (bool wide : wides) {
                SCOPED_TRACE(wide ? "wide" : "eight lanes");
                FiltAliasing::setWide(wide);
                FiltAliasing f;
                f.setUpSampleFactor(F);
                f.setFused(fused);
                std::fill(got.begin(), got.end(), 0.f);
                int pos = 0;
                for (int c : calls) {
                    f.vDSP_firProcessRepeated(x.data() + pos, got.data() + size_t(pos) * size_t(F), c, F);
                    pos += c;
                }
                FiltAliasing::setWide(true);
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(got[i], want[i]) << i / size_t(F) << " " << i % size_t(F);
            }
        }
}

// Short repeated calls of every length up to 40, alone and in runs of one length (the short
// form taken again), long enough for the base-rate line to wrap: each output is the sum the
// eight-lane one-sample calls give it, in sixteen lanes and eight, fused and plain.
TEST(FiltAliasing, ShortRepeatedCallsOfAnyLengthKeepTheirSums)
{
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    std::vector<int> calls;
    for (int c = 1; c <= 40; ++c) calls.push_back(c);
    for (int c : {7, 7, 7, 23, 23, 31, 31, 9, 9, 40, 40, 1, 1, 15, 15, 17, 33, 33, 16, 5, 16, 32, 3})
        calls.push_back(c);
    for (int i = 0; i < 360; ++i) calls.push_back(7);
    for (int i = 0; i < 120; ++i) calls.push_back(i % 2 ? 23 : 11);
    int total = 0;
    for (int c : calls) total += c;
    std::vector<float> x(static_cast<size_t>(total));
    uint32_t s = 0x3c16aa1u;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(double(s) / 4294967296.0) - 0.5f;
    }
    for (bool fused : sumModes())
        for (int rate : {32000, 44100, 48000, 88200, 96000})
            for (int F : {2, 4}) {
                SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F) + (fused ? " fused" : ""));
                test::RateGuard rg((float)rate);
                FiltAliasing::setWide(false);
                FiltAliasing one;
                one.setUpSampleFactor(F);
                one.setFused(fused);
                std::vector<float> want(size_t(total) * size_t(F)), got(want);
                for (int i = 0; i < total; ++i)
                    one.vDSP_firProcessRepeated(x.data() + i, want.data() + size_t(i) * size_t(F), 1, F);
                for (bool wide : wides) {
                    SCOPED_TRACE(wide ? "wide" : "eight lanes");
                    FiltAliasing::setWide(wide);
                    FiltAliasing f;
                    f.setUpSampleFactor(F);
                    f.setFused(fused);
                    std::fill(got.begin(), got.end(), 0.f);
                    int pos = 0;
                    for (int c : calls) {
                        f.vDSP_firProcessRepeated(x.data() + pos, got.data() + size_t(pos) * size_t(F), c, F);
                        pos += c;
                    }
                    for (size_t i = 0; i < want.size(); ++i)
                        ASSERT_EQ(got[i], want[i]) << i / size_t(F) << " " << i % size_t(F);
                }
                FiltAliasing::setWide(true);
            }
}

// Kept calls of every group count up to 40, alone and in runs of one count, at factors 2, 3
// and 4: each kept output is the one the eight-lane one-group calls give it, in sixteen lanes
// and eight, fused and plain.
TEST(FiltAliasing, ShortKeptCallsOfAnyLengthKeepTheirSums)
{
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    std::vector<int> calls; // in groups
    for (int c = 1; c <= 40; ++c) calls.push_back(c);
    for (int c : {7, 7, 7, 23, 23, 31, 31, 9, 9, 40, 40, 1, 1, 15, 15, 17, 33, 33, 16, 5, 16, 32, 3})
        calls.push_back(c);
    for (int i = 0; i < 300; ++i) calls.push_back(7);
    for (int i = 0; i < 100; ++i) calls.push_back(i % 2 ? 23 : 11);
    int total = 0;
    for (int c : calls) total += c;
    for (bool fused : sumModes())
        for (int rate : {32000, 44100, 48000, 88200, 96000})
            for (int F : {2, 3, 4}) {
                SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F) + (fused ? " fused" : ""));
                test::RateGuard rg((float)rate);
                std::vector<float> x(size_t(total) * size_t(F));
                uint32_t s = 0x7e3a16cu;
                for (auto& v : x) {
                    s = s * 1664525u + 1013904223u;
                    v = float(double(s) / 4294967296.0) - 0.5f;
                }
                FiltAliasing::setWide(false);
                FiltAliasing one;
                one.setUpSampleFactor(F);
                one.setFused(fused);
                std::vector<float> want(static_cast<size_t>(total)), got(want);
                for (int g = 0; g < total; ++g) one.vDSP_firProcessKeepLast(x.data() + size_t(g) * size_t(F), want.data() + g, F, F);
                for (bool wide : wides) {
                    SCOPED_TRACE(wide ? "wide" : "eight lanes");
                    FiltAliasing::setWide(wide);
                    FiltAliasing f;
                    f.setUpSampleFactor(F);
                    f.setFused(fused);
                    std::fill(got.begin(), got.end(), 0.f);
                    int pos = 0;
                    for (int c : calls) {
                        f.vDSP_firProcessKeepLast(x.data() + size_t(pos) * size_t(F), got.data() + pos, c * F, F);
                        pos += c;
                    }
                    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << i;
                }
                FiltAliasing::setWide(true);
            }
}

// Runs of short kept calls of whole spans, broken by every other kind of call (odd lengths,
// calls that end inside a group, long calls, the full filter, the plain sums, clears, table
// changes): each output is still its one chain over the raised stream, fused or plain as the
// filter is set at its call.
TEST(FiltAliasing, ShortKeptRunsFollowAnyOtherCall)
{
    if (!FiltAliasing::fusedAvailable()) GTEST_SKIP() << "no AVX2 and FMA here";
    enum Op { Kept, Full, Clear, Plain, Fused, Factor2, Factor4 };
    struct Call {
        Op op;
        int n;
    };
    const Call script[] = {{Kept, 64},  {Kept, 64},  {Kept, 64},  {Kept, 32},  {Kept, 64},  {Kept, 28},  {Kept, 64},
                           {Kept, 64},  {Kept, 128}, {Kept, 224}, {Kept, 256}, {Kept, 64},  {Kept, 64},  {Full, 5},
                           {Kept, 64},  {Kept, 64},  {Kept, 64},  {Plain, 0}, {Kept, 64},  {Kept, 64},  {Kept, 66},  {Kept, 64},  {Fused, 0},
                           {Kept, 64},  {Kept, 64},  {Kept, 64},  {Kept, 96},  {Kept, 64},  {Clear, 0}, {Kept, 64},
                           {Kept, 64},  {Kept, 64},  {Factor2, 0}, {Kept, 64}, {Kept, 64}, {Kept, 63}, {Kept, 32}, {Kept, 32},
                           {Plain, 0},  {Kept, 32},  {Kept, 32},  {Kept, 31},  {Kept, 32},  {Fused, 0}, {Factor4, 0}, {Kept, 64},
                           {Kept, 64},  {Kept, 64},  {Kept, 4},   {Kept, 64},  {Kept, 64},  {Kept, 1000}, {Kept, 64},
                           {Kept, 64},  {Full, 64}, {Kept, 64},  {Kept, 64},  {Kept, 64}};
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool wide : wides)
        for (int rate : {44100, 48000, 88200, 96000}) {
            SCOPED_TRACE(std::to_string(rate) + (wide ? " wide" : ""));
            FiltAliasing::setWide(wide);
            test::RateGuard rg((float)rate);
            FiltAliasing f;
            f.setUpSampleFactor(4);
            f.setFused(true);
            std::vector<float> raised; // the stream since the last clear or new table
            uint32_t s = 0x51ed27u;
            int step = 0;
            for (const Call& c : script) {
                SCOPED_TRACE(step++);
                if (c.op == Clear || c.op == Factor2 || c.op == Factor4) {
                    const int taps = f.getTaps();
                    if (c.op == Clear) f.clearHistory();
                    else f.setUpSampleFactor(c.op == Factor2 ? 2 : 4);
                    if (c.op == Clear || f.getTaps() != taps) raised.clear();
                    continue;
                }
                if (c.op == Plain || c.op == Fused) {
                    f.setFused(c.op == Fused);
                    continue;
                }
                const int F = c.op == Kept ? f.getFactor() : 1;
                std::vector<float> x(size_t(c.n)), got(size_t(c.n / F));
                for (auto& v : x) {
                    s = s * 1664525u + 1013904223u;
                    v = float(double(s) / 4294967296.0) - 0.5f;
                }
                if (c.op == Kept) f.vDSP_firProcessKeepLast(x.data(), got.data(), c.n, F);
                else f.vDSP_firProcess(x.data(), got.data(), c.n);
                const size_t at = raised.size();
                raised.insert(raised.end(), x.begin(), x.end());
                const int L = f.getTaps();
                const float* h = f.getCoefficients();
                for (int g = 0; g < c.n / F; ++g) {
                    const long last = long(at) + long(g) * F + F - 1;
                    float acc = 0.f;
                    for (int j = 0; j < L; ++j) {
                        const long i = last - (L - 1) + j;
                        const float v = i >= 0 ? raised[size_t(i)] : 0.f;
                        if (f.isFused()) acc = std::fma(v, h[L - 1 - j], acc);
                        else acc += v * h[L - 1 - j];
                    }
                    ASSERT_EQ(got[size_t(g)], acc) << c.n << " " << g;
                }
            }
        }
    FiltAliasing::setWide(true);
}

// Long kept calls at factor 4 as host blocks give them (whole spans, several chunks, lengths
// that end inside a span), one after another and between short ones: each output is its one
// fused chain over the raised stream, whichever way the call took.
TEST(FiltAliasing, LongKeptCallsKeepTheirChains)
{
    if (!FiltAliasing::fusedAvailable()) GTEST_SKIP() << "no AVX2 and FMA here";
    const int calls[] = {512, 512, 512, 64, 512, 400, 512, 512, 2048, 512, 1024, 1028, 1024, 4096,
                         512, 32,  512, 96, 448, 512, 384, 1000, 512, 512, 256, 512, 8,   512};
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool wide : wides)
        for (int rate : {32000, 44100, 48000, 88200, 96000}) {
            SCOPED_TRACE(std::to_string(rate) + (wide ? " wide" : ""));
            FiltAliasing::setWide(wide);
            test::RateGuard rg((float)rate);
            FiltAliasing f;
            f.setUpSampleFactor(4);
            f.setFused(true);
            const int L = f.getTaps();
            const float* h = f.getCoefficients();
            std::vector<float> raised;
            uint32_t s = 0x2b9d3e1u;
            int step = 0;
            for (int n : calls) {
                SCOPED_TRACE(step++);
                std::vector<float> x(static_cast<size_t>(n)), got(static_cast<size_t>(n / 4));
                for (auto& v : x) {
                    s = s * 1664525u + 1013904223u;
                    v = float(double(s) / 4294967296.0) - 0.5f;
                }
                f.vDSP_firProcessKeepLast(x.data(), got.data(), n, 4);
                const size_t at = raised.size();
                raised.insert(raised.end(), x.begin(), x.end());
                for (int g = 0; g < n / 4; ++g) {
                    const long last = long(at) + long(g) * 4 + 3;
                    float acc = 0.f;
                    for (int j = 0; j < L; ++j) {
                        const long i = last - (L - 1) + j;
                        acc = std::fma(i >= 0 ? raised[size_t(i)] : 0.f, h[L - 1 - j], acc);
                    }
                    ASSERT_EQ(got[size_t(g)], acc) << n << " " << g;
                }
            }
        }
    FiltAliasing::setWide(true);
}

// Long kept calls at factor 4 give the bits of calls of one group each, whether each call writes
// over its own input or into another buffer, at every rate and lane width.
TEST(FiltAliasing, LongKeptCallsInPlaceMatchOneGroupCalls)
{
    if (!FiltAliasing::fusedAvailable()) GTEST_SKIP() << "no AVX2 and FMA here";
    const int calls[] = {512, 1024, 516, 2048, 508, 1536, 4, 1100, 512, 3072, 1024};
    int total = 0;
    for (int n : calls) total += n;
    std::vector<float> x(static_cast<size_t>(total));
    uint32_t s = 0x6c8e9cf5u;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(double(s) / 4294967296.0) - 0.5f;
    }
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool wide : wides)
        for (int rate : {32000, 44100, 48000, 88200, 96000}) {
            SCOPED_TRACE(std::to_string(rate) + (wide ? " wide" : ""));
            FiltAliasing::setWide(wide);
            test::RateGuard rg((float)rate);
            FiltAliasing one, apart, inPlace;
            for (FiltAliasing* f : {&one, &apart, &inPlace}) {
                f->setUpSampleFactor(4);
                f->setFused(true);
            }
            std::vector<float> want(static_cast<size_t>(total / 4)), got(want), buf(x);
            for (int g = 0; g < total / 4; ++g) one.vDSP_firProcessKeepLast(x.data() + 4 * g, want.data() + g, 4, 4);
            int pos = 0;
            for (int n : calls) {
                apart.vDSP_firProcessKeepLast(x.data() + pos, got.data() + pos / 4, n, 4);
                inPlace.vDSP_firProcessKeepLast(buf.data() + pos, buf.data() + pos, n, 4);
                for (int g = 0; g < n / 4; ++g) {
                    ASSERT_EQ(got[size_t(pos / 4 + g)], want[size_t(pos / 4 + g)]) << pos << " " << g;
                    ASSERT_EQ(buf[size_t(pos + g)], want[size_t(pos / 4 + g)]) << pos << " " << g;
                }
                pos += n;
            }
        }
    FiltAliasing::setWide(true);
}

// Short kept calls of one channel (mostly a 16-sample host block's, the others between them)
// give the bits of one-group calls whether each writes over its own input or not, factor 2 and
// 4, every rate and lane width, fused and plain.
TEST(FiltAliasing, ShortKeptCallsInPlaceMatchOneGroupCalls)
{
    std::vector<int> hostCalls; // host samples a call
    for (int i = 0; i < 40; ++i) hostCalls.push_back(16);
    for (int c : {7, 16, 16, 32, 16, 1, 16, 16, 128, 16, 16, 5, 16, 64, 16, 16, 16})
        hostCalls.push_back(c);
    for (int i = 0; i < 200; ++i) hostCalls.push_back(i % 37 == 36 ? 9 : 16);
    int total = 0;
    for (int c : hostCalls) total += c;
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool fused : sumModes())
        for (bool wide : wides)
            for (int F : {2, 4})
                for (int rate : {32000, 44100, 48000, 88200, 96000}) {
                    SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F) + (wide ? " wide" : "") +
                                 (fused ? " fused" : ""));
                    FiltAliasing::setWide(wide);
                    test::RateGuard rg((float)rate);
                    std::vector<float> x(size_t(total) * size_t(F));
                    uint32_t s = 0x51d7a3e9u + uint32_t(rate + F);
                    for (auto& v : x) {
                        s = s * 1664525u + 1013904223u;
                        v = float(double(s) / 4294967296.0) - 0.5f;
                    }
                    FiltAliasing one, apart, inPlace;
                    for (FiltAliasing* f : {&one, &apart, &inPlace}) {
                        f->setUpSampleFactor(F);
                        f->setFused(fused);
                    }
                    std::vector<float> want(static_cast<size_t>(total)), got(want), buf(x);
                    for (int g = 0; g < total; ++g)
                        one.vDSP_firProcessKeepLast(x.data() + size_t(g) * size_t(F), want.data() + g, F, F);
                    int pos = 0; // host samples
                    for (int c : hostCalls) {
                        const size_t at = size_t(pos) * size_t(F);
                        apart.vDSP_firProcessKeepLast(x.data() + at, got.data() + pos, c * F, F);
                        inPlace.vDSP_firProcessKeepLast(buf.data() + at, buf.data() + at, c * F, F);
                        for (int g = 0; g < c; ++g) {
                            ASSERT_EQ(got[size_t(pos + g)], want[size_t(pos + g)]) << pos << " " << g;
                            ASSERT_EQ(buf[at + size_t(g)], want[size_t(pos + g)]) << pos << " " << g;
                        }
                        pos += c;
                    }
                }
    FiltAliasing::setWide(true);
}

// Two channels' kept calls through keepLastTwin (any lengths, one channel now and then called
// alone so only the other stays steady, clears) give what each filter gives on its own calls,
// fused and plain.
TEST(FiltAliasing, TwinKeptCallsMatchTheirOwnCalls)
{
    struct Call {
        int n;        // raised samples
        int alone;    // 0: both channels together; 1 or 2: only that channel, on its own
    };
    const Call script[] = {{64, 0},  {64, 0}, {64, 0},  {32, 0}, {64, 0},   {64, 0}, {28, 2}, {64, 0}, {64, 0},
                           {64, 0},  {96, 0}, {128, 0}, {64, 1}, {64, 0},   {64, 0}, {4, 0},  {64, 0}, {64, 0},
                           {256, 0}, {64, 0}, {64, 0},  {1000, 0}, {64, 0}, {64, 0}, {-1, 0}, {64, 0}, {64, 0},
                           {64, 0},  {36, 0}, {64, 0},  {64, 0}, {32, 0},   {32, 0}, {64, 0}};
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool fused : sumModes())
    for (bool wide : wides)
        for (int rate : {32000, 44100, 48000, 88200, 96000})
            for (int F : {2, 4}) {
                SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F) + (wide ? " wide" : "") +
                             (fused ? " fused" : ""));
                FiltAliasing::setWide(wide);
                test::RateGuard rg((float)rate);
                FiltAliasing a, b, oneA, oneB;
                for (FiltAliasing* f : {&a, &b, &oneA, &oneB}) {
                    f->setUpSampleFactor(F);
                    f->setFused(fused);
                }
                uint32_t s = 0x2b7c3du;
                int step = 0;
                for (const Call& c : script) {
                    SCOPED_TRACE(step++);
                    if (c.n < 0) {
                        for (FiltAliasing* f : {&a, &b, &oneA, &oneB}) f->clearHistory();
                        continue;
                    }
                    const int n = c.n / F * F;
                    std::vector<float> xa(size_t(n) + 1), xb(xa);
                    for (size_t i = 0; i < xa.size(); ++i) {
                        s = s * 1664525u + 1013904223u;
                        xa[i] = float(double(s) / 4294967296.0) - 0.5f;
                        s = s * 1664525u + 1013904223u;
                        xb[i] = float(double(s) / 4294967296.0) - 0.5f;
                    }
                    const size_t m = size_t(n / F);
                    std::vector<float> ya(m + 1, 9.f), yb(ya), wantA(ya), wantB(ya);
                    if (c.alone != 2) oneA.vDSP_firProcessKeepLast(xa.data(), wantA.data(), n, F);
                    if (c.alone != 1) oneB.vDSP_firProcessKeepLast(xb.data(), wantB.data(), n, F);
                    if (c.alone == 0) FiltAliasing::keepLastTwin(a, xa.data(), ya.data(), b, xb.data(), yb.data(), n, F);
                    else if (c.alone == 1) a.vDSP_firProcessKeepLast(xa.data(), ya.data(), n, F);
                    else b.vDSP_firProcessKeepLast(xb.data(), yb.data(), n, F);
                    for (size_t g = 0; g <= m; ++g) {
                        ASSERT_EQ(ya[g], wantA[g]) << n << " " << g;
                        ASSERT_EQ(yb[g], wantB[g]) << n << " " << g;
                    }
                }
            }
    FiltAliasing::setWide(true);
}

// Factor-4 kept calls of whole spans through keepLastTwin (the twin way in eight lanes where
// spans of both streams share their taps, from one span up) give what each filter gives alone,
// at every factor-4 table, from the first call and after a clear; so do the calls of other
// lengths after many short twin calls (their vectors in flight, moved around the store).
TEST(FiltAliasing, TwinLongSpansMatchTheirOwnCalls)
{
    std::vector<int> shortRuns(40, 64);
    for (int n : {28, 64, 64, 32, 32, 36, 64, 96, 64, 128, 64}) shortRuns.push_back(n);
    const std::vector<std::vector<int>> scripts = {
        {512, 512, 512, 512}, {256, 256, 1024, 256}, {64, 64, 512, 32, 512, 512}, {512, -1, 512, 512, 288},
        shortRuns,            {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
                               32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 4, 32, 32, 224, 32, 36, 32}};
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    constexpr int F = 4;
    for (bool wide : wides)
        for (int rate : {32000, 44100, 48000, 88200, 96000})
            for (size_t sc = 0; sc < scripts.size(); ++sc) {
                SCOPED_TRACE(std::to_string(rate) + " script " + std::to_string(sc) + (wide ? " wide" : ""));
                FiltAliasing::setWide(wide);
                test::RateGuard rg((float)rate);
                FiltAliasing a, b, oneA, oneB;
                for (FiltAliasing* f : {&a, &b, &oneA, &oneB}) {
                    f->setUpSampleFactor(F);
                    f->setFused(true);
                }
                uint32_t s = 0x5e11a7u;
                for (int n : scripts[sc]) {
                    SCOPED_TRACE(n);
                    if (n < 0) {
                        for (FiltAliasing* f : {&a, &b, &oneA, &oneB}) f->clearHistory();
                        continue;
                    }
                    std::vector<float> xa(static_cast<size_t>(n)), xb(xa);
                    for (size_t i = 0; i < xa.size(); ++i) {
                        s = s * 1664525u + 1013904223u;
                        xa[i] = float(double(s) / 4294967296.0) - 0.5f;
                        s = s * 1664525u + 1013904223u;
                        xb[i] = float(double(s) / 4294967296.0) - 0.5f;
                    }
                    const size_t m = size_t(n / F);
                    std::vector<float> ya(m + 1, 9.f), yb(ya), wantA(ya), wantB(ya);
                    oneA.vDSP_firProcessKeepLast(xa.data(), wantA.data(), n, F);
                    oneB.vDSP_firProcessKeepLast(xb.data(), wantB.data(), n, F);
                    FiltAliasing::keepLastTwin(a, xa.data(), ya.data(), b, xb.data(), yb.data(), n, F);
                    for (size_t g = 0; g <= m; ++g) {
                        ASSERT_EQ(ya[g], wantA[g]) << g;
                        ASSERT_EQ(yb[g], wantB[g]) << g;
                    }
                }
            }
    FiltAliasing::setWide(true);
}

// The same for repeated calls through repeatedTwin, fused and plain.
TEST(FiltAliasing, TwinRepeatedCallsMatchTheirOwnCalls)
{
    struct Call {
        int n;     // base samples
        int alone; // 0: both channels together; 1 or 2: only that channel, on its own
    };
    const Call script[] = {{16, 0}, {16, 0}, {16, 0}, {7, 0},  {16, 0},  {16, 0}, {16, 2}, {16, 0}, {16, 0},
                           {32, 0}, {16, 0}, {16, 1}, {16, 0}, {300, 0}, {16, 0}, {-1, 0}, {16, 0}, {16, 0},
                           {1, 0},  {16, 0}, {16, 0}, {16, 0}, {16, 0},  {24, 0}, {16, 0}};
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool fused : sumModes())
        for (bool wide : wides)
            for (int rate : {32000, 44100, 48000, 88200, 96000})
                for (int F : {2, 4}) {
                    SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F) + (wide ? " wide" : "") +
                                 (fused ? " fused" : ""));
                    FiltAliasing::setWide(wide);
                    test::RateGuard rg((float)rate);
                    FiltAliasing a, b, oneA, oneB;
                    for (FiltAliasing* f : {&a, &b, &oneA, &oneB}) {
                        f->setUpSampleFactor(F);
                        f->setFused(fused);
                    }
                    uint32_t s = 0x4c1d07u;
                    int step = 0;
                    for (const Call& c : script) {
                        SCOPED_TRACE(step++);
                        if (c.n < 0) {
                            for (FiltAliasing* f : {&a, &b, &oneA, &oneB}) f->clearHistory();
                            continue;
                        }
                        std::vector<float> xa(size_t(c.n)), xb(xa);
                        for (size_t i = 0; i < xa.size(); ++i) {
                            s = s * 1664525u + 1013904223u;
                            xa[i] = float(double(s) / 4294967296.0) - 0.5f;
                            s = s * 1664525u + 1013904223u;
                            xb[i] = float(double(s) / 4294967296.0) - 0.5f;
                        }
                        const size_t m = size_t(c.n * F);
                        std::vector<float> ya(m + 1, 9.f), yb(ya), wantA(ya), wantB(ya);
                        if (c.alone != 2) oneA.vDSP_firProcessRepeated(xa.data(), wantA.data(), c.n, F);
                        if (c.alone != 1) oneB.vDSP_firProcessRepeated(xb.data(), wantB.data(), c.n, F);
                        if (c.alone == 0)
                            FiltAliasing::repeatedTwin(a, xa.data(), ya.data(), b, xb.data(), yb.data(), c.n, F);
                        else if (c.alone == 1) a.vDSP_firProcessRepeated(xa.data(), ya.data(), c.n, F);
                        else b.vDSP_firProcessRepeated(xb.data(), yb.data(), c.n, F);
                        for (size_t i = 0; i <= m; ++i) {
                            ASSERT_EQ(ya[i], wantA[i]) << c.n << " " << i;
                            ASSERT_EQ(yb[i], wantB[i]) << c.n << " " << i;
                        }
                    }
                }
    FiltAliasing::setWide(true);
}

// Long runs of 16-sample twin up calls (past the base-rate lines' moves back), broken by what
// must not change their bits: one channel alone (for as many calls as bring its line back round
// to where the twin left it), other lengths, a clear, a factor there and back, another partner,
// the other sums. Every output as each filter's own calls give it.
// A scripted run's setting steps, shared by the run tests: another factor and back, plain or
// fused sums, on every filter of the run. False where the step is a call.
template <class Op, size_t N>
bool settingStep(Op op, int& F, int F0, bool fused, FiltAliasing* const (&all)[N])
{
    if (op != Op::Other && op != Op::Back && op != Op::Plain && op != Op::Fused) return false;
    if (op == Op::Other || op == Op::Back) F = op == Op::Back ? F0 : 6 - F0;
    for (FiltAliasing* f : all) {
        if (op == Op::Other || op == Op::Back) f->setUpSampleFactor(F);
        else f->setFused(fused && op == Op::Fused);
    }
    return true;
}

// Uniform noise in [-0.5, 0.5) from a running seed.
inline void scriptNoise(uint32_t& s, std::vector<float>& x)
{
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(double(s) / 4294967296.0) - 0.5f;
    }
}

TEST(FiltAliasing, TwinRepeatedRunsMatchTheirOwnCalls)
{
    enum Op { Twin, TwinAC, AloneA, AloneB, ClearB, Other, Back, Plain, Fused };
    struct Step {
        Op op;
        int n, times;
    };
    std::vector<Step> script = {{Twin, 16, 40}, {AloneA, 7, 1},  {Twin, 16, 3},  {Twin, 32, 1},   {Twin, 16, 3},
                                {ClearB, 0, 1}, {Twin, 16, 3},   {TwinAC, 16, 3}, {Twin, 16, 2},  {Other, 0, 1},
                                {Twin, 16, 3},  {Back, 0, 1}, {Twin, 16, 3},  {Plain, 0, 1},   {Twin, 16, 3},
                                {Fused, 0, 1},  {Twin, 16, 3},   {AloneB, 16, 1}, {Twin, 16, 2},  {AloneA, 128, 1},
                                {Twin, 16, 2},  {AloneA, 1, 1},  {Twin, 16, 200}};
    for (int k = 1; k <= 170; k += 13) script.insert(script.end(), {{AloneA, 16, k}, {Twin, 16, 2}});
    for (int k = 140; k <= 150; ++k) script.insert(script.end(), {{AloneA, 16, k}, {Twin, 16, 2}});
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool fused : sumModes())
        for (bool wide : wides)
            for (int rate : {32000, 44100, 48000, 88200, 96000})
                for (int F0 : {2, 4}) {
                    SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F0) + (wide ? " wide" : "") +
                                 (fused ? " fused" : ""));
                    FiltAliasing::setWide(wide);
                    test::RateGuard rg((float)rate);
                    FiltAliasing a, b, c, oneA, oneB, oneC;
                    FiltAliasing* all[] = {&a, &b, &c, &oneA, &oneB, &oneC};
                    for (FiltAliasing* f : all) {
                        f->setUpSampleFactor(F0);
                        f->setFused(fused);
                    }
                    int F = F0;
                    uint32_t s = 0x51ce19u;
                    auto noise = [&s](std::vector<float>& x) { scriptNoise(s, x); };
                    int step = 0;
                    for (const Step& st : script)
                        for (int t = 0; t < st.times; ++t) {
                            SCOPED_TRACE(step++);
                            if (st.op == ClearB) {
                                b.clearHistory();
                                oneB.clearHistory();
                                continue;
                            }
                            if (settingStep(st.op, F, F0, fused, all)) continue;
                            const int n = st.n;
                            std::vector<float> x1(static_cast<size_t>(n)), x2(x1);
                            noise(x1);
                            noise(x2);
                            const size_t m = size_t(n * F);
                            std::vector<float> y1(m + 1, 9.f), y2(y1), want1(y1), want2(y1);
                            FiltAliasing& p = st.op == AloneB ? b : a;
                            FiltAliasing& q = st.op == TwinAC ? c : b;
                            FiltAliasing& oneP = st.op == AloneB ? oneB : oneA;
                            FiltAliasing& oneQ = st.op == TwinAC ? oneC : oneB;
                            oneP.vDSP_firProcessRepeated(x1.data(), want1.data(), n, F);
                            if (st.op == AloneA || st.op == AloneB) {
                                p.vDSP_firProcessRepeated(x1.data(), y1.data(), n, F);
                            } else {
                                oneQ.vDSP_firProcessRepeated(x2.data(), want2.data(), n, F);
                                FiltAliasing::repeatedTwin(p, x1.data(), y1.data(), q, x2.data(), y2.data(), n, F);
                            }
                            for (size_t i = 0; i <= m; ++i) {
                                ASSERT_EQ(y1[i], want1[i]) << n << " " << i;
                                ASSERT_EQ(y2[i], want2[i]) << n << " " << i;
                            }
                        }
                }
    FiltAliasing::setWide(true);
}

// Runs of one filter's 16-sample calls, up (repeated) and down (kept), mixed with twin calls
// beside a partner, other lengths, a clear, the other factor and the plain sums: each output is
// the one eight-lane one-sample (one-group) calls give it, in sixteen lanes and eight, at every
// rate.
TEST(FiltAliasing, ShortRunsMatchOneSampleCalls)
{
    enum Op { Alone, Twin, Clear, Other, Back, Plain, Fused };
    struct Step {
        Op op;
        int n, times; // n host samples a call
    };
    std::vector<Step> script = {{Alone, 16, 150}, {Alone, 7, 1},  {Alone, 16, 3},  {Twin, 16, 2},  {Alone, 16, 5},
                                {Twin, 16, 1},    {Alone, 16, 1}, {Twin, 16, 3},   {Alone, 32, 1}, {Alone, 16, 4},
                                {Clear, 0, 1},    {Alone, 16, 3}, {Other, 0, 1},   {Alone, 16, 3}, {Back, 0, 1},
                                {Alone, 16, 3},   {Plain, 0, 1},  {Alone, 16, 3},  {Fused, 0, 1},  {Alone, 16, 3},
                                {Alone, 128, 1},  {Alone, 16, 2}, {Alone, 1, 1},   {Alone, 16, 2}};
    // Runs of the filter alone between twin calls: its line comes back round to where a twin left it.
    for (int k = 1; k <= 150; k += 7) script.insert(script.end(), {{Twin, 16, 1}, {Alone, 16, k}, {Twin, 16, 2}});
    // Other lengths between runs, so the line comes back round to where the last run left it.
    for (int k = 60; k <= 76; ++k) script.insert(script.end(), {{Alone, 16, 2}, {Alone, 32, k}});
    for (int k = 280; k <= 300; k += 5) script.insert(script.end(), {{Twin, 16, 2}, {Alone, 7, k}});
    // Twin runs between calls alone, so the line comes back round to where the last call alone left it.
    for (int k = 55; k <= 85; ++k) script.insert(script.end(), {{Alone, 16, 1}, {Twin, 16, k}});
    std::vector<bool> wides = {false};
    if (FiltAliasing::wideAvailable()) wides.push_back(true);
    for (bool up : {true, false})
    for (bool fused : sumModes())
        for (bool wide : wides)
            for (int rate : {32000, 44100, 48000, 88200, 96000})
                for (int F0 : {2, 4}) {
                    SCOPED_TRACE(std::string(up ? "up " : "down ") + std::to_string(rate) + " x" + std::to_string(F0) +
                                 (wide ? " wide" : "") + (fused ? " fused" : ""));
                    test::RateGuard rg((float)rate);
                    FiltAliasing a, b, oneA, oneB;
                    FiltAliasing* all[] = {&a, &b, &oneA, &oneB};
                    for (FiltAliasing* f : all) {
                        f->setUpSampleFactor(F0);
                        f->setFused(fused);
                    }
                    int F = F0;
                    uint32_t s = 0x2b7e15u;
                    auto noise = [&s](std::vector<float>& x) { scriptNoise(s, x); };
                    // n host samples: n in and n F out up, n F in and n out down.
                    auto call = [&](FiltAliasing& f, const float* x, float* y, int n) {
                        if (up) f.vDSP_firProcessRepeated(x, y, n, F);
                        else f.vDSP_firProcessKeepLast(x, y, n * F, F);
                    };
                    // The reference: one-sample calls in eight lanes.
                    auto ref = [&](FiltAliasing& f, const std::vector<float>& x, std::vector<float>& y, int n) {
                        FiltAliasing::setWide(false);
                        for (int i = 0; i < n; ++i)
                            call(f, x.data() + size_t(up ? i : i * F), y.data() + size_t(up ? i * F : i), 1);
                        FiltAliasing::setWide(wide);
                    };
                    FiltAliasing::setWide(wide);
                    int step = 0;
                    for (const Step& st : script)
                        for (int t = 0; t < st.times; ++t) {
                            SCOPED_TRACE(step++);
                            if (st.op == Clear) {
                                a.clearHistory();
                                oneA.clearHistory();
                                continue;
                            }
                            if (settingStep(st.op, F, F0, fused, all)) continue;
                            const int n = st.n;
                            std::vector<float> x1(size_t(up ? n : n * F)), x2(x1);
                            noise(x1);
                            noise(x2);
                            const size_t m = size_t(up ? n * F : n);
                            std::vector<float> y1(m + 1, 9.f), y2(y1), want1(y1), want2(y1);
                            ref(oneA, x1, want1, n);
                            if (st.op == Alone) {
                                call(a, x1.data(), y1.data(), n);
                            } else {
                                ref(oneB, x2, want2, n);
                                if (up) FiltAliasing::repeatedTwin(a, x1.data(), y1.data(), b, x2.data(), y2.data(), n, F);
                                else FiltAliasing::keepLastTwin(a, x1.data(), y1.data(), b, x2.data(), y2.data(), n * F, F);
                            }
                            for (size_t i = 0; i <= m; ++i) {
                                ASSERT_EQ(y1[i], want1[i]) << n << " " << i;
                                ASSERT_EQ(y2[i], want2[i]) << n << " " << i;
                            }
                        }
                }
    FiltAliasing::setWide(true);
}

// Twin calls on two filters that would not take one way (other sums, or one just cleared) give
// each filter's own calls: the up and down frames of a section at 16 and 32 samples a block.
TEST(FiltAliasing, TwinFramesOfUnlikeFiltersKeepTheirOwnCalls)
{
    struct Pair {
        bool fusedA, fusedB;
        int clearEvery; // b's history cleared every this many blocks (0: never)
    };
    std::vector<Pair> pairs = {{false, false, 3}, {false, false, 0}};
    if (FiltAliasing::fusedAvailable())
        pairs.insert(pairs.end(), {{true, false, 0}, {false, true, 0}, {true, true, 3}, {true, true, 0}});
    for (const Pair& p : pairs)
        for (int rate : {32000, 44100, 48000, 88200, 96000})
            for (int F : {2, 4})
                for (int n : {16, 32}) {
                    SCOPED_TRACE(std::to_string(rate) + " x" + std::to_string(F) + " n" + std::to_string(n) + " " +
                                 std::to_string(p.fusedA) + std::to_string(p.fusedB) + " " +
                                 std::to_string(p.clearEvery));
                    test::RateGuard rg((float)rate);
                    FiltAliasing upA, upB, dnA, dnB, oUpA, oUpB, oDnA, oDnB;
                    for (FiltAliasing* f : {&upA, &upB, &dnA, &dnB, &oUpA, &oUpB, &oDnA, &oDnB}) f->setUpSampleFactor(F);
                    for (FiltAliasing* f : {&upA, &dnA, &oUpA, &oDnA}) f->setFused(p.fusedA);
                    for (FiltAliasing* f : {&upB, &dnB, &oUpB, &oDnB}) f->setFused(p.fusedB);
                    uint32_t s = 0x5e3a91u;
                    const size_t N = size_t(n * F);
                    std::vector<float> xa(static_cast<size_t>(n)), xb(xa), wa(N), wb(N), owa(N), owb(N);
                    std::vector<float> ya(static_cast<size_t>(n)), yb(ya), oya(ya), oyb(ya);
                    for (int block = 0; block < 12; ++block) {
                        SCOPED_TRACE(block);
                        if (p.clearEvery && block % p.clearEvery == 1)
                            for (FiltAliasing* f : {&upB, &dnB, &oUpB, &oDnB}) f->clearHistory();
                        for (size_t i = 0; i < xa.size(); ++i) {
                            s = s * 1664525u + 1013904223u;
                            xa[i] = float(double(s) / 4294967296.0) - 0.5f;
                            s = s * 1664525u + 1013904223u;
                            xb[i] = float(double(s) / 4294967296.0) - 0.5f;
                        }
                        OversampleFrame::upTwin(upA, wa.data(), xa.data(), upB, wb.data(), xb.data(), F, n);
                        OversampleFrame::up(oUpA, owa.data(), F, xa.data(), n);
                        OversampleFrame::up(oUpB, owb.data(), F, xb.data(), n);
                        for (size_t i = 0; i < N; ++i) {
                            ASSERT_EQ(wa[i], owa[i]) << i;
                            ASSERT_EQ(wb[i], owb[i]) << i;
                        }
                        OversampleFrame::downTwin(dnA, wa.data(), ya.data(), dnB, wb.data(), yb.data(), F, n);
                        OversampleFrame::down(oDnA, owa.data(), F, oya.data(), n);
                        OversampleFrame::down(oDnB, owb.data(), F, oyb.data(), n);
                        for (size_t i = 0; i < ya.size(); ++i) {
                            ASSERT_EQ(ya[i], oya[i]) << i;
                            ASSERT_EQ(yb[i], oyb[i]) << i;
                        }
                    }
                }
}

TEST(FiltAliasing, SelectionByRateAndFactor)
{
    {
        test::RateGuard rg(44100.f);
        FiltAliasing f;
        EXPECT_STREQ(f.getTableName(), "fir_2x_44k_Coef");
        EXPECT_EQ(f.getTaps(), 22);
        f.setUpSampleFactor(5);
        EXPECT_STREQ(f.getTableName(), "fir_4x_44k_Coef");
        EXPECT_EQ(f.getFactor(), 5);
        f.setUpSampleFactor(3);
        EXPECT_STREQ(f.getTableName(), "fir_3x_44k_Coef");
    }
    {
        test::RateGuard rg(32000.f);
        FiltAliasing f;
        f.setUpSampleFactor(4);
        EXPECT_EQ(f.getFactor(), 4);
        EXPECT_STREQ(f.getTableName(), "fir_4x_32k_Coef");
        f.setUpSampleFactor(3); // no factor-3 table at this rate
        EXPECT_EQ(f.getFactor(), 2);
        EXPECT_EQ(f.getTaps(), 32);
    }
    {
        // A rate without tables starts from the 44100 Hz table and keeps its selection after.
        test::RateGuard rg(50000.f);
        FiltAliasing f;
        EXPECT_STREQ(f.getTableName(), "fir_2x_44k_Coef");
        f.setUpSampleFactor(4);
        EXPECT_STREQ(f.getTableName(), "fir_2x_44k_Coef");
        std::vector<float> x(64, 1.f);
        f.vDSP_firProcess(x.data(), x.data(), 64);
        EXPECT_NEAR(x[63], 1.0766f, 1e-3f);
    }
}

TEST(FiltAliasing, SameTapCountKeepsTheHistory)
{
    test::RateGuard rg(48000.f);
    FiltAliasing f;
    std::vector<float> x(10, 1.f), y(10);
    f.vDSP_firProcess(x.data(), y.data(), 10);
    f.setUpSampleFactor(2); // same table: the history stays
    float zero = 0.f, out;
    f.vDSP_firProcess(&zero, &out, 1);
    EXPECT_NE(out, 0.f);
    f.setUpSampleFactor(4); // new tap count: history zeroed
    f.vDSP_firProcess(&zero, &out, 1);
    EXPECT_EQ(out, 0.f);
}

TEST(AudioUpDn, RepeatAndPick)
{
    const float in[2] = {1.f, 2.f};
    float up[6], dn[2];
    AudioUpDn::upSample(in, up, 3, 2);
    const float wantUp[6] = {1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(up[i], wantUp[i]);
    AudioUpDn::dnSample(up, dn, 3, 2);
    EXPECT_EQ(dn[0], 1.f);
    EXPECT_EQ(dn[1], 2.f);

    float copy[2] = {0, 0};
    AudioUpDn::upSample(in, copy, 1, 2);
    EXPECT_EQ(copy[1], 2.f);
    float untouched[2] = {7, 7};
    AudioUpDn::upSample(in, untouched, 0, 2);
    EXPECT_EQ(untouched[0], 7.f);
    AudioUpDn::dnSample(in, untouched, 0, 2); // below 1: copies instead of reading before the buffer
    EXPECT_EQ(untouched[1], 2.f);

    // In place, every factor.
    for (int factor = 2; factor <= 5; ++factor) {
        std::vector<float> buf(4 * factor);
        for (int i = 0; i < 4; ++i) buf[i] = (float)(i + 1);
        AudioUpDn::upSample(buf.data(), buf.data(), factor, 4);
        for (int i = 0; i < 4 * factor; ++i) ASSERT_EQ(buf[i], (float)(i / factor + 1)) << factor;
        AudioUpDn::dnSample(buf.data(), buf.data(), factor, 4);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(buf[i], (float)(i + 1));
    }
}

// Up, anti-alias filter, down: in-band sines come back at unity gain, delayed by the
// filter's delay less the hold and pick offsets.
TEST(Oversampling, RoundTripPassesInBandSinesWithTheStatedLatency)
{
    for (float rate : DSPLib::kSupportedRates)
        for (int factor : {2, 3, 4}) {
            test::RateGuard rg(rate);
            FiltAliasing f;
            f.setUpSampleFactor(factor);
            const int F = f.getFactor();
            if (F != factor) continue; // 32000 Hz has no factor-3 table
            SCOPED_TRACE(std::to_string((int)rate) + " x" + std::to_string(F));
            const AntiAliasFir::Table* row = AntiAliasFir::find((int)rate, F);
            ASSERT_NE(row, nullptr);
            double statedDelay = 0.0;
            for (const Row& r : kRows)
                if (r.baseRate == (int)rate && r.factor == F) statedDelay = r.delay;
            const double tableDelay = lowDelay(f.getCoefficients(), f.getTaps());
            const int n = 8192, block = 128;
            for (double freq : {500.0, 2000.0, 6000.0, 10000.0}) {
                SCOPED_TRACE(freq);
                FiltAliasing run;
                run.setUpSampleFactor(F);
                std::vector<float> x(n), y(n), raised((size_t)block * F);
                const double w = 2.0 * M_PI * freq / rate;
                for (int i = 0; i < n; ++i) x[i] = (float)std::sin(w * i);
                for (int off = 0; off < n; off += block) {
                    AudioUpDn::upSample(x.data() + off, raised.data(), F, block);
                    run.vDSP_firProcess(raised.data(), raised.data(), block * F);
                    AudioUpDn::dnSample(raised.data(), y.data() + off, F, block);
                }
                // Fit amplitude and phase over the settled part.
                double sc = 0.0, ss = 0.0;
                const int start = 1024;
                int cnt = 0;
                for (int i = start; i < n; ++i, ++cnt) {
                    sc += y[i] * std::cos(w * i);
                    ss += y[i] * std::sin(w * i);
                }
                const double a = 2.0 * std::hypot(sc, ss) / cnt;
                const double db = 20.0 * std::log10(a);
                // The sample hold's droop times the filter's gain at that frequency.
                const double hold = std::sin(w / 2) / (F * std::sin(w / (2.0 * F)));
                const double predicted = 20.0 * std::log10(hold * mag(f.getCoefficients(), f.getTaps(), freq, rate * F));
                EXPECT_NEAR(db, predicted, 0.05);
                // Unity within the tables' ripple (the 32000 Hz table sits 0.67 dB low at DC).
                EXPECT_NEAR(db, 0.0, freq <= 6000.0 ? 1.2 : 2.0);
                // Low in the band, where a low-delay table's phase delay is its centroid (the
                // 32000 Hz tables have a narrower band, so only the lowest tone counts there).
                if (freq <= 2000.0 * rate / 44100.0) {
                    const double delay = std::atan2(-sc, ss) / w; // base samples
                    const double expect = (tableDelay - (F - 1) / 2.0) / F;
                    EXPECT_NEAR(delay, expect, 0.1);
                    EXPECT_NEAR(delay, (statedDelay - (F - 1) / 2.0) / F, 1.0);
                }
            }
        }
}

} // namespace
