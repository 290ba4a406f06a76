/*
 * Runs each input channel through its own two-voice chorus group, then shapes, widens and
 * cross-mixes the two wet signals before blending them with the dry input. apply() turns knobs
 * into filter designs, pan weights and the groups' targets, and a sample rate change replays it
 * for all five. Mono input uses just the first group and the left filters, with no widening or
 * spread.
 */
#include "dsp/effects/modulation/FxChorusStereo.h"

#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f, 0), DSPLib::knob(L"1", 0.5f, 1), DSPLib::knob(L"2", 0.5f, 3), DSPLib::knob(L"3", 0.7f, 4), DSPLib::knob(L"4", 0.2f, 2)};
} // namespace

FxChorusStereo::FxChorusStereo() : ParamFx(kParams) {
    for (auto& g : m_group) {
        g.rate = 0.08f;
        g.depth = 0.f;
        g.voices = 2;
        g.lfoType = 0;
    }
    FxChorusStereo::onSampleRateChanged();
    applyDefaults();
}

void FxChorusStereo::onSampleRateChanged() {
    const double sr = LibCommon::sampleRate;
    for (auto& g : m_group) g.clear();
    m_group[0].delays[0] = float(0.022 * sr);
    m_group[0].delays[1] = float(0.024 * sr);
    m_group[1].delays[0] = float(0.012 * sr);
    m_group[1].delays[1] = float(0.014 * sr);
    for (int i : {4, 2, 0, 1, 3}) apply(i);
}

void FxChorusStereo::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0:
        m_trebleL.setHS(24.f * k - 12.f, 3000.f, 4.f);
        m_trebleR.setHS(24.f * k - 12.f, 3000.f, 4.f);
        break;
    case 1:
        m_bassL.setPK(24.f * k - 12.f, 100.f, 1.f);
        m_bassR.setPK(24.f * k - 12.f, 100.f, 1.f);
        break;
    case 2:
        for (auto& g : m_group) g.depthTarget = LibCommon::sampleRate * m_maxDepth * k;
        break;
    case 3:
        // At 0 both weights are 0.5, so each output gets (l2 + r2) / 2, which is M alone, and the
        // wet signal is mono. At 1 the left output carries r2 and the right one l2.
        m_panL = float(0.5 + 0.5 * double(k));
        m_panR = float(0.5 - 0.5 * double(k));
        break;
    case 4: {
        const double kd = k;
        const float r = float(0.015714188195984 * kd * kd + 0.104723672082216 * kd - 0.250596548961738 * kd * kd * kd +
                              1.10445688471751 * kd * kd * kd * kd);
        // The polynomial bends the knob so that low settings get fine control: 0 gives 0.5, the
        // default 0.2 about 0.69 and 1 about 9.27.
        const float left = 0.5f + 9.f * r;
        m_group[0].rateTarget = left;
        m_group[1].rateTarget = left * 0.1f;
        break;
    }
    default:
        break;
    }
}

void FxChorusStereo::reset() {
    for (auto& g : m_group) g.restart();
    // No redesign follows, so the filters must keep their coefficients here; only their memory may
    // go.
    for (auto* f : {&m_trebleL, &m_bassL, &m_trebleR, &m_bassR}) f->clearBuffer();
}

void FxChorusStereo::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int n = p.iSamples;
        if (n < 1 || p.iChannels < 1) return;
        const float S = LibCommon::sampleRate;
        float* inL = p.ppIn[0];
        float* outL = p.ppOut[0];
        constexpr int K = sineblock::kChunk;
        float wetL[K], wetR[K];
        if (p.iChannels == 1) {
            for (int p0 = 0; p0 < n; p0 += K) {
                const int m = n - p0 < K ? n - p0 : K;
                m_group[0].tickChunk(inL + p0, wetL, m, S, 2);
                for (int i = 0; i < m; ++i) {
                    const float x = inL[p0 + i];
                    const float wet = m_bassL.tick(m_trebleL.tick(wetL[i]));
                    outL[p0 + i] = (1.f - m_mix) * x + m_mix * wet;
                }
            }
            return;
        }
        float* inR = p.ppIn[1];
        float* outR = p.ppOut[1];
        // Each side's chorus group runs its chunk first (the sides share nothing), then the rest.
        for (int p0 = 0; p0 < n; p0 += K) {
            const int m = n - p0 < K ? n - p0 : K;
            // Both groups read their whole chunk into local buffers before any output is written,
            // so in-place buffers work.
            m_group[0].tickChunk(inL + p0, wetL, m, S, 2);
            m_group[1].tickChunk(inR + p0, wetR, m, S, 2);
            for (int k = 0; k < m; ++k) {
                const int i = p0 + k;
                const float xl = inL[i], xr = inR[i];
                const float wl = m_bassL.tick(m_trebleL.tick(wetL[k]));
                const float wr = m_bassR.tick(m_trebleR.tick(wetR[k]));
                // Widening: equal wet sides of 1 come out as 0.575 each, while 1 and -1 come out
                // as 1.738 and -1.738.
                const float M = m_midGain * float((double(wl) + double(wr)) * 0.5);
                const float Sd = m_sideGain * float((double(wl) - double(wr)) * 0.5);
                const float l2 = M + Sd, r2 = M - Sd;
                outL[i] = (1.f - m_mix) * xl + m_mix * ((1.f - m_panL) * l2 + (1.f - m_panR) * r2);
                outR[i] = (1.f - m_mix) * xr + m_mix * (m_panL * l2 + m_panR * r2);
            }
        }
    });
}

OV_REGISTER_FX(FxChorusStereo);
