/*
 * Colours the input with equalisers and two cascaded curves, then mixes the untouched input back
 * in. applyKnob() designs the filters directly, but for drive, blend and level it stores targets:
 * kernel() moves the curve gains once per control span, and blend and level on each sample. DC
 * blockers between the curves and after them keep the DC made by the bias from passing on.
 */
#include "dsp/effects/drive/fxPSA1.h"

#include <cstring>

#include "dsp/effects/drive/RuveDriveGainTables.h"
#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

fxPSA1::fxPSA1() : DriveFxBase(11) {
    // kernel() copies the whole block here, so a block must not exceed kMaxBlockSize samples.
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    setControlSpan(128); // the curve gains step once per span, whatever the host's block length
    for (AudioNonLinearCurve* c : {&m_curve1, &m_curve2}) {
        c->setPoly4Bias(1.f, 1.f, 0.1f, -1.f, 1.f, 0.f, 1.f, 0.f, 0.f, 0.f);
        c->poly4SetCurve(0); // the first preset tube, its DC corrected at the bias of 0.1
    }
    for (FiltOnePole& s : m_gainSmooth) s.setSmoothCoeff(0.5f);
    m_biasSmooth.setSmoothCoeff(0.1f);
    // Starts at the value kernel() smooths towards, so the bias has no glide at the start.
    m_biasSmooth.setSmoothState(0.1f);
    m_gainKnob.setKnobData(RuveDriveTables::gainJCM800_44);
    applyDefaults({{0, 0.6f}, {1, 0.25f}, {2, 0.4f}, {3, 0.7f}, {4, 0.3f}, {5, 0.6f}, {9, 1.f}, {6, 0.5f}, {7, 0.5f},
                   {8, 0.3f}, {10, 0.5f}});
    onSampleRateChanged();
    applyAgain({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

void fxPSA1::onSampleRateChanged() {
    setOversampling();
    m_dc1.DCBlockSetFc(30.f);
    // Runs at twice the rate: designed at 15 Hz to act at 30 Hz.
    m_dc2.DCBlockSetFc(30.f / float(m_factor));
    m_dc3.DCBlockSetFc(30.f);
    m_gainKnob.setKnobData(RuveDriveTables::gainJCM800_44); // the same table at every rate
}

void fxPSA1::reset() {
    DriveFxBase::reset();
    m_gainKnob.clearState();
    m_gainKnob.snapToTargets();
    for (FiltOnePole* f : {&m_dc1, &m_dc2, &m_dc3}) f->clearState();
    for (FiltBiquad* f : {&m_highPass, &m_low, &m_mid1, &m_mid2, &m_postLow, &m_postHigh, &m_lowPass}) f->clearState();
}

void fxPSA1::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1: m_highPass.setHP(0.f, 22.f + 180.f * v, 0.7f); break;
    // Knobs 2 to 4 span -6 dB to +12 dB and are flat at 1/3, not at the centre; knobs 6 and 7 span
    // -12 dB to +12 dB and are flat at 0.5.
    case 2: m_low.setLS(18.f * v - 6.f, 200.f, 2.f); break;
    case 3: m_mid1.setPK(18.f * v - 6.f, 800.f, 1.f); break;
    case 4: m_mid2.setPK(18.f * v - 6.f, 1500.f, 2.f); break;
    case 5:
        // At the default 0.6 the pre-gains aim at -1.8 dB and 5.4 dB; the post-gains stay at 0 dB
        // and 13 dB whatever the knob.
        m_gainTarget[0] = KnobLaw::dbToGainPrecise(12.0 * double(v) - 9.0);
        m_gainTarget[1] = KnobLaw::dbToGainPrecise(24.0 * double(v) - 9.0);
        m_gainTarget[2] = 1.f;
        m_gainTarget[3] = KnobLaw::dbToGainPrecise(13.0);
        break;
    case 6: m_postLow.setLS(24.f * v - 12.f, 150.f, 3.f); break;
    case 7: m_postHigh.setHS(24.f * v - 12.f, 3000.f, 3.f); break;
    case 8: m_lowPass.setLP(0.f, 2000.f + 8000.f * v, 1.f); break;
    case 9: m_blendTarget = v; break;
    case 10: m_levelTarget = KnobLaw::dbToGainPrecise(24.0 * double(v) - 12.0); break;
    default: break;
    }
}

void fxPSA1::kernel(const float* in, float* out, int n) {
    std::memcpy(m_dry.data, in, sizeof(float) * size_t(n));
    const float* dry = m_dry.data;
    if (controlDue()) {
        const float bias = m_biasSmooth.processSmooth(0.1f);
        m_curve1.setBias(bias);
        m_curve2.setBias(bias);
        float g[4];
        for (int k = 0; k < 4; ++k) g[k] = m_gainSmooth[k].processSmooth(m_gainTarget[k]);
        m_curve1.setPreGain(g[0]);
        m_curve2.setPreGain(g[1]);
        m_curve1.setPostGain(g[2]);
        m_curve2.setPostGain(g[3]);
    }

    m_gainKnob.process(dry, out, unsigned(n));
    for (FiltBiquad* f : {&m_highPass, &m_low, &m_mid1, &m_mid2}) f->vDSP_process(out, out, n);
    m_dc1.DCBlockProcess(out, out, n);
    float* os = upSample(out, n);
    const int m = n * m_factor;
    m_curve1.vDSP_poly4BiasProcess(os, os, m);
    // The biased curve makes DC; left in, it would shift the operating point of the second curve.
    m_dc2.DCBlockProcess(os, os, m);
    m_curve2.vDSP_poly4BiasProcess(os, os, m);
    downSample(out, n);
    m_dc3.DCBlockProcess(out, out, n);
    for (FiltBiquad* f : {&m_postLow, &m_postHigh, &m_lowPass}) f->vDSP_process(out, out, n);
    for (int i = 0; i < n; ++i) {
        // Both start at 0, so a new instance fades in from silence. A blend of 0.25 gives a
        // quarter processed signal and three quarters input.
        m_blend = Zede2Laws::smoothPrecise(m_blend, m_blendTarget, 0.01);
        m_level = Zede2Laws::smoothPrecise(m_level, m_levelTarget, 0.01);
        out[i] = (m_blend * out[i] + (1.f - m_blend) * dry[i]) * m_level;
    }
}

OV_REGISTER_FX(fxPSA1);
