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
