/*
 * Plays a rhythm that repeats: each input sample goes into a circular line per channel, sixteen
 * taps and one pattern echo are read back, and the filtered echo is written in again with the next
 * sample. Parameter changes are converted to delays in samples and to gains ahead of time, so the
 * audio loop works from ready values. The kernel copies the inputs first, builds the wet signal
 * next and writes the outputs last. The held line length must be set before a time is converted,
 * because it bounds the delay.
 */
#include "dsp/effects/pedal/fxZemaDelayCustomBeat.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

const wchar_t* const kModeLabels[] = {L"TIME", L"NOTE", L"DOT", L"TRIP"};
constexpr const wchar_t* kNames[fxZemaDelayCustomBeat::kNumParams] = {
    L"0",  L"1",  L"2",  L"3",  L"4",  L"5",  L"6",  L"7",  L"8",  L"9",  L"10", L"11", L"12", L"13", L"14",
    L"15", L"16", L"17", L"18", L"19", L"20", L"21", L"22", L"23", L"24", L"25", L"26", L"27", L"28", L"29",
    L"30", L"31", L"32", L"33", L"34", L"35", L"36", L"37", L"38", L"39", L"40", L"41", L"42", L"43", L"44",
    L"45", L"46", L"47", L"48", L"49", L"50", L"51", L"52", L"53", L"54", L"55", L"56"};

// Step times and the pattern length carry milliseconds (0..6000); every other value is 0..1.
// First application: 48, the steps in index order, then 49 to 56.
constexpr std::array<DSPLib::ParamSpec, fxZemaDelayCustomBeat::kNumParams> makeParams() {
    // By default the first three steps sound at 1000, 1500 and 1750 ms, panned centre, left and
    // right; the other thirteen have level 0 and stay silent until raised.
    std::array<DSPLib::ParamSpec, fxZemaDelayCustomBeat::kNumParams> t{};
    constexpr float kTime[3] = {1000.f, 1500.f, 1750.f};
    constexpr float kPan[3] = {0.5f, 0.f, 1.f};
    for (int k = 0; k < fxZemaDelayCustomBeat::kSteps; ++k) {
        DSPLib::ParamSpec time = DSPLib::knob(kNames[3 * k], k < 3 ? kTime[k] : 0.f, 1);
        time.hi = fxZemaDelayCustomBeat::kMaxMs;
        time.unit = L"ms";
        t[size_t(3 * k)] = time;
        t[size_t(3 * k + 1)] = DSPLib::knob(kNames[3 * k + 1], k < 3 ? 1.f : 0.f, 1);
        t[size_t(3 * k + 2)] = DSPLib::knob(kNames[3 * k + 2], k < 3 ? kPan[k] : 0.5f, 1);
    }
    DSPLib::ParamSpec pattern = DSPLib::knob(kNames[48], 3000.f, 0);
    pattern.hi = fxZemaDelayCustomBeat::kMaxMs;
    pattern.unit = L"ms";
    t[48] = pattern;
    t[49] = DSPLib::choice(kNames[49], 0.f, DSPLib::kItems4, kModeLabels, 2);
    t[50] = DSPLib::knob(kNames[50], 0.5f, 2);
    t[51] = DSPLib::knob(kNames[51], 0.6f, 2);
    t[52] = DSPLib::knob(kNames[52], 1.f, 2);
    t[53] = DSPLib::knob(kNames[53], 0.f, 2);
    t[54] = DSPLib::knob(kNames[54], 0.5f, 2);
    t[55] = DSPLib::knob(kNames[55], 0.5f, 2);
    t[56] = DSPLib::knob(kNames[56], 0.f, 2);
    return t;
}
constexpr auto kParams = makeParams();

} // namespace

fxZemaDelayCustomBeat::fxZemaDelayCustomBeat() : PedalSplitFx(kParams) {
    // The buffers take their full capacity once, here. A rate change later moves m_iLineLen and
    // leaves their size alone.
    const int cap = DelayFx::capacityFor(kLineSeconds);
    m_iLineLen = DelayFx::heldLength(kLineSeconds, dspRate(), cap);
    for (auto& ch : m_ch) {
        ch.line.resizeTo(cap);
        ch.dry.resizeTo(DSPLib::kMaxBlockSize);
        ch.wet.resizeTo(DSPLib::kMaxBlockSize);
    }
    onSampleRateChanged();
    applyDefaults();
    // The pattern echo comes early and slides into place after construction.
    for (auto& ch : m_ch) ch.d = 0.0;
}

