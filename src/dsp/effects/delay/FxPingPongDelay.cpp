/*
 * Echoes each channel through its own delay line and feeds each line's output into the other, so
 * repeats bounce between the sides. Time and mix parameters set targets; process moves the current
 * values toward them sample by sample, while reset puts them there at once. A change of rate or
 * tempo empties the lines and works the times out again, and since reset copies the earlier
 * targets, the current times must be set once more afterwards.
 */
#include "dsp/effects/delay/FxPingPongDelay.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kGlide = 0.00005;
constexpr float kSnap = 0.0001f;
// Closes 0.1 percent of the gap per sample: about 37 percent is left after 1000 samples.
constexpr double kMixSmooth = 0.001;
} // namespace

namespace {
int syncItem(float v) { return DelayFx::isFreeTime(v) ? 1 : 0; }
const DSPLib::ParamSpec kParams[FxPingPongDelay::kNumParams] = {
    DSPLib::knob(L"0", 0.4f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.6f), DSPLib::knob(L"3", 0.6f),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, {}, 0, nullptr, syncItem),
};
} // namespace

FxPingPongDelay::FxPingPongDelay() : ParamFx(kParams) {
    const int cap = DelayFx::capacityFor(MAX_DELAY_SEC);
    m_lineL.resizeTo(cap);
    m_lineR.resizeTo(cap);
    // Set before any parameter is applied, because timeSamples limits delays against this length.
    m_iLineLen = DelayFx::lengthFor(MAX_DELAY_SEC, 44100.f, cap);
    applyDefaults();
    onSampleRateChanged();
}

float FxPingPongDelay::timeSamples(float k) const {
    const float rate = dspRate();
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
        // timeSamples reads m_fSync, so it changes before both times are worked out again.
        m_fSync = v;
        applyParameter(0, param(0));
        applyParameter(1, param(1));
        break;
    default: break;
    }
}

// The times show what the knobs give (the delay they set, in ms, or their tempo division).
std::wstring FxPingPongDelay::paramText(int index, float v) const {
    if (index == 0 || index == 1) {
        if (!DelayFx::isFreeTime(m_fSync)) return DelayBPM::getBPMName(v);
        return wstringWithFormat(L"%1.0fms", double(timeSamples(v) / dspRate() * 1000.f));
    }
    if (index == 4) return DelayFx::syncText(v);
    return ParamFx::paramText(index, v);
}


// Empty lines from the start of the line, times and mix at their targets: a power cycle
// sounds like a fresh delay.
void FxPingPongDelay::reset() {
    m_lineL.clear();
    m_lineR.clear();
    // The last outputs feed the opposite lines, so a leftover value would start a new echo in the
    // emptied lines.
    m_fLastL = m_fLastR = 0.f;
    m_iWriteL = m_iWriteR = 0;
    m_fCurL = m_fTargetL;
    m_fCurR = m_fTargetR;
    m_fMix = m_fMixTarget;
}

void FxPingPongDelay::onSampleRateChanged() {
    const float rate = dspRate();
    if (rate > 44100.f && rate <= DSPLib::kMaxSampleRate) {
        // The length follows the rate within the allocated capacity, ahead of the parameters
        // below, whose delays are limited by it.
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
    for (int i : {0, 1, 2, 3}) applyParameter(i, param(i));
    // The lines start empty at the new rate: the read position starts at the new time instead of
    // gliding for seconds from the old rate's sample count.
    m_fCurL = m_fTargetL;
    m_fCurR = m_fTargetR;
}

void FxPingPongDelay::onBpmChanged() {
    // Runs in free time too, so a tempo change cuts the echoes in both modes.
    reset();
    applyParameter(0, param(0));
    applyParameter(1, param(1));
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
            // Both inputs are read before the outputs are written, so in-place buffers work.
            const float xL = inL[i];
            const float xR = inR[i];
            // Uses the other side's output from the previous sample. With equal times D, a pulse
            // on the left returns left after D, right after about 2D at the feedback gain, and
            // left again after about 3D at its square.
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
                // Averages the two echoes: 0.4 and 0.2 at mix 0.6 add 0.18 to the dry input.
                outL[i] = float(double(xL) + double(yL + yR) * double(m_fMix * 0.5f));
            }
        }
    });
}

OV_REGISTER_FX(FxPingPongDelay);
