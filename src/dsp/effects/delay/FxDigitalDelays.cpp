/*
 * Three single-channel echoes on one base: the base cuts each block at a fixed control grid and
 * hands the pieces to the derived kernel, which writes input plus feedback into a ring and reads
 * the echo back at a gliding delay. Knob changes only set targets; the kernels move m_fCurDelay
 * toward m_fTargetDelay sample by sample. Each timeSamples turns the raw time knob into samples
 * from the present rate, tempo and sync switch, so a new tempo or sync setting runs the time knob
 * again. The line length has to be known first, as each time is limited to it.
 */
#include "dsp/effects/delay/FxDigitalDelays.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

// ---- shared -----------------------------------------------------------------------------------

FirstDelayBase::FirstDelayBase(std::span<const DSPLib::ParamSpec> table, int timeIndex)
    : ParamFx(table), m_iTimeIndex(timeIndex) {
    // The buffer is sized once, here; a later rate change picks how much of it is used, with
    // m_line.count as the bound.
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    m_iLineLen = DelayFx::heldLength(max_dly_time_sec, dspRate(), m_line.count);
}

bool FirstDelayBase::freeTime() const { return DelayFx::isFreeTime(param(4)); }

// Bounds a delay by the length in use, so m_iLineLen must be set before a time is derived; the
// constructors rely on the base for that or call followRate before applyDefaults.
float FirstDelayBase::limited(float samples) const { return DelayFx::limitDelay(samples, m_iLineLen); }

// The callers pass samples that went through limited(), so the text shows the time that is
// reached, not the one asked for.
std::wstring FirstDelayBase::msText(float samples) const {
    return wstringWithFormat(L"%1.0fms", double(samples / dspRate() * 1000.f));
}

// The last echo goes with the cleared line; if kept, it would be fed back into the new one.
void FirstDelayBase::followRate() {
    m_iLineLen = DelayFx::heldLength(max_dly_time_sec, dspRate(), m_line.count);
    LineSizing::restart(m_line, m_iWritePos, m_iLineLen, false);
    m_fLastEcho = 0.f;
}

// The write position and the delay stay as they are, since a cleared line is silent from any
// position. Grid 0 makes the next block open with a control step.
void FirstDelayBase::reset() {
    m_line.clear();
    m_fLastEcho = 0.f;
    m_iGrid = 0;
}

// A new tempo moves a synced time; the line keeps its echoes and the delay glides there.
void FirstDelayBase::onBpmChanged() { onParameter(m_iTimeIndex, param(m_iTimeIndex)); }

// No piece crosses a grid line: with a period of 256 and the grid at 200, a block of 100 runs as
// 56 samples, a control step, then 44. The grid carries over between blocks, so host block sizes
// don't move the steps.
void FirstDelayBase::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        int pos = 0;
        while (pos < samples) {
            if (m_iGrid == 0) controlStep();
            const int n = std::min(samples - pos, DelayFx::kWobblePeriod - m_iGrid);
            kernel(in[0] + pos, out[0] + pos, n);
            m_iGrid = (m_iGrid + n) % DelayFx::kWobblePeriod;
            pos += n;
        }
    });
}

namespace {
using DSPLib::knob;
std::wstring syncText(float v) { return DelayFx::syncText(v); }
} // namespace

// ---- mono -------------------------------------------------------------------------------------

namespace {
constexpr double kMonoGlide = 0.01;
constexpr float kMonoSnap = 0.0001f;

// Range of knob 3: below 0.35 1-50 ms, below 0.45 50-200 ms, below 0.65 200-500 ms, else 0.5-1 s.
int rangeFor(float v) { return v < 0.35f ? 0 : (v < 0.45f ? 1 : (v < 0.65f ? 2 : 3)); }
std::wstring rangeText(float v) {
    static const wchar_t* const kNames[4] = {L"50ms", L"200ms", L"500ms", L"1s"};
    return kNames[rangeFor(v)];
}
const DSPLib::ParamSpec kMonoParams[FirstDelayBase::kNumParams] = {
    knob(L"0", 0.6f), knob(L"1", 0.6f), knob(L"2", 0.6f), knob(L"3", 0.6f, 0, rangeText), knob(L"4", 1.f, 0, syncText),
};
} // namespace

