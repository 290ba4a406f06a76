#include "dsp/blocks/filters/FiltOnePole.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

float FiltOnePole::limitFreq(float freq)
{
    const float fs = LibCommon::sampleRate;
    if (freq >= 0.5f * fs)
        return 0.45f * fs;
    return std::max(freq, 0.f);
}

void FiltOnePole::clear()
{
    *this = FiltOnePole();
}

void FiltOnePole::setB0(float v)
{
    if (std::isfinite(v))
        b0 = v;
}

void FiltOnePole::setA1(float v)
{
    if (std::isfinite(v))
        a1 = v;
}

void FiltOnePole::setPole(float p)
{
    if (!std::isfinite(p))
        return;
    p = std::clamp(p, -1.f, 1.f);
    a1 = -p;
    b0 = 1.f - std::fabs(p);
}

void FiltOnePole::setLPF(float freq)
{
    if (!std::isfinite(freq))
        return;
    // p = e^(-2 pi f / fs) is a stable pole for every corner, so unlike the high-pass and the DC
    // blocker the low-pass needs no limit below half the rate.
    cutoff = std::max(freq, 0.f);
    const double p = std::exp(-2.0 * LibCommon::pi * cutoff / LibCommon::sampleRate);
    setPole(static_cast<float>(p));
}

void FiltOnePole::setSampleRate(float)
{
    setLPF(cutoff);
}

void FiltOnePole::setHPF(float freq)
{
    if (!std::isfinite(freq))
        return;
    hpCoef = static_cast<float>(std::exp(-2.0 * LibCommon::pi * limitFreq(freq) / LibCommon::sampleRate));
}

void FiltOnePole::DCBlockSet(float R)
{
    if (std::isfinite(R))
        dcR = std::clamp(R, -1.f, 1.f);
}

void FiltOnePole::DCBlockSetFc(float freq)
{
    if (std::isfinite(freq))
        dcR = std::exp(-2.f * LibCommon::pi * limitFreq(freq) / LibCommon::sampleRate);
}

void FiltOnePole::setSmoothCoeff(float k)
{
    if (std::isfinite(k))
        b0 = std::clamp(k, 0.f, 1.f);
}

void FiltOnePole::process(const float* in, float* out, int n)
{
    float y = y1;
    for (int i = 0; i < n; ++i) {
        y = b0 * in[i] - a1 * y;
        out[i] = y;
    }
    y1 = y;
}

void FiltOnePole::hpfBlock(const float* in, float* out, int n)
{
    // Four samples a pass, read before any is written (in may equal out), so no copies or
    // reloads between the steps; each step is the loop's below.
    const float c = hpCoef;
    float x = x1, y = y1;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const float x0 = in[i], xa = in[i + 1], xb = in[i + 2], xc = in[i + 3];
        y = c * (y + x0 - x);
        out[i] = y;
        y = c * (y + xa - x0);
        out[i + 1] = y;
        y = c * (y + xb - xa);
        out[i + 2] = y;
        y = c * (y + xc - xb);
        out[i + 3] = y;
        x = xc;
    }
    for (; i < n; ++i) {
        const float xn = in[i];
        y = c * (y + xn - x);
        x = xn;
        out[i] = y;
    }
    x1 = x;
    y1 = y;
}

void FiltOnePole::dcBlock(const float* in, float* out, int n)
{
    // The differences x - x1 four at a time (each the same subtraction), then the serial
    // recursion on them; the chunk is read before it is written, so in may equal out.
    const float r = dcR;
    float x = x1, y = y1;
    int i = 0;
    if (n >= 4) {
        __m128 prev = _mm_set1_ps(x);
        for (; i + 4 <= n; i += 4) {
            const __m128 xv = _mm_loadu_ps(in + i);
            // [prev3 prev3 x0 x0] -> [prev3 x0 x1 x2]
            const __m128 t = _mm_shuffle_ps(prev, xv, _MM_SHUFFLE(0, 0, 3, 3));
            const __m128 d = _mm_sub_ps(xv, _mm_shuffle_ps(t, xv, _MM_SHUFFLE(2, 1, 2, 0)));
            y = _mm_cvtss_f32(d) + r * y;
            out[i] = y;
            y = _mm_cvtss_f32(_mm_shuffle_ps(d, d, 1)) + r * y;
            out[i + 1] = y;
            y = _mm_cvtss_f32(_mm_movehl_ps(d, d)) + r * y;
            out[i + 2] = y;
            y = _mm_cvtss_f32(_mm_shuffle_ps(d, d, 3)) + r * y;
            out[i + 3] = y;
            prev = xv;
        }
        x = _mm_cvtss_f32(_mm_shuffle_ps(prev, prev, 3));
    }
    for (; i < n; ++i) {
        const float xn = in[i];
        y = xn - x + r * y;
        x = xn;
        out[i] = y;
    }
    x1 = x;
    y1 = y;
}
