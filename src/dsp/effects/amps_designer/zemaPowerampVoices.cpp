/*
 * Three variants of a power amp on a shared base, which differ in their knobs, their decibel sums
 * and the filters around the tubes. Each takes knob changes in onParameter, which feeds the base's
 * topology, tube and bias setters or designs its own filters; gains adds up the figures, and
 * beforeTubes and afterTubes run the filters on a block. The Pair versions do the same for two
 * instances and fall back to the single ones when their paths differ. clearOwn must snap the
 * resonances to the same sums that afterTubes steps toward.
 */
#include "dsp/effects/amps_designer/zemaPowerampVoices.h"

#include <array>

#include "dsp/effects/amps_designer/DesignerGainTables.h"
#include "dsp/framework/FxRegistry.h"

namespace {
using Designer::kIndexNames;
// All knobs start at 0.5 but the one at zeroIndex. In the three tables that is the switch that
// keeps the first filter after the tubes in the chain when below 0.5.
template <size_t N>
std::array<DSPLib::ParamSpec, N> halves(int zeroIndex) {
    std::array<DSPLib::ParamSpec, N> t{};
    for (int i = 0; i < int(N); ++i) t[size_t(i)] = Designer::knob(i, i == zeroIndex ? 0.f : 0.5f);
    return t;
}
// Shows 0 to 1 as 1.0 to 11.0, so the middle reads 6.0.
std::wstring plusOne(float k) { return wstringWithFormat(L"%1.1f", 10.0 * k + 1.0); }
// Without a table for the running rate the one already loaded stays, which is why the constructors
// of the voices that use it load one first.
void pick(GainKnob& g, const Designer::RateTables& t) {
    if (const auto* p = t.forRate(LibCommon::sampleRate)) g.setKnobData(p);
}
void clearAll(std::initializer_list<FiltBiquad*> fs) {
    for (FiltBiquad* f : fs) f->clearState();
}

// ---- Blues
const auto kBluesTable = halves<14>(6);
const wchar_t* const kDriverTexts[] = {L"Tube Type: 12AX7", L"Tube Type: 12AT7", L"Tube Type: 12AU7",
                                       L"Tube Type: 12AY7", L"Tube Type: 12BH7"};
// A knob value without a code counts as the fifth driver, so the index fits kDriverTexts without a
// further check.
int bluesDriverFor(float k) {
    const int c = Designer::codeIndex(k, 4);
    return c < 0 ? 4 : c;
}

// ---- Bass
constexpr float kBassTopoValues[] = {0.f, 0.001f, 0.002f, 0.003f};
constexpr const wchar_t* kTopoTexts[] = {L"Topology: Single Ended", L"Topology: Split Load", L"Topology: Push Pull",
                                         L"Topology: Solid State"};
// The borders lie halfway between the values in kBassTopoValues, and the default 0.5 lies above
// them all, which selects 3, Solid State.
int bassTopoFor(float k) {
    const double d = k;
    return d < 0.0005 ? 0 : (d < 0.0015 ? 1 : (d < 0.0025 ? 2 : 3));
}
const auto kBassTable = [] {
    auto t = halves<11>(7);
    t[0] = DSPLib::choice(kIndexNames[0], 0.5f, kBassTopoValues, kTopoTexts, 0, nullptr, bassTopoFor);
    return t;
}();
constexpr float kTopo[4][3] = {{-3, 14, 0.8f}, {-5, 12, 1.f}, {-3, 14, 0.4f}, {1, 1, 1.f}};
const Designer::RateTables kBassPresence{DesignerTables::Bass::presnBogner_32, DesignerTables::Bass::presnBogner_44,
                                         DesignerTables::Bass::presnBogner_48, DesignerTables::Bass::presnBogner_88,
                                         DesignerTables::Bass::presnBogner_96};

// ---- Glassy
const auto kGlassyTable = halves<10>(7);
const Designer::RateTables kPresence{DesignerTables::presnBogner_32, DesignerTables::presnBogner_44,
                                     DesignerTables::presnBogner_48, DesignerTables::presnBogner_88,
                                     DesignerTables::presnBogner_96};
int glassyTopoFor(float k) {
    const double d = k;
    return d < 0.3 ? 0 : (d < 0.7 ? 1 : 2);
}
constexpr float kGlassyTopo[3][3] = {{-3, 14, 0.8f}, {-5, 12, 1.f}, {-3, 14, 0.4f}};
} // namespace

