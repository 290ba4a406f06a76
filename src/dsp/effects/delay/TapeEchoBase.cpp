/*
 * Turns the input into a mono record signal, plays it through three delay lines and adds the toned
 * repeats back to the dry channels. process cuts the host block into pieces and kernel takes one
 * piece through gain, high-pass, curve, heads, head mix, tone and pan. Knob values reach the audio
 * through applyKnob, which turns them into gains, delay targets and filter settings that kernel
 * reads. The flag m_bZa2 selects head spacing, feedback law, gain smoothing and metering point.
 * Head times depend on wobble range, tempo and sample rate, and the feedback cap on the head
 * filters, so the order of updates matters.
 */
#include "dsp/effects/delay/TapeEchoBase.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/effects/delay/DelayCommon.h"

#include <algorithm>
#include <cmath>

namespace {

// reset seeds with this again, so the wobble sequence repeats after it.
constexpr uint32_t kWobbleSeed = 0x1234567u;
// Share of the remaining distance covered per sample: a step is about 63% done after 1000 samples,
// whatever the sample rate.
constexpr float kSmooth = 0.001f;

// Head spacing in ms: a + b t for the time knob t.
constexpr float kHeadA[3] = {69.f, 131.f, 189.f};
// With the time knob at 0.5, head 1 sits at 69 + 54 = 123 ms with this row and at 69 + 98.5 =
// 167.5 ms with the next.
constexpr float kHeadBRuve[3] = {108.f, 206.f, 300.f};
constexpr float kHeadBZa2[3] = {197.f, 375.f, 545.f};

// Heads summed in each mode (bit k = head k + 1).
constexpr int kModeHeads[7] = {1, 2, 4, 1 | 4, 1 | 2, 2 | 4, 1 | 2 | 4};

// One smoothing step; lands on the target instead of creeping toward it in subnormals.
inline void smoothTo(float& s, float target) {
    s += (target - s) * kSmooth;
    if (std::fabs(target - s) < 1e-9f) s = target;
}

float dbToGain(float db) { return std::pow(10.f, db / 20.f); }

// Two decimals inside 10 dB, one outside. strictLower only decides the edge: -10 reads "-10.00dB"
// with it and "-10.0dB" without. Zero takes the plus sign.
std::wstring dbText(float d, bool strictLower) {
    if (strictLower ? d < -10.f : d <= -10.f) return wstringWithFormat(L"%1.1fdB", double(d));
    if (d < 0.f) return wstringWithFormat(L"%1.2fdB", double(d));
    if (d < 10.f) return wstringWithFormat(L"+%1.2fdB", double(d));
    return wstringWithFormat(L"+%1.1fdB", double(d));
}

// The casts truncate, so 0.25 reads "25L", 0.75 reads "25R", and anything less than one percent
// from the centre reads "0".
std::wstring panText(float v) {
    const int a = int((0.5f - v) * 100.f);
    const int b = int((v - 0.5f) * 100.f);
    if (a == 0 || b == 0) return L"0";
    return v < 0.5f ? wstringWithFormat(L"%dL", a) : wstringWithFormat(L"%dR", b);
}

// Default knob curve of the taper block.
float taperCurve(float u) { return KnobLaw::taperQuarticAscending(u); }

constexpr float kModes[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f};
// The product must stay in float: 0.005f lies just below 0.005, but the float product rounds to 5,
// while a double product would truncate to 4.
int modeItem(float v) { return int(1000.f * v); }
int syncItem(float v) { return DelayFx::isFreeTime(v) ? 1 : 0; }
// First application: 0, 6, 1 to 5, 7 to 13. Knobs 8 to 10 only show the head times.
const DSPLib::ParamSpec kParams[TapeEchoBase::kNumKnobs] = {
    DSPLib::knob(L"0", 0.5f, 0),
    DSPLib::knob(L"1", 0.5f, 2),
    DSPLib::knob(L"2", 0.5f, 3),
    DSPLib::choice(L"3", 0.006f, kModes, {}, 4, nullptr, modeItem),
    DSPLib::knob(L"4", 0.5f, 5),
    DSPLib::knob(L"5", 0.5f, 6),
    DSPLib::knob(L"6", 0.5f, 1),
    DSPLib::choice(L"7", 1.f, DSPLib::kOffOn, {}, 7, nullptr, syncItem),
    DSPLib::knob(L"8", 0.5f, 8),
    DSPLib::knob(L"9", 0.5f, 9),
    DSPLib::knob(L"10", 0.5f, 10),
    DSPLib::knob(L"11", 0.5f, 11),
    DSPLib::knob(L"12", 0.5f, 12),
    DSPLib::knob(L"13", 0.75f, 13),
};
} // namespace

