#include "dsp/effects/delay/FxVintageEchoes.h"

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGlide = 0.001;
constexpr float kSnap = 0.00001f;
constexpr float kJitterLo = 8.82f;
// Room behind the write for the largest wander and the interpolated read.
constexpr int kWanderRoom = 40;

// Time knob taper, in float.
float timeTaper(float k) {
    return 0.37623838f * k + 0.31467932f * k * k + 0.16335705f * k * k * k + 0.1445363f * k * k * k * k;
}

using DSPLib::knob;

} // namespace

VintageEchoBase::VintageEchoBase(std::span<const DSPLib::ParamSpec> table, const Layout& layout)
    : ParamFx(table), m_layout(layout) {
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    m_iLineLen = DelayFx::heldLength(max_dly_time_sec, dspRate(), m_line.count);
    m_echo.resizeTo(DelayFx::kWobblePeriod);
    designColour();
}

void VintageEchoBase::designColour() {
    m_eq[0].setHP(0.f, 80.f, 1.24f);
    m_eq[1].setPK(-4.05f, 251.f, 1.f);
    m_eq[2].setPK(1.92f, 774.f, 0.38f);
    m_eq[3].setPK(-2.69f, 1600.f, 1.f);
}

bool VintageEchoBase::tempoSynced() const {
    const float s = param(m_layout.sync);
    return m_layout.syncHighIsTempo ? s >= 0.5f : s <= 0.5f;
}

float VintageEchoBase::timeSamples(float k) const {
    const float rate = dspRate();
    const float t = tempoSynced() ? DelayFx::tempoSamples(k, m_fBpm, rate)
                                  : DelayFx::freeSamples(m_layout.freeLo + m_layout.freeSpan * double(timeTaper(k)), rate);
    return DelayFx::limitDelay(t, m_iLineLen - kWanderRoom);
}

void VintageEchoBase::onParameter(int index, float v) {
    const Layout& l = m_layout;
    if (index == l.time) m_fTargetDelay = timeSamples(v);
    else if (index == l.sync) m_fTargetDelay = timeSamples(param(l.time));
    else if (index == l.feedback) m_fFeedback = std::min(l.feedbackScale * v, DelayFx::kMaxLinearFeedback);
    else if (index == l.level) m_fEchoLevel = v;
    else if (index == l.tone) m_tone.setLPF(500.f + 6000.f * v);
}

// The switch shows what it does: "ON" whenever the time follows the tempo.
std::wstring VintageEchoBase::paramText(int index, float v) const {
    const Layout& l = m_layout;
    if (index == l.time)
        return tempoSynced() ? DelayBPM::getBPMName(v) : wstringWithFormat(L"%1.0fms", double(timeSamples(v) / dspRate() * 1000.f));
    if (index == l.sync) return (l.syncHighIsTempo ? v >= 0.5f : v <= 0.5f) ? L"ON" : L"OFF";
    return ParamFx::paramText(index, v);
}

// Filters and the wander restart with the line, so a power cycle always plays the same way.
void VintageEchoBase::reset() {
    m_line.clear();
    m_fLastEcho = 0.f;
    for (auto& f : m_eq) f.clearState();
    m_tone.clearState();
    m_random.seed(0x7A1D0u);
    m_iGrid = 0;
    m_fJitter = 0.f;
}

void VintageEchoBase::onSampleRateChanged() {
    m_iLineLen = DelayFx::heldLength(max_dly_time_sec, dspRate(), m_line.count);
    LineSizing::restart(m_line, m_iWritePos, m_iLineLen, false);
    m_fLastEcho = 0.f;
    designColour();
}

// A new tempo moves a synced time; the line keeps its echoes and the delay glides there.
void VintageEchoBase::onBpmChanged() { onParameter(m_layout.time, param(m_layout.time)); }

