/*
 * A delay pedal with optional drive on both the dry path and the line input. Parameter changes
 * become targets, gains and filter settings, which kernel reads for each block: it copies the
 * inputs, drives the line feed, runs the delay lines, shapes the wet signal and writes either a
 * mix or separate dry and wet outputs. Delay time is either free or picked from tempo divisions,
 * and is held in samples, so a change of rate, tempo or mode recomputes it.
 */
#include "dsp/effects/pedal/PedalDelayEngine.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/effects/delay/ZemaDelayDelayBPM.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const wchar_t* const kModeLabels[] = {L"TIME", L"NOTE", L"DOT", L"TRIP"};
const wchar_t* const kHoldLabels[] = {L"Off", L"On"};
const wchar_t* const kDriveLabels[] = {L"Drive Off", L"Drive On"};
// Switches turn on above 0.5.
int aboveHalf(float v) { return v > 0.5f ? 1 : 0; }

// First application: Mix, Feedback, Time, Time mode, Hold, Split, then the rest in order.
const DSPLib::ParamSpec kParams[PedalDelayEngine::kNumParams] = {
    DSPLib::knob(L"0", 0.6f, 2),
    DSPLib::choice(L"1", 0.f, DSPLib::kItems4, kModeLabels, 3),
    DSPLib::knob(L"2", 0.6f, 1),
    DSPLib::knob(L"3", 0.5f, 0),
    DSPLib::knob(L"4", 0.f, 6),
    DSPLib::knob(L"5", 0.f, 7),
    DSPLib::knob(L"6", 0.5f, 8),
    DSPLib::knob(L"7", 0.5f, 9),
    DSPLib::choice(L"8", 0.f, DSPLib::kOffOn, kDriveLabels, 10, nullptr, aboveHalf),
    DSPLib::knob(L"9", 0.f, 11),
    DSPLib::knob(L"10", 0.f, 12),
    DSPLib::choice(L"11", 0.f, DSPLib::kOffOn, kHoldLabels, 4, nullptr, aboveHalf),
    DSPLib::choice(L"12", 0.f, DSPLib::kOffOn, {}, 5, nullptr, aboveHalf),
};

// Maps 0..1 to -6..+3 dB: 0 gives 0.501, 1 gives 1.413, and unity falls at two thirds.
float driveLevel(float x) { return std::pow(10.f, (9.f * x - 6.f) / 20.f); }

// Corner of the high-pass after the line's drive stage: low enough to leave the repeats' tone.
constexpr float kLineDcHz = 5.f;

} // namespace

PedalDelayEngine::PedalDelayEngine() : PedalSplitFx(kParams) {
    // Capacity is fixed here; the usable length is worked out from it again at each rate change.
    m_iCapacity = DelayFx::capacityFor(kLineSeconds);
    m_iLineLen = DelayFx::heldLength(kLineSeconds, dspRate(), m_iCapacity);
    for (auto& ch : m_ch) {
        // These buffers set the limit for kernel: a block may not exceed kMaxBlockSize samples.
        ch.dry.resizeTo(DSPLib::kMaxBlockSize);
        ch.in.resizeTo(DSPLib::kMaxBlockSize);
        ch.wet.resizeTo(DSPLib::kMaxBlockSize);
        for (DriveStage* s : {&ch.wetStage, &ch.dryStage}) {
            s->curve.setPreGain(1.f);
            s->curve.setPostGain(1.f);
            s->curve.setBias(0.f);
            s->curve.poly4SetCurve(0);
        }
        // Unity is also the drive target for knob 0, so that setting starts with no glide.
        ch.driveSmooth = 1.f;
    }
}

// The rate step comes first so that the line length and filters are set up before the defaults are
// applied; applyTime limits its result by that length.
void PedalDelayEngine::start() {
    onSampleRateChanged();
    applyDefaults();
}

// Averages two knob curves, then maps 0..1 to 0.001..3 s; an average of 0.5 gives 1.5005 s.
// Anything above 0.986 snaps to 1, so the top of the travel reaches exactly 3 s.
double PedalDelayEngine::freeSecondsStandard(float x) {
    const float t0 = PedalFx::taper(x);
    const double u = double(PedalFx::timeTaper(x));
    float t = float(0.5 * (double(t0) + u));
    if (t > 0.986f) t = 1.f;
    return double(t) * 2.999 + 0.001;
}

