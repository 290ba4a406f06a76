// The FFT against a naive DFT: the packed real layout, its 2x forward and N x inverse scalings,
// and the unscaled complex transform.
#include "platform/vdsp/vDSP.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/RealFft.h"
#include "support/LaneWidths.h"
#include "support/NoiseFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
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

std::vector<cd> dft(const std::vector<cd>& x, int sign)
{
    const size_t n = x.size();
    std::vector<cd> X(n), w(n);
    for (size_t j = 0; j < n; ++j)
        w[j] = std::polar(1.0, sign * 2.0 * M_PI * double(j) / double(n));
    for (size_t k = 0; k < n; ++k) {
        cd s = 0;
        for (size_t m = 0; m < n; ++m)
            s += x[m] * w[(k * m) % n];
        X[k] = s;
    }
    return X;
}

class VDspFft : public ::testing::TestWithParam<int> {};

TEST_P(VDspFft, RealForwardIsTwiceTheDftPacked)
{
    const int log2n = GetParam();
    const size_t n = size_t(1) << log2n, h = n / 2;
    FFTSetup s = vDSP_create_fftsetup(12, kFFTRadix2);
    ASSERT_NE(s, nullptr);
    const auto x = noise(n, log2n);
    std::vector<cd> xc(x.begin(), x.end());
    const auto X = dft(xc, -1);
    const double tol = 4e-6 * n;

    for (vDSP_Stride stride : {1, 2}) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        std::vector<float> re(h * stride, 0.0f), im(h * stride, 0.0f);
        DSPSplitComplex z{re.data(), im.data()};
        std::vector<float> xs(n * stride);
        // ctoz of the real samples as pairs: even samples to realp, odd ones to imagp
        vDSP_ctoz(reinterpret_cast<const DSPComplex*>(x.data()), 2, &z, stride, h);
        vDSP_fft_zrip(s, &z, stride, log2n, kFFTDirection_Forward);
        EXPECT_NEAR(re[0], 2 * X[0].real(), tol);
        EXPECT_NEAR(im[0], 2 * X[h].real(), tol);
        for (size_t k = 1; k < h; ++k) {
            ASSERT_NEAR(re[k * stride], 2 * X[k].real(), tol) << k;
            ASSERT_NEAR(im[k * stride], 2 * X[k].imag(), tol) << k;
        }
        // Inverse gives N times the inverse transform: forward then inverse is 2N x.
        vDSP_fft_zrip(s, &z, stride, log2n, kFFTDirection_Inverse);
        std::vector<float> back(n);
        vDSP_ztoc(&z, stride, reinterpret_cast<DSPComplex*>(back.data()), 2, h);
        for (size_t m = 0; m < n; ++m)
            ASSERT_NEAR(back[m], 2.0 * n * x[m], tol) << m;
    }
    vDSP_destroy_fftsetup(s);
}

TEST_P(VDspFft, RealInverseOfAPackedSpectrum)
{
    // An arbitrary packed spectrum: inverse output[m] = sum over the full Hermitian spectrum Y[k] e^{+2 pi i k m / N}.
    const int log2n = GetParam();
    const size_t n = size_t(1) << log2n, h = n / 2;
    FFTSetup s = vDSP_create_fftsetup(log2n, kFFTRadix2);
    auto re = noise(h, 100 + log2n), im = noise(h, 200 + log2n);
    std::vector<cd> Y(n);
    Y[0] = re[0];
    Y[h] = im[0];
    for (size_t k = 1; k < h; ++k) {
        Y[k] = cd(re[k], im[k]);
        Y[n - k] = std::conj(Y[k]);
    }
    const auto y = dft(Y, +1);
    DSPSplitComplex z{re.data(), im.data()};
    vDSP_fft_zrip(s, &z, 1, log2n, kFFTDirection_Inverse);
    const double tol = 4e-6 * n;
    for (size_t m = 0; m < h; ++m) {
        ASSERT_NEAR(re[m], y[2 * m].real(), tol);
        ASSERT_NEAR(im[m], y[2 * m + 1].real(), tol);
    }
    vDSP_destroy_fftsetup(s);
}

