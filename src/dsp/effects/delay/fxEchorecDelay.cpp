/*
 * Runs a four-head echo per channel, with separate gains, tapes, filters and wow for left and
 * right. process splits the host block on the wow grid, and kernel takes each piece through
 * record, the presence filter, the heads, the two shelves and the mix with the dry input. Knobs 0
 * to 3 drive the first channel, 4 to 7 the second and 8 to 11 both, while m_iLink decides which
 * set is applied again when something they depend on changes. Head limits follow the wow range and
 * the feedback cap follows the head filters, so those inputs have to be updated first.
 */
#include "dsp/effects/delay/fxEchorecDelay.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/effects/delay/ZemaDelayDelayBPM.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/LaneFlush.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kSmooth = 0.001f;
// One seed per channel, used again at every reset so that each wow sequence repeats.
constexpr uint32_t kSeed[2] = {0xec40001u, 0xec40002u};

// Heads on per pattern (bit k = head k + 1) and the pattern texts.
constexpr int kPatternHeads[14] = {1, 2, 4, 8, 3, 6, 12, 5, 10, 13, 7, 14, 9, 15};
// Must stay in step with kPatternHeads: entry 4 is mask 3, bits 0 and 1, and reads "1 2 - -".
const wchar_t* const kPatternText[14] = {L"1 - - -", L"- 2 - -", L"- - 3 -", L"- - - 4", L"1 2 - -",
                                         L"- 2 3 -", L"- - 3 4", L"1 - 3 -", L"- 2 - 4", L"1 - 3 4",
                                         L"1 2 3 -", L"- 2 3 4", L"1 - - 4", L"1 2 3 4"};
// Indexed by m_iLink; knobs 12 to 14 select 0 to 2 in the same order.
const wchar_t* const kLinkText[3] = {L"LEFT (LINK OFF)", L"RIGHT (LINK OFF)", L"LINK ON"};

float taper(float v) { return KnobLaw::taperQuarticAscending(v); }

// Rises quickly and then flattens: 0.5 gives about 0.70 and 1 gives slightly over 1, which is why
// applyFeedback caps it.
float feedbackCurve(float v) {
    const double x = v;
    return float(2.11527060954362 * x - 1.83435992861297 * x * x + 0.941062816522106 * x * x * x -
                 0.221074510317038 * x * x * x * x);
}

// Halves round away from zero, so 2.5 becomes 3.
int nearest(float x) { return int(std::lround(double(x))); }


// Switches act above half way, as their knobs always did; the item switches take the nearest item.
int upperHalf(float v) { return v > 0.5f ? 1 : 0; }
// Rounding rather than truncating absorbs the float error of items such as 0.003f.
int nearestItem(float v) { return nearest(1000.f * v); }
const wchar_t* const kNoteText[] = {L"BPM NOTE", L"BPM DOT", L"BPM TRIP"};
const wchar_t* const kModeText[] = {L"ECHO", L"REP", L"SWELL"};
const wchar_t* const kBpmText[] = {L"TIME MODE", L"BPM MODE"};
const wchar_t* const kTimeText[] = {L"BPM MODE", L"TIME MODE"};
constexpr float kPatterns[14] = {0.f,    0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f,
                                 0.007f, 0.008f, 0.009f, 0.010f, 0.011f, 0.012f, 0.013f};
// First application: link, time mode, note type, then the knobs, time, wow, echo mode, pattern.
const DSPLib::ParamSpec kParams[fxEchorecDelay::kNumKnobs] = {
    DSPLib::knob(L"0", 0.5f, 6),   DSPLib::knob(L"1", 0.65f, 7),  DSPLib::knob(L"2", 0.5f, 8),
    DSPLib::knob(L"3", 0.5f, 9),   DSPLib::knob(L"4", 0.5f, 10),  DSPLib::knob(L"5", 0.65f, 11),
    DSPLib::knob(L"6", 0.5f, 12),  DSPLib::knob(L"7", 0.5f, 13),  DSPLib::knob(L"8", 0.5f, 14),
    DSPLib::knob(L"9", 0.65f, 15), DSPLib::knob(L"10", 0.5f, 16), DSPLib::knob(L"11", 0.5f, 17),
    DSPLib::choice(L"12", 0.f, DSPLib::kOffOn, {}, 1, nullptr, upperHalf),
    DSPLib::choice(L"13", 0.f, DSPLib::kOffOn, {}, 2, nullptr, upperHalf),
    DSPLib::choice(L"14", 1.f, DSPLib::kOffOn, {}, 0, nullptr, upperHalf),
    DSPLib::choice(L"15", 0.f, DSPLib::kItems3, kNoteText, 5, nullptr, nearestItem),
    DSPLib::choice(L"16", 0.f, DSPLib::kOffOn, kBpmText, 3, nullptr, upperHalf),
    DSPLib::choice(L"17", 1.f, DSPLib::kOffOn, kTimeText, 4, nullptr, upperHalf),
    DSPLib::knob(L"18", 0.5f, 18), DSPLib::knob(L"19", 0.5f, 19),
    DSPLib::choice(L"20", 0.001f, DSPLib::kItems3, kModeText, 20, nullptr, nearestItem),
    DSPLib::choice(L"21", 0.003f, kPatterns, kPatternText, 21, nullptr, nearestItem),
};

