#include "dsp/blocks/fft/MinPhaseTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <random>
#include <vector>

namespace {

using r8b::calcMinPhaseTransform;
using r8b::CDSPRealFFTKeeper;

std::vector<std::complex<double>> spectrum(const std::vector<double>& x, int len)
{
    std::vector<std::complex<double>> X(size_t(len / 2 + 1));
    for (int k = 0; k <= len / 2; ++k)
        for (size_t j = 0; j < x.size(); ++j)
            X[size_t(k)] += x[j] * std::polar(1.0, -2 * M_PI * double((size_t(k) * j) % size_t(len)) / len);
    return X;
}

// Linear-phase low-pass of the kind the FIR design produces: a smooth fourth-order magnitude
// sampled on the taps' grid, delayed by half the length and Hann-windowed (symmetric about taps/2).
std::vector<double> lowPass(int taps, double cutoff)
{
    std::vector<double> h(static_cast<size_t>(taps));
    for (int i = 0; i < taps; ++i) {
        double v = 0;
        for (int k = 0; k < taps; ++k) {
            const double f = double(std::min(k, taps - k)) / taps;
            const double mag = 1.0 / std::sqrt(1.0 + std::pow(f / cutoff, 8.0));
            v += mag * std::cos(2 * M_PI * double(k) * (i - taps / 2) / taps);
        }
        h[size_t(i)] = v / taps * (0.5 - 0.5 * std::cos(2 * M_PI * i / taps));
    }
    return h;
}

TEST(BitOccupancy, CountsBinaryDigits)
{
    const struct {
        int v, bits;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {255, 8}, {256, 9}, {4095, 12}, {65536, 17},
                 {1 << 24, 25}, {0x7fffffff, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(r8b::getBitOccupancy(c.v), c.bits) << c.v;
}

TEST(RealFFT, PackedLayoutWithPlusSineAndHalfLengthRoundTrip)
{
    for (int bits : {1, 3, 10}) {
        SCOPED_TRACE(bits);
        const int len = 1 << bits;
        CDSPRealFFTKeeper f(bits);
        ASSERT_NE(f.get(), nullptr);
        std::mt19937 rng{unsigned(bits)};
        std::uniform_real_distribution<double> d(-1, 1);
        std::vector<double> x(static_cast<size_t>(len)), a(static_cast<size_t>(len));
        for (auto& v : x)
            v = d(rng);
        a = x;
        f->forward(a.data());
        const double tol = 1e-5 * len;
        for (int k = 0; k <= len / 2; ++k) {
            double R = 0, I = 0;
            for (int j = 0; j < len; ++j) {
                R += x[size_t(j)] * std::cos(2 * M_PI * j * k / len);
                I += x[size_t(j)] * std::sin(2 * M_PI * j * k / len);
            }
            if (k == 0)
                EXPECT_NEAR(a[0], R, tol);
            else if (k == len / 2)
                EXPECT_NEAR(a[1], R, tol);
            else {
                EXPECT_NEAR(a[size_t(2 * k)], R, tol) << k;
                EXPECT_NEAR(a[size_t(2 * k + 1)], I, tol) << k;
            }
        }
        f->inverse(a.data());
        for (int j = 0; j < len; ++j)
            EXPECT_NEAR(a[size_t(j)] * f->getInvMulti(), x[size_t(j)], 1e-5);
    }
}

TEST(MinPhase, TransformLengthIsTheNextPowerOfTwoOfTwiceTheKernel)
{
    const struct {
        int taps, bits;
    } cases[] = {{2048, 12}, {471, 10}, {512, 10}, {513, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taps);
        const int before = CDSPRealFFTKeeper::countFree(c.bits);
        std::vector<double> h(size_t(c.taps), 0.0);
        h[0] = 1.0;
        ASSERT_TRUE(calcMinPhaseTransform(h.data(), c.taps, 2, true));
        // The object used goes back to the pool of its size; a fresh size gains one.
        EXPECT_EQ(CDSPRealFFTKeeper::countFree(c.bits), before == 0 ? 1 : before);
    }
}

TEST(MinPhase, ImpulseComesBackUnchanged)
{
    for (int taps : {1, 64, 471, 2048}) {
        std::vector<double> h(size_t(taps), 0.0);
        h[0] = 1.0;
        ASSERT_TRUE(calcMinPhaseTransform(h.data(), taps));
        EXPECT_NEAR(h[0], 1.0, 1e-9) << taps;
        for (int i = 1; i < taps; ++i)
            ASSERT_NEAR(h[size_t(i)], 0.0, 1e-9) << taps << " at " << i;
    }
}

TEST(MinPhase, LinearPhaseLowPassKeepsItsMagnitudeAndMovesEnergyForward)
{
    const int taps = 2048;
    const auto lin = lowPass(taps, 0.05);
    auto minp = lin;
    ASSERT_TRUE(calcMinPhaseTransform(minp.data(), taps));
    const int len = 4096;
    const auto A = spectrum(lin, len);
    const auto B = spectrum(minp, len);
    int checked = 0;
    for (size_t k = 0; k < A.size(); ++k) {
        const double a = std::abs(A[k]);
        if (a < 1e-3 * std::abs(A[0])) // down to -60 dB
            continue;
        ++checked;
        EXPECT_NEAR(20 * std::log10(std::abs(B[k]) / a), 0.0, 0.1) << "bin " << k;
    }
    EXPECT_GT(checked, 150);
    double total = 0, head = 0;
    for (int i = 0; i < taps; ++i) {
        total += minp[size_t(i)] * minp[size_t(i)];
        if (i < taps / 4)
            head += minp[size_t(i)] * minp[size_t(i)];
    }
    EXPECT_GT(head / total, 0.9);
    double linHead = 0, linTotal = 0;
    for (int i = 0; i < taps; ++i) {
        linTotal += lin[size_t(i)] * lin[size_t(i)];
        if (i < taps / 4)
            linHead += lin[size_t(i)] * lin[size_t(i)];
    }
    EXPECT_LT(linHead / linTotal, 0.1); // the input's energy sat in the middle
}

TEST(MinPhase, PolarityIsKeptAndZeroBinsStayFinite)
{
    const auto pos = lowPass(256, 0.1);
    auto expected = pos;
    ASSERT_TRUE(calcMinPhaseTransform(expected.data(), 256));
    // An inverted kernel (negative DC) comes back as the inverted minimum-phase kernel, with its
    // full negative DC: writing the signed DC into the spectrum would leave about zero here.
    auto neg = pos;
    double sum = 0;
    for (auto& v : neg) {
        v = -v;
        sum += v;
    }
    ASSERT_LT(sum, -0.5);
    ASSERT_TRUE(calcMinPhaseTransform(neg.data(), 256));
    double after = 0;
    for (size_t i = 0; i < neg.size(); ++i) {
        ASSERT_NEAR(neg[i], -expected[i], 1e-12);
        after += neg[i];
    }
    EXPECT_NEAR(after, sum, 1e-3 * std::fabs(sum));

    // A negative Nyquist value with a positive DC: the magnitude is kept at every bin.
    std::vector<double> alt{0.2, 1.0, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0}; // one zero outside the circle
    const auto A = spectrum(alt, 16);
    ASSERT_LT(A[8].real(), -0.5);
    ASSERT_TRUE(calcMinPhaseTransform(alt.data(), 8));
    const auto B = spectrum(alt, 16);
    for (size_t k = 0; k < A.size(); ++k)
        EXPECT_NEAR(std::abs(B[k]), std::abs(A[k]), 1e-5) << k;

    // Exact spectral zeros (at DC and at Nyquist) take the log floor, never a division.
    std::vector<double> d{1.0, 0.0, -1.0, 0.0};
    ASSERT_TRUE(calcMinPhaseTransform(d.data(), 4));
    for (double v : d)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(MinPhase, UnscaledResultIsLenOverTwoTimesLarger)
{
    auto a = lowPass(100, 0.2);
    auto b = a;
    ASSERT_TRUE(calcMinPhaseTransform(a.data(), 100, 2, true));
    ASSERT_TRUE(calcMinPhaseTransform(b.data(), 100, 2, false));
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(b[i] * 2.0 / 256.0, a[i], 1e-9);
}

TEST(MinPhase, RefusesWhatItCannotTransform)
{
    std::vector<double> h{0.5, 0.25};
    EXPECT_FALSE(calcMinPhaseTransform(h.data(), 0));
    EXPECT_FALSE(calcMinPhaseTransform(nullptr, 2));
    EXPECT_FALSE(calcMinPhaseTransform(h.data(), 1 << 24, 2)); // beyond the largest transform
    EXPECT_EQ(h[0], 0.5);
    EXPECT_EQ(h[1], 0.25);
    // A multiplier below 2 counts as 2.
    std::vector<double> g{1.0, 0.0, 0.0};
    EXPECT_TRUE(calcMinPhaseTransform(g.data(), 3, 0));
    EXPECT_NEAR(g[0], 1.0, 1e-9);
}

} // namespace
