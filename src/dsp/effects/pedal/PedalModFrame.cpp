/*
 * Runs the signal path shared by modules that supply only their own curves, knobs and kernel.
 * process cuts the host buffer into chunks; for each, block draws the modulation, prepares the wet
 * buffers, runs kernels and filters in the chosen order and mixes the result with the dry signal.
 * onParameter offers every knob to the module first and handles the rest here. A module's
 * constructor has to end with start, which sizes the module's state before the defaults are
 * applied.
 */
#include "dsp/effects/pedal/PedalModFrame.h"

#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PedalMod {

float rateCurve(float u) { return Taper::curve(0, u); }

// The two laws nearly meet at a quarter: 2 * 0.25 = 0.5 against -6 dB, about 0.501. x = 0.5 gives
// 0 dB, and x = 0 gives true silence.
float levelCurve(float x) {
    if (x > 0.25f) return float(std::pow(10.0, (24.0 * double(x) - 12.0) / 20.0));
    return 2.f * x;
}

int noteIndexForKnob(float x) {
    static constexpr float kEdge[] = {0.05f, 0.15f, 0.25f, 0.35f, 0.45f, 0.53f, 0.58f,
                                      0.63f, 0.68f, 0.73f, 0.78f, 0.83f, 0.88f};
    static constexpr int kNote[] = {13, 12, 10, 9, 11, 7, 6, 8, 4, 3, 5, 1, 2};
    // The first edge above x wins, and an edge value itself belongs to the next note: 0.5 falls
    // below 0.53 and picks note 7, while 0.88 and up falls through to note 0.
    for (int i = 0; i < 13; ++i)
        if (x < kEdge[i]) return kNote[i];
    return 0;
}

float noteSeconds(int k, float bpm) {
    if (!std::isfinite(bpm) || bpm < 40.f) bpm = 40.f;
    // Four beats last 60 / bpm * 4 seconds, 2 s at 120 BPM, and the note takes its fraction of
    // that. The floor of 40 also prevents a division by zero.
    return float(double(DelayBPM::entry(k).fraction) * (60.0 / double(bpm) * 4.0));
}

} // namespace PedalMod

namespace {
const wchar_t* const kNames[PedalModFrame::kNumParams] = {L"0", L"1", L"2",  L"3",  L"4",  L"5", L"6",
                                                          L"7", L"8", L"9", L"10", L"11", L"12"};
// Order of first application: 0, 5, 1, 2, 3, 7, 8, 9, 10, 4, 6, 11, 12.
constexpr int kOrder[PedalModFrame::kNumParams] = {0, 2, 3, 4, 9, 1, 10, 5, 6, 7, 8, 11, 12};
} // namespace

// The module's virtual functions cannot be reached while the base is being constructed, so no knob
// is applied here; start does that later.
PedalModFrame::PedalModFrame() {
    for (int i = 0; i < kNumParams; ++i) {
        m_rows[size_t(i)] = DSPLib::knob(kNames[i], 0.f, kOrder[i]);
    }
    m_wetL.resizeTo(DSPLib::kMaxBlockSize);
    m_wetR.resizeTo(DSPLib::kMaxBlockSize);
    m_modL.resizeTo(DSPLib::kMaxBlockSize);
    m_modR.resizeTo(DSPLib::kMaxBlockSize);
    m_depth.resizeTo(DSPLib::kMaxBlockSize);
    m_lfo.setSampleRate(fs());
    m_depthMod.setSampleRate(fs());
    m_depthMod.setType(6);
    m_depthMod.setDepth(0.5f);
    restartLfos();
}

void PedalModFrame::start(const Defaults& d) {
    // The module's buffers and rate-dependent values must exist before the defaults reach
    // moduleKnob.
    moduleRateChanged();
    for (int i = 0; i < kNumParams; ++i) m_rows[size_t(i)].def = d.v[i];
    applyDefaults(m_rows, {{0, d.v[0]}, {5, d.v[5]}, {1, d.v[1]}, {2, d.v[2]}, {3, d.v[3]}, {7, d.v[7]},
                           {8, d.v[8]}, {9, d.v[9]}, {10, d.v[10]}, {4, d.v[4]}, {6, d.v[6]}, {11, d.v[11]},
                           {12, d.v[12]}});
    m_fMixSmooth = 0.f;
    m_fLevelSmooth = 0.f;
}

