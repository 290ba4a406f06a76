#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"

// TS9 overdrive: drive, tone, level.
class FxTS9 : public RuveDriveChain {
public:
    FxTS9();
    void onSampleRateChanged() override;

    float driveGain() const { return m_drive; }
    const DriveClassic::CurveGain& level() const { return m_level; }
    const DriveClassic::ToneKnob& tone() const { return m_tone; }

protected:
    // The first-generation TS9 is the same chain with its own knob table and drive law, a curve
    // without pre-gain and the anti-alias filter after the shaper only.
    FxTS9(std::span<const DSPLib::ParamSpec> table, float curvePre, float (*driveLaw)(float), bool preAlias);
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); m_tone.clearSignal(); }

private:
    float (*m_driveLaw)(float);
    float m_drive = 0.f;
    FiltOnePole m_hp, m_dc, m_lp;
    AudioNonLinearCurve m_curve;
    DriveClassic::ToneKnob m_tone;
    DriveClassic::CurveGain m_level;
    float m_toneTable[5][5] = {};
};

// BK tube driver: level, treble, bass, drive.
class fxBKTubeDriver : public RuveDriveChain {
public:
    fxBKTubeDriver();
    void onSampleRateChanged() override;

    const Taper& drive() const { return m_drive; }
    const Taper& level() const { return m_level; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_treble.clear(); m_bass.clear(); m_mid.clear(); }

private:
    Taper m_drive, m_level;
    FiltOnePole m_hp, m_dc;
    AudioNonLinearCurve m_curve;
    FiltBiquad m_treble, m_bass, m_mid;
};

// Klon Centaur: gain, treble, output.
class fxKlonCentaur : public RuveDriveChain {
public:
    fxKlonCentaur();
    void onSampleRateChanged() override;

    const Taper& gain() const { return m_gain; }
    const Taper& output() const { return m_output; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_lowCut.clear(); m_treble.clear(); m_dc.clear(); m_lp.clear(); }

private:
    Taper m_gain, m_output;
    FiltBiquad m_hp, m_lowCut, m_treble;
    AudioNonLinearCurve m_curve;
    FiltOnePole m_dc, m_lp;
};

// Fulltone OCD: volume, tone, drive, HP/LP switch.
class fxFulltoneOCD : public RuveDriveChain {
public:
    fxFulltoneOCD();
    void onSampleRateChanged() override;

    bool hpMode() const { return m_hpMode; }
    const DriveClassic::ToneKnob& tone() const { return m_tone; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); m_midCut.clear(); m_lowShelf.clear(); m_tone.clearSignal(); }

private:
    Taper m_drive, m_volume;
    FiltOnePole m_hp, m_dc, m_lp;
    FiltBiquad m_midCut, m_lowShelf;
    DriveClassic::ToneKnob m_tone;
    float m_toneTable[5][5] = {};
    bool m_hpMode = false;
};

// Overdrive Pro: drive, tone, level, boost, boost switch.
class fxOverdrivePro : public RuveDriveChain {
public:
    fxOverdrivePro();
    void onSampleRateChanged() override;

    bool boostOn() const { return m_boostOn; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_boost.clear(); m_midCut.clear(); m_hp.clear(); m_dc.clear(); m_lp.clear(); m_tone.clearSignal(); }

private:
    Taper m_drive, m_level;
    FiltBiquad m_boost, m_midCut;
    FiltOnePole m_hp, m_dc, m_lp;
    AudioNonLinearCurve m_curve;
    DriveClassic::ToneKnob m_tone;
    float m_toneTable[5][5] = {};
    bool m_boostOn = true;
};

namespace DriveClassic {
// Tone table of the OCD and the Overdrive Pro for a table rate.
void buildOcdToneTable(float table[5][5], float rate);
// Tone table of the TS9 pedals for a table rate.
void buildTs9ToneTable(float table[5][5], float rate);
} // namespace DriveClassic
