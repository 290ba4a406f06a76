/*
 * Plays the metal and crunch power amps as one mono engine whose knobs are told apart by a role
 * table per kind. onParameter turns a knob into targets, decibel offsets or curve choices; step,
 * run by the control clock once per 32-sample span, glides towards those targets and redoes gains
 * and peak designs when they moved. kernel then carries the audio through the DC blockers, master,
 * presence, doubled-rate tubes, output glide and final filters. kernelPair is the same chain for
 * two instances and must keep the same order and arithmetic as kernel.
 */
#include "dsp/effects/amps_designer/DesignerPoweramp.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/amps_designer/DesignerGainTables.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/effects/amps_designer/DesignerTubeLanes.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
namespace T = DesignerTables;
// forRate may find no table for a rate; onSampleRateChanged then keeps the one already loaded.
const Designer::RateTables kPresence{T::presnBogner_32, T::presnBogner_44, T::presnBogner_48, T::presnBogner_88,
                                     T::presnBogner_96};

// The power-tube choices by knob value 0, 0.001 .. 0.005: the curve entry, the decibel offsets
// and the text. The texts keep the knob's historical labels (saved presets show them), which
// are not the curve entries' own names.
struct PowerTube {
    // entry selects the rational curve for both power tubes. offDepth and offPres shift the two
    // peaks' target gains, offB and offC the tubes' input gains, and postB and postC their output
    // gains, all in decibels.
    int entry;
    float offDepth, offPres, offB, offC, postB, postC;
    const wchar_t* text;
};
// The row number is what the tube lookups return, so the order here is tied to the knob values and
// to m_row.
constexpr PowerTube kTubeRows[DesignerPoweramp::kPowerTubes] = {
    {2, 0, 0, 0, 0, 0, 0, L"Tube Type: 6L6GB"},    {3, 0, -3, 3, 3, -3, -3, L"Tube Type: 6V6GT"},
    {1, 3, 3, 3, 3, 0, 0, L"Tube Type: EL 34"},    {0, 0, 3, 3, 3, 0, 0, L"Tube Type: EL 84"},
    {4, 0, -1, 3, 3, 0, 0, L"Tube Type: 6550"},    {5, 0, 0, 0, 0, 0, 0, L"Tube Type: KT88"},
};

// What each knob does, per stage.
enum Role { Topology, Driver, PowerExact, PowerThreshold, Master, DriveMetal, DriveCrunch, Bias, ShelfMetal,
            // Stored marks knobs that are kept in m_knob and do nothing else.
            ShelfCrunch, PresenceKnob, Stored, DepthMetal, PresMetal, DepthRange, DepthAmount, PresRange,
            PresAmount };
// The position in this list is the knob's index, so it has to run parallel to kMetalParams.
// shelfOn also reads the ShelfMetal knob directly as m_knob[6].
constexpr Role kMetalRoles[] = {Topology, Driver, PowerExact, Master, DriveMetal, Bias, ShelfMetal, PresenceKnob,
                                Stored, DepthMetal, PresMetal};
// Runs parallel to kCrunchParams. Positions 6, 8 and 9 are also written out as numbers in
// onParameter and shelfOn, so moving a knob means changing those as well.
constexpr Role kCrunchRoles[] = {PowerThreshold, Topology, Master, DriveCrunch, Bias, DepthRange, DepthAmount,
                                 PresRange, PresAmount, ShelfCrunch, PresenceKnob, Stored, Stored};

