/*
 * Four fuzz circuits share one scheme: chunked splits a call into pieces that fit the Frame
 * buffers, and each chunk filters into the work buffer, shapes it oversampled and filters it again
 * into out. Setters write filter coefficients at once but gains only as targets, which the chunks
 * approach step by step; clear jumps to them. Biased shapers subtract their resting output, so
 * silence stays silent. FuzzFace also has a paired path that runs two faces in joined loops, and
 * its arithmetic must stay in step with the single path.
 */
#include "dsp/effects/drive_classic/FuzzCircuits.h"

#include "dsp/blocks/gain/KnobLaws.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/framework/LibCommon.h"
#include "platform/vdsp/Lanes.h"

namespace FuzzCircuits {

namespace {
// std::fabs per lane: the sign bit cleared.
float magnitude(float v) { return std::fabs(v); }
lanes::V4 magnitude(lanes::V4 v) {
    // A cast between vector types of equal size keeps the bits, so the mask acts on the float's
    // own bit pattern.
    typedef int I4 __attribute__((vector_size(16)));
    return lanes::V4(I4(v) & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}

// FuzzFace::transistor and levelStage for one value or four lanes, term for term (both
// rational branches formed, one kept).
template <class T>
T transistorOf(T x) {
    const auto k = [](float c) { return lanes::splat<T>(c); };
    // Neither denominator has a real root (discriminants about -0.081 and -0.499), so forming the
    // branch that is then dropped cannot divide by zero.
    const T pos = (k(0.16036814f) * x * x + k(0.010609055f) * x + k(0.00053892646f)) /
                      (x * x - k(0.064329445f) * x + k(0.021353107f)) -
                  k(0.010464087f);
    const T neg = (k(0.014036515f) * x * x + k(0.13065125f) * x + k(0.0019958173f)) /
                  (x * x + k(0.2027096f) * x + k(0.13508347f));
    // For lanes the comparison yields a mask and the choice is made per lane. The branches meet at
    // x = 0, where both give about 0.0148, so there is no step at the crossing.
    return x >= k(0.f) ? pos : neg;
}
// A soft limiter that stays within +-0.7: w = 0.1 gives 0.7 * 0.1 / 0.2 = 0.35.
template <class T>
T faceLevelOf(T w) {
    return lanes::splat<T>(0.7f) * (w / (magnitude(w) + lanes::splat<T>(0.1f)));
}

// x + a / (a + 1) + offset with a = shift e, per sample of a span (the fuzz face's bias).
void biasLanes(float* x, const float* e, float shift, float offset, int n) {
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        // With e at or above zero, a / (a + 1) stays below 1, so a loud passage moves the bias
        // only so far.
        T a = lanes::splat<T>(shift) * lanes::get<T>(e + i);
        a = a / (a + lanes::splat<T>(1.f));
        lanes::put(x + i, lanes::get<T>(x + i) + a + lanes::splat<T>(offset));
    });
}

float dbToGain(double dB) { return float(std::pow(10.0, dB / 20.0)); }
// One-pole coefficient for a 1 ms time constant, counted in oversampled samples: at 48000 Hz and
// factor 2 that is 1 - exp(-1 / 96), about 0.01036.
float envCoefFor(int factor) {
    return float(1.0 - std::exp(-1.0 / (double(factor) * double(LibCommon::sampleRate) * 0.001)));
}
// Runs fn over chunks that fit the prepared buffers.
template <class Fn>
void chunked(float* in, float* out, int n, Fn&& fn) {
    // The last piece takes the remainder, and a count of zero or less runs nothing. Since filter
    // state carries on between pieces, the split does not restart them.
    for (int off = 0; off < n; off += DSPLib::kMaxBlockSize)
        fn(in + off, out + off, std::min(DSPLib::kMaxBlockSize, n - off));
}
} // namespace

