#include "dsp/effects/mastering/fxMultiComp.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace Mastering {

void compressor::setAttack(float v) {
    m_attack = (v * 99.5f + 0.5f) / 1000.f;
    m_attackCoef = DynLaw::timeCoef(m_attack, m_rate);
}

void compressor::setRelease(float v) {
    m_release = (v * 1980.f + 20.f) / 1000.f;
    m_releaseCoef = DynLaw::timeCoef(m_release, m_rate);
}

void compressor::setThreshold(float v) {
    m_thresholdDb = v * 60.f - 60.f;
    m_threshold = std::pow(10.f, m_thresholdDb / 20.f);
}

void compressor::setRatio(float v) { m_ratio = std::pow(10.f, v); }

void compressor::setGain(float v) { m_makeup = std::pow(10.f, (v * 24.f - 12.f) / 20.f); }

void compressor::reset() {
    m_env.reset();
    m_gainFactor = 1.f;
    m_smoothMakeup = m_makeup;
    m_smoothThresholdDb = m_thresholdDb;
    m_bandGain.store(m_makeup, std::memory_order_relaxed);
}

void compressor::process(const float* in, float* out, int count) {
    if (count <= 0) return;
    const double e = 1.0 / double(m_ratio) - 1.0;
    float gain = m_bandGain.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        m_smoothMakeup += 0.01f * (m_makeup - m_smoothMakeup);
        m_smoothThresholdDb += 0.01f * (m_thresholdDb - m_smoothThresholdDb);
        const float env = m_env.step(x, m_attackCoef, m_releaseCoef);
        const float L = env < 0.00001f ? 0.00001f : env;
        if (m_threshold > L) {
            m_gainFactor = 1.f;
        } else {
            // A lowered threshold glides down from above the level: no boost meanwhile.
            const double t = std::pow(10.0, double(m_smoothThresholdDb) / 20.0);
            m_gainFactor = double(L) < t ? 1.f : float(std::pow(double(L) / t, e));
        }
        gain = m_smoothMakeup * m_gainFactor;
        out[i] = gain * x;
    }
    m_bandGain.store(gain, std::memory_order_relaxed);
}

} // namespace Mastering

namespace {
constexpr int kChunk = DSPLib::kMaxBlockSize;
constexpr float kBandDefaults[9] = {0.02f, 0.923f, 0.02f, 0.f, 0.5f, 0.f, 0.f, 0.f, 0.f};

// Nine knobs per band; the crossovers carry hertz, knob 36 the selected band.
struct Table {
    wchar_t names[fxMultiComp::kParams][4] = {};
    DSPLib::ParamSpec rows[fxMultiComp::kParams];
    Table() {
        for (int i = 0; i < fxMultiComp::kParams; ++i) {
            swprintf(names[i], 4, L"%d", i);
            DSPLib::ParamSpec& s = rows[i];
            s = DSPLib::knob(names[i], i < 32 ? kBandDefaults[i % 9] : 0.f);
            if (i < 36 && i % 9 == 5) s.hi = Mastering::maxStoredHz();
            if (i == 36) s.hi = 3.f;
        }
    }
};
const Table& table() {
    static const Table t;
    return t;
}
} // namespace

fxMultiComp::fxMultiComp() : ParamFx(table().rows) {
    for (auto& b : m_band) b.assign(kChunk, 0.f);
    applyDefaults();
    onSampleRateChanged();
    for (int b = 0; b < kBands; ++b) m_mute[b] = m_solo[b] = false;
    m_selected = 1;
}


