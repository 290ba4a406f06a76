/*
 * Runs the feedback lines of four pedal delays: plain, tape, ping-pong and reverse. runLines adds
 * an earlier damped output, scaled by the feedback gain, to the input, writes the sum into a ring
 * and reads it back at a gliding delay. That output is both the wet signal and the next feedback,
 * so damping builds up over the repeats, while the tape equaliser in filterWet works on the wet
 * buffer and stays outside the loop. Lines are allocated before start(), and the tape reuses the
 * plain engine by overriding the aim of its glide.
 */
#include "dsp/effects/pedal/PedalDelayEngines.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGlide = 0.00005;
constexpr double kSnap = 0.0001;

inline void glideTo(double& d, double aim, double target, double snap) {
    d += (aim - d) * kGlide;
    if (std::fabs(double(target) - d) < snap) d = target;
}

inline int wrapUp(int i, int L) { return ++i >= L ? 0 : i; }
inline int wrapDown(int i, int L) { return --i < 0 ? L - 1 : i; }

void allocate(PedalLine& l, int capacity) { l.buf.resizeTo(capacity); }

void restart(PedalLine& l, float target) {
    l.buf.clear();
    l.w = 0;
    l.d = target;
    // A leftover output would re-enter the emptied line through the feedback.
    l.last = 0.f;
}

} // namespace

// ---- standard

fxZemaDelayStandard::fxZemaDelayStandard() {
    for (auto& l : m_line) allocate(l, lineCapacity());
    start();
    // The first repeats come early and slide into place, as on power-up of the pedal.
    for (auto& l : m_line) l.d = 0.0;
}

void fxZemaDelayStandard::clearLines() {
    for (auto& l : m_line) l.clear();
}

void fxZemaDelayStandard::resetLines() {
    for (auto& l : m_line) restart(l, m_fTarget);
}

void fxZemaDelayStandard::jumpToTarget() {
    for (auto& l : m_line) l.d = m_fTarget;
}

void fxZemaDelayStandard::runChannel(int c, const float* x, float* y, int n) {
    PedalLine& l = m_line[c];
    FiltOnePole& damp = m_damp[c];
    const int L = m_iLineLen;
    float* line = l.buf.data;
    const double a = aim(c), target = m_fTarget;
    const float g = m_fFeedback;
    // The line may be shorter than on the previous call, which would leave w outside the ring.
    if (l.w >= L) l.w = 0;
    for (int k = 0; k < n; ++k) {
        glideTo(l.d, a, target, kSnap);
        line[l.w] = DelayFx::flush(g * l.last + x[k]);
        l.w = wrapUp(l.w, L);
        l.last = DelayFx::flush(tick(damp, DelayFx::readInterp(line, L, l.w, l.d)));
        y[k] = l.last;
    }
}

void fxZemaDelayStandard::runLines(const float* const* in, float* const* wet, int channels, int n) {
    for (int c = 0; c < channels; ++c) runChannel(c, in[c], wet[c], n);
}

// ---- tape

fxZemaDelayTape::fxZemaDelayTape() {
    // The base constructor has already run start(), and virtual calls made there reach the plain
    // engine's versions, so the equaliser is designed here.
    m_random.seed(m_seed);
    designEq();
    for (auto& l : m_line) l.d = 0.0;
}

void fxZemaDelayTape::designEq() {
    for (auto& eq : m_eq) {
        eq[0].setHP(0.f, 80.f, 1.24f);
        eq[1].setPK(-4.05f, 251.f, 1.f);
        eq[2].setPK(1.92f, 774.f, 0.38f);
        eq[3].setPK(-2.69f, 1600.f, 1.f);
    }
}

void fxZemaDelayTape::onSampleRateChanged() {
    fxZemaDelayStandard::onSampleRateChanged();
    designEq();
}

void fxZemaDelayTape::resetLines() {
    fxZemaDelayStandard::resetLines();
    for (auto& eq : m_eq)
        for (auto& f : eq) f.clearState();
    // The same seed repeats the same wander after a reset, and grid 0 makes the next runLines draw
    // offsets before it reads.
    m_random.seed(m_seed);
    m_iGrid = 0;
    m_fOffset[0] = m_fOffset[1] = kWanderLow;
}

void fxZemaDelayTape::runLines(const float* const* in, float* const* wet, int channels, int n) {
    // The wander is redrawn on a fixed sample grid, so it does not follow the host's blocks.
    for (int pos = 0; pos < n;) {
        if (m_iGrid == 0)
            for (int c = 0; c < channels; ++c) m_fOffset[c] = kWanderLow + (kWanderHigh - kWanderLow) * m_random.next();
        // runChannel takes its aim once per call, so a piece must end where the next redraw is
        // due. With 10 samples left in the period, a 64-sample block starts with a piece of 10.
        const int len = std::min(n - pos, DelayFx::kWobblePeriod - m_iGrid);
        for (int c = 0; c < channels; ++c) runChannel(c, in[c] + pos, wet[c] + pos, len);
        m_iGrid = (m_iGrid + len) % DelayFx::kWobblePeriod;
        pos += len;
    }
}

void fxZemaDelayTape::filterWet(int c, float* w, int n) {
    for (auto& f : m_eq[c]) f.process(w, w, n);
}

// ---- ping-pong

fxZemaDelayPingPong::fxZemaDelayPingPong() {
    allocate(m_a, lineCapacity());
    allocate(m_b, lineCapacity());
    start();
    m_a.d = m_b.d = 0.0;
}

void fxZemaDelayPingPong::clearLines() {
    m_a.clear();
    m_b.clear();
}

void fxZemaDelayPingPong::resetLines() {
    restart(m_a, m_fTarget);
    restart(m_b, m_fTarget * 0.5f);
}

