#pragma once
#include "dsp/blocks/dynamics/DynamicsLaw.h"

// Feed-forward peak limiter with a smoothed make-up gain and threshold; every setting is a
// knob position 0..1. A plain member block: its owner sets the rate and the knobs and runs it
// in place on its own mono buffer.
class Limiter {
public:
    // The threshold, attack, release and ratio start as if set to 0.5, so a limiter run before
    // its owner sets them is still a defined one.
    Limiter();

    // Stores the rate and re-derives both time coefficients for it.
    void setSampleRate(float fs);
    void setAttack(float x);    // 0.5 .. 100 ms
    void setRelease(float x);   // 20 .. 2000 ms
    void setThreshold(float x); // +10 dB at 0 .. -20 dB at 1
    void setRatio(float x);     // 10 .. 100
    void setGain(float x);      // make-up -12 .. +12 dB

    // src and dst may be the same buffer; n <= 0 does nothing.
    void process(const float* src, float* dst, int n);
    // The total gain (make-up and reduction) of the last sample, in dB.
    float getCurrentReducedGain() const;

    // Probes.
    float sampleRate() const { return m_fs; }
    float thresholdDb() const { return m_thresholdDb; }
    float attackSeconds() const { return m_attackTime; }
    float releaseSeconds() const { return m_releaseTime; }
    float ratio() const { return m_ratio; }
    float makeUpTarget() const { return m_makeUp; }
    float smoothedMakeUp() const { return m_makeUpSmooth; }

private:
    float m_fs = 44100.f;
    float m_thresholdDb = 0.f, m_threshold = 1.f;
    float m_attackTime = 0.f, m_attackCoef = 1.f;
    float m_releaseTime = 0.f, m_releaseCoef = 1.f;
    float m_ratio = 10.f;
    float m_makeUp = 0.f;
    DynLaw::Envelope m_env;
    float m_levelDb = -96.f;
    float m_reductionDb = 0.f, m_reduction = 1.f;
    float m_makeUpSmooth = 0.f, m_thresholdSmooth = 0.f;
    float m_total = 0.f;
};
