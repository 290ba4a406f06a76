#include "dsp/blocks/lfo/LFO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/blocks/lfo/SineBlock.h"
#include "dsp/framework/LibCommon.h"

namespace {
const wchar_t* const kTypeNames[LFO::kTypeCount] = {L"Triangle", L"Sine",   L"Pulse",  L"Rounded Pulse", L"SawUp",
                                                     L"SawDown",  L"Cosine", L"Pulse",  L"Rounded Pulse"};

// The least W >= 1 with (float)W * R >= fs, for R > 0. The product grows with W, so advance's
// test (float)(c + 1) * R >= fs is c + 1 >= W: a settled counter steps without the float chain.
int32_t wrapCount(float R, float fs)
{
    const auto reached = [&](int32_t w) { return (float)w * R >= fs; };
    int32_t w = (int32_t)std::clamp(std::floor((double)fs / (double)R), 1.0, 2.0e9);
    while (w > 1 && reached(w - 1)) --w;
    while (!reached(w)) ++w;
    return w;
}

// The counters advance(R) steps through for the rates rs[0, m): count before each sample into
// cs, count left after the last. A wrap is rare, so the counter runs ahead as c + 1 and each
// sample's test only ends the run; the float test is off the counter's chain.
void countsFor(int32_t& count, const float* rs, float fs, int32_t* cs, int m)
{
    int32_t c = count;
    int i = 0;
    while (i < m) {
        int j = i;
        for (; j < m; ++j, ++c) {
            cs[j] = c;
            if ((float)(c + 1) * rs[j] >= fs) break;
        }
        if (j < m) {
            c = 0;
            i = j + 1;
        } else {
            i = m;
        }
    }
    count = c;
}
} // namespace

void LFO::setSampleRate(float fs)
{
    if (std::isfinite(fs) && fs > 0.f) sampleRate = fs;
    onSampleRateChanged();
}

void LFO::onSampleRateChanged()
{
    periodRate = -1.f;
    fastSlew = 2.f / (0.001f * sampleRate);
    slowSlew = 2.f / (0.07f * sampleRate);
    rotaryCoef = 1.f - std::exp(-1.f / (rotaryTimeMs * 0.001f * sampleRate));
}

void LFO::setRate(float hz)
{
    if (std::isfinite(hz)) rate = hz;
}

void LFO::setDepth(float v)
{
    if (std::isfinite(v)) depth = v;
}

void LFO::setPhase(float radians)
{
    if (std::isfinite(radians)) phase = radians;
}

void LFO::setPeriodShift(float fraction)
{
    if (std::isfinite(fraction)) periodShift = fraction;
}

void LFO::setDuty(float d)
{
    if (!std::isfinite(d)) return;
    duty = 0.2f + 0.6f * std::clamp(d, 0.f, 1.f);
}

void LFO::setRotaryAcceleration(float ms)
{
    if (!std::isfinite(ms) || ms <= 0.f) return;
    rotaryTimeMs = ms;
    rotaryCoef = 1.f - std::exp(-1.f / (ms * 0.001f * sampleRate));
}

void LFO::reset()
{
    count = 0;
    smoothRate = 0.f;
    smoothDepth = 0.f;
}

void LFO::restart()
{
    reset();
    count2 = 0;
    smoothPhase = 0.f;
    smoothShift = 0.f;
    pulseState = 0.f;
    pulseState2 = 0.f;
}

const wchar_t* LFO::getTypeName() const
{
    if (type < 0 || type >= kTypeCount) return L"??";
    return kTypeNames[type];
}

__attribute__((always_inline)) inline float LFO::shape(int32_t c, int32_t P, float R, float ph, float& state) const
{
    // The counter runs below one period but for a rounding step: a compare spares the division.
    const int32_t r = c >= 0 && c < P ? c : c % P;
    auto ramp = [&](int32_t U) {
        U = std::clamp<int32_t>(U, 1, P - 1);
        if (r < U) return 2.f * (float)r / (float)U - 1.f;
        // Here U <= r < P, so r - U lies below D = P - U and needs no remainder.
        const int32_t D = P - U;
        return 2.f * (1.f - (float)(r - U) / (float)D) - 1.f;
    };
    auto pulse = [&](float step, bool rounded) {
        const int32_t U = (int32_t)((float)P * duty);
        if (rounded && !(state > -0.8f && state < 0.8f)) step *= 0.02f;
        if (r < U)
            state = std::max(state - step, -1.f);
        else
            state = std::min(state + step, 1.f);
        return state;
    };
    const float angle = (float)c * LibCommon::twoPi * R / sampleRate + ph;
    switch (type) {
    case 0: return ramp((int32_t)((float)P * duty));
    case 2: return pulse(fastSlew, false);
    case 3: return pulse(fastSlew, true);
    case 4: return ramp((int32_t)((float)P * 0.9f));
    case 5: return ramp((int32_t)((float)P * 0.1f));
    case 6: return std::cos(angle);
    case 7:
    case 8: return pulse(slowSlew, false);
    default: return std::sin(angle);
    }
}

