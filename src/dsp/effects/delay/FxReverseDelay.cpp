#include "dsp/effects/delay/FxReverseDelay.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kGlide = 0.00005;
constexpr float kSnap = 0.00001f;
} // namespace

namespace {
int syncItem(float v) { return DelayFx::isFreeTime(v) ? 1 : 0; }
const DSPLib::ParamSpec kParams[FxReverseDelay::kNumParams] = {
    DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.5f), DSPLib::knob(L"3", 0.6f),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, {}, 0, nullptr, syncItem),
};
} // namespace

FxReverseDelay::FxReverseDelay() : ParamFx(kParams) {
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, m_line.count);
    m_echo.resizeTo(DSPLib::kMaxBlockSize);
    m_fSync = 1.f;
    applyDefaults();
    onSampleRateChanged();
    m_fCurDelay = m_fTargetDelay;
    m_fLastEcho = 0.f;
}

float FxReverseDelay::timeSamples(float k) const {
    const float rate = dspRate();
    const float t = DelayFx::isFreeTime(m_fSync) ? DelayFx::freeSamples(freeSeconds(k), rate)
                                                 : DelayFx::tempoSamples(k, m_fBpm, rate);
    return DelayFx::limitDelay(t, m_iLineLen);
}

void FxReverseDelay::applyParameter(int index, float v) {
    switch (index) {
    case 0: m_fEchoLevel = v; break;
    case 1: m_fFeedback = std::min(v, DelayFx::kMaxLinearFeedback); break;
    case 2: m_tone.setLPF(500.f + 6000.f * v); break;
    case 3: m_fTargetDelay = timeSamples(v); break;
    case 4:
        m_fSync = v;
        applyParameter(3, param(3));
        break;
    default: break;
    }
}

// The time shows what the knob gives (the delay it sets, in ms, or its tempo division).
std::wstring FxReverseDelay::paramText(int index, float v) const {
    if (index == 3) {
        if (!DelayFx::isFreeTime(m_fSync)) return DelayBPM::getBPMName(v);
        return wstringWithFormat(L"%1.0fms", double(timeSamples(v) / dspRate() * 1000.f));
    }
    if (index == 4) return DelayFx::syncText(v);
    return ParamFx::paramText(index, v);
}


// The segment phase restarts too, so a power cycle always plays the same way.
void FxReverseDelay::reset() {
    m_line.clear();
    m_fLastEcho = 0.f;
    restartPositions();
    m_tone.clear();
    applyParameter(2, param(2));
}

void FxReverseDelay::restartPositions() {
    m_iWritePos = 0;
    m_iReadPos = 0;
    // A cross-fade counts in the old fade length and line: end it.
    m_bCrossFade = false;
    m_iFadeIn = std::max(0, fadeLength() - 1);
    m_iFadeOut = 0;
    m_iIncoming = 0;
    m_iLastDistance = 0;
}

void FxReverseDelay::onSampleRateChanged() {
    const float rate = dspRate();
    if (rate > 44100.f && rate <= DSPLib::kMaxSampleRate)
        m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, rate, m_line.count);
    m_line.clear();
    restartPositions();
    for (int i : {0, 1, 2, 3}) applyParameter(i, param(i));
    // The time in samples starts at this rate's value, as in a delay built here.
    m_fCurDelay = m_fTargetDelay;
}

void FxReverseDelay::onBpmChanged() {
    m_line.clear();
    applyParameter(3, param(3));
    m_fCurDelay = m_fTargetDelay;
}

void FxReverseDelay::kernel(const float* in, float* out, int n) {
    float* line = m_line.data;
    const int L = m_iLineLen;
    const int F = fadeLength();
    const float* ramp = m_ramp.data;
    float* echo = m_echo.data;
    for (int i = 0; i < n; ++i) {
        m_fCurDelay = DelayFx::glide(m_fCurDelay, m_fTargetDelay, kGlide, kSnap);
        line[m_iWritePos] = in[i] + m_fFeedback * m_fLastEcho;

        int p = int(std::floor(double(m_iWritePos) - double(m_fCurDelay)));
        if (p < 0) p += L;
        if (p >= L) p -= L;
        // The read position walks back and the trigger forward, closing in by about two a
        // sample; they meet on equality or pass each other (the distance wraps upward).
        int dist = m_iReadPos - p;
        if (dist < 0) dist += L;
        const bool meet = dist == 0 || (m_iLastDistance > 0 && m_iLastDistance <= 3 && dist > m_iLastDistance);
        m_iLastDistance = dist;
        if (meet && F > 0) {
            m_bCrossFade = true;
            m_iFadeOut = F - 1;
            m_iFadeIn = 0;
            m_iIncoming = m_iWritePos;
        }

        float y;
        if (m_bCrossFade) {
            y = line[m_iReadPos] * ramp[m_iFadeOut] + line[m_iIncoming] * ramp[m_iFadeIn];
            const bool last = m_iFadeOut == 0;
            --m_iFadeOut;
            ++m_iFadeIn;
            if (--m_iIncoming < 0) m_iIncoming = L - 1;
            if (last) {
                m_bCrossFade = false;
                // One ahead, so the step below lands on the next incoming sample.
                m_iReadPos = m_iIncoming + 1 >= L ? 0 : m_iIncoming + 1;
            }
        } else {
            y = line[m_iReadPos];
        }
        m_fLastEcho = DelayFx::flush(y);

        if (--m_iReadPos < 0) m_iReadPos = L - 1;
        if (++m_iWritePos >= L) m_iWritePos = 0;
        echo[i] = y * m_fEchoLevel;
    }
    m_tone.LPF_Process(echo, echo, n);
    for (int i = 0; i < n; ++i) out[i] = DelayFx::flush(echo[i]) + in[i];
}

void FxReverseDelay::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize) {
            const int n = std::min(DSPLib::kMaxBlockSize, samples - pos);
            kernel(in[0] + pos, out[0] + pos, n);
        }
    });
}

OV_REGISTER_FX(FxReverseDelay);
