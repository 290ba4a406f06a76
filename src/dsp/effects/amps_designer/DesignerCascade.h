#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "platform/vdsp/Lanes.h"

namespace Designer {

// Biquad cascades whose histories (x2, x1, y2, y1 per section) their owner keeps, run in place.
// Each section computes FiltBiquad::vDSP_process's recursion term for term with the filter's
// coefficients, so the same bits as FiltBiquad::vDSP_processCascade over filters holding those
// histories.
struct Cascade {
    const FiltBiquad* const* filters;
    float (*const* history)[4];
    int count;
    // Fused sums in the lanes where the machine has AVX2 and FMA (each section's older terms
    // first); the section-by-section form keeps the plain sums.
    bool fused = false;
};

// A cascade of up to eight sections held in the wavefront's lane form: each group of four
// sections' terms and histories stored term by term across the sections, zeros past the count,
// so a block reads them with one load a term instead of gathering them from every filter.
struct LaneCascade {
    static constexpr int kMaxSections = 8;
    struct alignas(32) Group {
        float c[5][4]; // b0, b1, b2, a1, a2
        float s[4][4]; // x2, x1, y2, y1
    };
    // One group's wavefront over a's group and b's (b may be null).
    using Run = void (*)(Group* a, float* xa, Group* b, float* xb, int n);
    Group group[2] = {};
    int count = 0, groups = 0;
    // Each group's wavefront, chosen when packed: plain or fused sums (as Cascade::fused).
    Run run[2] = {};
    bool fusedRun = false; // the runs take fused sums
    // filters[0..n) with their histories, as designed now; again after any of them is designed.
    void pack(const FiltBiquad* const* filters, float (*const* history)[4], int n, bool fused);
    // The histories back into the rows pack took them from.
    void unpack(float (*const* history)[4]) const;
};

// The cascades run as a wavefront in vector lanes where the machine has AVX, else section by
// section (tests turn it off to check that form; never turn it on).
inline bool cascadeLanes = lanes::hasAvx();
// Two pairs of one-group cascades in one sixteen-lane wavefront where the machine has AVX-512
// (tests turn it off to check the eight-lane form).
inline bool cascadeWide = lanes::hasAvx() && lanes::hasAvx512();

void runCascade(const Cascade& c, float* x, int n);
// Two cascades of the same count over blocks of the same length, side by side (where the
// machine has AVX, both in one register, so the two recursions share one chain of steps):
// the same bits as each run alone. Cascades of other counts run one after the other.
void runCascadePair(const Cascade& a, float* xa, const Cascade& b, float* xb, int n);

// runCascade and runCascadePair over cascades in lane form, the same bits.
void runLanes(LaneCascade& c, float* x, int n);
void runLanesPair(LaneCascade& a, float* xa, LaneCascade& b, float* xb, int n);

// runLanes(a, xa, n) (b null) or runLanesPair(a, xa, *b, xb, n) for five to eight sections of
// plain sums (b's count the same) as one sixteen-lane wavefront, both sides' groups end to end
// in the halves, where cascadeWide; false (nothing run) otherwise. The same bits.
bool runLanesWide(LaneCascade& a, float* xa, LaneCascade* b, float* xb, int n);

// runLanesPair with its common case here: two cascades taking the same wavefronts go straight
// to them, at short blocks the glue of a call is a good part of the filter.
inline void runLanesPairReady(LaneCascade& a, float* xa, LaneCascade& b, float* xb, int n)
{
    // None or one group straight to its wavefront; two (a sixteen-lane front where the machine
    // has one) out of line, so this stays small enough to inline.
    if (n > 0 && cascadeLanes && a.groups <= 1 && a.count == b.count && a.run[0] == b.run[0]) {
        if (a.groups) a.run[0](&a.group[0], xa, &b.group[0], xb, n);
        return;
    }
    runLanesPair(a, xa, b, xb, n);
}

// runLanesPair(a, xa, b, xb, n) and runLanesPair(c, xc, d, xd, n) as one sixteen-lane wavefront,
// where cascadeWide and all four hold one group of the same count with plain sums; false
// (nothing run) otherwise. The same bits.
bool runLanesQuad(LaneCascade& a, float* xa, LaneCascade& b, float* xb, LaneCascade& c, float* xc, LaneCascade& d,
                  float* xd, int n);

// runLanesPair(a, xa, b, xb, n) then runLanesPair(a2, xa, b2, xb, n) as one sixteen-lane
// wavefront of both sides' sections end to end, where cascadeWide, a and b hold four sections
// and a2 and b2 one to four, of the same count, all with plain sums; false (nothing run)
// otherwise. The same bits.
bool runLanesChainPair(LaneCascade& a, LaneCascade& a2, float* xa, LaneCascade& b, LaneCascade& b2, float* xb, int n);

// runLanesPair(a, xa, b, xb, n) then runLanesPair(a2, xa, b2, xb, n) as one eight-lane front,
// the second cascades' sections taking over the lanes as the first's finish, where cascadeLanes
// and all four hold one group, a and b of one count, a2 and b2 of one count, all with a's sums;
// false (nothing run) otherwise. The same bits. With fromA and fromB, a and b take their input
// from there (as if copied into xa and xb first).
bool runLanesChain(LaneCascade& a, LaneCascade& a2, float* xa, LaneCascade& b, LaneCascade& b2, float* xb, int n,
                   const float* fromA = nullptr, const float* fromB = nullptr);
// runLanesPair(a, xa, b, xb, n) then runLanesPair(c, xc, d, xd, n) the same way, as where
// runLanesChain takes them (fromA and fromB as there).
bool runLanesTwoPairs(LaneCascade& a, float* xa, LaneCascade& b, float* xb, LaneCascade& c, float* xc, LaneCascade& d,
                      float* xd, int n, const float* fromA = nullptr, const float* fromB = nullptr);

// Both sides of a split chain, c[0..5) one side's cascades, c[5..10) the other's: base (four
// sections), lead (two) and split (four) in place on x[0], then the split's output through m1
// (three sections) in place on x[0] and through m2 (three) into x[1]; x[2], x[3] the other
// side's. Two sixteen-lane fronts, the same bits as the cascades one by one; only where
// cascadeWide and every cascade holds that many sections with plain sums.
void runLanesSplitFork(LaneCascade* const (&c)[10], float* const (&x)[4], int n);

} // namespace Designer
