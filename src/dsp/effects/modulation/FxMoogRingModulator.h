#pragma once
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/effects/modulation/PolyDriveFrontEnd.h"
#include "dsp/framework/ParamFx.h"

// Ring modulator pedal: the driven, high-passed and shaped input multiplied by a cosine carrier
// that an LFO can wobble, mixed with the shaped signal.
class FxMoogRingModulator : public ParamFx {
public:
    static constexpr int kNumParams = 7;
    FxMoogRingModulator();
    ~FxMoogRingModulator() override = default;

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;

    // The carrier law of the frequency knob in the LO (hi = false) or HI range, Hz.
    static float carrierFor(float k, bool hi);
    static float lfoRateFor(float k);
    float carrierTarget() const { return m_carrierTarget; }
    float carrier() const { return m_carrier; }
    float lfoRate() const { return m_lfoRate; }
    float lfoAmount() const { return m_lfoAmount; }

protected:
    void onParameter(int index, float) override { apply(index); }
    std::wstring paramText(int index, float value) const override;

private:
    void apply(int index);

    float m_lfoAmount = 0.16f;
    float m_lfoRate = 0.1f;
    float m_mix = 0.f, m_mixTarget = 0.5f;
    float m_carrierTarget = 7.7f;
    float m_carrier = 5.f;
    int m_cC = 0, m_cL = 0;
    PolyDriveFrontEnd m_front;
    float m_work[modfx::kChunk] = {};
};
