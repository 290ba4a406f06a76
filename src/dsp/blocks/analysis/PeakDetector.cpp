/*
 * Converts times and rate into the one-pole coefficients that the per-sample update uses; times
 * are kept in seconds so a rate change can recompute both.
 */
#include "dsp/blocks/analysis/PeakDetector.h"

#include <cmath>

float PeakDetector::coefFor(float seconds) const
{
    // Zero seconds gives exp(-infinity) = 0 and a coefficient of 1, an instant jump; 0.1 s at
    // 44100 Hz gives about 0.000227.
    return static_cast<float>(1.0 - std::exp(-1.0 / (double(seconds) * double(sampleRate))));
}

void PeakDetector::SetAttackTime(float ms)
{
    if (std::isnan(ms))
        return;
    attackTime = ms > 0.f ? ms / 1000.f : 0.f;
    attackCoef = coefFor(attackTime);
}

void PeakDetector::SetReleaseTime(float ms)
{
    if (std::isnan(ms))
        return;
    releaseTime = ms > 0.f ? ms / 1000.f : 0.f;
    releaseCoef = coefFor(releaseTime);
}

void PeakDetector::SetSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.f)
        return;
    sampleRate = rate;
    attackCoef = coefFor(attackTime);
    releaseCoef = coefFor(releaseTime);
}

void PeakDetector::SetAttackJumpLowerValue(float v)
{
    if (std::isfinite(v))
        lowerValue = v > 0.f ? v : 0.f;
}
