#pragma once
#include <cmath>

#include "platform/vdsp/Lanes.h"

// A clipper that is linear between two knees and bends away rationally beyond them:
//   v > kHi: kHi + aHi (v - kHi) / (bHi (v - kHi) + cHi)
//   v < kLo: kLo + aLo (v - kLo) / (cLo - bLo (v - kLo))
// The limit form (a = c = |limit - knee|, b = 1) leaves each knee with slope 1 and approaches
// its limit.
struct RationalClipper {
    float kHi = 1.f, aHi = 1.f, bHi = 1.f, cHi = 1.f;
    float kLo = -1.f, aLo = 1.f, bLo = 1.f, cLo = 1.f;

    static constexpr RationalClipper general(float kHi, float aHi, float bHi, float cHi, float kLo, float aLo,
                                             float bLo, float cLo)
    {
        return RationalClipper{kHi, aHi, bHi, cHi, kLo, aLo, bLo, cLo};
    }
    static RationalClipper limits(float kneeHi, float limitHi, float kneeLo, float limitLo)
    {
        const float h = std::fabs(limitHi - kneeHi), l = std::fabs(limitLo - kneeLo);
        return RationalClipper{kneeHi, h, 1.f, h, kneeLo, l, 1.f, l};
    }

    float operator()(float v) const
    {
        if (v > kHi) {
            const float d = v - kHi;
            return kHi + aHi * d / (bHi * d + cHi);
        }
        if (v < kLo) {
            const float d = v - kLo;
            return kLo + aLo * d / (cLo - bLo * d);
        }
        return v;
    }
    // Four values at once without a branch: each lane takes the same operations as the scalar
    // form on its side of the knees (a slope of 1 times d is d exactly), so the bits agree.
    lanes::V4 operator()(lanes::V4 v) const
    {
        using lanes::V4;
        const auto hi = v > V4{kHi, kHi, kHi, kHi};
        const auto lo = v < V4{kLo, kLo, kLo, kLo};
        const V4 k = hi ? V4{kHi, kHi, kHi, kHi} : V4{kLo, kLo, kLo, kLo};
        const V4 d = v - k;
        const V4 a = hi ? V4{aHi, aHi, aHi, aHi} : V4{aLo, aLo, aLo, aLo};
        const V4 den = hi ? V4{bHi, bHi, bHi, bHi} * d + cHi : cLo - V4{bLo, bLo, bLo, bLo} * d;
        const V4 y = k + a * d / den;
        return (hi | lo) ? y : v;
    }
};
