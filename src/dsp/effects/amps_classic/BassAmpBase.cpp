#include "dsp/blocks/cabinet/zemaAmp2CabSim.h"
#include "dsp/effects/amps_classic/BassAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"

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

void BassAmpBase::pushPullBase(float* out, int n) {
    float* a = m_scratch.data;
    float* b = m_negated.data;
    // Four at a time: a sign flip and a difference give the same bits in any width.
    const __m128 sign = _mm_set1_ps(-0.f);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(b + i, _mm_xor_ps(_mm_loadu_ps(out + i), sign));
    for (; i < n; ++i) b[i] = -out[i];
    m_tube1.vDSP_rationalBiasProcess(out, a, n);
    m_tube2.vDSP_rationalBiasProcess(b, b, n);
    for (i = 0; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i) out[i] = a[i] - b[i];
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
