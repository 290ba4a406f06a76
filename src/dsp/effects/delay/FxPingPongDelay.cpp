#include "dsp/effects/delay/FxPingPongDelay.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kGlide = 0.00005;
constexpr float kSnap = 0.0001f;
constexpr double kMixSmooth = 0.001;
} // namespace

FxPingPongDelay::FxPingPongDelay() {
    const int cap = DelayFx::capacityFor(MAX_DELAY_SEC);
    m_lineL.resizeTo(cap);
    m_lineR.resizeTo(cap);
    m_iLineLen = DelayFx::lengthFor(MAX_DELAY_SEC, 44100.f, cap);
    setParameter(0, 0.4f);
    setParameter(1, 0.6f);
    setParameter(2, 0.6f);
    setParameter(3, 0.6f);
    setParameter(4, 1.0f);
    onSampleRateChanged();
}

float FxPingPongDelay::timeSamples(float k) const {
    const float rate = LibCommon::sampleRate;
    const float t = DelayFx::isFreeTime(m_fSync) ? DelayFx::freeSamples(freeSeconds(k), rate)
                                                 : DelayFx::tempoSamples(k, m_fBpm, rate);
    return DelayFx::limitDelay(t, m_iLineLen);
}

void FxPingPongDelay::applyParameter(int index, float v) {
    switch (index) {
    case 0: m_fTargetL = timeSamples(v); break;
    case 1: m_fTargetR = timeSamples(v); break;
    case 2: m_fFeedback = std::min(v, DelayFx::kMaxLinearFeedback); break;
    case 3: m_fMixTarget = v; break;
    case 4:
        m_fSync = v;
        applyParameter(0, m_fParam[0]);
        applyParameter(1, m_fParam[1]);
        break;
    default: break;
    }
}

void FxPingPongDelay::setParameter(int index, float value) {
    if (index < 0 || index >= kNumParams || std::isnan(value)) return;
    const float v = DSPLib::clampParam(value);
    applyParameter(index, v);
    m_fParam[index] = v;
}

float FxPingPongDelay::getParameter(int index) {
    return (index >= 0 && index < kNumParams) ? m_fParam[index] : 0.f;
}

std::wstring FxPingPongDelay::getParameterText(int index) {
    if (index == 0 || index == 1) {
        if (!DelayFx::isFreeTime(m_fSync)) return DelayBPM::getBPMName(m_fParam[index]);
        const float t = index == 0 ? m_fTargetL : m_fTargetR;
        return wstringWithFormat(L"%1.0fms", double(t / LibCommon::sampleRate * 1000.f));
    }
    if (index == 4) return DelayFx::syncText(m_fSync);
    return FxCommon::getParameterText(index);
}

std::wstring FxPingPongDelay::getParameterText(int index, float value) {
    const float v = DSPLib::clampParam(value);
    if (index == 0 || index == 1) {
        if (!DelayFx::isFreeTime(m_fSync)) return DelayBPM::getBPMName(v);
        const float rate = LibCommon::sampleRate;
        return wstringWithFormat(L"%1.0fms", double(DelayFx::freeSamples(freeSeconds(v), rate) / rate * 1000.f));
    }
    if (index == 4) return DelayFx::syncText(v);
    return FxCommon::getParameterText(index, value);
}

ParameterTypeAndValueList FxPingPongDelay::getParameterTypeAndValueList(int index) {
    if (index == 4) return ParameterTypeAndValueList{1, {0.f, 1.f}};
    return ParameterTypeAndValueList{0, {0.f, 1.f}};
}

void FxPingPongDelay::reset() {
    m_lineL.clear();
    m_lineR.clear();
    m_fLastL = m_fLastR = 0.f;
}

void FxPingPongDelay::onSampleRateChanged() {
    const float rate = LibCommon::sampleRate;
    if (rate > 44100.f && rate <= DSPLib::kMaxSampleRate) {
        const int L = DelayFx::lengthFor(MAX_DELAY_SEC, rate, m_lineL.count);
        if (L != m_iLineLen) {
            m_iLineLen = L;
            m_iWriteL = m_iWriteR = 0;
        }
    }
    // Whatever the length, positions stay inside the line.
    if (m_iWriteL >= m_iLineLen) m_iWriteL = 0;
    if (m_iWriteR >= m_iLineLen) m_iWriteR = 0;
    reset();
    for (int i : {0, 1, 2, 3}) applyParameter(i, m_fParam[i]);
}

void FxPingPongDelay::onBpmChanged() {
    reset();
    applyParameter(0, m_fParam[0]);
    applyParameter(1, m_fParam[1]);
    m_fCurL = m_fTargetL;
    m_fCurR = m_fTargetR;
}

void FxPingPongDelay::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int c = p.iChannels;
        const int n = p.iSamples;
        if (c < 1 || n <= 0) return;
        const int L = m_iLineLen;
        float* lineL = m_lineL.data;
        float* lineR = m_lineR.data;
        const float* inL = p.ppIn[0];
        const float* inR = c != 1 ? p.ppIn[1] : p.ppIn[0];
        float* outL = p.ppOut[0];
        float* outR = c != 1 ? p.ppOut[1] : nullptr;
        for (int i = 0; i < n; ++i) {
            m_fMix = float(double(m_fMix) + double(m_fMixTarget - m_fMix) * kMixSmooth);
            m_fCurL = DelayFx::glide(m_fCurL, m_fTargetL, kGlide, kSnap);
            m_fCurR = DelayFx::glide(m_fCurR, m_fTargetR, kGlide, kSnap);
            const float xL = inL[i];
            const float xR = inR[i];
            lineL[m_iWriteL] = xL + m_fFeedback * m_fLastR;
            lineR[m_iWriteR] = xR + m_fFeedback * m_fLastL;
            if (++m_iWriteL >= L) m_iWriteL = 0;
            if (++m_iWriteR >= L) m_iWriteR = 0;
            const float yL = DelayFx::readInterp(lineL, L, m_iWriteL, m_fCurL);
            const float yR = DelayFx::readInterp(lineR, L, m_iWriteR, m_fCurR);
            m_fLastL = DelayFx::flush(yL);
            m_fLastR = DelayFx::flush(yR);
            if (outR) {
                outL[i] = xL + m_fMix * yL;
                outR[i] = xR + m_fMix * yR;
            } else {
                outL[i] = float(double(xL) + double(yL + yR) * double(m_fMix * 0.5f));
            }
        }
    });
}

OV_REGISTER_FX(FxPingPongDelay);
