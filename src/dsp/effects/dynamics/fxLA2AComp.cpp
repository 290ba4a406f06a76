/*
 * Levels one channel with a fast attack and a release in two stages, and keeps meter values for a
 * display to poll. The mode and one knob together fix threshold and ratio. For each sample,
 * process() updates the envelope, turns it into a gain in dB and applies it with the gliding
 * output gain. It publishes output level and gain through atomics at the end of a block, and
 * getRealtimeData() scales them for reading.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/effects/dynamics/LA2AComps.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Splits the range at 0.3 and 0.7, so each of the stored values 0, 0.5 and 1 falls well inside its
// own item.
int meterItem(float x) { return x < 0.3f ? 0 : (x < 0.7f ? 1 : 2); }
const float kMeterValues[] = {0.f, 0.5f, 1.f};
const wchar_t* const kModeText[] = {L"COMPRESS", L"LIMIT"};
const wchar_t* const kMeterText[] = {L"Output +10", L"GR", L"Output +4"};
// The mode first: the threshold knob's ratio law depends on it.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::choice(L"0", 0.f, DSPLib::kOffOn, kModeText),
    DSPLib::knob(L"1", 0.f),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::choice(L"3", 0.f, kMeterValues, kMeterText, 0, nullptr, meterItem),
};
} // namespace

fxLA2AComp::fxLA2AComp() : ParamFx(kParams) {
    onSampleRateChanged();
    applyDefaults();
    m_iWinCount = 0;
    m_fWinPeak = 0.00001f;
}

void fxLA2AComp::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, fs);
    m_fFastCoef = DynUtil::timeCoef(m_fFastTime, fs);
    m_fSlowCoef = DynUtil::timeCoef(m_fSlowTime, fs);
}

// Ratio and threshold both come from knob 2, but the ratio also needs m_fSwitch, so a mode change
// must run knob 2 again.
void fxLA2AComp::onParameter(int index, float x) {
    switch (index) {
    case 0:
        m_fSwitch = x;
        setParameter(2, param(2));
        break;
    // Knob 0 is unity and 1 is a gain of 10, or +20 dB.
    case 1: m_fOutGain = std::pow(10.f, x); break;
    case 2:
        // Turning the knob up lowers the threshold from 0 to -40 dB.
        m_fThresholdDb = (1.f - x) * 40.f - 40.f;
        m_fThreshold = DynUtil::dbToLin(m_fThresholdDb);
        // At knob 0.5 the first mode gives a ratio of 2 and the second 95; the full ranges are 1
        // to 3 and 90 to 100.
        m_fRatio = m_fSwitch < 0.5f ? 2.f * x + 1.f : 10.f * x + 90.f;
        break;
    case 3: m_iMeter = meterItem(x); break;
    }
}

void fxLA2AComp::reset() {
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_fSwitchLevel = 0.f;
    m_iWinCount = 0;
    m_fWinPeak = 0.00001f;
}

std::wstring fxLA2AComp::paramText(int index, float x) const {
    switch (index) {
    case 1:
    case 2: return wstringWithFormat(L"%1.0f", double(x) * 100.0);
    }
    return ParamFx::paramText(index, x);
}

void fxLA2AComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float invRatio = 1.f / m_fRatio;
        // The meter window lasts 50 ms, which is 2400 samples at 48 kHz.
        const float winLen = LibCommon::sampleRate * 0.05f;
        float meter = m_fOutMeter.load(std::memory_order_relaxed);
        for (int i = 0; i < samples; ++i) {
            const float s = x[i];
            m_fOutSmooth += 0.01f * (m_fOutGain - m_fOutSmooth);
            m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
            // Release runs fast until the envelope has fallen to half of its last attacked value,
            // then slow. After a peak that took the envelope to 0.8, the change comes at 0.4.
            m_fEnvelope -= (m_fEnvelope > m_fSwitchLevel ? m_fFastCoef : m_fSlowCoef) * m_fEnvelope;
            const float a = CompDetector::rectify(s);
            if (a > m_fEnvelope) {
                m_fEnvelope += m_fAttackCoef * (a - m_fEnvelope);
                m_fSwitchLevel = m_fEnvelope * 0.5f;
            }
            // Ends the decaying tail at exact zero before it can shrink into denormal numbers,
            // which are slow on many processors.
            if (m_fEnvelope < 1e-20f)
                m_fEnvelope = 0.f;
            m_fLevel = DynUtil::levelDb(m_fEnvelope);
            // With the glide settled, a level of -10 dB over a threshold of -20 dB at ratio 2
            // gives 10 * (0.5 - 1) = -5 dB.
            m_fGainReduction = m_fThresholdDb > m_fLevel ? 0.f : (m_fLevel - m_fThresholdSmooth) * (invRatio - 1.f);
            m_fGain = DynUtil::dbToLin(m_fGainReduction);
            const float o = m_fGain * s * m_fOutSmooth;
            y[i] = o;
            if (float(m_iWinCount) < winLen) {
                m_fWinPeak = std::max(m_fWinPeak, std::fabs(o));
                ++m_iWinCount;
            } else {
                // Moves the reading 40% of the way to the window's peak in dB. The 0.00001 floor
                // keeps the logarithm finite and makes silence read -100 dB.
                meter += 0.4f * (20.f * std::log10(std::max(m_fWinPeak, 0.00001f)) - meter);
                m_iWinCount = 0;
                m_fWinPeak = 0.00001f;
            }
        }
        m_fOutMeter.store(meter, std::memory_order_relaxed);
        m_fMeterGain.store(m_fGain, std::memory_order_relaxed);
    });
}

bool fxLA2AComp::getRealtimeData(int id, void* dst, int size) {
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    if (!dst || id < 0 || id > 2)
        return false;
    float v;
    if (id == 1) {
        const float g = m_fMeterGain.load(std::memory_order_relaxed);
        const float target = 20.f * std::log10(std::max(g, 1e-10f));
        float m = m_fGrMeter.load(std::memory_order_relaxed);
        // The smoothing advances once per call, so the needle's speed follows the polling rate.
        // From 0 dB with a gain of 0.5, successive calls read about -3.6 and -5.1 dB.
        m += 0.6f * (target - m);
        m_fGrMeter.store(m, std::memory_order_relaxed);
        v = std::clamp(m, -100.f, 0.f);
    } else {
        const float o = m_fOutMeter.load(std::memory_order_relaxed);
        // Ids 0 and 2 show the same level against different references: -2 dB reads -12 on id 0
        // and -6 on id 2.
        v = std::clamp(o - (id == 0 ? 10.f : 4.f), -20.f, 3.f);
    }
    std::memcpy(dst, &v, sizeof(float));
    return true;
}

OV_REGISTER_FX(fxLA2AComp);
