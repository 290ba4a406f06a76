/*
 * Drives a fixed overdrive curve with a variable input gain, then shapes and levels the result.
 * Lows are reduced by a 150 Hz high-pass and an 8 dB shelf cut before the curve, so they distort
 * less. The DC blocker, 1200 Hz low-pass, treble shelf and output level come after it.
 */
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

fxKlonCentaur::fxKlonCentaur() : RuveDriveChain(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 2.f, 0.5f);
    m_gain.setType(3);
    m_output.setType(3);
    applyDefaults();
    onSampleRateChanged();
}

void fxKlonCentaur::onSampleRateChanged() {
    setOversampling();
    m_hp.setHP(0.f, 150.f, 0.7f);
    m_lowCut.setLS(-8.f, 1000.f, 4.f);
    m_dc.DCBlockSetFc(20.f);
    m_lp.setLPF(1200.f);
}

void fxKlonCentaur::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gain.setKnob(v); break;
    // Linear in dB around a flat centre: 0 gives -8 dB, 0.5 gives 0 dB and 1 gives +8 dB.
    case 1: m_treble.setHS(16.f * v - 8.f, 1000.f, 4.f); break;
    case 2: m_output.setKnob(v); break;
    default: break;
    }
}

void fxKlonCentaur::kernel(const float* in, float* out, int n) {
    m_gain.process(in, out, unsigned(n));
    m_hp.process(out, out, n);
    m_lowCut.process(out, out, n);
    oversample(out, n, [&](float* x, int m) { DriveClassic::overdriveCurve(m_curve, x, m); });
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_treble.process(out, out, n);
    m_output.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxKlonCentaur);
