#include "dsp/blocks/filters/BiquadJumpFade.h"

#include <algorithm>
#include <cmath>

namespace {
// The free response is followed sample by sample for kNear samples (where a high design's ring
// peaks), then every kStride samples out to kFar, where a low design's ring builds up (a 10 Hz
// corner at 96 kHz peaks after thousands of samples, slowly enough for the stride).
constexpr int kNear = 64, kStride = 16, kFar = 8192;
constexpr double kNever = 1e300;
} // namespace

BiquadJumpFade::Response BiquadJumpFade::follow(double s1, double s2, float a1f, float a2f, double stopPeak,
                                                double stopEnergy)
{
    Response r;
    const double a1 = a1f, a2 = a2f;
    const auto over = [&] { return r.peak > stopPeak || r.energy > stopEnergy; };
    for (int k = 0; k < kNear && !over(); ++k) {
        const double y = s1;
        r.peak = std::max(r.peak, std::fabs(y));
        r.energy += y * y;
        s1 = s2 - a1 * y;
        s2 = -a2 * y;
    }
    // One step is (s1, s2) -> (s2 - a1 s1, -a2 s1); its kStride-th power by squaring.
    double m11 = -a1, m12 = 1.0, m21 = -a2, m22 = 0.0;
    for (int sq = 1; sq < kStride; sq *= 2) {
        const double n11 = m11 * m11 + m12 * m21, n12 = m11 * m12 + m12 * m22;
        const double n21 = m21 * m11 + m22 * m21, n22 = m21 * m12 + m22 * m22;
        m11 = n11, m12 = n12, m21 = n21, m22 = n22;
    }
    // A response that has died out 240 dB below where it started adds nothing: most designs'
    // do within the first strides, a low one's runs on.
    const double quiet = 1e-12 * (std::fabs(s1) + std::fabs(s2) + r.peak);
    for (int k = kNear; k < kFar && !over() && std::fabs(s1) + std::fabs(s2) > quiet; k += kStride) {
        const double t1 = m11 * s1 + m12 * s2, t2 = m21 * s1 + m22 * s2;
        s1 = t1;
        s2 = t2;
        r.peak = std::max(r.peak, std::fabs(s1));
        r.energy += double(kStride) * s1 * s1;
    }
    if (!std::isfinite(r.peak) || !std::isfinite(r.energy))
        r.peak = r.energy = kNever;
    return r;
}

bool BiquadJumpFade::rings(Path path, const Coefs& before, double s1, double s2, const Coefs& now, const History& h)
{
    if (now == before)
        return false;
    const double x2 = h[0], x1 = h[1], y2 = h[2], y1 = h[3];
    // The signal's scale is the input's: a boosting design's own outputs would hide a ring of a
    // few times the input after the boost is turned down. A silent input with a ringing tail
    // takes the tail's.
    double scale = std::max(std::fabs(x2), std::fabs(x1));
    if (!(scale > 0.0))
        scale = std::max(std::fabs(y2), std::fabs(y1));
    if (!(scale > 0.0) || !std::isfinite(scale))
        return false;
    // What the next outputs owe to the past, under the old design and under the new: the vector
    // path reads its input and output history with each design's coefficients; the scalar path
    // carries the old design's transposed-form state over as it is.
    const auto state = [&](const Coefs& c, double& t1, double& t2) {
        t1 = c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        t2 = c[2] * x1 - c[4] * y1;
    };
    double o1 = s1, o2 = s2, n1 = s1, n2 = s2;
    if (path == Path::Vector) {
        state(before, o1, o2);
        state(now, n1, n2);
    }
    // A ring of the new design well over the signal, by its peak or (a narrow peak moved low,
    // no louder than the signal but lasting) by its energy against kRingLimit times the signal
    // over kRingSeconds; and well over what the old design would have let that past ring.
    const double limit = double(kRingLimit) * scale;
    const double budget = limit * limit * double(kRingSeconds) * double(LibCommon::sampleRate);
    const Response first = follow(n1, n2, now[3], now[4], limit, budget);
    if (first.peak <= limit && first.energy <= budget)
        return false;
    // Past the limit, the new design's response is followed on until it passes twice the old's
    // whole one: where the old design rings on its memory too (a resonant peak), the first
    // passing of the limit says nothing about that.
    const Response old = follow(o1, o2, before[3], before[4], kNever, kNever);
    const Response next = follow(n1, n2, now[3], now[4], 2.0 * old.peak, 4.0 * old.energy);
    return next.peak > 2.0 * old.peak || next.energy > 4.0 * old.energy;
}

BiquadJumpFade::Snapshot BiquadJumpFade::snapshot(FiltBiquad& f) const
{
    Snapshot s;
    s.coefs = coefsOf(f);
    std::copy_n(f.vecState(), 4, s.vec.begin());
    const FiltBiquad::Run r = f.run();
    s.s1 = r.y1;
    s.s2 = r.y2;
    return s;
}

void BiquadJumpFade::arm(FiltBiquad& f, const Snapshot& before)
{
    // The vector path's memory is its last inputs and outputs; the scalar path's are recorded.
    const History& h = m_path == Path::Vector ? before.vec : m_io;
    if (!rings(m_path, before.coefs, before.s1, before.s2, coefsOf(f), h))
        return;
    // The old design plays on from its memory (during a fade, the design that was fading in:
    // the mix restarts from it, a step no larger than the signal).
    m_old.setCoeffs(before.coefs[0], before.coefs[1], before.coefs[2], before.coefs[3], before.coefs[4]);
    std::copy(before.vec.begin(), before.vec.end(), m_old.vecState());
    FiltBiquad::Run r = m_old.run();
    r.y1 = before.s1;
    r.y2 = before.s2;
    m_old.keep(r);
    f.clearState();
    m_io = {};
    m_ramp.start();
}

void BiquadJumpFade::clear()
{
    m_ramp.stop();
    m_io = {};
}

void BiquadJumpFade::Ramp::mix(const float* old, float* y, int n)
{
    const float step = 1.f / float(length);
    for (int i = 0; i < n; ++i) {
        const float t = left > 0 ? float(length - left + 1) * step : 1.f;
        y[i] = old[i] + (y[i] - old[i]) * t;
        if (left > 0)
            --left;
    }
}

void BiquadJumpFade::run(FiltBiquad& f, const float* in, float* out, int n)
{
    if (m_path == Path::Vector) {
        f.vDSP_process(in, out, n);
        return;
    }
    // Inputs first: in may be out.
    noteInputs(m_io, in, n);
    f.process(in, out, n);
    noteOutputs(m_io, out, n);
}

void BiquadJumpFade::process(FiltBiquad& f, const float* in, float* out, int n)
{
    if (n <= 0)
        return;
    if (!m_ramp.running()) {
        run(f, in, out, n);
        return;
    }
    constexpr int kChunk = 256;
    float old[kChunk];
    for (int off = 0; off < n; off += kChunk) {
        const int m = std::min(kChunk, n - off);
        if (!m_ramp.running()) {
            run(f, in + off, out + off, m);
            continue;
        }
        if (m_path == Path::Vector)
            m_old.vDSP_process(in + off, old, m);
        else
            m_old.process(in + off, old, m);
        run(f, in + off, out + off, m);
        m_ramp.mix(old, out + off, m);
    }
}
