#include "dsp/blocks/cabinet/zemaAmp2CabSim.h"
#include "dsp/effects/amps_classic/BassAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "platform/vdsp/Lanes.h"

#include <cstring>
#include <immintrin.h>

void setBassPoly4(AudioNonLinearCurve& c, float preGain, float bias) {
    c.setPoly4Bias(preGain, 1.f, bias, -0.61768f, 0.83328f, 0.47988397f, -1.7458496f, -1.4632617f, 0.82414556f,
                   1.066263f);
}

void setBassRational(AudioNonLinearCurve& c, float preGain, float bias) {
    const ClassicAmpBase::RationalTail& t = ClassicAmpBase::kPushPullTail;
    c.setRationalBias(preGain, 1.f, bias, t.clipLo, t.clipHi, t.a0, t.a1, t.b0, t.b1, t.b2);
}

BassAmpBase::BassAmpBase(int numKnobs, const wchar_t* const* names, int namedCount)
    : ClassicAmpBase(numKnobs, names, namedCount) {
    allocatePushPull();
    m_preamp.setType(3);
    bankDesigned();
}

void BassAmpBase::kernel(const float* in, float* out, int n) {
    if (!m_ticked) {
        bassKernel(in, out, n);
        return;
    }
    for (int pos = 0; pos < n;) {
        if (m_tickPhase == 0) controlTick();
        const int m = n - pos < kTick - m_tickPhase ? n - pos : kTick - m_tickPhase;
        bassKernel(in + pos, out + pos, m);
        m_tickPhase = (m_tickPhase + m) % kTick;
        pos += m;
    }
}

// Both channels cut at the same ticks (their phases are equal), each piece one joint kernel.
bool BassAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<BassAmpBase&>(twin);
    if (!canPair(b, mine, theirs) || m_ticked != b.m_ticked || m_tickPhase != b.m_tickPhase) return false;
    const int n = mine.iSamples;
    if (m_ticked && n > 0 && n <= kTick - m_tickPhase) {
        // Within one control tick (every short block): one piece, as the loop below cuts it.
        static_assert(kTick <= DSPLib::kMaxBlockSize, "a piece within a tick is within one chunk");
        if (m_tickPhase == 0) {
            controlTick();
            b.controlTick();
        }
        bassKernelPair(b, mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0], theirs.ppOut[0], n);
        m_tickPhase = b.m_tickPhase = (m_tickPhase + n) % kTick;
        return true;
    }
    ClassicLanes::twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int n) {
        if (!m_ticked) {
            bassKernelPair(b, inA, outA, inB, outB, n);
            return;
        }
        for (int pos = 0; pos < n;) {
            if (m_tickPhase == 0) {
                controlTick();
                b.controlTick();
            }
            const int m = n - pos < kTick - m_tickPhase ? n - pos : kTick - m_tickPhase;
            bassKernelPair(b, inA + pos, outA + pos, inB + pos, outB + pos, m);
            m_tickPhase = b.m_tickPhase = (m_tickPhase + m) % kTick;
            pos += m;
        }
    });
    return true;
}

void BassAmpBase::reset() {
    ClassicAmpBase::reset();
    for (auto& f : m_dc) f.clearState();
    for (auto& f : m_bank) f.clearState();
    for (auto& f : m_post) f.clearState();
    m_tickPhase = 0;
    settleControls();
}

namespace {
typedef float PushPullV8 __attribute__((vector_size(32)));

__attribute__((target("avx"))) inline PushPullV8 all(const float& v) { return PushPullV8(_mm256_broadcast_ss(&v)); }

// A rational curve's values in registers, read once: the stores might alias them as far as the
// compiler knows.
struct Rational8 {
    PushPullV8 preGain, bias, clipLo, clipHi, num0, num1, den1, den2, postGain;
};
__attribute__((target("avx"))) inline Rational8 rational8(const AudioNonLinearCurve& c) {
    return {all(c.preGain), all(c.bias), all(c.clipLo), all(c.clipHi), all(c.num0),
            all(c.num1),    all(c.den1), all(c.den2),   all(c.postGain)};
}

// AudioNonLinearCurve::vDSP_rationalBiasProcess's wide form, term for term, on eight values.
__attribute__((target("avx"))) inline PushPullV8 rationalBias8(const Rational8& c, PushPullV8 x) {
    PushPullV8 u = x * c.preGain;
    u = u + c.bias;
    u = u < c.clipLo ? c.clipLo : (u > c.clipHi ? c.clipHi : u);
    const PushPullV8 u2 = u * u;
    PushPullV8 num = u * c.num1 + c.num0;
    PushPullV8 den = u * c.den1 + PushPullV8{1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f};
    den = u2 * c.den2 + den;
    num = num / den;
    return num * c.postGain;
}

// pushPullBase eight at a time in one pass (both curves, no scratch); returns the count done.
__attribute__((target("avx"), always_inline)) inline int pushPullGroups(const AudioNonLinearCurve& p,
                                                                      const AudioNonLinearCurve& q, float* x, int n) {
    const Rational8 cp = rational8(p), cq = rational8(q);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        PushPullV8 v;
        std::memcpy(&v, x + i, sizeof v);
        const PushPullV8 y = rationalBias8(cp, v) - rationalBias8(cq, -v);
        std::memcpy(x + i, &y, sizeof y);
    }
    return i;
}