Frame::Frame() {
    m_work.resizeTo(DSPLib::kMaxBlockSize);
    // Sized for an oversampling factor of 2, the value setRate assigns; a higher factor needs a
    // larger buffer here.
    m_os.resizeTo(DSPLib::kMaxBlockSize * 2);
    setRate();
}

void Frame::setRate() {
    m_factor = 2;
    m_aa1.setUpSampleFactor(m_factor);
    m_aa2.setUpSampleFactor(m_factor);
    m_aa1.setFused(true);
    m_aa2.setFused(true);
}

float audioTaper(float g) {
    return KnobLaw::taperQuarticAscending(g);
}

// ---- Maestro FZ-1A
MaestroFZ1A::MaestroFZ1A() { onSampleRateChanged(); }

// Maps one control to three gains and a bias, as targets only. At g = 1 the input gain is 26 dB,
// the drive about 14 dB (q is about 1.001) and the level 12 dB.
void MaestroFZ1A::setGain(float g) {
    // NaN would pass through std::clamp, so it is caught first and the last good value stays.
    m_g = std::isnan(g) ? m_g : std::clamp(g, 0.f, 1.f);
    const float q = 2.1152706f * m_g - 1.8343599f * m_g * m_g + 0.9410628f * m_g * m_g * m_g -
                    0.2210745f * m_g * m_g * m_g * m_g;
    m_pre.target = dbToGain(14.0 * m_g + 12.0);
    m_drive.target = dbToGain(14.0 * q);
    m_offsetTarget = 0.1f + 0.15f * audioTaper(m_g);
    m_level.target = dbToGain(6.0 * m_g + 6.0);
}

void MaestroFZ1A::onSampleRateChanged() {
    m_frame.setRate();
    m_lowCutA.setLS(-20.f, 55.f, 2.15f);
    m_highCut.setLPF(3000.f);
    m_dc1.DCBlockSetFc(20.f);
    m_dc2.DCBlockSetFc(20.f);
    m_lowCutB.setLS(-30.f, 115.f, 2.f);
    // Needs the factor, so it has to come after setRate.
    m_envCoef = envCoefFor(m_frame.factor());
    setGain(m_g);
}

void MaestroFZ1A::clear() {
    m_frame.clear();
    m_lowCutA.clearState();
    m_lowCutB.clearState();
    m_highCut.clearState();
    m_dc1.clearState();
    m_dc2.clearState();
    m_pre.settle();
    m_drive.settle();
    m_level.settle();
    m_env = 0.f;
    // Taking the target at once avoids a slow bias glide after a clear, as settle does for the
    // gains.
    m_offset = m_offsetTarget;
}

void MaestroFZ1A::process(float* in, float* out, int n) {
    chunked(in, out, n, [&](float* i, float* o, int m) { chunk(i, o, m); });
}

void MaestroFZ1A::chunk(const float* in, float* out, int n) {
    float* t = m_frame.work();
    for (int i = 0; i < n; ++i) t[i] = m_pre.step() * in[i];
    m_lowCutA.vDSP_process(t, t, n);
    m_highCut.LPF_Process(t, t, n);
    m_dc1.DCBlockProcess(t, t, n);
    // The drive, envelope and bias all step once per oversampled sample, so their speeds depend on
    // the factor.
    m_frame.oversample(n, [&](float* x, int m) {
        for (int i = 0; i < m; ++i) {
            const float v = m_drive.step() * x[i];
            m_env += (std::fabs(v) - m_env) * m_envCoef;
            // The bias follows the signal's level and saturates below 1: an envelope of 2 gives 3
            // / (3 + 1) = 0.75.
            const float a = 1.5f * m_env / (1.5f * m_env + 1.f);
            // Each step closes a ten-thousandth of the gap, worked out in double and rounded to
            // float only when stored.
            m_offset = float(double(m_offset) + (double(m_offsetTarget) - double(m_offset)) * 0.0001);
            const float y = v + a + m_offset;
            // The bias's own output comes off: silence in stays silence out while it glides.
            x[i] = y / (std::fabs(y) + 0.1f) - m_offset / (std::fabs(m_offset) + 0.1f);
        }
    });
    // Only the fixed offset's share is subtracted in the shaper; the DC caused by the envelope's
    // moving bias is left to this blocker.
    m_dc2.DCBlockProcess(t, t, n);
    for (int i = 0; i < n; ++i) {
        t[i] = levelStage(m_level.step() * t[i]);
    }
    m_lowCutB.vDSP_process(t, out, n);
    for (int i = 0; i < n; ++i) out[i] *= 0.9f;
}

