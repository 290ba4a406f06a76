/*
 * Shapes the signal with drive-dependent filters, clips it oversampled, then applies a tone stack
 * and the volume. Knob changes set targets in applyKnob, and no filter is touched there. When a
 * control step is due, kernel moves the drive and the three tone controls towards their targets
 * and redesigns their filters before any audio is filtered. Volume takes a separate path and
 * glides on every sample.
 */
#include "dsp/effects/drive/FxJHSAngryCharlieV3.h"

#include <cmath>
#include <cstring>

#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

FxJHSAngryCharlieV3::FxJHSAngryCharlieV3() : DriveFxBase(5) {
    // kernel copies each block into this buffer, so n must not exceed kMaxBlockSize.
    m_wet.resizeTo(DSPLib::kMaxBlockSize);
    setControlSpan(kControlSpan);
    m_clip.gain = 11.220183f;
    m_clip.outGain = 0.07943282f;
    updateDriveKnob();
    updateToneKnob();
    applyDefaults({{0, 0.4f}, {1, 0.5f}, {2, 0.6f}, {3, 0.6f}, {4, 0.5f}});
    onSampleRateChanged();
}

void FxJHSAngryCharlieV3::onSampleRateChanged() {
    setOversampling();
    // The coefficient is derived from the oversampled rate because the clipper's envelope advances
    // once per oversampled sample; the time stays 1 ms whatever the factor.
    m_clip.envCoef = Zede2Laws::envelopeCoeff(0.001, m_factor, LibCommon::sampleRate);
    // Runs on the oversampled signal: designed at 10 kHz / factor to act at 10 kHz.
    m_innerShelf.setHS(-28.f, 10000.f / float(m_factor), 1.8f);
    m_presence.setPK(2.f, 4200.f, 1.f);
    m_postShelf.setHS(-2.f, 2500.f, 2.3f);
    m_dcBlock.DCBlockSetFc(20.f);
    updateDriveKnob();
    updateToneKnob();
}

// Clears signal memories but leaves the gliding drive, tone and volume values alone, so the filter
// designs still match the controls afterwards.
void FxJHSAngryCharlieV3::reset() {
    DriveFxBase::reset();
    m_clip.env = 0.f;
    m_dcBlock.clearState();
    for (FiltBiquad* f : {&m_driveHP, &m_drivePeak, &m_driveHigh, &m_driveLow, &m_presence, &m_innerShelf, &m_postShelf,
                          &m_bass, &m_mid, &m_treble})
        f->clearState();
}

void FxJHSAngryCharlieV3::applyKnob(int index, float v) {
    using Zede2Laws::knobValueMapping;
    switch (index) {
    case 0: m_driveTarget = knobValueMapping(v); break;
    case 1: m_aTarget = knobValueMapping(v); break;
    case 2: m_bTarget = knobValueMapping(v); break;
    case 3: m_cTarget = knobValueMapping(v); break;
    // Two laws that meet at the centre: just below 0.5 the taper reaches about 0.9988, and at 0.5
    // the decibel law gives exactly 1. Full travel is 18 * 0.5 = +9 dB.
    case 4: m_volumeTarget = v < 0.5f ? Zede2Laws::softStart(2.f * v) : Zede2Laws::dbToGain(18.f * (v - 0.5f)); break;
    default: break;
    }
}

// Scales each side of 0.53 to a 0 to 1 taper input (1.8867925 is 1 / 0.53, 2.1276596 is 1 / 0.47).
// For d = 1 the result is about 1.0004, slightly past the last table point, where breakpoint
// simply continues the last segment.
float FxJHSAngryCharlieV3::driveRemap(float d) {
    if (d <= 0.53f) return 0.53f * Zede2Laws::softStart(d * 1.8867925f);
    return 0.53f + 0.47f * Zede2Laws::fastStartSingle((d - 0.53f) * 2.1276596f);
}

