#pragma once

#include "dsp/blocks/filters/FiltOnePole.h"

// Single-band feed-forward compressor with a smoothed threshold and make-up gain.
class SynthComp {
public:
    SynthComp();
    void setThreshold(float x); // 0..1 -> 0..-60 dB
    void setRatio(float x);     // 0..1 -> 1..11
    void setAttack(float x);    // 0..1 -> 1..100 ms
    void setRelease(float x);   // 0..1 -> 50 ms..2 s
    void setOutputGain(float x); // 0..1 -> -20..+20 dB
    void setSampleRate(float rate);
    void onSampleRateChanged();
    float getThr() const { return m_thrDb; }
    float getRatio() const { return m_ratio; }
    int getAttack_ms() const;
    int getRelease_ms() const;
    void process(const float* in, float* out, int count);
    void reset();

private:
    float m_rate = 44100.f;
    float m_thr = 0.0316228f, m_thrDb = -30.f;
    float m_attackSet = 0.5f, m_releaseSet = 0.5f;
    float m_attackTime = 0.0505f, m_attackCoef = 0.f;
    float m_releaseTime = 1.025f, m_releaseCoef = 0.f;
    float m_ratio = 3.f;
    float m_envDb = -96.f, m_env = 0.f;
    float m_gain = 1.f, m_gainDb = 0.f;
    float m_smoothThrDb = 0.f;
    float m_outTarget = 1.f, m_out = 1.f;
};

// Three-band gate: one-pole splits at 300 and 1000 Hz, each band opened and closed on its own
// at 80 (high), 42 (mid) and 12 Hz (low) smoothing. Any block length; in may equal out.
class SynthNoiseGate {
public:
    SynthNoiseGate();
    void setThreshold(float x); // 0..1 -> -100..about -60 dB
    void setSampleRate(float rate);
    void onSampleRateChanged();
    float getThreshold_dB() const { return m_thrDb; }
    void process(const float* in, float* out, int count);
    // Both gates over count samples each, as each one's process would run alone.
    static void processPair(SynthNoiseGate& a, SynthNoiseGate& b, const float* inA, float* outA, const float* inB,
                            float* outB, int count);
    void reset();

private:
    template <int K>
    static void run(SynthNoiseGate* const* g, const float* const* in, float* const* out, int n);
    static void runWide(SynthNoiseGate* const* g, const float* const* in, float* const* out, int n);
    float m_rate = 44100.f;
    float m_thrSet = 0.01f, m_thrDb = -99.848f, m_thr = 1.0176264e-5f;
    // One pair of splits serves both the band detectors and the band mix (the same filters of
    // the same input).
    FiltOnePole m_split1, m_split2;
    float m_coef[3] = {0.f, 0.f, 0.f};
    float m_state[3] = {0.f, 0.f, 0.f};
};