// ---- Fuzz faces
FuzzFace::FuzzFace(bool silicon)
    : m_si(silicon), m_shift(silicon ? 1.f : 1.6352f), m_offset(silicon ? -0.1f : 0.f) {
    // The initialisers have already run, which setGain relies on, since it reads m_si to choose
    // the cutoff.
    onSampleRateChanged();
}

// The scalar twin of transistorOf. shapeLanes takes its rest value from here, so a coefficient
// changed in one but not the other would leave a constant offset at silence.
float FuzzFace::transistor(float x) {
    if (x >= 0.f)
        return (0.16036814f * x * x + 0.010609055f * x + 0.00053892646f) / (x * x - 0.064329445f * x + 0.021353107f) -
               0.010464087f;
    return (0.014036515f * x * x + 0.13065125f * x + 0.0019958173f) / (x * x + 0.2027096f * x + 0.13508347f);
}

void FuzzFace::setGain(float g) {
    m_g = std::isnan(g) ? m_g : std::clamp(g, 0.f, 1.f);
    const float p = audioTaper(m_g);
    // Turning up the gain lowers the cutoff by up to 2000 Hz: the silicon face goes from 7000 to
    // 5000 Hz and the other from 5000 to 3000 Hz as p runs from 0 to 1.
    m_highCut.setLPF((1.f - p) * 2000.f + (m_si ? 5000.f : 3000.f));
    m_pre.target = dbToGain(15.0 * p);
    m_level.target = dbToGain(19.5 * m_g - 5.0);
}

void FuzzFace::onSampleRateChanged() {
    m_frame.setRate();
    m_hp.setHPF(20.f);
    m_outHp.setHPF(31.f);
    m_presence.setPK(5.f, 3500.f, 0.7f);
    m_envCoef = envCoefFor(m_frame.factor());
    // The high cut is set inside setGain from a frequency in Hz, so a new rate must go through it
    // again.
    setGain(m_g);
}

void FuzzFace::clear() {
    m_frame.clear();
    m_hp.clearState();
    m_highCut.clearState();
    m_outHp.clearState();
    m_presence.clearState();
    // post keeps the presence filter's history in this array, outside the filter object, so it
    // needs its own clearing.
    for (float& h : m_presenceHistory) h = 0.f;
    m_pre.settle();
    m_level.settle();
    m_env = 0.f;
}

void FuzzFace::process(float* in, float* out, int n) {
    chunked(in, out, n, [&](float* i, float* o, int m) { chunk(i, o, m); });
}