void fxZemaDelayPingPong::jumpToTarget() {
    m_a.d = m_fTarget;
    m_b.d = m_fTarget * 0.5f;
}

void fxZemaDelayPingPong::runLines(const float* const* in, float* const* wet, int channels, int n) {
    const int L = m_iLineLen;
    const double ta = m_fTarget, tb = m_fTarget * 0.5f;
    const float g = m_fFeedback;
    float* la = m_a.buf.data;
    float* lb = m_b.buf.data;
    if (m_a.w >= L) m_a.w = 0;
    if (m_b.w >= L) m_b.w = 0;
    const float* xl = in[0];
    const float* xr = channels >= 2 ? in[1] : in[0];
    for (int k = 0; k < n; ++k) {
        glideTo(m_a.d, ta, ta, kSnap);
        glideTo(m_b.d, tb, tb, kSnap);
        // Both writes use the outputs of the previous sample, so neither last may be updated
        // between them.
        la[m_a.w] = DelayFx::flush(g * m_b.last + xl[k]);
        lb[m_b.w] = DelayFx::flush(g * m_a.last + xr[k]);
        m_a.w = wrapUp(m_a.w, L);
        m_b.w = wrapUp(m_b.w, L);
        m_a.last = DelayFx::flush(tick(m_damp[0], DelayFx::readInterp(la, L, m_a.w, m_a.d)));
        m_b.last = DelayFx::flush(tick(m_damp[1], DelayFx::readInterp(lb, L, m_b.w, m_b.d)));
        if (channels >= 2) {
            wet[0][k] = m_a.last;
            wet[1][k] = m_b.last;
        } else {
            wet[0][k] = (m_a.last + m_b.last) * 0.5f;
        }
    }
}

// ---- reverse

fxZemaDelayReverse::fxZemaDelayReverse() {
    for (auto& rv : m_rev) allocate(rv.line, lineCapacity());
    start();
}

void fxZemaDelayReverse::clearLines() {
    for (auto& rv : m_rev) rv.line.clear();
}

void fxZemaDelayReverse::resetLines() {
    for (auto& rv : m_rev) {
        restart(rv.line, m_fTarget);
        rv.r = 0;
        rv.fading = false;
        rv.i = rv.j = rv.q = 0;
        rv.lastGap = -1;
        rv.segments = 0;
    }
}

void fxZemaDelayReverse::jumpToTarget() {
    for (auto& rv : m_rev) {
        rv.line.d = m_fTarget;
        rv.lastGap = -1;
    }
}

// The read r steps back while the boundary s, one delay behind the write, steps forward, so their
// gap closes by two a sample. Starting at the write position with a delay of 10000, a segment
// lasts about 5000 samples.
void fxZemaDelayReverse::runChannel(Reverse& rv, FiltOnePole& damp, const float* x, float* y, int n) {
    PedalLine& l = rv.line;
    const int L = m_iLineLen;
    float* line = l.buf.data;
    const double target = m_fTarget;
    const float g = m_fFeedback;
    const int F = std::max(1, int(std::floor(dspRate() * 0.003f)));
    const float invF = 1.f / float(F);
    if (l.w >= L) l.w = 0;
    if (rv.r >= L) rv.r = 0;
    if (rv.q >= L) rv.q = 0;
    for (int k = 0; k < n; ++k) {
        glideTo(l.d, target, target, 0.00001);
        const float v = DelayFx::flush(g * l.last + x[k]);
        line[l.w] = v;
        int s = int(std::floor(double(l.w) - l.d));
        if (s < 0) s += L;
        if (s < 0 || s >= L) s = ((s % L) + L) % L;
        // A segment starts when the backwards read meets the boundary or steps past it (an
        // odd distance never meets it exactly).
        int gap = rv.r - s;
        if (gap < 0) gap += L;
        // Stepping past shows as a wrap: a gap of 1 becomes -1, then L - 1, which exceeds 1 + L /
        // 2.
        const bool start = gap == 0 || (rv.lastGap >= 0 && gap > rv.lastGap + L / 2);
        rv.lastGap = gap;
        float y0;
        if (start || rv.fading) {
            float fresh;
            if (start) {
                rv.j = F - 1;
                rv.i = 0;
                rv.q = l.w;
                rv.fading = true;
                // If a gap of 0 were kept, the L - 2 of the next sample would pass for another
                // step past the boundary and restart the fade.
                rv.lastGap = -1;
                ++rv.segments;
                fresh = v;
            } else {
                fresh = line[rv.q];
            }
            // At 44.1 kHz F is 132: the fade opens with the old segment at 131/132 and the new at
            // 0, and ends the other way round.
            y0 = line[rv.r] * (float(std::max(rv.j, 0)) * invF) + fresh * (float(std::min(rv.i, F - 1)) * invF);
            const int used = rv.j;
            --rv.j;
            ++rv.i;
            rv.q = wrapDown(rv.q, L);
            if (used <= 0) {
                rv.fading = false;
                rv.r = rv.q;
                rv.lastGap = -1;
            }
        } else {
            y0 = line[rv.r];
        }
        rv.r = wrapDown(rv.r, L);
        l.w = wrapUp(l.w, L);
        l.last = DelayFx::flush(tick(damp, y0));
        y[k] = l.last;
    }
}

void fxZemaDelayReverse::runLines(const float* const* in, float* const* wet, int channels, int n) {
    for (int c = 0; c < channels; ++c) runChannel(m_rev[c], m_damp[c], in[c], wet[c], n);
}

OV_REGISTER_FX(fxZemaDelayStandard);
OV_REGISTER_FX(fxZemaDelayTape);
OV_REGISTER_FX(fxZemaDelayPingPong);
OV_REGISTER_FX(fxZemaDelayReverse);