FxDelayMono::FxDelayMono() : FirstDelayBase(kMonoParams, 2) {
    // The delay glides in from the shortest time of the first range.
    m_iRange = 0;
    m_fTargetDelay = timeSamples(0.f);
    m_fCurDelay = m_fTargetDelay;
    applyDefaults();
}

float FxDelayMono::timeSamples(float k) const {
    static const double kSpan[4][2] = {{0.049, 0.001}, {0.15, 0.05}, {0.3, 0.2}, {0.5, 0.5}};
    const float rate = dspRate();
    const float t = freeTime() ? DelayFx::freeSamples(double(k) * kSpan[m_iRange][0] + kSpan[m_iRange][1], rate)
                               : DelayFx::tempoSamples(k, m_fBpm, rate);
    return limited(t);
}

void FxDelayMono::onParameter(int index, float v) {
    switch (index) {
    case 0: m_fEchoLevel = v; break;
    case 1: m_fFeedback = std::min(v, DelayFx::kMaxLinearFeedback); break;
    case 2: m_fTargetDelay = timeSamples(v); break;
    case 3:
        // The range must change before the time is derived again. The time knob keeps its raw
        // value, so at 0.6 a move from range 1 to 2 takes the free time from 0.14 s to 0.38 s.
        m_iRange = rangeFor(v);
        onParameter(2, param(2));
        break;
    case 4: onParameter(2, param(2)); break;
    default: break;
    }
}

std::wstring FxDelayMono::paramText(int index, float v) const {
    if (index == 2) return freeTime() ? msText(timeSamples(v)) : DelayBPM::getBPMName(v);
    return ParamFx::paramText(index, v);
}

void FxDelayMono::onSampleRateChanged() { followRate(); }

void FxDelayMono::kernel(const float* in, float* out, int n) {
    float* line = m_line.data;
    const int L = m_iLineLen;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        m_fCurDelay = DelayFx::glide(m_fCurDelay, m_fTargetDelay, kMonoGlide, kMonoSnap);
        // The echo fed back is the previous sample's, since this sample's echo is read only after
        // the write.
        line[m_iWritePos] = x + m_fFeedback * m_fLastEcho;
        // Advanced before the read, so the newest sample lies one slot behind the position given
        // to readInterp.
        if (++m_iWritePos >= L) m_iWritePos = 0;
        const float y = DelayFx::readInterp(line, L, m_iWritePos, m_fCurDelay);
        m_fLastEcho = DelayFx::flush(y);
        // The level acts after the feedback tap: turning it down quiets the repeats without making
        // them die sooner.
        out[i] = m_fLastEcho * m_fEchoLevel + x;
    }
}

// ---- sweeping band-pass echo ------------------------------------------------------------------

namespace {
constexpr double kFiltGlide = 0.01;
constexpr float kFiltSnap = 0.0001f;
// First application: level, feedback, sweep top, time, sync.
const DSPLib::ParamSpec kFiltParams[FirstDelayBase::kNumParams] = {
    knob(L"0", 0.6f, 3), knob(L"1", 0.6f, 1), knob(L"2", 0.6f, 0), knob(L"3", 0.5f, 2), knob(L"4", 1.f, 4, syncText),
};
} // namespace

FxDelayEchoFilt::FxDelayEchoFilt() : FirstDelayBase(kFiltParams, 0) {
    // Holds one grid period, the most that process passes to kernel in one call.
    m_echo.resizeTo(DelayFx::kWobblePeriod);
    followRate();
    applyDefaults();
    // Starts on the target, so there is no glide up from a delay of zero.
    m_fCurDelay = m_fTargetDelay;
}

