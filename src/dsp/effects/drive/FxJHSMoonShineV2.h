#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/curves/KneeClipper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Moonshine overdrive: drive and tone tables on smoothed controls, the knee clipper at twice
// the rate, the dry signal mixed back by mode and by the blend knob, polarity inverted.
// Knobs: 0 drive, 1 tone, 2 volume, 3 blend, 4 mode ("+" below 0.5, "-" from 0.5).
class FxJHSMoonShineV2 : public DriveFxBase {
public:
    FxJHSMoonShineV2();
    void onSampleRateChanged() override;
    void reset() override;
    // The controls glide once per this many samples, whatever the host's block length.
    static constexpr int kControlSpan = 64;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    void updateDriveKnob();
    void updateToneKnob();

    FiltBiquad m_driveHP, m_driveLow, m_driveHigh, m_toneHigh1, m_toneHigh2, m_tonePeak, m_modePeak;
    FiltOnePole m_dc1, m_dc2;
    AutoBuffer m_wet; // the base-rate signal, sized once
    KneeClipper m_clip;
    float m_drive = 0.5f, m_driveTarget = 0.5f, m_tone = 0.5f, m_toneTarget = 0.5f;
    float m_driveGain = 1.f, m_driveGainSmooth = 0.f, m_clipGain = 1.f;
    int m_mode = 1;
    float m_volumeTarget = 0.f, m_volume = 0.f;
    float m_wetTarget = 0.f, m_wetGain = 0.f, m_dryTarget = 0.f, m_dryGain = 0.f;
};
