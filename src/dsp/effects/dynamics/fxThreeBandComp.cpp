#include "dsp/effects/dynamics/fxThreeBandComp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
const float kDefaults[18] = {0.6f, 0.8f, 0.3f, 0.5f, 0.4f, 0.1f, 0.8f, 0.2f, 0.1f,
                             0.4f, 0.6f, 0.3f, 1.0f, 0.5f, 0.f,  0.5f, 0.4f, 0.5f};
}

fxThreeBandComp::fxThreeBandComp() {
    for (AutoBuffer* b : {&m_low, &m_mid, &m_high})
        b->resizeTo(DynUtil::kMaxBlock);
    for (int i = 0; i < 18; ++i)
        setParameter(i, kDefaults[i]);
    m_fOutSmooth = 0.f;
    for (RUVE::compressor& c : m_band)
        c.setKnee(0.5f);
    onSampleRateChanged();
}

void fxThreeBandComp::onSampleRateChanged() {
    for (RUVE::compressor& c : m_band)
        c.setSampleRate(LibCommon::sampleRate);
    for (int i = 0; i < 18; ++i)
        setParameter(i, m_fKnobs[i]);
}

void fxThreeBandComp::setParameter(int index, float value) {
    if (index < 0 || index > 17)
        return;
    const float x = DSPLib::clampParam(value);
    m_fKnobs[index] = x;
    if (index == 5) {
        m_fCross[0] = 1140.f * x + 60.f;
        m_cross1.setLP(0.f, DynUtil::safeFreq(m_fCross[0]), 0.7f);
        return;
    }
    if (index == 11) {
        m_fCross[1] = 4800.f * x + 1200.f;
        m_cross2.setLP(0.f, DynUtil::safeFreq(m_fCross[1]), 0.7f);
        return;
    }
    if (index == 17) {
        m_fOutTarget = DynUtil::dbToLin(20.0 * x - 10.0);
        return;
    }
    RUVE::compressor& c = m_band[index / 6];
    switch (index % 6) {
    case 0: c.setThreshold(1.f - x); break;
    case 1: c.setRatio(x); break;
    case 2: c.setAttack(x); break;
    case 3: c.setRelease(x); break;
    case 4: c.setGain(x); break;
    }
}

void fxThreeBandComp::reset() {
    m_cross1.clear();
    m_cross2.clear();
    setParameter(5, m_fKnobs[5]);
    setParameter(11, m_fKnobs[11]);
    for (RUVE::compressor& c : m_band)
        c.clearDetector();
}

std::wstring fxThreeBandComp::getParameterText(int index) {
    if (index < 0 || index > 17)
        return L"";
    return getParameterText(index, m_fKnobs[index]);
}

std::wstring fxThreeBandComp::getParameterText(int index, float value) {
    const float x = DSPLib::clampParam(value);
    const double xd = x;
    if (index == 5)
        return wstringWithFormat(L"%1.0fHz", 1140.0 * xd + 60.0);
    if (index == 11)
        return wstringWithFormat(L"%1.0fHz", 4800.0 * xd + 1200.0);
    if (index == 17)
        return wstringWithFormat(L"%1.1fdB", 20.0 * xd - 10.0);
    if (index >= 0 && index < 17) {
        switch (index % 6) {
        case 0: return wstringWithFormat(L"%1.1fdB", (1.0 - xd) * 26.0 - 20.0);
        // Shows the ratio the band actually runs at.
        case 1: return wstringWithFormat(L"%1.1f:1", std::pow(10.0, xd));
        case 2: {
            const double ms = 99.5 * xd + 0.5;
            return wstringWithFormat(ms < 1.0 ? L"%1.1fms" : L"%1.0fms", ms);
        }
        case 3: return wstringWithFormat(L"%1.0fms", 1980.0 * xd + 20.0);
        case 4: return wstringWithFormat(L"%1.1fdB", 24.0 * xd - 12.0);
        }
    }
    return wstringWithFormat(L"%1.1f", xd * 10.0);
}

void fxThreeBandComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            float* lo = m_low.data;
            float* mi = m_mid.data;
            float* hi = m_high.data;
            m_cross1.vDSP_process(x, lo, n);
            m_cross2.vDSP_process(x, mi, n);
            for (int i = 0; i < n; ++i) {
                hi[i] = x[i] - mi[i];
                mi[i] = mi[i] - lo[i];
            }
            m_band[0].process(lo, lo, n);
            m_band[1].process(mi, mi, n);
            m_band[2].process(hi, hi, n);
            for (int i = 0; i < n; ++i) {
                m_fOutSmooth += 0.01f * (m_fOutTarget - m_fOutSmooth);
                y[i] = (lo[i] + mi[i] + hi[i]) * m_fOutSmooth;
            }
        }
    });
}

bool fxThreeBandComp::getRealtimeData(int id, void* dst, int) {
    if (!dst || id < 0 || id > 2)
        return false;
    float v = m_band[id].getCurrentReducedGain();
    v = std::isnan(v) ? -20.f : std::clamp(v, -20.f, 0.f);
    std::memcpy(dst, &v, sizeof(float));
    return true;
}

OV_REGISTER_FX(fxThreeBandComp);
