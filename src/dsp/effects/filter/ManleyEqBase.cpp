#include "dsp/effects/filter/ManleyEqBase.h"

#include <algorithm>

#include "dsp/framework/TextFormat.h"

namespace {
// Entry k = number of thresholds 0.0005, 0.0015, ... that v reaches.
int pick(float v, int n) {
    int k = 0;
    while (k < n - 1 && double(v) >= 0.0005 + 0.001 * double(k))
        ++k;
    return k;
}
const float kLow[5] = {20.f, 30.f, 60.f, 90.f, 120.f};
const float kBoost[11] = {1000.f, 1500.f, 2000.f, 3000.f, 4000.f, 5000.f, 8000.f, 10000.f, 12000.f, 14000.f, 16000.f};
const float kCut[5] = {4000.f, 8000.f, 12000.f, 16000.f, 20000.f};
} // namespace

float ManleyEqBase::lowTable(float v) { return kLow[pick(v, 5)]; }
float ManleyEqBase::boostTable(float v) { return kBoost[pick(v, 11)]; }
float ManleyEqBase::cutTable(float v) { return kCut[pick(v, 5)]; }

ManleyEqBase::ManleyEqBase(bool zede2) : m_bZede2(zede2) {
    for (int i = 0; i < 8; ++i)
        setParameter(i, 0.5f);
    setParameter(8, 0.f);
    m_bMirror = true;
    for (int i = 9; i < 17; ++i)
        setParameter(i, i == 12 ? 0.01f : 0.5f);
}

fxManleyPultecEQ::fxManleyPultecEQ() : ManleyEqBase(false) {}
fxManleyPultecEQZede2::fxManleyPultecEQZede2() : ManleyEqBase(true) {}

void ManleyEqBase::onSampleRateChanged() {
    for (int i = 0; i < 17; ++i)
        setParameter(i, getParameter(i));
}

void ManleyEqBase::designLowBoost(int s) {
    m_lowBoost[s].setLS(16.f * m_fKnobs[9 * s], m_fLowHz[s], m_bZede2 ? 1.0f : 0.7f);
}

void ManleyEqBase::designLowCut(int s) { m_lowCut[s].setLS(-20.f * m_fKnobs[9 * s + 2], m_fLowHz[s], 0.7f); }

void ManleyEqBase::designPeak(int s) {
    const double b = m_fKnobs[9 * s + 3];
    const float v = m_fKnobs[9 * s + 4];
    if (m_bZede2)
        m_peak[s].setPK(20.f * v * float(0.5 * b + 0.5), m_fBoostHz[s], float(0.7 * b + 0.3));
    else
        m_peak[s].setPK(20.f * v, m_fBoostHz[s], float(1.3 * b + 0.7));
}

void ManleyEqBase::designHighCut(int s) {
    m_highCut[s].setHS(-21.f * m_fKnobs[9 * s + 6], m_fCutHz[s], m_bZede2 ? 1.0f : 0.7f);
}

void ManleyEqBase::apply(int index) {
    if (index == 8) {
        m_fLink = m_fKnobs[8];
        if (m_fLink > 0.5f)
            for (int k = 0; k < 8; ++k)
                setParameter(k + 9, m_fKnobs[k]);
        return;
    }
    const int s = index > 8 ? 1 : 0;
    const int base = 9 * s;
    switch (index - base) {
    case 0: designLowBoost(s); break;
    case 1:
        m_fLowHz[s] = lowTable(m_fKnobs[index]);
        setParameter(base + 0, m_fKnobs[base + 0]);
        setParameter(base + 2, m_fKnobs[base + 2]);
        break;
    case 2: designLowCut(s); break;
    case 3:
    case 4: designPeak(s); break;
    case 5:
        m_fBoostHz[s] = boostTable(m_fKnobs[index]);
        setParameter(base + 4, m_fKnobs[base + 4]);
        break;
    case 6: designHighCut(s); break;
    case 7:
        m_fCutHz[s] = cutTable(m_fKnobs[index]);
        setParameter(base + 6, m_fKnobs[base + 6]);
        break;
    }
}

void ManleyEqBase::setParameter(int index, float value) {
    if (index < 0 || index > 16)
        return;
    m_fKnobs[index] = DSPLib::clampParam(value);
    apply(index);
    if (m_fLink > 0.5f && m_bMirror && index != 8) {
        m_bMirror = false;
        const int other = index < 8 ? index + 9 : index - 9;
        setParameter(other, m_fKnobs[index]);
        m_bMirror = true;
    }
}

void ManleyEqBase::reset() {
    for (int s = 0; s < 2; ++s)
        for (FiltBiquad* f : {&m_lowBoost[s], &m_lowCut[s], &m_peak[s], &m_highCut[s]})
            f->clear();
    for (int s = 0; s < 2; ++s) {
        designLowBoost(s);
        designLowCut(s);
        designPeak(s);
        designHighCut(s);
    }
}

std::wstring ManleyEqBase::getParameterText(int index) {
    if (index == 8)
        return m_fLink < 0.5f ? L"OFF" : L"ON";
    return getParameterText(index, getParameter(index));
}

std::wstring ManleyEqBase::getParameterText(int index, float value) {
    const float v = DSPLib::clampParam(value);
    if (index == 8)
        return v < 0.5f ? L"OFF" : L"ON";
    const int r = index > 8 ? index - 9 : index;
    switch (r) {
    case 1: return wstringWithFormat(L"%1.0fHz", double(lowTable(v)));
    case 5: return wstringWithFormat(L"%1.1fkHz", double(boostTable(v)) / 1000.0);
    case 7: return wstringWithFormat(L"%1.0fkHz", double(cutTable(v)) / 1000.0);
    }
    return wstringWithFormat(L"%1.1f", double(v) * 10.0);
}

ParameterTypeAndValueList ManleyEqBase::getParameterTypeAndValueList(int index) {
    const int r = index > 8 ? index - 9 : index;
    if (index == 8)
        return {1, {0.f, 1.f}};
    if (r == 1 || r == 7)
        return {1, {0.f, 0.001f, 0.002f, 0.003f, 0.004f}};
    if (r == 5) {
        ParameterTypeAndValueList l{1, {}};
        for (int i = 0; i <= 10; ++i)
            l.values.push_back(0.001f * float(i));
        return l;
    }
    return {0, {0.f, 1.f}};
}

void ManleyEqBase::process(const ProcessParam& p) {
    if (p.iSamples <= 0 || !p.ppIn || !p.ppOut)
        return;
    processWithFade(p, [&] {
        const int channels = std::min(p.iChannels, 2);
        for (int s = 0; s < channels; ++s) {
            // The first stage writes the output, so the caller's input stays as it was.
            float* y = p.ppOut[s];
            m_lowBoost[s].vDSP_process(p.ppIn[s], y, p.iSamples);
            m_lowCut[s].vDSP_process(y, y, p.iSamples);
            m_peak[s].vDSP_process(y, y, p.iSamples);
            m_highCut[s].vDSP_process(y, y, p.iSamples);
        }
    });
}
