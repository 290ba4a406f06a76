/*
 * Amplifies and filters the input, clips it oversampled, shapes the tone, and blends the result
 * with the untouched input. applyKnob sets targets for drive, tone, volume and blend, while the
 * mode takes effect at once. Due control steps in kernel glide drive and tone and look up new
 * filter settings, and the gains glide per sample. The input is needed again at both mixing
 * stages, so the processing happens in m_wet and the output is written last.
 */
#include "dsp/effects/drive/FxJHSMoonShineV2.h"

#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

using Zede2Laws::breakpoint;

FxJHSMoonShineV2::FxJHSMoonShineV2() : DriveFxBase(5) {
    m_wet.resizeTo(DSPLib::kMaxBlockSize);
    setControlSpan(kControlSpan);
    m_clip.gain = 10.f;
    m_clip.envAmount = 0.1f;
    // The mode knob stays continuous; its text names the side of 0.5 it is on.
    m_specs[4].text = [](float v) { return std::wstring(v < 0.5f ? L"+" : L"-"); };
    updateDriveKnob();
    updateToneKnob();
    applyDefaults({{0, 0.35f}, {3, 0.35f}, {1, 0.5f}, {4, 1.f}, {2, 0.5f}});
    onSampleRateChanged();
    applyAgain({0, 3, 1, 4});
}

void FxJHSMoonShineV2::onSampleRateChanged() {
    setOversampling();
    // Scaled by the oversampling factor because the clipper runs on n * m_factor samples per
    // block.
    m_clip.envCoef = Zede2Laws::envelopeCoeff(0.001, m_factor, LibCommon::sampleRate);
    m_modePeak.setPK(2.f, 2000.f, 1.f);
    m_dc1.DCBlockSetFc(20.f);
    m_dc2.DCBlockSetFc(20.f);
    updateDriveKnob();
    updateToneKnob();
}

void FxJHSMoonShineV2::reset() {
    DriveFxBase::reset();
    m_clip.env = 0.f;
    m_dc1.clearState();
    m_dc2.clearState();
    for (FiltBiquad* f : {&m_driveHP, &m_driveLow, &m_driveHigh, &m_toneHigh1, &m_toneHigh2, &m_tonePeak, &m_modePeak})
        f->clearState();
}

void FxJHSMoonShineV2::applyKnob(int index, float v) {
    using namespace Zede2Laws;
    switch (index) {
    // Knob values under 0.08 act as 0.08, which keeps the drive target off the bottom of the
    // travel.
    case 0: m_driveTarget = knobValueMapping(v < 0.08f ? 0.08f : v); break;
    case 1: m_toneTarget = softStart(v); break;
    // The taper covers 0 to 0.45 (2.2222223 is 1 / 0.45), and the rest of the travel spreads 8 dB
    // over 0.55. At v = 0.5 that is about 0.73 dB, a gain near 1.09.
    case 2: m_volumeTarget = v < 0.45f ? softStart(v * 2.2222223f) : dbToGain(8.f * (v - 0.45f) * 1.8181818f); break;
    case 3: {
        const float m = knobValueMapping(v);
        // Wet falls while dry rises, through different tapers, so the two do not sum to a
        // constant. At m = 1 wet is about 0.0012 and dry about 1.0009.
        m_wetTarget = 1.f - softStart(m);
        m_dryTarget = fastStart(m);
        break;
    }
    case 4:
        m_mode = v < 0.5f ? 0 : 1;
        // Mode 0 clips symmetrically about zero offset with an output gain of -16 dB; mode 1 uses
        // -22 dB and an offset of -0.2.
        m_clip.outGain = m_mode == 0 ? 0.15848932f : 0.07943282f;
        m_clip.offset = m_mode == 0 ? 0.f : -0.2f;
        break;
    default: break;
    }
}

// All tables share the points of kD and need one entry for each. At d = 0.2 the drive is 20 dB, a
// gain of 10, and the clip gain 5 dB, about 1.78. m_driveGain is a target that kernel glides to,
// while m_clipGain is applied as it stands.
void FxJHSMoonShineV2::updateDriveKnob() {
    static constexpr float kD[] = {0.f, 0.15f, 0.25f, 0.5f, 0.65f, 0.75f, 0.9f, 1.f};
    static constexpr float kDrive[] = {0.f, 18.f, 22.f, 27.8f, 30.f, 31.f, 32.8f, 33.8f};
    static constexpr float kClip[] = {0.f, 4.f, 6.f, 8.f, 10.f, 12.f, 12.f, 12.f};
    static constexpr float kLowDb[] = {-24.f, -44.f, -44.f, -44.f, -44.f, -44.f, -44.f, -44.f};
    static constexpr float kLowHz[] = {110.f, 50.f, 50.f, 50.f, 50.f, 50.f, 50.f, 50.f};
    static constexpr float kLowSlope[] = {2.f, 2.3f, 2.3f, 2.3f, 2.3f, 2.3f, 2.3f, 2.3f};
    static constexpr float kHighDb[] = {0.f, -1.f, -2.5f, -7.f, -9.f, -10.f, -10.f, -11.f};
    static constexpr float kHighHz[] = {10000.f, 10000.f, 10000.f, 10000.f, 10000.f, 10000.f, 8000.f, 7700.f};
    static constexpr float kHighSlope[] = {2.f, 2.f, 2.f, 2.f, 2.f, 2.f, 2.2f, 2.2f};
    const float d = m_drive;
    m_driveHP.setHP(0.f, 22.f, 0.7f);
    m_driveLow.setLS(breakpoint(d, kD, kLowDb), breakpoint(d, kD, kLowHz), breakpoint(d, kD, kLowSlope));
    m_driveHigh.setHS(breakpoint(d, kD, kHighDb), breakpoint(d, kD, kHighHz), breakpoint(d, kD, kHighSlope));
    m_driveGain = Zede2Laws::dbToGain(breakpoint(d, kD, kDrive));
    m_clipGain = Zede2Laws::dbToGain(breakpoint(d, kD, kClip));
}

