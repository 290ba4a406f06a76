#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/modulation/ModulationUtil.h"

// Drive front end of the ring modulator and the multi-stage phaser: a gliding input gain, a
// 20 Hz first-order high-pass and a fixed quartic waveshaper whose clamps sit at the curve's
// turning points (so the shaped output inverts the signal and stays within -1.13..0.57).
// Works from the caller's input into its own buffer, so the input stays intact.
class PolyDriveFrontEnd {
public:
    PolyDriveFrontEnd() {
        m_curve.setPoly4Bias(0.5f, 2.f, 0.f, -0.4534f, 0.4966f, 0.35f, -1.3f, -1.1f, 1.8f, 2.1659999f);
        design();
    }
    // The high-pass for the current LibCommon::sampleRate.
    void design() { m_hp.setHPF(20.f); }
    void clear() { m_hp.clearState(); }
    void setGainTarget(float g) { m_gainTarget = g; }
    float gainTarget() const { return m_gainTarget; }
    float gain() const { return m_gain; }
    void settle() { m_gain = m_gainTarget; }

    // n samples of in, driven, high-passed and shaped, into out (out may be in).
    void process(const float* in, float* out, int n) {
        for (int i = 0; i < n; ++i) {
            m_gain = modfx::glide(m_gain, m_gainTarget, 0.01);
            out[i] = in[i] * m_gain;
        }
        m_hp.HPF_Process(out, out, n);
        for (int i = 0; i < n; ++i) out[i] = modfx::flush(out[i]);
        m_curve.poly4BiasProcess(out, out, n);
    }
    float shape(float x) const { return m_curve.poly4BiasValue(x); }

private:
    FiltOnePole m_hp;
    AudioNonLinearCurve m_curve;
    float m_gain = 0.f, m_gainTarget = 1.f;
};
