/*
 * Tests two FIR helpers: one designs a linear-phase filter from magnitude breakpoints, the other
 * stores a 2048-tap filter and converts it to minimum phase where needed. The designer also
 * supplies the input for the conversion test, and magnitudes are measured by evaluating the
 * Fourier sum directly at single frequencies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "dsp/effects/modelling/FIR2Imp.h"
#include "dsp/effects/modelling/FIRDataCheck.h"

namespace {
// Sums the taps against a rotating phasor, with f = 1 meaning half the sample rate. The 1e-30
// floor keeps log10 finite and reads as -600 dB.
double magDb(const std::vector<float>& h, double f) { // f in fractions of Nyquist
    std::complex<double> z = 0.0;
    for (size_t n = 0; n < h.size(); ++n) z += double(h[n]) * std::polar(1.0, -M_PI * f * double(n));
    return 20.0 * std::log10(std::max(std::abs(z), 1e-30));
}
std::vector<float> lowPass(int L) {
    std::vector<float> F(2048), M(2048);
    for (int i = 0; i < 2048; ++i) {
        F[size_t(i)] = float(i) / 2047.f;
        // Flat up to 0.2, then falling by 3 per unit of f to a floor of 0.01: at f = 0.5 the
        // magnitude is 1 - 0.3 * 3 = 0.1.
        M[size_t(i)] = F[size_t(i)] < 0.2f ? 1.f : std::max(0.01f, 1.f - (F[size_t(i)] - 0.2f) * 3.f);
    }
    std::vector<float> h(static_cast<size_t>(L));
    FIR2Imp().CreatFIR(2048, F.data(), M.data(), L, h.data());
    return h;
}
} // namespace

TEST(FIR2Imp, GridSizes) {
    // The grid is never below 512. From 1024 on it is the next power of two that holds L, so 1025
    // already needs 2048.
    for (auto [L, N] : {std::pair{100, 512}, {1023, 512}, {1024, 1024}, {1025, 2048}, {2048, 2048}})
        EXPECT_EQ(FIR2Imp::gridSize(L), N) << L;
}

TEST(FIR2Imp, FlatMagnitudeIsADelayOfHalfTheLength) {
    const int L = 2048;
    const float F[2] = {0.3f, 0.7f}; // ends forced to 0 and 1
    const float M[2] = {1.f, 1.f};
    std::vector<float> h(L);
    FIR2Imp().CreatFIR(2, F, M, L, h.data());
    std::vector<double> x(L);
    // Dividing by the Hamming window of period L undoes the designer's taper. Its smallest value
    // is 0.08, so the division is always defined.
    for (int t = 0; t < L; ++t) x[size_t(t)] = h[size_t(t)] / (0.54 - 0.46 * std::cos(2.0 * M_PI * t / L));
    int peak = 0;
    for (int t = 1; t < L; ++t)
        if (x[size_t(t)] > x[size_t(peak)]) peak = t;
    // The centre lies at (2048 - 1) / 2 = 1023.5, between two samples, so either neighbour may be
    // the peak and the pairs 1023 - k and 1024 + k must match.
    EXPECT_TRUE(peak == 1023 || peak == 1024) << peak;
    for (int k = 0; k < 1000; k += 37) EXPECT_NEAR(x[size_t(1023 - k)], x[size_t(1024 + k)], 1e-5) << k;
}

TEST(FIR2Imp, TwoBreakpointsGiveAStraightLine) {
    const float F[2] = {0.f, 1.f};
    const float M[2] = {1.f, 0.f};
    std::vector<float> h(1024);
    FIR2Imp().CreatFIR(2, F, M, 1024, h.data());
    // Magnitudes between breakpoints are interpolated linearly, so f = 0.25 expects 0.75.
    for (double f : {0.1, 0.25, 0.5, 0.75, 0.9})
        EXPECT_NEAR(std::pow(10.0, magDb(h, f) / 20.0), 1.0 - f, 0.01) << f;
}

TEST(FIRDataCheck, RefusesBadWritesAndKeepsMinimumPhase) {
    FIRDataCheck c;
    // 2049 floats, so that the 8193-byte attempt still has memory behind it. The one valid size is
    // 8192 bytes, which is 2048 floats.
    std::vector<float> imp(2049, 0.f);
    imp[0] = 1.f;
    EXPECT_EQ(c.getBinaryDataSize(0), 0);
    for (int size : {8191, 8193}) EXPECT_FALSE(c.setBinaryData(0, imp.data(), size)) << size;
    EXPECT_FALSE(c.setBinaryData(1, imp.data(), 8192));
    EXPECT_FALSE(c.getBinaryData(0, imp.data(), 8192));
    // The return value says whether the data was converted, not whether it was stored. An impulse
    // is already minimum phase, so the call returns false although the size and bytes below show
    // that it was kept.
    EXPECT_FALSE(c.setBinaryData(0, imp.data(), 8192)); // accepted, stays as it is
    EXPECT_EQ(c.getBinaryDataSize(0), 8192);
    std::vector<float> back(2048, 9.f);
    ASSERT_TRUE(c.getBinaryData(0, back.data(), 8192));
    EXPECT_EQ(std::memcmp(back.data(), imp.data(), 8192), 0);
    std::vector<float> bad(2048, 0.f);
    bad[700] = NAN;
    EXPECT_FALSE(c.setBinaryData(0, bad.data(), 8192));
    ASSERT_TRUE(c.getBinaryData(0, back.data(), 8192));
    EXPECT_EQ(back[0], 1.f); // the refused write changed nothing
}

TEST(FIRDataCheck, ConvertsALinearPhaseLowPass) {
    std::vector<float> h = lowPass(2048);
    FIRDataCheck c;
    ASSERT_TRUE(c.setBinaryData(0, h.data(), 8192));
    std::vector<float> m(2048);
    ASSERT_TRUE(c.getBinaryData(0, m.data(), 8192));
    // Conversion may change only the phase, so the magnitudes must agree within 0.1 dB.
    for (double f = 0.01; f < 0.6; f += 0.013) EXPECT_NEAR(magDb(m, f), magDb(h, f), 0.1) << f;
    double head = 0.0, all = 0.0;
    for (int i = 0; i < 2048; ++i) {
        all += double(m[size_t(i)]) * m[size_t(i)];
        if (i < 512) head += double(m[size_t(i)]) * m[size_t(i)];
    }
    // At least 90% of the energy must lie in the first quarter, although the linear-phase input
    // peaks in the middle.
    EXPECT_GT(head / all, 0.9);
}

TEST(FIRDataCheck, PassesAudioThrough) {
    FIRDataCheck c;
    std::vector<float> in(64, 0.25f), out(64, 0.f);
    float* i[1] = {in.data()};
    float* o[1] = {out.data()};
    c.process(IFxCommon::ProcessParam{1, 64, i, o, nullptr});
    EXPECT_EQ(out, in);
}
