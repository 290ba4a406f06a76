#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Spark booster: a gentle rational-bias tube stage at the base rate, bass and treble shelves,
// a three-way voice switch and a smoothed volume. Knobs: 0 gain, 1 volume, 2 voice ("Mid",
// "Clean", "Fat"), 3 treble, 4 bass.
class fxSparkBooster : public DriveFxBase {
public:
    fxSparkBooster();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    Taper m_gain;
    AudioNonLinearCurve m_curve;
    FiltOnePole m_dc1, m_dc2;
    FiltBiquad m_treble, m_bass, m_voicePeak, m_voiceShelf;
    float m_volumeTarget = 0.f, m_volume = 0.f, m_voice = 0.f;
};

// Valve-tone pedal: high-pass, drive level, the rational-bias tube curve between two DC
// blockers, a one-pole tone low-pass and a smoothed output level, at the base rate.
// Knobs: 0 output level, 1 drive, 2 tone.
class fxVoxV810ValveTone : public DriveFxBase {
public:
    fxVoxV810ValveTone();
    void onSampleRateChanged() override;
    void reset() override;
    float toneHz() const { return m_toneHz; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    AudioNonLinearCurve m_curve;
    Taper m_drive;
    FiltOnePole m_inputHP, m_dc1, m_dc2, m_tone;
    float m_toneHz = 4900.f, m_target = 0.f, m_level = 0.f;
};
