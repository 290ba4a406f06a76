#include "dsp/blocks/filters/FiltOnePole.h"

#include <algorithm>
#include <cmath>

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

void FiltOnePole::HPF_Process(const float* in, float* out, int n)
{
    float x = x1, y = y1;
    for (int i = 0; i < n; ++i) {
        const float xn = in[i];
        y = hpCoef * (y + xn - x);
        x = xn;
        out[i] = y;
    }
    x1 = x;
    y1 = y;
}

void FiltOnePole::DCBlockProcess(const float* in, float* out, int n)
{
    float x = x1, y = y1;
    for (int i = 0; i < n; ++i) {
        const float xn = in[i];
        y = xn - x + dcR * y;
        x = xn;
        out[i] = y;
    }
    x1 = x;
    y1 = y;
}
