#pragma once
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Designer {

// Four level meters stepped side by side. Each lane is the meter's step in its order: a fall
// (e -= e * release), then a rise above it (e += (|x| - e) * attack) taken by a select, so the
// same bits as the branch; one recursion in place of four hard-to-predict ones.
struct MeterLanes {
#if defined(__SSE2__)
    __m128 env, attack, release, last = _mm_setzero_ps();
    MeterLanes(const float e[4], const float a[4], const float r[4])
        : env(_mm_loadu_ps(e)), attack(_mm_loadu_ps(a)), release(_mm_loadu_ps(r))
    {
    }
    // Every lane with one coefficient for both its attack and its release.
    MeterLanes(float e0, float e1, float e2, float e3, float k)
        : env(_mm_setr_ps(e0, e1, e2, e3)), attack(_mm_set1_ps(k)), release(attack)
    {
    }
    void step(float a, float b, float c, float d)
    {
        const __m128 x = _mm_andnot_ps(_mm_set1_ps(-0.f), _mm_setr_ps(a, b, c, d));
        env = _mm_sub_ps(env, _mm_mul_ps(env, release));
        const __m128 up = _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(x, env), attack));
        const __m128 rise = _mm_cmpgt_ps(x, env);
        env = _mm_or_ps(_mm_and_ps(rise, up), _mm_andnot_ps(rise, env));
        last = x;
    }
    void envs(float out[4]) const { _mm_storeu_ps(out, env); }
    void lasts(float out[4]) const { _mm_storeu_ps(out, last); }
#else
    float env[4], attack[4], release[4], last[4] = {};
    MeterLanes(const float e[4], const float a[4], const float r[4])
    {
        for (int k = 0; k < 4; ++k) {
            env[k] = e[k];
            attack[k] = a[k];
            release[k] = r[k];
        }
    }
    MeterLanes(float e0, float e1, float e2, float e3, float k)
        : env{e0, e1, e2, e3}, attack{k, k, k, k}, release{k, k, k, k}
    {
    }
    void step(float a, float b, float c, float d)
    {
        const float x[4] = {a, b, c, d};
        for (int k = 0; k < 4; ++k) {
            const float v = std::fabs(x[k]);
            env[k] -= env[k] * release[k];
            if (v > env[k]) env[k] += (v - env[k]) * attack[k];
            last[k] = v;
        }
    }
    void envs(float out[4]) const
    {
        for (int k = 0; k < 4; ++k) out[k] = env[k];
    }
    void lasts(float out[4]) const
    {
        for (int k = 0; k < 4; ++k) out[k] = last[k];
    }
#endif
};

} // namespace Designer
