#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/curves/KneeClipper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Angry Charlie distortion: a huge, broad drive peak into the knee clipper at twice the rate,
// then a passive-style tone stack whose bands depend on each other. Controls glide once per
// block and redesign their filters. Knobs: 0 drive, 1 bass, 2 middle, 3 treble, 4 volume.
class FxJHSAngryCharlieV3 : public DriveFxBase {
public:
    FxJHSAngryCharlieV3();
    void onSampleRateChanged() override;
    void reset() override;
    // The controls glide once per this many samples, whatever the host's block length.
    static constexpr int kControlSpan = 64;

    struct Band {
        float gain, freq, q;
    };
    // The tone-stack laws at bass a, middle b and treble c (0 to 1 each).
    static void toneLaws(float a, float b, float c, Band& bass, Band& mid, Band& treble);
    // Drive remap of the smoothed drive d.
    static float driveRemap(float d);

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    void updateDriveKnob();
    void updateToneKnob();

    FiltBiquad m_driveHP, m_drivePeak, m_driveHigh, m_driveLow, m_presence, m_innerShelf, m_postShelf;
    FiltBiquad m_bass, m_mid, m_treble;
    FiltOnePole m_dcBlock;
    AutoBuffer m_wet;
    KneeClipper m_clip;
    float m_drive = 0.f, m_driveTarget = 0.f;
    float m_a = 0.f, m_b = 0.f, m_c = 0.f, m_aTarget = 0.f, m_bTarget = 0.f, m_cTarget = 0.f;
    float m_volumeTarget = 0.f, m_volume = 0.f;
};