TEST_P(VDspFft, ComplexIsUnscaledBothWays)
{
    const int log2n = GetParam();
    const size_t n = size_t(1) << log2n;
    FFTSetup s = vDSP_create_fftsetup(log2n, kFFTRadix2);
    auto re = noise(n, 300 + log2n), im = noise(n, 400 + log2n);
    std::vector<cd> x(n);
    for (size_t k = 0; k < n; ++k)
        x[k] = cd(re[k], im[k]);
    const double tol = 4e-6 * n;
    for (int dir : {kFFTDirection_Forward, kFFTDirection_Inverse}) {
        auto r = re, i = im;
        DSPSplitComplex z{r.data(), i.data()};
        vDSP_fft_zip(s, &z, 1, log2n, dir);
        const auto X = dft(x, dir == kFFTDirection_Forward ? -1 : +1);
        for (size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(r[k], X[k].real(), tol) << k;
            ASSERT_NEAR(i[k], X[k].imag(), tol) << k;
        }
    }
    vDSP_destroy_fftsetup(s);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VDspFft, ::testing::Values(1, 2, 3, 6, 10, 12),
                         [](const auto& info) { return "N" + std::to_string(1 << info.param); });

TEST(VDspFftSetup, SmallerSizesShareOneSetupAndBadCallsAreHarmless)
{
    vDSP_destroy_fftsetup(nullptr);
    EXPECT_EQ(vDSP_create_fftsetup(40, kFFTRadix2), nullptr);
    FFTSetup s = vDSP_create_fftsetup(4, kFFTRadix2);
    ASSERT_NE(s, nullptr);
    std::vector<float> re = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, im(16, 0.5f);
    const auto re0 = re, im0 = im;
    DSPSplitComplex z{re.data(), im.data()};
    vDSP_fft_zrip(s, &z, 1, 5, kFFTDirection_Forward); // larger than the set-up: no change
    vDSP_fft_zip(s, &z, 1, 5, kFFTDirection_Forward);
    vDSP_fft_zrip(nullptr, &z, 1, 3, kFFTDirection_Forward);
    EXPECT_EQ(re, re0);
    EXPECT_EQ(im, im0);
    // a size-16 set-up runs a 4-point real transform: x = {1, 0.5, 2, 0.5} -> 2 x DFT
    vDSP_fft_zrip(s, &z, 1, 2, kFFTDirection_Forward);
    EXPECT_FLOAT_EQ(re[0], 2 * 4.0f);   // DC
    EXPECT_FLOAT_EQ(im[0], 2 * 2.0f);   // Nyquist: 1 - 0.5 + 2 - 0.5
    EXPECT_FLOAT_EQ(re[1], 2 * -1.0f);  // X[1] = 1 - 2 + i(-0.5 + 0.5)
    EXPECT_NEAR(im[1], 0.0f, 1e-6);
    EXPECT_EQ(re[2], 3.0f); // beyond the transform: untouched
    vDSP_destroy_fftsetup(s);
}

} // namespace

#include <thread>

namespace {

TEST(VDspFftSetup, SetupsMadeOnSeveralThreadsAtOnce)
{
    // The planner is shared process state; set-ups made concurrently must all work.
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 10; ++i) {
                FFTSetup s = vDSP_create_fftsetup(vDSP_Length(6 + (t + i) % 5), kFFTRadix2);
                std::vector<float> re = {1, 0, 0, 0}, im = {0, 0, 0, 0};
                DSPSplitComplex z{re.data(), im.data()};
                vDSP_fft_zrip(s, &z, 1, 3, kFFTDirection_Forward); // impulse: flat spectrum of 2
                if (s && re[0] == 2.f && im[0] == 2.f && re[3] == 2.f && im[3] == 0.f)
                    ++good;
                vDSP_destroy_fftsetup(s);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good.load(), 40);
}

} // namespace

