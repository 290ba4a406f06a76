/*
 * Holds three single-channel filter effects: a band equaliser, a low and high emphasis mixer, and
 * a bass cut with level. In each, knobs set gains or filter corners, and process() runs inside
 * processWithFade() with filter memories carried between blocks. The first two work through fixed
 * scratch buffers in chunks of kChunk, so a longer block is cut up rather than causing an
 * allocation. The last filters straight into the output and goes on in place.
 */
#include "dsp/effects/filter/BandSplitEq.h"

#include <algorithm>
#include <cmath>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
std::wstring bandDbText(float v) { return wstringWithFormat(L"%1.1f", 30.0 * double(v) - 15.0); }
// The label repeats the corner law in FxHpfPro::onParameter(), so the two must change together;
// 0.6 gives 134 Hz.
std::wstring cornerText(float v) { return wstringWithFormat(L"%1.0fHz", 165.0 * double(v) + 35.0); }
const DSPLib::ParamSpec kEq7Params[] = {
    DSPLib::knob(L"0", 0.5f, 1, bandDbText), DSPLib::knob(L"1", 0.5f, 1, bandDbText), DSPLib::knob(L"2", 0.5f, 1, bandDbText),
    DSPLib::knob(L"3", 0.5f, 1, bandDbText), DSPLib::knob(L"4", 0.5f, 0, bandDbText)};
const DSPLib::ParamSpec kAttackParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f)};
const DSPLib::ParamSpec kHpfParams[] = {DSPLib::knob(L"0", 0.6f, 0, cornerText), DSPLib::knob(L"1", 0.5f)};
} // namespace

// ---- fxGraphicalEQ7

fxGraphicalEQ7::fxGraphicalEQ7()
    : ParamFx(kEq7Params), m_sum(kChunk), m_b1(kChunk), m_b2(kChunk), m_b3(kChunk), m_l400(kChunk), m_l1000(kChunk), m_l2500(kChunk) {
    onSampleRateChanged();
    applyDefaults();
}

void fxGraphicalEQ7::onSampleRateChanged() {
    m_lp400.setLPF(400.f);
    m_lp1000.setLPF(1000.f);
    m_lp2500.setLPF(2500.f);
}

void fxGraphicalEQ7::onParameter(int index, float v) {
    // Knob 0.5 is 0 dB, a gain of exactly 1; the ends are -15 dB (about 0.18) and +15 dB (about
    // 5.6).
    const float g = float(std::pow(10.0, (30.0 * double(v) - 15.0) / 20.0));
    if (index == 4)
        m_fOutGain = g;
    else
        m_fBand[index] = g;
}

void fxGraphicalEQ7::reset() {
    m_lp400.clearState();
    m_lp1000.clearState();
    m_lp2500.clearState();
}

void fxGraphicalEQ7::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int n = std::min(kChunk, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            m_lp400.process(x, m_l400.data(), n);
            m_lp1000.process(x, m_l1000.data(), n);
            m_lp2500.process(x, m_l2500.data(), n);
            const float g0 = m_fBand[0], g1 = m_fBand[1], g2 = m_fBand[2], g3 = m_fBand[3], go = m_fOutGain;
            for (int i = 0; i < n; ++i) {
                // Each band is the difference of neighbouring low-passes, so with all gains at 1
                // the terms cancel and the sum returns the input apart from rounding.
                m_b1[size_t(i)] = m_l1000[size_t(i)] - m_l400[size_t(i)];
                m_b2[size_t(i)] = m_l2500[size_t(i)] - m_l1000[size_t(i)];
                m_b3[size_t(i)] = x[i] - m_l2500[size_t(i)];
            }
            for (int i = 0; i < n; ++i) {
                float s = m_l400[size_t(i)] * g0;
                s = m_b1[size_t(i)] * g1 + s;
                s = m_b2[size_t(i)] * g2 + s;
                s = m_b3[size_t(i)] * g3 + s;
                m_sum[size_t(i)] = s;
            }
            for (int i = 0; i < n; ++i)
                y[i] = m_sum[size_t(i)] * go;
        }
    });
}

// ---- fxEQAttack

