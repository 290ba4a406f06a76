#pragma once
#include <atomic>

// Small soft-knee peak compressor with its own gain, one per band of the multiband model.
namespace RUVE {

class compressor {
public:
    void setSampleRate(float rate) { m_fSampleRate = rate; }
    void setAttack(float x);
    void setRelease(float x);
    void setThreshold(float x);
    void setKnee(float k);
    void setRatio(float x);
    void setGain(float x);
    void process(const float* in, float* out, int frames);
    // Gain reduction of the last sample, dB (-inf before the first block).
    float getCurrentReducedGain() const;
    // Clears the detector; glides keep their values.
    void clearDetector();

    float thresholdDb() const { return m_fThresholdDb; }
    float ratio() const { return m_fRatio; }
    float attackTime() const { return m_fAttackTime; }
    float releaseTime() const { return m_fReleaseTime; }
    float kneeLower() const { return m_fKneeLower; }
    float kneeUpper() const { return m_fKneeUpper; }

private:
    void rebuildKnee();

    float m_fThreshold = 1.f, m_fThresholdDb = 0.f;
    float m_fAttackTime = 0.f, m_fAttackCoef = 1.f;
    float m_fReleaseTime = 0.f, m_fReleaseCoef = 1.f;
    float m_fRatio = 1.f;
    float m_fTargetGain = 0.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fGainSmooth = 0.f, m_fThresholdSmooth = 0.f;
    std::atomic<float> m_fMeterGain{0.f};
    float m_fKneeFactor = 0.f, m_fKneeWidth = 0.f, m_fKneeLower = 0.f, m_fKneeUpper = 0.f;
    float m_fSampleRate = 44100.f;
};

} // namespace RUVE
