#pragma once
#include "dsp/blocks/pitch/PvPitchShiftWhammy.h"
#include "dsp/effects/modulation/Octavers.h"

// Expression-pedal pitch shifter: the pedal sweeps from unison to an interval (shifter mode)
// or a harmony voice between two intervals over the dry signal (harmony mode).
class fxDigitechWhammy : public ParamFx {
public:
    fxDigitechWhammy();
    void onSampleRateChanged() override;
    // A power cycle gives a fresh pedal: shifter empty, pedal and mix on their targets.
    void reset() override;
    void process(const ProcessParam& p) override;

    int mode() const { return m_mode; }
    int interval() const { return m_interval; }
    float mixTarget() const { return m_mixTarget; }
    // The shift in semitones the pedal position p gives in the current mode and interval.
    float shiftFor(float p) const;

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void runChunk(const float* in, float* out);

    modfx::PvChunker m_chunker;
    float m_shifted[modfx::kPvChunk] = {};
    float m_mix = 0.f;
    float m_mixTarget = 0.3666f;
    float m_pedal = 0.f;
    float m_pedalTarget = 0.f;
    int m_mode = 1;
    PvPitchShiftWhammy m_shift;
    int m_interval = 5;
};
