#pragma once
#include "dsp/effects/modulation/VibeFamily.h"

// Compact rotary speaker: a source on a 0.18 m rotor feeding two delay lines in quadrature.
class FxLeslie : public ParamFx {
public:
    static constexpr int kNumParams = 4;
    static constexpr float kStartDelay = DopplerRotor::kStartDelay;
    FxLeslie();

    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    void reset() override;
    void process(const ProcessParam& p) override;

    float rotorRate() const { return m_rate; }
    int lineLength() const { return m_lineLength; }
    float cosineDelay() const { return m_rotor.cos.delay; }
    float sineDelay() const { return m_rotor.sin.delay; }

protected:
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

private:
    static constexpr int kChunk = 128;
    void apply(int index);
    float ratio() const;
    // n samples of the lines' sum, wet, mixed with the dry x into out.
    void mixOut(const float* x, const float* wet, float* out, int n) const;

    int m_lineLength = 4410;
    float m_mix = 0.2f;
    DopplerRotor m_rotor;
    float m_depth = 0.f; // samples; stored for the host, the rotor radius sets the swing
    float m_ratio = 0.f;
    float m_rate = 2.56f;
};
