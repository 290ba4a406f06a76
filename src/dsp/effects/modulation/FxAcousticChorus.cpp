/*
 * Builds a wet signal in one of two ways, filters it and blends it with the dry input. In chorus
 * mode a two-group chorus core makes the wet signal; otherwise the input is multiplied by a
 * squared cosine, which pulses its level. Both then pass through four fixed body filters and two
 * knob-driven shelves per channel. apply() turns knob values into filter designs, core settings or
 * glide targets, and process() moves the glided values towards those targets sample by sample.
 */
#include "dsp/effects/modulation/FxAcousticChorus.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>

namespace {
// Chorus above half way, as the mode knob always was.
int modeItem(float v) { return v > 0.5f ? 1 : 0; }
// The order matches modeItem(): a knob at exactly 0.5 still gives item 0, Vibrato.
const wchar_t* const kModeText[] = {L"Vibrato", L"Chorus"};
// Position in this table is the index that apply() switches on, so entries and cases must move
// together.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.5f), DSPLib::knob(L"4", 0.7f),
    DSPLib::choice(L"5", 1.f, DSPLib::kOffOn, kModeText, 0, nullptr, modeItem),
};
} // namespace

FxAcousticChorus::FxAcousticChorus() : ParamFx(kParams) {
    for (int g = 0; g < 2; ++g) {
        m_core.setLFOType(g, stereoChorusCore::Sine);
        m_core.setNoVoice(g, 2);
    }
    m_core.setDelay(0, 1.f);
    m_core.setDelay(1, 0.5f);
    m_core.setPan(0, 0.75f);
    m_core.setPan(1, 0.25f);
    m_core.setWidth(0.4f);
    // process() adds the dry signal itself, so the core's own mix is left at 1.
    m_core.setMix(1.f);
    FxAcousticChorus::onSampleRateChanged();
    applyDefaults();
}

// The body filters follow no knob. reset() repeats the same four designs, so a change to one set
// belongs in the other too.
void FxAcousticChorus::onSampleRateChanged() {
    for (auto& ch : m_body) {
        ch[0].setHP(0.f, 80.f, 1.24f);
        ch[1].setPK(-4.05f, 251.f, 1.f);
        ch[2].setPK(1.92f, 774.f, 0.38f);
        ch[3].setPK(-2.69f, 1600.f, 1.f);
    }
    m_core.setSampleRate(LibCommon::sampleRate);
}

void FxAcousticChorus::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0: m_mix = k; break;
    case 1:
        // The knob spans -12 to +12 around a flat centre: k = 0.5 gives 24 * 0.5 - 12 = 0.
        for (auto& f : m_lowShelf) f.setLS(24.f * k - 12.f, 200.f, 2.f);
        break;
    case 2:
        for (auto& f : m_highShelf) f.setHS(24.f * k - 12.f, 3000.f, 2.f);
        break;
    case 3:
        if (chorusMode()) {
            const float r = 0.08f + 5.92f * modfx::taperP(k);
            // The second group runs at a tenth of the first, so 5 on group 0 means 0.5 on group 1.
            m_core.setRate(0, r);
            m_core.setRate(1, r / 10.f);
        } else {
            m_vibRateTarget = 4.f + 6.f * modfx::taperP(k);
        }
        break;
    case 4:
        if (chorusMode()) {
            m_core.setDepth(0, k);
            m_core.setDepth(1, k);
        } else {
            m_vibDepthTarget = k;
        }
        break;
    case 5:
        m_mode = k;
        // Knobs 3 and 4 feed only the engine in use, so a mode change sends them again; otherwise
        // the newly chosen engine would run on the values from its last turn.
        apply(3);
        apply(4);
        break;
    default: break;
    }
}

// Glided values jump straight to their targets, so playback after a reset starts without a ramp.
void FxAcousticChorus::reset() {
    m_core.reset();
    m_vibPhase = 0;
    m_vibRate = m_vibRateTarget;
    m_vibDepth = m_vibDepthTarget;
    m_mixCurrent = m_mix;
    // clear() also drops the designs, so the filters are designed again.
    for (auto& ch : m_body)
        for (auto& f : ch) f.clear();
    for (auto& f : m_lowShelf) f.clear();
    for (auto& f : m_highShelf) f.clear();
    for (auto& ch : m_body) {
        ch[0].setHP(0.f, 80.f, 1.24f);
        ch[1].setPK(-4.05f, 251.f, 1.f);
        ch[2].setPK(1.92f, 774.f, 0.38f);
        ch[3].setPK(-2.69f, 1600.f, 1.f);
    }
    apply(1);
    apply(2);
}

