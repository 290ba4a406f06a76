#pragma once

#include <cstdint>

// Low-frequency oscillator of the modulation effects: one control value per sample in one of
// nine shapes, rate and depth gliding toward their targets so that knob moves never step.
class LFO {
public:
    static constexpr int kTypeCount = 9;
    // The rate used for rendering is kept within [kMinRate, fs / kMinPeriod]: a rate of 0 holds
    // the oscillator nearly still instead of dividing by zero, and every part of a period lasts
    // at least one sample.
    static constexpr float kMinRate = 0.001f;
    static constexpr int kMinPeriod = 10;

    LFO() = default;

    void setSampleRate(float fs);
    void onSampleRateChanged();

    // k < 9 is stored, k >= 9 selects the triangle; a negative k renders as the sine.
    void setType(int k) { type = k < kTypeCount ? k : 0; }
    // Non-finite values are refused (the previous target stays).
    void setRate(float hz);
    void setDepth(float v);
    void setPhase(float radians);
    void setPeriodShift(float fraction);
    // duty = 0.2 + 0.6 d, d clamped to [0, 1].
    void setDuty(float d);
    void setRotaryAcceleration(float ms);

    // count and the glides of rate and depth start again from zero.
    void reset();
    // Everything starts again as in a new oscillator with the same settings: the counters, every
    // glide (rate, depth, phase, period shift) and the pulse shapes' states.
    void restart();

    int getType() const { return type; }
    float getRate() const { return rate; }
    float getDepth() const { return depth; }
    float getPhase() const { return phase; }
    float getPeriodShift() const { return periodShift; }
    float getDuty() const { return duty; }
    const wchar_t* getTypeName() const;

    void getVector(float* out, int n);
    // a.getVector(outA) and b.getVector(outB); when the two oscillators are in one state (knobs,
    // counters, glides) the samples are made once.
    static void getVectorPair(LFO& a, float* outA, LFO& b, float* outB, int n);
    // Equal in every field: both make the same samples from here on.
    bool sameState(const LFO& o) const;
    void getVectorsPeriodShift(float* out, float* out2, int n);
    void getVectorRotary(float* out, int n);
    // s.getVectorRotary(outS) and c.getVectorRotary(outC) for a sine s and a cosine c; when
    // both are in the same state their angles are formed once.
    static void getVectorsRotary(LFO& s, float* outS, LFO& c, float* outC, int n);
    // getVectorsRotary(s, outS, c, outC) and d.getVectorRotary(outD) for a fourth-distinct d, the
    // angle passes of s and d side by side.
    static void getVectorsRotaryWith(LFO& s, float* outS, LFO& c, float* outC, LFO& d, float* outD, int n);
    // The value at the current count, after one glide step; does not advance the counter.
    float getValue();
    void updateCnt();

    // Gliding values, for owners and tests.
    float getSmoothRate() const { return smoothRate; }
    float getSmoothDepth() const { return smoothDepth; }
    int32_t getCount() const { return count; }

private:
    // Inline: the library is built position-independent, where an out-of-line member is a call
    // per sample that the compiler may not fold in.
    float renderRate() const
    {
        const float hi = sampleRate / (float)kMinPeriod;
        if (!(smoothRate > kMinRate)) return kMinRate; // also catches NaN
        return hi < smoothRate ? hi : smoothRate; // std::min, kept header-light
    }
    // Shape value in [-1, 1] at counter c for period P; pulse shapes move *state.
    float shape(int32_t c, int32_t P, float R, float ph, float& state) const;
    bool sineType() const;
    // getVectorRotary's angles (before the sine or cosine); moves the glides and the counter.
    void rotaryAngles(float* out, int n);
    // rotaryAngles of two distinct oscillators.
    static void rotaryAnglesTwo(LFO& a, float* outA, LFO& b, float* outB, int n);
    // The angles from the serial pass's counters, rates and phases.
    void anglesOf(const int32_t* cs, const float* rs, const float* ps, float* o, int m) const;
    bool sameRotor(const LFO& o) const;
    // After one pass served both: this oscillator takes the counter and glides s reached.
    void takeRotor(const LFO& s);
    // angle[i] becomes the sine (or, for the cosine shape, cosine) of angle[i].
    void sineOf(float* angle, int n) const;
    void advance(float R) { count = ((float)(count + 1) * R >= sampleRate) ? 0 : count + 1; }
    // One glide step. Single-precision glides stall one step short of their target; snapping the
    // last step keeps a settled rate exact, so the period does not gain a repeated sample.
    static float glide(float value, float target, float coef)
    {
        const float next = value + (target - value) * coef;
        return next == value ? target : next;
    }
    // The period in samples for render rate R, divided again only when R moves.
    int32_t periodFor(float R)
    {
        if (R != periodRate) {
            periodRate = R;
            period = (int32_t)(sampleRate / R);
        }
        return period;
    }

    int type = 1;
    int32_t count = 0;
    int32_t count2 = 0;
    float rate = 0.f;
    float depth = 0.f;
    float smoothRate = 0.f;
    float smoothDepth = 0.f;
    float sampleRate = 44100.f;
    float duty = 0.5f;
    float pulseState = 0.f;
    float pulseState2 = 0.f;
    float fastSlew = 0.f;
    float slowSlew = 0.f;
    float phase = 0.f;
    float smoothPhase = 0.f;
    float periodShift = 0.f;
    float smoothShift = 0.f;
    float rotaryTimeMs = 22.f;
    float rotaryCoef = 0.f;
    float periodRate = -1.f; // the R that period was computed for (-1: none)
    int32_t period = 1;
};
