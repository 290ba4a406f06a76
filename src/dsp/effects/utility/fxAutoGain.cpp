/*
 * Applies a smoothed gain to one or two channels and, while a measurement runs, corrects the level
 * whenever the gained input passes 0.5. Parameter 2 is the master value: the breakpoint table
 * turns it into dB, that gives m_fTargetGain, and m_fGain glides towards it in process. The mode
 * parameter raises a request that process picks up; a peak is then turned back into a level
 * through the inverse table and written with setParameter. reset ends a measurement but leaves the
 * level and the applied gain alone.
 */
#include "dsp/effects/utility/fxAutoGain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
constexpr float kNoPeak = -10000.f;
constexpr float kPeakTarget = 0.5f;

// Straight line through (x0, y0) and (x1, y1) at x; a zero-width segment gives y1.
float segment(float x, float x0, float y0, float x1, float y1) {
    const float w = x1 - x0;
    if (w == 0.f)
        return y1;
    return (y1 - y0) * (x - x0) / w + y0;
}
} // namespace

namespace {
constexpr float kModes[] = {0.f, 1.f, 2.f};
const wchar_t* const kModeText[] = {L"Off", L"On", L"On"};
// Same formula as case 1 of onParameter: 0.25 gives 4 seconds, and 0 to 1 spans 2 to 10 in whole
// seconds.
std::wstring secondsText(float v) { return wstringWithFormat(L"%1.1f sec", double(std::round(8.f * v) + 2.f)); }

DSPLib::ParamSpec range(const wchar_t* name, float def, float lo, float hi) {
    DSPLib::ParamSpec s = DSPLib::knob(name, def);
    s.lo = lo;
    s.hi = hi;
    return s;
}

DSPLib::ParamSpec modeSwitch() {
    DSPLib::ParamSpec s = DSPLib::choice(L"0", 0.f, kModes, kModeText, 0, nullptr,
                                         [](float v) { return v > 1.5f ? 2 : (v > 0.5f ? 1 : 0); });
    s.command = true; // starts or stops a measurement; a rate change must not start one again
    return s;
}

// The first breakpoint's default (0.7) lies below the range once given for it (0.75 to 1); the
// default holds, so the range starts there.
const DSPLib::ParamSpec kParams[] = {
    modeSwitch(),
    DSPLib::knob(L"1", 0.25f, 0, secondsText),
    DSPLib::knob(L"2", 0.85f),
    range(L"3", 0.7f, 0.7f, 1.f),
    range(L"4", 0.5f, 0.5f, 0.75f),
    range(L"5", 0.3f, 0.25f, 0.5f),
    range(L"6", 0.2f, 0.f, 0.25f),
    range(L"7", 6.f, 0.f, 12.f),
    range(L"8", -6.f, -6.f, 0.f),
    range(L"9", -12.f, -12.f, -6.f),
    range(L"10", -24.f, -24.f, -12.f),
    range(L"11", -36.f, -48.f, -24.f),
    range(L"12", -60.f, -100.f, -48.f),
};
} // namespace

fxAutoGain::fxAutoGain() : ParamFx(kParams) { applyDefaults(); }

// The input is clamped, then interpolated in the segment that holds it. With the default tables
// 0.85 lies halfway between 0.7 (-6 dB) and 1 (6 dB), giving 0 dB, and 0 gives -60 dB.
float fxAutoGain::levelToDb(float x) const {
    const float a = std::clamp(x, 0.f, 1.f);
    const float* B = m_fLevelTable;
    const float* D = m_fLevelDbTable;
    if (a >= B[0])
        return segment(a, B[0], D[1], 1.f, D[0]);
    if (a >= B[1])
        return segment(a, B[1], D[2], B[0], D[1]);
    if (a >= B[2])
        return segment(a, B[2], D[3], B[1], D[2]);
    if (a >= B[3])
        return segment(a, B[3], D[4], B[2], D[3]);
    return segment(a, 0.f, D[5], B[3], D[4]);
}

