#pragma once

#include "dsp/data/antialias/AntiAliasFir.h"
#include "dsp/framework/LibCommon.h"

// Anti-alias low-pass FIR run at the raised rate of an oversampled section. Its coefficients
// come from fixed tables chosen by the process-wide rate and the oversampling factor.
// Processing goes through fixed-size chunks, so any block length works without allocation.
class FiltAliasing : public LibCommon {
public:
    // Selects the factor-2 table of the current rate (of 44100 Hz at a rate without tables).
    FiltAliasing();

    // 44100/48000/88200/96000 Hz: 2 and 3 pick their tables, any other factor the factor-4 one.
    // 32000 Hz: 4 and above pick the factor-4 table, anything lower runs factor 2.
    // 22050 Hz: always factor 2. Other rates keep the previous selection.
    // The history is zeroed only when the tap count changes.
    void setUpSampleFactor(int factor);

    // Filters n samples at the raised rate; in may equal out.
    void vDSP_firProcess(const float* in, float* out, int n);

    // Filters n raised-rate samples (a whole number of groups of factor) but computes only the
    // last output of each group, out[g] = y[g * factor + factor - 1], summed exactly as
    // vDSP_firProcess sums it: the filter and the down-sampling after it in one pass.
    void vDSP_firProcessKeepLast(const float* in, float* out, int n, int factor)
    {
        // The last call ran whole spans and nothing came between: the same way for the same
        // kind of call, checked here so short host blocks go straight in.
        if (m_steadyLive && factor == 4 && n > 0 && n % 32 == 0 && n <= m_steadyMax) {
            keepLastSteadyRun(in, out, n);
            return;
        }
        // Likewise for keepLastShort's one-chunk forms (a call ending inside a group goes on
        // from there to keepLastAny).
        if (m_shortF == factor && n > 0 && n <= m_shortMax) {
            (this->*m_shortRun)(in, out, n);
            return;
        }
        keepLastAny(in, out, n, factor);
    }

    // vDSP_firProcessKeepLast on two filters (the two channels of one section, one table), as
    // a's call then b's. Short calls of whole spans that both take the steady way go together:
    // each chain alone is too short to keep the multiply-adds busy (in eight lanes: each tap
    // read once for both).
    static void keepLastTwin(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                             float* outB, int n, int factor)
    {
        if (a.m_steadyLive && b.m_steadyLive && factor == 4 && n > 0 && n % 32 == 0 && n <= a.m_steadyMax &&
            n <= b.m_steadyMax && a.m_tapLanes == b.m_tapLanes &&
            (s_wide ? twinSteadyRun(a, inA, outA, b, inB, outB, n)
                    : twinSteadyRun8(a, inA, outA, b, inB, outB, n)))
            return;
        // Factor 2: the one-chunk forms' calls of whole vectors (fused in eight lanes: 16 groups only).
        if (factor == 2 && (s_wide || !a.m_fused || n == 32) && a.m_shortF == 2 && b.m_shortF == 2 &&
            twinShortKept(a, inA, outA, b, inB, outB, n))
            return;
        a.vDSP_firProcessKeepLast(inA, outA, n, factor);
        b.vDSP_firProcessKeepLast(inB, outB, n, factor);
    }

    // Each of n samples repeated factor times, then filtered: out gets n x factor samples, as
    // AudioUpDn::upSample followed by vDSP_firProcess. The repeated stream is constant over each
    // group, so output phase r is a short filter over the base-rate input whose taps are the
    // table's taps summed over the group they meet (about factor times fewer products; the float
    // sums are ordered differently). The history kept is the raised stream, as vDSP_firProcess
    // keeps it, so both calls can follow each other. out must not overlap in.
    void vDSP_firProcessRepeated(const float* in, float* out, int n, int factor)
    {
        // The last call took a short form on the live base-rate line at this factor and nothing
        // came between: the same form again.
        if (m_upF == factor && n <= 32) {
            (this->*m_upRun)(in, out, n);
            return;
        }
        repeatedAny(in, out, n, factor);
    }