// Turns the knob into the selector that getBPMTime and getBPMName both take, so the time heard and
// the name shown come from the same step. Free time has no steps and returns 0.
float PedalDelayEngine::selectorFor(int mode, float x) {
    switch (mode) {
    case kNote: {
        static constexpr float kSel[] = {0.f, 0.2f, 0.4f, 0.6f, 0.8f, 1.f};
        // A knob on an edge belongs to the step above it. For example, 0.5 passes 0.16, 0.32 and
        // 0.48, stops at 0.64 and gives 0.6; from 0.8 up the result is 1.
        static constexpr float kEdge[] = {0.16f, 0.32f, 0.48f, 0.64f, 0.8f};
        int i = 0;
        while (i < 5 && !(x < kEdge[i])) ++i;
        return kSel[i];
    }
    case kDot:
    case kTrip: {
        static constexpr float kDotSel[] = {0.13333334f, 0.33333334f, 0.53333336f, 0.73333335f, 0.93333334f};
        static constexpr float kTripSel[] = {0.06666667f, 0.26666668f, 0.46666667f, 0.6666667f, 0.8666667f};
        int i = 0;
        while (i < 4 && !(x < 0.2f * float(i + 1))) ++i;
        return mode == kDot ? kDotSel[i] : kTripSel[i];
    }
    default: return 0.f;
    }
}

// Depends on the mode, tempo, rate and line length, so it has to run again after any of them
// changes. The limit keeps the target within the line even when a slow tempo asks for more.
void PedalDelayEngine::applyTime() {
    const float x = param(0);
    const float seconds = m_iMode == kTime ? float(freeSeconds(x))
                                           : ZemaDelayDelayBPM::getBPMTime(selectorFor(m_iMode, x), m_fBpm);
    m_fTarget = DelayFx::limitDelay(seconds * dspRate(), m_iLineLen);
}

// While hold is on the feedback knob has no effect, but its value stays in the parameter, so
// releasing hold brings it back.
void PedalDelayEngine::applyFeedback() {
    // Nothing in the loop clips: hold keeps the repeats just below unity so they still die away.
    m_fFeedback = m_bHold ? DelayFx::kMaxLinearFeedback : PedalFx::taper(param(2));
}

void PedalDelayEngine::onParameter(int index, float v) {
    switch (index) {
    case 0: applyTime(); break;
    case 1:
        m_iMode = choice(1);
        // The same knob position means something else in the new mode, so the time is worked out
        // again.
        applyTime();
        break;
    case 2: applyFeedback(); break;
    case 3: m_mix = PedalFx::mixLaw(v); break;
    case 4:
        // The knob is inverted: turning it up lowers the corner, which never goes under 1500 Hz
        // while the taper is not negative. The value is kept for redesigning the filters at a new
        // rate.
        m_fDampHz = PedalFx::taper(1.f - v) * 13500.f + 1500.f;
        for (auto& d : m_damp) d.setLPF(m_fDampHz);
        break;
    // 0 to 9 dB of drive, a gain of 1 to 2.818. Only the target is set; kernel glides towards it.
    case 5: m_fDriveTarget = std::pow(10.f, 9.f * v / 20.f); break;
    case 6:
        // Centre is flat: 0.5 gives 0 dB, and the ends give -12 and +12 dB.
        for (auto& ch : m_ch) ch.shelves.setTreble(24.f * v - 12.f);
        break;
    case 7:
        for (auto& ch : m_ch) ch.shelves.setBass(24.f * v - 12.f);
        break;
    case 8: m_bDrive = v > 0.5f; break;
    case 9:
        for (auto& ch : m_ch) ch.dryStage.level = driveLevel(v);
        break;
    case 10:
        for (auto& ch : m_ch) ch.wetStage.level = driveLevel(v);
        break;
    case 11:
        m_bHold = v > 0.5f;
        applyFeedback();
        break;
    case 12: m_bSplit = v > 0.5f; break;
    default: break;
    }
}

std::wstring PedalDelayEngine::paramText(int index, float v) const {
    switch (index) {
    case 0: {
        if (m_iMode != kTime) return ZemaDelayDelayBPM::getBPMName(selectorFor(m_iMode, v));
        // Converts the limited target from samples back to milliseconds, with fewer decimals as it
        // grows: 24000 samples at 48000 reads 500ms.
        const float ms = m_fTarget / dspRate() * 1000.f;
        if (ms < 10.f) return wstringWithFormat(L"%1.2fms", double(ms));
        if (ms < 100.f) return wstringWithFormat(L"%1.1fms", double(ms));
        return wstringWithFormat(L"%1.0fms", double(ms));
    }
    case 6:
    case 7: return wstringWithFormat(L"%1.0fdB", double(24.f * v - 12.f));
    case 12: return wstringWithFormat(L"%1.1f", double(v) * 10.0);
    default: return ParamFx::paramText(index, v);
    }
}

// A power cycle starts the lines, filters and wander afresh at the set time, so it always
// sounds like a fresh delay.
void PedalDelayEngine::reset() {
    for (auto& ch : m_ch) {
        ch.wetStage.hp.clearState();
        ch.dryStage.hp.clearState();
        ch.lineDc.clearState();
        ch.shelves.clear();
    }
    for (auto& d : m_damp) d.clearState();
    resetLines();
}