// The shapes that are a sine or cosine of the counter's angle (the others are ramps and pulses).
bool LFO::sineType() const { return type == 1 || type == 6 || type < 0; }

void LFO::sineOf(float* angle, int n) const
{
    if (type == 6)
        sineblock::cos(angle, angle, n);
    else
        sineblock::sin(angle, angle, n);
}

void LFO::getVector(float* out, int n)
{
    // A glide whose step leaves it in place stays there (it is at its target): a constant for the
    // call, off the per-sample chain.
    const bool rateMoves = glide(smoothRate, rate, 0.01f) != smoothRate;
    const bool depthMoves = glide(smoothDepth, depth, 0.01f) != smoothDepth;
    if (sineType()) {
        // Angles first, exactly as the shape forms them, then their sines in one vector pass.
        // The counter and rate of each sample in the serial pass, the angles' divisions after it
        // four at a time (the same operations per sample).
        typedef int32_t I4 __attribute__((vector_size(16)));
        typedef float F4 __attribute__((vector_size(16)));
        float ang[sineblock::kChunk], dep[sineblock::kChunk], rs[sineblock::kChunk];
        int32_t cs[sineblock::kChunk];
        const float twoPi = LibCommon::twoPi, fs = sampleRate, ph = smoothPhase;
        for (int p = 0; p < n; p += sineblock::kChunk) {
            const int m = std::min(sineblock::kChunk, n - p);
            for (int i = 0; i < m; ++i) {
                if (rateMoves) smoothRate = glide(smoothRate, rate, 0.01f);
                if (depthMoves) smoothDepth = glide(smoothDepth, depth, 0.01f);
                const float R = renderRate();
                periodFor(R);
                cs[i] = count;
                rs[i] = R;
                dep[i] = smoothDepth;
                advance(R);
            }
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                I4 c;
                F4 r;
                std::memcpy(&c, cs + i, sizeof c);
                std::memcpy(&r, rs + i, sizeof r);
                const F4 a = __builtin_convertvector(c, F4) * twoPi * r / fs + ph;
                std::memcpy(ang + i, &a, sizeof a);
            }
            for (; i < m; ++i) ang[i] = (float)cs[i] * twoPi * rs[i] / fs + ph;
            sineOf(ang, m);
            for (int i = 0; i < m; ++i) out[p + i] = dep[i] * ang[i];
        }
        return;
    }
    if (type == 0 || type == 4 || type == 5) {
        // The ramps: counters, rise lengths and depths first (the serial part), then the two
        // slopes' divisions four lanes at a time, each lane the one-at-a-time arithmetic.
        typedef int32_t I4 __attribute__((vector_size(16)));
        typedef float F4 __attribute__((vector_size(16)));
        const float k = type == 0 ? duty : (type == 4 ? 0.9f : 0.1f);
        int32_t rs[sineblock::kChunk], us[sineblock::kChunk], ds[sineblock::kChunk];
        float dep[sineblock::kChunk];
        if (!rateMoves && !depthMoves) {
            // Settled: one period, rise and depth for the call; only the counter steps.
            const float R = renderRate(), fs = sampleRate;
            const int32_t P = periodFor(R);
            const int32_t U = std::clamp<int32_t>((int32_t)((float)P * k), 1, P - 1), D = P - U;
            const float g = smoothDepth;
            const int32_t W = wrapCount(R, fs);
            const I4 u4 = {U, U, U, U}, d4 = {D, D, D, D};
            const F4 uf = __builtin_convertvector(u4, F4), df = __builtin_convertvector(d4, F4);
            const F4 g4 = {g, g, g, g};
            int32_t c = count;
            for (int p = 0; p < n; p += sineblock::kChunk) {
                const int m = std::min(sineblock::kChunk, n - p);
                for (int i = 0; i < m; ++i) {
                    rs[i] = c >= 0 && c < P ? c : c % P;
                    c = c + 1 >= W ? 0 : c + 1;
                }
                float* o = out + p;
                int i = 0;
                for (; i + 4 <= m; i += 4) {
                    I4 r;
                    std::memcpy(&r, rs + i, sizeof r);
                    const F4 rise = 2.f * __builtin_convertvector(r, F4) / uf - 1.f;
                    const F4 fall = 2.f * (1.f - __builtin_convertvector(r - u4, F4) / df) - 1.f;
                    const F4 v = g4 * (r < u4 ? rise : fall);
                    std::memcpy(o + i, &v, sizeof v);
                }
                for (; i < m; ++i) {
                    const int32_t r = rs[i];
                    const float v = r < U ? 2.f * (float)r / (float)U - 1.f : 2.f * (1.f - (float)(r - U) / (float)D) - 1.f;
                    o[i] = g * v;
                }
            }
            count = c;
            return;
        }
        for (int p = 0; p < n; p += sineblock::kChunk) {
            const int m = std::min(sineblock::kChunk, n - p);
            for (int i = 0; i < m; ++i) {
                if (rateMoves) smoothRate = glide(smoothRate, rate, 0.01f);
                if (depthMoves) smoothDepth = glide(smoothDepth, depth, 0.01f);
                const float R = renderRate();
                const int32_t P = periodFor(R);
                const int32_t c = count;
                rs[i] = c >= 0 && c < P ? c : c % P;
                us[i] = std::clamp<int32_t>((int32_t)((float)P * k), 1, P - 1);
                ds[i] = P - us[i];
                dep[i] = smoothDepth;
                advance(R);
            }
            float* o = out + p;
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                I4 r, u, d;
                F4 g;
                std::memcpy(&r, rs + i, sizeof r);
                std::memcpy(&u, us + i, sizeof u);
                std::memcpy(&d, ds + i, sizeof d);
                std::memcpy(&g, dep + i, sizeof g);
                const F4 rise = 2.f * __builtin_convertvector(r, F4) / __builtin_convertvector(u, F4) - 1.f;
                const F4 fall = 2.f * (1.f - __builtin_convertvector(r - u, F4) / __builtin_convertvector(d, F4)) - 1.f;
                const F4 v = g * (r < u ? rise : fall);
                std::memcpy(o + i, &v, sizeof v);
            }
            for (; i < m; ++i) {
                const int32_t r = rs[i], u = us[i];
                const float v = r < u ? 2.f * (float)r / (float)u - 1.f : 2.f * (1.f - (float)(r - u) / (float)ds[i]) - 1.f;
                o[i] = dep[i] * v;
            }
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (rateMoves) smoothRate = glide(smoothRate, rate, 0.01f);
        if (depthMoves) smoothDepth = glide(smoothDepth, depth, 0.01f);
        const float R = renderRate();
        const int32_t P = periodFor(R);
        out[i] = smoothDepth * shape(count, P, R, smoothPhase, pulseState);
        advance(R);
    }
}

