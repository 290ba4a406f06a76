#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/effects/modulation/stereoChorusCore.h"
#include "dsp/framework/ParamFx.h"

// Acoustic chorus: a two-group stereo chorus or an amplitude "Vibrato", both followed by a
// fixed acoustic body EQ and bass and treble shelves, mixed on top of the input.
class FxAcousticChorus : public ParamFx {
public:
    static constexpr int kNumParams = 6;
    FxAcousticChorus();

    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    bool chorusMode() const { return m_mode > 0.5f; }
    float vibratoRateTarget() const { return m_vibRateTarget; }
    const stereoChorusCore& core() const { return m_core; }

private:
    void apply(int index);

    float m_vibRate = 0.08f;
    float m_vibDepth = 0.f;
    float m_vibRateTarget = 4.f;
    float m_vibDepthTarget = 0.f;
    float m_vibGain = 0.f;
    int m_vibPhase = 0;
    float m_wet[2][modfx::kChunk] = {};
    float m_mode = 1.f;
    float m_mixCurrent = 0.f;
    float m_mix = 0.5f;
    FiltBiquad m_lowShelf[2], m_highShelf[2];
    FiltBiquad m_body[2][4];
    stereoChorusCore m_core;
};
