#include "dsp/effects/pedal/fxZemaDistPreDist.h"

#include "dsp/effects/pedal/PedalGainTables.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace PedalDist {

float highPassHz(float x) {
    if (x >= 1.f) return 1250.f;
    return 20.f + 1230.f * Taper::curve(0, x);
}

float lowPassHz(float x) {
    if (x >= 1.f) return 8000.f;
    if (x < 0.5f) return 500.f + 750.f * Taper::curve(0, 2.f * x);
    return 1250.f + 6750.f * Taper::curve(0, 2.f * x - 1.f);
}

const float (*jcm800Table())[5] {
    const float fs = LibCommon::sampleRate;
    if (fs == 48000.f) return PedalTables::gainJCM800_48;
    if (fs == 88200.f) return PedalTables::gainJCM800_88;
    if (fs == 96000.f) return PedalTables::gainJCM800_96;
    return PedalTables::gainJCM800_44;
}

} // namespace PedalDist

namespace {
const wchar_t* const kNames[fxZemaDistPreDist::kNumParams] = {L"0", L"1", L"2",  L"3",  L"4",  L"5", L"6",
                                                              L"7", L"8", L"9", L"10", L"11", L"12"};
constexpr float kDefaults[fxZemaDistPreDist::kNumParams] = {1.f,  0.f,    0.f, 1.f, 1.f, 0.5f, 0.5f,
                                                            0.5f, 0.004f, 0.f, 0.f, 1.f, 1.f};
// Defaults go in as 0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12: the type before its bias.
constexpr int kOrder[fxZemaDistPreDist::kNumParams] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12};
const PedalWaveshaper::Voice kVoices[PedalWaveshaper::kTypes] = {
    {22.f, -6.f, 0.5f, -0.15f},
    {-4.f, -23.f, 0.003f, -0.0029f},
    {0.f, 15.f, 0.003f, -0.0029f},
    {-10.f, -20.f, 0.0025f, -0.0024f},
    {-5.f, 10.f, 0.0053f, -0.0052f},
};
} // namespace

fxZemaDistPreDist::fxZemaDistPreDist() {
    for (int i = 0; i < kNumParams; ++i) m_rows[size_t(i)] = DSPLib::knob(kNames[i], kDefaults[i], kOrder[i]);
    m_taper.setType(3);
    m_gain.setKnobData(PedalDist::jcm800Table());
    setTable(m_rows);
    applyDefaults();
    onSampleRateChanged();
    applyAll();
    reset();
}

void fxZemaDistPreDist::onSampleRateChanged() {
    m_shaper.prepare();
    m_taper.setType(3);
    m_gain.setKnobData(PedalDist::jcm800Table());
}

void fxZemaDistPreDist::reset() {
    // A power cycle starts from silence with every glide at its target.
    for (auto& f : m_filter) f.clearState();
    m_gain.clearState();
    m_gain.snapToTargets();
    m_shaper.clear();
}

void fxZemaDistPreDist::onParameter(int index, float x) {
    switch (index) {
    case 0: m_bOn[0] = x > 0.5f; break;
    case 2: m_bOn[1] = x > 0.5f; break;
    case 9: m_bOn[2] = x > 0.5f; break;
    case 11: m_bOn[3] = x > 0.5f; break;
    case 1: m_filter[0].setHPF(m_fHz[0] = PedalDist::highPassHz(x)); break;
    case 3: m_filter[1].setLPF(m_fHz[1] = PedalDist::lowPassHz(x)); break;
    case 10: m_filter[2].setHPF(m_fHz[2] = PedalDist::highPassHz(x)); break;
    case 12: m_filter[3].setLPF(m_fHz[3] = PedalDist::lowPassHz(x)); break;
    case 4: m_bVintage = x > 0.5f; break;
    case 5:
        m_taper.setKnob(0.9f * x + 0.1f);
        m_gain.setKnob(x);
        break;
    case 6: m_shaper.setDriveDb(24.f * x - 12.f); break;
    case 7: m_shaper.setBiasKnob(x); break;
    case 8: {
        const int t = PedalWaveshaper::typeForCode(x);
        m_shaper.setType(t, kVoices[t]);
        break;
    }
    default: break;
    }
}

std::wstring fxZemaDistPreDist::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"";
    return ParamFx::getParameterText(index);
}

std::wstring fxZemaDistPreDist::paramText(int index, float x) const {
    switch (index) {
    case 0:
    case 2:
    case 9:
    case 11: return x > 0.5f ? L"ON" : L"OFF";
    case 1:
    case 10: return wstringWithFormat(L"%1.0fHz", double(PedalDist::highPassHz(x)));
    case 3:
    case 12: return wstringWithFormat(L"%1.0fHz", double(PedalDist::lowPassHz(x)));
    case 4: return x > 0.5f ? L"Vintage" : L"Modern";
    default: return wstringWithFormat(L"%1.1f", double(10.f * x));
    }
}

void fxZemaDistPreDist::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        if (!in || !out || !in[0] || !out[0] || frames <= 0) return;
        float* y = out[0];
        if (y != in[0]) std::copy(in[0], in[0] + frames, y);
        if (m_bOn[0]) m_filter[0].HPF_Process(y, y, frames);
        if (m_bOn[1]) m_filter[1].process(y, y, frames);
        if (m_bVintage) m_gain.process(y, y, unsigned(frames));
        else m_taper.process(y, y, unsigned(frames));
        m_shaper.process(y, frames);
        if (m_bOn[2]) m_filter[2].HPF_Process(y, y, frames);
        if (m_bOn[3]) m_filter[3].process(y, y, frames);
    });
}

OV_REGISTER_FX(fxZemaDistPreDist);
