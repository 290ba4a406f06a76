/*
 * Runs one channel through an optional 80 Hz high-pass and then three peaking filters in series.
 * Moving a band knob recomputes that whole band from its three stored values, so the audio path
 * only runs finished designs. The high-pass switch triggers no design: process() reads it straight
 * from the stored parameter.
 */
#include "dsp/effects/filter/fxPresonusEQ3B.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
std::wstring highPassText(float v) { return v > 0.5f ? L"High Pass: On" : L"High Pass: Off"; }
// The high-pass switch first, then gain, width and frequency of each band.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.f, 0, highPassText), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.5f),                 DSPLib::knob(L"4", 0.5f), DSPLib::knob(L"5", 0.5f),
    DSPLib::knob(L"6", 0.5f),                 DSPLib::knob(L"7", 0.5f), DSPLib::knob(L"8", 0.5f),
    DSPLib::knob(L"9", 0.5f)};
} // namespace

fxPresonusEQ3B::fxPresonusEQ3B() : ParamFx(kParams) {
    applyDefaults();
    onSampleRateChanged();
    applyAll();
}

// The base applies every stored value again afterwards.
void fxPresonusEQ3B::onSampleRateChanged() { m_hp.setHP(0.f, 80.f, 1.f); }

// Two straight lines meet at the middle of the knob. The low band runs 20, 100, 300 Hz at k = 0,
// 0.5, 1, the mid band 200, 1000, 3000 Hz and the high band 2000, 10000, 20000 Hz.
float fxPresonusEQ3B::bandFreq(int b, float k) {
    if (b == 0)
        return k <= 0.5f ? 160.f * k + 20.f : float(400.0 * (double(k) - 0.5) + 100.0);
    if (b == 1)
        return k <= 0.5f ? 1600.f * k + 200.f : float(4000.0 * (double(k) - 0.5) + 1000.0);
    return k <= 0.5f ? 16000.f * k + 2000.f : float(20000.0 * (double(k) - 0.5) + 10000.0);
}

void fxPresonusEQ3B::designBand(int b) {
    const float g = param(1 + 3 * b), w = param(2 + 3 * b), k = param(3 + 3 * b);
    const float f = bandFreq(b, k);
    const double wd = w;
    double factor;
    // The width knob scales the gain, least at its middle. For cuts the factor goes 1, 0.667, 1 at
    // w = 0, 0.5, 1; low-band boosts reach 1.333 at w = 1, so a full 12 dB becomes about 16 dB,
    // and the other bands reach 1.167, about 14 dB.
    if (g <= 0.5f)
        factor = w <= 0.5f ? 1.0 - 0.666 * wd : 0.334 + 0.666 * wd;
    else if (b == 0)
        factor = w <= 0.5f ? 1.0 - 0.583 * wd : 0.083 + 1.25 * wd;
    else
        factor = w <= 0.5f ? 0.833 - 0.5 * wd : 1.167 * wd;
    const float gain = float(factor * (24.0 * double(g) - 12.0));
    const float q = float(b < 2 ? 0.8 * wd + 0.6 : 0.4 * wd + 0.5);
    m_fFreq[b] = f;
    m_fGain[b] = gain;
    m_peak[b].setPK(gain, f, q);
}

void fxPresonusEQ3B::onParameter(int index, float) {
    // Indices 1 to 3 map to band 0, 4 to 6 to band 1 and 7 to 9 to band 2.
    if (index >= 1)
        designBand((index - 1) / 3);
}

void fxPresonusEQ3B::reset() {
    for (FiltBiquad& f : m_peak)
        f.clear();
    m_hp.clear();
    onSampleRateChanged();
    applyAll();
}

static std::wstring signedDb(double g) {
    if (g >= 10.0)
        return wstringWithFormat(L"+%1.1fdB", g);
    if (g >= 0.0)
        return wstringWithFormat(L"+%1.2fdB", g);
    if (g > -10.0)
        return wstringWithFormat(L"%1.2fdB", g);
    return wstringWithFormat(L"%1.1fdB", g);
}

std::wstring fxPresonusEQ3B::paramText(int index, float v) const {
    switch (index) {
    case 1:
    case 4:
    // Shows the gain knob's own value, without the width factor that designBand() applies.
    case 7: return signedDb(24.0 * double(v) - 12.0);
    case 3: return wstringWithFormat(L"%1.0fHz", double(bandFreq(0, v)));
    case 6: {
        const float f = bandFreq(1, v);
        return f < 1000.f ? wstringWithFormat(L"%1.0fHz", double(f)) : wstringWithFormat(L"%1.1fkHz", double(f) / 1000.0);
    }
    case 9: return wstringWithFormat(L"%1.1fkHz", double(bandFreq(2, v)) / 1000.0);
    }
    return ParamFx::paramText(index, v);
}

void fxPresonusEQ3B::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        // Every stage after the first works in the output: the caller's input stays as it was.
        float* y = out[0];
        const float* x = in[0];
        if (param(0) > 0.5f) {
            m_hp.vDSP_process(x, y, samples);
            m_peak[0].vDSP_process(y, y, samples);
        } else {
            m_peak[0].vDSP_process(x, y, samples);
        }
        m_peak[1].vDSP_process(y, y, samples);
        m_peak[2].vDSP_process(y, y, samples);
    });
}

OV_REGISTER_FX(fxPresonusEQ3B);
