#include "dsp/blocks/ampstage/TransformerStage.h"

#include <algorithm>
#include <iterator>

void TransformerStage::clear()
{
    std::fill(std::begin(m_ring), std::end(m_ring), 0.f);
    m_pos = 0;
    m_gain = 0.f;
}

void TransformerStage::process(const float* in, float* out, int n)
{
    int pos = m_pos;
    float g = m_gain;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const float diff = x - m_ring[(pos - m_d) & (kRing - 1)];
        m_ring[pos] = x;
        pos = (pos + 1) & (kRing - 1);
        g = std::min(m_limit, m_k * diff * diff);
        out[i] = x + g * diff;
    }
    m_pos = pos;
    m_gain = g;
}

void TransformerStage::processTwin(TransformerStage& a, const float* inA, float* outA, TransformerStage& b,
                                   const float* inB, float* outB, int n)
{
    // Local rings, so that stores to the outputs do not force reloads of the histories.
    float ra[kRing], rb[kRing];
    std::copy(std::begin(a.m_ring), std::end(a.m_ring), ra);
    std::copy(std::begin(b.m_ring), std::end(b.m_ring), rb);
    int pa = a.m_pos, pb = b.m_pos;
    const int da = a.m_d, db = b.m_d;
    const float ka = a.m_k, kb = b.m_k, la = a.m_limit, lb = b.m_limit;
    float ga = a.m_gain, gb = b.m_gain;
    for (int i = 0; i < n; ++i) {
        const float xa = inA[i], xb = inB[i];
        const float diffA = xa - ra[(pa - da) & (kRing - 1)];
        const float diffB = xb - rb[(pb - db) & (kRing - 1)];
        ra[pa] = xa;
        rb[pb] = xb;
        pa = (pa + 1) & (kRing - 1);
        pb = (pb + 1) & (kRing - 1);
        ga = std::min(la, ka * diffA * diffA);
        gb = std::min(lb, kb * diffB * diffB);
        outA[i] = xa + ga * diffA;
        outB[i] = xb + gb * diffB;
    }
    std::copy(ra, ra + kRing, a.m_ring);
    std::copy(rb, rb + kRing, b.m_ring);
    a.m_pos = pa;
    b.m_pos = pb;
    a.m_gain = ga;
    b.m_gain = gb;
}
