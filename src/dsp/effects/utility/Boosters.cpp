/*
 * Drives one channel through a taper gain into a biased rational curve, with a DC blocker on
 * either side of the curve and, in the treble variant, a high-pass before and a low-pass after.
 * The constructor sets the curve first, then measures its output for silence, which process
 * subtracts from each sample.
 */
#include "dsp/effects/utility/Boosters.h"

#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.6f)};
} // namespace

BoosterBase::BoosterBase(bool treble) : ParamFx(kParams), m_bTreble(treble) {
    m_shaper.setRationalBias(1.41253757f, 1.f, 0.2f, -0.60028f, 1.f, 0.49206388f, -2.20625901f, 1.f, -0.64786649f,
                             1.36206162f);
    m_taper.setType(3);
    const float zero = 0.f;
    // The curve must be set before this call, because m_fRest holds its answer to a zero input and
    // process relies on that same curve.
    m_shaper.rationalBiasProcess(&zero, &m_fRest, 1);
    onSampleRateChanged();
    applyDefaults();
}

void BoosterBase::onSampleRateChanged() {
    m_dcPre.DCBlockSet(0.997f);
    m_dcPost.DCBlockSet(0.997f);
    if (m_bTreble) {
        m_hp.setHPF(468.f);
        m_lp.setLPF(8000.f);
    }
}

void BoosterBase::reset() {
    m_dcPre.clearState();
    m_dcPost.clearState();
    m_hp.clearState();
    m_lp.clearState();
}

void BoosterBase::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        float* y = out[0];
        if (m_bTreble) {
            m_hp.HPF_Process(in[0], y, samples);
            m_taper.process(y, y, unsigned(samples));
        } else {
            // Without the high-pass nothing has filled y yet, so the taper reads the input
            // directly.
            m_taper.process(in[0], y, unsigned(samples));
        }
        m_dcPre.DCBlockProcess(y, y, samples);
        m_shaper.rationalBiasProcess(y, y, samples);
        // The curve's rest offset comes off before the blocker, so a new or reset booster
        // starts without a thump; the blocker would remove it anyway.
        for (int i = 0; i < samples; ++i)
            y[i] -= m_fRest;
        m_dcPost.DCBlockProcess(y, y, samples);
        if (m_bTreble)
            m_lp.process(y, y, samples);
    });
}

OV_REGISTER_FX(FxBooster);
OV_REGISTER_FX(FxBoosterTreble);