const DSPLib::ParamSpec kMetalParams[] = {
    DSPLib::knob(L"Topology", 0.5f),  DSPLib::knob(L"Driver Tube", 0.5f), DSPLib::knob(L"Power Tube", 0.5f),
    DSPLib::knob(L"Master", 0.5f),    DSPLib::knob(L"Drive", 0.5f),       DSPLib::knob(L"Bias", 0.5f),
    DSPLib::knob(L"Resonate", 0.f),   DSPLib::knob(L"Presence", 0.5f),    DSPLib::knob(L"Spare", 0.5f),
    DSPLib::knob(L"Depth", 0.5f),     DSPLib::knob(L"Presence Peak", 0.5f),
};
const DSPLib::ParamSpec kCrunchParams[] = {
    DSPLib::knob(L"Power Tube", 0.5f),   DSPLib::knob(L"Topology", 0.5f),      DSPLib::knob(L"Master", 0.5f),
    DSPLib::knob(L"Drive", 0.5f),        DSPLib::knob(L"Bias", 0.5f),          DSPLib::knob(L"Depth Range", 0.5f),
    DSPLib::knob(L"Depth", 0.5f),        DSPLib::knob(L"Presence Range", 0.5f), DSPLib::knob(L"Presence Peak", 0.5f),
    DSPLib::knob(L"Presence Voice", 0.f), DSPLib::knob(L"Presence", 0.5f),     DSPLib::knob(L"Spare 1", 0.5f),
    DSPLib::knob(L"Spare 2", 0.5f),
};

float db(double x) { return Designer::dbGain(x); }
// Shows a 0 to 1 knob on a 0 to 10 scale: 0.5 reads "5.0".
std::wstring tenths(float v) { return wstringWithFormat(L"%1.1f", 10.0 * double(v)); }
std::wstring resonate(float v) {
    // Exactly 0.5 is neither label and falls through to the number, "5.0".
    return v > 0.5f ? L"Resonate: Push" : (v < 0.5f ? std::wstring(L"Resonate: Normal") : tenths(v));
}
} // namespace