// Looks up the tone filters at the smoothed tone. At t = 0.95 the first shelf is halfway between
// its last two points: -21.5 dB at 5300 Hz. The peak is a dip that shrinks to 0 dB by 0.65 while
// its centre moves down from 1600 to 600 Hz.
void FxJHSMoonShineV2::updateToneKnob() {
    static constexpr float kT[] = {0.f, 0.15f, 0.25f, 0.5f, 0.65f, 0.75f, 0.9f, 1.f};
    static constexpr float kHs1Db[] = {-31.f, -29.f, -29.f, -28.f, -28.f, -26.f, -25.f, -18.f};
    static constexpr float kHs1Hz[] = {4000.f, 4000.f, 4000.f, 4000.f, 4000.f, 4000.f, 4600.f, 6000.f};
    static constexpr float kHs2Db[] = {2.5f, 2.5f, 2.5f, 2.5f, 3.5f, 3.5f, 5.f, 5.f};
    static constexpr float kPkDb[] = {-6.f, -3.f, -2.f, -0.5f, 0.f, 0.f, 0.f, 0.f};
    static constexpr float kPkHz[] = {1600.f, 900.f, 800.f, 600.f, 600.f, 600.f, 600.f, 600.f};
    const float t = m_tone;
    m_toneHigh1.setHS(breakpoint(t, kT, kHs1Db), breakpoint(t, kT, kHs1Hz), 2.f);
    m_toneHigh2.setHS(breakpoint(t, kT, kHs2Db), 1000.f, 1.5f);
    m_tonePeak.setPK(breakpoint(t, kT, kPkDb), breakpoint(t, kT, kPkHz), 0.35f);
}

void FxJHSMoonShineV2::kernel(const float* in, float* out, int n) {
    using Zede2Laws::smooth;
    // Controls move before the audio loops, so the whole block is filtered with one consistent set
    // of designs.
    if (controlDue()) {
        m_tone = Zede2Laws::smoothLanding(m_tone, m_toneTarget, 0.05f);
        updateToneKnob();
        m_drive = Zede2Laws::smoothLanding(m_drive, m_driveTarget, 0.05f);
        updateDriveKnob();
    }
    float* e = m_wet.data;
    for (int i = 0; i < n; ++i) {
        m_driveGainSmooth = smooth(m_driveGainSmooth, m_driveGain, 0.01f);
        e[i] = m_driveGainSmooth * in[i];
    }
    m_dc1.DCBlockProcess(e, e, n);
    m_driveHP.vDSP_process(e, e, n);
    m_driveLow.vDSP_process(e, e, n);
    m_driveHigh.vDSP_process(e, e, n);
    // The extra gain ahead of the clipper belongs to mode 0; mode 1 goes in at the drive level
    // alone.
    if (m_mode == 0)
        for (int i = 0; i < n; ++i) e[i] *= m_clipGain;
    float* f = upSample(e, n);
    m_clip.process(f, n * m_factor);
    downSample(e, n);
    m_toneHigh1.vDSP_process(e, e, n);
    m_toneHigh2.vDSP_process(e, e, n);
    m_tonePeak.vDSP_process(e, e, n);
    m_dc2.DCBlockProcess(e, e, n);
    if (m_mode == 0) {
        m_modePeak.vDSP_process(e, e, n);
        // Clean signal joins here, ahead of the volume, so this share follows the volume knob. The
        // blend's dry share, added in the last loop, does not.
        for (int i = 0; i < n; ++i) e[i] = 0.25f * e[i] + 0.5f * in[i];
    } else {
        for (int i = 0; i < n; ++i) e[i] = 0.8832f * e[i] + 0.428f * in[i];
    }
    for (int i = 0; i < n; ++i) {
        m_volume = smooth(m_volume, m_volumeTarget, 0.01f);
        m_wetGain = smooth(m_wetGain, m_wetTarget, 0.01f);
        m_dryGain = smooth(m_dryGain, m_dryTarget, 0.01f);
        // The dry sample is read before the output (which may be the same buffer) is written.
        out[i] = -(m_wetGain * (e[i] * m_volume) + m_dryGain * in[i]);
    }
}

OV_REGISTER_FX(FxJHSMoonShineV2);
