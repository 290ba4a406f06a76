#pragma once

#include <vector>

#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "dsp/blocks/pitch/PvCommon.h"
#include "dsp/framework/AutoBuffer.h"

// Phase-vocoder analysis for an additive synth: for each of the lowest 64 bins of a 1024-point
// spectrum (hop 64, at 44100 Hz whatever the input rate) the bin's true frequency and a magnitude
// envelope with separate attack and decay. Buffers are sized in the constructor and in
// setSampleRate; process never allocates and a change of block size keeps the analysis running.
class PvGetSynthInfo {
public:
    static constexpr int N = pv::kFrame;
    static constexpr int kHop = 64;
    static constexpr int kBins = N / 16;

    PvGetSynthInfo();
    PvGetSynthInfo(const PvGetSynthInfo&) = delete;
    PvGetSynthInfo& operator=(const PvGetSynthInfo&) = delete;

    // Input rate, 8000 to 384000 Hz; other values and NaN are refused.
    void setSampleRate(float rate);
    float getSampleRate() const { return m_rate; }
    // Fractions per hop, clamped to 0 .. 1; NaN is refused.
    void setAttack(float attack);
    float getAttack() const { return m_attack; }
    void setDecay(float decay);
    float getDecay() const { return m_decay; }
    // Clears the ring, the phases, the frame and the envelope; the true frequencies and the
    // magnitudes keep their last values.
    void reset();
    // Analyses n input samples; out is not used.
    void process(const float* in, float* out, int n);
    // The analysis at the internal rate.
    void core_process(const float* in, int n);

    // The first count (at most 64) envelope values and true frequencies in Hz.
    void getBinMagnitude(float* dst, int count) const;
    void getBinTrueFreq(float* dst, int count) const;
    long long hops() const { return m_hops; }
    int ringCapacity() const { return m_ring.capacity(); }

private:
    void hop();

    float m_rate = pv::kInternalRate;
    pv::RateIn m_front;
    pv::Ring m_ring;
    AutoBuffer m_frame;
    // Where the current window starts in m_frame (a multiple of kHop below N).
    int m_frameStart = 0;
    OVFFTWrapper m_fft;
    AutoBuffer m_phase[2];
    int m_toggle = 0;
    AutoBuffer m_mag;
    AutoBuffer m_trueFreq;
    AutoBuffer m_envelope;
    AutoBuffer m_expected;
    AutoBuffer m_binIndex;
    float m_omega;
    float m_invOmega;
    float m_attack = 1.0f;
    float m_decay = 0.1f;
    long long m_hops = 0;
};
