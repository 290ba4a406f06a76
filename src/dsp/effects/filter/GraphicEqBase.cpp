/*
 * Turns each band knob into a decibel gain and a filter design, then runs channel 0 through the
 * bands in index order. The constructor sets up a knob table without default values, which a
 * derived class supplies through applyDefaults. Knobs past the bands go to applyExtra, and their
 * audio work belongs in postProcess.
 */
#include "dsp/effects/filter/GraphicEqBase.h"

#include <cstring>

#include "dsp/framework/TextFormat.h"

GraphicEqBase::GraphicEqBase(const Band* bands, int numBands, int numParams, float gainSpan, float slope,
                             bool doubleGain)
    : m_pBandSpec(bands), m_iNumBands(numBands), m_iNumParams(numParams), m_fGainSpan(gainSpan), m_fSlope(slope),
      m_bDoubleGain(doubleGain) {
    static const wchar_t* const kIndexNames[kMaxParams] = {L"0", L"1", L"2", L"3",  L"4",  L"5", L"6",
                                                           L"7", L"8", L"9", L"10", L"11", L"12"};
    m_iNumParams = numParams < kMaxParams ? numParams : kMaxParams;
    for (int i = 0; i < m_iNumParams; ++i) {
        m_specs[i].name = kIndexNames[i];
        // applyDefaults replaces this with the knob's place in its list; a knob left out keeps 13.
        m_specs[i].order = kMaxParams;
    }
    setTable({m_specs, size_t(m_iNumParams)});
}

void GraphicEqBase::applyDefaults(const float* values, const int* order, int count) {
    for (int i = 0; i < count; ++i) {
        // With order {3, 0}, values[0] becomes the default of knob 3 at place 0 and values[1] that
        // of knob 0 at place 1; an entry outside the table is skipped.
        const int k = order ? order[i] : i;
        if (k < 0 || k >= m_iNumParams) continue;
        m_specs[k].def = values[i];
        m_specs[k].order = i;
    }
    setTable({m_specs, size_t(m_iNumParams)});
    ParamFx::applyDefaults();
}

float GraphicEqBase::bandGainDb(float v) const {
    // A span of 24 gives -12 dB at v = 0, 0 dB at 0.5 and +6 dB at 0.75; the double path rounds to
    // float once, at the end.
    if (m_bDoubleGain)
        return float(double(m_fGainSpan) * double(v) - double(m_fGainSpan) * 0.5);
    return m_fGainSpan * v - m_fGainSpan * 0.5f;
}

void GraphicEqBase::onParameter(int index, float v) {
    if (index >= m_iNumBands) {
        applyExtra(index, v);
        return;
    }
    const Band& b = m_pBandSpec[index];
    const float g = bandGainDb(v);
    switch (b.kind) {
    case Kind::LowShelf: m_bands[index].setLS(g, b.freq, m_fSlope); break;
    case Kind::HighShelf: m_bands[index].setHS(g, b.freq, m_fSlope); break;
    case Kind::Peak: m_bands[index].setPK(g, b.freq, 0.7f); break;
    }
}

void GraphicEqBase::reset() {
    for (int b = 0; b < m_iNumBands; ++b) {
        m_bands[b].clear();
        setParameter(b, param(b));
    }
    resetExtras();
}

void GraphicEqBase::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        float* y = out[0];
        // memcpy must not get overlapping buffers, so an in-place call skips it.
        if (in[0] != y)
            std::memcpy(y, in[0], sizeof(float) * size_t(samples));
        for (int b = 0; b < m_iNumBands; ++b)
            m_bands[b].vDSP_process(y, y, samples);
        postProcess(y, samples);
    });
}

std::wstring signedDbText(float g) {
    // 12.34 reads +12.3dB and 3.456 reads +3.46dB; below 0 the number brings its own minus sign.
    if (g >= 10.f)
        return wstringWithFormat(L"+%1.1fdB", double(g));
    if (g >= 0.f)
        return wstringWithFormat(L"+%1.2fdB", double(g));
    if (g > -10.f)
        return wstringWithFormat(L"%1.2fdB", double(g));
    return wstringWithFormat(L"%1.1fdB", double(g));
}
