#pragma once
// A bank of filter slots, as the second engine's knob-driven stages build their voicings:
// a one-pole high-pass and low-pass and up to eight biquad slots, each switched on or off,
// and a section gain; with the piecewise-linear breakpoint law their tables use.
#include <algorithm>
#include <cstdint>
#include <xmmintrin.h>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/amps_designer/DesignerCascade.h"

namespace Designer {

enum SlotType { kPeak = 0, kLowShelf = 1, kHighShelf = 2, kLowPass = 3, kHighPass = 4 };

class SlotBank {
public:
    static constexpr int kMaxSlots = 8;
    SlotBank() = default;
    // The cascade's lists point into the bank itself.
    SlotBank(const SlotBank&) = delete;
    SlotBank& operator=(const SlotBank&) = delete;
    // Stores a slot and designs it with the call of its type; another type only sets the flag.
    void setSlot(int k, float gainDb, float hz, float q, int type, bool on) {
        if (k < 0 || k >= kMaxSlots) return;
        FiltBiquad& f = m_bq[k];
        switch (type) {
        case kPeak: f.setPK(gainDb, hz, q); break;
        case kLowShelf: f.setLS(gainDb, hz, q); break;
        case kHighShelf: f.setHS(gainDb, hz, q); break;
        case kLowPass: f.setLP(gainDb, hz, q); break;
        case kHighPass: f.setHP(gainDb, hz, q); break;
        default: break;
        }
        m_on[k] = on;
        stale();
        // The slots that are on, listed once here rather than searched or gathered on every block.
        m_count = 0;
        for (int j = 0; j < kMaxSlots; ++j)
            if (m_on[j]) {
                m_filters[m_count] = &m_bq[j];
                m_rows[m_count++] = &m_history[j];
            }
    }
    void setHPF(float hz, bool on) {
        m_hp.setHPF(hz);
        m_hpOn = on;
    }
    void setLPF(float hz, bool on) {
        m_lp.setLPF(hz);
        m_lpOn = on;
    }
    // Every slot a flat 100 Hz peak and off, the one-poles at 10 Hz and 10 kHz and off, gain 1.
    void flat(float lowPassHz = 10000.f) {
        setHPF(10.f, false);
        setLPF(lowPassHz, false);
        for (int k = 0; k < kMaxSlots; ++k) setSlot(k, 0.f, 100.f, 0.7f, kPeak, false);
        gain = 1.f;
    }
    // In place: the one-poles (low-pass first unless highPassFirst), the slots in order, the gain.
    void process(float* x, int n, bool highPassFirst = false, bool applyGain = false) {
        onePoles(x, n, highPassFirst);
        // The slots that are on as one cascade: fewer passes, the same sums in the same order.
        packed();
        runLanes(m_lanes, x, n);
        finish(x, n, applyGain);
    }
    // a.process(xa, n, ...) and b.process(xb, n, ...) with the two cascades side by side.
    static void processPair(SlotBank& a, float* xa, SlotBank& b, float* xb, int n, bool highPassFirst = false,
                            bool applyGain = false) {
        a.onePoles(xa, n, highPassFirst);
        b.onePoles(xb, n, highPassFirst);
        a.packed();
        b.packed();
        runLanesPairReady(a.m_lanes, xa, b.m_lanes, xb, n);
        a.finish(xa, n, applyGain);
        b.finish(xb, n, applyGain);
    }
    // processPair(a, xa, b, xb, ...) then processPair(c, xc, d, xd, ...), the four cascades in one
    // wavefront where runLanesQuad or runLanesTwoPairs takes them.
    static void processQuad(SlotBank& a, float* xa, SlotBank& b, float* xb, SlotBank& c, float* xc, SlotBank& d,
                            float* xd, int n, bool highPassFirst, bool applyGain) {
        a.onePoles(xa, n, highPassFirst);
        b.onePoles(xb, n, highPassFirst);
        c.onePoles(xc, n, highPassFirst);
        d.onePoles(xd, n, highPassFirst);
        a.packed();
        b.packed();
        c.packed();
        d.packed();
        if (!runLanesQuad(a.m_lanes, xa, b.m_lanes, xb, c.m_lanes, xc, d.m_lanes, xd, n) &&
            !runLanesTwoPairs(a.m_lanes, xa, b.m_lanes, xb, c.m_lanes, xc, d.m_lanes, xd, n)) {
            runLanesPairReady(a.m_lanes, xa, b.m_lanes, xb, n);
            runLanesPairReady(c.m_lanes, xc, d.m_lanes, xd, n);
        }
        a.finish(xa, n, applyGain);
        b.finish(xb, n, applyGain);
        c.finish(xc, n, applyGain);
        d.finish(xd, n, applyGain);
    }
    // xa copied into xc and xb into xd, then processQuad(a, xa, b, xb, c, xc, d, xd, ...). Where no
    // one-poles run and runLanesTwoPairs takes them, c and d read xa and xb first and a and b then
    // run in place, in one front and with no copies.
    static void processFork(SlotBank& a, float* xa, SlotBank& b, float* xb, SlotBank& c, float* xc, SlotBank& d,
                            float* xd, int n, bool highPassFirst, bool applyGain) {
        if (!cascadeWide && !a.m_hpOn && !a.m_lpOn && !b.m_hpOn && !b.m_lpOn && !c.m_hpOn && !c.m_lpOn && !d.m_hpOn &&
            !d.m_lpOn) {
            a.packed();
            b.packed();
            c.packed();
            d.packed();
            if (runLanesTwoPairs(c.m_lanes, xc, d.m_lanes, xd, a.m_lanes, xa, b.m_lanes, xb, n, xa, xb)) {
                a.finish(xa, n, applyGain);
                b.finish(xb, n, applyGain);
                c.finish(xc, n, applyGain);
                d.finish(xd, n, applyGain);
                return;
            }
        }
        std::copy(xa, xa + n, xc);
        std::copy(xb, xb + n, xd);
        processQuad(a, xa, b, xb, c, xc, d, xd, n, highPassFirst, applyGain);
    }
    // processPair(a, xa, b, xb, n) then processPair(a2, xa, b2, xb, n, false, applyGain), the
    // second banks' sections after the first's in one wavefront where runLanesChainPair or runLanesChain
    // takes them and the second banks' one-poles are off (nothing runs between the two cascades).
    // With fromA and fromB, as if they were copied into xa and xb first.
    static void processChainPair(SlotBank& a, SlotBank& a2, float* xa, SlotBank& b, SlotBank& b2, float* xb, int n,
                                 bool applyGain, const float* fromA = nullptr, const float* fromB = nullptr) {
        if (fromA) {
            // The first cascades read the input where nothing runs before them (and the
            // sixteen-lane front, which has no such input, is not on).
            if (!cascadeWide && !a.m_hpOn && !a.m_lpOn && !b.m_hpOn && !b.m_lpOn && !a2.m_hpOn && !a2.m_lpOn &&
                !b2.m_hpOn && !b2.m_lpOn) {
                a.packed();
                b.packed();
                a2.packed();
                b2.packed();
                if (runLanesChain(a.m_lanes, a2.m_lanes, xa, b.m_lanes, b2.m_lanes, xb, n, fromA, fromB)) {
                    a2.finish(xa, n, applyGain);
                    b2.finish(xb, n, applyGain);
                    return;
                }
            }
            std::copy(fromA, fromA + n, xa);
            std::copy(fromB, fromB + n, xb);
        }
        a.onePoles(xa, n, false);
        b.onePoles(xb, n, false);
        a.packed();
        b.packed();
        a2.packed();
        b2.packed();
        const bool between = a2.m_hpOn || a2.m_lpOn || b2.m_hpOn || b2.m_lpOn;
        if (between || !(runLanesChainPair(a.m_lanes, a2.m_lanes, xa, b.m_lanes, b2.m_lanes, xb, n) ||
                         runLanesChain(a.m_lanes, a2.m_lanes, xa, b.m_lanes, b2.m_lanes, xb, n))) {
            runLanesPairReady(a.m_lanes, xa, b.m_lanes, xb, n);
            a2.onePoles(xa, n, false);
            b2.onePoles(xb, n, false);
            runLanesPairReady(a2.m_lanes, xa, b2.m_lanes, xb, n);
        }
        a2.finish(xa, n, applyGain);
        b2.finish(xb, n, applyGain);
    }
    // Both sides of a tone chain, s[0..5) one side's banks (base, lead, split, m1, m2), s[5..10)
    // the other's: base.process(x[0], n), lead.process(x[0], n, false, true), split's the same,
    // then a copy of x[0] into x[1], m1's process on x[0] and m2's on x[1] (with their gains);
    // x[2], x[3] the other side's. Taken where runLanesSplitFork takes the cascades and nothing
    // runs between them (no one-poles after base's, lead and split at gain 1); false (nothing
    // run) otherwise.
    static bool processSplitFork(SlotBank* const (&s)[10], float* const (&x)[4], int n) {
        if (!splitShape(s) || !splitShape(s + 5)) return false;
        return processSplitShaped(s, x, n);
    }
    // Whether one side's five banks s[0..5) have processSplitFork's shape: counts 4, 2, 4, 3, 3
    // of plain sums, nothing between the cascades. It moves only with their settings.
    static bool splitShape(SlotBank* const* s) {
        constexpr int kCounts[5] = {4, 2, 4, 3, 3};
        for (int k = 0; k < 5; ++k)
            if (s[k]->m_count != kCounts[k] || s[k]->m_fused || (k && (s[k]->m_hpOn || s[k]->m_lpOn))) return false;
        return s[1]->gain == 1.f && s[2]->gain == 1.f;
    }
    // processSplitFork for banks whose owner knows both sides have the shape (splitShape).
    static bool processSplitShaped(SlotBank* const (&s)[10], float* const (&x)[4], int n) {
        if (n < 1 || !cascadeWide || !cascadeLanes) return false;
        LaneCascade* c[10];
        for (int k = 0; k < 10; ++k) {
            s[k]->packed();
            c[k] = &s[k]->m_lanes;
        }
        s[0]->onePoles(x[0], n, false);
        s[5]->onePoles(x[2], n, false);
        runLanesSplitFork(c, x, n);
        s[3]->finish(x[0], n, true);
        s[4]->finish(x[1], n, true);
        s[8]->finish(x[2], n, true);
        s[9]->finish(x[3], n, true);
        return true;
    }
    void clearState() {
        m_hp.clearState();
        m_lp.clearState();
        for (FiltBiquad& f : m_bq) f.clearState();
        for (auto& h : m_history)
            for (float& v : h) v = 0.f;
        m_repack = true; // the lane form's histories are stale: never unpacked over these
    }
    bool slotOn(int k) const { return m_on[k]; }
    // The slots' cascade takes fused sums where the machine has them (Cascade::fused).
    void setFusedSums(bool fused) {
        if (fused == m_fused) return;
        stale();
        m_fused = fused;
    }
    const FiltBiquad& slot(int k) const { return m_bq[k]; }
    float gain = 1.f;

private:
    // The running histories back to their slots before the list or the sums change; the lane
    // form is made again on the next block, so a run of settings packs once.
    void stale() {
        if (!m_repack) m_lanes.unpack(m_rows);
        m_repack = true;
    }
    void packed() {
        if (!m_repack) return;
        m_lanes.pack(m_filters, m_rows, m_count, m_fused);
        m_repack = false;
    }
    void onePoles(float* x, int n, bool highPassFirst) {
        if (highPassFirst && m_hpOn) m_hp.HPF_Process(x, x, n);
        if (m_lpOn) m_lp.LPF_Process(x, x, n);
        if (!highPassFirst && m_hpOn) m_hp.HPF_Process(x, x, n);
    }
    __attribute__((always_inline)) void finish(float* x, int n, bool applyGain) const {
        if (!applyGain || gain == 1.f) return;
        // Four at a time, each the one product (GCC -O2 leaves this loop scalar).
        const __m128 g = _mm_set1_ps(gain);
        int i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), g));
        for (; i < n; ++i) x[i] *= gain;
    }

    FiltOnePole m_hp, m_lp;
    bool m_hpOn = false, m_lpOn = false;
    FiltBiquad m_bq[kMaxSlots];
    // The slots' histories (x2, x1, y2, y1) while the list of slots that are on moves; between
    // blocks they live in the lane form.
    float m_history[kMaxSlots][4] = {};
    bool m_on[kMaxSlots] = {};
    // The slots that are on, in order, and their histories.
    const FiltBiquad* m_filters[kMaxSlots] = {};
    float (*m_rows[kMaxSlots])[4] = {};
    int m_count = 0;
    LaneCascade m_lanes;
    bool m_repack = true, m_fused = false;
};

// The value at x of a quantity given at breakpoints xs (ascending): linear between neighbours;
// outside the ends the end segments continue when `extend`, else the end values hold.
inline float breakpointValue(float x, const float* xs, const float* ys, int n, bool extend = false) {
    if (n <= 1) return ys[0];
    int i = 1;
    while (i < n - 1 && x > xs[i]) ++i;
    if (!extend) {
        if (x <= xs[0]) return ys[0];
        if (x >= xs[n - 1]) return ys[n - 1];
    }
    const float span = xs[i] - xs[i - 1];
    const float f = span != 0.f ? (x - xs[i - 1]) / span : 0.f;
    return ys[i - 1] + f * (ys[i] - ys[i - 1]);
}

} // namespace Designer
