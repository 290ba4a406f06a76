#pragma once
// What the chain tests share: designs of every kind, a noise signal and the loop over the
// register forms, rates and block patterns.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dsp/effects/amps/vintage/VintageAmp.h"
#include "support/RateGuard.h"

namespace vintagetest {

using namespace Vintage;

// Designs of every kind, steep and shallow, near the top of the band and low.
inline const Design kDesigns[] = {
    {Kind::PK, 6.f, 700.f, 0.7f},  {Kind::LS, -12.f, 40.f, 4.f}, {Kind::HS, 9.f, 3000.f, 2.f},
    {Kind::LP, 0.f, 18000.f, 0.9f}, {Kind::HP, 0.f, 30.f, 0.7f},  {Kind::PK, -18.f, 5000.f, 8.f},
    {Kind::HS, -30.f, 20100.f, 2.1f}, {Kind::LS, 15.f, 200.f, 3.f},
};

inline std::vector<float> noise(int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    uint32_t s = 0x1234567u;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(double(s) / 4294967296.0) - 0.5f;
    }
    return x;
}

// Both register forms (four sections to a register where the machine has AVX, and two), every
// rate, each block pattern: run(pattern). The form in force is put back after.
template <class Run> inline void forEachFormRateAndPattern(std::initializer_list<std::vector<int>> patterns, Run&& run)
{
    const bool quads = chainQuads;
    for (bool q : {false, quads}) {
        chainQuads = q;
        for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
            test::RateGuard guard(rate);
            for (const std::vector<int>& pattern : patterns) run(pattern);
        }
    }
    chainQuads = quads;
}

} // namespace vintagetest