void FuzzFace::chunk(const float* in, float* out, int n) {
    float* t = m_frame.work();
    {
        // The input high-pass and the high cut in one pass (their block calls' arithmetic).
        FiltOnePole::HpRun hp = m_hp.hpRun();
        const float b0 = m_highCut.getB0(), a1 = m_highCut.getA1();
        float y = m_highCut.getState();
        for (int i = 0; i < n; ++i) {
            y = b0 * hp(in[i]) - a1 * y;
            t[i] = y;
        }
        // Both filters ran on local copies of their state; without these two writes the next chunk
        // would continue from the old values and click.
        m_hp.keep(hp);
        m_highCut.setSmoothState(y);
    }
    // The envelope recursion alone, then the transistor four lanes at a time: per sample the
    // same float operations as one pass.
    m_frame.oversample(n, [&](float* x, int m) {
        float env = m_env;
        const float shift = m_shift, offset = m_offset, k = m_envCoef;
        // Tracks the rectified input and adds a level-dependent bias: with shift 1 and env 0.25, a
        // is 0.25 / 1.25 = 0.2.
        const auto biased = [&](float v) {
            env += (std::fabs(v) - env) * k;
            float a = shift * env;
            a = a / (a + 1.f);
            return v + a + offset;
        };
        // A settled glide is read once as a constant, which spares a step call per sample.
        if (m_pre.settled()) {
            const float pre = m_pre.current;
            for (int i = 0; i < m; ++i) x[i] = biased(pre * x[i]);
        } else {
            for (int i = 0; i < m; ++i) x[i] = biased(m_pre.step() * x[i]);
        }
        m_env = env;
        shapeLanes(x, m);
    });
    post(t, out, n);
}

// The output high-pass, the level and (silicon) the presence peak, from t into out.
void FuzzFace::post(float* t, float* out, int n) {
    // The other type has no presence peak, so it takes the separate high-pass and lane-wise level
    // further down.
    if (m_si) {
        // The output high-pass, the level and the presence peak in one pass, so the two
        // recursions overlap (each filter's block-call arithmetic per sample).
        FiltOnePole::HpRun hp = m_outHp.hpRun();
        BiquadSection presence(m_presence, m_presenceHistory);
        if (m_level.settled()) {
            const float level = m_level.current;
            for (int i = 0; i < n; ++i) out[i] = presence.step(faceLevelOf(level * hp(t[i])));
        } else {
            for (int i = 0; i < n; ++i) out[i] = presence.step(levelStage(m_level.step() * hp(t[i])));
        }
        m_outHp.keep(hp);
        presence.save(m_presenceHistory);
        return;
    }
    m_outHp.HPF_Process(t, t, n);
    level(t, out, n);
}

// Shapes the scratch t in place and then copies it, so t is overwritten and must not overlap out.
void FuzzFace::level(float* t, float* out, int n) {
    if (m_level.settled()) {
        const float level = m_level.current;
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            lanes::put(t + i, faceLevelOf(lanes::splat<T>(level) * lanes::get<T>(t + i)));
        });
    } else {
        for (int i = 0; i < n; ++i) t[i] = levelStage(m_level.step() * t[i]);
    }
    std::memcpy(out, t, sizeof(float) * size_t(n));
}

// The transistor four lanes at a time; what it gives at rest comes off, so the output
// high-pass has no start-up step.
void FuzzFace::shapeLanes(float* x, int m) const {
    // At silence the envelope is zero and each sample equals m_offset, so the curve's value there
    // is the one to remove. For the silicon offset of -0.1 it is about -0.0876. The clamp matches
    // the one applied to the samples.
    const float rest = transistor(std::clamp(m_offset, -0.384f, 0.32f));
    lanes::each(m, [&](int i, auto tag) {
        using T = decltype(tag);
        const T u = lanes::clip(lanes::get<T>(x + i), -0.384f, 0.32f);
        lanes::put(x + i, transistorOf(u) - lanes::splat<T>(rest));
    });
}

// Gives both faces the same chunk boundaries. They must be two different objects, since each one's
// scratch buffers and filter state are in use at the same time.
void FuzzFace::processPair(FuzzFace& a, float* inA, float* outA, FuzzFace& b, float* inB, float* outB, int n) {
    for (int off = 0; off < n; off += DSPLib::kMaxBlockSize)
        chunkPair(a, inA + off, outA + off, b, inB + off, outB + off, std::min(DSPLib::kMaxBlockSize, n - off));
}

