/*
 * Runs chains of biquad sections over a block, up to four sections to a group in vector lanes, and
 * lets two signals with chains of the same shape share a pass. Cascade works straight on its
 * owner's filters and histories. LaneCascade holds a packed copy, so the order there is pack(),
 * then the run calls, then unpack(). The CPU, the chain's shape and the cascadeLanes and
 * cascadeWide settings decide between fused, plain, wide and section-by-section routes.
 */
#include "dsp/effects/amps_designer/DesignerCascade.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <immintrin.h>
#include <utility>

#include "dsp/blocks/filters/BiquadSection.h"

namespace Designer {
namespace {

// One section over the block: vDSP_process's recursion.
void sectionRun(const FiltBiquad& f, float (&h)[4], float* x, int n)
{
    // The history is held in locals for the loop and copied back after it, so the next block
    // carries on from there.
    BiquadSectionLanes<float> s{f.getB0(), f.getB1(), f.getB2(), f.getA1(), f.getA2(), h[0], h[1], h[2], h[3]};
    for (int i = 0; i < n; ++i) x[i] = s.step(x[i]);
    const float keep[4] = {s.x2, s.x1, s.y2, s.y1};
    std::copy(keep, keep + 4, h);
}

namespace plain {
#pragma GCC push_options
#pragma GCC target("avx")
// The same source is compiled twice, with CASCADE_FUSED 0 and 1; the two namespaces keep the sets
// of templates apart.
#define CASCADE_FUSED 0
#include "dsp/effects/amps_designer/DesignerCascadeWave.inc"
#undef CASCADE_FUSED
#pragma GCC pop_options
} // namespace plain

namespace fused {
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#define CASCADE_FUSED 1
#include "dsp/effects/amps_designer/DesignerCascadeWave.inc"
#undef CASCADE_FUSED
#pragma GCC pop_options
} // namespace fused

// The fused set is built for AVX2 and FMA, which a CPU without them cannot execute, so every
// choice of that set depends on this flag.
const bool g_fma = lanes::hasAvx2Fma();

// The wavefronts of one to four sections, called straight from here: a switch inside the AVX
// code would be one more call per group, as it cannot be inlined into this plain code.
using Wave = void (*)(const FiltBiquad* const*, float (*const*)[4], float*, const FiltBiquad* const*,
                      float (*const*)[4], float*, int);
constexpr Wave kPlainWaves[4] = {plain::wave<1>, plain::wave<2>, plain::wave<3>, plain::wave<4>};
constexpr Wave kFusedWaves[4] = {fused::wave<1>, fused::wave<2>, fused::wave<3>, fused::wave<4>};

using WaveLanes = void (*)(LaneCascade::Group*, float*, LaneCascade::Group*, float*, int);
constexpr WaveLanes kPlainLanes[4] = {plain::waveLanes<1>, plain::waveLanes<2>, plain::waveLanes<3>,
                                      plain::waveLanes<4>};
constexpr WaveLanes kFusedLanes[4] = {fused::waveLanes<1>, fused::waveLanes<2>, fused::waveLanes<3>,
                                      fused::waveLanes<4>};

// A group of one to four sections and the one after it, by the sums and their counts.
using ChainLanes = void (*)(LaneCascade::Group*, LaneCascade::Group*, const float*, float*, float*,
                            LaneCascade::Group*, LaneCascade::Group*, const float*, float*, float*, int);
#define CHAIN_ROW(ns, m0) {ns::chainLanes<m0, 1>, ns::chainLanes<m0, 2>, ns::chainLanes<m0, 3>, ns::chainLanes<m0, 4>}
#define CHAIN_SET(ns) {CHAIN_ROW(ns, 1), CHAIN_ROW(ns, 2), CHAIN_ROW(ns, 3), CHAIN_ROW(ns, 4)}
// Indexed by fused (0 or 1), then by both group sizes less one: six plain sections, split as 4 and
// 2, take kChains[0][3][1].
constexpr ChainLanes kChains[2][4][4] = {CHAIN_SET(plain), CHAIN_SET(fused)};
#undef CHAIN_SET
#undef CHAIN_ROW

ChainLanes chainOf(bool fusedRun, int first, int second)
{
    return kChains[fusedRun][first - 1][second - 1];
}

// One group each, all of a's sums.
bool oneGroupLike(const LaneCascade& a, const LaneCascade& c) { return c.groups == 1 && c.fusedRun == a.fusedRun; }

// sectionRun on section j of a cascade in lane form, its history kept there.
void laneSectionRun(LaneCascade& c, int j, float* x, int n)
{
    LaneCascade::Group& g = c.group[j / 4];
    const int k = j % 4;
    BiquadSectionLanes<float> s{g.c[0][k], g.c[1][k], g.c[2][k], g.c[3][k], g.c[4][k],
                                g.s[0][k], g.s[1][k], g.s[2][k], g.s[3][k]};
    for (int i = 0; i < n; ++i) x[i] = s.step(x[i]);
    g.s[0][k] = s.x2;
    g.s[1][k] = s.x1;
    g.s[2][k] = s.y2;
    g.s[3][k] = s.y1;
}

void waveGroup(bool fusedSums, int m, const FiltBiquad* const* fa, float (*const* ha)[4], float* xa,
               const FiltBiquad* const* fb, float (*const* hb)[4], float* xb, int n)
{
    (fusedSums && g_fma ? kFusedWaves : kPlainWaves)[m - 1](fa, ha, xa, fb, hb, xb, n);
}
} // namespace

void runCascade(const Cascade& c, float* x, int n)
{
    if (n < 1) return;
    for (int k = 0; k < c.count; k += 4) {
        // Six sections run as a group of four and then one of two, the first over the whole block
        // before the second starts.
        const int m = std::min(4, c.count - k);
        if (cascadeLanes) waveGroup(c.fused, m, c.filters + k, c.history + k, x, nullptr, nullptr, nullptr, n);
        else
            for (int j = 0; j < m; ++j) sectionRun(*c.filters[k + j], *c.history[k + j], x, n);
    }
}

void runCascadePair(const Cascade& a, float* xa, const Cascade& b, float* xb, int n)
{
    if (n < 1) return;
    // A shared pass needs equal counts and the same kind of sums; otherwise each signal runs on
    // its own.
    if (!cascadeLanes || a.count != b.count || a.fused != b.fused) {
        runCascade(a, xa, n);
        runCascade(b, xb, n);
        return;
    }
    for (int k = 0; k < a.count; k += 4)
        waveGroup(a.fused, std::min(4, a.count - k), a.filters + k, a.history + k, xa, b.filters + k, b.history + k, xb, n);
}

void LaneCascade::pack(const FiltBiquad* const* filters, float (*const* history)[4], int n, bool fused)
{
    // Sections beyond kMaxSections are left out, and a negative n gives an empty cascade.
    count = std::clamp(n, 0, kMaxSections);
    groups = (count + 3) / 4;
    // Settled once here; the run calls go by it and do not ask about the CPU again.
    fusedRun = fused && g_fma;
    const WaveLanes* waves = fusedRun ? kFusedLanes : kPlainLanes;
    run[0] = run[1] = nullptr;
    for (int g = 0; g < groups; ++g) run[g] = waves[std::min(4, count - 4 * g) - 1];
    // Zeroes the lanes that a short last group does not fill, so nothing from an earlier pack()
    // stays in them.
    for (Group& g : group) g = Group{};
    for (int j = 0; j < count; ++j) {
        Group& g = group[j / 4];
        const float* row = filters[j]->vecRow();
        for (int r = 0; r < 5; ++r) g.c[r][j % 4] = row[r];
        for (int r = 0; r < 4; ++r) g.s[r][j % 4] = (*history[j])[r];
    }
}

// Until this runs, the newest history is in the lanes alone. The arrays must come in the order
// given to pack(), as they are matched by index.
void LaneCascade::unpack(float (*const* history)[4]) const
{
    for (int j = 0; j < count; ++j)
        for (int r = 0; r < 4; ++r) (*history[j])[r] = group[j / 4].s[r][j % 4];
}

void runLanes(LaneCascade& c, float* x, int n)
{
    if (n < 1) return;
    // runLanesWide() may decline by returning false; x and the history must then be untouched,
    // since the routes below start from the first sample.
    if (c.groups > 1 && cascadeWide && !c.fusedRun && runLanesWide(c, x, nullptr, nullptr, n)) return;
    if (!cascadeLanes) {
        for (int j = 0; j < c.count; ++j) laneSectionRun(c, j, x, n);
        return;
    }
    if (c.groups == 2) {
        // With two groups the first is full, so the second has count - 4 sections: 7 splits into 4
        // and 3. The null pointers stand for the absent second signal.
        chainOf(c.fusedRun, 4, c.count - 4)(&c.group[0], &c.group[1], x, x, x, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, n);
        return;
    }
    // Reached with one group, or with none, when x stays as it is.
    for (int g = 0; g < c.groups; ++g) c.run[g](&c.group[g], x, nullptr, nullptr, n);
}

void runLanesPair(LaneCascade& a, float* xa, LaneCascade& b, float* xb, int n)
{
    if (n < 1) return;
    // With equal counts, run[0] differs just when one cascade is fused and the other plain, so
    // this compares the kind of sums.
    if (!cascadeLanes || a.count != b.count || a.run[0] != b.run[0]) {
        runLanes(a, xa, n);
        runLanes(b, xb, n);
        return;
    }
    if (a.groups > 1 && cascadeWide && !a.fusedRun && runLanesWide(a, xa, &b, xb, n)) return;
    if (a.groups == 2) {
        chainOf(a.fusedRun, 4, a.count - 4)(&a.group[0], &a.group[1], xa, xa, xa, &b.group[0], &b.group[1], xb, xb,
                                            xb, n);
        return;
    }
    for (int g = 0; g < a.groups; ++g) a.run[g](&a.group[g], xa, &b.group[g], xb, n);
}

// Runs a and then a2 on xa, b and then b2 on xb. On false nothing has been processed, and the
// caller has to run the cascades another way.
bool runLanesChain(LaneCascade& a, LaneCascade& a2, float* xa, LaneCascade& b, LaneCascade& b2, float* xb, int n,
                   const float* fromA, const float* fromB)
{
    // The same front as two pairs whose second pair runs on the first's buffers.
    return runLanesTwoPairs(a, xa, b, xb, a2, xa, b2, xb, n, fromA, fromB);
}

bool runLanesTwoPairs(LaneCascade& a, float* xa, LaneCascade& b, float* xb, LaneCascade& c, float* xc, LaneCascade& d,
                      float* xd, int n, const float* fromA, const float* fromB)
{
    // Comparing a with itself checks that it has exactly one group. That also shuts out empty
    // cascades, for which chainOf() would index at -1.
    if (!cascadeLanes || n < 1 || b.count != a.count || d.count != c.count || !oneGroupLike(a, a) ||
        !oneGroupLike(a, b) || !oneGroupLike(a, c) || !oneGroupLike(a, d))
        return false;
    // Without a separate source, a reads from xa and b from xb.
    chainOf(a.fusedRun, a.count, c.count)(&a.group[0], &c.group[0], fromA ? fromA : xa, xa, xc, &b.group[0],
                                          &d.group[0], fromB ? fromB : xb, xb, xd, n);
    return true;
}

} // namespace Designer