void PedalDelayEngine::onSampleRateChanged() {
    const float rate = dspRate();
    // Length first, then the time that is limited by it, and reset last so that the lines restart
    // at the new target rather than one counted at the old rate.
    m_iLineLen = DelayFx::heldLength(kLineSeconds, rate, m_iCapacity);
    for (auto& ch : m_ch) {
        ch.wetStage.hp.setHPF(20.f);
        ch.dryStage.hp.setHPF(20.f);
        ch.lineDc.setHPF(kLineDcHz);
        ch.shelves.design();
    }
    for (auto& d : m_damp) d.setLPF(m_fDampHz);
    applyTime();
    reset();
}

// applyTime has to come before jumpToTarget, as it is what moves m_fTarget to the new tempo.
void PedalDelayEngine::onBpmChanged() {
    clearLines();
    applyTime();
    jumpToTarget();
}

// Works in place: level, then the 20 Hz high-pass, then the curve. Level therefore changes how
// hard the curve is hit, not just the loudness.
void PedalDelayEngine::DriveStage::run(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] *= level;
    hp.HPF_Process(x, x, n);
    curve.poly4BiasProcess(x, x, n);
}

void PedalDelayEngine::kernel(const ProcessParam& p, bool splitLayout) {
    const int n = p.iSamples;
    const int C = std::min(p.iChannels, 2);
    // Every input is copied before anything is written: outputs may alias inputs, split
    // outputs included, and the drive works on the copies.
    for (int c = 0; c < C; ++c) {
        Channel& ch = m_ch[c];
        const float* x = p.ppIn ? p.ppIn[c] : nullptr;
        if (x) {
            std::memcpy(ch.dry.data, x, sizeof(float) * size_t(n));
            std::memcpy(ch.in.data, x, sizeof(float) * size_t(n));
        } else {
            std::memset(ch.dry.data, 0, sizeof(float) * size_t(n));
            std::memset(ch.in.data, 0, sizeof(float) * size_t(n));
        }
    }
    for (auto& ch : m_ch) {
        // Covers half the remaining distance per block, so the glide's duration depends on block
        // length. From 1 towards 2.818 it goes 1.909, then 2.364. It runs with drive off too, so
        // switching drive on finds the gain already under way.
        ch.driveSmooth += (m_fDriveTarget - ch.driveSmooth) * 0.5f;
        ch.wetStage.curve.setPreGain(ch.driveSmooth);
        ch.dryStage.curve.setPreGain(ch.driveSmooth);
    }
    if (m_bDrive)
        for (int c = 0; c < C; ++c) {
            Channel& ch = m_ch[c];
            ch.wetStage.run(ch.in.data, n);
            // Takes out any offset the curve adds before it enters the lines, where feedback would
            // repeat it.
            ch.lineDc.HPF_Process(ch.in.data, ch.in.data, n);
        }

    const float* in[2] = {m_ch[0].in.data, m_ch[1].in.data};
    float* wet[2] = {m_ch[0].wet.data, m_ch[1].wet.data};
    runLines(in, wet, C, n);

    for (int c = 0; c < C; ++c) {
        Channel& ch = m_ch[c];
        if (m_bDrive) ch.dryStage.run(ch.dry.data, n);
        float* w = ch.wet.data;
        const float g = m_mix.wet, dg = m_mix.dry;
        for (int i = 0; i < n; ++i) w[i] *= g;
        ch.shelves.process(w, n);
        filterWet(c, w, n);
        const float* d = ch.dry.data;
        if (splitLayout) {
            // Outputs go in dry and wet pairs: channel 0 uses outputs 0 and 1, channel 1 uses 2
            // and 3. Both pointers of a pair must be valid here.
            float* yd = p.ppOut[2 * c];
            float* yw = p.ppOut[2 * c + 1];
            for (int i = 0; i < n; ++i) yd[i] = d[i] * dg;
            std::memcpy(yw, w, sizeof(float) * size_t(n));
        } else if (p.ppOut && p.ppOut[c]) {
            float* y = p.ppOut[c];
            for (int i = 0; i < n; ++i) y[i] = DelayFx::flush(w[i]) + d[i] * dg;
        }
    }
    // Channels past the second are passed through.
    if (!splitLayout && p.ppOut && p.ppIn)
        for (int c = 2; c < p.iChannels; ++c)
            if (p.ppOut[c] && p.ppIn[c] && p.ppOut[c] != p.ppIn[c])
                std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(n));
}

void PedalDelayEngine::process(const ProcessParam& p) {
    processSplit(p, [this](const ProcessParam& q, bool splitLayout) { kernel(q, splitLayout); });
}