// 1000 ms at 44100 Hz is 44100 samples; the result is then bounded by m_iLineLen, which must
// already match the current rate.
float fxZemaDelayCustomBeat::msToSamples(float ms) const {
    return DelayFx::limitDelay(ms / 1000.f * dspRate(), m_iLineLen);
}

void fxZemaDelayCustomBeat::onParameter(int index, float v) {
    if (index < 3 * kSteps) {
        // Indices 0 to 47 run in threes: index 7 gives step 2 with remainder 1, which is that
        // step's level.
        const int k = index / 3;
        switch (index % 3) {
        case 0: m_fStepDelay[k] = msToSamples(v); break;
        case 1: m_fStepLevel[k] = v; break;
        default:
            // The pair works with the cross mix in kernel. At 0.5 both are 1 and the tap keeps its
            // stereo image; at 0 (A 0, B 1) both channels' taps land in the left output; at 0.25
            // (A 0.5, B 1) half of the right tap moves over to the left.
            if (v < 0.5f) {
                m_fStepA[k] = 2.f * v;
                m_fStepB[k] = 1.f;
            } else {
                m_fStepA[k] = 1.f;
                m_fStepB[k] = float(1.0 - 2.0 * (double(v) - 0.5));
            }
            break;
        }
        return;
    }
    switch (index) {
    case 48: m_fPattern = msToSamples(v); break;
    case 51: m_fFeedback = PedalFx::taper(v); break;
    case 52: m_fEcho = PedalFx::taper(v); break;
    case 53:
        // A taper result of 0 gives 1500 Hz and a result of 1 would give 15000 Hz; the frequency
        // is kept so that a rate change can set the filters again.
        m_fToneHz = 1500.f + 13500.f * PedalFx::taper(1.f - v);
        for (auto& ch : m_ch) ch.tone.setLPF(m_fToneHz);
        break;
    case 54:
        // 0.5 is flat, 0 is -12 dB and 1 is +12 dB; the bass knob below uses the same law.
        for (auto& ch : m_ch) ch.shelves.setTreble(24.f * v - 12.f);
        break;
    case 55:
        for (auto& ch : m_ch) ch.shelves.setBass(24.f * v - 12.f);
        break;
    case 56: m_bSplit = v > 0.5f; break;
    default: break; // 49, 50: the caller's time mode and division, kept for display
    }
}

std::wstring fxZemaDelayCustomBeat::paramText(int index, float v) const {
    if (index == 54 || index == 55) return wstringWithFormat(L"%1.0fdB", double(24.f * v - 12.f));
    if (index == 49) return ParamFx::paramText(index, v);
    return wstringWithFormat(L"%1.1f", double(v) * 10.0);
}

// A power cycle starts the lines and filters afresh with the pattern at its length.
void fxZemaDelayCustomBeat::reset() {
    for (auto& ch : m_ch) {
        ch.line.clear();
        ch.w = 0;
        // Jumping straight to the target avoids a glide after a reset. The last echo has to go as
        // well, or it would be fed into the cleared line with the next sample.
        ch.d = m_fPattern;
        ch.last = 0.f;
        ch.tone.clearState();
        ch.shelves.clear();
    }
}

void fxZemaDelayCustomBeat::onSampleRateChanged() {
    // The length comes first because msToSamples limits against it. The delays are then worked out
    // again from the stored milliseconds, and reset runs last so that the pattern delay starts at
    // the new value.
    m_iLineLen = DelayFx::heldLength(kLineSeconds, dspRate(), m_ch[0].line.count);
    for (auto& ch : m_ch) {
        ch.tone.setLPF(m_fToneHz);
        ch.shelves.design();
    }
    for (int k = 0; k < kSteps; ++k) m_fStepDelay[k] = msToSamples(param(3 * k));
    m_fPattern = msToSamples(param(48));
    reset();
}