// ---- Blues

zemaPowerampBlues::zemaPowerampBlues() : DesignerPowerBase(kBluesTable, false, 0.005) {
    // These calls reach overrides of this class, which they could not do from the base's
    // constructor, so they stand in this body.
    onSampleRateChanged();
    applyDefaults();
}

void zemaPowerampBlues::designOwn() {
    m_focus.setHS(-5.25f, 2270.f, 2.f);
    m_tweed.setPK(6.f, 400.f, 0.7f);
}

DesignerPowerBase::Gains zemaPowerampBlues::gains() const {
    // In order: the driver's input, the two tubes' inputs and the two tubes' outputs, all in
    // decibels. m_V5 and m_Xin raise both tubes alike.
    return {double(m_s0), double(m_Pa) + m_s1 + m_V5 + m_Xin, double(m_Pb) + m_s1 + m_V5 + m_Xin,
            double(m_Qa) + m_Xout, double(m_Qb) + m_Xout};
}

void zemaPowerampBlues::onParameter(int index, float k) {
    switch (index) {
    case 0:
        if (k < 0.5f)
            setTopology(-5.f, 12.f, 1.f);
        else
            setTopology(-3.f, 14.f, 0.4f);
        break;
    case 1: setPowerTube(k); break;
    case 2: setDriverCurve(bluesDriverFor(k)); break;
    case 3: setBias(k); break;
    case 4: m_master.setKnob(k); break;
    case 5:
        m_V5 = float(18.0 * k - 9.0);
        updateGains();
        break;
    case 8:
        m_shift = k < 0.5f ? 0.f : 600.f;
        // The treble shelf's frequency contains m_shift, so it has to be designed again.
        onParameter(9, param(9));
        break;
    // More gain comes with a lower corner: 0 dB at 3000 Hz for 0, 3 dB at 1750 Hz for 0.5 and 6 dB
    // at 500 Hz for 1, each 600 Hz higher with the shift on.
    case 9: m_treble.setHS(6.f * k, (1.f - k) * 2500.f + 500.f + m_shift, 0.7f); break;
    case 10: m_res = 6.f * k; break;
    case 11: m_highCut.setHS(-12.f * k, 1000.f, 1.f); break;
    case 12:
        // One knob trades drive against output, with the two figures adding up to -3 dB
        // throughout: 3 and -6 at 0, -1.5 each at 0.5, -6 and 3 at 1.
        m_Xin = float(9.0 * (1.0 - k) - 6.0);
        m_Xout = float(9.0 * k - 6.0);
        updateGains();
        break;
    case 13: {
        // Code 1 leaves both shelves flat, so they can stay in the cascade for each voice. A knob
        // value without a code takes the last branch.
        const int c = Designer::codeIndex(k, 2);
        if (c == 0) {
            m_voiceLow.setLS(0.f, 300.f, 0.7f);
            m_voiceHigh.setHS(3.f, 1200.f, 0.7f);
        } else if (c == 1) {
            m_voiceLow.setLS(0.f, 100.f, 0.7f);
            m_voiceHigh.setHS(0.f, 1200.f, 0.7f);
        } else {
            m_voiceLow.setLS(3.f, 300.f, 0.7f);
            m_voiceHigh.setHS(-3.f, 1200.f, 0.7f);
        }
        break;
    }
    default: break; // 6 and 7 are read by the kernel
    }
}

std::wstring zemaPowerampBlues::paramText(int index, float k) const {
    switch (index) {
    case 0: return k < 0.5f ? L"Topology: Split Load" : L"Topology: Push Pull";
    case 1: return Designer::powerTubeText(k);
    case 2: return kDriverTexts[bluesDriverFor(k)];
    case 4: case 9: case 10: case 11: case 12: return plusOne(k);
    case 6: return k < 0.5f ? L"Presence: Focus" : L"Presence: Open";
    case 7: return k >= 0.5f ? L"Tweed" : L"Normal";
    case 8: return k >= 0.5f ? L"Shift" : L"Normal";
    case 13: {
        static const wchar_t* const kVoices[] = {L"FAST", L"NORMAL", L"SAG"};
        const int c = Designer::codeIndex(k, 3);
        return c >= 0 ? std::wstring(kVoices[c]) : Designer::tenths(k);
    }
    default: return Designer::tenths(k);
    }
}

