/*
 * Clips a block with a knee clipper whose bias depends on the pre-volume knob and a slow envelope,
 * then tilts the tone, optionally adds a switched filter pair, and mixes in a little dry signal.
 * applyKnob stores targets and flags; the kernel's control callback glides the positions toward
 * them and redesigns the filters, and run does the audio. Level changes that need no filter design
 * glide per sample inside run.
 */
#include "dsp/effects/drive_classic/JhsDrive.h"
#include "dsp/blocks/curves/KneeClipper.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <cmath>
#include <cstring>

using namespace DriveClassic;

namespace {
std::wstring onOffText(float v) { return v >= 0.5f ? L"ON" : L"OFF"; }
std::wstring cornerText(float v) { return v >= 0.5f ? L"750Hz" : L"200Hz"; }
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.f, 0, onOffText),
    DSPLib::knob(L"4", 0.f, 0, cornerText),
};
} // namespace

FxJHSCrayon::FxJHSCrayon() : RuveDriveChain(kParams) {
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    applyDefaults();
    // The knob glides start where the knobs are, so power-on has no bias sweep to thump with.
    m_prePos = m_preTarget;
    m_tiltPos = m_tiltTarget;
    // Comes last and leaves m_dirty set, so the first control step designs the tilt and pre-volume
    // filters even though the glides are already at rest.
    onSampleRateChanged();
}

void FxJHSCrayon::onSampleRateChanged() {
    setOversampling();
    const double os = double(m_factor) * double(dspRate());
    // The envelope is stepped on oversampled samples, so both times, 50 ms up and 220 ms down, are
    // converted at the oversampled rate.
    m_attack = float(1.0 - std::exp(-1.0 / (os * 0.05)));
    m_release = float(1.0 - std::exp(-1.0 / (os * 0.22)));
    m_dcIn.DCBlockSetFc(20.f);
    m_fizz.setHS(-16.f, 16000.f, 2.5f);
    m_postHp.setHPF(6.5f);
    m_dirty = true;
}

void FxJHSCrayon::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_preTarget = jhsTaper(v); break;
    case 1: m_tiltTarget = jhsTaper(v); break;
    case 2: m_vol.target = jhsVolume(0.7f * v); break;
    case 3:
        m_sw3 = v >= 0.5f;
        // The knob positions don't move with a switch, so without the flag the filters would keep
        // their old design.
        m_dirty = true;
        break;
    case 4:
        m_sw4 = v >= 0.5f;
        m_dirty = true;
        break;
    default: break;
    }
}

void FxJHSCrayon::updatePreVolKnob() {
    static const float ps[] = {0.f, 0.13f, 0.25f, 0.38f, 0.5f, 0.63f, 0.75f, 0.88f, 1.f};
    static const float G[] = {7.f, 10.f, 19.f, 22.f, 25.f, 32.f, 38.f, 46.f, 49.f};
    static const float h[] = {1.f, 1.f, 1.f, 0.5f, 0.f, -1.f, -2.f, -4.f, -6.f};
    static const float o[] = {0.f, -0.065f, -0.125f, -0.19f, -0.1f, 0.f, 0.405f, 1.f, 2.f};
    static const float b[] = {0.f, -0.13f, -0.25f, -0.38f, -0.5f, -0.63f, -0.75f, -1.f, -1.38f};
    const float p = m_prePos;
    m_gi.target = float(std::pow(10.0, double(piecewise(ps, G, 9, p)) / 20.0));
    m_shift = piecewise(ps, b, 9, p);
    m_offset = piecewise(ps, o, 9, p);
    m_preShelf.setHS(piecewise(ps, h, 9, p), 1500.f, 2.f);
}