// Moves a thousandth of the way per sample. The snap at the end lets settled report true, which
// frees record and kernel to use their constant-gain loops.
inline void smoothTo(float& s, float target) {
    s += (target - s) * kSmooth;
    if (std::fabs(target - s) < 1e-9f) s = target;
}

// DelayFx::flush on one value or four.
inline float flushLanes(float v) { return DelayFx::flush(v); }
// The threshold has to agree with DelayFx::flush, or samples taken in fours would differ from
// those taken singly.
inline lanes::V4 flushLanes(lanes::V4 v) { return lanes::zeroBelow(v, 1e-25f); }

// True when a step of smoothTo leaves s exactly where it is (then so does every later step).
inline bool settled(float s, float target) {
    // Tries the step on a copy and compares bits. This also catches a step too small to register:
    // from 0.5 toward 0.50001 it is 1e-8, which float drops, so the gain has stopped although it
    // is not on its target.
    float next = s;
    smoothTo(next, target);
    return std::memcmp(&next, &s, sizeof s) == 0;
}

} // namespace

// Buffers and lines come first because reset clears them and the knobs write to them. placeHeads
// comes last because applying the time only moves the targets.
fxEchorecDelay::fxEchorecDelay() : ParamFx(kParams) {
    // The longest synced head is a whole note at 40 BPM (6 s) plus the widest wow.
    const int cap = DelayFx::capacityFor(6.0 + 0.0043 + 0.01);
    for (auto& ch : m_ch) {
        ch.echo.resizeTo(DSPLib::kMaxBlockSize);
        for (auto& line : ch.lines) line = std::make_unique<TapeDelayLine>(TapeDelayLine::Variant::Echorec, cap);
        for (auto& h : ch.heads) h.resizeTo(DSPLib::kMaxBlockSize);
        ch.work.resizeTo(DSPLib::kMaxBlockSize);
    }
    reset();
    m_iLink = 2;
    m_iEchoMode = 1;
    m_iNoteType = 0;
    m_iPattern = 0;
    for (auto& ch : m_ch) {
        ch.sat.setBias(0.f);
        ch.sat.setPreGain(0.5f);
        ch.sat.setPostGain(1.f);
        ch.sat.poly4SetCurve(0);
        ch.presence.setPK(6.f, 3400.f, 1.f);
        ch.inHP.setHPF(20.f);
        ch.modLo = 8.82f;
        ch.modHi = 22.05f;
        for (auto& line : ch.lines) line->clearTape();
        for (int k = 0; k < kHeads; ++k) ch.headOn[k] = k == 3;
    }
    applyDefaults();
    placeHeads();
}

// Heads start where they belong rather than sliding up from zero over seconds.
void fxEchorecDelay::placeHeads() {
    for (auto& ch : m_ch)
        for (auto& line : ch.lines) line->currentDelay = line->targetDelay;
}

// Two straight pieces that meet at 300 ms: 0 gives 10 ms, 0.5 gives 300 ms and 1 gives 1000 ms.
// This is the time of the last head; the others are fractions of it.
float fxEchorecDelay::echoMs(float v) const { return v <= 0.5f ? 10.f + 580.f * v : 300.f + 1400.f * (v - 0.5f); }

void fxEchorecDelay::applyFeedback(Channel& ch, float v) {
    // Each head's repeats pass its filters every time round and nothing clips in the loop.
    const double limit = double(DelayFx::kMaxLinearFeedback) / ch.lines[0]->maxFilterGain();
    // If the filters peak at a gain of 2, the cap is half of kMaxLinearFeedback. The four lines of
    // a channel share one design, so the first stands for all.
    ch.feedback = std::min(feedbackCurve(effective(v)), float(limit));
    for (auto& line : ch.lines) line->feedback = ch.feedback;
}