// Reads every table at the same remapped drive u, so the tables must keep one entry per point of
// kU. At u = 0.2, halfway between 0.15 and 0.25, the peak gets 23.5 dB at 1000 Hz with Q 0.12. The
// Q falls as the gain rises, so more drive also means a broader peak.
void FxJHSAngryCharlieV3::updateDriveKnob() {
    static constexpr float kU[] = {0.f, 0.15f, 0.25f, 0.5f, 0.65f, 0.75f, 0.9f, 1.f};
    static constexpr float kPkDb[] = {0.f, 21.f, 26.f, 35.f, 40.f, 43.f, 49.5f, 56.f};
    static constexpr float kPkHz[] = {1000.f, 1000.f, 1000.f, 1000.f, 1050.f, 1050.f, 1080.f, 1100.f};
    static constexpr float kPkQ[] = {0.14f, 0.14f, 0.10f, 0.065f, 0.05f, 0.04f, 0.03f, 0.02f};
    static constexpr float kHsDb[] = {-18.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f};
    static constexpr float kLsDb[] = {0.f, -0.5f, -1.f, -2.f, -3.f, -4.f, -6.f, -13.f};
    using Zede2Laws::breakpoint;
    const float u = driveRemap(m_drive);
    m_driveHP.setHP(0.f, 22.f, 0.7f);
    m_drivePeak.setPK(breakpoint(u, kU, kPkDb), breakpoint(u, kU, kPkHz), breakpoint(u, kU, kPkQ));
    m_driveHigh.setHS(breakpoint(u, kU, kHsDb), 4000.f, 1.7f);
    m_driveLow.setLS(breakpoint(u, kU, kLsDb), 70.f, 3.5f);
}

// Picks a segment for each control and fills in gain, frequency and Q, with t running from 0 to 1
// inside most segments. The interaction lies in the cross terms: k, and the factors that use
// another control. It reads no members, so equal inputs give equal bands.
void FxJHSAngryCharlieV3::toneLaws(float a, float b, float c, Band& bass, Band& mid, Band& treble) {
    const float ta = 4.f * a, tb = 4.f * b, tc = 4.f * c;
    if (a <= 0.25f) {
        if (b <= 0.5f) {
            // k is 1 with bass and middle both at 0 and fades to 0 as bass nears 0.25 or middle
            // nears 0.5. At a = b = 0 the band is -11 dB at 30 Hz with Q 0.15.
            const float k = (1.f - 2.f * b) * (1.f - ta);
            bass = {6.5f * ta - 13.f + 2.f * k, 30.f + 10.f * ta, 0.3f - 0.15f * k};
        } else {
            const float k = (2.f * b - 1.f) * (1.f - ta);
            bass = {6.5f * ta - 13.f + 8.f * k, 30.f + 10.f * ta - 20.f * k, 0.3f - 0.1f * k};
        }
    } else if (a <= 0.5f) {
        const float t = 4.f * (a - 0.25f);
        bass = {6.f * t - 6.5f, 30.f, 0.3f + 0.03f * t};
    } else if (a <= 0.75f) {
        const float t = 4.f * (a - 0.5f);
        bass = {7.f * t - 0.5f, 30.f + 20.f * t, 0.33f + 0.05f * t};
    } else {
        const float t = 4.f * (a - 0.75f);
        bass = {4.5f * t + 6.5f, 50.f - 10.f * t, 0.38f - 0.18f * t * std::fabs(2.f * b - 1.f)};
    }

    if (b <= 0.25f) {
        mid = {5.5f * tb - 13.f + (a <= 0.25f ? 3.5f * (1.f - ta) * (1.f - tb) : 0.f),
               620.f + (c <= 0.25f ? 200.f * (1.f - tc) * (1.f - tb) : 0.f), 0.3f - 0.035f * tb};
    } else if (b <= 0.5f) {
        const float t = 4.f * (b - 0.25f);
        mid = {7.5f * t - 7.5f, 620.f, 0.265f - 0.035f * t};
    } else if (b <= 0.75f) {
        mid = {26.f * (b - 0.25f) - 5.5f, 620.f, 0.23f};
    } else {
        const float t = 4.f * (b - 0.75f);
        // Treble above its centre takes away up to 3 dB of middle, in full when b = c = 1: 10 - 3
        // = 7 dB.
        mid = {2.5f * t + 7.5f - (c > 0.5f ? 3.f * t * (2.f * c - 1.f) : 0.f), 620.f + 80.f * t, 0.23f + 0.07f * t};
    }

    // Neighbouring treble segments agree in gain and frequency where they meet, such as -9 dB at
    // 3300 Hz for c = 0.17, so changing one end means changing its neighbour. At c = 0.6 the shelf
    // is +1.2 dB at 1500 Hz.
    if (c <= 0.17f) {
        const float t = c * 5.88235294f;
        treble = {t - 10.f, 4000.f - 700.f * t, 2.f};
    } else if (c <= 0.25f) {
        const float t = 12.5f * (c - 0.17f);
        treble = {4.f * t - 9.f, 3300.f - 1800.f * t, 2.f};
    } else if (c <= 0.5f) {
        treble = {5.f * (4.f * (c - 0.25f)) - 5.f, 1500.f, 2.f};
    } else if (c <= 0.75f) {
        treble = {3.f * (4.f * (c - 0.5f)), 1500.f, 2.f};
    } else if (c <= 0.84f) {
        const float t = (c - 0.75f) * 11.111111f;
        treble = {5.f * t + 3.f, 1500.f + 1300.f * t, 2.f};
    } else {
        const float t = 6.25f * (c - 0.84f);
        treble = {2.f * t + 8.f - 2.f * t * std::fabs(2.f * b - 1.f), 2800.f + 400.f * t, 2.f};
    }

    if (a > 0.75f && b > 0.75f && c < 0.75f) {
        // At a = b = 1 and c = 0.5, k is 1, which lowers bass from 11 to 10 dB and middle from 10
        // to 9 dB.
        const float k = 2.f * (a - 0.75f) + 2.f * (b - 0.75f);
        bass.gain -= k;
        mid.gain -= k;
    }
}