void zemaPowerampBlues::beforeTubes(float* out, int n) {
    if (param(7) >= 0.5f) FiltBiquad::vDSP_processCascade({&m_treble, &m_tweed}, out, out, n);
    else m_treble.vDSP_process(out, out, n);
}

void zemaPowerampBlues::afterTubes(float* out, int n) {
    // The glides move only their own designs, so they come first and every filter after the
    // tubes runs as one cascade.
    m_resLow.step(m_Ra + m_res);
    m_resHigh.step(m_Rb + m_res);
    // Only the first entry is optional. It has to stay first, as skip drops it by moving the start
    // of the chain.
    FiltBiquad* chain[] = {&m_focus, &m_resLow.filter(), &m_resHigh.filter(), &m_voiceLow, &m_voiceHigh, &m_highCut};
    const int skip = param(6) < 0.5f ? 0 : 1;
    FiltBiquad::vDSP_processCascade(chain + skip, 6 - skip, out, out, n);
}

// The twins' filters side by side when both take the same path (else each alone).
void zemaPowerampBlues::beforeTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) {
    auto& o = static_cast<zemaPowerampBlues&>(twin);
    // Paired only when both have the tweed peak on; otherwise, also when both are off, beforeTubes
    // does each side.
    if (param(7) >= 0.5f && o.param(7) >= 0.5f) {
        FiltBiquad* ca[] = {&m_treble, &m_tweed};
        FiltBiquad* cb[] = {&o.m_treble, &o.m_tweed};
        FiltBiquad::vDSP_processCascadePair(ca, cb, 2, a, a, b, b, n);
    } else {
        beforeTubes(a, n);
        o.beforeTubes(b, n);
    }
}

void zemaPowerampBlues::afterTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) {
    auto& o = static_cast<zemaPowerampBlues&>(twin);
    const int skip = param(6) < 0.5f ? 0 : 1;
    // Decided before the glides move: afterTubes steps them itself, and each should step once per
    // block.
    if ((o.param(6) < 0.5f ? 0 : 1) != skip) {
        afterTubes(a, n);
        o.afterTubes(b, n);
        return;
    }
    m_resLow.step(m_Ra + m_res);
    m_resHigh.step(m_Rb + m_res);
    o.m_resLow.step(o.m_Ra + o.m_res);
    o.m_resHigh.step(o.m_Rb + o.m_res);
    FiltBiquad* ca[] = {&m_focus, &m_resLow.filter(), &m_resHigh.filter(), &m_voiceLow, &m_voiceHigh, &m_highCut};
    FiltBiquad* cb[] = {&o.m_focus,     &o.m_resLow.filter(), &o.m_resHigh.filter(),
                        &o.m_voiceLow, &o.m_voiceHigh,       &o.m_highCut};
    FiltBiquad::vDSP_processCascadePair(ca + skip, cb + skip, 6 - skip, a, a, b, b, n);
}

void zemaPowerampBlues::clearOwn() {
    clearAll({&m_treble, &m_tweed, &m_focus, &m_voiceLow, &m_voiceHigh, &m_highCut});
    // Jumps to the same target that afterTubes steps to, so no glide is left over after a clear.
    m_resLow.snap(m_Ra + m_res);
    m_resHigh.snap(m_Rb + m_res);
}

// ---- Bass

zemaPowerampBass::zemaPowerampBass() : DesignerPowerBase(kBassTable, true, 0.0005) {
    m_presence.setKnobData(DesignerTables::Bass::presnBogner_44);
    onSampleRateChanged();
    applyDefaults();
}

void zemaPowerampBass::designOwn() {
    pick(m_presence, kBassPresence);
    m_vintage.setHS(-5.25f, 2270.f, 2.f);
}

DesignerPowerBase::Gains zemaPowerampBass::gains() const {
    // Unlike in the other two voices, both tube inputs carry a fixed 6 dB.
    return {double(m_s0), double(m_Pa) + m_s1 + 6.0 + m_Xin, double(m_Pb) + m_s1 + 6.0 + m_Xin, double(m_Qa) + m_Xout,
            double(m_Qb) + m_Xout};
}

