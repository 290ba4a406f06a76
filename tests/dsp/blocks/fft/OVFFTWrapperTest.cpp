/*
 * Checks the FFT wrapper against a slow reference DFT, closed-form levels and its own inverse. A
 * forward transform windows a frame and leaves a spectrum in the object; the getters read that
 * spectrum, polar_to_rect overwrites some or all of its bins, and the inverse turns it back into
 * samples. Because the calls share this state, their order matters and each new measurement starts
 * with a forward transform. N/2 bins are exposed, with DC and Nyquist packed together in bin 0.
 */
#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "support/LaneWidths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The fixed seed makes each run see the same frame, so a failure can be repeated.
std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = d(rng);
    return v;
}

// This is the periodic form, dividing by n and not n - 1: for n = 8, w[0] is 0, w[4] is 1, and
// w[1] equals w[7] at about 0.146.
std::vector<double> hann(int n)
{
    std::vector<double> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        w[size_t(i)] = 0.5 * (1 - std::cos(2 * M_PI * i / n));
    return w;
}

// Returns n/2 + 1 bins with Nyquist on its own, one more than the wrapper exposes. Reducing k * m
// modulo n keeps the angle within one turn, which preserves precision at large products. The cost
// grows with n squared, so it suits only small frames.
std::vector<std::complex<double>> dft(const std::vector<double>& x)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> X(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        for (size_t m = 0; m < n; ++m)
            X[k] += x[m] * std::polar(1.0, -2 * M_PI * double((k * m) % n) / double(n));
    return X;
}

