/*
 * Runs a feedback delay whose read distance glides towards a target, with playback filters, chosen
 * by the variant, inside the loop. The sample path writes the input plus the last output, reads,
 * filters and keeps the result for the next write. The block paths split this into reads, filters
 * and writes over a whole block, which holds only while no read reaches the block's own writes;
 * otherwise they fall back to the sample path. Four or eight Echorec heads can share one loop, in
 * vector lanes where the machine has them. Each path stores delay, filter memories, write position
 * and last output back into the line, so paths can change from block to block.
 */
#include "dsp/effects/delay/TapeDelayLine.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/LibCommon.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

namespace DelayFx {

uint32_t nextGeneratorSerial() { return DSPLib::ChannelScope::nextSource(); }

// The glide factor sets how slowly the delay follows its target: at 0.001 about 37 percent of a
// jump is left after 1000 samples, at 1e-5 after 100000, roughly 2 seconds at 48 kHz.
TapeDelayLine::TapeDelayLine(Variant v, int capacity)
    : m_variant(v), m_glide(v == Variant::Ruve || v == Variant::RuveTone ? 0.001 : 1e-5) {
    // At least 4 samples, so the largest delay, m_len - 2, stays positive.
    m_tape.resizeTo(std::max(capacity, 4));
    m_len = m_tape.count;
    // Has to precede designFilters(), which reads m_lowpassHz.
    if (v == Variant::Echorec) {
        targetDelay = 1000.f;
        m_lowpassHz = 1500.f;
    }
    designFilters();
}

// Keeps the frequency as well, because designFilters() rebuilds the low-pass from it.
void TapeDelayLine::setLowpass(float hz) {
    m_lowpassHz = hz;
    m_lp.setLPF(hz);
}

void TapeDelayLine::designFilters() {
    switch (m_variant) {
    case Variant::Ruve: break;
    case Variant::RuveTone: m_lp.setLPF(m_lowpassHz); break;
    case Variant::Zede2:
        m_lp.setLPF(m_lowpassHz);
        m_hp.setHPF(199.99f);
        m_shelf.setHS(-1.f, 100.f, 4.f);
        m_peak1.setPK(-12.f, 13000.f, 1.f);
        m_peak2.setPK(1.6f, 1300.f, 0.25f);
        break;
    case Variant::Echorec:
        m_lp.setLPF(m_lowpassHz);
        m_hp.setHPF(100.f);
        m_peak1.setPK(1.f, 800.f, 0.7f);
        break;
    }
}

// The reference for the block paths: Reader::step, finishBlock and the lanes repeat this
// arithmetic operation by operation, so a change here has to be made there too.
float TapeDelayLine::tick(float x) {
    const double maxDelay = double(m_len - 2);
    currentDelay += (double(targetDelay) + double(modulation) - currentDelay) * m_glide;
    // Ends the approach, which would otherwise only creep closer. The distance is measured to the
    // target without the modulation.
    if (std::fabs(double(targetDelay) - currentDelay) < 1e-5) currentDelay = targetDelay;
    currentDelay = std::clamp(currentDelay, 0.0, maxDelay);
    double r;
    float y;
    if (m_variant == Variant::Ruve || m_variant == Variant::RuveTone) {
        // These two variants form the sum in double and read through readInterp, unlike the float
        // arithmetic below, which is the one the block passes repeat.
        m_tape[m_write] = float(double(x) + double(feedback) * double(lastOutput));
        if (++m_write >= m_len) m_write = 0;
        y = readInterp(m_tape.data, m_len, m_write, currentDelay);
        if (m_variant == Variant::RuveTone) y = lowpass(y);
    } else {
        m_tape[m_write] = x + feedback * lastOutput;
        if (++m_write >= m_len) m_write = 0;
        // The write index has already advanced. With a tape of 100, a write at 10 and a delay of
        // 20.25, r is 11 - 20.25 + 100 = 90.75, which blends a quarter of sample 90 with three
        // quarters of sample 91.
        r = double(m_write) - currentDelay;
        if (r < 0.0) r += double(m_len);
        int j = floorIndex(r);
        float f = 0.f;
        // Adding the length to a tiny negative r can round to m_len itself; that is sample 0 with
        // no fraction.
        if (j >= m_len) j = 0;
        else f = float(r - double(j));
        if (j < 0) j = 0;
        const int j1 = j + 1 >= m_len ? 0 : j + 1;
        y = (1.f - f) * m_tape[j] + f * m_tape[j1];
        // The filtered result becomes lastOutput and returns to the tape, so each repeat passes
        // the filters once more.
        y = highpass(lowpass(y));
        if (m_variant == Variant::Zede2) {
            y = m_shelf.tick(y);
            y = m_peak1.tick(y);
            y = m_peak2.tick(y);
        } else {
            y = m_peak1.tick(y);
        }
    }
    lastOutput = flush(y);
    return lastOutput;
}

// The glide and the interpolated read of one head over a block pass, in locals.
struct TapeDelayLine::Reader {
    // cd is the gliding delay and goal the target plus modulation. Only cd and w change, and only
    // in this copy: the caller has to store cd back, while writeBlock() moves the line's own write
    // position.
    double cd, goal, target, maxDelay, glide;
    int w, len;
    const float* tape;