void VintageEchoBase::kernel(const float* in, float* out, int n) {
    const bool colour = coloured();
    // A new wander on the fixed grid (its timing never follows the host block).
    if (m_iGrid == 0) m_fJitter = colour ? kJitterLo + (m_layout.jitterHi - kJitterLo) * m_random.next() : 0.f;
    m_iGrid = (m_iGrid + n) % DelayFx::kWobblePeriod;
    const double aim = double(m_fTargetDelay) + double(m_fJitter);
    float* line = m_line.data;
    float* echo = m_echo.data;
    const int L = m_iLineLen;
    for (int i = 0; i < n; ++i) {
        float d = float(double(m_fCurDelay) + (aim - double(m_fCurDelay)) * kGlide);
        // Lands on the target; without a wander also once a step no longer moves the float.
        if (std::fabs(m_fTargetDelay - d) < kSnap || (d == m_fCurDelay && m_fJitter == 0.f)) d = m_fTargetDelay;
        m_fCurDelay = d;
        line[m_iWritePos] = in[i] + m_fFeedback * m_fLastEcho;
        if (++m_iWritePos >= L) m_iWritePos = 0;
        // Never closer than the newest sample (a delay gliding up from 0 would read the oldest).
        const float y = DelayFx::readInterp(line, L, m_iWritePos, std::clamp(double(d), 1.0, double(L - 2)));
        m_fLastEcho = DelayFx::flush(y);
        echo[i] = m_fLastEcho * m_fEchoLevel;
    }
    if (colour)
        for (auto& f : m_eq) f.process(echo, echo, n);
    if (m_layout.tone >= 0) m_tone.process(echo, echo, n);
    for (int i = 0; i < n; ++i) out[i] = DelayFx::flush(echo[i]) + in[i];
}

void VintageEchoBase::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        int pos = 0;
        while (pos < samples) {
            const int n = std::min(samples - pos, DelayFx::kWobblePeriod - m_iGrid);
            kernel(in[0] + pos, out[0] + pos, n);
            pos += n;
        }
    });
}

// ---- the three models -------------------------------------------------------------------------

namespace {
std::wstring modText(float v) { return v > 0.5f ? L"ON" : L"OFF"; }
// Orders: level, feedback, time, switch, sync.
const DSPLib::ParamSpec kTaldoParams[5] = {
    knob(L"0", 0.6f, 2), knob(L"1", 0.6f, 1), knob(L"2", 0.6f, 0), knob(L"3", 0.f, 4), knob(L"4", 0.6f, 3, modText),
};
// Level, feedback, time, sync; the tone keeps its 0.
const DSPLib::ParamSpec kRe201Params[5] = {
    knob(L"0", 0.6f, 1), knob(L"1", 0.6f, 0), knob(L"2", 0.f, 4), knob(L"3", 0.75f, 2), knob(L"4", 1.f, 3),
};
// Level, feedback, time, sync.
const DSPLib::ParamSpec kDm2Params[4] = {
    knob(L"0", 0.75f, 2), knob(L"1", 0.6f, 0), knob(L"2", 0.6f, 1), knob(L"3", 0.f, 3),
};
} // namespace

// The delay glides in from the 100 ms of the time knob at 0.
FxDelayTaldo::FxDelayTaldo()
    : VintageEchoBase(kTaldoParams, {0, 3, 1, 2, -1, true, 0.1, 0.9, 1.f, 35.28f}) {
    onParameter(0, 0.f);
    startAtTarget();
    applyDefaults();
}

bool FxDelayTaldo::coloured() const { return param(4) > 0.5f; }

// These two glide up from a delay of 0.
FxDelayRE201::FxDelayRE201() : VintageEchoBase(kRe201Params, {3, 4, 0, 1, 2, false, 0.1, 0.9, 0.85f, 22.05f}) {
    applyDefaults();
}

FxDelayDM2::FxDelayDM2() : VintageEchoBase(kDm2Params, {0, 3, 2, 1, -1, true, 0.02, 0.28, 0.85f, 22.05f}) {
    applyDefaults();
}

OV_REGISTER_FX(FxDelayTaldo);
OV_REGISTER_FX(FxDelayRE201);
OV_REGISTER_FX(FxDelayDM2);