void fxZemaDelayCustomBeat::kernel(const ProcessParam& p, bool splitLayout) {
    const int n = p.iSamples;
    const int C = std::min(p.iChannels, 2);
    const int L = m_iLineLen;
    // The copy lets an output share memory with an input. The dry and wet buffers hold
    // kMaxBlockSize samples, so n must not exceed that.
    for (int c = 0; c < C; ++c) {
        const float* x = p.ppIn ? p.ppIn[c] : nullptr;
        if (x) std::memcpy(m_ch[c].dry.data, x, sizeof(float) * size_t(n));
        else std::memset(m_ch[c].dry.data, 0, sizeof(float) * size_t(n));
    }
    const double P = m_fPattern;
    for (int k = 0; k < n; ++k) {
        for (int c = 0; c < C; ++c) {
            Channel& ch = m_ch[c];
            // The pattern delay closes 0.1% of the gap per sample and snaps once within 0.0001.
            // From 0 to 132300 samples (3 s at 44100 Hz) that takes about 21,000 samples, near
            // half a second.
            ch.d += (P - ch.d) * 0.001;
            if (std::fabs(P - ch.d) < 0.0001) ch.d = P;
            if (ch.w >= L) ch.w = 0;
            // The feedback uses the echo from the previous sample, since the current one is read
            // after this write. With a step at 1000 ms and a pattern of 3000 ms, the step sounds
            // at about 1, 4 and 7 s.
            ch.line[ch.w] = DelayFx::flush(m_fFeedback * ch.last + ch.dry[k]);
            if (++ch.w >= L) ch.w = 0;
            // A step at level 0 skips its interpolated read; its tap is still set to 0 so that no
            // old value reaches the mix.
            for (int j = 0; j < kSteps; ++j)
                ch.tap[j] = m_fStepLevel[j] == 0.f ? 0.f
                                                   : DelayFx::readInterp(ch.line.data, L, ch.w, m_fStepDelay[j]) * m_fStepLevel[j];
            // The tone filter sits inside the loop, so it acts again on every repeat, while the
            // first pass of a step tap is unfiltered.
            float y = DelayFx::readInterp(ch.line.data, L, ch.w, ch.d);
            ch.tone.process(&y, &y, 1);
            ch.last = DelayFx::flush(y);
        }
        if (C < 2) {
            float wet = m_fEcho * m_ch[0].last;
            for (int j = 0; j < kSteps; ++j) wet += m_ch[0].tap[j];
            m_ch[0].wet[k] = wet;
        } else {
            // For each tap the shares sent left and right add up to 1 for either channel, so
            // panning moves a tap and keeps its summed level. One-channel use ignores pan.
            float l = m_fEcho * m_ch[0].last, r = m_fEcho * m_ch[1].last;
            for (int j = 0; j < kSteps; ++j) {
                const float a = m_fStepA[j], b = m_fStepB[j];
                const float tl = m_ch[0].tap[j], tr = m_ch[1].tap[j];
                l += b * tl + (1.f - a) * tr;
                r += (1.f - b) * tl + a * tr;
            }
            m_ch[0].wet[k] = l;
            m_ch[1].wet[k] = r;
        }
    }
    for (int c = 0; c < C; ++c) {
        Channel& ch = m_ch[c];
        // The shelves act on the summed wet signal outside the loop, so their boost does not build
        // up from repeat to repeat.
        ch.shelves.process(ch.wet.data, n);
        if (splitLayout) {
            std::memcpy(p.ppOut[2 * c], ch.dry.data, sizeof(float) * size_t(n));
            std::memcpy(p.ppOut[2 * c + 1], ch.wet.data, sizeof(float) * size_t(n));
        } else if (p.ppOut && p.ppOut[c]) {
            for (int i = 0; i < n; ++i) p.ppOut[c][i] = DelayFx::flush(ch.wet[i]) + ch.dry[i];
        }
    }
    // Channels past the second are copied unless input and output are the same buffer; memmove
    // also allows partial overlap.
    if (!splitLayout && p.ppOut && p.ppIn)
        for (int c = 2; c < p.iChannels; ++c)
            if (p.ppOut[c] && p.ppIn[c] && p.ppOut[c] != p.ppIn[c])
                std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(n));
}

void fxZemaDelayCustomBeat::process(const ProcessParam& p) {
    processSplit(p, [this](const ProcessParam& q, bool splitLayout) { kernel(q, splitLayout); });
}

OV_REGISTER_FX(fxZemaDelayCustomBeat);
