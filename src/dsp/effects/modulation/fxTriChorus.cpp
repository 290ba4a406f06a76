#include "dsp/effects/modulation/fxTriChorus.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
int upperHalf(float v) { return v > 0.5f ? 1 : 0; }
const DSPLib::ParamSpec kParams[] = {
    DSPLib::choice(L"0", 0.f, DSPLib::kOffOn, {}, 0, nullptr, upperHalf),
    DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.4f), DSPLib::knob(L"3", 0.6f),
    DSPLib::knob(L"4", 0.15f), DSPLib::knob(L"5", 0.4f), DSPLib::knob(L"6", 0.15f),
    DSPLib::knob(L"7", 0.6f),
};
constexpr float kLowPassHz = 2500.f;
} // namespace

float fxTriChorus::rateFor(float k) {
    const double kd = k;
    const float u = kd <= 0.7 ? float(kd * 5.0 / 7.0) : float((kd - 0.7) * 5.0 / 3.0 + 0.5);
    return float(double(modfx::taperP(u)) * 9.92 + 0.08);
}

fxTriChorus::fxTriChorus() : ParamFx(kParams) {
    for (auto& v : m_voice) {
        v.rate = 0.08f;
        v.depth = 0.f;
        v.voices = 1;
    }
    for (auto& m : m_meter) {
        m.SetAttackTime(0.5f);
        m.SetReleaseTime(750.f);
        m.SetAttackJumpLowerValue(0.04f);
    }
    fxTriChorus::onSampleRateChanged();
    applyDefaults();
}

void fxTriChorus::onSampleRateChanged() {
    const float sr = LibCommon::sampleRate;
    for (auto& v : m_voice) {
        v.clear();
        v.delays[0] = sr * 0.005f;
    }
    for (auto& f : m_lp) f.setLPF(kLowPassHz);
    for (auto& m : m_meter) m.SetSampleRate(sr);
}

void fxTriChorus::apply(int index) {
    const float k = param(index);
    const float sr = LibCommon::sampleRate;
    switch (index) {
    case 0: m_mode = k; break;
    case 1: m_voice[Left].depthTarget = sr * m_maxDepth * k; break;
    case 2: m_voice[Centre].depthTarget = sr * m_maxDepth * k; break;
    case 3: m_voice[Right].depthTarget = sr * m_maxDepth * k; break;
    case 4: m_voice[Left].rateTarget = rateFor(k); break;
    case 5: m_voice[Centre].rateTarget = rateFor(k); break;
    case 6: m_voice[Right].rateTarget = rateFor(k); break;
    case 7: m_mix = k; break;
    default: break;
    }
}

// The mode reads as its name in both text forms, so the stored and the proposed value agree.
std::wstring fxTriChorus::paramText(int index, float value) const {
    if (index == 0) return value > 0.5f ? L"Mono" : L"Stereo";
    return wstringWithFormat(L"%1.1f", double(value) * 10.0);
}

// The meters are readable by the page; a buffer too small for the value gets nothing.
bool fxTriChorus::getRealtimeData(int id, void* data, int size) {
    if (!data || (id != 0 && id != 1) || size < int(sizeof(float))) return false;
    const float pk = m_meter[id].GetCurrentPeak();
    float db = pk > 0.f ? 20.f * std::log10(pk) : -20.f;
    db = db < -20.f ? -20.f : (db > 6.f ? 6.f : db);
    std::memcpy(data, &db, sizeof(float));
    return true;
}

// Empty lines, LFOs from the start, glides at their targets, quiet filters and meters: a run after
// a reset repeats exactly.
void fxTriChorus::reset() {
    for (auto& v : m_voice) v.restart();
    for (auto& f : m_lp) f.clearState();
    for (auto& m : m_meter) m.reset();
    m_mixCurrent = m_mix;
}

// One voice over a block: its line and its low-pass in two passes (the voices share nothing).
void fxTriChorus::voiceBlock(int v, const float* x, const float* x2, float* y, int n, float S) {
    modfx::ChorusGroup& g = m_voice[v];
    if (x2) {
        // The mono sum in place: each sample is read before its output replaces it.
        for (int i = 0; i < n; ++i) y[i] = (x[i] + x2[i]) * 0.5f;
        g.tickBlock(y, y, n, S, 1);
    } else {
        g.tickBlock(x, y, n, S, 1);
    }
    m_lp[v].LPF_Process(y, y, n);
}

void fxTriChorus::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iSamples < 1 || p.iChannels < 1) return;
        const float S = LibCommon::sampleRate;
        const bool stereo = p.iChannels == 2;
        const bool mono = m_mode > 0.5f;
        for (int off = 0; off < p.iSamples; off += kBlock) {
            const int n = std::min(kBlock, p.iSamples - off);
            const float* inL = p.ppIn[0] + off;
            float* outL = p.ppOut[0] + off;
            const float* inR = stereo ? p.ppIn[1] + off : nullptr;
            float* outR = stereo ? p.ppOut[1] + off : nullptr;
            // Every voice reads the block's input before any output is written (in place is fine).
            voiceBlock(Left, inL, nullptr, m_wet[Left], n, S);
            if (stereo) voiceBlock(Right, inR, nullptr, m_wet[Right], n, S);
            voiceBlock(Centre, inL, inR, m_wet[Centre], n, S);
            // A settled mix (its step leaves it in place) stays a constant for the block.
            const bool mixMoves = modfx::glideSettle(m_mixCurrent, m_mix, 0.01) != m_mixCurrent;
            for (int i = 0; i < n; ++i) {
                if (mixMoves) m_mixCurrent = modfx::glideSettle(m_mixCurrent, m_mix, 0.01);
                const float xl = inL[i];
                const float xr = stereo ? inR[i] : 0.f;
                const float L = m_wet[Left][i];
                const float R = stereo ? m_wet[Right][i] : 0.f;
                const float C = m_wet[Centre][i];
                const float mc = m_mixCurrent;
                if (!stereo) {
                    outL[i] = xl + mc * (L + C);
                } else if (mono) {
                    const float all = L + C + R;
                    outL[i] = xl + mc * all;
                    outR[i] = xr + mc * all;
                } else {
                    outL[i] = xl + mc * (L + C);
                    outR[i] = xr + mc * (R + C);
                }
                m_meter[0].UpdatePeak(outL[i]);
                if (stereo) m_meter[1].UpdatePeak(outR[i]);
            }
        }
    });
}

OV_REGISTER_FX(fxTriChorus);
