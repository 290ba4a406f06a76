#pragma once
#include "dsp/framework/LibCommon.h"

// Power-supply sag: an envelope follower whose level above a threshold becomes a gain reduction.
class PowerSupply : public LibCommon {
public:
    PowerSupply();
    ~PowerSupply() override = default;

    void init();
    void setPowerSupplyHardKnee(float attackSec, float releaseSec, float threshold, float ratio);
    void setAttack(float sec);
    void setRelease(float sec);
    void setThreshX(float v) { m_threshX = v; }
    void setThreshY(float v) { m_threshY = v; }
    void setThreshZ(float v)
    {
        m_threshZ = v;
        packKnee();
    }
    void setRatioX(float v) { m_ratioX = v; }
    void setRatioY(float v) { m_ratioY = v; }
    void setRatioZ(float v) { m_ratioZ = v; }

    static float calcMakeupGain(float a, float b);

    void process(const float* in, float* const gains[3], unsigned n);
    void processSoftKnee(float* buf, unsigned n);
    void processHardKnee(const float* in, float* out, unsigned n);
    // in scaled by preGain (each product rounded), then processHardKnee: a settled gain stage
    // before the knee on the same pass.
    void processHardKnee(const float* in, float* out, unsigned n, float preGain);
    // processHardKnee(in, out, n, pre) of a on channel A and of b on channel B in one pass, the
    // same bits; false (and nothing done) unless both knees are in force.
    static bool processHardKneePair(PowerSupply& a, PowerSupply& b, const float* inA, float* outA, const float* inB,
                                    float* outB, unsigned n, float preA, float preB);
    // processHardKnee(out, out, n) of a on outA and of b on outB: the pair pass with gains of 1
    // (a product by 1 is exact), else one supply after the other.
    static void processHardKneePair(PowerSupply& a, PowerSupply& b, float* outA, float* outB, unsigned n) {
        if (processHardKneePair(a, b, outA, outA, outB, outB, n, 1.f, 1.f)) return;
        a.processHardKnee(outA, outA, n);
        b.processHardKnee(outB, outB, n);
    }
    struct PairKnee;
    // Whether the pair takes its VEX form (the processor has AVX); tests turn it off to check
    // the other form.
    static bool vexPair;

    float getEnvelope() const { return m_env; }
    void setEnvelope(float e) { m_env = e; }
    // The hard knee's terms, for loops that run the knee with other stages per sample.
    bool hardKneeOn() const { return m_hardKneeValid; }
    float kneeThreshold() const { return m_threshZ; }
    float kneeK() const { return m_k; }
    float kneeS() const { return m_s; }
    void clearEnvelope() { m_env = 0.f; }
    float getAttackCoeff() const { return m_attack; }
    float getReleaseCoeff() const { return m_release; }

private:
    static float coefficient(float sec);
    float envelope(float x);
    static float linearKnee(float e, float thresh, float ratio);
    void packKnee();
    template <bool Scaled> void hardKnee(const float* in, float* out, int n, float pre);

    float m_attack = 0.f, m_release = 0.f;
    float m_threshX = 0.5f, m_threshY = 0.5f, m_threshZ = 0.5f;
    float m_ratioX = 1.f, m_ratioY = 1.f, m_ratioZ = 1.f;
    float m_k = 0.f, m_s = 1.f;
    bool m_hardKneeValid = false;
    float m_env = 0.f;
    // The hard knee's threshold, k and s in four lanes each, for processHardKnee's loop; set
    // with them, off the audio path.
    alignas(16) float m_kneeLanes[3][4] = {};
};