float FxDelayEchoFilt::timeSamples(float k) const {
    const float rate = dspRate();
    return limited(freeTime() ? DelayFx::freeSamples(double(k) * 0.9 + 0.1, rate) : DelayFx::tempoSamples(k, m_fBpm, rate));
}

void FxDelayEchoFilt::onParameter(int index, float v) {
    switch (index) {
    case 0: m_fTargetDelay = timeSamples(v); break;
    case 1: m_fFeedback = std::min(v, DelayFx::kMaxLinearFeedback); break;
    case 2: m_fEchoLevel = v; break;
    // 700 to 6500 Hz over the knob (0.5 gives 3600), so the top stays above the sweep's 500 Hz
    // floor.
    case 3: m_fTop = 700.f + 5800.f * v; break;
    case 4: onParameter(0, param(0)); break;
    default: break;
    }
}

std::wstring FxDelayEchoFilt::paramText(int index, float v) const {
    if (index == 0) return freeTime() ? msText(timeSamples(v)) : DelayBPM::getBPMName(v);
    return ParamFx::paramText(index, v);
}

// The sweep rises from 500 Hz to the top and back once every rate/100 steps of 256 samples
// (2.56 s at any rate).
void FxDelayEchoFilt::controlStep() {
    // Half a sine per sweep: with a top of 3600 Hz, step 147 of 441 gives 3100 * sin(pi / 3) +
    // 500, about 3185 Hz.
    m_fCentre = float((double(m_fTop) - 500.0) * std::sin(M_PI * double(m_iSweep) / double(m_iSweepLen)) + 500.0);
    if (++m_iSweep >= m_iSweepLen) m_iSweep = 0;
    m_band.setBP(0.f, m_fCentre, 2.f);
}

void FxDelayEchoFilt::onSampleRateChanged() {
    followRate();
    // At least one step, because controlStep divides by the count.
    m_iSweepLen = std::max(1, int(dspRate() / 100.f));
    m_iSweep = 0;
    m_iGrid = 0;
    m_band.clearState();
}

// The sweep starts over too, so a power cycle always plays the same way.
void FxDelayEchoFilt::reset() {
    FirstDelayBase::reset();
    m_iSweep = 0;
    m_band.clearState();
}

void FxDelayEchoFilt::kernel(const float* in, float* out, int n) {
    float* line = m_line.data;
    float* echo = m_echo.data;
    const int L = m_iLineLen;
    for (int i = 0; i < n; ++i) {
        m_fCurDelay = DelayFx::glide(m_fCurDelay, m_fTargetDelay, kFiltGlide, kFiltSnap);
        line[m_iWritePos] = in[i] + m_fFeedback * m_fLastEcho;
        // The newest sample is read at a delay of 0: the read never passes the write.
        int r = int(std::floor(double(m_iWritePos) - double(m_fCurDelay)));
        // One wrap covers a delay within the line, and the clamp below bounds what is left. With L
        // = 1000, position 10 and delay 30.5, floor(-20.5) is -21 and the slot is 979.
        if (r < 0) r += L;
        r = std::clamp(r, 0, L - 1);
        const float y = line[r];
        // Feedback takes the echo ahead of the band-pass, so the filter colours each repeat once
        // instead of narrowing it on every trip round the loop.
        m_fLastEcho = DelayFx::flush(y);
        if (++m_iWritePos >= L) m_iWritePos = 0;
        echo[i] = m_fLastEcho * m_fEchoLevel;
    }
    // Only the echoes pass the band-pass; the dry signal is added once, unfiltered.
    m_band.process(echo, echo, n);
    for (int i = 0; i < n; ++i) out[i] = DelayFx::flush(echo[i]) + in[i];
}

// ---- three heads ------------------------------------------------------------------------------

