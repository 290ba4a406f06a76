#include "dsp/effects/filter/BandSplitEq.h"

#include <algorithm>
#include <cmath>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

// ---- fxGraphicalEQ7

fxGraphicalEQ7::fxGraphicalEQ7()
    : m_sum(kChunk), m_b1(kChunk), m_b2(kChunk), m_b3(kChunk), m_l400(kChunk), m_l1000(kChunk), m_l2500(kChunk) {
    onSampleRateChanged();
    setParameter(4, 0.5f);
    for (int i = 0; i < 4; ++i)
        setParameter(i, 0.5f);
}

void fxGraphicalEQ7::onSampleRateChanged() {
    m_lp400.setLPF(400.f);
    m_lp1000.setLPF(1000.f);
    m_lp2500.setLPF(2500.f);
    for (int i = 0; i < 5; ++i)
        setParameter(i, getParameter(i));
}

void fxGraphicalEQ7::setParameter(int index, float value) {
    if (index < 0 || index > 4)
        return;
    const float v = DSPLib::clampParam(value);
    const float g = float(std::pow(10.0, (30.0 * double(v) - 15.0) / 20.0));
    if (index == 4)
        m_fOutGain = g;
    else
        m_fBand[index] = g;
    m_fKnobs[index] = v;
}

std::wstring fxGraphicalEQ7::getParameterText(int index) {
    if (index < 0 || index > 4)
        return {};
    return wstringWithFormat(L"%1.1f", 30.0 * double(m_fKnobs[index]) - 15.0);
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

fxEQAttack::fxEQAttack() : m_low(kChunk), m_high(kChunk) {
    onSampleRateChanged();
    m_fLow = m_fHigh = m_fDry = 0.5f;
    for (int i = 0; i < 3; ++i)
        setParameter(i, 0.5f);
}

void fxEQAttack::onSampleRateChanged() {
    for (FiltBiquad& f : m_lp)
        f.setLP(0.f, 150.f, 0.7f);
    for (FiltBiquad& f : m_hp)
        f.setHP(0.f, 3500.f, 0.7f);
    for (int i = 0; i < 3; ++i)
        setParameter(i, getParameter(i));
}

void fxEQAttack::setParameter(int index, float value) {
    if (index < 0 || index > 2)
        return;
    const float v = DSPLib::clampParam(value);
    const double d = v;
    switch (index) {
    case 0: m_fLowT = v; break;
    case 1: m_fHighT = v; break;
    case 2:
        m_fDryT = float(1.10445688471751 * d * d * d * d - 0.250596548961738 * d * d * d +
                        0.015714188195984 * d * d + 0.104723672082216 * d);
        break;
    }
    m_fKnobs[index] = v;
}

std::wstring fxEQAttack::getParameterText(int index) {
    if (index < 0 || index > 2)
        return {};
    return wstringWithFormat(L"%1.1f", double(m_fKnobs[index]) * 10.0);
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
        m_fLow += 0.1f * (m_fLowT - m_fLow);
        m_fHigh += 0.1f * (m_fHighT - m_fHigh);
        m_fDry += 0.1f * (m_fDryT - m_fDry);
        const double dry = m_fDry, lw = m_fLow, hw = m_fHigh;
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int n = std::min(kChunk, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            m_lp[0].vDSP_process(x, m_low.data(), n);
            m_lp[1].vDSP_process(m_low.data(), m_low.data(), n);
            m_lp[2].vDSP_process(m_low.data(), m_low.data(), n);
            m_hp[0].vDSP_process(x, m_high.data(), n);
            m_hp[1].vDSP_process(m_high.data(), m_high.data(), n);
            m_hp[2].vDSP_process(m_high.data(), m_high.data(), n);
            for (int i = 0; i < n; ++i)
                y[i] = float(3.0 * (0.5 * dry * double(x[i]) + 2.0 * lw * double(m_low[size_t(i)]) +
                                    2.0 * hw * double(m_high[size_t(i)])));
        }
    });
}

// ---- FxHpfPro

FxHpfPro::FxHpfPro() {
    m_taper.setType(0);
    setParameter(0, 0.6f);
    setParameter(1, 0.5f);
}

void FxHpfPro::onSampleRateChanged() {
    setParameter(0, getParameter(0));
    setParameter(1, getParameter(1));
}

void FxHpfPro::setParameter(int index, float value) {
    if (index < 0 || index > 1)
        return;
    const float v = DSPLib::clampParam(value);
    if (index == 0)
        m_hp.setHP(0.f, 165.f * v + 35.f, 0.7f);
    else
        m_taper.setKnob(v);
    m_fKnobs[index] = v;
}

std::wstring FxHpfPro::getParameterText(int index) {
    if (index == 0)
        return wstringWithFormat(L"%1.0fHz", 165.0 * double(m_fKnobs[0]) + 35.0);
    if (index == 1)
        return wstringWithFormat(L"%1.1f", double(m_fKnobs[1]) * 10.0);
    return {};
}

void FxHpfPro::reset() { m_hp.clearState(); }

void FxHpfPro::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        float* y = out[0];
        m_hp.vDSP_process(in[0], y, samples);
        m_taper.process(y, y, unsigned(samples));
        for (int i = 0; i < samples; ++i)
            y[i] *= 2.f;
    });
}

OV_REGISTER_FX(fxGraphicalEQ7);
OV_REGISTER_FX(fxEQAttack);
OV_REGISTER_FX(FxHpfPro);
