#pragma once

#include "dsp/blocks/AudioNonLinearCurve.h"
#include "dsp/blocks/FiltOnePole.h"
#include "dsp/blocks/Taper.h"
#include "dsp/framework/FxCommon.h"

// Boost pedal: tapered drive into an asymmetric rational soft-clipper between two DC blockers;
// the treble version adds a 468 Hz high-pass in front and an 8000 Hz low-pass at the end.
class BoosterBase : public FxCommon {
public:
    explicit BoosterBase(bool treble);

    void onSampleRateChanged() override;
    void setParameter(int index, float value) override;
    float getParameter(int index) override { return index == 0 ? m_fKnob : 0.f; }
    int getNumParameters() override { return 1; }
    // Clears the filter memories; the drive keeps its glide.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    float driveGain() const { return m_taper.getGain(); }
    float driveTarget() const { return m_taper.getTargetGain(); }

private:
    bool m_bTreble;
    float m_fKnob = 0.f;
    AudioNonLinearCurve m_shaper;
    Taper m_taper;
    FiltOnePole m_dcPre, m_dcPost;
    FiltOnePole m_hp, m_lp;
    float m_fRest = 0.f; // waveshaper output for silence
};

class FxBooster : public BoosterBase {
public:
    FxBooster() : BoosterBase(false) {}
};
class FxBoosterTreble : public BoosterBase {
public:
    FxBoosterTreble() : BoosterBase(true) {}
};
