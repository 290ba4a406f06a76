// The half-size complex route for real transforms against a double-precision DFT: the same
// packed layout and scalings as the real-plan calls, and an error no larger than theirs.
#include "platform/vdsp/RealFft.h"
#include "platform/vdsp/SplitRealFft.h"
#include "platform/vdsp/vDSP.h"
#include "platform/vdsp/Lanes.h"
#include "support/LaneWidths.h"
#include "support/NoiseFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <complex>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

// Packed reference at twice the DFT of x[i] * w[i] (products rounded to float, as the transforms
// take them), in double precision.
void packedReference(const std::vector<float>& x, const std::vector<float>& w, std::vector<double>& re,
                     std::vector<double>& im)
{
    const size_t n = x.size(), h = n / 2;
    re.assign(h, 0.0);
    im.assign(h, 0.0);
    std::vector<double> xw(n);
    for (size_t i = 0; i < n; ++i)
        xw[i] = double(x[i] * w[i]);
    for (size_t k = 0; k <= h; ++k) {
        cd s = 0;
        for (size_t m = 0; m < n; ++m)
            s += xw[m] * std::polar(1.0, -2.0 * M_PI * double((k * m) % n) / double(n));
        if (k == 0)
            re[0] = 2.0 * s.real();
        else if (k == h)
            im[0] = 2.0 * s.real();
        else {
            re[k] = 2.0 * s.real();
            im[k] = 2.0 * s.imag();
        }
    }
}

// Inverse reference: the real length times the inverse DFT of the Hermitian spectrum the packed
// halves stand for, times scale.
std::vector<double> inverseReference(const std::vector<float>& re, const std::vector<float>& im, float scale)
{
    const size_t h = re.size(), n = 2 * h;
    std::vector<double> out(n);
    for (size_t m = 0; m < n; ++m) {
        double s = double(re[0]) + double(im[0]) * ((m & 1) ? -1.0 : 1.0);
        for (size_t k = 1; k < h; ++k) {
            const double a = 2.0 * M_PI * double((k * m) % n) / double(n);
            s += 2.0 * (double(re[k]) * std::cos(a) - double(im[k]) * std::sin(a));
        }
        out[m] = s * double(scale);
    }
    return out;
}

double rmsError(const std::vector<float>& a, const std::vector<double>& ref)
{
    double e = 0, r = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        e += (double(a[i]) - ref[i]) * (double(a[i]) - ref[i]);
        r += ref[i] * ref[i];
    }
    return std::sqrt(e / r);
}

class SplitRealFftSize : public ::testing::TestWithParam<int> {};

TEST_P(SplitRealFftSize, ForwardAndInverseAsRightAsTheRealPlans)
{
    const int log2n = GetParam();
    const size_t n = size_t(1) << log2n, h = n / 2;
    SplitRealFft fft;
    ASSERT_TRUE(fft.init(log2n));
    EXPECT_EQ(fft.size(), int(n));
    FFTSetup setup = vDSP_create_fftsetup(vDSP_Length(log2n), kFFTRadix2);
    ASSERT_NE(setup, nullptr);

    std::vector<float> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n)));
    double fNew = 0, fOld = 0, iNewSum = 0, iOldSum = 0;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        const auto x = noise(n, seed * 31 + unsigned(log2n));
        std::vector<double> refRe, refIm;
        packedReference(x, w, refRe, refIm);

        std::vector<float> re(h), im(h), oldRe(h), oldIm(h);
        fft.forward(x.data(), w.data(), re.data(), im.data());
        DSPSplitComplex z{oldRe.data(), oldIm.data()};
        vDSP_fft_forwardReal(setup, x.data(), w.data(), &z, vDSP_Length(log2n));

        std::vector<float> mine(re), old(oldRe);
        mine.insert(mine.end(), im.begin(), im.end());
        old.insert(old.end(), oldIm.begin(), oldIm.end());
        std::vector<double> ref(refRe);
        ref.insert(ref.end(), refIm.begin(), refIm.end());
        const double eNew = rmsError(mine, ref), eOld = rmsError(old, ref);
        fNew += eNew * eNew;
        fOld += eOld * eOld;
        EXPECT_LT(eNew, 1e-6) << "seed " << seed;

        // The inverse of the spectrum just made, against the double inverse of the same numbers.
        const float scale = 1.0f / float(2 * n);
        const auto back = inverseReference(re, im, scale);
        std::vector<float> out(n), oldOut(n);
        fft.inverse(re.data(), im.data(), out.data(), scale);
        DSPSplitComplex zin{re.data(), im.data()};
        vDSP_fft_inverseReal(setup, &zin, oldOut.data(), scale, vDSP_Length(log2n));
        const double iNew = rmsError(out, back), iOld = rmsError(oldOut, back);
        iNewSum += iNew * iNew;
        iOldSum += iOld * iOld;
        EXPECT_LT(iNew, 1e-6) << "seed " << seed;
        // The round trip gives the windowed frame back.
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], x[i] * w[i], 2e-6) << i;
    }
    // Rounding of the same order as the real plans' over many frames (one frame's error moves by
    // tens of percent either way, so the bound leaves room for that, not for a systematic loss).
    const double forwardRatio = std::sqrt(fNew / fOld), inverseRatio = std::sqrt(iNewSum / iOldSum);
    RecordProperty("forward_error_ratio", std::to_string(forwardRatio));
    RecordProperty("inverse_error_ratio", std::to_string(inverseRatio));
    std::printf("n %zu: error against double, new / real plans: forward %.3f, inverse %.3f\n", n, forwardRatio,
                inverseRatio);
    // The smallest sizes are a handful of operations, where one rounding more or less shows.
    const double bound = n >= 32 ? 1.15 : 1.4;
    EXPECT_LT(forwardRatio, bound);
    EXPECT_LT(inverseRatio, bound);
    vDSP_destroy_fftsetup(setup);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitRealFftSize, ::testing::Values(2, 3, 4, 5, 8, 10, 11));