DesignerPoweramp::DesignerPoweramp(Kind kind, std::span<const DSPLib::ParamSpec> table) : ParamFx(table), m_kind(kind) {
    // Twice the block size, since both buffers hold the doubled-rate signal.
    m_work1.resizeTo(DSPLib::kMaxBlockSize * 2);
    m_work2.resizeTo(DSPLib::kMaxBlockSize * 2);
    m_driverCurve.setBias(0.12328f);
    m_driverCurve.poly4SetCurve(0);
    m_driverCurve.setPostGain(1.f);
    m_driverCurve.setPreGain(0.f);
    setPowerRow(0);
    for (AudioNonLinearCurve* c : {&m_curveB, &m_curveC}) c->setBias(0.f);
    // A table is loaded before the rate is looked up, so the presence knob has one even if forRate
    // finds nothing.
    m_table = T::presnBogner_44;
    m_presence.setKnobData(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void DesignerPoweramp::onSampleRateChanged() {
    m_stepStale = true;
    OversampleFrame::setFactor(m_aaUp, m_aaDown, 2);
    if (const auto* t = kPresence.forRate(LibCommon::sampleRate)) {
        m_table = t;
        m_presence.setKnobData(t);
    }
    m_shelf.setHS(-5.25f, 2270.f, 2.f);
    m_dcIn.DCBlockSetFc(20.f);
    // This blocker works on the doubled-rate signal, hence the halved corner.
    m_dcMid.DCBlockSetFc(20.f / 2);
    m_dcOut.DCBlockSetFc(20.f);
    // The peaks are redesigned for the new rate at the gains their glides have reached, so a rate
    // change does not jump them to their targets.
    m_depthPeak.setPK(m_depthPeakDb, 92.f, 1.f);
    m_presPeak.setPK(m_presPeakDb, 4000.f, 0.5f);
}

void DesignerPoweramp::reset() {
    m_stepStale = true;
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    for (FiltOnePole* f : {&m_dcIn, &m_dcMid, &m_dcOut}) f->clearState();
    for (FiltBiquad* f : {&m_shelf, &m_depthPeak, &m_presPeak}) f->clearState();
    m_presence.clearState();
    // The presence knob smooths its own settings; without this it would still be gliding after the
    // reset.
    m_presence.snapToTargets();
    // A reset stage starts settled, as a fresh one that has played a while.
    m_s0 = m_T0;
    m_s1 = m_T1;
    m_bias = m_biasTarget;
    m_outGain = m_outTarget;
    // The same sum step glides towards, tube offset plus knob amount, so the next step finds the
    // peaks at rest.
    m_depthPeakDb = m_offDepth + m_depthAmount;
    m_presPeakDb = m_offPres + m_presAmount;
    m_depthPeak.setPK(m_depthPeakDb, 92.f, 1.f);
    m_presPeak.setPK(m_presPeakDb, 4000.f, 0.5f);
    for (AudioNonLinearCurve* c : {&m_curveB, &m_curveC}) c->setBias(m_bias);
    // Has to follow the sag assignments above, because the pre-gains are computed from m_s0 and
    // m_s1.
    updateGain();
    // Restarts the span count. Two instances reset together then agree in phase, which processTwin
    // requires.
    m_clock.reset();
}

// The wiring switches at once, while the sag and output level only get new targets. Push-pull aims
// for an output gain of 0.4, single-ended for 1.
void DesignerPoweramp::setTopology(float v) {
    m_pushPull = v >= 0.5f;
    m_T0 = m_pushPull ? -3.f : -5.f;
    m_T1 = m_pushPull ? 14.f : 12.f;
    m_outTarget = m_pushPull ? 0.4f : 1.f;
}

void DesignerPoweramp::setPowerRow(int row) {
    // Lookups give a negative row when no tube matches; the tube in use then stays, with its
    // offsets.
    if (row < 0 || row >= kPowerTubes) return;
    const PowerTube& t = kTubeRows[row];
    m_row = row;
    // Only the curves change here. The new offsets reach the gains through updateGain, which
    // onParameter calls next.
    m_curveB.rationalSetCurve(t.entry);
    m_curveC.rationalSetCurve(t.entry);
    m_offDepth = t.offDepth;
    m_offPres = t.offPres;
    m_offB = t.offB;
    m_offC = t.offC;
    m_postB = t.postB;
    m_postC = t.postC;
}

void DesignerPoweramp::updateGain() {
    m_driverCurve.setPreGain(db(m_s0));
    // The terms add in decibels before conversion. With the 6V6GT row (offB 3), settled push-pull
    // sag (14) and crunch drive at 0.5 (m_D -1.5), the tube gets 15.5 dB of pre-gain.
    m_curveB.setPreGain(db(double(m_offB) + m_s1 + m_D));
    m_curveC.setPreGain(db(double(m_offC) + m_s1 + m_D));
    m_curveB.setPostGain(db(double(m_postB) + m_P));
    m_curveC.setPostGain(db(double(m_postC) + m_P));
}

void DesignerPoweramp::onParameter(int index, float v) {
    const auto roles = m_kind == Kind::Metal ? std::span<const Role>(kMetalRoles) : std::span<const Role>(kCrunchRoles);
    // Also protects m_knob, whose 13 places match the longer of the two role lists.
    if (index < 0 || size_t(index) >= roles.size()) return;
    m_knob[index] = v;
    // Makes the next step redo gains and peak designs even if no glide moves.
    m_stepStale = true;
    switch (roles[size_t(index)]) {
    case Topology: setTopology(v); break;
    case Driver: {
        const int t = Designer::tubeByExactValue(v, 4);
        m_driver = t >= 0 ? t : 4; // any other value loads the last tube
        m_driverCurve.poly4SetCurve(m_driver);
        break;
    }
    case PowerExact:
        setPowerRow(Designer::tubeByExactValue(v, kPowerTubes));
        updateGain();
        break;
    case PowerThreshold:
        setPowerRow(Designer::tubeByThreshold(v, kPowerTubes));
        updateGain();
        break;
    case Master: m_master.setKnob(v); break;
    case DriveMetal:
        m_D = Designer::lin(18.0, v, -9.0);
        m_P = 0.f;
        updateGain();
        break;
    case DriveCrunch:
        // Input drive falls as the knob rises, from 3 dB at 0 to -6 dB at 1, while m_P follows the
        // knob by its own law.
        m_D = float((1.0 - double(v)) * 9.0 - 6.0);
        m_P = Designer::lin(15.0, v, -3.5);
        updateGain();
        break;
    // Maps 0, 0.5 and 1 to -0.15, 0.1 and 0.35; step glides the curves there.
    case Bias: m_biasTarget = float((double(v) - 0.5) * 0.5 + 0.1); break;
    case PresenceKnob: m_presence.setKnob(v); break;
    case DepthMetal: m_depthAmount = Designer::lin(9.0, v, 0.0); break;
    case PresMetal: m_presAmount = Designer::lin(6.0, v, 0.0); break;
    case DepthRange:
        m_depthRange = v > 0.5f ? 12.f : 4.5f;
        // Reads the stored Depth knob, so range and depth may arrive in either order. With Depth
        // at 0.5 the amount is 2.25 dB in the low range and 6 dB in the high one.
        m_depthAmount = m_depthRange * m_knob[6];
        break;
    case DepthAmount: m_depthAmount = m_depthRange * v; break;
    case PresRange:
        m_presRange = v > 0.5f ? 12.f : 3.f;
        // Knob 8 is Presence Peak, scaled again for the new range in the same way.
        m_presAmount = m_presRange * m_knob[8];
        break;
    case PresAmount: m_presAmount = m_presRange * v; break;
    default: break; // shelf switches and spare knobs are only stored
    }
}

std::wstring DesignerPoweramp::paramText(int index, float v) const {
    const auto roles = m_kind == Kind::Metal ? std::span<const Role>(kMetalRoles) : std::span<const Role>(kCrunchRoles);
    if (index < 0 || size_t(index) >= roles.size()) return L"";
    switch (roles[size_t(index)]) {
    case Topology:
        if (m_kind == Kind::Metal) return v < 0.5f ? L"Topology: Class A" : L"Topology: Class AB";
        return v < 0.5f ? L"Topology: CLASS A" : L"Topology: CLASS AB";
    case Driver: {
        const int t = Designer::tubeByExactValue(v, 4);
        // Falls back to tube 4 exactly as onParameter does, so the text names the tube that is
        // loaded.
        return DesignerPreampCore::tubeText(t >= 0 ? t : 4);
    }
    case PowerExact:
    case PowerThreshold: {
        const int r = roles[size_t(index)] == PowerExact ? Designer::tubeByExactValue(v, kPowerTubes)
                                                          : Designer::tubeByThreshold(v, kPowerTubes);
        return kTubeRows[r >= 0 ? r : m_row].text; // no choice: the tube in use
    }
    case ShelfMetal: return resonate(v);
    case DepthRange:
    case PresRange: return resonate(v);
    // The crunch shelf runs only above 0.5, and its text says so.
    case ShelfCrunch: return v > 0.5f ? L"Presence: Vintage" : L"Presence: Modern";
    default: return tenths(v);
    }
}

bool DesignerPoweramp::shelfOn() const {
    // The two kinds switch in opposite directions: metal runs the shelf below 0.5, crunch above
    // it. At exactly 0.5 neither does.
    return m_kind == Kind::Metal ? m_knob[6] < 0.5f : m_knob[9] > 0.5f;
}

void DesignerPoweramp::step() {
    // Once the glides settle, the same inputs would give the same gains and designs: their
    // powers, sines and cosines were most of a settled step.
    const float s0 = float(double(m_s0) + 0.02 * double(m_T0 - m_s0));
    const float s1 = float(double(m_s1) + 0.02 * double(m_T1 - m_s1));
    // The flag is taken and cleared first, and the local copy then forces all three refreshes
    // below once.
    const bool stale = m_stepStale;
    m_stepStale = false;
    // Comparing bits asks whether the stored float changed at all. The glides end when a step
    // rounds back to the same float, and from then on the work is skipped.
    const bool gainsMoved = stale || std::bit_cast<uint32_t>(s0) != std::bit_cast<uint32_t>(m_s0) ||
                            std::bit_cast<uint32_t>(s1) != std::bit_cast<uint32_t>(m_s1);
    m_s0 = s0;
    m_s1 = s1;
    if (gainsMoved) updateGain();
    // At 0.002 per span this is the slowest glide here; it is passed on unconditionally.
    m_bias = float(double(m_bias) + 0.002 * double(m_biasTarget - m_bias));
    m_curveB.setBias(m_bias);
    m_curveC.setBias(m_bias);
    // The target holds the tube's offset as well as the knob amount, so changing tubes glides the
    // peak too.
    const float depth = float(double(m_depthPeakDb) + 0.01 * (double(m_offDepth) + m_depthAmount - m_depthPeakDb));
    const float pres = float(double(m_presPeakDb) + 0.01 * (double(m_offPres) + m_presAmount - m_presPeakDb));
    const bool depthMoved = stale || std::bit_cast<uint32_t>(depth) != std::bit_cast<uint32_t>(m_depthPeakDb);
    const bool presMoved = stale || std::bit_cast<uint32_t>(pres) != std::bit_cast<uint32_t>(m_presPeakDb);
    m_depthPeakDb = depth;
    m_presPeakDb = pres;
    if (depthMoved) m_depthPeak.setPK(m_depthPeakDb, 92.f, 1.f);
    if (presMoved) m_presPeak.setPK(m_presPeakDb, 4000.f, 0.5f);
}

void DesignerPoweramp::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // The clock decides where spans begin, even when a span straddles two calls; kernel gets
        // each piece as an offset and a length.
        m_clock.run(frames, [&] { step(); }, [&](int pos, int n) { kernel(in[0] + pos, out[0] + pos, n); });
    });
}

