#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"

namespace DriveClassic {
// Drive gain of the first-generation TS9 and overdrive: 0.9 P(k) + 0.1 on the type-1 polynomial.
float firstGenDriveGain(float knob);
// Volume polynomial of the fuzz pair, 0 at 0 and 0.9990003 at 1.
float fuzzVolume(float knob);
// The hard fuzz curve that follows the fuzz control; its input is clipped to +-1 first.
void setFuzzCurve(AudioNonLinearCurve& c);
void fuzzCurve(const AudioNonLinearCurve& c, float* x, int n);
} // namespace DriveClassic

// Frame of the first-generation pedals: the RUVE frame with repeated samples shaped directly and
// low-passed once after the shaper, and the held overdrive curve.
class FirstGenDrive : public RuveDriveChain {
public:
    const AudioNonLinearCurve& curve() const { return m_curve; }

protected:
    explicit FirstGenDrive(std::span<const DSPLib::ParamSpec> table) : RuveDriveChain(table) { m_preAlias = false; }
    void shape(float* x, int n) {
        oversample(x, n, [&](float* s, int m) { DriveClassic::overdriveCurve(m_curve, s, m); });
    }

    AudioNonLinearCurve m_curve;
};

// TS9 overdrive: drive, tone, level; the RUVE TS9's chain with its own constants.
class fxDistortionTS9 : public FxTS9 {
public:
    fxDistortionTS9();
};

// Overdrive with a fixed mid cut: level, tone, drive.
class fxOverdrive : public FirstGenDrive {
public:
    fxOverdrive();
    void onSampleRateChanged() override;
    float driveGain() const { return m_drive; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_cut.clear(); m_tone.clearSignal(); }

private:
    float m_drive = 0.f;
    FiltOnePole m_hp, m_dc;
    FiltBiquad m_cut;
    DriveClassic::ToneKnob m_tone;
    Taper m_level;
    float m_toneTable[5][5] = {};
};

// Overdrive with a dry blend: drive, tone, mix.
class fxOverdriveTarn : public FirstGenDrive {
public:
    fxOverdriveTarn();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); m_tone.clearSignal(); }

private:
    Taper m_drive;
    FiltOnePole m_hp, m_dc, m_lp;
    DriveClassic::ToneKnob m_tone;
    float m_mix = 0.f;
    float m_toneTable[5][5] = {};
    AutoBuffer m_dry; // the input, kept for the mix when processing in place
};

// Distortion with a three-band equaliser: level, low, middle, middle frequency, high, distortion.
class FxMetalZoneMT2 : public FirstGenDrive {
public:
    FxMetalZoneMT2();
    void onSampleRateChanged() override;
    float midFrequency() const { return m_midFreq; }
    static float midFrequencyFor(float knob);

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); m_low.clear(); m_mid.clear(); m_high.clear(); }

private:
    Taper m_drive, m_level;
    FiltOnePole m_hp, m_dc, m_lp;
    FiltBiquad m_low, m_mid, m_high;
    float m_midFreq = 200.f;
};

// Rat distortion: distortion, filter, level.
class FxProCoRat : public FirstGenDrive {
public:
    FxProCoRat();
    void onSampleRateChanged() override;
    float filterHz() const { return m_filterHz; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); }

private:
    Taper m_drive, m_level;
    FiltOnePole m_hp, m_dc, m_lp;
    float m_filterHz = 500.f;
};

// OCD distortion with an HP/LP voicing switch: level, tone, drive, switch.
class fxDistortionOCD : public FirstGenDrive {
public:
    fxDistortionOCD();
    void onSampleRateChanged() override;
    bool hpMode() const { return m_hpMode; }
    float voicingLowPassHz() const { return m_hpMode ? 1350.f : 1000.f; }
    float voicingCutHz() const { return m_hpMode ? 825.f : 525.f; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); m_cut.clear(); m_shelf.clear(); m_tone.clearSignal(); }

private:
    Taper m_drive, m_level;
    FiltOnePole m_hp, m_dc, m_lp;
    FiltBiquad m_cut, m_shelf;
    DriveClassic::ToneKnob m_tone;
    float m_toneTable[5][5] = {};
    bool m_hpMode = false;
};

// Distortion with the TS9 tone control: level, tone, drive.
class fxDistortionOlvek : public FirstGenDrive {
public:
    fxDistortionOlvek();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_dc.clear(); m_lp.clear(); m_tone.clearSignal(); }

private:
    Taper m_drive, m_level;
    FiltOnePole m_hp, m_dc, m_lp;
    DriveClassic::ToneKnob m_tone;
    float m_toneTable[5][5] = {};
};

// Fuzz: volume, fuzz.
class fxFuzz : public FirstGenDrive {
public:
    fxFuzz();
    void onSampleRateChanged() override;
    float volume() const { return m_volume; }
    const DriveClassic::ToneKnob& fuzz() const { return m_fuzz; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_fuzz.clearSignal(); }

private:
    DriveClassic::ToneKnob m_fuzz;
    FiltOnePole m_hp;
    float m_volume = 0.f;
    float m_table[5][5] = {};
};

// Bass fuzz with a clean path: fuzz volume, fuzz, clean volume.
class fxBrassMaster : public FirstGenDrive {
public:
    fxBrassMaster();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override { m_hp.clear(); m_postHp.clear(); m_shelf.clear(); m_fuzz.clearSignal(); }

private:
    FiltOnePole m_hp, m_postHp;
    FiltBiquad m_shelf;
    DriveClassic::ToneKnob m_fuzz;
    float m_fuzzVolume = 0.f, m_cleanVolume = 0.f;
    float m_table[5][5] = {};
    AutoBuffer m_dry;
};

// Big Muff for guitar: volume, tone, sustain.
class fxBigMuff : public FirstGenDrive {
public:
    fxBigMuff();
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

// Big Muff for bass with a dry blend: sustain, tone, blend.
class fxBassBigMuff : public FirstGenDrive {
public:
    fxBassBigMuff();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override {
        m_hp.clear(); m_preLp.clear(); m_dc.clear(); m_lp1.clear(); m_lp2.clear(); m_tone.clearSignal();
    }

private:
    Taper m_sustain;
    FiltOnePole m_hp, m_preLp, m_dc, m_lp1, m_lp2;
    DriveClassic::ToneKnob m_tone;
    float m_blend = 0.f;
    float m_table[5][5] = {};
    AutoBuffer m_dry;
};