// Bin 0 holds DC as its real part and Nyquist as its imaginary part. A DC of 3 and a Nyquist of 4
// would therefore read as magnitude 5 and phase atan2(4, 3) = 0.927.
TEST(OVFFTWrapper, MagnitudeAndPhaseAreThePlainDft)
{
    for (int kind : {OVFFTWrapper::kHann, OVFFTWrapper::kRectangular})
        for (int n : {8, 64, 1024}) {
            SCOPED_TRACE("N=" + std::to_string(n) + " kind=" + std::to_string(kind));
            OVFFTWrapper f;
            f.status_init(n, kind);
            ASSERT_TRUE(f.isReady());
            const auto x = noise(n, unsigned(n));
            const auto w = kind == OVFFTWrapper::kHann ? hann(n) : std::vector<double>(size_t(n), 1.0);
            std::vector<double> xw(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                xw[size_t(i)] = x[size_t(i)] * w[size_t(i)];
            const auto X = dft(xw);
            f.forward_transform(x.data());
            std::vector<float> mag(size_t(n / 2)), ph(size_t(n / 2));
            f.get_magnitude(mag.data(), n / 2);
            f.get_phase(ph.data(), n / 2);
            // The float rounding error grows with the sum, so the tolerance scales with the size:
            // about 0.002 at n = 1024.
            const double tol = 2e-6 * n;
            EXPECT_NEAR(mag[0], std::hypot(X[0].real(), X[size_t(n / 2)].real()), tol);
            EXPECT_NEAR(ph[0], std::atan2(X[size_t(n / 2)].real(), X[0].real()), 1e-4);
            for (int k = 1; k < n / 2; ++k) {
                ASSERT_NEAR(mag[size_t(k)], std::abs(X[size_t(k)]), tol) << k;
                // The phase of a nearly empty bin is mostly rounding noise, so it is compared only
                // where there is enough magnitude.
                if (std::abs(X[size_t(k)]) > 1e-2) {
                    // The remainder wraps the difference into -pi..pi, so a phase near pi matches
                    // one near -pi.
                    ASSERT_NEAR(std::remainder(ph[size_t(k)] - std::arg(X[size_t(k)]), 2 * M_PI), 0.0, 1e-3) << k;
                }
            }
        }
}

TEST(OVFFTWrapper, ConstantAndSineLevels)
{
    const int n = 1024;
    OVFFTWrapper rect;
    rect.status_init(n, OVFFTWrapper::kRectangular);
    std::vector<float> frame(n, 0.25f), mag(n / 2);
    rect.forward_transform(frame.data());
    rect.get_magnitude(mag.data(), n / 2);
    // The forward transform is unscaled: 1024 samples of 0.25 add up to 256.
    EXPECT_NEAR(mag[0], 0.25 * n, 1e-3);
    for (int k = 1; k < n / 2; ++k)
        ASSERT_NEAR(mag[size_t(k)], 0.0, 1e-3);

    OVFFTWrapper h;
    h.status_init(n, OVFFTWrapper::kHann);
    // These whole-cycle sines include the first and last bins beside the packed one.
    for (int bin : {1, 37, 300, 511}) {
        const double A = 0.8;
        for (int i = 0; i < n; ++i)
            frame[size_t(i)] = float(A * std::sin(2 * M_PI * bin * i / n + 0.3));
        h.forward_transform(frame.data());
        h.get_magnitude(mag.data(), n / 2);
        // Half the amplitude goes to the mirrored negative frequency, and the Hann window's mean
        // of 0.5 halves it again: 0.8 * 1024 / 4 = 204.8.
        EXPECT_NEAR(mag[size_t(bin)], A * n / 4, 1e-2) << bin;
    }
}

// The inverse carries the 1/N scale but does not undo the window, so the result is the windowed
// frame and not the input.
TEST(OVFFTWrapper, PolarRoundTripRestoresTheWindowedFrame)
{
    const int n = 256;
    OVFFTWrapper f;
    f.status_init(n, OVFFTWrapper::kHann);
    const auto x = noise(n, 5);
    const float* w = f.window();
    f.forward_transform(x.data());
    std::vector<float> mag(n / 2), ph(n / 2), out(n);
    f.get_magnitude(mag.data(), n / 2);
    f.get_phase(ph.data(), n / 2);
    f.polar_to_rect(mag.data(), ph.data(), n / 2);
    f.inverse_transform(out.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[size_t(i)], x[size_t(i)] * w[i], 1e-5) << i;

    // With phase 0 at bin 0 the Nyquist term vanishes and DC takes the combined magnitude.
    std::vector<double> xw(n);
    for (int i = 0; i < n; ++i)
        xw[size_t(i)] = double(x[size_t(i)]) * w[i];
    const auto X = dft(xw);
    // The spectrum now holds the polar values written above, so it is rebuilt from the frame
    // before the second case.
    f.forward_transform(x.data());
    f.get_magnitude(mag.data(), n / 2);
    f.get_phase(ph.data(), n / 2);
    ph[0] = 0.0f;
    f.polar_to_rect(mag.data(), ph.data(), n / 2);
    f.inverse_transform(out.data());
    const double dc = X[0].real(), nyq = X[size_t(n / 2)].real(), m0 = std::hypot(dc, nyq);
    for (int i = 0; i < n; ++i) {
        // Raising DC from dc to m0 lifts each sample by (m0 - dc) / n, and losing Nyquist removes
        // a term that alternates in sign. With dc = 3, nyq = 4 and n = 256, even samples move by
        // (2 - 4) / 256 and odd ones by (2 + 4) / 256.
        const double expect = xw[size_t(i)] + (m0 - dc) / n - nyq * (i % 2 ? -1.0 : 1.0) / n;
        ASSERT_NEAR(out[size_t(i)], expect, 1e-5) << i;
    }
}

TEST(OVFFTWrapper, PartialPolarWriteKeepsHigherBins)
{
    const int n = 128;
    OVFFTWrapper f;
    f.status_init(n, OVFFTWrapper::kRectangular);
    const auto x = noise(n, 9);
    f.forward_transform(x.data());
    std::vector<float> before(n / 2), after(n / 2), ph(n / 2);
    f.get_magnitude(before.data(), n / 2);
    std::vector<float> zeros(10, 0.0f);
    // A count of 10 replaces bins 0 to 9; zero magnitude at bin 0 clears both DC and Nyquist.
    f.polar_to_rect(zeros.data(), zeros.data(), 10);
    f.get_magnitude(after.data(), n / 2);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(after[size_t(k)], 0.0f);
    // Exact equality holds because the stored values of these bins must not be touched, not merely
    // recomputed closely.
    for (int k = 10; k < n / 2; ++k)
        EXPECT_EQ(after[size_t(k)], before[size_t(k)]);
}

TEST(OVFFTWrapper, AutocorrelationIsCircularAndStartsAtTheEnergy)
{
    const int n = 512;
    OVFFTWrapper f;
    f.status_init(n, OVFFTWrapper::kHann);
    // The output starts at 1 so that the zeros checked below must have been written by the call.
    std::vector<float> zero(n, 0.0f), out(n, 1.0f);
    f.forward_transform(zero.data());
    f.get_acf(out.data(), n);
    for (float v : out)
        ASSERT_EQ(v, 0.0f);

    const auto x = noise(n, 11);
    const auto w = hann(n);
    std::vector<double> xw(n);
    double energy = 0;
    for (int i = 0; i < n; ++i) {
        xw[size_t(i)] = x[size_t(i)] * w[size_t(i)];
        energy += xw[size_t(i)] * xw[size_t(i)];
    }
    const auto X = dft(xw);
    f.forward_transform(x.data());
    f.get_acf(out.data(), n);
    // At lag 0 each cosine is 1, so by Parseval the sum over the spectrum equals the energy of the
    // windowed frame.
    EXPECT_NEAR(out[0], energy, 1e-4 * energy);
    // r[m] = (P0 + 2 sum P[k] cos(2 pi k m / N)) / N with the Nyquist power folded into P0
    const double p0 = std::norm(X[0]) + std::norm(X[size_t(n / 2)]);
    for (int m : {1, 5, 100, 255, 256, 511}) {
        double r = p0;
        for (int k = 1; k < n / 2; ++k)
            r += 2 * std::norm(X[size_t(k)]) * std::cos(2 * M_PI * k * m / n);
        EXPECT_NEAR(out[size_t(m)], r / n, 1e-4 * energy) << m;
    }
    // and it is symmetric, as a circular autocorrelation must be
    for (int m = 1; m < n; ++m)
        ASSERT_NEAR(out[size_t(m)], out[size_t(n - m)], 1e-4 * energy);
}

TEST(OVFFTWrapper, ShortAcfBufferIsNotOverrun)
{
    const int n = 64;
    OVFFTWrapper f;
    f.status_init(n, OVFFTWrapper::kRectangular);
    const auto x = noise(n, 3);
    f.forward_transform(x.data());
    // The four extra cells act as a guard: a request for 20 lags out of 64 must leave them at 123.
    std::vector<float> out(20 + 4, 123.0f);
    f.get_acf(out.data(), 20);
    for (int i = 20; i < 24; ++i)
        EXPECT_EQ(out[size_t(i)], 123.0f);
}

TEST(OVFFTWrapper, BadSizesLeaveItUnpreparedAndHarmless)
{
    OVFFTWrapper f;
    std::vector<float> buf(100, 1.0f), out(100, 7.0f);
    f.forward_transform(buf.data()); // before any init
    f.get_magnitude(out.data(), 50);
    // The buffer held 7, so an unprepared object writes zeros rather than leaving the caller's old
    // data in place.
    EXPECT_EQ(out[0], 0.0f);
    // Besides zero, one and a negative size, 100 is refused: it is even but not a power of two.
    for (int bad : {0, 1, 100, -4}) {
        f.status_init(bad, 0);
        EXPECT_FALSE(f.isReady()) << bad;
        f.forward_transform(buf.data());
        f.get_phase(out.data(), 50);
        EXPECT_EQ(out[10], 0.0f);
    }
    // Re-initialising at a new size works, and count above N/2 is limited.
    f.status_init(16, OVFFTWrapper::kRectangular);
    ASSERT_TRUE(f.isReady());
    std::vector<float> m(16, -1.0f);
    f.forward_transform(buf.data());
    // Asking for 16 bins at N = 16 yields 8: m[0] is the sum of sixteen ones, and m[8] keeps its
    // -1.
    f.get_magnitude(m.data(), 16);
    EXPECT_NEAR(m[0], 16.0f, 1e-5);
    EXPECT_EQ(m[8], -1.0f);
    f.status_free();
    EXPECT_FALSE(f.isReady());
}

} // namespace

