/*
 * Turns a windowed frame into a packed half spectrum, reads or rewrites that spectrum as magnitude
 * and phase, and transforms it back. status_init must succeed first: a non-null setup is the one
 * sign of readiness that the other methods test, even when halfFft does the transforms. Forward
 * results stay at twice the DFT, so magnitude reads halve, polar writes double, and the inverses
 * divide by 2N. The member spectrum and the work frame are shared state, and get_acf overwrites
 * both.
 */
#include "dsp/blocks/fft/OVFFTWrapper.h"

#include <algorithm>

#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/RealFft.h"
#include "platform/vdsp/VecMath.h"

OVFFTWrapper::~OVFFTWrapper()
{
    status_free();
    windowBuf.release();
    work.release();
}

// Drops the plans and the spectrum but keeps N, the window and the work frame, so
// inverse_transform still writes N zeros afterwards.
void OVFFTWrapper::status_free()
{
    vDSP_destroy_fftsetup(setup);
    setup = nullptr;
    halfFft.release();
    specRe.release();
    specIm.release();
}

void OVFFTWrapper::status_init(int size, int windowKind, Method method)
{
    status_free();
    // Only powers of two: another size would transform fewer points than the frame holds.
    if (size < 2 || (size & (size - 1)) != 0 || size > (1 << 24)) {
        N = 0;
        log2N = 0;
        windowBuf.release();
        work.release();
        return;
    }
    N = size;
    windowBuf.resizeTo(N);
    work.resizeTo(N);
    windowBuf.clear();
    work.clear();
    log2N = 0;
    // Ends with log2N as the exact exponent because N is a power of two: 1024 gives 10.
    while ((1 << (log2N + 1)) <= N)
        ++log2N;
    // Made for both methods, since it marks readiness and serves as the fallback. If it fails, the
    // spectrum buffers stay released while N keeps the requested size.
    setup = vDSP_create_fftsetup(vDSP_Length(log2N), kFFTRadix2);
    if (!setup)
        return;
    if (method == Method::HalfComplex && N >= 4)
        halfFft.init(log2N); // FFTW's real plans stay the fallback when it cannot plan
    specRe.resizeTo(N / 2);
    specIm.resizeTo(N / 2);
    if (windowKind == kHann) {
        vDSP_hann_window(windowBuf.data, vDSP_Length(N), vDSP_HANN_DENORM);
    } else if (windowKind == kRectangular) {
        const float one = 1.0f;
        vDSP_vfill(&one, windowBuf.data, 1, vDSP_Length(N));
    }
}

void OVFFTWrapper::forward_transform(const float* frame, float* re, float* im)
{
    if (!setup)
        return;
    if (halfFft.ready()) {
        halfFft.forward(frame, windowBuf.data, re, im);
        return;
    }
    const DSPSplitComplex z{re, im};
    vDSP_fft_forwardReal(setup, frame, windowBuf.data, &z, vDSP_Length(log2N));
}

// Once prepared, entries of out from N/2 onward are left untouched; unprepared, all count entries
// become zero.
void OVFFTWrapper::get_magnitude(const float* re, const float* im, float* out, int count)
{
    const int n = std::min(count, N / 2);
    if (!setup) {
        std::fill(out, out + std::max(count, 0), 0.0f);
        return;
    }
    if (n <= 0)
        return;
    // Out of the packed scale: the magnitude, then half of it.
    vecmath::scaledMagnitude(re, im, 0.5f, out, n);
}

void OVFFTWrapper::get_phase(const float* re, const float* im, float* out, int count)
{
    const int n = std::min(count, N / 2);
    if (!setup) {
        std::fill(out, out + std::max(count, 0), 0.0f);
        return;
    }
    if (n <= 0)
        return;
    // No rescaling here: the factor of two is common to both halves and cancels in the angle.
    const DSPSplitComplex z = split(re, im);
    vDSP_zvphas(&z, 1, out, 1, vDSP_Length(n));
}

