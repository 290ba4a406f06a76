#include "dsp/effects/mastering/fxStereoImaging.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int kChunk = DSPLib::kMaxBlockSize;
inline float times707(float v) { return float(0.707 * double(v)); }
} // namespace

StereoImagingDSP::StereoImagingDSP() : m_lowL(kChunk), m_lowR(kChunk), m_copyL(kChunk), m_copyR(kChunk) {}

void StereoImagingDSP::SetGain(float left, float right) {
    if (left >= 0.f && left <= 1.f && right >= 0.f && right <= 1.f) m_gainL = left, m_gainR = right;
}

void StereoImagingDSP::SetPan(float left, float right) {
    if (left >= -1.f && left <= 1.f && right >= -1.f && right <= 1.f) m_panL = left, m_panR = right;
}

void StereoImagingDSP::SetStereoWidth(float w) {
    if (!(w >= 0.f && w <= 1.f)) return;
    m_side = std::pow(10.f, (24.f * w - 12.f) / 20.f);
    m_mid = w <= 0.5f ? 1.f : 1.f - 0.586f * (w - 0.5f);
}

void StereoImagingDSP::SetMonoFilterFreq(float f) {
    m_bassHz = f;
    m_lpL.setLP(0.f, f, 3.f);
    m_lpR.setLP(0.f, f, 3.f);
}

void StereoImagingDSP::ClearBuf() {
    m_lpL.clearState();
    m_lpR.clearState();
}

void StereoImagingDSP::Process(float** in, float** out, int n) {
    float* L = m_copyL.data();
    float* R = m_copyR.data();
    std::memcpy(L, in[0], sizeof(float) * size_t(n));
    std::memcpy(R, in[1], sizeof(float) * size_t(n));
    const bool split = m_bassHz > 0.f;
    float* lowL = m_lowL.data();
    float* lowR = m_lowR.data();
    if (split) {
        m_lpL.process(L, lowL, n);
        m_lpR.process(R, lowR, n);
        for (int i = 0; i < n; ++i) {
            L[i] -= lowL[i];
            R[i] -= lowR[i];
            lowL[i] = lowR[i] = times707(lowL[i] + lowR[i]);
        }
    }
    float* oL = out[0];
    float* oR = out[1];
    for (int i = 0; i < n; ++i) {
        float l, r;
        if (m_mono) {
            l = r = times707(L[i] + R[i]);
        } else {
            const float M = times707(L[i] + R[i]);
            const float S = m_side * times707(L[i] - R[i]);
            l = m_mid * M + S;
            r = m_mid * M - S;
        }
        if (split) {
            l += lowL[i];
            r += lowR[i];
        }
        const float a = (1.f - m_panL) / 2.f, b = (1.f + m_panR) / 2.f;
        float pl = a * l + (1.f - b) * r;
        float pr = b * r + (1.f - a) * l;
        if (m_invL) pl = -pl;
        if (m_invR) pr = -pr;
        if (m_swap) std::swap(pl, pr);
        oL[i] = pl * m_gainL;
        oR[i] = pr * m_gainR;
    }
}

namespace {
// Defaults applied in the order 1, 2, 3, 4, 6, 7, 5, 0.
const DSPLib::ParamSpec kTable[fxStereoImaging::kParams] = {
    DSPLib::knob(L"0", 0.f, 7), DSPLib::knob(L"1", 0.5f, 0), DSPLib::knob(L"2", 0.f, 1), DSPLib::knob(L"3", 1.f, 2),
    DSPLib::knob(L"4", 0.f, 3), DSPLib::knob(L"5", 0.f, 6),  DSPLib::knob(L"6", 0.f, 4), DSPLib::knob(L"7", 0.f, 5),
};
} // namespace

fxStereoImaging::fxStereoImaging() : ParamFx(kTable), m_spare(kChunk) { applyDefaults(); }

void fxStereoImaging::apply(int index, float v) {
    switch (index) {
    case 0:
        m_bassHz = v * 429.f + 1.f;
        m_dsp.SetMonoFilterFreq(std::max(m_bassHz, 15.f));
        break;
    case 1: m_dsp.SetStereoWidth(v); break;
    case 2:
        m_panL = 2.f * v - 1.f;
        m_dsp.SetPan(m_panL, m_panR);
        break;
    case 3:
        m_panR = 2.f * v - 1.f;
        m_dsp.SetPan(m_panL, m_panR);
        break;
    case 4:
        m_swap = v > 0.5f;
        m_dsp.SetFlipChannel(m_swap);
        break;
    case 5: m_dsp.SetMonoStereo(v > 0.5f); break;
    case 6:
        m_invL = v > 0.5f;
        m_dsp.SetPhaseInversion(m_invL, m_invR);
        break;
    case 7:
        m_invR = v > 0.5f;
        m_dsp.SetPhaseInversion(m_invL, m_invR);
        break;
    default: break;
    }
}

// The bass-mono corner stays where the knob puts it in hertz at every rate.
void fxStereoImaging::onSampleRateChanged() { apply(0, param(0)); }

void fxStereoImaging::reset() { m_dsp.ClearBuf(); }

void fxStereoImaging::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int n = p.iSamples;
        for (int pos = 0; pos < n; pos += kChunk) {
            const int m = std::min(kChunk, n - pos);
            // One channel in: both sides of the matrix hear it; only the first output is written.
            float* in[2] = {p.ppIn[0] + pos, (p.iChannels > 1 ? p.ppIn[1] : p.ppIn[0]) + pos};
            if (p.iChannels > 1) {
                float* out[2] = {p.ppOut[0] + pos, p.ppOut[1] + pos};
                m_dsp.Process(in, out, m);
            } else {
                float* out[2] = {p.ppOut[0] + pos, m_spare.data()};
                m_dsp.Process(in, out, m);
            }
        }
    });
}

std::wstring fxStereoImaging::paramText(int index, float v) const {
    if (index < 0 || index > 3) return L"";
    switch (index) {
    case 0: return wstringWithFormat(L"%1.1fHz", double(v * 429.f + 1.f));
    case 1: return wstringWithFormat(L"%1.1fdB", double(v * 24.f - 12.f));
    case 2: {
        const float pan = 2.f * v - 1.f;
        return pan <= 0.f ? wstringWithFormat(L"%1.1fL", double(-100.f * pan)) : wstringWithFormat(L"%1.1fR", double(100.f * pan));
    }
    default: {
        const float pan = 2.f * v - 1.f;
        return pan < 0.f ? wstringWithFormat(L"%1.1fL", double(-100.f * pan)) : wstringWithFormat(L"%1.1fR", double(100.f * pan));
    }
    }
}

OV_REGISTER_FX(fxStereoImaging);
