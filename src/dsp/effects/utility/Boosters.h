#pragma once

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/ParamFx.h"

// Boost pedal: tapered drive into an asymmetric rational soft-clipper between two DC blockers;
// the treble version adds a 468 Hz high-pass in front and an 8000 Hz low-pass at the end.
class BoosterBase : public ParamFx {
public:
    explicit BoosterBase(bool treble);

    void onSampleRateChanged() override;
    // Clears the filter memories; the drive keeps its glide.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    float driveGain() const { return m_taper.getGain(); }
    float driveTarget() const { return m_taper.getTargetGain(); }

protected:
    void onParameter(int index, float value) override { m_taper.setKnob(value); }

private:
    bool m_bTreble;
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
