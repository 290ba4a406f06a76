/*
 * Mixes each input channel with the side buffer of the same index, using two gains that glide
 * toward targets, then scales the sum by an output level. Parameter changes write only the targets
 * and that level; the process loop moves the running gains, which carry over from block to block.
 */
#include "dsp/effects/pedal/fxZemaPedalSideChainMixer.h"

#include "dsp/framework/FxRegistry.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace {
const DSPLib::ParamSpec kParams[fxZemaPedalSideChainMixer::kNumParams] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
};
} // namespace

fxZemaPedalSideChainMixer::fxZemaPedalSideChainMixer() : ParamFx(kParams) {
    applyDefaults();
    // The first blocks fade in.
    m_fProc = m_fDry = 0.f;
}

void fxZemaPedalSideChainMixer::onParameter(int index, float v) {
    // Sets only the target pair; the running gains reach it inside process.
    if (index == 0) m_target = PedalFx::mixLaw(v);
    else if (index == 1) m_fOut = float(std::pow(10.0, (24.0 * double(v) - 12.0) / 20.0));
}

float fxZemaPedalSideChainMixer::getParameter(int index) {
    if (index < 0 || index >= kNumParams) return -1.f;
    return ParamFx::getParameter(index);
}

std::wstring fxZemaPedalSideChainMixer::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"error";
    return ParamFx::getParameterText(index);
}

void fxZemaPedalSideChainMixer::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int C = p.iChannels, n = p.iSamples;
        if (!p.ppIn || !p.ppOut || n <= 0) return;
        if (C != 1 && C != 2) {
            // Only one or two channels make a blend; others pass through.
            for (int c = 0; c < C; ++c)
                if (p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
                    std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(n));
            return;
        }
        assert(p.ppAux && "the mixer reads the dry signal from a side buffer per channel");
        // A missing side buffer reads as silence: no dry share.
        const float* s0 = p.ppAux ? p.ppAux[0] : nullptr;
        // In mono the second side pointer is not read, so one entry is enough.
        const float* s1 = p.ppAux && C == 2 ? p.ppAux[1] : nullptr;
        const float* x0 = p.ppIn[0];
        const float* x1 = C == 2 ? p.ppIn[1] : nullptr;
        float* y0 = p.ppOut[0];
        float* y1 = C == 2 ? p.ppOut[1] : nullptr;
        const float g = m_fOut;
        for (int k = 0; k < n; ++k) {
            // One step per sample, shared by both channels, closes 1% of the gap: after 100
            // samples about 37% (0.99^100) remains.
            m_fProc += (m_target.wet - m_fProc) * 0.01f;
            m_fDry += (m_target.dry - m_fDry) * 0.01f;
            const float a = x0 ? x0[k] : 0.f;
            const float d0 = s0 ? s0[k] : 0.f;
            if (y0) y0[k] = (m_fProc * a + m_fDry * d0) * g;
            if (y1) {
                const float b = x1 ? x1[k] : 0.f;
                const float d1 = s1 ? s1[k] : 0.f;
                y1[k] = (m_fProc * b + m_fDry * d1) * g;
            }
        }
        // The glide only approaches its target, so a remainder below 1e-7 is snapped once per
        // block.
        if (std::fabs(m_fProc - m_target.wet) < 1e-7f) m_fProc = m_target.wet;
        if (std::fabs(m_fDry - m_target.dry) < 1e-7f) m_fDry = m_target.dry;
    });
}

OV_REGISTER_FX(fxZemaPedalSideChainMixer);
