#include "dsp/effects/pedal/fxZemaMod2AutoSwell.h"

#include "dsp/blocks/delay/LineSizing.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const wchar_t* const kNames[fxZemaMod2AutoSwell::kNumParams] = {L"0", L"1", L"2", L"3", L"4",
                                                                L"5", L"6", L"7", L"8"};
// First application 0, 5, 1, 7, 2, 3, 4, 6, 8.
constexpr int kOrder[fxZemaMod2AutoSwell::kNumParams] = {0, 2, 4, 5, 6, 1, 7, 3, 8};
constexpr float kDefaults[fxZemaMod2AutoSwell::kNumParams] = {1.f, 0.f, 0.1f, 0.2f, 0.f, 1.f, 0.5f, 0.15f, 0.5f};
const wchar_t* const kWaveNames[4] = {L"Triangle", L"Sine", L"Pulse", L"Rounded Pulse"};
int waveIndex(float x) { return x < 0.0005f ? 0 : x < 0.0015f ? 1 : x < 0.0025f ? 2 : 3; }
float coefMs(float ms) { return 1.f - std::exp(-1.f / (ms * LibCommon::sampleRate / 1000.f)); }
constexpr float kEm2 = 0.135335281f, kNorm = 0.3871547f;
} // namespace

fxZemaMod2AutoSwell::fxZemaMod2AutoSwell() {
    for (auto* b : {&m_detector, &m_lfoValues, &m_gain, &m_wetL, &m_wetR, &m_dryL, &m_dryR})
        b->resizeTo(DSPLib::kMaxBlockSize);
    for (int i = 0; i < kNumParams; ++i) m_rows[size_t(i)] = DSPLib::knob(kNames[i], kDefaults[i], kOrder[i]);
    onSampleRateChanged();
    setTable(m_rows);
    applyDefaults();
    m_fLevelSmooth = 0.f;
}

void fxZemaMod2AutoSwell::clearSignal() {
    m_ringL.clear();
    m_ringR.clear();
    m_history.clear();
    m_iW = m_iHw = 0;
    m_fExponent = -2.f;
}

void fxZemaMod2AutoSwell::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    const int ring = std::max(2, int(0.006f * fs * 1.05f)), hist = std::max(2, int(0.01f * fs * 1.05f));
    m_iRing = LineSizing::fit(m_ringL, ring);
    LineSizing::fit(m_ringR, ring);
    m_iHist = LineSizing::fit(m_history, hist);
    m_iDelay = std::clamp(int(0.006f * fs), 1, ring);
    m_iHistDelay = std::clamp(int(0.01f * fs), 1, hist);
    clearSignal();
    m_c10 = coefMs(10.f);
    m_cFall = coefMs(1.f);
    m_cRecover = coefMs(100.f);
    m_cAttack = coefMs(1.f);
    m_cRelease = coefMs(5.f);
    m_fCloseStep = 3.f / (20.f * fs / 1000.f);
    m_lfo.setSampleRate(fs);
    m_lfo.restart();
    m_lfo.setType(1);
    m_lfo.setDepth(1.f);
    for (auto& t : m_tilt) t.clear();
    // The base applies the stored knobs next.
}

void fxZemaMod2AutoSwell::onBpmChanged() {
    // A synced rate follows the tempo as in the sister modules.
    onParameter(0, param(0));
}

void fxZemaMod2AutoSwell::reset() {
    // A power cycle starts as a new instance would: silent rings and follower, open gate, the
    // knob glides at their targets.
    clearSignal();
    m_fPeak = m_fEnv = 0.f;
    m_fGate = 1.f;
    m_fHeld = 0.1f;
    m_fThreshold = m_fThresholdTarget;
    m_fSwell = m_fSwellTarget;
    m_lfo.restart();
    for (auto& t : m_tilt) t.clear();
}

void fxZemaMod2AutoSwell::onParameter(int index, float x) {
    switch (index) {
    case 0:
        m_iSync = x >= 0.5f ? 1 : 0;
        onParameter(2, param(2));
        break;
    case 1: m_lfo.setType(waveIndex(x)); break;
    case 2:
        m_fRate = m_iSync ? 1.f / PedalMod::noteSeconds(PedalMod::noteIndexForKnob(x), bpm()) : 10.f * x;
        m_lfo.setRate(m_fRate);
        break;
    case 3: m_fThresholdTarget = 0.98f * PedalMod::rateCurve(x) + 0.01f; break;
    case 4: m_lfo.setDepth(2.f * x); break;
    case 5: m_fMix = 0.99999f * x + 0.00001f; break;
    case 6: m_fLevel = PedalMod::levelCurve(x); break;
    case 7: m_fSwellTarget = 5999.f * x + 1.f; break;
    case 8:
        for (auto& t : m_tilt) t.set(x);
        break;
    default: break;
    }
}

