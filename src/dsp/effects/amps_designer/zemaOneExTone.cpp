/*
 * Shapes one channel's tone with a short cascade of biquads and an output level, either as a fixed
 * bright shelf that is switched in or as a knob that moves several filters along tabulated curves.
 * A parameter change designs filter slots, marks them on and calls listFilters, which gathers them
 * into m_list. The audio paths read only that list, its count, the level and the active state. A
 * change of type goes through resetFilters first, so no slot of the former type stays in the
 * cascade. Two instances can run side by side through processTwin when their cascades have equal
 * length.
 */
#include "dsp/effects/amps_designer/zemaOneExTone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/blocks/gain/ScaleInto.h"
#include "dsp/blocks/ampstage/KnobMap.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// The type number a value codes: the integer nearest to 1000 v.
int typeOf(float v) { return int(std::lround(1000.0 * double(v))); }

// A knob map: values at breakpoints, linear in between.
struct Map {
    // The number of points in use, at most 8. The breakpoints k are shared by all the maps of a
    // type and must outlive them, so they point at the static arrays below.
    int n;
    const double* k;
    double v[8];
    // A knob on a breakpoint takes the breakpoint's value exactly (a 0 dB point stays flat).
    float at(float x) const {
        for (int i = 0; i < n; ++i)
            if (double(x) == k[i]) return float(v[i]);
        return float(KnobMap::eval(double(x), k, v, n));
    }
};
// Each set rises from 0 to 1, so a knob within that range always falls on a point or between two.
constexpr double kK0[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 0.87, 1};
constexpr double kK1[] = {0, 0.2, 0.4, 0.5, 0.6, 0.8, 1};
constexpr double kK2[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};

