#pragma once
#include <algorithm>

#include "dsp/framework/IFxCommon.h"

// Runs kernel(in, out, n, channels) over a host block in chunks of at most `chunk` samples, for
// kernels whose scratch is sized once for that many; at most maxChannels (up to 2) are passed on.
template <class Kernel>
inline void forEachChunk(const IFxCommon::ProcessParam& p, int maxChannels, int chunk, Kernel&& kernel)
{
    const int ch = std::min({p.iChannels, maxChannels, 2});
    for (int off = 0; off < p.iSamples; off += chunk) {
        const int n = std::min(chunk, p.iSamples - off);
        float* in[2] = {nullptr, nullptr};
        float* out[2] = {nullptr, nullptr};
        for (int c = 0; c < ch; ++c) {
            in[c] = p.ppIn[c] + off;
            out[c] = p.ppOut[c] + off;
        }
        kernel(in, out, n, ch);
    }
}