bool LFO::sameState(const LFO& o) const
{
    static_assert(std::is_trivially_copyable_v<LFO> && sizeof(LFO) % sizeof(float) == 0);
    return std::memcmp(this, &o, sizeof(LFO)) == 0;
}

void LFO::getVectorPair(LFO& a, float* outA, LFO& b, float* outB, int n)
{
    // Equal in every field, the two would make the same samples and reach the same state.
    if (!a.sameState(b)) {
        a.getVector(outA, n);
        b.getVector(outB, n);
        return;
    }
    a.getVector(outA, n);
    if (n > 0) std::memcpy(outB, outA, sizeof(float) * size_t(n));
    b = a;
}

void LFO::getVectorsPeriodShift(float* out, float* out2, int n)
{
    const bool rateMoves = glide(smoothRate, rate, 0.001f) != smoothRate;
    const bool depthMoves = glide(smoothDepth, depth, 0.01f) != smoothDepth;
    if (sineType()) {
        float ang[sineblock::kChunk], ang2[sineblock::kChunk], dep[sineblock::kChunk];
        for (int p = 0; p < n; p += sineblock::kChunk) {
            const int m = std::min(sineblock::kChunk, n - p);
            for (int i = 0; i < m; ++i) {
                if (rateMoves) smoothRate = glide(smoothRate, rate, 0.001f);
                if (depthMoves) smoothDepth = glide(smoothDepth, depth, 0.01f);
                smoothShift = glide(smoothShift, periodShift, 0.001f);
                const float R = renderRate();
                periodFor(R);
                ang[i] = (float)count * LibCommon::twoPi * R / sampleRate + smoothPhase;
                ang2[i] = (float)std::max<int32_t>(count2, 0) * LibCommon::twoPi * R / sampleRate + 0.f;
                dep[i] = smoothDepth;
                advance(R);
                const double c2 = (double)smoothShift * sampleRate / R + count;
                count2 = (int32_t)std::clamp(c2, 0.0, 2.0e9);
            }
            sineOf(ang, m);
            sineOf(ang2, m);
            for (int i = 0; i < m; ++i) {
                out[p + i] = dep[i] * ang[i];
                out2[p + i] = dep[i] * ang2[i];
            }
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (rateMoves) smoothRate = glide(smoothRate, rate, 0.001f);
        if (depthMoves) smoothDepth = glide(smoothDepth, depth, 0.01f);
        smoothShift = glide(smoothShift, periodShift, 0.001f);
        const float R = renderRate();
        const int32_t P = periodFor(R);
        out[i] = smoothDepth * shape(count, P, R, smoothPhase, pulseState);
        out2[i] = smoothDepth * shape(std::max<int32_t>(count2, 0), P, R, 0.f, pulseState2);
        advance(R);
        const double c2 = (double)smoothShift * sampleRate / R + count;
        count2 = (int32_t)std::clamp(c2, 0.0, 2.0e9);
    }
}

void LFO::anglesOf(const int32_t* cs, const float* rs, const float* ps, float* o, int m) const
{
    typedef int32_t I4 __attribute__((vector_size(16)));
    typedef float F4 __attribute__((vector_size(16)));
    const float twoPi = LibCommon::twoPi, fs = sampleRate;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        I4 c;
        F4 r, ph;
        std::memcpy(&c, cs + i, sizeof c);
        std::memcpy(&r, rs + i, sizeof r);
        std::memcpy(&ph, ps + i, sizeof ph);
        const F4 a = __builtin_convertvector(c, F4) * twoPi * r / fs + ph;
        std::memcpy(o + i, &a, sizeof a);
    }
    for (; i < m; ++i) o[i] = (float)cs[i] * twoPi * rs[i] / fs + ps[i];
}