// chunk for two faces, step for step: only the loops that carry a recursion are joined.
void FuzzFace::chunkPair(FuzzFace& a, const float* inA, float* outA, FuzzFace& b, const float* inB, float* outB,
                         int n) {
    float* ta = a.m_frame.work();
    float* tb = b.m_frame.work();
    {
        FiltOnePole::HpRun hpA = a.m_hp.hpRun(), hpB = b.m_hp.hpRun();
        const float b0A = a.m_highCut.getB0(), a1A = a.m_highCut.getA1();
        const float b0B = b.m_highCut.getB0(), a1B = b.m_highCut.getA1();
        float yA = a.m_highCut.getState(), yB = b.m_highCut.getState();
        for (int i = 0; i < n; ++i) {
            yA = b0A * hpA(inA[i]) - a1A * yA;
            yB = b0B * hpB(inB[i]) - a1B * yB;
            ta[i] = yA;
            tb[i] = yB;
        }
        a.m_hp.keep(hpA);
        b.m_hp.keep(hpB);
        a.m_highCut.setSmoothState(yA);
        b.m_highCut.setSmoothState(yB);
    }
    // One count serves both faces because setRate gives each frame the same factor.
    const int m = n * a.m_frame.factor();
    float* xa = a.m_frame.up(n);
    float* xb = b.m_frame.up(n);
    {
        float envA = a.m_env, envB = b.m_env;
        const float shiftA = a.m_shift, offsetA = a.m_offset, kA = a.m_envCoef;
        const float shiftB = b.m_shift, offsetB = b.m_offset, kB = b.m_envCoef;
        // Each glide is stepped, or held where a step leaves it, as chunk does for it. The
        // envelopes run alone over a span, then the bias law four lanes at a time (its two
        // divisions per sample had outweighed the recursions): the same operations per sample.
        const auto run = [&](auto preA, auto preB) {
            // The envelopes wait in small stack arrays until the bias pass reads them. With n =
            // 100 and factor 2, the 200 samples split into spans of 64, 64, 64 and 8.
            constexpr int kSpan = 64;
            float eA[kSpan], eB[kSpan];
            for (int s = 0; s < m; s += kSpan) {
                const int c = std::min(kSpan, m - s);
                float* pa = xa + s;
                float* pb = xb + s;
                for (int i = 0; i < c; ++i) {
                    // Each gain source is called exactly once per sample, so a glide advances as
                    // far as it would in chunk.
                    const float vA = preA() * pa[i], vB = preB() * pb[i];
                    envA += (std::fabs(vA) - envA) * kA;
                    envB += (std::fabs(vB) - envB) * kB;
                    pa[i] = vA;
                    pb[i] = vB;
                    eA[i] = envA;
                    eB[i] = envB;
                }
                biasLanes(pa, eA, shiftA, offsetA, c);
                biasLanes(pb, eB, shiftB, offsetB, c);
            }
        };
        // Hold and step are separate lambda types, so run is compiled for each pairing and its
        // loop needs no test for a settled glide. Both settled flags are read before any stepping
        // starts.
        const float heldA = a.m_pre.current, heldB = b.m_pre.current;
        const auto holdA = [heldA] { return heldA; };
        const auto holdB = [heldB] { return heldB; };
        const auto stepA = [&a] { return a.m_pre.step(); };
        const auto stepB = [&b] { return b.m_pre.step(); };
        const bool sa = a.m_pre.settled(), sb = b.m_pre.settled();
        if (sa && sb) run(holdA, holdB);
        else if (sa) run(holdA, stepB);
        else if (sb) run(stepA, holdB);
        else run(stepA, stepB);
        a.m_env = envA;
        b.m_env = envB;
    }
    a.shapeLanes(xa, m);
    b.shapeLanes(xb, m);
    // down must wait until shapeLanes has finished; from here on ta and tb hold the shaped signal
    // at the host rate.
    a.m_frame.down(n);
    b.m_frame.down(n);
    // The joined loop holds both levels constant and always applies the presence peak, so it needs
    // both faces to be silicon and both level glides to be settled.
    if (a.m_si && b.m_si && a.m_level.settled() && b.m_level.settled()) {
        FiltOnePole::HpRun hpA = a.m_outHp.hpRun(), hpB = b.m_outHp.hpRun();
        BiquadSection presA(a.m_presence, a.m_presenceHistory), presB(b.m_presence, b.m_presenceHistory);
        const float levelA = a.m_level.current, levelB = b.m_level.current;
        for (int i = 0; i < n; ++i) {
            outA[i] = presA.step(faceLevelOf(levelA * hpA(ta[i])));
            outB[i] = presB.step(faceLevelOf(levelB * hpB(tb[i])));
        }
        a.m_outHp.keep(hpA);
        b.m_outHp.keep(hpB);
        presA.save(a.m_presenceHistory);
        presB.save(b.m_presenceHistory);
        return;
    }
    // post picks the right path for each face by itself, which covers mixed types and silicon
    // faces whose level still glides.
    if (a.m_si || b.m_si) {
        a.post(ta, outA, n);
        b.post(tb, outB, n);
        return;
    }
    {
        // The output high-passes side by side (HPF_Process's arithmetic), then each level.
        FiltOnePole::HpRun hpA = a.m_outHp.hpRun(), hpB = b.m_outHp.hpRun();
        for (int i = 0; i < n; ++i) {
            ta[i] = hpA(ta[i]);
            tb[i] = hpB(tb[i]);
        }
        a.m_outHp.keep(hpA);
        b.m_outHp.keep(hpB);
    }
    // The high-passes have just run, so only level may follow; calling post would filter twice.
    a.level(ta, outA, n);
    b.level(tb, outB, n);
}

