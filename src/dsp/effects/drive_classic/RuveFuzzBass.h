#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/blocks/gain/Tonestack.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"

// Fuzz: volume, fuzz.
class fxFuzzBasic : public RuveDriveChain {
public:
    fxFuzzBasic();
    void onSampleRateChanged() override;
    const DriveClassic::ToneKnob& fuzz() const { return m_fuzz; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_postHp.clear(); m_lp.clear(); m_fuzz.clearSignal(); }

private:
    FiltOnePole m_hp, m_postHp, m_lp;
    DriveClassic::ToneKnob m_fuzz;
    Taper m_volume;
    float m_trim = 0.3f;
    float m_table[5][5] = {};
};

// Big Muff: volume, tone, sustain.
class fxHarmonixBigMuff : public RuveDriveChain {
public:
    fxHarmonixBigMuff();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override {
        m_hp.clear(); m_preLp.clear(); m_dc.clear(); m_lp1.clear(); m_lp2.clear(); m_tone.clearSignal();
    }

private:
    Taper m_sustain, m_volume;
    FiltOnePole m_hp, m_preLp, m_dc, m_lp1, m_lp2;
    DriveClassic::ToneKnob m_tone;
    float m_table[5][5] = {};
};

// Bass drive with gate, blend and cut filters.
class fxBassDeluxe : public RuveDriveChain {
public:
    fxBassDeluxe();
    void onSampleRateChanged() override;

    float lowCutHz() const { return m_lowCutHz; }
    float highCutHz() const { return m_highCutHz; }
    double levelTarget() const { return m_levelTarget; }
    double gateThreshold() const { return m_gateThreshold; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_highCut.clear(); m_lowCut.clear(); m_dc.clear(); m_tone.clearSignal(); m_gate = 0.f; }

private:
    double m_gateThreshold = 0.0;
    float m_gateCoef = 0.f, m_gate = 0.f;
    FiltBiquad m_highCut, m_lowCut;
    Taper m_drive;
    AudioNonLinearCurve m_curve;
    FiltOnePole m_dc;
    DriveClassic::ToneKnob m_tone;
    float m_table[5][5] = {};
    double m_blendTarget = 0.0, m_blend = 0.0, m_levelTarget = 0.0, m_level = 0.0;
    float m_lowCutHz = 125.f, m_highCutHz = 10000.f;
    AutoBuffer m_dry; // the input, kept for the blend when processing in place
};

// Bass DI drive with tonestack: level, blend, treble, bass, drive, presence.
class fxBassDIDrive : public RuveDriveChain {
public:
    fxBassDIDrive();
    void onSampleRateChanged() override;

    double levelTarget() const { return m_levelTarget; }

protected:
    // glide: share of the way the blend and level move to their knobs per sample (1: at once);
    // preAlias: whether the repeated samples are low-passed before the shaper too.
    fxBassDIDrive(double glide, bool preAlias);

    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override {
        m_hp.clear(); m_lowCut.clear(); m_bp.clear(); m_presence.clearSignal(); m_dc.clear(); m_lowBoost.clear();
        m_lp1.clear(); m_lp2.clear(); m_midCut.clear(); m_stack.clearState(); m_outHp.clear();
    }

private:
    FiltOnePole m_hp, m_dc, m_outHp;
    FiltBiquad m_lowCut, m_bp, m_lowBoost, m_lp1, m_lp2, m_midCut;
    DriveClassic::ToneKnob m_presence;
    Taper m_drive;
    AudioNonLinearCurve m_curve;
    Tonestack m_stack;
    float m_table[5][5] = {};
    double m_blendTarget = 0.0, m_blend = 0.0, m_levelTarget = 0.0, m_level = 0.0;
    double m_glide = 0.01;
    AutoBuffer m_dry;
};

// The first-generation preamp pedal the bass DI drive grew from: the same chain with its blend
// and level acting at once and the anti-alias filter after the shaper only.
class fxSansamp : public fxBassDIDrive {
public:
    fxSansamp() : fxBassDIDrive(1.0, false) {}
};

namespace DriveClassic {
// The Big Muff's steeper variant of the piecewise clip curve.
float muffClip(float x);
void buildMuffToneTable(float table[5][5], float rate);
// Fuzz-control table of the fuzz pedals for a table rate.
void buildFuzzTable(float table[5][5], float rate);
} // namespace DriveClassic
