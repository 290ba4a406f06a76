#include "dsp/effects/pedal/fxZemaDistPostDist.h"

#include "dsp/effects/pedal/PedalGainTables.h"
#include "dsp/effects/pedal/PedalModFrame.h"
#include "dsp/effects/pedal/fxZemaDistPreDist.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace PedalDist {
const float (*ts9Table())[5] {
    const float fs = LibCommon::sampleRate;
    if (fs == 48000.f) return PedalTables::toneKnobTS9_48;
    if (fs == 88200.f) return PedalTables::toneKnobTS9_88;
    if (fs == 96000.f) return PedalTables::toneKnobTS9_96;
    return PedalTables::toneKnobTS9_44;
}
} // namespace PedalDist

namespace {
const wchar_t* const kNames[fxZemaDistPostDist::kNumParams] = {L"0", L"1", L"2",  L"3",  L"4",  L"5", L"6",
                                                               L"7", L"8", L"9", L"10", L"11", L"12"};
constexpr float kDefaults[fxZemaDistPostDist::kNumParams] = {1.f, 0.f, 0.f, 1.f,  0.5f, 0.f, 0.5f,
                                                             0.5f, 0.5f, 0.f, 0.5f, 0.5f, 1.f};
// The post stage's voices: fixed bias (no knob) per type.
const PedalWaveshaper::Voice kVoices[PedalWaveshaper::kTypes] = {
    {14.f, -6.f, 0.f, 0.236f}, {-4.f, -23.f, 0.f, 0.f}, {0.f, 15.f, 0.f, 0.f}, {-10.f, -20.f, 0.f, 0.f},
    {-5.f, 10.f, 0.f, 0.f},
};
constexpr float kPad = 0.25118864f;
} // namespace

fxZemaDistPostDist::fxZemaDistPostDist() {
    m_work.resizeTo(DSPLib::kMaxBlockSize);
    for (int i = 0; i < kNumParams; ++i) m_rows[size_t(i)] = DSPLib::knob(kNames[i], kDefaults[i], i);
    m_shaper.setType(4, kVoices[4]);
    m_table = PedalDist::ts9Table();
    m_tone.setKnobData(m_table);
    for (int b = 0; b < 3; ++b) designBand(b);
    setTable(m_rows);
    onSampleRateChanged();
    applyDefaults();
    reset();
}

void fxZemaDistPostDist::onSampleRateChanged() {
    m_shaper.prepare();
    m_table = PedalDist::ts9Table();
    m_tone.setKnobData(m_table);
    for (int b = 0; b < 3; ++b) designBand(b);
}

void fxZemaDistPostDist::reset() {
    // A power cycle starts from silence with every glide at its target.
    m_hp.clearState();
    m_lp.clearState();
    for (int b = 0; b < 3; ++b) {
        m_band[b].clearState();
        m_fBandDb[b] = m_fBandTarget[b];
        designBand(b);
    }
    m_tiltLow.clearState();
    m_tiltHigh.clearState();
    m_tone.clearState();
    m_tone.snapToTargets();
    m_shaper.clear();
    m_fLevelSmooth = m_fLevel;
    m_fMixSmooth = m_fMix;
}

void fxZemaDistPostDist::designBand(int b) {
    if (b == 0) m_band[0].setLS(m_fBandDb[0], 100.f, 0.6f);
    else if (b == 1) m_band[1].setPK(m_fBandDb[1], 1060.f, 0.31f);
    else m_band[2].setHS(m_fBandDb[2], 4000.f, 1.f);
}

void fxZemaDistPostDist::onParameter(int index, float x) {
    switch (index) {
    case 0: m_bHp = x > 0.5f; break;
    case 1: m_hp.setHPF(PedalDist::highPassHz(x)); break;
    case 2: m_bLp = x > 0.5f; break;
    case 3: m_lp.setLPF(PedalDist::lowPassHz(x)); break;
    case 4: m_shaper.setDriveDb(48.f * x - 24.f); break;
    case 5: {
        const int t = PedalWaveshaper::typeForCode(x);
        m_shaper.setType(t, kVoices[t]);
        break;
    }
    case 6:
    case 7:
    case 8: m_fBandTarget[index - 6] = 30.f * x - 15.f; break;
    case 9: m_bResonant = x > 0.5f; break;
    case 10:
        m_tiltLow.setLS((1.f - x) * 18.f - 9.f, 1000.f, 3.f);
        m_tiltHigh.setHS(18.f * x - 9.f, 1000.f, 3.f);
        m_tone.setKnob(x);
        break;
    case 11: m_fLevel = PedalMod::levelCurve(x); break;
    case 12: m_fMix = x; break;
    default: break;
    }
}

std::wstring fxZemaDistPostDist::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"";
    return ParamFx::getParameterText(index);
}

std::wstring fxZemaDistPostDist::paramText(int index, float x) const {
    switch (index) {
    case 0:
    case 2: return x > 0.5f ? L"ON" : L"OFF";
    case 1: return wstringWithFormat(L"%1.0fHz", double(PedalDist::highPassHz(x)));
    case 3: return wstringWithFormat(L"%1.0fHz", double(PedalDist::lowPassHz(x)));
    case 9: return x > 0.5f ? L"Resonate" : L"Tilt";
    case 12: return wstringWithFormat(L"%1.0f%%", double(100.f * x));
    default: return wstringWithFormat(L"%1.1f", double(10.f * x));
    }
}

void fxZemaDistPostDist::block(const float* x, float* y, int n) {
    for (int b = 0; b < 3; ++b)
        if (std::fabs(m_fBandTarget[b] - m_fBandDb[b]) > 0.0001f) {
            m_fBandDb[b] += (m_fBandTarget[b] - m_fBandDb[b]) * 0.01f;
            designBand(b);
        }
    float* w = m_work.data;
    for (int i = 0; i < n; ++i) w[i] = x[i] * kPad;
    if (m_bHp) m_hp.HPF_Process(w, w, n);
    if (m_bLp) m_lp.process(w, w, n);
    m_shaper.process(w, n);
    if (m_bResonant) {
        m_tone.process(w, w, unsigned(n));
    } else {
        m_tiltLow.process(w, w, n);
        m_tiltHigh.process(w, w, n);
    }
    for (auto& f : m_band) f.process(w, w, n);
    // The dry part is the unpadded input, read before the output is written.
    for (int i = 0; i < n; ++i) {
        m_fMixSmooth += (m_fMix - m_fMixSmooth) * 0.001f;
        m_fLevelSmooth += (m_fLevel - m_fLevelSmooth) * 0.001f;
        y[i] = ((1.f - m_fMixSmooth) * x[i] + m_fMixSmooth * w[i]) * m_fLevelSmooth;
    }
}

void fxZemaDistPostDist::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        if (!in || !out || !in[0] || !out[0] || frames <= 0) return;
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize)
            block(in[0] + pos, out[0] + pos, std::min(DSPLib::kMaxBlockSize, frames - pos));
    });
}

OV_REGISTER_FX(fxZemaDistPostDist);
