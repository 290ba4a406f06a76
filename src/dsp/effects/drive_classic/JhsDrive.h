#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/drive_classic/RuveDriveChain.h"

#include <algorithm>

namespace DriveClassic {

// Piecewise-linear lookup through (xs, ys); outside the points the outer segments extend.
float piecewise(const float* xs, const float* ys, int n, float x);
// The JHS knob taper and volume curve.
float jhsTaper(float v);
float jhsVolume(float v);

// Soft clip above T whose operating point shifts with the signal envelope.
struct JhsClip {
    float env = 0.f, shift = 0.f, offset = 0.f, coef = 0.f;
    static constexpr float T = 0.9f, c1 = 1.f, c2 = 5.f, c3 = 0.70794576f;
    void process(float* x, int n);
};

// A value gliding once per sample toward its target.
struct Glide {
    float target = 0.f, current = 0.f;
    float step() { return current += (target - current) * 0.01f; }
    // True when a step no longer moves it: it then stays put until the target moves.
    bool settled() const { return current + (target - current) * 0.01f == current; }
};

// Moves a knob position 5 % of the way to its target; true when it moved (a settled
// position needs no redesign).
inline bool glideKnob(float& pos, float target) {
    const float p = pos + (target - pos) * 0.05f;
    const bool moved = p != pos;
    pos = p;
    return moved;
}

// Runs a block in pieces ending on a grid of `span` samples counted across blocks, calling
// control() at every grid point, so control updates do not depend on the host's block size.
template <class Control, class Run>
void onControlGrid(int& phase, int span, int n, Control&& control, Run&& run) {
    int i = 0;
    while (i < n) {
        if (phase == 0) control();
        const int len = std::min(n - i, span - phase);
        run(i, len);
        i += len;
        phase = (phase + len) % span;
    }
}

} // namespace DriveClassic

// SuperBolt V2: drive, tone, volume, Low/High switch.
class FxJHSSuperBoltV2 : public RuveDriveChain {
public:
    // Knob positions glide and the sections follow them once per span of this many samples,
    // counted across blocks, so the glide does not depend on the host's block size.
    static constexpr int kControlSpan = 32;

    FxJHSSuperBoltV2();
    void onSampleRateChanged() override;

    int mode() const { return m_mode; }
    float inputGainTarget() const { return m_g1.target; }
    float driveDb() const { return m_D; }
    float volumeTarget() const { return m_vol.target; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override;

private:
    void updateDriveKnob();
    void updateToneKnob();
    void run(const float* in, float* out, int n);
    void clipAndShelf(float* x, int n);
    void toneAndBack(float* x, int n);

    int m_mode = 0;
    float m_boostDb = 0.f;
    float m_drivePos = 0.f, m_driveTarget = 0.f, m_tonePos = 0.f, m_toneTarget = 0.f;
    float m_D = -92.f;
    bool m_dirty = true;
    int m_phase = 0;
    DriveClassic::Glide m_g1, m_g0, m_g2, m_g3, m_g4, m_vol;
    DriveClassic::JhsClip m_clip1, m_clip2;
    FiltAliasing m_aa3, m_aa4;
    FiltBiquad m_rumble, m_lowCut, m_upperMid, m_top, m_stage2Shelf, m_toneLow, m_tonePresence, m_trebleCut,
        m_lowBump, m_lowNotch, m_presence, m_airCut;
    // The shelf's history (x2, x1, y2, y1), kept here for the fused clip and shelf pass.
    float m_shelfHistory[4] = {};
    // The tone pair's and the five back sections' histories, kept here for their fused pass.
    float m_backHistory[7][4] = {};
    FiltOnePole m_interHp, m_postHp, m_dc;
};

// Morning Glory V4: drive, tone, volume, Low/High switch, 3 kHz low-pass switch.
class FxJHSMorningGloryV4 : public RuveDriveChain {
public:
    static constexpr int kControlSpan = FxJHSSuperBoltV2::kControlSpan;

    FxJHSMorningGloryV4();
    void onSampleRateChanged() override;

    float inputGainTarget() const { return m_g1.target; }
    bool lowPassOn() const { return m_lowPassOn; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override;

private:
    void updateDriveKnob();
    void updateToneKnob();
    void run(const float* in, float* out, int n);

    float m_boostDb = 0.f;
    bool m_lowPassOn = false, m_dirty = true;
    float m_drivePos = 0.f, m_driveTarget = 0.f, m_tonePos = 0.f, m_toneTarget = 0.f;
    int m_phase = 0;
    DriveClassic::Glide m_g1, m_g2, m_vol;
    DriveClassic::JhsClip m_clip;
    FiltBiquad m_lowMid, m_topTrim, m_bassTrim, m_lowBump, m_rumble, m_lowCut, m_broad, m_voicing, m_dip, m_osShelf,
        m_levelTrim, m_tone1, m_tone2, m_lowShelf, m_presence, m_fizz;
    FiltOnePole m_dc, m_lp3k, m_postHp;
};

// Crayon: pre-volume, tilt, volume and two voicing switches; 5 % of the dry input is mixed back.
class FxJHSCrayon : public RuveDriveChain {
public:
    static constexpr int kControlSpan = FxJHSSuperBoltV2::kControlSpan;

    FxJHSCrayon();
    void onSampleRateChanged() override;

    float volumeTarget() const { return m_vol.target; }
    float inputGainTarget() const { return m_gi.target; }
    bool modeA() const { return m_sw3 && m_sw4; }

protected:
    void applyKnob(int index, float v) override;
    void kernel(const float* in, float* out, int n) override;
    void clearSignal() override;

private:
    void updatePreVolKnob();
    void updateTiltKnob();
    void run(const float* in, float* out, int n);

    bool m_sw3 = false, m_sw4 = false, m_dirty = true;
    float m_prePos = 0.5f, m_preTarget = 0.5f, m_tiltPos = 0.5f, m_tiltTarget = 0.5f;
    int m_phase = 0;
    DriveClassic::Glide m_gi, m_vol;
    float m_switchedLevel = 1.f;
    float m_env = 0.f, m_shift = 0.f, m_offset = 0.f, m_attack = 0.f, m_release = 0.f;
    FiltOnePole m_dcIn, m_postHp;
    FiltBiquad m_fizz, m_s1, m_s2, m_s3, m_s4, m_preShelf;
    AutoBuffer m_dry;
};
