#include "dsp/blocks/pitch/PvSmoothAttack.h"

#include <algorithm>
#include <cmath>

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
    if (m_engine.getSampleRate() != before)
        m_envelope.clear();
}

void PvSmoothAttack::setAttack(float attack)
{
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

const float* PvSmoothAttack::onSpectrum(pv::Engine& engine)
{
    const float* mag = engine.currentMagnitude();
    float* env = m_envelope.data;
    const float a = m_attack, d = m_decay;
    // Both branches in four lanes, the one taken kept: each lane's operations as the plain loop's.
    lanes::each(pv::kFrame / 2, [&](int k, auto tag) {
        using T = decltype(tag);
        const T e = lanes::get<T>(env + k), m = lanes::get<T>(mag + k);
        const T rise = e + (m - e) * a, fall = e + (0.000001f - e) * d;
        lanes::put(env + k, m > e ? rise : fall);
    });
    return env;
}
