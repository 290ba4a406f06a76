#pragma once

#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/ParamFx.h"

// Hiss filter: one one-pole low-pass whose corner falls from 5000 Hz as the knob turns up.
class NoiseFilterBase : public ParamFx {
public:
    explicit NoiseFilterBase(float lowestHz);

    // Clears the filter memory.
    void reset() override { m_lp.clearState(); }
    void process(float** in, float** out, int samples) override;

    float cornerHz() const { return m_fCorner; }
    float pole() const { return 1.f - m_lp.getB0(); }

protected:
    void onParameter(int index, float value) override;

private:
    float m_fLowest;
    float m_fCorner = 5000.f;
    FiltOnePole m_lp;
};

class FxNoiseFilterBasic : public NoiseFilterBase {
public:
    FxNoiseFilterBasic() : NoiseFilterBase(1500.f) {}
};
class FxNoiseFilter : public NoiseFilterBase {
public:
    FxNoiseFilter() : NoiseFilterBase(700.f) {}
};
