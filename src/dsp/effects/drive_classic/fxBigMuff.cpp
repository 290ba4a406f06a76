/*
 * Amplifies the input, limits its band, clips it and then filters the result before the tone and
 * volume stages. The sustain stage reads in and writes out, and the later stages work in place on
 * out. The knobs set only sustain, tone and volume, while the fixed filters depend on the sample
 * rate alone.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

fxBigMuff::fxBigMuff() : FirstGenDrive(kParams) {
    // Twice the numerator of the common overdrive curve over its denominator.
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f, 1.f, -0.28295422f);
    m_tone.setTable(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void fxBigMuff::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(20.f);
    // This low-pass sits before the clipper and softens what gets clipped; m_lp1 and m_lp2 smooth
    // the harmonics made by the clipping.
    m_preLp.setLPF(1500.f);
    m_dc.DCBlockSet(0.997f);
    m_lp1.setLPF(2000.f);
    m_lp2.setLPF(3100.f);
    DriveClassic::buildMuffToneTable(m_table, tableRate());
}

void fxBigMuff::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_volume.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_sustain.setKnob(v); break;
    default: break;
    }
}

void fxBigMuff::kernel(const float* in, float* out, int n) {
    m_sustain.process(in, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    m_preLp.LPF_Process(out, out, n);
    shape(out, n);
    // Removes any constant offset the curve leaves, before the remaining filters and gains.
    m_dc.DCBlockProcess(out, out, n);
    m_lp1.LPF_Process(out, out, n);
    m_lp2.LPF_Process(out, out, n);
    m_tone.process(out, out, n);
    m_volume.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxBigMuff);