fxEQAttack::fxEQAttack() : ParamFx(kAttackParams), m_low(kChunk), m_high(kChunk) {
    onSampleRateChanged();
    // The weights start at 0.5 while applyDefaults() sets only targets, so the dry weight glides
    // down over the first blocks.
    m_fLow = m_fHigh = m_fDry = 0.5f;
    applyDefaults();
}

void fxEQAttack::onSampleRateChanged() {
    // The same corner in all three stages makes a cascade, so the attenuation in dB adds up to
    // three times that of one stage.
    for (FiltBiquad& f : m_lp)
        f.setLP(0.f, 150.f, 0.7f);
    for (FiltBiquad& f : m_hp)
        f.setHP(0.f, 3500.f, 0.7f);
}

void fxEQAttack::onParameter(int index, float v) {
    const double d = v;
    switch (index) {
    case 0: m_fLowT = v; break;
    case 1: m_fHighT = v; break;
    case 2:
        // A quartic taper that stays low for most of the travel: 0.5 gives about 0.094 and 1 about
        // 0.974.
        m_fDryT = float(1.10445688471751 * d * d * d * d - 0.250596548961738 * d * d * d +
                        0.015714188195984 * d * d + 0.104723672082216 * d);
        break;
    }
}

void fxEQAttack::reset() {
    for (FiltBiquad& f : m_lp)
        f.clearState();
    for (FiltBiquad& f : m_hp)
        f.clearState();
    // A reset starts clean: the weights stop gliding at their targets.
    m_fLow = m_fLowT;
    m_fHigh = m_fHighT;
    m_fDry = m_fDryT;
}

void fxEQAttack::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        // One step of 10% per call, not per sample, so the glide takes longer with larger blocks;
        // about 35% of the gap is left after 10 calls.
        m_fLow += 0.1f * (m_fLowT - m_fLow);
        m_fHigh += 0.1f * (m_fHighT - m_fHigh);
        m_fDry += 0.1f * (m_fDryT - m_fDry);
        const double dry = m_fDry, lw = m_fLow, hw = m_fHigh;
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int n = std::min(kChunk, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            // The first stage reads the input and the next two rework the buffer in place, so
            // their order matters. The input is left untouched because the dry path still needs it
            // below.
            m_lp[0].vDSP_process(x, m_low.data(), n);
            m_lp[1].vDSP_process(m_low.data(), m_low.data(), n);
            m_lp[2].vDSP_process(m_low.data(), m_low.data(), n);
            m_hp[0].vDSP_process(x, m_high.data(), n);
            m_hp[1].vDSP_process(m_high.data(), m_high.data(), n);
            m_hp[2].vDSP_process(m_high.data(), m_high.data(), n);
            // Multiplied out, the factors are 1.5 for dry and 6 for each filtered path. At the
            // default knobs that is about 0.14 dry against 3 for low and high.
            for (int i = 0; i < n; ++i)
                y[i] = float(3.0 * (0.5 * dry * double(x[i]) + 2.0 * lw * double(m_low[size_t(i)]) +
                                    2.0 * hw * double(m_high[size_t(i)])));
        }
    });
}

// ---- FxHpfPro

FxHpfPro::FxHpfPro() : ParamFx(kHpfParams) {
    // The type is chosen before the defaults are applied, so the first setKnob() already works
    // with it.
    m_taper.setType(0);
    applyDefaults();
}

// The base applies the stored values again after a rate change.
void FxHpfPro::onSampleRateChanged() {}

void FxHpfPro::onParameter(int index, float v) {
    // The corner rises linearly from 35 Hz at 0 to 200 Hz at 1.
    if (index == 0)
        m_hp.setHP(0.f, 165.f * v + 35.f, 0.7f);
    else
        m_taper.setKnob(v);
}

void FxHpfPro::reset() { m_hp.clearState(); }

void FxHpfPro::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        float* y = out[0];
        // The high-pass fills the output buffer first; the level and the fixed gain then work on
        // that buffer, so this call must stay in front.
        m_hp.vDSP_process(in[0], y, samples);
        m_taper.process(y, y, unsigned(samples));
        for (int i = 0; i < samples; ++i)
            y[i] *= 2.f;
    });
}

OV_REGISTER_FX(fxGraphicalEQ7);
OV_REGISTER_FX(fxEQAttack);
OV_REGISTER_FX(FxHpfPro);