// Per type: up to four filters as (kind, gain map, frequency map, Q map), then the level map.
struct FilterMap {
    // Gain, frequency and Q are read at the same knob position and passed to design in this order.
    DesignerExTone::Kind kind;
    Map gain, freq, q;
};
struct TypeMap {
    int count;
    FilterMap f[4];
    bool levelMapped;
    Map level;
};
using K = DesignerExTone::Kind;
// Relies on a local k naming the breakpoints. The count must match both that array and the values
// listed; a wrong count would read past the breakpoints or use zero-filled values.
#define C(n, ...) Map{n, k, {__VA_ARGS__}}
const TypeMap kTypes[4] = {
    // 0: tone cut
    [] {
        // This type is flat at knob 0, where all four gains are 0 dB, and not at the centre. The
        // high shelf does most of the cutting: its gain falls to -24 dB while its frequency climbs
        // from 400 to 4300 Hz.
        const double* k = kK0;
        return TypeMap{4,
                       {{K::Peak, C(8, 0, 1.45, 1.64, 1.7, 1.75, 1.35, 1.18, 1.3), C(8, 33, 33, 29, 26, 25, 32, 29, 29),
                         C(8, 0.62, 0.62, 0.48, 0.44, 0.44, 0.5, 0.5, 0.5)},
                        {K::Peak, C(8, 0, -0.75, -0.75, -0.6, -0.7, -0.75, -0.8, -0.85),
                         C(8, 115, 115, 115, 112, 112, 112, 112, 112), C(8, 1.1, 1.1, 1.2, 1.3, 1.3, 1.3, 1.3, 1.1)},
                        {K::HighShelf, C(8, 0, -0.4, -0.8, -1.35, -2.2, -4.4, -9.6, -24),
                         C(8, 400, 400, 400, 430, 565, 780, 1400, 4300), C(8, 1.5, 1.5, 1.5, 1.5, 1.9, 2.4, 2.4, 2)},
                        {K::Peak, C(8, 0, 0, 0, 0, 0, 0.1, 0.4, 0.82), C(8, 350, 350, 350, 350, 350, 350, 350, 450),
                         C(8, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.6)}},
                       false,
                       C(8, 0, 0, 0, 0, 0, 0, 0, 0)};
    }(),
    // 1: presence
    [] {
        // All gains are 0 dB at 0.5. This is the one type with a level map, which adds nothing up
        // to 0.8 and then rises to 2.5 dB, so 0.9 gives 1.25 dB.
        const double* k = kK1;
        return TypeMap{3,
                       {{K::Peak, C(7, 0, 0, 0, 0, 0, 0.8, 2.8), C(7, 8000, 8000, 8000, 8000, 8000, 8000, 7400),
                         C(7, 0.5, 0.5, 0.5, 0.5, 0.6, 0.6, 0.6)},
                        {K::HighShelf, C(7, -4.4, -3.4, -1.5, 0, 1.8, 5.2, 7.3), C(7, 1200, 950, 800, 900, 900, 900, 2500),
                         C(7, 1.5, 1.6, 2, 1, 1, 1, 1.1)},
                        {K::LowShelf, C(7, -1.8, -0.4, -0.25, 0, 0, 2, 7), C(7, 30, 30, 30, 30, 30, 30, 30),
                         C(7, 4, 4, 4, 4, 4, 4, 4)}},
                       true,
                       C(7, 0, 0, 0, 0, 0, 0, 2.5)};
    }(),
    // 2: depth
    [] {
        // The two low shelves work against each other. At knob 1, +11.5 dB at 105 Hz and -10.9 dB
        // at 70 Hz nearly cancel at the very bottom, leaving about +0.6 dB there and the boost
        // mainly between them.
        const double* k = kK2;
        return TypeMap{3,
                       {{K::LowShelf, C(7, -11.5, -8.9, -5.9, 0, 6.7, 9.7, 11.5), C(7, 160, 160, 160, 120, 120, 113, 105),
                         C(7, 2.7, 2.7, 2.8, 3.4, 3.4, 3.6, 3.6)},
                        {K::LowShelf, C(7, 10.7, 8.2, 5.2, 0, -6.2, -9.2, -10.9), C(7, 65, 65, 65, 73, 73, 73, 70),
                         C(7, 2.4, 2.4, 2.6, 3.2, 3.2, 3.2, 3.2)},
                        {K::Peak, C(7, -0.45, -0.45, -0.3, 0, 0.4, 1.2, 2.2), C(7, 113, 113, 110, 133, 133, 113, 105),
                         C(7, 1.5, 1.5, 1.5, 1.6, 1.6, 1.6, 1.6)}},
                       false,
                       C(7, 0, 0, 0, 0, 0, 0, 0)};
    }(),
    // 3: presence, second voicing
    [] {
        // Below the centre both high shelves cut, together -7.45 dB at the top for knob 0. Above
        // it the second one trims the first: 9 - 0.8 = 8.2 dB at knob 1.
        const double* k = kK2;
        return TypeMap{3,
                       {{K::Peak, C(7, 0, 0, 0, 0, -0.95, -0.8, -0.52), C(7, 400, 400, 400, 400, 400, 370, 350),
                         C(7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7)},
                        {K::HighShelf, C(7, -4.3, -3.55, -2.5, 0, 4.45, 6.35, 9), C(7, 450, 440, 410, 990, 990, 990, 1050),
                         C(7, 1.8, 1.8, 2, 4, 4, 4, 2.8)},
                        {K::HighShelf, C(7, -3.15, -2.65, -1.8, 0, -1.51, -1.15, -0.8),
                         C(7, 3050, 3000, 2800, 3900, 3900, 4400, 4800), C(7, 2.2, 2.2, 2.4, 2.8, 2.8, 2.8, 2.8)}},
                       false,
                       C(7, 0, 0, 0, 0, 0, 0, 0)};
    }(),
};
#undef C

const DSPLib::ParamSpec kSwitchParams[] = {DSPLib::knob(L"Type", 0.f, 0), DSPLib::knob(L"Bright", 0.f, 1)};
const DSPLib::ParamSpec kControlParams[] = {DSPLib::knob(L"Type", 0.f, 0), DSPLib::knob(L"Tone", 0.5f, 1)};
} // namespace

// Defaults are applied by the derived constructors, because a virtual call made from here would
// not reach their onParameter.
DesignerExTone::DesignerExTone(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) {
    resetFilters();
}

// Leaves an empty cascade at unity level. Filter memories are not touched, so a caller that needs
// silence must clear them itself.
void DesignerExTone::resetFilters() {
    for (int i = 0; i < kFilters; ++i) design(i, Peak, 0.f, 100.f, 0.7f), m_on[i] = false;
    m_level = 1.f;
    listFilters();
}

