#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Tube driver, second generation: 24 to 40 dB of drive into a 1 kHz high-pass and a drive
// low-pass, the oversampled poly4 tube curve, a treble shelf and a broad low peak.
// Knobs: 0 level, 1 treble, 2 low, 3 drive.
class fxBKTubeDriverZede2 : public DriveFxBase {
public:
    fxBKTubeDriverZede2();
    void onSampleRateChanged() override;
    void reset() override;
    float driveGain() const { return m_driveLin; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    AudioNonLinearCurve m_curve;
    Taper m_level;
    FiltOnePole m_inputHP, m_driveLP, m_dcBlock;
    FiltBiquad m_treble, m_low;
    float m_driveDb = 24.f, m_driveLin = 1.f;
    float m_postGain = 1.f, m_outputGain = 0.36f;
};

// Treble booster, second generation: an 18 dB peak at 1 kHz, the boost taper (never past 0.7
// of its range) and the oversampled rational-bias tube curve between two DC blockers.
class FxTrebleBoosterZede2 : public DriveFxBase {
public:
    FxTrebleBoosterZede2();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    AudioNonLinearCurve m_curve;
    Taper m_boost;
    FiltOnePole m_dc1, m_dc2;
    FiltBiquad m_peak;
};