// Lines and buffers are made before reset, which clears them, and before any knob is applied,
// since applyKnob writes to the lines.
TapeEchoBase::TapeEchoBase(bool zede2) : ParamFx(kParams), m_bZa2(zede2) {
    const int cap = DelayFx::capacityFor(9.01);
    const auto variant = zede2 ? TapeDelayLine::Variant::Zede2 : TapeDelayLine::Variant::Ruve;
    for (auto& line : m_lines) line = std::make_unique<TapeDelayLine>(variant, cap);
    m_work.resizeTo(DSPLib::kMaxBlockSize);
    m_echo.resizeTo(DSPLib::kMaxBlockSize);
    for (auto& h : m_head) h.resizeTo(DSPLib::kMaxBlockSize);
    if (zede2) {
        const float rate = dspRate();
        // Head times for the time knob at its default: 69 + 197 * 0.75 = 216.75 ms. They come
        // before reset because reset puts these heads straight on their targets.
        m_lines[0]->targetDelay = 0.21675f * rate;
        m_lines[1]->targetDelay = 0.41225f * rate;
        m_lines[2]->targetDelay = 0.59775f * rate;
    }
    reset();
    m_curve.setPoly4Bias(0.5f, 2.0f, 0.f, -0.4534f, 0.4966f, 0.35f, -1.3f, -1.1f, 1.8f, 2.166f);
    m_inHP.setHPF(20.f);
    // Wobble range in samples, equal to what knob 2 at 0.5 gives when m_bZa2 is false: 0.0002 and
    // 0.0005 times 44100.
    m_fModLo = 8.82f;
    m_fModHi = 22.05f;
    clearLines();
    applyDefaults();
    m_meter.reset();
    if (zede2) {
        m_sIn = m_sOut = m_sEcho = m_sWetL = m_sWetR = 0.f;
        // Designs the head filters for the current rate, then takes the feedback cap from them and
        // moves the heads onto their targets.
        onSampleRateChanged();
    }
}

void TapeEchoBase::clearLines() {
    for (int k = 0; k < kHeads; ++k) {
        m_lines[k]->clearTape();
        m_head[k].clear();
    }
}

float TapeEchoBase::headMs(int k, float t) const { return kHeadA[k] + (m_bZa2 ? kHeadBZa2[k] : kHeadBRuve[k]) * t; }

// Works from the stored time knob and m_fSync, so both must be current before the call. Only
// targetDelay changes here; the heads glide there unless the caller also sets currentDelay.
void TapeEchoBase::applyHeadTimes() {
    const float rate = dspRate();
    const float t = param(13);
    float samples[kHeads];
    if (DelayFx::isFreeTime(m_fSync)) {
        for (int k = 0; k < kHeads; ++k) samples[k] = headMs(k, t) * 0.001f * rate;
    } else {
        // The knob sets head 1 and the others follow at fixed offsets: t = 0.75 gives about 0.415,
        // 0.646 and 0.877. The fractions are kept because headText names them.
        const float x = float(0.5538461538461539 * double(t));
        m_fSyncFrac[0] = x;
        // Short times use a narrower first gap: t = 0.1 gives x = 0.055, then 0.132 and 0.363.
        if (x < 0.07692308f) {
            m_fSyncFrac[1] = x + 0.07692308f;
            m_fSyncFrac[2] = x + 0.30769232f;
        } else {
            m_fSyncFrac[1] = x + 0.23076923f;
            m_fSyncFrac[2] = x + 0.23076923f + 0.23076923f;
        }
        for (int k = 0; k < kHeads; ++k) samples[k] = DelayFx::tempoSamples(m_fSyncFrac[k], m_fBpm, rate);
    }
    // Target plus the widest wobble stays inside the tape.
    const int L = m_lines[0]->length();
    // With m_fModHi at 22.05 the limit is the tape length less 25 samples. The lines share one
    // capacity, so the length of the first serves all.
    for (int k = 0; k < kHeads; ++k)
        m_lines[k]->targetDelay = DelayFx::limitDelay(samples[k], L - int(std::ceil(m_fModHi)) - 2);
}

// Has to run again after the head filters change, as knob 2 and onSampleRateChanged do, because
// the cap is taken from them.
void TapeEchoBase::applyFeedback() {
    const float v = param(11);
    float fb;
    if (m_bZa2) {
        // The curve gives about 0.70 at 0.5 and slightly over 1 at full, so it cannot bound the
        // loop by itself.
        const double d = v;
        fb = float(2.11527060954362 * d - 1.83435992861297 * d * d + 0.941062816522106 * d * d * d -
                   0.221074510317038 * d * d * d * d);
        // The repeats pass the head filters each time round: keep the loop below unity at
        // every frequency, since nothing in it clips.
        const double limit = double(DelayFx::kMaxLinearFeedback) / m_lines[0]->maxFilterGain();
        // A filter peak of 2 halves the permitted feedback. The lines carry the same settings, so
        // the first one stands for all.
        fb = std::min(fb, float(limit));
    } else {
        fb = std::min(v, DelayFx::kMaxLinearFeedback);
    }
    for (auto& line : m_lines) line->feedback = fb;
}