void FxJHSAngryCharlieV3::updateToneKnob() {
    Band bass, mid, treble;
    toneLaws(m_a, m_b, m_c, bass, mid, treble);
    m_bass.setPK(bass.gain, bass.freq, bass.q);
    m_mid.setPK(mid.gain, mid.freq, mid.q);
    m_treble.setHS(treble.gain, treble.freq, treble.q);
}

void FxJHSAngryCharlieV3::kernel(const float* in, float* out, int n) {
    using Zede2Laws::smooth;
    using Zede2Laws::smoothLanding;
    float* e = m_wet.data;
    std::memcpy(e, in, sizeof(float) * size_t(n));
    if (controlDue()) {
        // Each step covers 5% of the remaining distance and ends exactly on the target once within
        // 1e-5.
        m_a = smoothLanding(m_a, m_aTarget, 0.05f);
        m_b = smoothLanding(m_b, m_bTarget, 0.05f);
        m_c = smoothLanding(m_c, m_cTarget, 0.05f);
        updateToneKnob();
        m_drive = smoothLanding(m_drive, m_driveTarget, 0.05f);
        updateDriveKnob();
    }
    for (FiltBiquad* f : {&m_driveHP, &m_drivePeak, &m_driveHigh, &m_driveLow, &m_presence}) f->vDSP_process(e, e, n);
    // f holds n * m_factor samples. The clipper and inner shelf must work in place on it, because
    // downSample is given no other source.
    float* f = upSample(e, n);
    m_clip.process(f, n * m_factor);
    m_innerShelf.vDSP_process(f, f, n * m_factor);
    downSample(e, n);
    m_postShelf.vDSP_process(e, e, n);
    m_dcBlock.DCBlockProcess(e, e, n);
    m_bass.vDSP_process(e, e, n);
    m_mid.vDSP_process(e, e, n);
    m_treble.vDSP_process(e, e, n);
    for (int i = 0; i < n; ++i) {
        m_volume = smooth(m_volume, m_volumeTarget, 0.01f);
        out[i] = m_volume * e[i];
    }
}

OV_REGISTER_FX(FxJHSAngryCharlieV3);