// The inverse with its crossfade in one pass gives the bits of the inverse followed by the
// crossfade, at every crossfade length around the vector widths, on both routes; lengths out of
// range are declined.
TEST(OVFFTWrapper, FadedInverseIsTheInverseThenTheCrossfade)
{
    lanewidths::atEveryWidth([] {
        for (const auto method : {OVFFTWrapper::Method::RealPlan, OVFFTWrapper::Method::HalfComplex})
            for (const int n : {64, 1024}) {
                OVFFTWrapper fft;
                fft.status_init(n, OVFFTWrapper::kHann, method);
                const std::vector<float> frame = noise(n, 5), w = noise(n, 6), q = noise(n, 7),
                                         mag = noise(n / 2, 8), phase = noise(n / 2, 9);
                // The lengths sit on and beside multiples of 4, 8 and 16, where a vector loop
                // hands over to its tail; 0 means no crossfade and n fades the whole frame.
                for (const int L : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 47, 63, 64, 768, 896, 960, 1008, 1023,
                                    1024}) {
                    if (L > n)
                        continue;
                    fft.forward_transform(frame.data());
                    // The last 17 bins keep the values from the forward transform, so the inverse
                    // sees a mix of written and original bins: 15 written at n = 64.
                    fft.polar_to_rect(mag.data(), phase.data(), n / 2 - 17);
                    std::vector<float> want(static_cast<size_t>(n)), got(static_cast<size_t>(n), -3.0f);
                    // The faded call below reads the same spectrum, so the plain inverse has to
                    // leave it intact.
                    fft.inverse_transform(want.data());
                    // Points at the last fade weight and is read backwards. The clamp keeps it
                    // inside the array when L is 0.
                    const float* wr = w.data() + std::max(L - 1, 0);
                    // With L = 3, sample 0 combines w[0] with w[2] and sample 2 combines w[2] with
                    // w[0]. Samples from L onward stay the plain inverse.
                    for (int i = 0; i < L; ++i)
                        want[size_t(i)] = w[size_t(i)] * want[size_t(i)] + q[size_t(i)] * wr[-i];
                    ASSERT_TRUE(fft.inverse_transform_faded(got.data(), w.data(), wr, q.data(), L));
                    // Comparing bytes also tells 0 from -0, which a float comparison would accept
                    // as equal.
                    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * size_t(n)), 0)
                        << int(method) << " " << n << " " << L;
                }
                std::vector<float> out(static_cast<size_t>(n));
                EXPECT_FALSE(fft.inverse_transform_faded(out.data(), w.data(), w.data(), q.data(), n + 1));
                EXPECT_FALSE(fft.inverse_transform_faded(out.data(), w.data(), w.data(), q.data(), -1));
            }
    });
}
