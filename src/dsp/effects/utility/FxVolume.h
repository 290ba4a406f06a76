#pragma once

#include "dsp/framework/ParamFx.h"

// Volume pedal: the quartic taper of the pedal position, glided per sample so moves never click.
class FxVolume : public ParamFx {
public:
    FxVolume();

    void process(const ProcessParam& p) override;

    float currentGain() const { return m_fGain; }
    float targetGain() const { return m_fTarget; }

protected:
    void onParameter(int index, float value) override;

private:
    float m_fTarget = 0.99881107f;
    float m_fGain = 1.f;
};
