/*
 * Declares the compressor's state in three groups: values derived from the knobs, running detector
 * and glide values, and two atomics for the meter. Parameter handling writes the targets, process
 * moves the glides towards them, and the meter read works only through the atomics.
 */
#pragma once
#include <atomic>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

// Pedal compressor: feed-forward peak detector, soft knee ("Pre") or hard knee ("Post"),
// tone as high cut or low cut, dry/wet mix. Realtime id 0: gain reduction in dB (float).
class FxBossCP1XComp : public ParamFx {
public:
    FxBossCP1XComp();

    void onSampleRateChanged() override;
    // Clears the detector and filter memories; the glides keep their values.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    // Must match the single float that getRealtimeData copies out; other ids report no data.
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    // Probes.
    float ratio() const { return m_fRatio; }
    float targetThreshold() const { return m_fTargetThreshold; }
    float makeupDb() const { return m_fMakeupDb; }
    float kneeWidth() const { return m_fKneeWidth; }
    float kneeLower() const { return m_fKneeLower; }
    float kneeUpper() const { return m_fKneeUpper; }
    float attackTime() const { return m_fAttackTime; }
    float releaseTime() const { return m_fReleaseTime; }
    float highCutHz() const { return m_fHighCutHz; }
    float lowCutHz() const { return m_fLowCutHz; }
    float outputDb() const { return m_fOutputDb; }
    bool isPost() const { return m_fMode >= 0.5f; }

protected:
    void onParameter(int index, float x) override;
    std::wstring paramText(int index, float x) const override;

private:
    float ratioFor(float x, bool post) const;
    void applyThreshold();
    void rebuildKnee();

    float m_fTargetThreshold = 0.f;
    float m_fAttackTime = 0.0013f, m_fAttackCoef = 1.f;
    float m_fReleaseTime = 0.15f, m_fReleaseCoef = 1.f;
    float m_fRatio = 1.f;
    // Target and glide pair: process moves the glide 1% of the remaining distance per sample.
    // Starting from 0, it covers about 63% in 100 samples, so the first output fades in.
    float m_fOutputDb = 0.f, m_fOutputSmooth = 0.f, m_fOutputTarget = 1.f;
    float m_fInGainSmooth = 0.f, m_fInGainTarget = 1.f;
    float m_fMakeupDb = 0.f, m_fMakeupSmooth = 0.f, m_fMakeupTarget = 1.f;
    float m_fThresholdOffset = 0.f, m_fMakeupOffset = 0.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fThresholdSmooth = 0.f;
    // Written by process and read by getRealtimeData; relaxed order is enough because no other
    // data depends on it.
    std::atomic<float> m_fMeterGain{1.f};
    // Smoothed dB reading kept between polls; process never touches it.
    std::atomic<float> m_fMeterValue{0.f};
    float m_fMixSmooth = 0.f;
    float m_fMix = 0.f;
    float m_fMode = 0.f;
    AutoBuffer m_work;
    // Width and edges are derived from the factor and target threshold by rebuildKnee, so call it
    // after changing either.
    float m_fKneeFactor = 0.7f, m_fKneeWidth = 0.f, m_fKneeLower = 0.f, m_fKneeUpper = 0.f;
    FiltBiquad m_lowCut, m_highCut;
    float m_fHighCutHz = 10000.f;
    float m_fLowCutHz = 22.f;
};
