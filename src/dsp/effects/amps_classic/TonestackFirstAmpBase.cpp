#include <cstring>

#include "dsp/effects/amps_classic/TonestackFirstAmps.h"

#include "dsp/effects/amps_classic/ClassicLanes.h"

void TonestackFirstAmpBase::noteBlockLength(int n) {
    if (n == m_lastLength) return;
    m_lastLength = n;
    // Only the part a block of this length uses; the buffers were sized in the constructor.
    const size_t bytes = sizeof(float) * size_t(n * m_factor);
    std::memset(m_scratch.data, 0, bytes);
    if (m_negated.data) std::memset(m_negated.data, 0, bytes);
}

void TonestackFirstAmpBase::gainTonePair(TonestackFirstAmpBase& a, TonestackFirstAmpBase& b, const float* inA,
                                         float* outA, const float* inB, float* outB, int n) {
    using namespace ClassicLanes;
    SplitRun ga = a.m_gainKnob.run(), gb = b.m_gainKnob.run(), ta = a.m_tonestack.run(), tb = b.m_tonestack.run();
    SplitLanes gain(ga, gb), stack(ta, tb);
    for (int i = 0; i < n; ++i) untwo(stack(gain(two(inA + i, inB + i))), outA + i, outB + i);
    gain.keep(ga, gb);
    stack.keep(ta, tb);
    a.m_gainKnob.keep(ga);
    b.m_gainKnob.keep(gb);
    a.m_tonestack.keep(ta);
    b.m_tonestack.keep(tb);
}

void TonestackFirstAmpBase::dcPair(FiltOnePole& fa, FiltOnePole& fb, const float* inA, float* outA, const float* inB,
                                   float* outB, int n) {
    using namespace ClassicLanes;
    FiltOnePole::HpRun pa = fa.hpRun(), pb = fb.hpRun();
    DcLanes dc(fa.getDcR(), fb.getDcR(), pa, pb);
    for (int i = 0; i < n; ++i) untwo(dc(two(inA + i, inB + i)), outA + i, outB + i);
    dc.keep(pa, pb);
    fa.keep(pa);
    fb.keep(pb);
}
