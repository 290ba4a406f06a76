/*
 * Declares a compressor that keeps its state in three groups. Knob results are stored as targets
 * and coefficients, smoothed copies follow those targets during process, and the detector, RMS
 * window and delay line carry the signal's past from one call to the next until reset. The meter
 * values are atomics, so they can be polled while audio runs.
 */
#pragma once
#include <atomic>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/analysis/PeakDetector.h"
#include "dsp/framework/ParamFx.h"

// Studio compressor: input gain, low/high cut ahead of a peak or RMS (10 ms) detector,
// soft knee, optional 1 ms lookahead, make-up and dry/wet mix.
// Realtime ids (float dB): 0 input level, 1 gain reduction, 2 output level.
class FxAdvComp : public ParamFx {
public:
    FxAdvComp();

    void onSampleRateChanged() override;
    // Clears detector, RMS window, lookahead line, filter memories and meters.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    // Each reading is one float. Zero marks an unknown id, and getRealtimeData uses this size to
    // refuse a short buffer.
    int realtimeDataSize(int id) override { return (id >= 0 && id <= 2) ? 4 : 0; }

    // Probes.
    float thresholdDb() const { return m_fThresholdDb; }
    float ratio() const { return m_fRatio; }
    float attackTime() const { return m_fAttackTime; }
    float releaseTime() const { return m_fReleaseTime; }
    float kneeWidth() const { return m_fKneeWidth; }
    float kneeLower() const { return m_fKneeLower; }
    float kneeUpper() const { return m_fKneeUpper; }
    float inputDb() const { return m_fInputDb; }
    float makeupDb() const { return m_fMakeupDb; }
    float lowCutHz() const { return m_fLowCutHz; }
    float highCutHz() const { return m_fHighCutHz; }
    int rmsWindow() const { return m_iRmsLength; }
    int lookaheadDelay() const { return m_iLookDelay; }

    // The lookahead delay is clamped to one less than this, so a read never lands on the sample
    // just written.
    static constexpr int kRingLength = 44100;

protected:
    void onParameter(int index, float x) override;
    std::wstring paramText(int index, float x) const override;

private:
    static float ratioFor(float x);
    static float attackFor(float x);
    static float releaseFor(float x);
    static float thresholdFor(float x);
    static float highCutFor(float x);
    void applyKnee();

    float m_fThreshold = 1.f, m_fThresholdDb = 0.f;
    float m_fAttackTime = 0.f, m_fAttackCoef = 1.f;
    float m_fReleaseTime = 0.f, m_fReleaseCoef = 1.f;
    float m_fRatio = 1.f;
    // The smoothed gains start at zero, so a new instance fades in.
    float m_fMakeupSmooth = 0.f, m_fMakeupTarget = 1.f;
    float m_fInGainSmooth = 0.f, m_fInGainTarget = 1.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fThresholdSmooth = 0.f;
    std::atomic<float> m_fMeterGain{1.f};
    // Written by getRealtimeData alone: it holds the needle position between polls.
    std::atomic<float> m_fMeterValue{0.f};
    float m_fMixSmooth = 0.f, m_fMix = 0.f;
    AutoBuffer m_work;
    // The factor is the knob from 0 to 1; width and both edges are in dB.
    float m_fKneeFactor = 0.f, m_fKneeWidth = 0.f, m_fKneeLower = 0.f, m_fKneeUpper = 0.f;
    float m_fDetector = 0.f;
    AutoBuffer m_rms;
    float m_fRmsSum = 0.f;
    // The index stays below the length, which is at least 1, so the mean never divides by zero.
    int m_iRmsLength = 1, m_iRmsIndex = 0;
    FiltBiquad m_lowCut, m_highCut;
    float m_fLookahead = 0.f;
    AutoBuffer m_ring, m_delayedDry;
    int m_iRingLength = kRingLength, m_iLookDelay = 44, m_iWrite = 0;
    float m_fInputDb = 0.f, m_fMakeupDb = 0.f;
    PeakDetector m_inMeter, m_outMeter;
    std::atomic<float> m_fInPeak{0.f}, m_fOutPeak{0.f};
    float m_fHighCutHz = 10000.f, m_fLowCutHz = 22.f;
};
