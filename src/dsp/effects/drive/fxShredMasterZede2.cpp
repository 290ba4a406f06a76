/*
 * The input is narrowed by two one-pole filters, scaled by a plain linear gain, shaped while
 * oversampled, and then equalised and levelled in place on out. applyKnob computes m_gainLin and
 * the knob-driven filters, and kernel only reads them, so a new gain holds from the next block on
 * without a glide. The fixed filters come from onSampleRateChanged.
 */
#include "dsp/effects/drive/fxShredMasterZede2.h"

#include "dsp/effects/drive/ShredMasterCurve.h"
#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

fxShredMasterZede2::fxShredMasterZede2() : DriveFxBase(5) {
    ShredMasterCurve::set(m_curve);
    m_level.setType(3);
    onSampleRateChanged();
    applyDefaults({{1, 0.5f}, {3, 0.5f}, {0, 0.6f}, {2, 0.5f}, {4, 0.6f}});
}

void fxShredMasterZede2::onSampleRateChanged() {
    setOversampling();
    m_dcBlock.DCBlockSet(0.997f);
    m_inputLP.setLPF(1200.f);
    m_inputHP.setHPF(1000.f);
    m_voicing.setLS(-3.5f, 4000.f, 2.5f);
    applyAgain({1, 3, 0, 2, 4});
}

void fxShredMasterZede2::reset() {
    DriveFxBase::reset();
    m_dcBlock.clearState();
    for (FiltBiquad* f : {&m_bass, &m_treble, &m_voicing, &m_contour}) f->clearState();
    m_inputLP.clearState();
    m_inputHP.clearState();
}

void fxShredMasterZede2::applyKnob(int index, float v) {
    switch (index) {
    case 0:
        // The taper is stretched over 38 dB and ends at unity: a taper value of 0 gives -38 dB and
        // 1 gives 0 dB.
        m_gainDb = 38.f * Zede2Laws::fastStart(v) - 38.f;
        m_gainLin = Zede2Laws::dbToGain(m_gainDb);
        break;
    case 1: m_bass.setLS(8.f * v - 22.f, 100.f, 2.f); break;
    case 2:
        // The two halves meet at v = 0.5, where both give -3.5 dB at 300 Hz with a width of 0.2.
        // The upper half then falls faster, to -20 dB at 700 Hz with 0.6 at v = 1. Changing one
        // half's end values alone would make the knob jump at its middle.
        if (v < 0.5f) {
            m_contour.setPK(-2.f - 3.f * v, 200.f + 200.f * v, 0.2f);
        } else {
            const float t = 2.f * (v - 0.5f);
            m_contour.setPK(-3.5f - 16.5f * t, 300.f + 400.f * t, 0.2f + 0.4f * t);
        }
        break;
    case 3: m_treble.setHS(12.f * v - 12.f, 2000.f, 2.f); break;
    case 4: m_level.setKnob(v); break;
    default: break;
    }
}

void fxShredMasterZede2::kernel(const float* in, float* out, int n) {
    m_inputLP.LPF_Process(in, out, n);
    m_inputHP.HPF_Process(out, out, n);
    for (int i = 0; i < n; ++i) out[i] *= m_gainLin;
    float* os = upSample(out, n);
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

OV_REGISTER_FX(fxShredMasterZede2);
