#pragma once
// Frames for the transform checks: x and q noise at a level from 2^-100 to 2^99, w noise of unit
// size; frame 5 is all zeros, 6 holds an infinity, 7 a NaN, 8 a negative zero and a subnormal.
#include <cmath>
#include <random>
#include <vector>

namespace noiseframes {

// The special values of frames 5 to 8 into x.
inline void special(std::mt19937& rng, int frame, std::vector<float>& x)
{
    const size_t n = x.size();
    if (frame == 5)
        std::fill(x.begin(), x.end(), 0.0f);
    if (frame == 6)
        x[rng() % n] = INFINITY;
    if (frame == 7)
        x[rng() % n] = NAN;
    if (frame == 8)
        x[rng() % n] = -0.0f, x[rng() % n] = 1e-40f;
}

inline void fill(std::mt19937& rng, int frame, std::vector<float>& x, std::vector<float>& w, std::vector<float>& q)
{
    const size_t n = x.size();
    const float level = std::ldexp(1.0f, int(rng() % 200) - 100);
    std::uniform_real_distribution<float> d(-level, level);
    for (size_t i = 0; i < n; ++i)
        x[i] = d(rng), w[i] = d(rng) / level, q[i] = d(rng);
    special(rng, frame, x);
}

} // namespace noiseframes