__attribute__((target("avx"))) int pushPullWide(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* x,
                                                int n) {
    return pushPullGroups(p, q, x, n);
}

// Two channels' whole groups in one call.
__attribute__((target("avx"))) void pushPullWidePair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa,
                                                     float* xa, const AudioNonLinearCurve& pb,
                                                     const AudioNonLinearCurve& qb, float* xb, int n) {
    pushPullGroups(pa, qa, xa, n);
    pushPullGroups(pb, qb, xb, n);
}

const bool g_pushPullWide = lanes::hasAvx(); // as the curves' own wide form
} // namespace

void pushPullRational(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* out, float* a, float* b,
                      int n) {
    // Whole groups of eight in one pass; the rest as the curves' own calls.
    const int done = g_pushPullWide ? pushPullWide(p, q, out, n) : 0;
    if (done == n) return;
    out += done;
    n -= done;
    // Four at a time: a sign flip and a difference give the same bits in any width.
    const __m128 sign = _mm_set1_ps(-0.f);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(b + i, _mm_xor_ps(_mm_loadu_ps(out + i), sign));
    for (; i < n; ++i) b[i] = -out[i];
    p.vDSP_rationalBiasProcess(out, a, n);
    q.vDSP_rationalBiasProcess(b, b, n);
    for (i = 0; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i) out[i] = a[i] - b[i];
}

void pushPullRationalPair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, float* outA,
                          const AudioNonLinearCurve& pb, const AudioNonLinearCurve& qb, float* outB, float* a, float* b,
                          int n) {
    // Whole groups only: one call for both channels, each channel as pushPullRational's wide pass.
    if (g_pushPullWide && n % 8 == 0) {
        pushPullWidePair(pa, qa, outA, pb, qb, outB, n);
        return;
    }
    pushPullRational(pa, qa, outA, a, b, n);
    pushPullRational(pb, qb, outB, a, b, n);
}

void BassAmpBase::pushPullBasePair(BassAmpBase& o, float* outA, float* outB, int n) {
    pushPullRationalPair(m_tube1, m_tube2, outA, o.m_tube1, o.m_tube2, outB, m_scratch.data, m_negated.data, n);
}

void BassAmpBase::pushPullBase(float* out, int n) {
    pushPullRational(m_tube1, m_tube2, out, m_scratch.data, m_negated.data, n);
}

void BassAmpBase::cabinetBank(float* out, int n) {
    // One pass through the bank (each filter's own arithmetic), so the recursions overlap.
    FiltBiquad* const bank[] = {&m_bank[0], &m_bank[1], &m_bank[2], &m_bank[3],
                                &m_bank[4], &m_bank[5], &m_bank[6], &m_bank[7]};
    static_assert(sizeof(bank) / sizeof(bank[0]) == sizeof(m_bank) / sizeof(m_bank[0]), "every filter of the bank");
    processBiquadCascade8(m_bankLanes, bank, out, out, n);
}

void BassAmpBase::cabinetBankPair(BassAmpBase& b, float* outA, float* outB, int n) {
    FiltBiquad* const bankA[] = {&m_bank[0], &m_bank[1], &m_bank[2], &m_bank[3],
                                 &m_bank[4], &m_bank[5], &m_bank[6], &m_bank[7]};
    FiltBiquad* const bankB[] = {&b.m_bank[0], &b.m_bank[1], &b.m_bank[2], &b.m_bank[3],
                                 &b.m_bank[4], &b.m_bank[5], &b.m_bank[6], &b.m_bank[7]};
    processBiquadCascadePair8(m_bankLanes, bankA, b.m_bankLanes, bankB, outA, outA, outB, outB, n);
}

void BassAmpBase::bankDesigned() {
    const FiltBiquad* const bank[] = {&m_bank[0], &m_bank[1], &m_bank[2], &m_bank[3],
                                      &m_bank[4], &m_bank[5], &m_bank[6], &m_bank[7]};
    gatherBiquadLanes8(bank, m_bankLanes);
}

void BassAmpBase::chainPair(FiltBiquad* const* a, int na, FiltBiquad* const* b, int nb, float* outA, float* outB,
                            int n) {
    if (na == nb && na == 1) {
        FiltBiquad::vDSP_processPair(*a[0], *b[0], outA, outA, outB, outB, n);
    } else if (na == nb) {
        if (na > 0) FiltBiquad::vDSP_processCascadePair(a, b, na, outA, outA, outB, outB, n);
    } else {
        FiltBiquad::vDSP_processCascade(a, na, outA, outA, n);
        FiltBiquad::vDSP_processCascade(b, nb, outB, outB, n);
    }
}

void BassAmpBase::designSharedBank(unsigned index) {
    zemaAmp2CabSim::designIIRCab(index, m_bank);
    bankDesigned();
}
