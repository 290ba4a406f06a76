/*
 * Turns a magnitude curve into windowed filter taps. CreatFIR draws the curve onto a grid of N =
 * gridSize(L) steps, gives it linear phase, mirrors it into a spectrum of 2N points and runs
 * fftInPlace backwards. The grid size is a power of two because the radix-2 transform works for no
 * other length. Nothing is kept between calls.
 */
#include "dsp/effects/modelling/FIR2Imp.h"

#include <cmath>
#include <complex>
#include <vector>

namespace {
// In-place radix-2 complex FFT; inverse without scaling.
void fftInPlace(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    // Bit-reversal reordering: j counts along with i but with its bits mirrored, and i < j swaps
    // each pair once instead of swapping it back.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = (inverse ? 2.0 : -2.0) * M_PI / double(len);
        const std::complex<double> w(std::cos(ang), std::sin(ang));
        for (size_t s = 0; s < n; s += len) {
            std::complex<double> wk(1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[s + k];
                const auto v = a[s + k + len / 2] * wk;
                a[s + k] = u + v;
                a[s + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}
} // namespace

int FIR2Imp::gridSize(int L) {
    // A grid of 512 gives 1024 time points, enough for the 1023 taps this branch can meet.
    if (L < 1024) return 512;
    const float bits = std::log(float(L)) / 0.6931472f;
    // For L = 2048 the quotient may land just above 11 and round up to 12; the second loop below
    // then brings 4096 back to 2048.
    int n = 1 << int(std::ceil(bits));
    while (n < L) n <<= 1; // guard single-precision rounding
    while ((n >> 1) >= L) n >>= 1;
    return n;
}

void FIR2Imp::CreatFIR(int P, const float* F, const float* M, int L, float* taps) const {
    if (!taps || L < 1) return;
    if (P < 2 || !F || !M) {
        for (int i = 0; i < L; ++i) taps[i] = 0.f;
        return;
    }
    const int N = gridSize(L);
    // Number of grid steps over which a jump in the curve is spread: 20 for N = 512, 81 for N =
    // 2048.
    const int lap = int(std::floor(double(N) / 25.0));
    std::vector<float> f(F, F + P), m(M, M + P);
    f[0] = 0.f;
    f[size_t(P - 1)] = 1.f;

    // Grid H(1..N+1), stored 0-based; room for the highest point a segment can reach.
    std::vector<float> H(size_t(N) + 2 + size_t(lap), 0.f);
    H[0] = m[0];
    int nb = 1;
    for (int i = 0; i + 1 < P; ++i) {
        const float d = f[size_t(i + 1)] - f[size_t(i)];
        int ne;
        if (d != 0.f || std::isnan(d)) {
            ne = int(std::floor(f[size_t(i + 1)] * float(N + 1)));
        } else {
            // Two breakpoints at one frequency make a jump. The ramp starts half a lap back and
            // overwrites points already drawn: nb = 257 with lap 20 covers 247 to 267.
            nb = int(std::ceil(float(nb) - float(lap) * 0.5f));
            ne = nb + lap;
        }
        // Out-of-order or out-of-range input is clamped to the grid instead of writing outside it.
        if (nb < 1) nb = 1;
        if (ne > N + 1 + lap) ne = N + 1 + lap;
        for (int j = nb; j <= ne; ++j) {
            // A segment of one point takes its left magnitude, which avoids 0 / 0.
            const float t = ne == nb ? 0.f : float(j - nb) / float(ne - nb);
            H[size_t(j - 1)] = t * m[size_t(i + 1)] + (1.f - t) * m[size_t(i)];
        }
        nb = ne + 1;
    }

    const float c = float(L - 1) * 0.5f;
    std::vector<std::complex<double>> X(size_t(2 * N));
    for (int k = 0; k < N; ++k) {
        // Phase of a delay of c samples at grid step k; for L = 2048 that delay is 1023.5.
        const float phi = float(double(k) * (-M_PI * double(c)) / double(N));
        X[size_t(k)] = std::complex<double>(double(H[size_t(k)] * std::cos(phi)), double(H[size_t(k)] * std::sin(phi)));
    }
    X[size_t(N)] = 0.0; // the Nyquist value never reaches the taps
    // Conjugate symmetry makes the time signal real, so taking real() below drops nothing but
    // rounding error.
    for (int k = N + 1; k < 2 * N; ++k) X[size_t(k)] = std::conj(X[size_t(2 * N - k)]);
    fftInPlace(X, true);
    const double scale = 1.0 / double(2 * N);
    for (int t = 0; t < L; ++t) {
        const double x = t < 2 * N ? X[size_t(t)].real() * scale : 0.0;
        // The window divides by L and is therefore periodic: 0.08 at t = 0 and 1 at t = L / 2.
        const float w = 0.54f - 0.46f * std::cos(2.f * float(M_PI) * float(t) / float(L));
        taps[t] = float(x) * w;
    }
}
