#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

// One knob turned into a three-band tone change (low / mid / high split by two one-pole
// low-passes); band gains and split coefficients come from a 5 x 5 table owned by the caller.
// Row r is knob r/4; columns gL, gM, gH, c1, c2 (c = 1 - exp(-2 pi f / fs)).
class GainKnob {
public:
    GainKnob();

    void setKnobData(const float (*table)[5]) { pGainTable = table; }
    void setKnob(float knob);
    void updateParameters();
    void process(const float* in, float* out, unsigned n);
    // Zeroes the band-split memories; snapToTargets ends the gain glide at once.
    void clearState() { m_split1.clearState(); m_split2.clearState(); }
    void snapToTargets() { for (int b = 0; b < 3; ++b) m_gain[b] = m_target[b]; }

    float getKnob() const { return m_knob; }
    float getTargetGain(int band) const { return m_target[band]; }
    float getGain(int band) const { return m_gain[band]; }
    float getC1() const { return m_c1; }
    float getC2() const { return m_c2; }

    static constexpr double kGlide = 0.02809301250211038;

private:
    void processChunk(const float* in, float* out, int n);

    FiltOnePole m_split1, m_split2;
    AutoBuffer m_low, m_mid, m_high;
    float m_knob = 0.f;
    float m_target[3] = {0.f, 0.f, 0.f};
    float m_gain[3] = {0.f, 0.f, 0.f};
    float m_c1 = 1.f, m_c2 = 1.f;
    const float (*pGainTable)[5] = nullptr;
};

// Sets a one-pole low-pass to y = c x + (1 - c) y1 (the band split's form).
inline void setSplitCoeff(FiltOnePole& f, float c) {
    f.setB0(c);
    f.setA1(-(1.f - c));
}
