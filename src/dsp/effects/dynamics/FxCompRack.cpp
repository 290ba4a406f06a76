/*
 * Compresses one channel with a peak detector and a hard knee worked out in dB. Knob positions
 * become times, gains and a threshold in onParameter(). process() then glides the gains and the
 * threshold, follows the peak of the signal after the input gain, and derives the gain for each
 * sample. It also gathers input and output peaks over 50 ms windows and publishes them through
 * relaxed atomics, so getRealtimeData() reads finished values and leaves the running detector
 * state alone.
 */
#include "dsp/effects/dynamics/FxCompRack.h"
#include "dsp/blocks/dynamics/CompDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// The choice values lie 0.001 apart and the limits sit halfway between them, so float rounding
// cannot shift the step: 0.003 falls between 0.0025 and 0.0035 and gives step 3, ratio 12.
// Everything from 0.0045 up, NaN included, ends at step 5, which keeps the index into kRatios in
// range.
int ratioStep(float x) {
    const double v = x;
    if (v < 0.0005) return 0;
    if (v < 0.0015) return 1;
    if (v < 0.0025) return 2;
    if (v < 0.0035) return 3;
    if (v < 0.0045) return 4;
    return 5;
}
const float kRatios[6] = {1.f, 4.f, 8.f, 12.f, 20.f, 50.f};
const wchar_t* const kRatioNames[6] = {L"1", L"4", L"8", L"12", L"20", L"ALL"};
const wchar_t* const kMeterNames[3] = {L"Preamp", L"GR", L"Output"};
int meterFor(float x) { return x < 0.05f ? 0 : (x < 0.15f ? 1 : 2); }

const float kMeterValues[] = {0.f, 0.1f, 0.2f};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::choice(L"0", 0.001f, DSPLib::kItems6, kRatioNames, 0, nullptr, ratioStep),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.8f),
    DSPLib::knob(L"4", 0.5f),
    DSPLib::knob(L"5", 0.5f),
    DSPLib::choice(L"6", 0.1f, kMeterValues, kMeterNames, 0, nullptr, meterFor),
};
} // namespace

float FxCompRack::ratioFor(float x) { return kRatios[ratioStep(x)]; }

FxCompRack::FxCompRack() : ParamFx(kParams) {
    applyDefaults();
    reset();
}

void FxCompRack::onSampleRateChanged() {}

void FxCompRack::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fRatio = m_fSelRatio = ratioFor(x); break;
    case 1:
        // Knob 0 gives 80 ms, 0.5 gives 40.1 ms and 1 gives 0.2 ms; the division turns
        // milliseconds into seconds.
        m_fAttackTime = ((1.f - x) * 79.8f + 0.2f) / 1000.f;
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        break;
    case 2:
        // Runs from 1100 ms at knob 0 to 50 ms at 1; 0.5 gives 575 ms.
        m_fReleaseTime = ((1.f - x) * 1050.f + 50.f) / 1000.f;
        m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
        break;
    case 3:
        // -60 to 0 dB; 0.8 gives -12 dB.
        m_fThresholdDb = 60.f * x - 60.f;
        m_fThreshold = DynUtil::dbToLin(m_fThresholdDb);
        break;
    case 4: m_fInGain = DynUtil::dbToLin(30.0 * x - 15.0); break;
    case 5: m_fOutGain = DynUtil::dbToLin(30.0 * x - 15.0); break;
    case 6: m_iMeter = meterFor(x); break;
    }
}

// The three glides (input gain, output gain, threshold) keep their values, so a reset does not
// start a new fade of the gains.
void FxCompRack::reset() {
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_iWinCount = 0;
    m_fInPeak = m_fOutPeak = 0.f;
    m_fInMeter.store(0.f, std::memory_order_relaxed);
    m_fOutMeter.store(0.f, std::memory_order_relaxed);
}

