#include "dsp/blocks/gain/Taper.h"

#include "platform/vdsp/Lanes.h"

#include <cmath>
#include <cstring>

#include <immintrin.h>

float Taper::curve(int type, float knob) {
    const double xd = knob;
    switch (type) {
    case 1:
        return float(1.10445688471751 * xd * xd * xd * xd - 0.250596548961738 * xd * xd * xd +
                     0.015714188195984 * xd * xd + 0.104723672082216 * xd);
    case 4:
        return float(-2.17069664375595 * xd * xd * xd * xd + 6.50488331731685 * xd * xd * xd -
                     7.55416888963009 * xd * xd + 4.21980554357958 * xd);
    case 5:
        return float(-0.221074510317038 * xd * xd * xd * xd + 0.941062816522106 * xd * xd * xd -
                     1.83435992861297 * xd * xd + 2.11527060954362 * xd);
    default: {
        const float x = knob;
        return 0.1445363f * x * x * x * x + 0.16335705f * x * x * x + 0.31467932f * x * x + 0.37623838f * x;
    }
    }
}

void Taper::setKnob(float knob) {
    // A knob is 0..1; NaN would poison the smoothed gain for good.
    const float x = std::isnan(knob) ? 0.f : (knob < 0.f ? 0.f : (knob > 1.f ? 1.f : knob));
    m_target = curve(m_type, x);
}

void Taper::ramp(const float* in, float* out, int n, float& gain, float target) {
    float g = gain;
    const float t = 0.002f * target;
    // A gain the step gives back bit for bit is settled: every later step gives it too, so the
    // block is one product per sample, free of the recursion.
    const float next = t + 0.998f * g;
    if (std::memcmp(&next, &g, sizeof g) == 0) {
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            lanes::put(out + i, lanes::splat<T>(g) * lanes::get<T>(in + i));
        });
        return;
    }
    // Four steps a pass, then their four products at once; each step is the tail's.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const float g0 = t + 0.998f * g, g1 = t + 0.998f * g0, g2 = t + 0.998f * g1;
        g = t + 0.998f * g2;
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_setr_ps(g0, g1, g2, g), _mm_loadu_ps(in + i)));
    }
    for (; i < n; ++i) {
        g = t + 0.998f * g;
        out[i] = g * in[i];
    }
    gain = g;
}

void Taper::process(const float* in, float* out, unsigned n) { ramp(in, out, int(n), m_gain, m_target); }