// ---- Big Muff
BigMuff::BigMuff() { onSampleRateChanged(); }

// A static mapping with no earlier value to keep, so NaN counts as 0. A taper value of 0 gives 40
// dB, a gain of 100, and a value of 1 gives 74 dB.
float BigMuff::preGainFor(float g) {
    const float c = std::isnan(g) ? 0.f : std::clamp(g, 0.f, 1.f);
    return dbToGain(34.0 * audioTaper(c) + 40.0);
}

void BigMuff::onSampleRateChanged() {
    m_frame.setRate();
    m_dc1.DCBlockSetFc(20.f);
    m_hp.setHP(-12.f, 150.f, 0.7f);
    m_highCut.setLPF(1200.f);
    // This shelf ticks once per oversampled sample, which scales its corner up by the factor, so
    // the frequency is divided first: 250 Hz at factor 2 acts at 500 Hz.
    m_clipShelf.setHS(-3.f, 500.f / float(m_frame.factor()), 4.f);
    m_dc2.DCBlockSetFc(20.f);
    m_pre.target = preGainFor(g);
    m_toneTarget = 0.5f;
}

void BigMuff::clear() {
    m_frame.clear();
    for (FiltOnePole* f : {&m_dc1, &m_highCut, &m_dc2}) f->clearState();
    for (FiltBiquad* f : {&m_hp, &m_clipShelf, &m_scoop, &m_lowShelf, &m_highShelf}) f->clearState();
    m_pre.settle();
    // The tone filters get their coefficients in process, so only the glide value needs setting
    // here.
    m_tone = m_toneTarget;
}

void BigMuff::process(float* in, float* out, int n) {
    // An empty call must not advance the tone glide.
    if (n <= 0) return;
    // The tone moves one step per call, not per sample or chunk, and the three filters below stay
    // fixed for the whole call.
    m_tone += (m_toneTarget - m_tone) * 0.01f;
    const float tone = m_tone;
    // A triangle that peaks at mid-tone. At tone 0.5, m is 1: the scoop cuts 6 dB at 1000 Hz and
    // both shelves are flat. At tone 0 or 1 the scoop is gone and the shelves tilt 6 dB in
    // opposite directions.
    const float m = tone < 0.5f ? 2.f * tone : 1.f - 2.f * (tone - 0.5f);
    m_scoop.setPK(-6.f * m, 1400.f - 800.f * tone, 1.f);
    m_lowShelf.setLS((1.f - tone) * 12.f - 6.f, 1300.f, 3.f);
    m_highShelf.setHS(12.f * tone - 6.f, 400.f * tone + 600.f, 3.f);
    chunked(in, out, n, [&](float* i, float* o, int k) { chunk(i, o, k); });
}