void TapeEchoBase::applyKnob(int index, float v) {
    switch (index) {
    // At 0.5 this is -15 dB with m_bZa2 and 0 dB without; the range tops out at 0 or +15 dB.
    case 0: m_fInGain = dbToGain(m_bZa2 ? 30.f * v - 30.f : 30.f * v - 15.f); break;
    case 1:
        // One side stays at full while the other fades: 0.25 gives left 1 and right 0.5, and the
        // centre gives 1 on both. Only the repeats are panned, not the dry signal.
        if (v <= 0.5f) {
            m_fWetL = 1.f;
            m_fWetR = 2.f * v;
        } else {
            m_fWetL = 2.f * (1.f - v);
            m_fWetR = 1.f;
        }
        break;
    case 2:
        if (m_bZa2) {
            // The wobble is held in samples at a fixed 44100, so its depth in samples is the same
            // at every rate: 0.5 gives 13.23 to 30.87.
            m_fModLo = (0.0001f + 0.0004f * v) * 44100.f;
            m_fModHi = (0.0003f + 0.0008f * v) * 44100.f;
            const float hz = 1500.f + 13500.f * taperCurve(1.f - v);
            for (auto& line : m_lines) line->setLowpass(hz);
            // The low-pass is part of the loop gain, so the cap is worked out afresh.
            applyFeedback();
        } else {
            m_fModLo = (0.0001f + 0.0002f * v) * 44100.f;
            m_fModHi = (0.0003f + 0.0004f * v) * 44100.f;
        }
        break;
    case 3: m_iMode = int(1000.f * v); break;
    case 4: m_bass.setLS(24.f * v - 12.f, 125.f, 4.f); break;
    case 5: m_treble.setHS(24.f * v - 12.f, 3500.f, 4.f); break;
    case 6: m_fOutGain = dbToGain(30.f * v - 15.f); break;
    case 7:
        m_fSync = v;
        applyHeadTimes();
        break;
    case 11: applyFeedback(); break;
    // With m_bZa2 full volume is about 1.41, or +3 dB; otherwise it stops at 1.
    case 12: m_fEchoVol = m_bZa2 ? kEchoMax * v : v; break;
    case 13: applyHeadTimes(); break;
    default: break; // 8..10 are display-only
    }
}

// Knobs 8 to 10 show the head times that the time knob gives, whatever their own value.
std::wstring TapeEchoBase::headText(int k) const {
    if (DelayFx::isFreeTime(m_fSync)) return wstringWithFormat(L"%1.0f", double(headMs(k, param(13))));
    return DelayBPM::getBPMName(m_fSyncFrac[k]);
}

std::wstring TapeEchoBase::paramText(int index, float v) const {
    switch (index) {
    case 0: return dbText(m_bZa2 ? 30.f * v - 30.f : 30.f * v - 15.f, false); // the gain applied
    case 6: return dbText(30.f * v - 15.f, false);
    case 1: return panText(v);
    case 3: return wstringWithFormat(L"Mode: %d", int(1000.f * v) + 1);
    case 4:
    case 5: return dbText(24.f * v - 12.f, true);
    case 7: return DelayFx::syncText(v);
    case 8:
    case 9:
    case 10: return headText(index - 8);
    default: return wstringWithFormat(L"%1.1f", double(v) * 10.0);
    }
}

// Clears sound and filter memory but keeps knob settings, delay targets and the smoothed gains.
void TapeEchoBase::reset() {
    clearLines();
    for (auto& line : m_lines) {
        // With m_bZa2 the heads start in place; otherwise they glide out from zero.
        line->currentDelay = m_bZa2 ? line->targetDelay : 0.f;
        line->clearFilterState();
    }
    // Filters and the wobble start over too, so a power cycle always sounds the same.
    m_inHP.clear();
    m_inHP.setHPF(20.f);
    m_bass.clearBuffer();
    m_treble.clearBuffer();
    m_random.seed(kWobbleSeed);
    // Zero makes the next kernel call draw a new wobble at once.
    m_iWobbleCount = 0;
}

void TapeEchoBase::onSampleRateChanged() {
    reset();
    if (m_bZa2)
        for (auto& line : m_lines) line->designFilters();
    // Knob 2 comes before 13 because the head limit reads m_fModHi.
    for (int i : {2, 13, 8, 9, 10, 5, 4}) applyKnob(i, param(i));
    applyFeedback();
    // reset placed the heads on the targets of the old rate, so they are placed again now that the
    // targets are new.
    if (m_bZa2)
        for (auto& line : m_lines) line->currentDelay = line->targetDelay;
    m_inHP.setHPF(20.f);
}

