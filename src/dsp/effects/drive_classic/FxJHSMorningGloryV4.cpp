/*
 * Pushes a block through nine voicing filters into an oversampled clipper, then through a tone
 * section, final shelves and the volume. Drive steers filters on both sides of the clipper as well
 * as the gains before and after it, all read from breakpoint tables. Drive and tone glide on a
 * control grid, where filters are redesigned when a position moves or m_dirty is set; the three
 * gains glide per sample in run.
 */
#include "dsp/effects/drive_classic/JhsDrive.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <cmath>

using namespace DriveClassic;

namespace {
float dbGain(double dB) { return float(std::pow(10.0, dB / 20.0)); }
} // namespace

namespace {
std::wstring highLowText(float v) { return v > 0.5f ? L"High" : L"Low"; }
std::wstring onOffText(float v) { return v > 0.5f ? L"ON" : L"OFF"; }
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.4f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.62f),
    DSPLib::knob(L"3", 0.f, 0, highLowText),
    DSPLib::knob(L"4", 0.f, 0, onOffText),
};
} // namespace

FxJHSMorningGloryV4::FxJHSMorningGloryV4() : RuveDriveChain(kParams) {
    m_clip.shift = 0.1f;
    applyDefaults();
    onSampleRateChanged();
}

void FxJHSMorningGloryV4::onSampleRateChanged() {
    setOversampling();
    // One millisecond at the oversampled rate, since the clipper is stepped once per oversampled
    // sample.
    m_clip.coef = float(1.0 - std::exp(-1.0 / (double(m_factor) * double(dspRate()) * 0.001)));
    m_lowMid.setHS(2.f, 250.f, 4.f);
    m_topTrim.setHS(-2.f, 6000.f, 4.f);
    m_bassTrim.setLS(-4.f, 80.f, 4.f);
    m_postHp.setHPF(6.5f);
    m_presence.setHS(5.f, 8000.f, 3.f);
    m_fizz.setPK(-4.f, 12500.f, 2.f);
    m_lp3k.setLPF(3000.f);
    m_dc.DCBlockSetFc(20.f);
    m_dirty = true;
}

void FxJHSMorningGloryV4::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_driveTarget = jhsTaper(v); break;
    // The knob is reversed: full up gives t = 0, where the tone tables cut least around 1 kHz.
    case 1: m_toneTarget = 1.f - v; break;
    case 2: m_vol.target = jhsVolume(v); break;
    case 3:
        m_boostDb = v > 0.5f ? 9.f : 0.f;
        // The boost enters the sound through m_g1.target, which updateDriveKnob computes, so that
        // function has to run even with the drive knob still.
        m_dirty = true;
        break;
    // run reads this flag directly, so no redesign is needed.
    case 4: m_lowPassOn = v > 0.5f; break;
    default: break;
    }
}

// The tables use two grids, nine points in d1 and six in d2, and the count passed to piecewise
// must match the grid. Input gain and output trim are set together: at d = 0.5 they are 12 dB and
// -11.5 dB, and the 9 dB boost raises the first to 21 dB, about 11.2 times, without touching the
// trim.
void FxJHSMorningGloryV4::updateDriveKnob() {
    static const float d1[] = {0.f, 0.15f, 0.25f, 0.35f, 0.5f, 0.65f, 0.75f, 0.85f, 1.f};
    static const float hsA[] = {0.f, 1.5f, 2.5f, 4.f, 6.f, 8.f, 10.f, 16.f, 30.f};
    static const float fA[] = {30.f, 30.f, 30.f, 30.f, 30.f, 30.f, 30.f, 40.f, 80.f};
    static const float gB[] = {0.f, 17.f, 21.f, 23.5f, 26.5f, 30.f, 30.f, 28.f, 23.f};
    static const float fB[] = {3000.f, 3000.f, 2400.f, 2100.f, 1800.f, 1600.f, 1300.f, 1500.f, 2000.f};
    static const float pk150[] = {-0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.7f, -2.f, 0.f};
    static const float ls55[] = {-20.f, -20.f, -20.f, -20.f, -20.f, -19.f, -19.f, -19.f, -19.5f};
    static const float d2[] = {0.f, 0.25f, 0.5f, 0.75f, 0.88f, 1.f};
    static const float G[] = {12.f, 12.f, 12.f, 12.f, 12.f, 6.f};
    static const float P[] = {-9.5f, -12.5f, -11.5f, -8.5f, -8.5f, -8.5f};
    static const float hs2[] = {-10.f, -10.f, -5.f, -3.f, -2.f, -1.f};
    static const float pk100[] = {9.f, 9.f, 9.f, 3.f, 0.f, 0.f};
    static const float ls60[] = {0.f, 0.f, 0.f, -7.f, -9.f, -11.f};
    const float d = m_drivePos;
    // Doesn't depend on the knob, but this is where the filter gets its design; m_dirty brings a
    // new sample rate here.
    m_rumble.setHP(0.f, 22.f, 0.7f);
    m_lowCut.setLS(piecewise(d1, ls55, 9, d), 55.f, 2.3f);
    m_broad.setHS(piecewise(d1, hsA, 9, d), piecewise(d1, fA, 9, d), 2.f);
    m_voicing.setHS(piecewise(d1, gB, 9, d), piecewise(d1, fB, 9, d), 1.5f);
    m_dip.setPK(piecewise(d1, pk150, 9, d), 150.f, 0.7f);
    m_lowBump.setPK(piecewise(d2, pk100, 6, d), 100.f, 2.f);
    // Runs inside the oversampled section, so the 10 kHz corner is divided by the factor, giving 5
    // kHz for a factor of 2.
    m_osShelf.setHS(piecewise(d2, hs2, 6, d), 10000.f / float(m_factor), 2.f);
    m_lowShelf.setLS(piecewise(d2, ls60, 6, d), 60.f, 3.5f);
    m_g1.target = dbGain(double(piecewise(d2, G, 6, d)) + double(m_boostDb));
    m_g2.target = dbGain(double(piecewise(d2, P, 6, d)));
}

