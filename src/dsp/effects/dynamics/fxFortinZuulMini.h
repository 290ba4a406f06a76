#pragma once
#include <atomic>

#include "dsp/framework/ParamFx.h"

// High-gain noise gate as a downward expander: below the threshold each dB costs
// "comp rate" dB more; while the level keeps moving near the threshold the expansion is
// released, so decaying notes are not chopped. Realtime id 0: gate-open flag (int).
class fxFortinZuulMini : public ParamFx {
public:
    class filtControl {
    public:
        filtControl();
        void SetThreshold(float t);
        void SetAttack(float seconds, int rate);
        void SetRelease(float seconds, int rate);
        void SetCompRateAttack(float seconds, int rate);
        void SetCompRateReleaseSlow(float seconds, int rate);
        void SetCompRateReleaseFast(float seconds, int rate);
        void SetSNRCheckLength(float seconds, int rate);
        // Fills gain[0..n) from the input.
        void process(const float* in, float* gain, unsigned n);
        void clearState();

        float threshold = 0.0062f;
        float thresholdLevel;
        float attackCoef = 0.f;
        float releaseCoef = 0.f;
        float compRateAttackCoef = 0.f;
        float compRateSlowCoef = 0.f;
        float compRateFastCoef = 0.f;
        float compRate = 2.f;
        float closedCompRate = 2.f;
        float openCompRate = 0.f;
        float level = -96.f;
        float previousLevel = 0.f;
        float envelope = 0.f;
        float gain = 1.f;
        float gainReduction = 0.f;
        float smoothedThresholdLevel = 0.f;
        float activity = 0.f;
        std::atomic<int> gateOpen{0};
        int snrCheckLength = 882;
        int counter = 0;
    };

    fxFortinZuulMini();

    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    // Returns the detector to its resting state; the threshold glide keeps its value.
    void reset() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    int CheckGateOpen() const { return m_detector.gateOpen.load(std::memory_order_relaxed); }
    float threshold() const { return m_fThreshold; }
    float compRate() const { return m_detector.compRate; }
    static float thresholdFor(float knob);

private:
    void applyTimes();

    float m_fThreshold = 0.0062f;
    filtControl m_detector;
    AutoBuffer m_gain;
    float m_fAttack = 0.002f;
    float m_fRelease = 0.006f;
    float m_fCompRateAttack = 0.002f;
    float m_fCompRateSlow = 0.0116f;
    float m_fCompRateFast = 0.0000788f;
};
