#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/LibCommon.h"

// Second-generation microphone: type curve, position on the speaker (x, y) and distance.
class zemaAmp2MicSim : public LibCommon {
public:
    zemaAmp2MicSim();
    ~zemaAmp2MicSim() override = default;

    static constexpr int kNumTypes = 5;
    static const char* const MicModule[kNumTypes];

    void setType(unsigned type);
    unsigned getType() const { return m_type; }
    void setPosition(float x, float y, float distance);
    void setAxis(unsigned axis);
    const char* getName() const;
    void onSampleRateChanged() override;
    void process(const float* in, float* out, unsigned n);
    // a.process(inA, outA, n) and b.process(inB, outB, n), the two cascades side by side where
    // they hold the same number of sections (the same bits).
    static void processPair(zemaAmp2MicSim& a, const float* inA, float* outA, zemaAmp2MicSim& b, const float* inB,
                            float* outB, unsigned n);
    // Clears every filter history (type and position stay).
    void clearState();

    float getLevel() const { return m_level; }
    float getProximityGain() const { return m_proxGain; }
    float getDistanceGain() const { return m_distGain; }
    float getPositionGain(int i) const { return m_posGain[i]; }
    float getRadius() const { return m_r; }

private:
    static constexpr int kMaxChain = 4 + 5 + 2;
    // The block's sections in order; types without a curve take the block in place in out.
    int chainFor(FiltBiquad** chain, const float*& in, float* out, unsigned n);
    unsigned m_type = 1, m_axis = 0;
    FiltBiquad m_axisLp;
    FiltBiquad m_curve[4];
    float m_x = 0.5f, m_y = 0.f, m_d = 0.f;
    FiltBiquad m_pos[5];
    float m_posGain[5] = {0, 0, 0, 0, 0};
    float m_r = 0.f;
    FiltBiquad m_distShelf, m_proximity;
    float m_distGain = 0.f, m_proxGain = 0.f;
    float m_level = 1.f;
};
