/*
 * Distorts a block with a polynomial curve whose bias follows the signal level, then applies a
 * three-filter tone control and the output level. Fixed filters remove sub-bass and emphasise the
 * rest before the oversampled section. Tone glides in the control callback and drive glides per
 * oversampled sample, both toward targets set by applyKnob.
 */
#include "dsp/effects/drive_classic/Zede2Drives.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f, 2),
    DSPLib::knob(L"1", 0.5f, 1),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

FxDsOneZede2::FxDsOneZede2() : RuveDriveChain(kParams) {
    onSampleRateChanged();
    m_curve.setPoly4Bias(1.f, 0.15848932f, 0.2f, -0.55f, 0.615f, 0.f, 0.f, 0.f, 0.f, 0.f);
    m_curve.poly4SetCurve(4);
    m_curve.setBias(0.15f);
    m_level.setType(3);
    applyDefaults();
}

void FxDsOneZede2::onSampleRateChanged() {
    setOversampling();
    // One millisecond at twice the sample rate: at 48 kHz that is 96 samples and a coefficient of
    // about 0.0104.
    m_envCoef = float(1.0 - std::exp(-1.0 / (2.0 * double(dspRate()) * 0.001)));
    // This filter runs on oversampled samples, so its corner is scaled down: with a factor of 2 it
    // is designed for 36 Hz and lands at 72 Hz.
    m_osHp.setHPF(72.f / float(m_factor));
    m_subCut.setLS(-40.f, 40.f, 2.f);
    m_gainShelf.setHS(35.f, 40.f, 2.f);
    m_lowBump.setPK(9.f, 100.f, 0.6f);
    m_fizz.setPK(-15.f, 16000.f, 0.7f);
    m_dcIn.DCBlockSetFc(20.f);
    m_dcOut.DCBlockSetFc(20.f);
    for (int i : {2, 1, 0}) reapply(i);
    designTone();
}

void FxDsOneZede2::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    case 1: m_toneT = v; break;
    case 2:
        // Drive spans -9 to +17.5 dB while the bias share falls from 0.2 to 0.01. At v = 0.6 that
        // is 6.9 dB, about 2.21 times, with a share of 0.086.
        m_distT = float(std::pow(10.0, (26.5 * double(v) - 9.0) / 20.0));
        m_shift = 0.2f - 0.19f * v;
        break;
    default: break;
    }
}

// Low and high shelves tilt in opposite directions, and a is a triangle that deepens the mid cut
// toward the centre. At t = 0.5 the shelves are flat and the cut is 4.8 dB at 500 Hz; at t = 0 the
// cut is gone, with lows at +5.5 dB and highs at -5.5 dB.
void FxDsOneZede2::designTone() {
    const float t = m_tone, a = t < 0.5f ? 2.f * t : 2.f - 2.f * t;
    m_toneMid.setPK(-4.8f * a, 750.f - 500.f * t, 0.7f);
    m_toneLow.setLS(5.5f - 11.f * t, 500.f, 3.f);
    m_toneHigh.setHS(11.f * t - 5.5f, 600.f + 400.f * t, 2.f);
}

void FxDsOneZede2::clearSignal() {
    for (FiltBiquad* f : {&m_subCut, &m_gainShelf, &m_lowBump, &m_fizz, &m_toneMid, &m_toneLow, &m_toneHigh}) f->clear();
    m_dcIn.clear();
    m_osHp.clear();
    m_dcOut.clear();
    m_env = 0.f;
    // The knobs' glides end: a power cycle starts where a fresh pedal settles.
    m_tone = m_toneT;
    m_dist = m_distT;
}

void FxDsOneZede2::kernel(const float* in, float* out, int n) {
    controlled(in, out, n,
               [&] {
                   const float t = m_tone + (m_toneT - m_tone) * 0.01f;
                   // Once the glide's step is too small to change the float, the three filters are
                   // no longer redesigned.
                   if (t != m_tone) {
                       m_tone = t;
                       designTone();
                   }
               },
               [&](const float* x, float* y, int m) {
                   m_dcIn.DCBlockProcess(x, y, m);
                   for (FiltBiquad* f : {&m_subCut, &m_gainShelf, &m_lowBump, &m_fizz}) f->vDSP_process(y, y, m);
                   oversample(y, m, [&](float* s, int k) {
                       float g = m_dist, e = m_env;
                       for (int i = 0; i < k; ++i) {
                           g += (m_distT - g) * 0.001f;
                           const float v = s[i] * g;
                           // The envelope tracks the rectified signal scaled by m_shift and is
                           // subtracted below, so louder playing pushes the curve's operating
                           // point further down; in silence it decays to zero.
                           e += (std::fabs(v) * m_shift - e) * m_envCoef;
                           s[i] = v - e;
                       }
                       m_dist = g;
                       m_env = e;
                       m_curve.vDSP_poly4BiasProcess(s, s, k);
                       // The curve's rest value at silence comes off here, sparing the high-pass a step.
                       const float rest = m_curve.poly4BiasValue(0.f);
                       for (int i = 0; i < k; ++i) s[i] -= rest;
                       m_osHp.HPF_Process(s, s, k);
                   });
                   for (FiltBiquad* f : {&m_toneMid, &m_toneLow, &m_toneHigh}) f->vDSP_process(y, y, m);
                   m_dcOut.DCBlockProcess(y, y, m);
                   m_level.process(y, y, unsigned(m));
                   // About +9 dB of make-up gain.
                   for (int i = 0; i < m; ++i) y[i] *= 2.8184f;
               });
}

OV_REGISTER_FX(FxDsOneZede2);
