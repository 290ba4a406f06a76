/*
 * Two fuzz effects run the same kind of chain: filters at the host rate, upsampling, a waveshaper
 * working in place on the oversampled buffer, downsampling, then output filtering and the volume
 * taper. The first shaper moves its operating point with an envelope, so reset() has to bring that
 * state and the output high-pass into step. The second uses a fixed offset, and its tone knob just
 * stores a target that kernel() approaches once per control span.
 */
#include "dsp/effects/drive/fxFuzzPairZede2.h"

#include <cmath>

#include "dsp/framework/FxRegistry.h"

fxFuzzBasicZede2::fxFuzzBasicZede2() : DriveFxBase(2) {
    m_volume.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.5f}, {1, 0.5f}});
}

void fxFuzzBasicZede2::onSampleRateChanged() {
    setOversampling();
    m_toneHz = 3000.f;
    m_toneLP.setLPF(m_toneHz);
    m_env.setTime(0.001, m_factor, LibCommon::sampleRate);
    m_inputHP.setHPF(20.f);
    m_outputHP.setHPF(31.f);
}

void fxFuzzBasicZede2::reset() {
    DriveFxBase::reset();
    m_env.env = 0.f;
    for (FiltOnePole* f : {&m_inputHP, &m_toneLP}) f->clearState();
    // The shaper leaves a constant at rest, which the output high-pass starts settled on.
    primeRest(m_outputHP, restThroughFrame([&](float* x, int m) { shape(x, m); }), false);
    // Priming runs shape(), which advances the envelope, so it is cleared a second time.
    m_env.env = 0.f;
}

void fxFuzzBasicZede2::applyKnob(int index, float v) {
    if (index == 0) {
        m_volume.setKnob(v);
    } else if (index == 1) {
        const float p = Zede2Laws::softStart(v);
        m_g1 = Zede2Laws::dbToGain(12.f * p);
        m_g2 = KnobLaw::dbToGainPrecise((19.5 * double(v) - 5.0));
        // More fuzz lowers the corner: 5000 Hz at p = 0, 3000 Hz at p = 1.
        m_toneHz = (1.f - p) * 2000.f + 3000.f;
        m_toneLP.setLPF(m_toneHz);
    }
}

void fxFuzzBasicZede2::shape(float* os, int m) {
    for (int i = 0; i < m; ++i) {
        const float x = os[i] * m_g1;
        const float e = m_env.next(x) * 1.6352f;
        const float y = x + e / (e + 1.f);
        // Limits the input to both rationals: 0.32 comes out near 0.187 and -0.384 near -0.225.
        // The two pieces meet at c = 0 with about 0.0148, the constant that the output high-pass
        // removes.
        const float c = double(y) > 0.32 ? 0.32f : (double(y) < -0.384 ? -0.384f : y);
        if (c >= 0.f)
            os[i] = (0.16036814f * c * c + 0.010609055f * c + 0.00053892646f) / (c * c - 0.064329445f * c + 0.021353107f) -
                    0.010464087f;
        else
            os[i] = (0.014036515f * c * c + 0.13065125f * c + 0.0019958173f) / (c * c + 0.2027096f * c + 0.13508347f);
    }
}

void fxFuzzBasicZede2::kernel(const float* in, float* out, int n) {
    m_inputHP.HPF_Process(in, out, n);
    m_toneLP.LPF_Process(out, out, n);
    float* os = upSample(out, n);
    shape(os, n * m_factor);
    downSample(out, n);
    m_outputHP.HPF_Process(out, out, n);
    for (int i = 0; i < n; ++i) {
        const double x = double(out[i]) * m_g2;
        const double a = std::fabs(x);
        // An a of 0.1 gives 0.4, and the result approaches 0.8 for large input; the 0.1 also keeps
        // the division defined at a = 0.
        const double y = 0.8 * a / (a + 0.1);
        out[i] = float(x < 0.0 ? -y : y);
    }
    m_volume.process(out, out, unsigned(n));
}