// Both channels' instances span for span (their clocks agree while both run the same calls),
// their DC blockers, output glides and last filters side by side.
bool DesignerPoweramp::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<DesignerPoweramp&>(twin);
    const int frames = mine.iSamples;
    // Refuses before either instance has been changed, so both can still be processed separately.
    // Differing phases would put the twin's steps on the wrong samples, since one clock drives
    // both.
    if (frames < 1 || theirs.iSamples != frames || m_clock.phase() != o.m_clock.phase()) return false;
    m_clock.run(
        frames,
        [&] {
            step();
            o.step();
        },
        [&](int pos, int n) { kernelPair(o, mine.ppIn[0] + pos, mine.ppOut[0] + pos, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos, n); });
    // Both sides have already been stepped and played above; this empty run only advances the
    // twin's clock so the phases still agree on the next call.
    o.m_clock.run(frames, [] {}, [](int, int) {});
    return true;
}

void DesignerPoweramp::kernelPair(DesignerPoweramp& o, const float* inA, float* a, const float* inB, float* b, int n) {
    if (n <= 0) return;
    Designer::dcBlockPair(m_dcIn, inA, a, o.m_dcIn, inB, b, n);
    driverIn(a, n);
    o.driverIn(b, n);
    OversampleFrame::upTwin(m_aaUp, m_work1.data, a, o.m_aaUp, o.m_work1.data, b, 2, n);
    Designer::poly4Pair(m_driverCurve, m_work1.data, o.m_driverCurve, o.m_work1.data, n * 2);
    // poly4Pair runs just the curves, so the residue comes off here, ahead of the middle DC
    // blocker, as driver does for a single instance.
    driverRezero(n);
    o.driverRezero(n);
    Designer::dcBlockPair(m_dcMid, m_work1.data, m_work1.data, o.m_dcMid, o.m_work1.data, o.m_work1.data, n * 2);
    Designer::pushPullPair(m_curveB, m_curveC, m_pushPull, m_work1.data, m_work2.data, o.m_curveB, o.m_curveC,
                           o.m_pushPull, o.m_work1.data, o.m_work2.data, n * 2);
    OversampleFrame::downTwin(m_aaDown, m_work1.data, a, o.m_aaDown, o.m_work1.data, b, 2, n);
    Designer::dcBlockPair(m_dcOut, a, a, o.m_dcOut, b, b, n);
    // The two output glides, each its own recursion, in one loop.
    float ga = m_outGain, gb = o.m_outGain;
    const float ta = m_outTarget, tb = o.m_outTarget;
    for (int i = 0; i < n; ++i) {
        // Per sample, 0.5% of the remaining distance: from 1 towards 0.4 the first gain is 0.997.
        // The formula has to match the one in kernel, or paired and single processing would
        // differ.
        ga = float(double(ga) + 0.005 * double(ta - ga));
        gb = float(double(gb) + 0.005 * double(tb - gb));
        a[i] *= ga;
        b[i] *= gb;
    }
    m_outGain = ga;
    o.m_outGain = gb;
    FiltBiquad* fa[] = {&m_shelf, &m_depthPeak, &m_presPeak};
    FiltBiquad* fb[] = {&o.m_shelf, &o.m_depthPeak, &o.m_presPeak};
    // Used as an offset into the filter lists: 0 starts at the shelf and runs three filters, 1
    // skips it and runs the two peaks.
    const int ka = shelfOn() ? 0 : 1, kb = o.shelfOn() ? 0 : 1;
    // The paired cascade takes a single filter count for both sides, so it fits only when both
    // shelves are on or both are off.
    if (ka == kb) {
        FiltBiquad::vDSP_processCascadePair(fa + ka, fb + kb, 3 - ka, a, a, b, b, n);
    } else {
        FiltBiquad::vDSP_processCascade(fa + ka, 3 - ka, a, a, n);
        FiltBiquad::vDSP_processCascade(fb + kb, 3 - kb, b, b, n);
    }
}

