#pragma once

// Attack/release peak follower with a minimum rise per sample, for meters and envelopes.
class PeakDetector {
public:
    PeakDetector() = default;

    // Times in milliseconds; negative times count as 0 (instant), NaN is refused.
    void SetAttackTime(float ms);
    void SetReleaseTime(float ms);
    // A rate that is not a positive finite number is refused.
    void SetSampleRate(float rate);
    void SetAttackJumpLowerValue(float v);

    void UpdatePeak(float x)
    {
        const float a = x < 0.f ? -x : x;
        if (a > peak) {
            const float d = a - peak;
            const float rise = attackCoef * d;
            peak += rise > lowerValue ? rise : (d < lowerValue ? d : lowerValue);
        } else if (a < peak) {
            peak += (a - peak) * releaseCoef;
        }
    }
    float GetCurrentPeak() const { return peak; }

    float getAttackCoef() const { return attackCoef; }
    float getReleaseCoef() const { return releaseCoef; }
    void reset() { peak = 0.f; }

private:
    float coefFor(float seconds) const;

    float attackTime = 0.1f;
    float attackCoef = 0.00022673166f;
    float releaseTime = 0.2f;
    float releaseCoef = 0.00011337226f;
    float sampleRate = 44100.f;
    float peak = 0.f;
    float lowerValue = 0.f;
};