// Both shelves cut highs, and more as t rises: from -0.5 dB at 1 kHz and -20 dB at 6.6 kHz for t =
// 0 to -18 dB and -34 dB at 10.5 kHz for t = 1. The fixed m_levelTrim is also designed here, so it
// follows rate changes through m_dirty.
void FxJHSMorningGloryV4::updateToneKnob() {
    static const float ts[] = {0.f, 0.15f, 0.25f, 0.35f, 0.5f, 0.65f, 0.75f, 0.85f, 1.f};
    static const float g1000[] = {-0.5f, -3.5f, -6.f, -8.f, -10.5f, -13.3f, -15.3f, -17.5f, -18.f};
    static const float gH[] = {-20.f, -19.5f, -19.f, -19.f, -19.f, -19.f, -19.f, -20.f, -34.f};
    static const float fH[] = {6600.f, 6500.f, 6500.f, 6500.f, 6500.f, 6500.f, 6500.f, 6500.f, 10500.f};
    const float t = m_tonePos;
    m_levelTrim.setHS(-5.95f, 20.f, 2.5f);
    m_tone1.setHS(piecewise(ts, g1000, 9, t), 1000.f, 2.f);
    m_tone2.setHS(piecewise(ts, gH, 9, t), piecewise(ts, fH, 9, t), 2.f);
}

// Empties the filter memories and the clipper's envelope, then redesigns at the current knob
// positions. Any filter added to run with a memory of its own belongs in this list too, or old
// signal would survive the clear.
void FxJHSMorningGloryV4::clearSignal() {
    for (FiltBiquad* f : {&m_lowMid, &m_topTrim, &m_bassTrim, &m_lowBump, &m_rumble, &m_lowCut, &m_broad, &m_voicing,
                          &m_dip, &m_osShelf, &m_levelTrim, &m_tone1, &m_tone2, &m_lowShelf, &m_presence, &m_fizz})
        f->clear();
    m_dc.clear();
    m_lp3k.clear();
    m_postHp.clear();
    m_clip.env = 0.f;
    updateDriveKnob();
    updateToneKnob();
}

void FxJHSMorningGloryV4::kernel(const float* in, float* out, int n) {
    DriveClassic::onControlGrid(
        m_phase, kControlSpan, n,
        [&] {
            // Stored separately so that both positions advance at every control step, whatever the
            // other knob or m_dirty says.
            const bool toneMoved = DriveClassic::glideKnob(m_tonePos, m_toneTarget);
            const bool driveMoved = DriveClassic::glideKnob(m_drivePos, m_driveTarget);
            if (toneMoved || m_dirty) updateToneKnob();
            if (driveMoved || m_dirty) updateDriveKnob();
            m_dirty = false;
        },
        [&](int i, int len) { run(in + i, out + i, len); });
}

void FxJHSMorningGloryV4::run(const float* in, float* out, int n) {
    // Inverts the polarity while applying the gliding input gain. This is the last read of in, so
    // the stages below can work in place on out.
    for (int i = 0; i < n; ++i) out[i] = -in[i] * m_g1.step();
    FiltBiquad* const front[] = {&m_lowMid, &m_topTrim, &m_bassTrim, &m_lowBump, &m_rumble,
                                 &m_lowCut, &m_broad,  &m_voicing,  &m_dip};
    // The count must equal the length of the array above, as in the two cascades further down.
    FiltBiquad::vDSP_processCascade(front, 9, out, out, n);
    oversample(out, n, [&](float* x, int m) {
        m_clip.process(x, m);
        // Kept inside the oversampled section so that it trims the clipper's new harmonics before
        // the rate comes down.
        m_osShelf.vDSP_process(x, x, m);
    });
    for (int i = 0; i < n; ++i) out[i] *= m_g2.step();
    m_dc.DCBlockProcess(out, out, n);
    // While switched off the filter isn't run, so it keeps its old memory until it is switched on
    // again or cleared.
    if (m_lowPassOn) m_lp3k.LPF_Process(out, out, n);
    FiltBiquad* const tone[] = {&m_levelTrim, &m_tone1, &m_tone2};
    FiltBiquad::vDSP_processCascade(tone, 3, out, out, n);
    m_postHp.HPF_Process(out, out, n);
    FiltBiquad* const back[] = {&m_lowShelf, &m_presence, &m_fizz};
    FiltBiquad::vDSP_processCascade(back, 3, out, out, n);
    for (int i = 0; i < n; ++i) out[i] *= m_vol.step();
}

OV_REGISTER_FX(FxJHSMorningGloryV4);