TEST(SplitRealFft, WithoutWindowAndRefusedSizes)
{
    SplitRealFft fft;
    EXPECT_FALSE(fft.init(1));
    EXPECT_FALSE(fft.ready());
    EXPECT_FALSE(fft.init(25));
    float re[4] = {7, 7, 7, 7}, im[4] = {7, 7, 7, 7}, x[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    fft.forward(x, nullptr, re, im); // unprepared: nothing written
    EXPECT_EQ(re[0], 7.0f);

    ASSERT_TRUE(fft.init(3));
    fft.forward(x, nullptr, re, im); // an impulse: flat spectrum, twice the DFT
    for (int k = 1; k < 4; ++k) {
        EXPECT_FLOAT_EQ(re[k], 2.0f);
        EXPECT_NEAR(im[k], 0.0f, 1e-7f);
    }
    EXPECT_FLOAT_EQ(re[0], 2.0f);
    EXPECT_FLOAT_EQ(im[0], 2.0f);
    float out[8];
    fft.inverse(re, im, out, 1.0f / 16.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(out[i], x[i], 1e-7f);
}

// Set-ups with and without the sixteen-lane step (taken at 1024 points where AVX-512 runs and
// FFTW's plan is the one it repeats), sizes around it, frames of noise at many levels, zeros and
// specials: forward, inverse and faded inverse give the same bits at every width (NaN for NaN).
TEST(SplitRealFft, SteppedSetUpsGiveThePlainBits)
{
    std::mt19937 rng(91);
    for (const int log2n : {9, 10, 11}) {
        SplitRealFft::setStepped(false);
        SplitRealFft plain;
        ASSERT_TRUE(plain.init(log2n));
        SplitRealFft::setStepped(true);
        SplitRealFft stepped;
        ASSERT_TRUE(stepped.init(log2n));
        EXPECT_FALSE(plain.stepped());
        if (log2n != 10) {
            EXPECT_FALSE(stepped.stepped());
        }
        std::printf("size %d stepped: %d\n", 1 << log2n, int(stepped.stepped()));
        const size_t n = size_t(1) << log2n, h = n / 2;
        std::vector<float> x(n), w(n), q(n), ar(h), ai(h), br(h), bi(h), a(n), b(n);
        auto same = [](const std::vector<float>& u, const std::vector<float>& v) {
            for (size_t i = 0; i < u.size(); ++i)
                if (std::memcmp(&u[i], &v[i], sizeof(float)) != 0 && !(std::isnan(u[i]) && std::isnan(v[i])))
                    return false;
            return true;
        };
        lanewidths::atEveryWidth([&] {
            for (int frame = 0; frame < 100; ++frame) {
                noiseframes::fill(rng, frame, x, w, q);
                plain.forward(x.data(), frame % 2 ? w.data() : nullptr, ar.data(), ai.data());
                stepped.forward(x.data(), frame % 2 ? w.data() : nullptr, br.data(), bi.data());
                ASSERT_TRUE(same(ar, br) && same(ai, bi)) << "forward, size " << n << " frame " << frame;
                // The inverses of the noise itself read as a packed spectrum.
                const std::vector<float> re(x.begin(), x.begin() + long(h)), im(x.begin() + long(h), x.end());
                const float scale = 1.0f / float(2 * n);
                plain.inverse(re.data(), im.data(), a.data(), scale);
                stepped.inverse(re.data(), im.data(), b.data(), scale);
                ASSERT_TRUE(same(a, b)) << "inverse, size " << n << " frame " << frame;
                const int L = int(n) - int(rng() % n);
                plain.inverseFaded(re.data(), im.data(), a.data(), scale, w.data(), w.data() + L - 1, q.data(), L);
                stepped.inverseFaded(re.data(), im.data(), b.data(), scale, w.data(), w.data() + L - 1, q.data(), L);
                ASSERT_TRUE(same(a, b)) << "faded inverse, size " << n << " frame " << frame;
            }
        });
    }
}

} // namespace
