/*
 * Declares four drive effects built on the hooks of RuveDriveChain. In each, onSampleRateChanged
 * reacts to a new rate, applyKnob takes one knob's new value, and kernel processes a block of n
 * samples from in to out. clearSignal empties signal memory only and leaves the Taper gains and
 * the curve alone. A filter added to a class must join its clearSignal too, or old signal rings on
 * after a clear.
 */
#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"

// Distortion with three peaking bands and a sweepable mid.
class fxDistortionBasic : public RuveDriveChain {
public:
    fxDistortionBasic();
    void onSampleRateChanged() override;

    float midFrequency() const { return m_midFreq; }
    float preGain() const { return m_curve.preGain; }
    // Static, so a frequency can be worked out from a knob value with no instance at hand.
    static float midFrequencyFor(float knob);

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); m_bass.clear(); m_mid.clear(); m_treble.clear(); }

private:
    void designMid();

    Taper m_gain, m_level;
    FiltOnePole m_hp, m_dc, m_lp;
    AudioNonLinearCurve m_curve;
    FiltBiquad m_bass, m_mid, m_treble;
    float m_midFreq = 200.f;
};

// DsOne distortion: level, tone, distortion.
class FxDsOne : public RuveDriveChain {
public:
    FxDsOne();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    // m_tone carries signal memory of its own, so it is cleared along with the filters;
    // m_toneTable holds no signal and stays.
    void clearSignal() override { m_hp.clear(); m_preCut.clear(); m_postBoost.clear(); m_dc.clear(); m_lp.clear(); m_tone.clearSignal(); }

private:
    Taper m_dist, m_level;
    FiltBiquad m_hp, m_preCut, m_postBoost;
    AudioNonLinearCurve m_curve;
    FiltOnePole m_dc, m_lp;
    DriveClassic::ToneKnob m_tone;
    float m_toneTable[5][5] = {};
};

// Clean booster with bass and treble shelves.
class FxBoosterBasic : public RuveDriveChain {
public:
    FxBoosterBasic();
    void onSampleRateChanged() override;

    double volumeTarget() const { return m_volTarget; }
    double volume() const { return m_vol; }
    const Taper& gain() const { return m_gain; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_dc1.clear(); m_dc2.clear(); m_bass.clear(); m_treble.clear(); }

private:
    Taper m_gain;
    FiltOnePole m_dc1, m_dc2;
    AudioNonLinearCurve m_curve;
    FiltBiquad m_bass, m_treble;
    // Target and present volume are kept apart, and both start at 0; volumeTarget() and volume()
    // report them separately.
    double m_volTarget = 0.0, m_vol = 0.0;
};

// Treble booster: boost.
class FxTrebleBooster : public RuveDriveChain {
public:
    FxTrebleBooster();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    // m_dc1 and m_dc2 sit on either side of the curve in kernel and hold separate memories, so
    // both need clearing.
    void clearSignal() override { m_hp.clear(); m_dc1.clear(); m_dc2.clear(); m_lp.clear(); }

private:
    FiltOnePole m_hp, m_dc1, m_dc2, m_lp;
    Taper m_boost;
    AudioNonLinearCurve m_curve;
};

namespace DriveClassic {
// The clipped, offset rational curve of the boosters.
void setBoosterCurve(AudioNonLinearCurve& c, float pre);
} // namespace DriveClassic