inline __attribute__((always_inline)) void DesignerPoweramp::driver(float* out, int n) {
    driverUp(out, n);
    m_driverCurve.vDSP_poly4BiasProcess(m_work1.data, m_work1.data, n * 2);
    driverRezero(n);
}

inline __attribute__((always_inline)) void DesignerPoweramp::driverUp(float* out, int n) {
    driverIn(out, n);
    OversampleFrame::up(m_aaUp, m_work1.data, 2, out, n);
}

inline __attribute__((always_inline)) void DesignerPoweramp::driverIn(float* out, int n) {
    // Works in place: kernel has already written the DC-blocked input to out.
    m_master.process(out, out, unsigned(n));
    m_presence.process(out, out, unsigned(n));
}

inline __attribute__((always_inline)) void DesignerPoweramp::driverRezero(int n) {
    const int n2 = n * 2;
    float* a = m_work1.data;
    // Less the re-zeroed curve's rounding residue at its bias, so silence stays silent.
    if (const float z = m_driverCurve.poly4BiasValue(0.f); z != 0.f)
        for (int i = 0; i < n2; ++i) a[i] -= z;
}

inline __attribute__((always_inline)) void DesignerPoweramp::power(float* out, int n) {
    powerTubes(n);
    OversampleFrame::down(m_aaDown, m_work1.data, 2, out, n);
}