// Opposite shelves at the same 250 Hz corner tilt the sound: 0.5 cuts the lows by 6 dB and lifts
// the highs by 6 dB, while 0 leaves both at 0 dB.
void fxEchorecDelay::applyTone(Channel& ch, float v) {
    ch.lowShelf.setLS(-12.f * v, 250.f, 4.f);
    ch.highShelf.setHS(12.f * v, 250.f, 4.f);
}

// Sets the targets of both channels from the stored knobs, the note type, the tempo and the wow
// range. The heads still have to glide there, unless placeHeads follows.
void fxEchorecDelay::applyTime() {
    const float rate = LibCommon::sampleRate;
    const float v = param(18);
    float T;
    if (param(16) > 0.5f) {
        // Six base notes, each followed in the table by its triplet and then its dotted form. v =
        // 0.6 gives s = 3; with note type 1, n = 3 * 3 + 2 = 11, the dotted quarter.
        const int s = std::clamp(nearest(5.f * v), 0, 5);
        const int n = m_iNoteType == 0 ? 3 * s : (m_iNoteType == 1 ? 3 * s + 2 : 3 * s + 1);
        // The whole note is the last entry: s = 5 with note type 1 makes n = 17, which is held to
        // entry 15.
        m_fSyncFrac = std::min(1.f, float(n) / 15.f);
        T = float(double(ZemaDelayDelayBPM::getBPMTime(m_fSyncFrac, m_fBpm)) * double(rate));
    } else {
        T = echoMs(v) * 0.001f * rate;
    }
    for (auto& ch : m_ch) {
        // Uses the wider wow of the two channels so that both get the same limit and their heads
        // stay aligned.
        const int room = ch.lines[0]->length() - int(std::ceil(std::max(m_ch[0].modHi, m_ch[1].modHi))) - 4;
        // Heads sit at quarters of T: 300 ms gives 75, 150, 225 and 300 ms.
        for (int k = 0; k < kHeads; ++k) ch.lines[k]->targetDelay = DelayFx::limitDelay(float(k + 1) * 0.25f * T, room);
    }
}

// A pattern outside the table turns on all four heads, and echo mode 2 does so whatever the
// pattern.
void fxEchorecDelay::applyPattern() {
    const int heads = m_iPattern >= 0 && m_iPattern < 14 ? kPatternHeads[m_iPattern] : 15;
    for (int k = 0; k < kHeads; ++k) {
        const int on = (m_iEchoMode == 2 || (heads & (1 << k))) ? 1 : 0;
        m_ch[0].headOn[k] = on;
        m_ch[1].headOn[k] = on;
    }
}

// The set that the link mode shows is the one applied again.
void fxEchorecDelay::reapplyFeedback() {
    if (m_iLink == 2) {
        applyKnob(9, param(9));
    } else {
        applyKnob(1, param(1));
        applyKnob(5, param(5));
    }
}

void fxEchorecDelay::reapplyTone() {
    if (m_iLink == 2) {
        applyKnob(10, param(10));
    } else {
        applyKnob(2, param(2));
        applyKnob(6, param(6));
    }
}