// Designs the same four filters for one of two voicings, so a filter may be a peak in one and a
// shelf in the other. In the first, t = 0.5 leaves m_s1 and m_s2 at 0 dB. m_s3, m_s4 and
// m_switchedLevel are set here whether or not m_sw3 lets run use them.
void FxJHSCrayon::updateTiltKnob() {
    static const float ts[] = {0.f, 0.25f, 0.5f, 0.75f, 1.f};
    static const float aHs[] = {-4.f, -2.4f, 0.f, 2.1f, 3.2f};
    static const float aHz[] = {2300.f, 2000.f, 1650.f, 1300.f, 1100.f};
    static const float aPk[] = {3.9f, 2.75f, 0.f, -3.4f, -5.9f};
    static const float bHs[] = {-8.7f, -6.1f, -3.8f, -2.1f, 0.f};
    static const float bHz[] = {320.f, 360.f, 400.f, 350.f, 350.f};
    static const float bLs[] = {12.5f, 9.5f, 6.5f, 3.3f, 0.f};
    static const float bLsHz[] = {1050.f, 780.f, 600.f, 550.f, 550.f};
    const float t = m_tiltPos;
    if (modeA()) {
        m_s1.setHS(piecewise(ts, aHs, 5, t), piecewise(ts, aHz, 5, t), 3.2f);
        m_s2.setPK(piecewise(ts, aPk, 5, t), 280.f, 0.5f);
        m_s3.setHS(5.f, 4000.f, 1.5f);
        m_s4.setLS(-5.f, 1000.f, 2.f);
        // About -6 dB here and -2.5 dB in the other voicing, applied after m_s3 and m_s4.
        m_switchedLevel = 0.50118721f;
    } else {
        m_s1.setHS(piecewise(ts, bHs, 5, t), piecewise(ts, bHz, 5, t), 2.f);
        m_s2.setLS(piecewise(ts, bLs, 5, t), piecewise(ts, bLsHz, 5, t), 2.f);
        m_s3.setHP(0.f, 115.f, 0.5f);
        m_s4.setHS(4.f, 4000.f, 3.f);
        m_switchedLevel = 0.74989420f;
    }
}

void FxJHSCrayon::clearSignal() {
    for (FiltBiquad* f : {&m_fizz, &m_s1, &m_s2, &m_s3, &m_s4, &m_preShelf}) f->clear();
    m_dcIn.clear();
    m_postHp.clear();
    m_env = 0.f;
    updateTiltKnob();
    updatePreVolKnob();
}

void FxJHSCrayon::kernel(const float* in, float* out, int n) {
    DriveClassic::onControlGrid(
        m_phase, kControlSpan, n,
        [&] {
            // Both glides are stepped into their own variables first, so neither can be skipped by
            // a short-circuited condition. m_dirty is cleared after both updates have seen it.
            const bool tiltMoved = DriveClassic::glideKnob(m_tiltPos, m_tiltTarget);
            const bool preMoved = DriveClassic::glideKnob(m_prePos, m_preTarget);
            if (tiltMoved || m_dirty) updateTiltKnob();
            if (preMoved || m_dirty) updatePreVolKnob();
            m_dirty = false;
        },
        [&](int i, int len) { run(in + i, out + i, len); });
}

void FxJHSCrayon::run(const float* in, float* out, int n) {
    float* dry = m_dry.data;
    // Keep the copy ahead of any write to out, because in and out may be the same buffer and the
    // dry signal is needed again in the last line. n must fit the kMaxBlockSize samples reserved
    // in the constructor.
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    for (int i = 0; i < n; ++i) out[i] = dry[i] * m_gi.step();
    m_dcIn.DCBlockProcess(out, out, n);
    m_fizz.vDSP_process(out, out, n);
    // What the clipper gives for silence comes off here: the offset's DC would otherwise step
    // into the output high-pass at power-on and on every pre-volume move.
    const float rest = KneeClip::shape(m_offset) * 0.070794582f;
    oversample(out, n, [&](float* x, int m) {
        float e = m_env;
        for (int i = 0; i < m; ++i) {
            const float s = x[i] * 3.98107195f;
            const float a0 = std::fabs(s);
            e += (a0 - e) * (a0 > e ? m_attack : m_release);
            // The bias has a level-dependent and a fixed part: with m_shift = -0.5, m_offset =
            // -0.1 and e = 0.4 the signal is moved by -0.3. With s and e at zero, y is m_offset
            // and the result is exactly what rest removes.
            const float y = s + e * m_shift + m_offset;
            x[i] = KneeClip::shape(y) * 0.070794582f - rest;
        }
        m_env = e;
    });
    m_s1.vDSP_process(out, out, n);
    m_s2.vDSP_process(out, out, n);
    if (m_sw3) {
        m_s3.vDSP_process(out, out, n);
        m_s4.vDSP_process(out, out, n);
        for (int i = 0; i < n; ++i) out[i] *= m_switchedLevel;
    }
    m_postHp.HPF_Process(out, out, n);
    m_preShelf.vDSP_process(out, out, n);
    // The dry part, about -26 dB, is taken before the input gain and joins ahead of the volume, so
    // the volume knob scales both.
    for (int i = 0; i < n; ++i) out[i] = m_vol.step() * (out[i] + 0.05f * dry[i]);
}

OV_REGISTER_FX(FxJHSCrayon);