inline __attribute__((always_inline)) void DesignerPoweramp::powerTubes(int n) {
    const int n2 = n * 2;
    // m_work2 is the pair's second buffer; the result ends up in m_work1 for the way down.
    Designer::pushPull(m_curveB, m_curveC, m_pushPull, m_work1.data, m_work2.data, n2);
}

void DesignerPoweramp::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    m_dcIn.DCBlockProcess(in, out, n);
    driver(out, n);
    // Takes out the offset the biased driver curve adds before it can shift the power tubes'
    // working point.
    m_dcMid.DCBlockProcess(m_work1.data, m_work1.data, n * 2);
    power(out, n);
    m_dcOut.DCBlockProcess(out, out, n);
    // The glide in a local: stepped through the member, each step waited on the store to out.
    float g = m_outGain;
    const float target = m_outTarget;
    for (int i = 0; i < n; ++i) {
        g = float(double(g) + 0.005 * double(target - g));
        out[i] *= g;
    }
    m_outGain = g;
    // The peaks always run, even at 0 dB; only the shelf is left out of the cascade.
    if (shelfOn()) FiltBiquad::vDSP_processCascade({&m_shelf, &m_depthPeak, &m_presPeak}, out, out, n);
    else FiltBiquad::vDSP_processCascade({&m_depthPeak, &m_presPeak}, out, out, n);
}

// The kind selects the role list and must go with the matching parameter table, or knobs would act
// under the wrong names.
zemaPowerampMetal::zemaPowerampMetal() : DesignerPoweramp(Kind::Metal, kMetalParams) {}
zemaPowerampCrunch::zemaPowerampCrunch() : DesignerPoweramp(Kind::Crunch, kCrunchParams) {}

OV_REGISTER_FX(zemaPowerampMetal);
OV_REGISTER_FX(zemaPowerampCrunch);