void zemaPowerampBass::onParameter(int index, float k) {
    switch (index) {
    case 0: {
        const float* t = kTopo[bassTopoFor(k)];
        setTopology(t[0], t[1], t[2]);
        break;
    }
    case 1: setPowerTube(k); break;
    case 2: m_master.setKnob(k); break;
    case 3:
        m_Xin = float(9.0 * (1.0 - k) - 6.0);
        // Output runs from -3.5 to 8.5 dB while input falls from 3 to -6 dB, so turning up also
        // gains level: the middle gives 2.5 and -1.5 dB.
        m_Xout = float(12.0 * k - 3.5);
        updateGains();
        break;
    // Knob 4 picks the range that knob 5 works in, so the contour is designed again from knob 5's
    // present value.
    case 4: onParameter(5, param(5)); break;
    case 5:
        // Push doubles the range: 6 to -14 dB in place of 3 to -7 dB. Both cross 0 dB with the
        // knob at 0.3.
        m_contour.setPK(param(4) > 0.5f ? float(6.0 - 20.0 * k) : float(3.0 - 10.0 * k), 1200.f, 0.7f);
        break;
    case 6: setBias(k); break;
    case 8: m_presence.setKnob(k); break;
    case 9:
        // Only the scales are set here; afterTubes multiplies them by knob 10 for each block, so
        // the gains follow by themselves.
        if (k > 0.5f)
            m_scaleLow = 9.f, m_scaleHigh = 6.f;
        else
            m_scaleLow = 6.f, m_scaleHigh = 2.f;
        break;
    default: break; // 7 and 10 are read by the kernel
    }
}

std::wstring zemaPowerampBass::paramText(int index, float k) const {
    switch (index) {
    case 0: return kTopoTexts[bassTopoFor(k)];
    case 1: return Designer::powerTubeText(k);
    case 4: return k < 0.5f ? L"Contour: Normal" : L"Contour: Push"; // 0.5 shows the upper text
    case 7: return k < 0.5f ? L"Presence: Vintage" : L"Presence: Modern";
    case 9: return k < 0.5f ? L"Resonate: Normal" : L"Resonate: Push";
    default: return Designer::tenths(k);
    }
}

void zemaPowerampBass::beforeTubes(float* out, int n) {
    m_presence.process(out, out, unsigned(n));
    m_contour.vDSP_process(out, out, n);
}

void zemaPowerampBass::afterTubes(float* out, int n) {
    // The glides move only their own designs; the filters then run as one cascade.
    m_resLow.step(m_Ra + m_scaleLow * param(10));
    // The target is worked out anew from the tube's figure, the scale and knob 10, for example 2 *
    // 0.5 = 1 dB above m_Rb in the Normal setting.
    m_resHigh.step(m_Rb + m_scaleHigh * param(10));
    FiltBiquad* chain[] = {&m_vintage, &m_resLow.filter(), &m_resHigh.filter()};
    const int skip = param(7) < 0.5f ? 0 : 1;
    FiltBiquad::vDSP_processCascade(chain + skip, 3 - skip, out, out, n);
}

void zemaPowerampBass::afterTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) {
    auto& o = static_cast<zemaPowerampBass&>(twin);
    const int skip = param(7) < 0.5f ? 0 : 1;
    // The paired cascade takes one filter count for both sides, so differing Presence settings
    // send each side through afterTubes alone, which also moves its glides.
    if ((o.param(7) < 0.5f ? 0 : 1) != skip) {
        afterTubes(a, n);
        o.afterTubes(b, n);
        return;
    }
    m_resLow.step(m_Ra + m_scaleLow * param(10));
    m_resHigh.step(m_Rb + m_scaleHigh * param(10));
    o.m_resLow.step(o.m_Ra + o.m_scaleLow * o.param(10));
    o.m_resHigh.step(o.m_Rb + o.m_scaleHigh * o.param(10));
    FiltBiquad* ca[] = {&m_vintage, &m_resLow.filter(), &m_resHigh.filter()};
    FiltBiquad* cb[] = {&o.m_vintage, &o.m_resLow.filter(), &o.m_resHigh.filter()};
    FiltBiquad::vDSP_processCascadePair(ca + skip, cb + skip, 3 - skip, a, a, b, b, n);
}

void zemaPowerampBass::clearOwn() {
    m_presence.clearState();
    // Settles the presence gains at the knob's present value, so the next block does not start
    // with a glide.
    m_presence.snapToTargets();
    clearAll({&m_contour, &m_vintage});
    m_resLow.snap(m_Ra + m_scaleLow * param(10));
    m_resHigh.snap(m_Rb + m_scaleHigh * param(10));
}