    // vDSP_firProcessRepeated on two filters (the two channels of one section, one table), as
    // a's call then b's; 16-sample calls on the short forms go together, as keepLastTwin: the
    // fused ones in sixteen lanes (at factor 2 32-sample calls too) and at factor 2 in eight, the
    // plain ones at factor 2.
    static void repeatedTwin(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                             float* outB, int n, int factor)
    {
        if ((s_wide || !a.m_fused || (factor == 2 && n == 16)) && (n == 16 || n == 32) && a.m_upF == factor &&
            b.m_upF == factor &&
            twinRepeated(a, inA, outA, b, inB, outB, n, factor))
            return;
        a.vDSP_firProcessRepeated(inA, outA, n, factor);
        b.vDSP_firProcessRepeated(inB, outB, n, factor);
    }

    void clearHistory();

    // Fused multiply-adds for the three filter calls, where the processor has AVX2 and FMA
    // (checked once at load; elsewhere the call keeps the plain sums). Each output is summed in
    // one fixed order whatever the block length, with one rounding per tap instead of two:
    // measured against a double-precision filter it is at least as close as the plain sums.
    // Off by default, so owners that need the plain bits keep them.
    void setFused(bool on)
    {
        m_fused = on && fusedAvailable();
        forgetShortWays();
    }
    bool isFused() const { return m_fused; }
    static bool fusedAvailable();
    // The sums sixteen lanes wide where the processor has AVX-512 (on by default there), plain
    // and fused: the same operations per output, so the same bits. setWide(false) keeps eight
    // lanes, for tests.
    static bool wideAvailable();
    static void setWide(bool on);

    int getFactor() const { return m_factor; }
    int getTaps() const { return m_taps; }
    const float* getCoefficients() const { return m_coefs; }
    const char* getTableName() const { return m_name; }

    static constexpr int kChunk = 1024;

private:
    void select(const AntiAliasFir::Table* t);
    void makePhases(int factor);
    void makeFusedUp(int factor);
    void repeatedFused(const float* in, float* out, int n, int factor);
    void keepLastAny(const float* in, float* out, int n, int factor);
    void repeatedAny(const float* in, float* out, int n, int factor);
    // Every call but the short ways taken again: those ways are not known to hold any more.
    void forgetShortWays()
    {
        m_steadyLive = false;
        m_shortF = 0;
        m_upF = 0;
        m_upCarryLive = false;
        m_dnCarryLive = false;
    }
    void keepLastLines(const float* in, float* out, int n, int factor);
    bool keepLastSteady(const float* in, float* out, int n);
    void keepLastSteadyRun(const float* in, float* out, int n);
    // keepLastSteadyRun's split before the sums (returns group 0 of the lines) and its state after
    // (at: the slot of m_acc the vectors left in flight start at).
    const float* steadySplit(const float* in, int n);
    void steadyKeep(int n, int at = 0);
    // setWide's choice, read where the twin ways are chosen (the fused ones run only in sixteen lanes).
    static bool s_wide;
    static bool twinRepeated(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                             float* outB, int n, int factor);
    static bool twinShortKept(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                              float* outB, int n);
    static bool twinShortFused(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                               float* outB, int n);
    static bool twinShortFused8(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                                float* outB, int n);
    static bool twinShortPlain(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                               float* outB, int n);
    static bool twinRepeatedFused(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                                  float* outB, int n, int factor);
    static bool twinRepeatedFused8(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                                   float* outB, int n, int factor);
    static bool twinRepeatedPlain(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                                  float* outB);
    static bool twinSteadyRun(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                              float* outB, int n);
    static bool twinSteadyRun8(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                               float* outB, int n);
    void keepLastShort(const float* in, float* out, int n, int factor);
    template <int F>
    void keepLastShortOne(const float* in, float* out, int n);
    // The sixteen-lane carried forms of the factor-2 16-sample calls (false: not this call's form).
    bool repeatedCarried2(const float* in, float* out);
    bool keptCarried2(const float* in, float* out);
    // The same sums in eight lanes (88.2 and 96 kHz, one channel's call).
    bool keptCarried8(const float* in, float* out);
    // Wide: where the sixteen-lane forms run, a call with a rest takes them.
    template <int F, bool Wide>
    void keepLastShortPlainOne(const float* in, float* out, int n);
    // The one-chunk short calls' split into the phase lines (returns the first group's line) and
    // their state after the sums.
    const float* shortOneSplit(const float* in, int n, int F);
    void shortOneKeep(int F, int groups);
    void rebuildLines(int factor);
    void roomInLine(int m, int hist);
    void roomInLines(int groups, int F, int stride, int keep);
    void makeUpRows(int factor);
    void repeatedPlain(const float* in, float* out, int n, int factor);
    template <int F, class Kernel>
    void repeatedOne(const float* in, int n, Kernel&& kernel);
    template <int F>
    void repeatedShort(const float* in, float* out, int n);
    // Wide: where the sixteen-lane forms run, a call with a rest takes them.
    template <int F, bool Wide>
    void repeatedShortPlain(const float* in, float* out, int n);
    void settleLine();

