/*
 * Runs one channel through a chain of biquads described by a band table, then blends in the
 * unfiltered signal and applies an output gain. A knob change redesigns just the bands whose table
 * entry names that knob, while a rate change redesigns them all. Knobs 8 and 9 are taken by output
 * gain and mix, so a table may use 0 to 7 only. The tables are referenced, not copied, and must
 * outlive the objects.
 */
#include "dsp/effects/pedal/PedalToneBands.h"

#include "dsp/effects/pedal/PedalLaws.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Kind = PedalToneBands::Kind;

// Each band takes a frequency knob and the gain knob after it. The ranges are 50-200, 200-800,
// 800-2000 and 2000-6000 Hz, each with +-12 dB.
const PedalToneBands::Band kFilterBands[] = {
    {Kind::Peak, 0.f, 0, 50.f, 150.f, 1, 24.f, 0.7f},
    {Kind::Peak, 0.f, 2, 200.f, 600.f, 3, 24.f, 0.7f},
    {Kind::Peak, 0.f, 4, 800.f, 1200.f, 5, 24.f, 0.7f},
    {Kind::Peak, 0.f, 6, 2000.f, 4000.f, 7, 24.f, 0.7f},
};
// A frequency knob of -1 matches no parameter index, so these bands stay at their fixed frequency
// and knob b sets the gain of band b, +-18 dB.
const PedalToneBands::Band kEqBands[] = {
    {Kind::LowShelf, 50.f, -1, 0.f, 0.f, 0, 36.f, 0.7f},   {Kind::Peak, 120.f, -1, 0.f, 0.f, 1, 36.f, 0.7f},
    {Kind::Peak, 250.f, -1, 0.f, 0.f, 2, 36.f, 0.7f},      {Kind::Peak, 500.f, -1, 0.f, 0.f, 3, 36.f, 0.7f},
    {Kind::Peak, 1000.f, -1, 0.f, 0.f, 4, 36.f, 0.7f},     {Kind::Peak, 2000.f, -1, 0.f, 0.f, 5, 36.f, 0.7f},
    {Kind::Peak, 4000.f, -1, 0.f, 0.f, 6, 36.f, 0.7f},     {Kind::HighShelf, 8000.f, -1, 0.f, 0.f, 7, 36.f, 0.7f},
};

const DSPLib::ParamSpec kParams[PedalToneBands::kNumParams] = {
    DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f), DSPLib::knob(L"3", 0.5f),
    DSPLib::knob(L"4", 0.5f), DSPLib::knob(L"5", 0.5f), DSPLib::knob(L"6", 0.5f), DSPLib::knob(L"7", 0.5f),
    DSPLib::knob(L"8", 0.5f), DSPLib::knob(L"9", 1.f),
};

} // namespace

PedalToneBands::PedalToneBands(const Band* bands, int count) : ParamFx(kParams), m_bands(bands), m_iBands(count) {
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    // Needs m_bands and m_iBands already set, because it reaches design() through onParameter().
    applyDefaults();
}

void PedalToneBands::design(int b) {
    const Band& d = m_bands[b];
    m_fHz[b] = d.freqKnob >= 0 ? d.freqLo + d.freqSpan * param(d.freqKnob) : d.hz;
    // The middle of the knob is flat: with a span of 24, 0.5 gives 0 dB and 0.75 gives 18 - 12 =
    // +6 dB.
    const float g = d.gainSpan * param(d.gainKnob) - d.gainSpan * 0.5f;
    // Designs stay below half the rate.
    const float hz = std::min(m_fHz[b], 0.45f * dspRate());
    switch (d.kind) {
    case Kind::Peak: m_filt[b].setPK(g, hz, d.q); break;
    case Kind::LowShelf: m_filt[b].setLS(g, hz, d.q); break;
    case Kind::HighShelf: m_filt[b].setHS(g, hz, d.q); break;
    }
}

void PedalToneBands::onParameter(int index, float v) {
    if (index == 8) {
        m_fOut = std::pow(10.f, (36.f * v - 18.f) / 20.f);
        return;
    }
    if (index == 9) {
        m_fMix = v;
        return;
    }
    // A design needs both frequency and gain, so design() rereads the stored knobs instead of
    // taking v; the new value must be stored before this call.
    for (int b = 0; b < m_iBands; ++b)
        if (m_bands[b].freqKnob == index || m_bands[b].gainKnob == index) design(b);
}

std::wstring PedalToneBands::paramText(int index, float v) const {
    if (index == 9) return wstringWithFormat(L"%1.0f%%", double(v) * 100.0);
    if (index == 8) return PedalFx::dbText(36.f * v - 18.f, false);
    for (int b = 0; b < m_iBands; ++b) {
        const Band& d = m_bands[b];
        if (d.freqKnob == index) return wstringWithFormat(L"%1.0fHz", double(d.freqLo + d.freqSpan * v));
        if (d.gainKnob == index) return PedalFx::dbText(d.gainSpan * v - d.gainSpan * 0.5f, false);
    }
    return ParamFx::paramText(index, v);
}

void PedalToneBands::reset() {
    for (auto& f : m_filt) f.clearState();
}

void PedalToneBands::onSampleRateChanged() {
    for (int b = 0; b < m_iBands; ++b) design(b);
}

void PedalToneBands::kernel(const float* x, float* y, int n) {
    // The unfiltered share is kept first, so in place works too.
    std::memcpy(m_dry.data, x, sizeof(float) * size_t(n));
    // The first band moves the signal from x to y and the others work in place on y, so the table
    // needs at least one band.
    m_filt[0].process(x, y, n);
    for (int b = 1; b < m_iBands; ++b) m_filt[b].process(y, y, n);
    const float m = m_fMix, g = m_fOut;
    const float* d = m_dry.data;
    // The output gain scales the unfiltered share as well: m = 0.25, y = 0.8, d = 0.4 and g = 2
    // give (0.2 + 0.3) * 2 = 1.
    for (int k = 0; k < n; ++k) y[k] = (m * y[k] + (1.f - m) * d[k]) * g;
}

void PedalToneBands::process(float** in, float** out, int samples) {
    if (!in || !out || !in[0] || !out[0] || samples <= 0) return;
    processWithFade(in, out, samples, 1, [&] {
        // m_dry holds kMaxBlockSize samples, so longer blocks are cut up here, inside a single
        // fade.
        for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize)
            kernel(in[0] + pos, out[0] + pos, std::min(DSPLib::kMaxBlockSize, samples - pos));
    });
}

fxZemaDistFilter::fxZemaDistFilter() : PedalToneBands(kFilterBands, 4) {}
fxZemaDistEQ::fxZemaDistEQ() : PedalToneBands(kEqBands, 8) {}

OV_REGISTER_FX(fxZemaDistFilter);
OV_REGISTER_FX(fxZemaDistEQ);