void PedalModFrame::restartLfos() {
    m_lfo.restart();
    m_depthMod.setType(6);
    m_depthMod.setDepth(0.5f);
    m_depthMod.restart();
}

void PedalModFrame::onSampleRateChanged() {
    m_lfo.setSampleRate(fs());
    m_depthMod.setSampleRate(fs());
    // This runs before the knobs are applied again, so they act on state already sized for the new
    // rate.
    moduleRateChanged();
    // The stored knobs are applied again after this by the base.
}

void PedalModFrame::onBpmChanged() {
    // Sync and rate come before the module's knobs 3, 7 and 8, which can therefore rely on a
    // current m_fRate. The oscillators are not restarted here.
    for (int k : {0, 5, 1, 2, 3, 7, 8, 9, 10}) reapply(k);
}

void PedalModFrame::onParameter(int index, float x) {
    // A knob the module claims ends here, so knobApplied is not called for it.
    if (moduleKnob(index, x)) return;
    switch (index) {
    case 0:
        m_iSync = x >= 0.5f ? 1 : 0;
        // This nested call runs the whole path for knob 2, including knobApplied(2), before
        // knobApplied(0) is reached.
        reapply(2);
        break;
    case 1:
        m_lfo.setType(x < 0.0005f ? 0 : x < 0.0015f ? 1 : x < 0.0025f ? 7 : 8);
        break;
    case 2:
        if (m_iSync) {
            m_iNote = PedalMod::noteIndexForKnob(x);
            m_fRate = 1.f / PedalMod::noteSeconds(m_iNote, bpm());
        } else {
            m_fRate = freeRate(x);
        }
        m_lfo.setRate(m_fRate);
        break;
    case 4: m_depthMod.setRate(5.f * x); break;
    case 5: m_fMix = mixFor(x); break;
    case 6: m_fLevel = PedalMod::levelCurve(x); break;
    // The cap applies to whatever curve the module supplies: feedbackCurve reaches 1 at the top,
    // and the loop gain stops at 0.98.
    case 9: m_fFeedback = std::min(feedbackFor(x), PedalMod::kMaxLoopGain); break;
    // The knob covers up to half a period between the two channels; mono blocks do not use the
    // shift.
    case 10: m_lfo.setPeriodShift(0.5f * x); break;
    case 11:
        // The cutoff runs from 22 Hz to 502 Hz, so the filter stays in the path even at zero.
        for (auto& f : m_cut) f.setHP(0.f, 480.f * x + 22.f, 0.7f);
        break;
    case 12:
        for (auto& t : m_tilt) t.set(x);
        break;
    default: break;
    }
    knobApplied(index);
}

std::wstring PedalModFrame::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"";
    return ParamFx::getParameterText(index);
}

std::wstring PedalModFrame::paramText(int index, float x) const {
    std::wstring s;
    // The module's text takes precedence, so a knob it has taken over can show its own unit.
    if (moduleText(index, x, s)) return s;
    switch (index) {
    case 0: return x >= 0.5f ? L"ON" : L"OFF";
    case 1: return x < 0.0005f ? L"Triangle" : x < 0.0015f ? L"Sine" : x < 0.0025f ? L"Pulse" : L"Rounded Pulse";
    case 2:
        // The note is looked up from x rather than from m_iNote, so text can be made for a value
        // that has not been applied.
        if (m_iSync) return DelayBPM::entry(PedalMod::noteIndexForKnob(x)).name;
        return wstringWithFormat(L"%1.1f Hz", double(freeRate(x)));
    case 4: return wstringWithFormat(L"%1.1f Hz", double(5.f * x));
    case 11: return wstringWithFormat(L"%1.0f Hz", double(500.f * x));
    default: return wstringWithFormat(L"%1.1f", double(10.f * x));
    }
}

