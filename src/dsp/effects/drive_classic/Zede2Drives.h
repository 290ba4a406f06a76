/*
 * Declares three drive pedals on the RuveDriveChain frame and a soft clip helper that forwards to
 * KneeClip. The frame calls applyKnob when a parameter is set, kernel for each chunk of audio, and
 * clearSignal before the redesign in reset. Knob members that have a partner ending in T start
 * equal to it.
 */
#pragma once
#include <cmath>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/curves/KneeClipper.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"

namespace DriveClassic {
// Soft clip above 0.9 toward 1.04159, odd-symmetric.
inline float softClip09(float y) { return KneeClip::shape(y); }
} // namespace DriveClassic

class fxFulltoneOCDZede2 : public RuveDriveChain {
public:
    // Outside its four knobs the pedal names no value.
    std::wstring getParameterText(int index) override {
        // Indexes 0 to 3 keep the usual text, while -1 or 4 gives "none". This override alone
        // would hide the base's other overloads, which the using-declaration below brings back.
        return (index >= 0 && index < 4) ? ParamFx::getParameterText(index) : std::wstring(L"none");
    }
    using ParamFx::getParameterText;
    fxFulltoneOCDZede2();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    // The frame's reset clears only the anti-alias histories itself, so a filter member left out
    // here would carry its old tail across a reset.
    void clearSignal() override;

private:
    void design();
    float m_tone = 0.5f, m_toneT = 0.5f, m_drive = 0.5f, m_driveT = 0.5f;
    bool m_hp = false;
    FiltOnePole m_dcIn, m_dcOut;
    FiltBiquad m_lowCut, m_topCut, m_driveMid, m_driveLow, m_toneLowPk, m_toneLowShelf, m_toneHighPk, m_hpShelf;
    Taper m_volume;
};

class fxKlonCentaurZede2 : public RuveDriveChain {
public:
    fxKlonCentaurZede2();
    // Also runs inside reset before applyAll, so it has to work from the knob members as they
    // stand.
    void onSampleRateChanged() override;
    float preGain() const { return m_pre; }
    float postGain() const { return m_post; }
    static float gainDb(float g);

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override;

private:
    void updateGainKnob();
    void updateTrebleKnob();
    float m_gain = 0.f, m_gainT = 0.f, m_treble = 0.5f, m_trebleT = 0.5f;
    float m_pre = 1.f, m_post = 1.f, m_trim = 1.f;
    FiltBiquad m_lowShelf, m_lowCut, m_topCut, m_presence, m_trebleShelf;
    FiltOnePole m_dc, m_lp;
    Taper m_output;
};

class FxDsOneZede2 : public RuveDriveChain {
public:
    // Virtual calls cannot reach this class while its base is being built, so knob defaults can be
    // applied from this constructor's body at the earliest.
    FxDsOneZede2();
    void onSampleRateChanged() override;
    const AudioNonLinearCurve& curve() const { return m_curve; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override;

private:
    void designTone();
    float m_tone = 0.5f, m_toneT = 0.5f;
    float m_dist = 0.f, m_distT = 0.f, m_env = 0.f, m_shift = 0.f, m_envCoef = 0.f;
    FiltOnePole m_dcIn, m_osHp, m_dcOut;
    FiltBiquad m_subCut, m_gainShelf, m_lowBump, m_fizz, m_toneMid, m_toneLow, m_toneHigh;
    AudioNonLinearCurve m_curve;
    Taper m_level;
};
