/*
 * Runs a mono feedback echo: input plus the previous echo goes into a circular line, and an
 * interpolated read behind the write position gives the next echo. Parameter changes land in
 * applyParameter, which turns knob values into the targets and gains that kernel uses. Time
 * depends on sync, tempo, sample rate and line length, so a change in any of the first three
 * recomputes it. The line length must be set before the time is.
 */
#include "dsp/effects/delay/FxDelayBasic.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kGlide = 0.00005;
constexpr float kSnap = 0.0001f;
} // namespace

namespace {
int syncItem(float v) { return DelayFx::isFreeTime(v) ? 1 : 0; }
// First application: level, feedback, time, sync, tone.
const DSPLib::ParamSpec kParams[FxDelayBasic::kNumParams] = {
    DSPLib::knob(L"0", 0.6f, 2), DSPLib::knob(L"1", 0.6f, 1), DSPLib::knob(L"2", 0.6f, 0), DSPLib::knob(L"3", 0.f, 4),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, {}, 3, nullptr, syncItem),
};
} // namespace

FxDelayBasic::FxDelayBasic() : ParamFx(kParams) {
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    // lengthAtRate takes the current m_iLineLen as input, so a starting length has to exist before
    // onSampleRateChanged runs.
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, m_line.count);
    m_echo.resizeTo(DSPLib::kMaxBlockSize);
    onSampleRateChanged();
    m_iWritePos = 0;
    m_fCurDelay = 0.f;
    m_fTargetDelay = 0.f;
    m_fLastEcho = 0.f;
    m_fInputGain = 1.f;
    m_fSync = 1.f;
    applyDefaults();
    // Run again after the defaults so that m_fCurDelay starts on the default time instead of
    // gliding up from 0.
    onSampleRateChanged();
}

float FxDelayBasic::timeSamples(float k) const {
    const float rate = dspRate();
    // Free time at k = 0.6 is 0.6004 s, about 26478 samples at 44100 Hz.
    const float t = DelayFx::isFreeTime(m_fSync) ? DelayFx::freeSamples(freeSeconds(k), rate)
                                                 : DelayFx::tempoSamples(k, m_fBpm, rate);
    return DelayFx::limitDelay(t, m_iLineLen);
}

void FxDelayBasic::applyParameter(int index, float v) {
    switch (index) {
    case 0: m_fTargetDelay = timeSamples(v); break;
    case 1: m_fFeedback = std::min(v, DelayFx::kMaxLinearFeedback); break;
    case 2: m_fEchoLevel = v; break;
    // The first argument runs from -18 at v = 0 to 0 at v = 1, so the shelf never boosts.
    case 3: m_tone.setHS((v - 1.f) * 18.f, 1500.f, 1.f); break;
    case 4:
        m_fSync = v;
        // timeSamples reads m_fSync, so the unchanged time knob must be converted again.
        applyParameter(0, param(0));
        break;
    default: break;
    }
}

std::wstring FxDelayBasic::msText(float ms) const {
    if (ms < 10.f) return wstringWithFormat(L"%1.2fms", double(ms));
    if (ms < 100.f) return wstringWithFormat(L"%1.1fms", double(ms));
    return wstringWithFormat(L"%1.0fms", double(ms));
}

// The time shows what the knob gives (the delay it sets, in ms, or its tempo division).
std::wstring FxDelayBasic::paramText(int index, float v) const {
    if (index == 0) {
        if (!DelayFx::isFreeTime(m_fSync)) return DelayBPM::getBPMName(v);
        return msText(timeSamples(v) / dspRate() * 1000.f);
    }
    if (index == 4) return DelayFx::syncText(v);
    return ParamFx::paramText(index, v);
}

// Also clears the tone state so a power cycle starts from the same place every time.
void FxDelayBasic::reset() {
    m_line.clear();
    // Left alone, the old echo would feed back into the emptied line.
    m_fLastEcho = 0.f;
    m_tone.clearBuffer();
}

void FxDelayBasic::onSampleRateChanged() {
    const float rate = dspRate();
    m_iLineLen = LineSizing::lengthAtRate(m_iLineLen, max_dly_time_sec, rate, m_line.count);
    LineSizing::restart(m_line, m_iWritePos, m_iLineLen, true);
    for (int i : {2, 1, 0, 3}) applyParameter(i, param(i));
    // The line starts empty at the new rate: no glide from the old rate's sample count.
    m_fCurDelay = m_fTargetDelay;
}

void FxDelayBasic::onBpmChanged() {
    m_line.clear();
    applyParameter(0, param(0));
    m_fCurDelay = m_fTargetDelay;
}

void FxDelayBasic::kernel(const float* in, float* out, int n) {
    float* line = m_line.data;
    const int L = m_iLineLen;
    float* echo = m_echo.data;
    for (int i = 0; i < n; ++i) {
        m_fCurDelay = DelayFx::glide(m_fCurDelay, m_fTargetDelay, kGlide, kSnap);
        line[m_iWritePos] = in[i] * m_fInputGain + m_fFeedback * m_fLastEcho;
        if (++m_iWritePos >= L) m_iWritePos = 0;
        // The write position has already advanced, so a delay of 100 puts sample 0 in the echo at
        // 99, back in the line at 100 and out again at 199: repeats are exactly 100 apart.
        const float y = DelayFx::readInterp(line, L, m_iWritePos, m_fCurDelay);
        m_fLastEcho = DelayFx::flush(y);
        echo[i] = m_fLastEcho * m_fEchoLevel;
    }
    // The shelf shapes what is heard; the loop takes the echo before it.
    m_tone.process(echo, echo, n);
    for (int i = 0; i < n; ++i) out[i] = DelayFx::flush(echo[i]) + in[i];
}

void FxDelayBasic::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize) {
            // m_echo holds kMaxBlockSize samples, so longer calls are split.
            const int n = std::min(DSPLib::kMaxBlockSize, samples - pos);
            kernel(in[0] + pos, out[0] + pos, n);
        }
    });
}

OV_REGISTER_FX(FxDelayBasic);