void PedalModFrame::filterWet(int C, float* wl, float* wr, int n) {
    // Tilt then low cut as one chain; two channels in the two lanes.
    FiltBiquad* const fa[3] = {&m_tilt[0].low, &m_tilt[0].high, &m_cut[0]};
    // Filters and memories are paired by position, so both arrays must keep the same order.
    BiquadLanes::Memory* const ma[3] = {&m_tilt[0].memory[0], &m_tilt[0].memory[1], &m_cutMemory[0]};
    if (C == 1) {
        BiquadLanes::run<3>(fa, ma, wl, wl, n);
        return;
    }
    FiltBiquad* const fb[3] = {&m_tilt[1].low, &m_tilt[1].high, &m_cut[1]};
    BiquadLanes::Memory* const mb[3] = {&m_tilt[1].memory[0], &m_tilt[1].memory[1], &m_cutMemory[1]};
    BiquadLanes::run2<3>(fa, ma, fb, mb, wl, wr, n);
}

void PedalModFrame::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int C = p.iChannels, n = p.iSamples;
        if (!p.ppIn || !p.ppOut || n <= 0) return;
        if (C != 1 && C != 2) {
            // Only mono and stereo are modulated; other layouts pass through.
            for (int c = 0; c < C; ++c)
                if (p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
                    std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(n));
            return;
        }
        for (int c = 0; c < C; ++c)
            if (!p.ppIn[c] || !p.ppOut[c]) return;
        for (int pos = 0; pos < n;) {
            // At least one sample is taken per pass, so the loop always ends. An override of
            // chunkLength must not return more than it is given or more than kMaxBlockSize, the
            // size of the scratch buffers.
            const int len = std::max(1, chunkLength(n - pos));
            block(p, pos, len);
            pos += len;
        }
    });
}

void PedalModFrame::block(const ProcessParam& p, int from, int n) {
    const int C = p.iChannels;
    const float* in0 = p.ppIn[0] + from;
    const float* in1 = C == 2 ? p.ppIn[1] + from : nullptr;
    float* out0 = p.ppOut[0] + from;
    float* out1 = C == 2 ? p.ppOut[1] + from : nullptr;
    float* wl = m_wetL.data;
    float* wr = m_wetR.data;
    float* ml = m_modL.data;
    float* mr = m_modR.data;
    float* d = m_depth.data;

    // The depth modulator is drawn even when m_bDepthMod is off, so it keeps running in step with
    // the audio.
    m_depthMod.getVector(d, n);
    if (C == 1) {
        m_lfo.getVector(ml, n);
        std::memcpy(wl, in0, sizeof(float) * size_t(n));
    } else {
        m_lfo.getVectorsPeriodShift(ml, mr, n);
        // Both kernels start from the same mono sum, so stereo width in the wet signal comes from
        // the shifted modulation and the kernels; the dry signal keeps its own channels.
        for (int k = 0; k < n; ++k) wl[k] = wr[k] = (in0[k] + in1[k]) * 0.5f;
    }
    if (m_bDepthMod) {
        // The modulator's depth is 0.5, and the added 0.5 centres the factor there: a value of 0
        // halves the sweep, 0.5 leaves it whole and -0.5 stops it.
        for (int k = 0; k < n; ++k) ml[k] *= d[k] + 0.5f;
        if (C == 2)
            for (int k = 0; k < n; ++k) mr[k] *= d[k] + 0.5f;
    }

    // The channels' kernels and filters touch only their own channel's state, so the filters
    // of both run together before or after both kernels.
    if (m_bFilterFirst) filterWet(C, wl, wr, n);
    // Each kernel overwrites its wet buffer in place, using its own channel's modulation values.
    for (int c = 0; c < C; ++c) kernel(c, c == 0 ? wl : wr, c == 0 ? ml : mr, n);
    if (!m_bFilterFirst) filterWet(C, wl, wr, n);

    // The dry term is read before the output is written, so in-place buffers keep it.
    const float* dry0 = C == 1 && monoDry() ? monoDry() : in0;
    const float g = m_fWetGain;
    for (int k = 0; k < n; ++k) {
        // The glides advance once per sample, not per channel, so mono and stereo settle at the
        // same speed and both channels share one gain.
        m_fMixSmooth += (m_fMix - m_fMixSmooth) * 0.01f;
        m_fLevelSmooth += (m_fLevel - m_fLevelSmooth) * 0.01f;
        // The module's wet gain scales only the wet share; the dry share depends on the mix alone.
        const float a = 1.f - m_fMixSmooth, b = m_fMixSmooth * g;
        out0[k] = (a * dry0[k] + b * wl[k]) * m_fLevelSmooth;
        if (out1) out1[k] = (a * in1[k] + b * wr[k]) * m_fLevelSmooth;
    }
}