void FxAcousticChorus::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        // Channels past the second are neither read nor written by this lambda.
        const int ch = std::min(p.iChannels, 2);
        if (ch < 1 || p.iSamples < 1) return;
        const bool chorus = chorusMode();
        const float S = LibCommon::sampleRate;
        for (int off = 0; off < p.iSamples; off += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, p.iSamples - off);
            float* in[2] = {p.ppIn[0] + off, ch > 1 ? p.ppIn[1] + off : nullptr};
            float* out[2] = {p.ppOut[0] + off, ch > 1 ? p.ppOut[1] + off : nullptr};
            // The chorus writes into the wet buffers, so the dry input survives in-place calls.
            float* wet[2] = {m_wet[0], m_wet[1]};
            if (chorus) {
                m_core.process(in, wet, n, ch);
            } else {
                // The glides and angles a chunk ahead, their cosines in one vector pass.
                constexpr int K = sineblock::kChunk;
                float l[K], depth[K];
                for (int p0 = 0; p0 < n; p0 += K) {
                    const int m = std::min(K, n - p0);
                    for (int k = 0; k < m; ++k) {
                        m_vibRate = modfx::glide(m_vibRate, m_vibRateTarget, 0.01);
                        m_vibDepth = modfx::glide(m_vibDepth, m_vibDepthTarget, 0.0005);
                        // Close to the target the depth snaps onto it, so the slow glide ends on
                        // the exact value.
                        if (std::fabs(m_vibDepthTarget - m_vibDepth) < 0.00001f) m_vibDepth = m_vibDepthTarget;
                        const float R = modfx::clampRate(m_vibRate, S);
                        l[k] = float(m_vibPhase) * 2.f * LibCommon::pi * R / S;
                        depth[k] = m_vibDepth;
                        // The phase counts samples and wraps after one cycle: with R = 5 and S =
                        // 48000, sample 9599 is the last, since 9600 * 5 reaches 48000.
                        m_vibPhase = float(m_vibPhase + 1) * R >= S ? 0 : m_vibPhase + 1;
                    }
                    sineblock::cos(l, l, m);
                    for (int k = 0; k < m; ++k) {
                        const int i = p0 + k;
                        // Squaring keeps the gain between 0 and the depth and gives two peaks per
                        // cosine cycle, so R = 5 pulses ten times a second.
                        m_vibGain = l[k] * l[k] * depth[k];
                        m_wet[0][i] = m_vibGain * in[0][i];
                        if (ch > 1) m_wet[1][i] = m_vibGain * in[1][i];
                    }
                }
            }
            for (int c = 0; c < ch; ++c) {
                // The body and the shelves each as one cascade pass (the same samples as one
                // filter after the other).
                FiltBiquad* body[4] = {&m_body[c][0], &m_body[c][1], &m_body[c][2], &m_body[c][3]};
                // Filtering runs in place on the wet buffer only, leaving the dry input untouched
                // for the blend below.
                FiltBiquad::vDSP_processCascade(body, 4, m_wet[c], m_wet[c], n);
                FiltBiquad* shelves[2] = {&m_lowShelf[c], &m_highShelf[c]};
                FiltBiquad::processCascade(shelves, 2, m_wet[c], m_wet[c], n);
            }
            // A settled mix (its step leaves it in place) stays a constant for the chunk.
            const bool mixMoves = modfx::glide(m_mixCurrent, m_mix, 0.01) != m_mixCurrent;
            for (int i = 0; i < n; ++i) {
                if (mixMoves) m_mixCurrent = modfx::glide(m_mixCurrent, m_mix, 0.01);
                const double mc = m_mixCurrent;
                for (int c = 0; c < ch; ++c) {
                    // Chorus keeps the dry signal at full level and adds the wet on top. Vibrato
                    // lowers the dry as the mix rises, but never below 0.4: a mix of 0.5 gives 0.5
                    // * 0.6 + 0.4 = 0.7.
                    out[c][i] = chorus ? float(mc * m_wet[c][i] + in[c][i])
                                       : float(mc * m_wet[c][i] + ((1.0 - mc) * 0.6 + 0.4) * in[c][i]);
                }
            }
        }
    });
}

OV_REGISTER_FX(FxAcousticChorus);