    explicit Reader(const TapeDelayLine& t)
        : cd(t.currentDelay), goal(double(t.targetDelay) + double(t.modulation)), target(double(t.targetDelay)),
          maxDelay(double(t.m_len - 2)), glide(t.m_glide), w(t.m_write), len(t.m_len), tape(t.m_tape.data) {}

    float step() {
        cd += (goal - cd) * glide;
        if (std::fabs(target - cd) < 1e-5) cd = target;
        cd = std::clamp(cd, 0.0, maxDelay);
        // Stands for the write that tick() makes before it reads, so sample i of the block sees
        // the same write position as in the sample loop.
        if (++w >= len) w = 0;
        double r = double(w) - cd;
        if (r < 0.0) r += double(len);
        int j = floorIndex(r);
        float f = 0.f;
        if (j >= len) j = 0;
        else f = float(r - double(j));
        if (j < 0) j = 0;
        const int j1 = j + 1 >= len ? 0 : j + 1;
        return (1.f - f) * tape[j] + f * tape[j1];
    }
};

bool TapeDelayLine::blockPassFits(int n) const {
    // While every read of the block lies behind the block's own writes (the delay glides
    // monotonically between where it is and where it goes, and stays clear of both ends of the
    // tape), the reads, the playback filters and the writes run as three passes over the block,
    // with the same arithmetic as the sample loop.
    const double target = double(targetDelay), goal = target + double(modulation);
    // The target counts next to the goal because the snap can land on it even when modulation
    // moves the goal away.
    const double lo = std::min({currentDelay, target, goal}), hi = std::max({currentDelay, target, goal});
    const bool filtered = m_variant == Variant::Echorec || m_variant == Variant::Zede2;
    // For a block of 64 on a tape of 48000 the delay has to stay above 67 and below 47932. The
    // margins cover the advanced write index and the second sample of the interpolation.
    return filtered && lo > double(n) + 3.0 && hi < double(m_len - n) - 4.0;
}

// Expects the raw reads in y and replaces them with the filtered output; x is only needed for the
// write at the end.
void TapeDelayLine::finishBlock(const float* x, float* y, int n) {
    // The playback filters of a sample in one loop with their memories in locals: each filter's
    // arithmetic as in tick(), the recursions of neighbouring filters overlapping.
    const float lb0 = m_lp.getB0(), la1 = m_lp.getA1(), hc = m_hp.getHpCoef();
    float ly = m_lpY, hx = m_hpX, hy = m_hpY;
    auto p1 = TickRun::of(m_peak1);
    if (m_variant == Variant::Zede2) {
        auto shelf = TickRun::of(m_shelf), p2 = TickRun::of(m_peak2);
        for (int i = 0; i < n; ++i) {
            ly = lb0 * y[i] - la1 * ly;
            // The high-pass needs the previous low-pass output, so hx is updated only afterwards.
            // With hc = 0.9 a step from 0 to 1 gives 0.9, then 0.81, and dies away.
            hy = hc * (hy + ly - hx);
            hx = ly;
            y[i] = flush(p2(p1(shelf(hy))));
        }
        // The runs work on copies of the filter memories; without keep() the next block would
        // start from stale ones.
        shelf.keep(m_shelf);
        p2.keep(m_peak2);
    } else {
        for (int i = 0; i < n; ++i) {
            ly = lb0 * y[i] - la1 * ly;
            hy = hc * (hy + ly - hx);
            hx = ly;
            y[i] = flush(p1(hy));
        }
    }
    p1.keep(m_peak1);
    m_lpY = ly;
    m_hpX = hx;
    m_hpY = hy;
    writeBlock(x, y, n);
}

// Stores x[i] plus feedback times y[i - 1], the output one sample earlier, as tick() does. y has
// to hold the finished, filtered output, and neither buffer may overlap the tape.
void TapeDelayLine::writeBlock(const float* x, const float* y, int n) {
    float* const tape = m_tape.data;
    float last = lastOutput;
    const float fb = feedback;
    int wr = m_write;
    // In runs up to the tape's end, four at a time within a run (the same sum per sample).
    for (int i = 0; i < n;) {
        // With a tape of 100, a write at 98 and 5 samples, the runs are 2 and then 3 from index 0.
        const int run = std::min(n - i, m_len - wr);
        float* __restrict t = tape + wr;
        const float* __restrict xs = x + i;
        const float* __restrict ys = y + i;
        // The first sample of a run takes its feedback from the previous run or block, so it stays
        // outside the lane loop.
        t[0] = xs[0] + fb * last;
        lanes::each(run - 1, [&](int j, auto tag) {
            using T = decltype(tag);
            lanes::put(t + 1 + j, lanes::get<T>(xs + 1 + j) + fb * lanes::get<T>(ys + j));
        });
        last = ys[run - 1];
        i += run;
        wr += run;
        if (wr >= m_len) wr = 0;
    }
    m_write = wr;
    lastOutput = last;
}

// In the block path y is filled before x is read for the writes, so the two have to be separate
// buffers.
void TapeDelayLine::process(const float* x, float* y, int n) {
    if (!blockPassFits(n)) {
        for (int i = 0; i < n; ++i) y[i] = tick(x[i]);
        return;
    }
    Reader r(*this);
    for (int i = 0; i < n; ++i) y[i] = r.step();
    currentDelay = r.cd;
    finishBlock(x, y, n);
}

namespace {
// Compiler vector types with four lanes each, so a conversion between them keeps every head in its
// lane.
typedef double D4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
typedef long long L4 __attribute__((vector_size(32)));
typedef int I4 __attribute__((vector_size(16)));

} // namespace

// Four heads of a block pass, one to a lane: the glide and read, the one-poles and the peak.
struct TapeDelayLine::HeadLanes {
    // The write index and length are held as doubles, which represent these integers exactly, so
    // they compare with the delay without conversions.
    double cd[4], goal[4], target[4], maxDelay[4], glide[4], w[4], len[4];
    const float* tape[4];
    float lb0[4], la1[4], hc[4], ly[4], hx[4], hy[4];
    float b0[4], b1[4], b2[4], a1[4], a2[4];
    double s1[4], s2[4];
};

namespace {
using HeadLanes = TapeDelayLine::HeadLanes;

// Copies through memcpy because the arrays carry no vector alignment; the array has to be exactly
// as large as V.
template <class V, class A> __attribute__((target("avx2"), always_inline)) inline V ld(const A& a) {
    V v;
    std::memcpy(&v, a, sizeof v);
    return v;
}
template <class V, class A> __attribute__((target("avx2"), always_inline)) inline void st(A& a, const V& v) { std::memcpy(a, &v, sizeof v); }

// Reader::step, the one-poles, FiltBiquad::tick and flush of four heads, each lane with its
// head's scalar operations in their order (the read index stays in [0, len], so the INT_MIN
// guard of floorIndex never applies).
struct Lanes4 {
    // The delay, read position and peak memories run in double and the audio in float, the same
    // split as in the scalar code.
    D4 cd, w, goal, target, maxDelay, glide, len, a1, a2, s1, s2;
    F4 ly, hx, hy, lb0, la1, hc, b0, b1, b2;
    const float* tape[4];