void OVFFTWrapper::get_phase_and_magnitude(const float* re, const float* im, float* phase, int phaseCount, float* mag,
                                           int magCount, bool loose)
{
    const int np = std::min(phaseCount, N / 2), nm = std::min(magCount, N / 2), both = std::min(np, nm);
    // One count may be zero while the other is not, so the separate reads handle that case as well
    // as the zero fill.
    if (!setup || both <= 0) {
        get_phase(re, im, phase, phaseCount);
        get_magnitude(re, im, mag, magCount);
        return;
    }
    // The same per-bin operations as the two reads (vDSP_zvphas is atan2 of the halves).
    if (loose)
        vecmath::atan2AndScaledMagnitudeFast(im, re, phase, 0.5f, mag, both);
    else
        vecmath::atan2AndScaledMagnitude(im, re, phase, 0.5f, mag, both);
    // At most one of these tails runs. With N = 256, phaseCount 100 and magCount 60, the joint
    // pass covers bins 0..59 and this one adds phases 60..99.
    if (np > both)
        vecmath::atan2(im + both, re + both, phase + both, np - both);
    if (nm > both)
        vecmath::scaledMagnitude(re + both, im + both, 0.5f, mag + both, nm - both);
}

// Bin 0 survives a round trip: DC 3 and Nyquist 4 read as magnitude 5 and phase atan2(4, 3), and
// come back here as 6 and 8, the packed double.
void OVFFTWrapper::polar_to_rect(const float* magnitude, const float* phase, int count, float* re, float* im,
                                 bool loose)
{
    const int n = std::min(count, N / 2);
    if (!setup || n <= 0)
        return;
    // Twice the magnitude (the packed layout's scale), then rectangular form, in one pass.
    if (loose)
        vecmath::polarToRectFast(magnitude, phase, 2.0f, re, im, n);
    else
        vecmath::polarToRect(magnitude, phase, 2.0f, re, im, n);
}

void OVFFTWrapper::inverse_transform(const float* re, const float* im, float* out)
{
    if (!setup) {
        std::fill(out, out + N, 0.0f);
        return;
    }
    if (halfFft.ready()) {
        // Undoes both the doubled spectrum and the unscaled inverse's factor N: for N = 1024 the
        // scale is 1/2048.
        halfFft.inverse(re, im, out, 1.0f / float(2 * N));
        return;
    }
    const DSPSplitComplex z = split(re, im);
    vDSP_fft_inverseReal(setup, &z, out, 1.0f / float(2 * N), vDSP_Length(log2N));
}

bool OVFFTWrapper::inverse_transform_faded(const float* re, const float* im, float* out, const float* w,
                                           const float* wr, const float* q, int L)
{
    if (!setup || L < 0 || L > N)
        return false;
    if (halfFft.ready()) {
        halfFft.inverseFaded(re, im, out, 1.0f / float(2 * N), w, wr, q, L);
        return true;
    }
    const DSPSplitComplex z = split(re, im);
    vDSP_fft_inverseRealFaded(setup, &z, out, 1.0f / float(2 * N), vDSP_Length(log2N), w, wr, q, L);
    return true;
}

// Inverse transform of the power spectrum. With count at least N, out[0] is the sum of squares of
// the windowed frame.
void OVFFTWrapper::get_acf(float* out, int count)
{
    if (count <= 0)
        return;
    if (!setup) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    // Computed in the work frame, so a count below N never writes past the caller's buffer.
    const int n = std::min(count, N);
    const int h = n / 2;
    float* __restrict re = specRe.data;
    float* __restrict im = specIm.data;
    // Four bins at a time, the same operations as one at a time.
    lanes::each(h, [&](int k, auto tag) {
        using T = decltype(tag);
        // Halving gives the DFT value; the power is then doubled again because inverse_transform
        // expects the packed scale.
        const T a = 0.5f * lanes::get<T>(re + k), b = 0.5f * lanes::get<T>(im + k);
        lanes::put(re + k, 2.0f * (a * a + b * b)); // zero phase; bin 0's Nyquist term becomes 0
        lanes::put(im + k, T{});
    });
    // A shorter count also narrows the spectrum: N = 1024 with count 512 keeps bins 0..255 and
    // zeroes 256..511.
    for (int k = h; k < N / 2; ++k)
        re[k] = im[k] = 0.0f;
    inverse_transform(work.data);
    std::copy(work.data, work.data + n, out);
    if (count > n)
        std::fill(out + n, out + count, 0.0f);
}