void LFO::rotaryAngles(float* out, int n)
{
    // The glides and the counter in the serial pass (a glide that stays put is at its target and
    // stays there), the angles' divisions after it four at a time, each lane the same arithmetic.
    const bool phaseMoves = glide(smoothPhase, phase, rotaryCoef) != smoothPhase;
    const bool rateMoves = glide(smoothRate, rate, rotaryCoef) != smoothRate;
    float rs[sineblock::kChunk], ps[sineblock::kChunk];
    int32_t cs[sineblock::kChunk];
    const float fs = sampleRate;
    for (int p = 0; p < n; p += sineblock::kChunk) {
        const int m = std::min(sineblock::kChunk, n - p);
        if (!phaseMoves && !rateMoves) {
            // Settled: one rate and phase, only the counter steps (advance's own test).
            const float R = renderRate(), ph = smoothPhase;
            const int32_t W = wrapCount(R, fs);
            int32_t c = count;
            for (int i = 0; i < m; ++i) {
                cs[i] = c;
                rs[i] = R;
                ps[i] = ph;
                c = c + 1 >= W ? 0 : c + 1;
            }
            count = c;
        } else {
            for (int i = 0; i < m; ++i) {
                if (phaseMoves) smoothPhase = glide(smoothPhase, phase, rotaryCoef);
                if (rateMoves) smoothRate = glide(smoothRate, rate, rotaryCoef);
                rs[i] = renderRate();
                ps[i] = smoothPhase;
            }
            countsFor(count, rs, fs, cs, m);
        }
        anglesOf(cs, rs, ps, out + p, m);
    }
}

