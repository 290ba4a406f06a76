/*
 * A block runs through one fixed chain: the gain stage reads in, each later stage works in place
 * on out, and only the rational curve sees the oversampled buffer. applyKnob sets the tapers and
 * the three knob-driven peaks, while onSampleRateChanged sets the fixed filters, so the
 * constructor calls that before the defaults.
 */
#include "dsp/effects/drive/fxShredMaster.h"

#include "dsp/effects/drive/ShredMasterCurve.h"
#include "dsp/framework/FxRegistry.h"

fxShredMaster::fxShredMaster() : DriveFxBase(5) {
    ShredMasterCurve::set(m_curve);
    m_level.setType(3);
    m_gain.setType(1);
    onSampleRateChanged();
    applyDefaults({{1, 0.5f}, {3, 0.5f}, {0, 0.6f}, {2, 0.5f}, {4, 0.6f}});
}

void fxShredMaster::onSampleRateChanged() {
    setOversampling();
    m_inputHP.setHPF(154.f);
    m_dcBlock.DCBlockSet(0.997f);
    m_voicing.setPK(-6.f, 500.f, 1.f);
    applyAgain({1, 3, 0, 2, 4});
}

void fxShredMaster::reset() {
    DriveFxBase::reset();
    m_dcBlock.clearState();
    for (FiltBiquad* f : {&m_bass, &m_treble, &m_voicing, &m_contour}) f->clearState();
    m_inputHP.clearState();
}

void fxShredMaster::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gain.setKnob(v); break;
    // Mid-travel is flat: v = 0.5 gives 18 * 0.5 - 9 = 0 dB, and the ends give -9 and +9 dB.
    case 1: m_bass.setPK(18.f * v - 9.f, 120.f, 1.f); break;
    case 2: m_contour.setPK(-9.f * v, 1000.f, 1.f); break;
    case 3: m_treble.setPK(18.f * v - 9.f, 3500.f, 1.f); break;
    case 4: m_level.setKnob(v); break;
    default: break;
    }
}

void fxShredMaster::kernel(const float* in, float* out, int n) {
    m_gain.process(in, out, unsigned(n));
    m_inputHP.HPF_Process(out, out, n);
    float* os = upSample(out, n);
    // The curve must cover n * m_factor samples and finish before downSample brings the result
    // back into out.
    ShredMasterCurve::process(m_curve, os, n * m_factor);
    downSample(out, n);
    m_dcBlock.DCBlockProcess(out, out, n);
    m_bass.vDSP_process(out, out, n);
    m_treble.vDSP_process(out, out, n);
    m_voicing.vDSP_process(out, out, n);
    m_contour.vDSP_process(out, out, n);
    m_level.process(out, out, unsigned(n));
    for (int i = 0; i < n; ++i) out[i] *= m_outputGain;
}

OV_REGISTER_FX(fxShredMaster);