std::wstring fxZemaMod2AutoSwell::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"";
    return ParamFx::getParameterText(index);
}

std::wstring fxZemaMod2AutoSwell::paramText(int index, float x) const {
    switch (index) {
    case 0: return x >= 0.5f ? L"ON" : L"OFF";
    case 1: return kWaveNames[waveIndex(x)];
    case 2:
        if (m_iSync) return DelayBPM::entry(PedalMod::noteIndexForKnob(x)).name;
        return wstringWithFormat(L"%1.1f Hz", double(10.f * x));
    default: return wstringWithFormat(L"%1.1f", double(10.f * x));
    }
}

void fxZemaMod2AutoSwell::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int C = p.iChannels, n = p.iSamples;
        if (!p.ppIn || !p.ppOut || n <= 0) return;
        if (C != 1 && C != 2) {
            for (int c = 0; c < C; ++c)
                if (p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
                    std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(n));
            return;
        }
        for (int c = 0; c < C; ++c)
            if (!p.ppIn[c] || !p.ppOut[c]) return;
        for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize)
            block(p, pos, std::min(DSPLib::kMaxBlockSize, n - pos));
    });
}

void fxZemaMod2AutoSwell::block(const ProcessParam& p, int from, int n) {
    const int C = p.iChannels;
    const float fs = LibCommon::sampleRate;
    float* D = m_detector.data;
    float* L = m_lfoValues.data;
    float* g = m_gain.data;
    m_lfo.getVector(L, n);
    // The side input is the signal as it entered the chain; without it the module follows its
    // own input.
    for (int c = 0; c < C; ++c) {
        const float* side = p.ppAux && p.ppAux[c] ? static_cast<const float*>(p.ppAux[c]) + from : p.ppIn[c] + from;
        for (int i = 0; i < n; ++i) D[i] = c == 0 ? std::fabs(side[i]) : std::max(D[i], std::fabs(side[i]));
    }
    const int H = m_iHist;
    float* hist = m_history.data;
    for (int i = 0; i < n; ++i) {
        m_fThreshold += (m_fThresholdTarget - m_fThreshold) * 0.01f;
        if (D[i] > m_fPeak) m_fPeak += (D[i] - m_fPeak) * m_cAttack;
        else m_fPeak -= (m_fPeak - D[i]) * m_cRelease;
        m_fEnv += (m_fPeak - m_fEnv) * m_c10;
        if (m_fEnv < 1e-20f) m_fEnv = 0.f;
        hist[m_iHw] = m_fEnv;
        if (++m_iHw >= H) m_iHw = 0;
        int r = m_iHw - m_iHistDelay;
        if (r < 0) r += H;
        const float past = hist[r];
        const float q = (m_fEnv - past) / (past + 0.001f);
        if (q * q > 3.f) m_fGate += (0.02f - m_fGate) * m_cFall;
        else m_fGate += (1.f - m_fGate) * m_cRecover;
        if (m_fGate < 0.022f) m_fHeld = past * m_fThreshold;
        m_fSwell += (m_fSwellTarget - m_fSwell) * 0.01f;
        const float open = 3.f / (m_fSwell * fs / 1000.f);
        if (m_fHeld - m_fEnv > m_fEnv) m_fExponent -= m_fCloseStep;
        else m_fExponent += open;
        m_fExponent = std::clamp(m_fExponent, -2.f, 1.f);
        g[i] = m_fGate * std::max(0.02f, (std::exp(m_fExponent) - kEm2) * kNorm);
    }
    // Look-ahead: both rings share one write index.
    const int R = m_iRing;
    float* ring[2] = {m_ringL.data, m_ringR.data};
    float* wet[2] = {m_wetL.data, m_wetR.data};
    float* dry[2] = {m_dryL.data, m_dryR.data};
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < C; ++c) ring[c][m_iW] = p.ppIn[c][from + i];
        if (++m_iW >= R) m_iW = 0;
        int r = m_iW - m_iDelay;
        if (r < 0) r += R;
        for (int c = 0; c < C; ++c) {
            dry[c][i] = ring[c][r];
            wet[c][i] = ring[c][r] * g[i] * (1.f + L[i]);
        }
    }
    for (int c = 0; c < C; ++c) m_tilt[c].process(wet[c], n);
    for (int i = 0; i < n; ++i) {
        m_fLevelSmooth += (m_fLevel - m_fLevelSmooth) * 0.01f;
        for (int c = 0; c < C; ++c)
            p.ppOut[c][from + i] = ((1.f - m_fMix) * dry[c][i] + m_fMix * wet[c][i]) * m_fLevelSmooth;
    }
}

OV_REGISTER_FX(fxZemaMod2AutoSwell);