float fxAutoGain::setLevelValue(float x) {
    m_fLevelDb = levelToDb(x);
    m_fTargetGain = KnobLaw::dbToGain(m_fLevelDb);
    return m_fTargetGain;
}

float fxAutoGain::getNewParameterValue(float dB) const {
    const float* B = m_fLevelTable;
    const float* D = m_fLevelDbTable;
    if (std::isnan(dB))
        dB = D[5];
    // Limits the request to the table's span, so by default 20 dB becomes 6 dB and level 1. Inside
    // the span this undoes levelToDb: -9 dB lies midway between -12 and -6 and gives 0.6.
    const float d = std::clamp(dB, std::min(D[5], D[0]), std::max(D[5], D[0]));
    float a;
    if (d >= D[1])
        a = segment(d, D[1], B[0], D[0], 1.f);
    else if (d >= D[2])
        a = segment(d, D[2], B[1], D[1], B[0]);
    else if (d >= D[3])
        a = segment(d, D[3], B[2], D[2], B[1]);
    else if (d >= D[4])
        a = segment(d, D[4], B[3], D[3], B[2]);
    else
        a = segment(d, D[5], 0.f, D[4], B[3]);
    return std::clamp(a, 0.f, 1.f);
}

void fxAutoGain::onParameter(int index, float value) {
    switch (index) {
    case 0:
        if (value > 1.5f) {
            // The continuous mode begins at level 0.85 and the timed one at 1, the top of the
            // table. Both start high because input that stays at or under 0.5 leaves the level
            // where it is.
            m_bContinuous = true;
            m_bStartRequested = true;
            setParameter(2, 0.85f);
        } else if (value > 0.5f) {
            m_bContinuous = false;
            m_bStartRequested = true;
            setParameter(2, 1.f);
        } else {
            m_bContinuous = false;
            m_bStartRequested = false;
        }
        break;
    case 1: m_fMeasureSeconds = std::round(8.f * value) + 2.f; break;
    case 2:
        setLevelValue(value);
        // Level 0 still maps to the last table entry, -60 dB by default, so real silence needs
        // this flag.
        m_bMuted = value == 0.f;
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        m_fLevelTable[index - 3] = value;
        setLevelValue(param(2)); // the level's gain follows the table it is read from
        break;
    default:
        m_fLevelDbTable[index - 7] = value;
        setLevelValue(param(2));
        break;
    }
}

// The level shows what the table makes of it; every other value its stored form.
std::wstring fxAutoGain::paramText(int index, float value) const {
    if (index == 2) return wstringWithFormat(L"%1.1f dB", double(levelToDb(value)));
    return ParamFx::paramText(index, value);
}

void fxAutoGain::reset() {
    m_iCount = 0;
    m_fPeak = kNoPeak;
    m_bStartRequested = false;
    m_iState = 0;
    // No measurement runs or waits any more, and the mode says so.
    setParameter(0, 0.f);
}

bool fxAutoGain::getRealtimeData(int id, void* dst, int size) {
    if (!dst || id < 0 || id > 3 || size < int(sizeof(float)))
        return false;
    const float meters[4] = {m_fInPeakL, m_fInPeakR, m_fOutPeakL, m_fOutPeakR};
    const float m = meters[id];
    // A peak of 0.5 reads about -6 dB; zero is caught before the logarithm and reads -72.
    const float db = m > 0.f ? std::clamp(20.f * std::log10(m), -72.f, 6.f) : -72.f;
    std::memcpy(dst, &db, sizeof(float));
    return true;
}


void fxAutoGain::apply_gain_process_mono(float* in, float* inPeak, float* out, float* outPeak, int samples,
                                         int smoothing) {
    const float k = smoothing == 0 ? 0.001f : (smoothing == 1 ? 0.01f : 0.f);
    *inPeak = 0.f;
    *outPeak = 0.f;
    for (int i = 0; i < samples; ++i) {
        m_fGain = KnobLaw::glideLanding(m_fGain, m_fTargetGain, k);
        const float x = in[i];
        const float y = m_bMuted ? 0.f : m_fGain * x;
        out[i] = y;
        *inPeak = std::max(*inPeak, std::fabs(x));
        *outPeak = std::max(*outPeak, std::fabs(y));
    }
}