// ---- Glassy

zemaPowerampGlassy::zemaPowerampGlassy() : DesignerPowerBase(kGlassyTable, false, 0.005) {
    m_presence.setKnobData(DesignerTables::presnBogner_44);
    onSampleRateChanged();
    applyDefaults();
}

void zemaPowerampGlassy::designOwn() {
    pick(m_presence, kPresence);
    m_vintage.setHS(-5.25f, 2270.f, 2.f);
}

DesignerPowerBase::Gains zemaPowerampGlassy::gains() const {
    // The glassy driver's input stays at unity whatever the sag does.
    return {0.0, double(m_Pa) + m_s1 + m_Xin, double(m_Pb) + m_s1 + m_Xin, double(m_Qa) + m_Xout, double(m_Qb) + m_Xout};
}

void zemaPowerampGlassy::onParameter(int index, float k) {
    switch (index) {
    case 0: setPowerTube(k); break;
    case 1: {
        const float* t = kGlassyTopo[glassyTopoFor(k)];
        setTopology(t[0], t[1], t[2]);
        break;
    }
    case 2: m_master.setKnob(k); break;
    case 3:
        m_Xin = float(9.0 * (1.0 - k) - 6.0);
        m_Xout = float(12.0 * k - 3.5);
        updateGains();
        break;
    case 5: setBias(k); break;
    case 6: m_presence.setKnob(k); break;
    default: break; // 7 and 8 are read by the kernel; 4 and 9 have no function
    }
}

std::wstring zemaPowerampGlassy::paramText(int index, float k) const {
    switch (index) {
    case 0: return Designer::powerTubeText(k);
    case 1: return kTopoTexts[glassyTopoFor(k)];
    case 7: return k < 0.5f ? L"Presence: Vintage" : L"Presence: Modern";
    default: return Designer::tenths(k);
    }
}

// Presence alone comes before the tubes here; the Bass voice adds a contour peak.
void zemaPowerampGlassy::beforeTubes(float* out, int n) { m_presence.process(out, out, unsigned(n)); }

void zemaPowerampGlassy::afterTubes(float* out, int n) {
    // The glides move only their own designs; the filters then run as one cascade.
    m_resLow.step(m_Ra + 9.f * param(8));
    // The scales are fixed at 9 and 3, so knob 8 at 0.5 adds 4.5 dB to the low peak and 1.5 dB to
    // the high one.
    m_resHigh.step(m_Rb + 3.f * param(8));
    FiltBiquad* chain[] = {&m_vintage, &m_resLow.filter(), &m_resHigh.filter()};
    const int skip = param(7) < 0.5f ? 0 : 1;
    FiltBiquad::vDSP_processCascade(chain + skip, 3 - skip, out, out, n);
}

void zemaPowerampGlassy::afterTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) {
    auto& o = static_cast<zemaPowerampGlassy&>(twin);
    const int skip = param(7) < 0.5f ? 0 : 1;
    if ((o.param(7) < 0.5f ? 0 : 1) != skip) {
        afterTubes(a, n);
        o.afterTubes(b, n);
        return;
    }
    // These sums are repeated in afterTubes and clearOwn, so a changed scale has to change in all
    // three.
    m_resLow.step(m_Ra + 9.f * param(8));
    m_resHigh.step(m_Rb + 3.f * param(8));
    o.m_resLow.step(o.m_Ra + 9.f * o.param(8));
    o.m_resHigh.step(o.m_Rb + 3.f * o.param(8));
    FiltBiquad* ca[] = {&m_vintage, &m_resLow.filter(), &m_resHigh.filter()};
    FiltBiquad* cb[] = {&o.m_vintage, &o.m_resLow.filter(), &o.m_resHigh.filter()};
    FiltBiquad::vDSP_processCascadePair(ca + skip, cb + skip, 3 - skip, a, a, b, b, n);
}

void zemaPowerampGlassy::clearOwn() {
    m_presence.clearState();
    m_presence.snapToTargets();
    m_vintage.clearState();
    m_resLow.snap(m_Ra + 9.f * param(8));
    m_resHigh.snap(m_Rb + 3.f * param(8));
}

OV_REGISTER_FX(zemaPowerampBlues);
OV_REGISTER_FX(zemaPowerampBass);
OV_REGISTER_FX(zemaPowerampGlassy);
