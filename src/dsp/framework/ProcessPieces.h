#pragma once
#include <algorithm>

#include "dsp/framework/IFxCommon.h"

// Runs kernel(in, out, n, channels) over a host block in pieces of at most `piece` samples, for
// kernels whose scratch is sized once for that many; at most maxChannels (up to 2) are passed on.
template <class Kernel>
inline void forEachPiece(const IFxCommon::ProcessParam& p, int maxChannels, int piece, Kernel&& kernel)
{
    const int ch = std::min({p.iChannels, maxChannels, 2});
    for (int off = 0; off < p.iSamples; off += piece) {
        const int n = std::min(piece, p.iSamples - off);
        float* in[2] = {nullptr, nullptr};
        float* out[2] = {nullptr, nullptr};
        for (int c = 0; c < ch; ++c) {
            in[c] = p.ppIn[c] + off;
            out[c] = p.ppOut[c] + off;
        }
        kernel(in, out, n, ch);
    }
}