void LFO::rotaryAnglesTwo(LFO& a, float* outA, LFO& b, float* outB, int n)
{
    // rotaryAngles of each, the two serial passes in one loop: their glides and counters are
    // independent chains, so each runs while the other waits.
    const bool aPhase = glide(a.smoothPhase, a.phase, a.rotaryCoef) != a.smoothPhase;
    const bool aRate = glide(a.smoothRate, a.rate, a.rotaryCoef) != a.smoothRate;
    const bool bPhase = glide(b.smoothPhase, b.phase, b.rotaryCoef) != b.smoothPhase;
    const bool bRate = glide(b.smoothRate, b.rate, b.rotaryCoef) != b.smoothRate;
    float ra[sineblock::kChunk], pa[sineblock::kChunk], rb[sineblock::kChunk], pb[sineblock::kChunk];
    int32_t ca[sineblock::kChunk], cb[sineblock::kChunk];
    const auto step = [](LFO& l, bool phaseMoves, bool rateMoves, float& r, float& ph) {
        if (phaseMoves) l.smoothPhase = glide(l.smoothPhase, l.phase, l.rotaryCoef);
        if (rateMoves) l.smoothRate = glide(l.smoothRate, l.rate, l.rotaryCoef);
        r = l.renderRate();
        ph = l.smoothPhase;
    };
    for (int p = 0; p < n; p += sineblock::kChunk) {
        const int m = std::min(sineblock::kChunk, n - p);
        // Locals, so that the compiler keeps both oscillators' states in registers.
        LFO x = a, y = b;
        for (int i = 0; i < m; ++i) {
            step(x, aPhase, aRate, ra[i], pa[i]);
            step(y, bPhase, bRate, rb[i], pb[i]);
        }
        a.smoothRate = x.smoothRate;
        a.smoothPhase = x.smoothPhase;
        b.smoothRate = y.smoothRate;
        b.smoothPhase = y.smoothPhase;
        countsFor(a.count, ra, a.sampleRate, ca, m);
        countsFor(b.count, rb, b.sampleRate, cb, m);
        a.anglesOf(ca, ra, pa, outA + p, m);
        b.anglesOf(cb, rb, pb, outB + p, m);
    }
}

void LFO::getVectorRotary(float* out, int n)
{
    rotaryAngles(out, n);
    if (type == 6)
        sineblock::cos(out, out, n);
    else
        sineblock::sin(out, out, n);
}

bool LFO::sameRotor(const LFO& o) const
{
    const auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return count == o.count && same(rate, o.rate) && same(smoothRate, o.smoothRate) && same(phase, o.phase) &&
           same(smoothPhase, o.smoothPhase) && same(rotaryCoef, o.rotaryCoef) && same(sampleRate, o.sampleRate);
}

namespace {
// outC = cos, outS = sin of the angles in outS, through the one vector pass that gives both.
void sinCosFrom(float* outS, float* outC, int n) { vecmath::cosSin(outS, outC, outS, n); }
} // namespace

void LFO::takeRotor(const LFO& s)
{
    count = s.count;
    smoothRate = s.smoothRate;
    smoothPhase = s.smoothPhase;
}

void LFO::getVectorsRotary(LFO& s, float* outS, LFO& c, float* outC, int n)
{
    if (s.type == 6 || c.type != 6 || !s.sameRotor(c)) {
        s.getVectorRotary(outS, n);
        c.getVectorRotary(outC, n);
        return;
    }
    // One angle pass and one vector pass give both; the cosine's oscillator takes the state
    // the sine's reached, which is the state its own pass would reach.
    s.rotaryAngles(outS, n);
    sinCosFrom(outS, outC, n);
    c.takeRotor(s);
}

void LFO::getVectorsRotaryWith(LFO& s, float* outS, LFO& c, float* outC, LFO& d, float* outD, int n)
{
    if (s.type == 6 || c.type != 6 || !s.sameRotor(c)) {
        getVectorsRotary(s, outS, c, outC, n);
        d.getVectorRotary(outD, n);
        return;
    }
    rotaryAnglesTwo(s, outS, d, outD, n);
    sinCosFrom(outS, outC, n);
    c.takeRotor(s);
    if (d.type == 6)
        sineblock::cos(outD, outD, n);
    else
        sineblock::sin(outD, outD, n);
}

float LFO::getValue()
{
    smoothRate = glide(smoothRate, rate, 0.01f);
    smoothDepth = glide(smoothDepth, depth, 0.01f);
    const float R = renderRate();
    const int32_t P = periodFor(R);
    return smoothDepth * shape(count, P, R, smoothPhase, pulseState);
}

void LFO::updateCnt() { advance(renderRate()); }
