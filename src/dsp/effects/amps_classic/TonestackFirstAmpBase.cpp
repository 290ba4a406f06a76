#include <cstring>

#include "dsp/effects/amps_classic/TonestackFirstAmps.h"

void TonestackFirstAmpBase::noteBlockLength(int n) {
    if (n == m_lastLength) return;
    m_lastLength = n;
    // Only the part a block of this length uses; the buffers were sized in the constructor.
    const size_t bytes = sizeof(float) * size_t(n * m_factor);
    std::memset(m_scratch.data, 0, bytes);
    if (m_negated.data) std::memset(m_negated.data, 0, bytes);
}