fxHarmonixBigMuffZede2::fxHarmonixBigMuffZede2() : DriveFxBase(3) {
    setControlSpan(128); // the tone glides once per span, whatever the host's block length
    m_volume.setType(3);
    onSampleRateChanged();
    applyDefaults({{2, 0.6f}, {1, 0.5f}, {0, 0.5f}});
    updateToneKnob();
}

void fxHarmonixBigMuffZede2::onSampleRateChanged() {
    setOversampling();
    m_inputLP.setLPF(1200.f);
    // Runs on the oversampled signal: designed at 500 Hz / factor to act at 500 Hz.
    m_innerShelf.setHS(-3.f, 500.f / float(m_factor), 4.f);
    m_inputHP.setHP(-12.f, 150.f, 0.7f);
    m_dc1.DCBlockSetFc(20.f);
    m_dc2.DCBlockSetFc(20.f);
    updateToneKnob();
}

void fxHarmonixBigMuffZede2::reset() {
    DriveFxBase::reset();
    for (FiltOnePole* f : {&m_dc1, &m_dc2, &m_inputLP}) f->clearState();
    for (FiltBiquad* f : {&m_inputHP, &m_innerShelf, &m_toneLow, &m_toneHigh, &m_toneMid}) f->clearState();
    // Switched on, the pedal sounds at its tone setting; the slow glide is for knob moves.
    m_tone = m_toneTarget;
    updateToneKnob();
}

void fxHarmonixBigMuffZede2::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_volume.setKnob(v); break;
    case 1: m_toneTarget = v; break;
    case 2: m_sustain = Zede2Laws::dbToGain(34.f * Zede2Laws::softStart(v) + 40.f); break;
    default: break;
    }
}

// w is a triangle, 0 at both ends and 1 in the middle. At t = 0 the low shelf is at +6 dB and the
// high shelf at -6 dB, t = 1 swaps them, and at t = 0.5 both are flat while the peak filter cuts 6
// dB at 1000 Hz.
void fxHarmonixBigMuffZede2::updateToneKnob() {
    const float t = m_tone;
    const float w = t < 0.5f ? 2.f * t : 2.f - 2.f * t;
    m_toneMid.setPK(-6.f * w, 1400.f - 800.f * t, 1.f);
    m_toneLow.setLS(12.f * (1.f - t) - 6.f, 1300.f, 3.f);
    m_toneHigh.setHS(12.f * t - 6.f, 400.f * t + 600.f, 3.f);
}

void fxHarmonixBigMuffZede2::kernel(const float* in, float* out, int n) {
    if (controlDue()) {
        m_tone = Zede2Laws::smooth(m_tone, m_toneTarget, 0.01f);
        updateToneKnob();
    }
    m_dc1.DCBlockProcess(in, out, n);
    m_inputHP.vDSP_process(out, out, n);
    m_inputLP.LPF_Process(out, out, n);
    float* os = upSample(out, n);
    for (int i = 0; i < n * m_factor; ++i) {
        // The offset is added after the sustain gain, so its size does not follow that knob. With
        // silence x is 0.05 and the output about 0.024, a constant that m_dc2 takes out later.
        const double x = double(os[i] * m_sustain + m_offset);
        os[i] = float(0.5 * x / (1.0 + std::fabs(x)));
    }
    m_innerShelf.vDSP_process(os, os, n * m_factor);
    downSample(out, n);
    m_toneMid.vDSP_process(out, out, n);
    m_toneLow.vDSP_process(out, out, n);
    m_toneHigh.vDSP_process(out, out, n);
    m_dc2.DCBlockProcess(out, out, n);
    m_volume.process(out, out, unsigned(n));
    for (int i = 0; i < n; ++i) out[i] *= 1.4125f;
}

OV_REGISTER_FX(fxFuzzBasicZede2);
OV_REGISTER_FX(fxHarmonixBigMuffZede2);
