#pragma once
#include "dsp/effects/filter/FxCryWahRuvo.h"
#include "dsp/framework/ParamFx.h"

// Band-pass swept by a raised-cosine wave between a bottom and a top frequency, blended with
// the dry signal; coefficients anew every sample.
class FxAutoWah : public ParamFx {
public:
    FxAutoWah();
    void process(float** in, float** out, int samples) override;
    // A power cycle gives a fresh wah: empty filter, wave at its start, glides on target.
    void reset() override;

    float rate() const { return m_rate; }
    float rateTarget() const { return m_rateT; }
    float top() const { return m_top; }
    float topTarget() const { return m_topT; }
    float bottom() const { return m_bottom; }
    static float rateFor(float v);

protected:
    void onParameter(int index, float value) override;

private:
    float m_mix = 0.4f;
    float m_bottom = 320.f;
    float m_rate = 10.f;
    float m_top = 6500.f;
    float m_rateT = 2.2128f;
    float m_topT = 1088.f;
    int m_n = 0;
    float m_s1 = 0.f, m_s2 = 0.f;
};

// The pedal wah: the same per-sample peak sweep as the blended one, the filter alone.
class FxCryWah : public FxCryWahRuvo {
public:
    FxCryWah() { m_blend = false; }
};