namespace {

// forwardReal and the inverses on set-ups made with and without the stepped forms, every size the step may take
// and a few beyond, frames of noise at many levels and frames with zeros, infinities and NaNs:
// the same bits at every width (NaN for NaN). Which sizes are stepped depends on FFTW's plans
// on the machine, so it is only reported.
TEST(FftRealStepped, SteppedFormsGiveTheRealPlansBits)
{
    constexpr vDSP_Length kLog2 = 14;
    vDSP_fft_setSteppedForward(false);
    FFTSetup plain = vDSP_create_fftsetup(kLog2, kFFTRadix2);
    vDSP_fft_setSteppedForward(true);
    FFTSetup stepped = vDSP_create_fftsetup(kLog2, kFFTRadix2);
    ASSERT_TRUE(plain && stepped);
    for (vDSP_Length L = 1; L <= kLog2; ++L)
        EXPECT_FALSE(vDSP_fft_forwardRealStepped(plain, L)) << L;
    std::mt19937 rng(77);
    int steppedSizes = 0;
    lanewidths::atEveryWidth([&] {
        for (vDSP_Length L = 1; L <= kLog2; ++L) {
            const size_t n = size_t(1) << L, h = n / 2;
            steppedSizes += vDSP_fft_forwardRealStepped(stepped, L) ? 1 : 0;
            std::vector<float> x(n), w(n), a(n), b(n);
            for (int frame = 0; frame < 100; ++frame) {
                const float level = std::ldexp(1.0f, int(rng() % 200) - 100);
                std::uniform_real_distribution<float> d(-level, level);
                for (size_t i = 0; i < n; ++i) {
                    x[i] = d(rng);
                    w[i] = frame % 2 ? 1.0f : d(rng) / level;
                }
                noiseframes::special(rng, frame, x);
                DSPSplitComplex za{a.data(), a.data() + h}, zb{b.data(), b.data() + h};
                vDSP_fft_forwardReal(plain, x.data(), w.data(), &za, L);
                vDSP_fft_forwardReal(stepped, x.data(), w.data(), &zb, L);
                // A NaN's sign and payload follow the order the compiler gives commutative
                // operands; nothing downstream reads them (and effect inputs are scrubbed).
                for (size_t i = 0; i < n; ++i)
                    ASSERT_TRUE(std::memcmp(&a[i], &b[i], sizeof(float)) == 0 ||
                                (std::isnan(a[i]) && std::isnan(b[i])))
                        << "size " << n << " frame " << frame << " at " << i;
            }
        }
    });
    std::printf("stepped sizes, over the widths: %d\n", steppedSizes);
    // The inverses from spectra of noise at many levels, zeros and specials, plain and faded.
    int inverseSizes = 0;
    lanewidths::atEveryWidth([&] {
        for (vDSP_Length L = 1; L <= kLog2; ++L) {
            const size_t n = size_t(1) << L, h = n / 2;
            inverseSizes += vDSP_fft_inverseRealStepped(stepped, L) ? 1 : 0;
            std::vector<float> spec(n), w(n), q(n), a(n), b(n);
            for (int frame = 0; frame < 100; ++frame) {
                noiseframes::fill(rng, frame, spec, w, q);
                const DSPSplitComplex z{spec.data(), spec.data() + h};
                const float scale = 1.0f / float(2 * n);
                const long L2 = long(n) - long(rng() % n);
                for (int faded = 0; faded < 2; ++faded) {
                    if (faded) {
                        vDSP_fft_inverseRealFaded(plain, &z, a.data(), scale, L, w.data(), w.data() + L2 - 1, q.data(), L2);
                        vDSP_fft_inverseRealFaded(stepped, &z, b.data(), scale, L, w.data(), w.data() + L2 - 1, q.data(), L2);
                    } else {
                        vDSP_fft_inverseReal(plain, &z, a.data(), scale, L);
                        vDSP_fft_inverseReal(stepped, &z, b.data(), scale, L);
                    }
                    for (size_t i = 0; i < n; ++i)
                        ASSERT_TRUE(std::memcmp(&a[i], &b[i], sizeof(float)) == 0 ||
                                    (std::isnan(a[i]) && std::isnan(b[i])))
                            << "inverse size " << n << " frame " << frame << " faded " << faded << " at " << i;
                }
            }
        }
    });
    std::printf("stepped inverse sizes, over the widths: %d\n", inverseSizes);
    vDSP_destroy_fftsetup(plain);
    vDSP_destroy_fftsetup(stepped);
}

} // namespace