    static constexpr int kMaxPhaseFactor = 8;
    static constexpr int kLongRun = 1 << 30;
    // Samples kept before the history when the line moves back (the fused repeated path reads
    // up to factor - 1 of them).
    static constexpr int kLead = 8;

    const float* m_coefs = nullptr;
    float m_reversed[AntiAliasFir::kMaxTaps] = {}; // the taps newest input first, as the sums use them
    const char* m_name = "";
    int m_taps = 0;
    int m_factor = 2;
    // The history (taps - 1 samples) followed by new input; moved back to the front only when
    // full, so a call copies nothing but its own input.
    float m_line[2 * kChunk + AntiAliasFir::kMaxTaps] = {};
    int m_pos = 0; // where the next input goes
    // The window of one piece split into its factor phases, so the kept outputs read each
    // phase contiguously.
    float m_phases[2 * kChunk + AntiAliasFir::kMaxTaps + 16] = {};
    // The repeated path: the summed taps of each phase (phase r from m_groupStart[r], oldest
    // input first), made for m_groupFactor (0: none yet), and the base-rate window of a piece.
    float m_groups[AntiAliasFir::kMaxTaps + 2 * kMaxPhaseFactor] = {};
    int m_groupStart[kMaxPhaseFactor + 1] = {};
    int m_groupFactor = 0;
    float m_base[kChunk + AntiAliasFir::kMaxTaps + 2] = {};
    // The last m_run raised samples of the history are constant over aligned groups of
    // m_runFactor (0: the history is all zeros, constant for any factor).
    int m_runFactor = 0;
    int m_run = 0;
    bool m_fused = false;
    // The fused repeated path: lane l of vector e holds the summed tap of phase l mod factor met
    // e groups after the oldest (0 where the phase is shorter), for m_fusedFactor (0: none).
    int m_fusedFactor = 0;
    int m_fusedRows = 0;
    alignas(32) float m_fusedUp[8 * (AntiAliasFir::kMaxTaps / 2 + 2)] = {};
    // Read offsets into the phase split, for calls that end inside a group.
    int m_keepOffs[AntiAliasFir::kMaxTaps] = {};
    // The fused way down keeps the raised stream split into its phases as it arrives: line r
    // (m_lines + r * m_lineStride) holds the samples of phase r, the next group at m_linePos.
    // So a call splits only its own input, not the whole window again. m_lineFactor 0: the lines
    // do not follow the history (another call or a clear came between), rebuilt from m_line.
    static constexpr int kLineSpace = 2 * kChunk + AntiAliasFir::kMaxTaps + 64;
    alignas(32) float m_lines[kLineSpace] = {};
    int m_lineFactor = 0;
    bool m_lineFused = false; // the sums the lines were built for (the schedule is fused only)
    int m_lineStride = 0;
    // Fixed for a table and factor, set as the lines are built: positions kept behind the next
    // group, where a call's first output reads (line m_lineS0 at m_linePos0 from its first new
    // group), and the raised samples per piece.
    int m_lineKeep = 0, m_linePos0 = 0, m_lineS0 = 0, m_linePiece = 0;
    int m_linePos = 0;
    // Its schedule (keepLastLines): groups taken in since the lines were built, the next group
    // to give out, the next step, and the partial sums of the vectors in flight, m_lo .. m_hi
    // (vector V at m_acc + 8 (V - m_accBase); at most L / 16 + 2 are in flight, moved back to
    // the front when the store is full).
    static constexpr int kRing = 32;
    long long m_groupsIn = 0, m_emitted = 0, m_step = 0, m_lo = 0, m_hi = 0, m_accBase = 0;
    bool m_schedLive = false; // false: keepLastShort ran since the schedule's last step
    // true: the last call ran keepLastSteady's spans and no other call came since; a call of
    // whole spans up to m_steadyMax raised samples takes them again.
    bool m_steadyLive = false;
    int m_steadyMax = 0;
    // Set when the last call took one of keepLastShort's one-chunk forms at factor m_shortF
    // (0: none) with nothing since; m_shortRun takes it again for calls up to m_shortMax.
    typedef void (FiltAliasing::*ShortRun)(const float*, float*, int);
    int m_shortF = 0;
    int m_shortMax = 0;
    ShortRun m_shortRun = nullptr;
    // The same for the repeated path's short forms (m_upF 0: none).
    int m_upF = 0;
    ShortRun m_upRun = nullptr;
    // The fused factor-2 16-sample up call, twin or not (88.2 and 96 kHz): the next such call's chains
    // over their first rows (those that meet only samples already in), phase r at 16 r. A cache:
    // taken only by the next such call with the base-rate line where this one left it
    // (m_upCarryPos) and nothing between.
    alignas(64) float m_upCarry[32] = {};
    bool m_upCarryLive = false;
    int m_upCarryPos = 0;
    // The same for the fused factor-2 16-group kept call, twin or not (88.2 and 96 kHz): the next
    // call's chain over its first taps, valid with the lines where this one left them
    // (m_dnCarryPos) and nothing between.
    alignas(64) float m_dnCarry[16] = {};
    bool m_dnCarryLive = false;
    int m_dnCarryPos = 0;
    // Calls of at least this many kept outputs take keepLastShort's tiles.
    static constexpr int kTileGroups = 64;
    alignas(32) float m_acc[8 * kRing] = {};
    // Each reversed tap in eight lanes, so a step reads its tap as one vector (the table's,
    // shared by every filter of that table).
    const float* m_tapLanes = nullptr;
    // The plain repeated path at factors 2 and 4: the summed taps by rows of age (row j meets
    // the input E - 1 - j base samples back, lane r for phase r; row 0 only for the first
    // m_upRows0 phases), made for m_upFactor (0: none), and the base-rate input kept as it
    // arrives (the next sample at m_basePos; m_baseFactor 0: rebuilt from the raised history).
    float m_upRows[AntiAliasFir::kMaxTaps + 2 * kMaxPhaseFactor] = {};
    int m_upRowCount = 0;
    int m_upRows0 = 0;
    int m_upFactor = 0;
    // The same rows with each tap in eight lanes (factor 4; shared by the table's filters), or
    // null; the table's index.
    const float* m_upLanes = nullptr;
    int m_table = 0;
    float m_baseLine[2 * kChunk + AntiAliasFir::kMaxTaps] = {};
    int m_basePos = 0;
    int m_baseFactor = 0;
    // The repeated and kept paths leave m_line behind: 1, its newest samples are the base-rate
    // line's (each m_lazyF times); 2, they are in the phase lines (stride m_lazyStride). 0: m_line
    // holds the raised history. settleLine writes it back before anything reads it.
    int m_lazy = 0;
    int m_lazyF = 0, m_lazyStride = 0;
};