void BigMuff::chunk(const float* in, float* out, int n) {
    float* t = m_frame.work();
    m_dc1.DCBlockProcess(in, t, n);
    m_hp.vDSP_process(t, t, n);
    m_highCut.LPF_Process(t, t, n);
    m_frame.oversample(n, [&](float* x, int k) {
        for (int i = 0; i < k; ++i) {
            // The small constant makes the clipping uneven between positive and negative swings;
            // the shaper itself keeps its output within +-0.5.
            const float v = m_pre.step() * x[i] + 0.05f;
            // Less the bias's rest value 0.5 * 0.05 / 1.05, so silence gives silence.
            x[i] = m_clipShelf.tick(0.5f * v / (std::fabs(v) + 1.f) - 0.023809524f);
        }
    });
    m_scoop.vDSP_process(t, t, n);
    m_lowShelf.vDSP_process(t, t, n);
    m_highShelf.vDSP_process(t, t, n);
    m_dc2.DCBlockProcess(t, out, n);
}

// ---- ProCo Rat
ProCoRat::ProCoRat() { onSampleRateChanged(); }

// At 0 the three filters are flat and only 30 dB of gain remains. At 1 they reach +20 dB at 600
// Hz, -18 dB above 9000 Hz and +12 dB at 100 Hz, with 50 dB of gain.
void ProCoRat::setGain(float g) {
    m_g = std::isnan(g) ? m_g : std::clamp(g, 0.f, 1.f);
    m_gainPeak.setPK(20.f * m_g, 2500.f - 1900.f * m_g, 0.1f + 0.2f * m_g);
    m_trebleCut.setHS(-18.f * m_g, 9000.f, 2.f);
    m_lowPeak.setPK(12.f * m_g, 160.f - 60.f * m_g, 0.2f + 0.28f * m_g);
    m_pre.target = dbToGain(30.0 + 20.0 * m_g);
}

void ProCoRat::onSampleRateChanged() {
    m_frame.setRate();
    m_lowCut.setLS(-24.f, 300.f, 1.5f);
    m_outHp.setHPF(30.f);
    // The three gain-dependent filters are set there and need recomputing for the new rate.
    setGain(m_g);
}

void ProCoRat::clear() {
    m_frame.clear();
    for (FiltBiquad* f : {&m_lowCut, &m_gainPeak, &m_trebleCut, &m_lowPeak}) f->clearState();
    m_outHp.clearState();
    m_pre.settle();
}

void ProCoRat::process(float* in, float* out, int n) {
    chunked(in, out, n, [&](float* i, float* o, int m) { chunk(i, o, m); });
}

void ProCoRat::chunk(const float* in, float* out, int n) {
    float* t = m_frame.work();
    m_lowCut.vDSP_process(in, t, n);
    m_gainPeak.vDSP_process(t, t, n);
    m_trebleCut.vDSP_process(t, t, n);
    m_lowPeak.vDSP_process(t, t, n);
    // The gain glides at the host rate here, and only the clipping after it runs oversampled.
    for (int i = 0; i < n; ++i) t[i] *= m_pre.step();
    m_frame.oversample(n, [](float* x, int k) {
        for (int i = 0; i < k; ++i) x[i] = clip(x[i]);
    });
    m_outHp.HPF_Process(t, t, n);
    for (int i = 0; i < n; ++i) out[i] = 0.63095737f * t[i];
}

} // namespace FuzzCircuits