// Some cases call back into this method with stored values, so a change of link, mode or wow also
// refreshes what depends on it.
void fxEchorecDelay::applyKnob(int index, float v) {
    const float rate = LibCommon::sampleRate;
    switch (index) {
    case 0: m_ch[0].recTarget = 2.f * taper(v); break;
    case 4: m_ch[1].recTarget = 2.f * taper(v); break;
    case 8: m_ch[0].recTarget = m_ch[1].recTarget = 2.f * taper(v); break;
    case 1: applyFeedback(m_ch[0], v); break;
    case 5: applyFeedback(m_ch[1], v); break;
    case 9:
        applyFeedback(m_ch[0], v);
        applyFeedback(m_ch[1], v);
        break;
    case 2: applyTone(m_ch[0], v); break;
    case 6: applyTone(m_ch[1], v); break;
    case 10:
        applyTone(m_ch[0], v);
        applyTone(m_ch[1], v);
        break;
    // Full level is 0.4, about -8 dB, applied to the repeats only.
    case 3: m_ch[0].levelTarget = 0.4f * v; break;
    case 7: m_ch[1].levelTarget = 0.4f * v; break;
    case 11: m_ch[0].levelTarget = m_ch[1].levelTarget = 0.4f * v; break;
    case 12:
    case 13:
    case 14:
        // The three switches act as a radio group: turning one on stores 0 in the other two, and
        // turning one off leaves m_iLink as it was.
        if (v > 0.5f) {
            m_iLink = index - 12;
            for (int b = 12; b <= 14; ++b)
                if (b != index) storeOnly(b, 0.f);
            // The channels still hold what the previous set gave them, so the whole set now in
            // charge is applied. Without this they would keep the old sound until a knob moved.
            if (m_iLink == 2) {
                for (int i = 8; i <= 11; ++i) applyKnob(i, param(i));
            } else {
                for (int i = 0; i <= 7; ++i) applyKnob(i, param(i));
            }
        }
        break;
    case 15:
        m_iNoteType = std::clamp(nearest(1000.f * v), 0, 2);
        applyTime();
        break;
    case 16: applyTime(); break;
    case 17:
        // The inverse of knob 16, which is the one applyTime reads: turning this on stores 0 there
        // and selects milliseconds.
        storeOnly(16, v > 0.5f ? 0.f : 1.f);
        applyTime();
        break;
    case 18: applyTime(); break;
    case 19:
        for (auto& ch : m_ch) {
            // The wow scales with the rate, so it is constant in time: 0.5 gives 1.1 to 2.3 ms. At
            // full it reaches 4.3 ms, the amount the constructor allows for in the tape length.
            ch.modLo = (0.0001f + 0.002f * v) * rate;
            ch.modHi = (0.0003f + 0.004f * v) * rate;
        }
        applyTime(); // the heads keep room for the wow
        break;
    case 20:
        // Values beyond the last mode are the last mode, in sound as in text.
        m_iEchoMode = std::clamp(nearest(1000.f * v), 0, 2);
        reapplyFeedback();
        // The pattern depends on the echo mode, so leaving mode 2 brings back the heads the stored
        // pattern selects.
        applyKnob(21, param(21));
        break;
    case 21:
        // Only the lower end is limited here; applyPattern deals with values past the table.
        m_iPattern = std::max(0, nearest(1000.f * v));
        applyPattern();
        break;
    default: break;
    }
}

// Each text shows what the value gives with the other knobs as they stand: the pairs show both
// channels, the time its division or its milliseconds.
std::wstring fxEchorecDelay::paramText(int index, float v) const {
    // Uses the value being shown for its own knob and the stored values for the rest, so the text
    // is right for a value that has not been stored.
    auto k = [&](int i) { return double(i == index ? v : param(i)); };
    auto eff = [&](int i) { return double(effective(float(k(i)))); };
    auto lr = [](double l, double r) { return wstringWithFormat(L"L %1.1f R %1.1f", l, r); };
    auto link = [](double x) { return wstringWithFormat(L"%1.1f (LINK)", x); };
    switch (index) {
    case 0:
    case 4: return lr(10.0 * k(0), 10.0 * k(4));
    case 1:
    case 5: return lr(10.0 * eff(1), 10.0 * eff(5));
    case 2:
    case 6: return lr(20.0 * k(2) - 10.0, 20.0 * k(6) - 10.0);
    case 3:
    case 7: return lr(10.0 * k(3), 10.0 * k(7));
    case 8: return link(10.0 * k(8));
    case 9: return link(10.0 * eff(9));
    case 10: return link(20.0 * k(10) - 10.0);
    case 11: return link(10.0 * k(11));
    case 12:
    case 13:
    // A switch that is on shows its own mode; one that is off shows the mode in force.
    case 14: return kLinkText[v > 0.5f ? index - 12 : std::clamp(m_iLink, 0, 2)];
    case 18:
        if (param(16) > 0.5f) {
            // Same mapping as in applyTime. The two must change together or the text would name
            // another division than the one played.
            const int s = std::clamp(nearest(5.f * v), 0, 5);
            const int n = m_iNoteType == 0 ? 3 * s : (m_iNoteType == 1 ? 3 * s + 2 : 3 * s + 1);
            return ZemaDelayDelayBPM::getBPMName(std::min(1.f, float(n) / 15.f));
        }
        return wstringWithFormat(L"%1.0f ms", double(echoMs(v)));
    default: return ParamFx::paramText(index, v);
    }
}

