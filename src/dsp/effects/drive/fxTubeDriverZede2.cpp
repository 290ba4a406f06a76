/*
 * Two drive effects share one pattern: filter and amplify at the host rate, shape the oversampled
 * signal with a biased curve, then remove DC once it is back in out. Knobs only write gains,
 * tapers and filter settings, which the kernels read on the next block. The booster differs on
 * reset, where its second DC blocker is primed from the curve's resting output instead of being
 * cleared.
 */
#include "dsp/effects/drive/fxTubeDriverZede2.h"

#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

fxBKTubeDriverZede2::fxBKTubeDriverZede2() : DriveFxBase(4) {
    m_curve.setPoly4Bias(1.f, 1.f, 0.2f, -0.61768f, 0.83328f, 0.47988397f, -1.7458496f, -1.4632617f, 0.82414556f,
                         1.0662631f);
    m_curve.poly4SetCurve(0);
    m_curve.setBias(0.25f);
    m_level.setType(3);
    onSampleRateChanged();
    applyDefaults({{3, 0.6f}, {1, 0.5f}, {2, 0.5f}, {0, 0.6f}});
}

void fxBKTubeDriverZede2::onSampleRateChanged() {
    setOversampling();
    m_inputHP.setHPF(1000.f);
    m_dcBlock.DCBlockSet(0.997f);
}

void fxBKTubeDriverZede2::reset() {
    DriveFxBase::reset();
    for (FiltOnePole* f : {&m_inputHP, &m_driveLP, &m_dcBlock}) f->clearState();
    m_treble.clearState();
    m_low.clearState();
}

void fxBKTubeDriverZede2::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    // The treble knob sets the shelf alone; the low peak follows knob 2 only.
    case 1: m_treble.setHS(10.f * v, 2000.f, 3.f); break;
    case 2: m_low.setPK(12.f * v + 4.f, 100.f - 40.f * v, 0.1f); break;
    case 3:
        // More drive also darkens the signal ahead of the curve: the default v = 0.6 gives 33.6 dB
        // and a low-pass at 5000 - 3800 * 0.6 = 2720 Hz.
        m_driveDb = 16.f * v + 24.f;
        m_driveLin = Zede2Laws::dbToGain(m_driveDb);
        m_driveLP.setLPF(5000.f - 3800.f * v);
        break;
    default: break;
    }
}

void fxBKTubeDriverZede2::kernel(const float* in, float* out, int n) {
    // The drive is applied while copying in to out, so the stages after it can work in place.
    for (int i = 0; i < n; ++i) out[i] = in[i] * m_driveLin;
    m_inputHP.HPF_Process(out, out, n);
    m_driveLP.LPF_Process(out, out, n);
    float* os = upSample(out, n);
    m_curve.vDSP_poly4BiasProcess(os, os, n * m_factor);
    downSample(out, n);
    m_dcBlock.DCBlockProcess(out, out, n);
    for (int i = 0; i < n; ++i) out[i] *= m_postGain;
    m_treble.vDSP_process(out, out, n);
    m_low.vDSP_process(out, out, n);
    m_level.process(out, out, unsigned(n));
    for (int i = 0; i < n; ++i) out[i] *= m_outputGain;
}

FxTrebleBoosterZede2::FxTrebleBoosterZede2() : DriveFxBase(1) {
    TubeCurve::setRationalBias(m_curve, 1.9952623f);
    m_boost.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}});
}

void FxTrebleBoosterZede2::onSampleRateChanged() {
    setOversampling();
    m_dc1.DCBlockSet(0.997f);
    m_dc2.DCBlockSet(0.997f);
    // The peak takes the input itself: a high-pass ahead of it would reach nothing.
    m_peak.setPK(18.f, 1000.f, 0.7f);
}

void FxTrebleBoosterZede2::reset() {
    DriveFxBase::reset();
    m_dc1.clearState();
    m_peak.clearState();
    // The rest value has to come from the same curve call that kernel uses. If the two differed,
    // the blocker would start from the wrong level and the first block would carry a step.
    const float rest = restThroughFrame([&](float* x, int m) { m_curve.vDSP_rationalBiasProcess(x, x, m); });
    primeRest(m_dc2, rest, true);
}

void FxTrebleBoosterZede2::applyKnob(int index, float v) {
    // Above 0.2 the travel is compressed, with no jump at the join: v = 0.6 gives 0.2 + 0.625 *
    // 0.4 = 0.45, and v = 1 gives 0.7.
    if (index == 0) m_boost.setKnob(v <= 0.2f ? v : 0.2f + 0.625f * (v - 0.2f));
}

void FxTrebleBoosterZede2::kernel(const float* in, float* out, int n) {
    m_peak.vDSP_process(in, out, n);
    m_boost.process(out, out, unsigned(n));
    m_dc1.DCBlockProcess(out, out, n);
    float* os = upSample(out, n);
    m_curve.vDSP_rationalBiasProcess(os, os, n * m_factor);
    downSample(out, n);
    m_dc2.DCBlockProcess(out, out, n);
}

OV_REGISTER_FX(fxBKTubeDriverZede2);
OV_REGISTER_FX(FxTrebleBoosterZede2);