std::wstring FxCompRack::paramText(int index, float x) const {
    switch (index) {
    case 1:
    case 2: return wstringWithFormat(L"%1.1f", 8.0 * double(x) + 1.0);
    case 3: {
        const float d = 60.f * x - 60.f;
        if (d == 0.f)
            return L"-0.0dB";
        return wstringWithFormat(d > -10.f ? L"%1.1fdB" : L"%1.0fdB", double(d));
    }
    case 4:
    case 5: return wstringWithFormat(L"%1.1f", double(x) * 10.0);
    }
    return ParamFx::paramText(index, x);
}

void FxCompRack::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float invRatio = 1.f / m_fRatio;
        const float winLen = LibCommon::sampleRate * 0.05f;
        for (int i = 0; i < samples; ++i) {
            const float s = x[i];
            // Each glide covers 1% of the remaining distance per sample, about 63% after 100
            // samples, which keeps knob moves from clicking.
            m_fInSmooth += 0.01f * (m_fInGain - m_fInSmooth);
            m_fOutSmooth += 0.01f * (m_fOutGain - m_fOutSmooth);
            m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
            const float a = CompDetector::rectify(s * m_fInSmooth);
            // The release runs on every sample, rising ones too; the attack then adds to the
            // already lowered envelope.
            m_fEnvelope -= m_fReleaseCoef * m_fEnvelope;
            if (a > m_fEnvelope)
                m_fEnvelope += m_fAttackCoef * (a - m_fEnvelope);
            // Ends the exponential decay at zero before it reaches subnormal floats.
            if (m_fEnvelope < 1e-20f)
                m_fEnvelope = 0.f;
            m_fLevel = DynUtil::levelDb(m_fEnvelope);
            // With the threshold settled at -12 dB, a level of -4 dB and ratio 4: 8 * (0.25 - 1) =
            // -6 dB. Ratio 1 makes the factor zero, so nothing is reduced.
            m_fGainReduction = m_fThresholdDb > m_fLevel ? 0.f : (m_fLevel - m_fThresholdSmooth) * (invRatio - 1.f);
            m_fGain = DynUtil::dbToLin(m_fGainReduction);
            const float o = m_fInSmooth * s * m_fGain * m_fOutSmooth;
            y[i] = o;
            // At 44100 Hz a window holds 2205 samples; the sample after them publishes the peaks
            // and restarts the count.
            if (float(m_iWinCount) < winLen) {
                m_fInPeak = std::max(m_fInPeak, a);
                m_fOutPeak = std::max(m_fOutPeak, std::fabs(o));
                ++m_iWinCount;
            } else {
                m_fInMeter.store(20.f * std::log10(m_fInPeak), std::memory_order_relaxed);
                m_fOutMeter.store(20.f * std::log10(m_fOutPeak), std::memory_order_relaxed);
                m_fInPeak = m_fOutPeak = 0.f;
                m_iWinCount = 0;
            }
        }
        m_fMeterGain.store(m_fGain, std::memory_order_relaxed);
    });
}

bool FxCompRack::getRealtimeData(int id, void* dst, int size) {
    // An id out of range has size 0, so it can pass this test and is turned away by the next one.
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    if (!dst || id < 0 || id > 2)
        return false;
    float v;
    if (id == 1) {
        const float g = m_fMeterGain.load(std::memory_order_relaxed);
        // A gain of 0 has no logarithm and reads as the -100 dB floor.
        v = g > 0.f ? std::clamp(20.f * std::log10(g), -100.f, 0.f) : -100.f;
    } else {
        const float m = (id == 0 ? m_fInMeter : m_fOutMeter).load(std::memory_order_relaxed);
        // A silent window reads minus infinity: shown at the floor.
        v = std::isnan(m) ? -20.f : std::clamp(m, -20.f, 3.f);
    }
    std::memcpy(dst, &v, sizeof(float));
    return true;
}

OV_REGISTER_FX(FxCompRack);