// Stores the settings and computes coefficients in place, without changing m_on or the list. A
// slot already listed therefore takes its new design at once; a newly enabled one also needs
// listFilters. The flat shortcut tests the kind because a low-pass or high-pass still filters at 0
// dB.
void DesignerExTone::design(int i, Kind kind, float gainDb, float hz, float q) {
    m_kind[i] = kind;
    m_gain[i] = gainDb;
    m_freq[i] = hz;
    m_q[i] = q;
    // A 0 dB peak or shelf is flat by design; exact unit coefficients keep a low, narrow one
    // from leaving the rounding of its poles in the signal.
    if (gainDb == 0.f && (kind == Peak || kind == LowShelf || kind == HighShelf)) {
        m_filter[i].setCoeffs(1.f, 0.f, 0.f, 0.f, 0.f);
        return;
    }
    switch (kind) {
    case Peak: m_filter[i].setPK(gainDb, hz, q); break;
    case LowShelf: m_filter[i].setLS(gainDb, hz, q); break;
    case HighShelf: m_filter[i].setHS(gainDb, hz, q); break;
    case LowPass: m_filter[i].setLP(gainDb, hz, q); break;
    case HighPass: m_filter[i].setHP(gainDb, hz, q); break;
    }
}

// Clears only the signal memories; designs, list and level stay as set.
void DesignerExTone::reset() {
    for (FiltBiquad& f : m_filter) f.clearState();
}

void DesignerExTone::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // An inactive stage passes the input through, with no copy when it runs in place.
        if (active())
            runFilters(in[0], out[0], frames);
        else if (in[0] != out[0])
            std::memmove(out[0], in[0], sizeof(float) * size_t(frames));
    });
}

void DesignerExTone::listFilters() {
    int count = 0;
    for (int i = 0; i < kFilters; ++i) {
        // Each slot is written at the current end, and the end moves only if the slot is on, so
        // the next slot overwrites one that is off. With slots 0 and 2 on, slot 1 is replaced by
        // slot 2 and the count is 2. Entries at or past m_count must not be used.
        m_list[count] = &m_filter[i];
        count += m_on[i] ? 1 : 0;
    }
    m_count = count;
}

// The same choice as in process but without its fade, for twin runs that cannot be paired.
void DesignerExTone::runAlone(const float* x, float* y, int frames) {
    if (active())
        runFilters(x, y, frames);
    else if (x != y)
        std::memmove(y, x, sizeof(float) * size_t(frames));
}

// The filters that are on, as one cascade, input to output.
void DesignerExTone::runFilters(const float* x, float* y, int frames) {
    for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(frames - pos, DSPLib::kMaxBlockSize);
        FiltBiquad::vDSP_processCascade(m_list, m_count, x + pos, y + pos, n);
        // The level comes after the whole cascade, in place on the block just written.
        gainblock::scaleInto(y + pos, m_level, y + pos, n);
    }
}

// Both channels' instances block for block, their cascades side by side; with fewer than two
// filters on (or not the same count, or a side switched off) each runs alone in the one call.
bool DesignerExTone::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<DesignerExTone&>(twin);
    const int frames = mine.iSamples;
    // Returning false before any output is written leaves both sides for the caller to process.
    if (frames < 1 || theirs.iSamples != frames) return false;
    // Both switched off (the switch's default): the two copies here, so that the holder makes
    // no call per side.
    if (!active() && !o.active()) {
        if (mine.ppIn[0] != mine.ppOut[0]) std::memmove(mine.ppOut[0], mine.ppIn[0], sizeof(float) * size_t(frames));
        if (theirs.ppIn[0] != theirs.ppOut[0]) std::memmove(theirs.ppOut[0], theirs.ppIn[0], sizeof(float) * size_t(frames));
        return true;
    }
    return jointFilters(o, mine, theirs);
}