    __attribute__((target("avx2"), always_inline)) inline void load(const HeadLanes& h) {
        cd = ld<D4>(h.cd);
        w = ld<D4>(h.w);
        goal = ld<D4>(h.goal);
        target = ld<D4>(h.target);
        maxDelay = ld<D4>(h.maxDelay);
        glide = ld<D4>(h.glide);
        len = ld<D4>(h.len);
        ly = ld<F4>(h.ly);
        hx = ld<F4>(h.hx);
        hy = ld<F4>(h.hy);
        lb0 = ld<F4>(h.lb0);
        la1 = ld<F4>(h.la1);
        hc = ld<F4>(h.hc);
        b0 = ld<F4>(h.b0);
        b1 = ld<F4>(h.b1);
        b2 = ld<F4>(h.b2);
        a1 = __builtin_convertvector(ld<F4>(h.a1), D4);
        a2 = __builtin_convertvector(ld<F4>(h.a2), D4);
        s1 = ld<D4>(h.s1);
        s2 = ld<D4>(h.s2);
        for (int k = 0; k < 4; ++k) tape[k] = h.tape[k];
    }
    // Writes back only what step() changes and the lines need. The advanced w is left out because
    // writeBlock() moves each line's own position.
    __attribute__((target("avx2"), always_inline)) inline void store(HeadLanes& h) const {
        st(h.cd, cd);
        st(h.ly, ly);
        st(h.hx, hx);
        st(h.hy, hy);
        st(h.s1, s1);
        st(h.s2, s2);
    }
    __attribute__((target("avx2"), always_inline)) inline F4 step() {
        const D4 zero = {0.0, 0.0, 0.0, 0.0}, one = {1.0, 1.0, 1.0, 1.0};
        const L4 absMask = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
        const I4 absMaskF = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
        cd = cd + (goal - cd) * glide;
        // Clearing the sign bit gives the absolute value, as fabs does in the scalar step.
        const D4 dist = D4(L4(target - cd) & absMask);
        cd = dist < 1e-5 ? target : cd;
        // Tests in the order of std::clamp, lower bound first.
        cd = cd < zero ? zero : (maxDelay < cd ? maxDelay : cd);
        w = w + one;
        w = w >= len ? zero : w;
        D4 r = w - cd;
        r = r < zero ? r + len : r;
        // Floor without a floor instruction: the conversion cuts towards zero, and a result above
        // r is lowered by one. 90.75 stays 90, while -0.25 would go from 0 to -1.
        const D4 t = __builtin_convertvector(__builtin_convertvector(r, I4), D4);
        D4 j = t > r ? t - one : t;
        const L4 past = j >= len;
        const F4 frac = __builtin_convertvector(r - j, F4);
        // Comparison lanes are 0 or -1, and narrowing to int keeps them so, which lets the double
        // test select float lanes.
        const F4 f = __builtin_convertvector(past, I4) ? F4{} : frac;
        j = past ? zero : j;
        j = j < zero ? zero : j;
        const D4 jn = j + one;
        const I4 j0 = __builtin_convertvector(j, I4);
        const I4 j1 = __builtin_convertvector(jn >= len ? zero : jn, I4);
        // The heads have separate tapes, so their samples are fetched one by one.
        const F4 a = {tape[0][j0[0]], tape[1][j0[1]], tape[2][j0[2]], tape[3][j0[3]]};
        const F4 b = {tape[0][j1[0]], tape[1][j1[1]], tape[2][j1[2]], tape[3][j1[3]]};
        const F4 x = (1.f - f) * a + f * b;
        ly = lb0 * x - la1 * ly;
        hy = hc * (hy + ly - hx);
        hx = ly;
        const D4 yd = __builtin_convertvector(b0 * hy, D4) + s1;
        // The output is rounded to float before it enters the memories; using yd there would drift
        // from the scalar filter.
        const F4 yf = __builtin_convertvector(yd, F4);
        const D4 yr = __builtin_convertvector(yf, D4);
        s1 = s2 + __builtin_convertvector(b1 * hy, D4) - a1 * yr;
        s2 = __builtin_convertvector(b2 * hy, D4) - a2 * yr;
        // Magnitudes below 1e-25 become zero, but only in the output; the peak's memories keep
        // their values.
        const F4 mag = F4(I4(yf) & absMaskF);
        return mag < 1e-25f ? F4{} : yf;
    }
};

// One or two groups of four heads; two groups' recursions overlap in the same loop.
template <bool Two> __attribute__((target("avx2"))) void runHeads(HeadLanes* h, float* const* y, int n) {
    // Built for AVX2 whatever the rest of the program targets, so callers have to check
    // lanes::width() first. Without Two, q is never loaded and only h[0] and y[0] to y[3] are
    // touched.
    Lanes4 p, q;
    p.load(h[0]);
    if (Two) q.load(h[1]);
    for (int i = 0; i < n; ++i) {
        const F4 u = p.step();
        y[0][i] = u[0];
        y[1][i] = u[1];
        y[2][i] = u[2];
        y[3][i] = u[3];
        if (Two) {
            const F4 v = q.step();
            y[4][i] = v[0];
            y[5][i] = v[1];
            y[6][i] = v[2];
            y[7][i] = v[3];
        }
    }
    p.store(h[0]);
    if (Two) q.store(h[1]);
}
} // namespace

// Takes the starting values through Reader so lanes and scalar code begin alike. The lines stay
// unchanged until scatterLanes().
void TapeDelayLine::gatherLanes(TapeDelayLine* const* lines, HeadLanes& h) {
    for (int k = 0; k < 4; ++k) {
        const TapeDelayLine& t = *lines[k];
        const Reader r(t);
        h.cd[k] = r.cd;
        h.goal[k] = r.goal;
        h.target[k] = r.target;
        h.maxDelay[k] = r.maxDelay;
        h.glide[k] = r.glide;
        h.w[k] = double(r.w);
        h.len[k] = double(r.len);
        h.tape[k] = r.tape;
        h.lb0[k] = t.m_lp.getB0();
        h.la1[k] = t.m_lp.getA1();
        h.hc[k] = t.m_hp.getHpCoef();
        h.ly[k] = t.m_lpY;
        h.hx[k] = t.m_hpX;
        h.hy[k] = t.m_hpY;
        const FiltBiquad::Run p = t.m_peak1.run();
        h.b0[k] = p.b0;
        h.b1[k] = p.b1;
        h.b2[k] = p.b2;
        h.a1[k] = p.a1;
        h.a2[k] = p.a2;
        h.s1[k] = p.y1;
        h.s2[k] = p.y2;
    }
}

// Has to follow gatherLanes() and runHeads() with the same lines in the same order.
void TapeDelayLine::scatterLanes(const HeadLanes& h, TapeDelayLine* const* lines, const float* x, float* const* y, int n) {
    for (int k = 0; k < 4; ++k) {
        TapeDelayLine& t = *lines[k];
        t.currentDelay = h.cd[k];
        t.m_lpY = h.ly[k];
        t.m_hpX = h.hx[k];
        t.m_hpY = h.hy[k];
        // Fetches the run again for its coefficients and replaces only the two memories.
        FiltBiquad::Run p = t.m_peak1.run();
        p.y1 = h.s1[k];
        p.y2 = h.s2[k];
        t.m_peak1.keep(p);
        // All four heads record the same input, but each feeds back its own output.
        t.writeBlock(x, y[k], n);
    }
}

bool TapeDelayLine::headsFit(TapeDelayLine* const* lines, int count, int n) {
    // The lanes run the Echorec heads' filters.
    bool together = count == 4;
    for (int k = 0; together && k < count; ++k) together = lines[k]->m_variant == Variant::Echorec;
    // A single head whose delay comes too close to the block sends the whole group to the separate
    // path.
    for (int k = 0; together && k < count; ++k) together = lines[k]->blockPassFits(n);
    return together;
}

// Eight lines in two groups: the first four take x[0], the last four x[1]. If either group does
// not fit, each goes to processHeads(), where a group that fits still gets the shared loop.
void TapeDelayLine::processHeadPairs(TapeDelayLine* const* lines, const float* const* x, float* const* y, int n) {
    if (lanes::width() < 8 || !headsFit(lines, 4, n) || !headsFit(lines + 4, 4, n)) {
        processHeads(lines, 4, x[0], y, n);
        processHeads(lines + 4, 4, x[1], y + 4, n);
        return;
    }
    HeadLanes h[2];
    gatherLanes(lines, h[0]);
    gatherLanes(lines + 4, h[1]);
    runHeads<true>(h, y, n);
    scatterLanes(h[0], lines, x[0], y, n);
    scatterLanes(h[1], lines + 4, x[1], y + 4, n);
}

// Chooses between three paths: each head alone, four vector lanes, or four scalar heads
// interleaved in one loop. A line may appear only once, since its state is copied out and written
// back.
void TapeDelayLine::processHeads(TapeDelayLine* const* lines, int count, const float* x, float* const* y, int n) {
    if (!headsFit(lines, count, n)) {
        for (int k = 0; k < count; ++k) lines[k]->process(x, y[k], n);
        return;
    }
    if (lanes::width() >= 8) {
        HeadLanes h;
        gatherLanes(lines, h);
        runHeads<false>(&h, y, n);
        scatterLanes(h, lines, x, y, n);
        return;
    }
    // The readers copy each write position here, so writeBlock() has to wait until all reads are
    // done.
    Reader r0(*lines[0]), r1(*lines[1]), r2(*lines[2]), r3(*lines[3]);
    float *y0 = y[0], *y1 = y[1], *y2 = y[2], *y3 = y[3];
    for (int i = 0; i < n; ++i) {
        y0[i] = r0.step();
        y1[i] = r1.step();
        y2[i] = r2.step();
        y3[i] = r3.step();
    }
    lines[0]->currentDelay = r0.cd;
    lines[1]->currentDelay = r1.cd;
    lines[2]->currentDelay = r2.cd;
    lines[3]->currentDelay = r3.cd;
    // The playback filters of the four heads side by side, in copies held in locals so their
    // states stay in registers.
    FiltBiquad p0 = lines[0]->m_peak1, p1 = lines[1]->m_peak1, p2 = lines[2]->m_peak1, p3 = lines[3]->m_peak1;
    struct OnePoles {
        float lb0, la1, hc, ly, hx, hy;
        explicit OnePoles(const TapeDelayLine& t)
            : lb0(t.m_lp.getB0()), la1(t.m_lp.getA1()), hc(t.m_hp.getHpCoef()), ly(t.m_lpY), hx(t.m_hpX), hy(t.m_hpY) {}
        float step(float x) {
            ly = lb0 * x - la1 * ly;
            hy = hc * (hy + ly - hx);
            hx = ly;
            return hy;
        }
        void store(TapeDelayLine& t) const {
            t.m_lpY = ly;
            t.m_hpX = hx;
            t.m_hpY = hy;
        }
    };
    OnePoles o0(*lines[0]), o1(*lines[1]), o2(*lines[2]), o3(*lines[3]);
    for (int i = 0; i < n; ++i) {
        // y holds the raw reads from the loop above and is filtered in place.
        y0[i] = flush(p0.tick(o0.step(y0[i])));
        y1[i] = flush(p1.tick(o1.step(y1[i])));
        y2[i] = flush(p2.tick(o2.step(y2[i])));
        y3[i] = flush(p3.tick(o3.step(y3[i])));
    }
    o0.store(*lines[0]);
    o1.store(*lines[1]);
    o2.store(*lines[2]);
    o3.store(*lines[3]);
    lines[0]->m_peak1 = p0;
    lines[1]->m_peak1 = p1;
    lines[2]->m_peak1 = p2;
    lines[3]->m_peak1 = p3;
    for (int k = 0; k < 4; ++k) lines[k]->writeBlock(x, y[k], n);
}

// lastOutput goes too, or the first write would put an old echo back on the empty tape. The delay
// and the filter memories stay; clearFilterState() handles the latter.
void TapeDelayLine::clearTape() {
    m_tape.clear();
    m_write = 0;
    lastOutput = 0.f;
}

void TapeDelayLine::clearFilterState() {
    // The one-pole clear also forgets its design.
    m_lp.clear();
    m_hp.clear();
    m_lpY = m_hpX = m_hpY = 0.f;
    m_shelf.clearBuffer();
    m_peak1.clearBuffer();
    m_peak2.clearBuffer();
    // Has to come last, to restore the low-pass design lost above.
    designFilters();
}

// Finds the largest gain of the playback chain by scanning 401 frequencies from 10 Hz to half the
// sample rate. A feedback whose product with this gain stays below 1 lets the repeats die out, as
// far as the grid catches the peak.
double TapeDelayLine::maxFilterGain() const {
    // A one-pole low-pass never exceeds unity.
    if (m_variant == Variant::Ruve || m_variant == Variant::RuveTone) return 1.0;
    const double rate = LibCommon::sampleRate;
    auto biquad = [](const FiltBiquad& b, std::complex<double> z1) {
        const std::complex<double> z2 = z1 * z1;
        return (double(b.getB0()) + double(b.getB1()) * z1 + double(b.getB2()) * z2) /
               (1.0 + double(b.getA1()) * z1 + double(b.getA2()) * z2);
    };
    double worst = 0.0;
    for (int k = 0; k <= 400; ++k) {
        // The steps are logarithmic: at 48 kHz, k = 200 lies at 10 * sqrt(2400), about 490 Hz.
        const double f = 10.0 * std::pow(rate * 0.5 / 10.0, k / 400.0);
        const double w = 2.0 * M_PI * std::min(f, rate * 0.5) / rate;
        const std::complex<double> z1 = std::polar(1.0, -w);
        // These are the responses of the recursions in finishBlock(), with z1 as a delay of one
        // sample; they have to follow any change to those filters.
        std::complex<double> h = double(m_lp.getB0()) / (1.0 + double(m_lp.getA1()) * z1);
        const double c = m_hp.getHpCoef();
        h *= c * (1.0 - z1) / (1.0 - c * z1);
        h *= biquad(m_peak1, z1);
        if (m_variant == Variant::Zede2) h *= biquad(m_shelf, z1) * biquad(m_peak2, z1);
        worst = std::max(worst, std::abs(h));
    }
    return worst;
}

} // namespace DelayFx
