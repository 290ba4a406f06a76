/*
 * Gives every bin a magnitude envelope with separate rates for rising and falling. The engine
 * receives this object as its hook; onSpectrum reads the engine's current magnitudes, steps the
 * stored envelope in place and returns it. The envelope carries over from hop to hop, so a reset
 * or a changed sample rate clears it too.
 */
#include "dsp/blocks/pitch/PvSmoothAttack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vdsp/Lanes.h"

PvSmoothAttack::PvSmoothAttack()
    : m_engine(pv::Engine::Config{64, pv::kFrame / 2, pv::Engine::Order::VocoderOnly, pv::Engine::Continuity::None,
                                  0.0f, 0.0f},
               this)
{
    m_envelope.resizeTo(pv::kFrame / 2);
    // Its output feeds further shifters (and a reverb's swell), which magnify any change of its
    // rounding.
    m_engine.useRealPlans();
}

void PvSmoothAttack::setSampleRate(float rate)
{
    const float before = m_engine.getSampleRate();
    m_engine.setSampleRate(rate);
    // Compared as the engine reports it before and after, so a call that leaves the rate as it was
    // keeps the envelope running.
    if (m_engine.getSampleRate() != before)
        m_envelope.clear();
}

void PvSmoothAttack::setAttack(float attack)
{
    // std::clamp would let a NaN through, and a NaN rate would turn bins into NaN that later steps
    // cannot leave.
    if (!std::isnan(attack))
        m_attack = std::clamp(attack, 0.0f, 1.0f);
}

void PvSmoothAttack::setDecay(float decay)
{
    if (!std::isnan(decay))
        m_decay = std::clamp(decay, 0.0f, 1.0f);
}

void PvSmoothAttack::reset()
{
    m_engine.reset();
    m_envelope.clear();
}

namespace {
typedef float V8 __attribute__((vector_size(32)));
typedef float V16 __attribute__((vector_size(64)));

// The envelope step eight or sixteen bins at a time (both branches, the one taken kept); returns
// the bins done.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V> __attribute__((always_inline)) inline int envelopeLanes(float* env, const float* mag, float a, float d, int n)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    int k = 0;
    for (; k + W <= n; k += W) {
        V e, m;
        std::memcpy(&e, env + k, sizeof e);
        std::memcpy(&m, mag + k, sizeof m);
        // With e = 0.2, m = 1 and a = 0.5 the bin rises to 0.6. The fall ignores m: e = 0.5, m =
        // 0.49 and d = 0.1 give about 0.45, below the input, so the next hop rises again.
        const V rise = e + (m - e) * a, fall = e + (0.000001f - e) * d;
        const V y = m > e ? rise : fall;
        std::memcpy(env + k, &y, sizeof y);
    }
    return k;
}
#pragma GCC diagnostic pop
__attribute__((target("avx2"))) int envelope8(float* env, const float* mag, float a, float d, int n)
{
    return envelopeLanes<V8>(env, mag, a, d, n);
}
__attribute__((target("avx512f"))) int envelope16(float* env, const float* mag, float a, float d, int n)
{
    return envelopeLanes<V16>(env, mag, a, d, n);
}
} // namespace

const float* PvSmoothAttack::onSpectrum(pv::Engine& engine)
{
    const float* mag = engine.currentMagnitude();
    float* env = m_envelope.data;
    const float a = m_attack, d = m_decay;
    // The wide versions need AVX-512 or AVX2, hence the choice at run time; otherwise done is 0
    // and the loop below takes all bins.
    const int width = lanes::width();
    const int done = width == 16 ? envelope16(env, mag, a, d, pv::kFrame / 2)
                     : width == 8 ? envelope8(env, mag, a, d, pv::kFrame / 2)
                                  : 0;
    env += done;
    mag += done;
    // Both branches in four lanes, the one taken kept: each lane's operations as the plain loop's.
    lanes::each(pv::kFrame / 2 - done, [&](int k, auto tag) {
        using T = decltype(tag);
        const T e = lanes::get<T>(env + k), m = lanes::get<T>(mag + k);
        const T rise = e + (m - e) * a, fall = e + (0.000001f - e) * d;
        lanes::put(env + k, m > e ? rise : fall);
    });
    // Not env, which has moved past the bins already done.
    return m_envelope.data;
}