void fxAutoGain::applyGainStereo(float* inL, float* inR, float* outL, float* outR, int n, float k) {
    // One gain trajectory per sample frame, shared by both channels, so the channels match
    // and a gain change glides the same whatever the block size.
    m_fInPeakL = m_fOutPeakL = m_fInPeakR = m_fOutPeakR = 0.f;
    for (int i = 0; i < n; ++i) {
        m_fGain = KnobLaw::glideLanding(m_fGain, m_fTargetGain, k);
        const float g = m_bMuted ? 0.f : m_fGain;
        // Both inputs are read before either output is written, so in-place buffers still give the
        // right products and input peaks.
        const float l = inL[i], r = inR[i];
        outL[i] = g * l;
        outR[i] = g * r;
        m_fInPeakL = std::max(m_fInPeakL, std::fabs(l));
        m_fInPeakR = std::max(m_fInPeakR, std::fabs(r));
        m_fOutPeakL = std::max(m_fOutPeakL, std::fabs(outL[i]));
        m_fOutPeakR = std::max(m_fOutPeakR, std::fabs(outR[i]));
    }
}

void fxAutoGain::adjustFromPeak() {
    // The peak was measured with the applied gain m_fPeakGain, which lags the target while it
    // glides; scaling by it (not by the target) puts the loudest peak at 0.5.
    const float q = float(double(kPeakTarget) / double(m_fPeak) * double(m_fPeakGain));
    // A peak of 0.8 measured at gain 2 gives 0.5 / 0.8 * 2 = 1.25, about 1.9 dB, which the default
    // table turns into a level near 0.9.
    const float dB = 20.f * std::log10(q);
    setParameter(2, getNewParameterValue(dB));
}

void fxAutoGain::process(const ProcessParam& p) {
    const int C = p.iChannels;
    const int n = p.iSamples;
    if (C < 1 || n <= 0 || !p.ppIn || !p.ppOut)
        return;
    processWithFade(p, [&] {
        if (m_bStartRequested && m_iCount == 0 && m_iState == 0) {
            m_bStartRequested = false;
            m_iState = 1;
        }
        const bool measuring = m_iState == 1;
        if (measuring) {
            const float g = m_fGain;
            m_fPeakGain = g;
            // The scan runs before the gain stage writes the output, so it sees the raw input even
            // when both share a buffer, and a new target already acts on this block. Only peaks
            // above 0.5 register, so quiet input changes nothing.
            for (int c = 0; c < std::min(C, 2); ++c) {
                const float* x = p.ppIn[c];
                for (int i = 0; i < n; ++i) {
                    const float v = std::fabs(x[i]) * g;
                    if (v > kPeakTarget && v > m_fPeak)
                        m_fPeak = v;
                }
            }
            // Continuous mode does not advance the count, so time alone never ends it.
            if (!m_bContinuous)
                m_iCount += n;
            if (m_fPeak > 0.f) {
                adjustFromPeak();
                // The next block may be scanned at a different gain and needs a fresh peak to
                // match its own m_fPeakGain.
                m_fPeak = kNoPeak;
            }
        }
        const int smoothing = measuring ? 1 : 0;
        if (C >= 2) {
            applyGainStereo(p.ppIn[0], p.ppIn[1], p.ppOut[0], p.ppOut[1], n, smoothing == 1 ? 0.01f : 0.001f);
        } else {
            m_fInPeakR = m_fOutPeakR = 0.f;
            apply_gain_process_mono(p.ppIn[0], &m_fInPeakL, p.ppOut[0], &m_fOutPeakL, n, smoothing);
        }
        // Checked once per block, so a 4 second run at 48000 Hz ends with the block that reaches
        // 192000 samples. The reset also puts the mode back to Off.
        if (m_iState == 1 && float(m_iCount) >= dspRate() * m_fMeasureSeconds) {
            if (m_fPeak > 0.f)
                adjustFromPeak();
            reset();
        }
    });
}

OV_REGISTER_FX(fxAutoGain);