__attribute__((noinline)) bool DesignerExTone::jointFilters(DesignerExTone& o, const ProcessParam& mine,
                                                            const ProcessParam& theirs) {
    const int frames = mine.iSamples;
    const bool on = active(), otherOn = o.active();
    const int count = m_count;
    // Pairing goes by position in the two lists, so only the counts must agree; kinds and settings
    // may differ. Tone types 1 to 3 pair with one another at three filters each, but not with type
    // 0 at four. The bright switch has a single filter and so runs alone.
    if (count < 2 || o.m_count != count || !on || !otherOn) {
        runAlone(mine.ppIn[0], mine.ppOut[0], frames);
        o.runAlone(theirs.ppIn[0], theirs.ppOut[0], frames);
        return true;
    }
    for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(frames - pos, DSPLib::kMaxBlockSize);
        float* ya = mine.ppOut[0] + pos;
        float* yb = theirs.ppOut[0] + pos;
        FiltBiquad::vDSP_processCascadePair(m_list, o.m_list, count, mine.ppIn[0] + pos, ya, theirs.ppIn[0] + pos, yb, n);
        // Each side keeps its own level, since the two knobs may differ.
        gainblock::scaleInto(ya, m_level, ya, n);
        gainblock::scaleInto(yb, o.m_level, yb, n);
    }
    return true;
}

zemaOneExToneSwitch::zemaOneExToneSwitch() : DesignerExTone(kSwitchParams) {
    m_active = m_switchOn;
    applyDefaults();
}

void zemaOneExToneSwitch::onParameter(int index, float v) {
    if (index == 0) {
        // The cap leaves the design below independent of the type.
        m_type = std::min(typeOf(v), 0); // only the one bright voicing exists
        resetFilters();
        // Must follow resetFilters, which turns every slot off, and come before listFilters, which
        // picks up the slot enabled here.
        design(0, HighShelf, 3.f, 2100.f, 1.9f);
        m_on[0] = true;
        listFilters();
    } else if (index == 1) {
        // Switching changes only the active state; the shelf stays designed and listed while off.
        m_switchOn = v >= 0.5f;
        m_active = m_switchOn;
    }
}

std::wstring zemaOneExToneSwitch::paramText(int index, float v) const {
    if (index == 0) return L"Bright JC120";
    if (index == 1) return v >= 0.5f ? L"On" : L"Off";
    return L"";
}

zemaOneExToneControl::zemaOneExToneControl() : DesignerExTone(kControlParams) { applyDefaults(); }

void zemaOneExToneControl::onParameter(int index, float v) {
    if (index == 0) {
        // Capped at the last type only. A negative type ends with an empty cascade, because
        // updateToneFilters returns early after the reset.
        const int type = std::min(typeOf(v), 3);
        // Another type puts other filters in the slots: the memory of the last one would ring
        // out in them (a low shelf given a treble filter's state), so they start from silence.
        if (type != m_type)
            for (FiltBiquad& f : m_filter) f.clearState();
        m_type = type;
        // Needed when going from four filters to three: slot 3 would otherwise stay on with its
        // old design.
        resetFilters();
        updateToneFilters();
    } else if (index == 1) {
        // A tone move redesigns the filters but keeps their memories, so the sound carries on
        // through the change.
        m_tone = v;
        updateToneFilters();
    }
}

void zemaOneExToneControl::updateToneFilters() {
    if (m_type < 0 || m_type > 3) return;
    const TypeMap& t = kTypes[m_type];
    const float k = m_tone;
    for (int i = 0; i < t.count; ++i) {
        // For type 1 at tone 0.9, halfway between 0.8 and 1, the first peak gets 1.8 dB, 7700 Hz
        // and Q 0.6.
        design(i, t.f[i].kind, t.f[i].gain.at(k), t.f[i].freq.at(k), t.f[i].q.at(k));
        // Slots are on even when their gain is 0 dB, so the count depends on the type alone and
        // two channels with different tone settings can still be paired.
        m_on[i] = true;
    }
    listFilters();
    // Types without a level map return to exactly unity. The 1.25 dB of type 1 at 0.9 is a factor
    // of about 1.155.
    m_level = t.levelMapped ? KnobLaw::dbToGainPrecise(t.level.at(k)) : 1.f;
}

std::wstring zemaOneExToneControl::paramText(int index, float v) const {
    static const wchar_t* kNames[4] = {L"ToneCut DC30", L"Presence JCM800", L"Depth VH4", L"Presence VH4"};
    // Clamped at both ends, so an out-of-range type still reads a valid name.
    if (index == 0) return kNames[std::clamp(typeOf(v), 0, 3)];
    if (index == 1) return wstringWithFormat(L"Knob %1.1f", 10.0 * double(v));
    return L"";
}

OV_REGISTER_FX(zemaOneExToneSwitch);
OV_REGISTER_FX(zemaOneExToneControl);