void fxMultiComp::apply(int index, float v) {
    if (index == 36) {
        if (v == 0.f || v == 1.f || v == 2.f || v == 3.f) m_selected = int(v) + 1;
        return;
    }
    if (index >= 36) return;
    const int b = index / 9;
    Mastering::compressor& c = m_comp[b];
    switch (index % 9) {
    case 0: c.setAttack(v); break;
    case 1: c.setThreshold(v); break;
    case 2: c.setRelease(v); break;
    case 3: c.setRatio(v); break;
    case 4: c.setGain(v); break;
    case 5:
        if (b < 3) {
            // Under 10 Hz (the knob's end is 0) the band below the corner is empty, and the
            // memory of a corner far above rings out there about 1/w0 louder for tens of
            // seconds, which muted, soloed or compressed neighbours no longer cancel.
            const float hz = Mastering::designHz(v);
            if (hz < kEmptyBelowHz && !(m_crossHz[b] < kEmptyBelowHz)) m_cross[b].clearState();
            m_crossHz[b] = hz;
            m_cross[b].setLP(0.f, hz, 0.7f);
        }
        break;
    case 7:
        if (v > 0.5f) {
            m_mute[b] = true;
            m_solo[b] = false;
            storeOnly(9 * b + 8, 0.f);
        } else {
            m_mute[b] = false;
        }
        break;
    case 8:
        if (v > 0.5f) {
            m_solo[b] = true;
            m_mute[b] = false;
            storeOnly(9 * b + 7, 0.f);
        } else {
            m_solo[b] = false;
        }
        break;
    default: break; // meter id: stored only
    }
}

void fxMultiComp::onSampleRateChanged() {
    for (auto& c : m_comp) c.setSampleRate(LibCommon::sampleRate);
    for (int i = 0; i < kParams; ++i) apply(i, param(i));
}

void fxMultiComp::reset() {
    for (auto& c : m_comp) c.reset();
    for (auto& f : m_cross) f.clearState();
}

void fxMultiComp::kernel(const float* in, float* out, int n) {
    float* b1 = m_band[0].data();
    float* b2 = m_band[1].data();
    float* b3 = m_band[2].data();
    float* b4 = m_band[3].data();
    m_cross[0].process(in, b1, n);
    m_cross[1].process(in, b2, n);
    m_cross[2].process(in, b3, n);
    for (int i = 0; i < n; ++i) {
        b4[i] = in[i] - b3[i];
        b3[i] = b3[i] - b2[i];
        b2[i] = b2[i] - b1[i];
    }
    bool anySolo = false;
    for (int b = 0; b < kBands; ++b) {
        anySolo = anySolo || m_solo[b];
        if (m_mute[b])
            std::memset(m_band[b].data(), 0, sizeof(float) * size_t(n));
        else
            m_comp[b].process(m_band[b].data(), m_band[b].data(), n);
    }
    std::memset(out, 0, sizeof(float) * size_t(n));
    for (int b = 0; b < kBands; ++b) {
        if (anySolo && !m_solo[b]) continue;
        const float* s = m_band[b].data();
        for (int i = 0; i < n; ++i) out[i] += s[i];
    }
}

void fxMultiComp::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        for (int c = 0; c < std::min(p.iChannels, 1); ++c)
            for (int pos = 0; pos < p.iSamples; pos += kChunk)
                kernel(p.ppIn[c] + pos, p.ppOut[c] + pos, std::min(kChunk, p.iSamples - pos));
        for (int c = 1; c < p.iChannels; ++c)
            std::memcpy(p.ppOut[c], p.ppOut[0], sizeof(float) * size_t(p.iSamples));
    });
}

bool fxMultiComp::getRealtimeData(int id, void* dst, int size) {
    if (!isMeterId(id) || !dst || size != 16) return false;
    float g[kBands];
    for (int b = 0; b < kBands; ++b) g[b] = m_comp[b].getCurrentReducedGain();
    std::memcpy(dst, g, sizeof g);
    return true;
}

std::wstring fxMultiComp::paramText(int index, float v) const {
    if (index == 36) return wstringWithFormat(L"Band %d", m_selected);
    if (index > 36) return L"";
    switch (index % 9) {
    case 0: return wstringWithFormat(L"%1.1fms", double(v * 99.5f + 0.5f));
    case 1: return wstringWithFormat(L"%1.1fdB", double(v * 60.f - 60.f));
    case 2: return wstringWithFormat(L"%1.1fms", double(v * 1980.f + 20.f));
    case 3: return wstringWithFormat(L"%1.1f:1", double(v * 7.f + 1.f));
    case 4: return wstringWithFormat(L"%1.1fdB", double(v * 24.f - 12.f));
    default: return L"";
    }
}

OV_REGISTER_FX(fxMultiComp);