namespace {
constexpr double kHeadGlide = 0.0001;
constexpr float kHeadSnap = 0.00001f;
// The factor just under 4 keeps v = 1 in mode 3. The default 0.63 gives 2.52, so mode 2, which
// modeText shows as 3.
int modeFor(float v) { return std::clamp(int(double(v) * 3.999), 0, 3); }
std::wstring modeText(float v) { return wstringWithFormat(L"%d", modeFor(v) + 1); }
const DSPLib::ParamSpec kHeadParams[FirstDelayBase::kNumParams] = {
    knob(L"0", 0.6f, 3), knob(L"1", 0.6f, 1), knob(L"2", 0.6f, 0), knob(L"3", 0.63f, 2, modeText),
    knob(L"4", 1.f, 4, syncText),
};
} // namespace

FxDelayMultiHead::FxDelayMultiHead() : FirstDelayBase(kHeadParams, 0) {
    followRate();
    applyDefaults();
    m_fCurDelay = m_fTargetDelay;
}

// Free: the farthest head, 0.1 to 3 s; synced: three quarters of the note, so the heads fall on
// its quarters.
float FxDelayMultiHead::timeSamples(float k) const {
    const float rate = dspRate();
    // Free, k = 0.5 puts the farthest head at 1.55 s. Synced, a note of 0.5 s puts it at 0.375 s,
    // with the nearer heads at 0.125 and 0.25 s.
    const float t = freeTime() ? DelayFx::freeSamples(double(k) * 2.9 + 0.1, rate)
                               : float(double(DelayBPM::getBPMTime(k, m_fBpm)) * 3.0 * 0.25 * double(rate));
    return limited(t);
}

void FxDelayMultiHead::onParameter(int index, float v) {
    switch (index) {
    case 0: m_fTargetDelay = timeSamples(v); break;
    case 1: m_fFeedback = std::min(v, DelayFx::kMaxLinearFeedback); break;
    case 2: m_fEchoLevel = v; break;
    case 3: m_iMode = modeFor(v); break;
    case 4: onParameter(0, param(0)); break;
    default: break;
    }
}

// The time shows the spacing of the heads.
std::wstring FxDelayMultiHead::paramText(int index, float v) const {
    // The target is the farthest head, three spacings back, hence the division: k = 0 is 100 ms
    // and shows 33ms.
    if (index == 0) return freeTime() ? msText(timeSamples(v) / 3.f) : DelayBPM::getBPMName(v);
    return ParamFx::paramText(index, v);
}

void FxDelayMultiHead::onSampleRateChanged() { followRate(); }

void FxDelayMultiHead::kernel(const float* in, float* out, int n) {
    float* line = m_line.data;
    const int L = m_iLineLen;
    auto head = [&](int back) {
        int p = m_iWritePos - back;
        if (p < 0) p += L;
        return line[p];
    };
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        m_fCurDelay = DelayFx::glide(m_fCurDelay, m_fTargetDelay, kHeadGlide, kHeadSnap);
        line[m_iWritePos] = x + m_fFeedback * m_fLastEcho;
        // The cap keeps 3 * s at L - 1 or less, so head() needs a single wrap: L = 1000 allows s
        // up to 333, which reads 999 back.
        const int s = std::clamp(int(double(m_fCurDelay) / 3.0), 0, (L - 1) / 3);
        const float h1 = head(s), h2 = head(2 * s), h3 = head(3 * s);
        float y;
        // Averaging keeps the mix no louder than its loudest head, so the choice of heads can't
        // raise the loop gain above m_fFeedback. This mix is also what feeds back, so the mode
        // shapes the later repeats too.
        switch (m_iMode) {
        case 0: y = (h1 + h3) * 0.5f; break;
        case 1: y = (h1 + h2) * 0.5f; break;
        case 2: y = (h2 + h3) * 0.5f; break;
        default: y = (h1 + h2 + h3) / 3.f; break;
        }
        m_fLastEcho = DelayFx::flush(y);
        if (++m_iWritePos >= L) m_iWritePos = 0;
        out[i] = m_fLastEcho * m_fEchoLevel + x;
    }
}

OV_REGISTER_FX(FxDelayMono);
OV_REGISTER_FX(FxDelayEchoFilt);
OV_REGISTER_FX(FxDelayMultiHead);
