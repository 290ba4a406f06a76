/*
 * Soft-clips the input between two sets of filters whose depth follows the gain knob, so one
 * control moves pre-gain, make-up and tone together. Gain and treble knobs set targets; the
 * control step in kernel glides the current values toward them and recomputes what depends on
 * them. The output knob goes straight to its own taper.
 */
#include "dsp/effects/drive_classic/Zede2Drives.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.5f),
};
} // namespace

fxKlonCentaurZede2::fxKlonCentaurZede2() : RuveDriveChain(kParams) {
    m_output.setType(3);
    applyDefaults();
    // The gain starts where its knob is: the output taper already fades a new instance in, and a
    // drive creeping up from nothing over seconds would sound like a fault.
    m_gain = m_gainT;
    // Must follow the line above, because the filters are designed from the current gain and not
    // from its target.
    onSampleRateChanged();
}

// Quartic from knob position to dB, with quarter turns at about 0, 25, 36, 45 and 52 dB.
float fxKlonCentaurZede2::gainDb(float g) {
    const double x = g;
    const double p = 2.99999999999999 * x - 5.692307692307664 * x * x + 6.153846153846124 * x * x * x -
                     2.461538461538451 * x * x * x * x;
    return float(52.0 * p);
}

void fxKlonCentaurZede2::onSampleRateChanged() {
    setOversampling();
    m_lp.setLPF(4500.f);
    m_dc.DCBlockSet(0.997f);
    reapply(0);
    reapply(1);
    updateGainKnob();
    updateTrebleKnob();
}

void fxKlonCentaurZede2::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainT = v; break;
    case 1: m_trebleT = v; break;
    case 2: m_output.setKnob(v); break;
    default: break;
    }
}

void fxKlonCentaurZede2::updateGainKnob() {
    const float g = m_gain, G = gainDb(g);
    m_pre = float(std::pow(10.0, G / 20.0));
    // Up to 14 dB the factor after the clipper cancels the pre-gain. Beyond that it stays at
    // 0.1995, which is -14 dB, so the two pieces meet without a step and further gain adds drive.
    m_post = G <= 14.f ? float(std::pow(10.0, -G / 20.0)) : 0.19952624f;
    // Takes back up to 3 dB over the upper half of the knob: 0.75 gives -1.5 dB.
    m_trim = g > 0.5f ? float(std::pow(10.0, -3.0 * 2.0 * (g - 0.5) / 20.0)) : 1.f;
    // These two cuts reach full depth at 0.4, where the next pair starts and grows to full at 1.
    // At 0.7, m is 0.5, giving -3.75 dB and -6 dB.
    const float k = std::min(2.5f * g, 1.f);
    m_presence.setHS(-25.f * k, 3000.f, 2.f);
    m_lowShelf.setLS(-20.f * k, 240.f, 2.15f);
    const float m = g > 0.4f ? (g - 0.4f) * 1.6666666f : 0.f;
    m_lowCut.setLS(-7.5f * m, 350.f, 4.f);
    m_topCut.setPK(-12.f * m, 16000.f, 0.2f);
}

void fxKlonCentaurZede2::updateTrebleKnob() {
    const float t = m_treble;
    // Gain, corner and slope move together: 0 gives -7.4 dB at 800 Hz, 0.5 gives 4.825 dB at 900
    // Hz.
    m_trebleShelf.setHS(24.45f * t - 7.4f, 1000.f - 200.f * (1.f - t), 1.75f + 0.5f * (1.f - t));
}

void fxKlonCentaurZede2::clearSignal() {
    for (FiltBiquad* f : {&m_lowShelf, &m_lowCut, &m_topCut, &m_presence, &m_trebleShelf}) f->clear();
    m_dc.clear();
    m_lp.clear();
    // The knobs' glides end: a power cycle starts where a fresh pedal settles.
    m_gain = m_gainT;
    m_treble = m_trebleT;
}

void fxKlonCentaurZede2::kernel(const float* in, float* out, int n) {
    controlled(in, out, n,
               [&] {
                   // Each control step covers 1% of the remaining distance, about 63% after 100
                   // steps. Once a step is too small to change the float, the comparison fails and
                   // the costly redesign is skipped.
                   const float t = m_treble + (m_trebleT - m_treble) * 0.01f;
                   if (t != m_treble) {
                       m_treble = t;
                       updateTrebleKnob();
                   }
                   const float g = m_gain + (m_gainT - m_gain) * 0.01f;
                   if (g != m_gain) {
                       m_gain = g;
                       updateGainKnob();
                   }
               },
               [&](const float* x, float* y, int m) {
                   for (int i = 0; i < m; ++i) y[i] = x[i] * m_pre;
                   m_lowShelf.vDSP_process(y, y, m);
                   for (int i = 0; i < m; ++i) y[i] *= 0.944061f;
                   m_lowCut.vDSP_process(y, y, m);
                   m_topCut.vDSP_process(y, y, m);
                   const float post = m_post;
                   oversample(y, m, [post](float* s, int k) {
                       for (int i = 0; i < k; ++i) s[i] = DriveClassic::softClip09(s[i]) * post;
                   });
                   m_dc.DCBlockProcess(y, y, m);
                   m_presence.vDSP_process(y, y, m);
                   m_lp.LPF_Process(y, y, m);
                   m_trebleShelf.vDSP_process(y, y, m);
                   m_output.process(y, y, unsigned(m));
                   for (int i = 0; i < m; ++i) y[i] *= m_trim * 4.91f;
               });
}

OV_REGISTER_FX(fxKlonCentaurZede2);
