#pragma once
// Noise for the set-up checks that compare a faster transform with FFTW's own plan: one fixed
// generator, so every set-up checks the same frames.
#include <cstddef>

namespace checknoise {

inline void fill(float* v, size_t n, float level, unsigned& seed)
{
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = level * (float(seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
}

} // namespace checknoise