// Knob targets survive; only sound, memories and running gains are cleared.
void fxEchorecDelay::reset() {
    m_meter.reset();
    for (int c = 0; c < 2; ++c) {
        Channel& ch = m_ch[c];
        // The record gain and level start from zero, so smoothTo fades them in to their targets.
        ch.recGain = 0.f;
        ch.level = 0.f;
        for (auto& h : ch.heads) h.clear();
        for (auto& line : ch.lines) {
            line->clearTape();
            line->clearFilterState();
        }
        // Filters and the wow start over as well, so a power cycle always sounds the same.
        ch.inHP.clear();
        ch.inHP.setHPF(20.f);
        ch.presence.clearBuffer();
        ch.lowShelf.clearBuffer();
        ch.highShelf.clearBuffer();
        // The memories handed to BiquadLanes are held apart from the filter objects, so both are
        // cleared.
        for (auto& m : ch.shelfMemory) m.clear();
        ch.presenceMemory.clear();
        ch.random.seed(kSeed[c]);
    }
    // Makes the next record call draw a new wow for its channel.
    m_iWobbleCount = 0;
    placeHeads();
}

// The filters are designed first because the feedback cap is taken from them.
void fxEchorecDelay::onSampleRateChanged() {
    for (auto& ch : m_ch) {
        for (auto& line : ch.lines) line->designFilters();
        ch.presence.setPK(6.f, 3400.f, 1.f);
    }
    reset();
    // The wow range comes before the time because applyTime leaves room for it.
    applyKnob(19, param(19));
    applyKnob(18, param(18));
    reapplyTone();
    reapplyFeedback(); // the loop limit follows the rate-dependent head filters
    for (auto& ch : m_ch) ch.inHP.setHPF(20.f);
    // reset placed the heads on targets counted in samples of the old rate, so they are placed
    // again on the new ones.
    placeHeads();
}

// The heads jump instead of gliding, so the tapes are emptied first and nothing already recorded
// is heard from the new positions. This happens in millisecond mode as well.
void fxEchorecDelay::onBpmChanged() {
    for (auto& ch : m_ch) {
        for (auto& h : ch.heads) h.clear();
        for (auto& line : ch.lines) line->clearTape();
    }
    applyKnob(18, param(18));
    placeHeads();
}

// Writes one float, the linear peak held to 0 to 1. On false, dst is left untouched.
bool fxEchorecDelay::getRealtimeData(int id, void* dst, int size) {
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    *static_cast<float*>(dst) = std::clamp(m_meter.peak(), 0.f, 1.f);
    return true;
}

// Fills ch.work with the signal for the tape. Each channel draws its own wow, shared by its four
// heads.
void fxEchorecDelay::record(Channel& ch, const float* x, int n) {
    float* w = ch.work.data;
    if (m_iWobbleCount == 0) {
        const float m = ch.modLo + (ch.modHi - ch.modLo) * ch.random.next();
        for (auto& line : ch.lines) line->modulation = m;
    }
    // A gain at rest is the same for the whole block, so the loop can take several samples at
    // once. A moving gain depends on the sample before it and has to go one by one.
    if (settled(ch.recGain, ch.recTarget)) {
        const float g = ch.recGain;
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            lanes::put(w + i, g * lanes::get<T>(x + i));
        });
    } else {
        for (int i = 0; i < n; ++i) {
            smoothTo(ch.recGain, ch.recTarget);
            w[i] = ch.recGain * x[i];
        }
    }
    ch.inHP.HPF_Process(w, w, n);
    ch.sat.poly4BiasProcess(w, w, n);
}

void fxEchorecDelay::replay(Channel& ch, int n) {
    TapeDelayLine* const lines[kHeads] = {ch.lines[0].get(), ch.lines[1].get(), ch.lines[2].get(), ch.lines[3].get()};
    float* const heads[kHeads] = {ch.heads[0].data, ch.heads[1].data, ch.heads[2].data, ch.heads[3].data};
    // Heads that are switched off run too, so their tapes stay current and a pattern change brings
    // in repeats at once.
    TapeDelayLine::processHeads(lines, kHeads, ch.work.data, heads, n);
    mixHeads(ch, n);
}

// The order of the arrays matters: processHeadPairs feeds the first four lines from x[0] and the
// last four from x[1].
void fxEchorecDelay::replayPair(int n) {
    Channel &a = m_ch[0], &b = m_ch[1];
    TapeDelayLine* const lines[2 * kHeads] = {a.lines[0].get(), a.lines[1].get(), a.lines[2].get(), a.lines[3].get(),
                                              b.lines[0].get(), b.lines[1].get(), b.lines[2].get(), b.lines[3].get()};
    float* const heads[2 * kHeads] = {a.heads[0].data, a.heads[1].data, a.heads[2].data, a.heads[3].data,
                                      b.heads[0].data, b.heads[1].data, b.heads[2].data, b.heads[3].data};
    const float* const x[2] = {a.work.data, b.work.data};
    TapeDelayLine::processHeadPairs(lines, x, heads, n);
    mixHeads(a, n);
    mixHeads(b, n);
}

