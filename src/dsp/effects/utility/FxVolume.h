#pragma once

#include "dsp/framework/FxCommon.h"

// Volume pedal: the quartic taper of the pedal position, glided per sample so moves never click.
class FxVolume : public FxCommon {
public:
    FxVolume() = default;

    void onSampleRateChanged() override { setParameter(0, getParameter(0)); }
    void setParameter(int index, float value) override;
    float getParameter(int index) override { return index == 0 ? m_fKnob : 0.f; }
    int getNumParameters() override { return 1; }
    void process(const ProcessParam& p) override;

    float currentGain() const { return m_fGain; }
    float targetGain() const { return m_fTarget; }

private:
    float m_fKnob = 1.f;
    float m_fTarget = 0.99881107f;
    float m_fGain = 1.f;
};
