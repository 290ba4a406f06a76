/*
 * Declares a drive that mixes its clipped path with a dry copy; knob changes arrive in applyKnob
 * and kernel does the audio.
 */
#pragma once
#include <cmath>

#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"

// Strike precision drive: drive, six-position attack voicing, bright, volume.
class fxPrecisionDrive : public RuveDriveChain {
public:
    fxPrecisionDrive();
    void onSampleRateChanged() override;

    int attackChoice() const { return m_choice; }
    float driveGain() const { return m_drive; }
    // Maps steps of 0.001 to whole numbers, so 0.002 gives 2. It sets no upper limit at 5: 0.5
    // gives 500.
    static int choiceFor(float v) { return int(std::floor(1000.f * DSPLib::clampParam(v))); }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override;

private:
    int m_choice = 2;
    // m_W weighs the clipped path and m_D the dry copy; both come from the attack row.
    float m_drive = 1.f, m_W = 1.f, m_D = 0.f, m_volume = 0.5f;
    FiltBiquad m_voicing, m_subCut, m_lowCut, m_bright1, m_bright2, m_trebleCut, m_air, m_top, m_mid;
    // The attack and bright knobs jump between far-apart shelves.
    BiquadJumpFade m_voicingFade, m_bright1Fade, m_bright2Fade;
    FiltOnePole m_dc;
    AutoBuffer m_dry;
};