// A plain sum with no scaling by the number of heads, so patterns with more heads are louder on
// the same material.
void fxEchorecDelay::mixHeads(Channel& ch, int n) {
    float* e = ch.echo.data;
    std::fill(e, e + n, 0.f);
    for (int k = 0; k < kHeads; ++k)
        if (ch.headOn[k])
            for (int i = 0; i < n; ++i) e[i] += ch.heads[k][i];
}

// Needs n to fit the scratch buffers and to stop at the wow grid, as process arranges. A channel
// count other than 2 runs the first channel alone.
void fxEchorecDelay::kernel(const ProcessParam& p, int pos, int n) {
    // The channels share nothing, so running each stage over both changes no sample.
    const int C = p.iChannels == 2 ? 2 : 1;
    for (int c = 0; c < C; ++c) record(m_ch[c], p.ppIn[c] + pos, n);
    FiltBiquad* const pa[1] = {&m_ch[0].presence};
    BiquadLanes::Memory* const ma[1] = {&m_ch[0].presenceMemory};
    FiltBiquad* const sa[2] = {&m_ch[0].lowShelf, &m_ch[0].highShelf};
    // Memory and filter are paired by position: entry 0 is the low shelf, entry 1 the high shelf.
    BiquadLanes::Memory* const sma[2] = {&m_ch[0].shelfMemory[0], &m_ch[0].shelfMemory[1]};
    FiltBiquad* const pb[1] = {&m_ch[1].presence};
    BiquadLanes::Memory* const mb[1] = {&m_ch[1].presenceMemory};
    FiltBiquad* const sb[2] = {&m_ch[1].lowShelf, &m_ch[1].highShelf};
    BiquadLanes::Memory* const smb[2] = {&m_ch[1].shelfMemory[0], &m_ch[1].shelfMemory[1]};
    // Presence works on the record signal, so the tape holds the boosted sound.
    if (C == 2) BiquadLanes::run2<1>(pa, ma, pb, mb, m_ch[0].work.data, m_ch[1].work.data, n);
    else BiquadLanes::run<1>(pa, ma, m_ch[0].work.data, m_ch[0].work.data, n);
    if (C == 2) replayPair(n);
    else replay(m_ch[0], n);
    // The shelves come after the heads and outside their feedback, so the tilt is applied once to
    // each repeat.
    if (C == 2) BiquadLanes::run2<2>(sa, sma, sb, smb, m_ch[0].echo.data, m_ch[1].echo.data, n);
    else BiquadLanes::run<2>(sa, sma, m_ch[0].echo.data, m_ch[0].echo.data, n);
    for (int c = 0; c < C; ++c) {
        Channel& ch = m_ch[c];
        const float* x = p.ppIn[c] + pos;
        float* y = p.ppOut[c] + pos;
        const float* e = ch.echo.data;
        if (settled(ch.level, ch.levelTarget)) {
            const float g = ch.level;
            lanes::each(n, [&](int i, auto tag) {
                using T = decltype(tag);
                // The dry input passes at unity, and only the repeats follow the level.
                lanes::put(y + i, g * flushLanes(lanes::get<T>(e + i)) + lanes::get<T>(x + i));
            });
        } else {
            for (int i = 0; i < n; ++i) {
                smoothTo(ch.level, ch.levelTarget);
                y[i] = ch.level * DelayFx::flush(e[i]) + x[i];
            }
        }
    }
    // Advanced only after both channels have recorded, because each checks for zero to decide
    // whether to draw a new wow.
    m_iWobbleCount = (m_iWobbleCount + n) % DelayFx::kWobblePeriod;
    // Meters the first output channel, dry signal included.
    m_meter.push(p.ppOut[0] + pos, n);
}

void fxEchorecDelay::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples <= 0) return;
        int pos = 0;
        while (pos < p.iSamples) {
            // The count stays below the period, so n is at least 1 and the loop ends. Pieces stop
            // at the grid, which brings the count back to exactly zero for the next draw.
            const int n = std::min({p.iSamples - pos, DelayFx::kWobblePeriod - m_iWobbleCount, DSPLib::kMaxBlockSize});
            kernel(p, pos, n);
            pos += n;
        }
    });
}

OV_REGISTER_FX(fxEchorecDelay);