// Without m_bZa2 the tape keeps playing and the heads glide to the new times. With it, the tape is
// emptied and the heads jump.
void TapeEchoBase::onBpmChanged() {
    if (!m_bZa2) {
        applyKnob(13, param(13));
        return;
    }
    clearLines();
    applyKnob(13, param(13));
    for (auto& line : m_lines) line->currentDelay = line->targetDelay;
}

// Writes one float in dB, held to -20 to 3. On false, dst is left untouched.
bool TapeEchoBase::getRealtimeData(int id, void* dst, int size) {
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    const float db = std::clamp(m_meter.levelDb(-20.f), -20.f, 3.f);
    *static_cast<float*>(dst) = db;
    return true;
}

// Needs n to fit the scratch buffers and to end no later than the next wobble grid point, which
// process ensures. The second channel is used only when there are exactly two.
void TapeEchoBase::kernel(const ProcessParam& p, int pos, int n) {
    const int c = p.iChannels;
    const float* x0 = p.ppIn[0] + pos;
    const float* x1 = c == 2 ? p.ppIn[1] + pos : nullptr;
    float* y0 = p.ppOut[0] + pos;
    float* y1 = c == 2 ? p.ppOut[1] + pos : nullptr;
    float* w = m_work.data;

    // One draw serves all three heads, so they wobble together.
    if (m_iWobbleCount == 0) {
        const float m = m_fModLo + (m_fModHi - m_fModLo) * m_random.next();
        for (auto& line : m_lines) line->modulation = m;
    }
    m_iWobbleCount = (m_iWobbleCount + n) % DelayFx::kWobblePeriod;

    for (int i = 0; i < n; ++i) {
        float g = m_fInGain;
        if (m_bZa2) {
            smoothTo(m_sIn, m_fInGain);
            g = m_sIn;
        }
        w[i] = x1 ? (g * x0[i] + g * x1[i]) * 0.5f : g * x0[i];
        // Without m_bZa2 the meter reads the gained input before the filter and curve; with it,
        // the finished output.
        if (!m_bZa2) m_meter.push(w[i]);
    }
    m_inHP.HPF_Process(w, w, n);
    m_curve.poly4BiasProcess(w, w, n);

    // Heads left out of the mode still record and feed back, so switching modes brings in repeats
    // already under way.
    for (int k = 0; k < kHeads; ++k) m_lines[k]->process(w, m_head[k].data, n);

    float* e = m_echo.data;
    if (m_iMode >= 0 && m_iMode <= 6) {
        const int heads = kModeHeads[m_iMode];
        std::fill(e, e + n, 0.f);
        for (int k = 0; k < kHeads; ++k)
            if (heads & (1 << k))
                for (int i = 0; i < n; ++i) e[i] += m_head[k][i];
    } else {
        // A mode outside the table passes the shaped record signal on in place of the repeats.
        std::copy(w, w + n, e);
    }
    if (m_bZa2) {
        for (int i = 0; i < n; ++i) {
            smoothTo(m_sEcho, m_fEchoVol);
            e[i] *= m_sEcho;
        }
    } else {
        for (int i = 0; i < n; ++i) e[i] *= m_fEchoVol;
    }
    // Tone is applied after the heads, outside their feedback, so it does not build up from repeat
    // to repeat.
    m_bass.process(e, e, n);
    m_treble.process(e, e, n);

    for (int i = 0; i < n; ++i) {
        float wl = m_fWetL, wr = m_fWetR, og = m_fOutGain;
        if (m_bZa2) {
            smoothTo(m_sWetL, m_fWetL);
            smoothTo(m_sWetR, m_fWetR);
            smoothTo(m_sOut, m_fOutGain);
            wl = m_sWetL;
            wr = m_sWetR;
            og = m_sOut;
        }
        const float ei = DelayFx::flush(e[i]);
        // Both inputs are read before either output is written, so buffers processed in place
        // work.
        const float a = x0[i], b = x1 ? x1[i] : 0.f;
        y0[i] = (a + wl * ei) * og;
        if (y1) y1[i] = (b + wr * ei) * og;
        if (m_bZa2) m_meter.push(y1 ? std::max(std::fabs(y0[i]), std::fabs(y1[i])) : y0[i]);
    }
}

void TapeEchoBase::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples <= 0) return;
        // Sub-blocks end on the wobble grid and fit the scratch buffers.
        int pos = 0;
        while (pos < p.iSamples) {
            // The count stays within 0 to 255, so toGrid is at least 1 and the loop advances on
            // every pass.
            const int toGrid = DelayFx::kWobblePeriod - m_iWobbleCount;
            const int n = std::min({p.iSamples - pos, toGrid, DSPLib::kMaxBlockSize});
            kernel(p, pos, n);
            pos += n;
        }
    });
}
