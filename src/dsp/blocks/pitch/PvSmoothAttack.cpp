#include "dsp/blocks/pitch/PvSmoothAttack.h"

#include <algorithm>
#include <cmath>

PvSmoothAttack::PvSmoothAttack()
    : m_engine(pv::Engine::Config{64, pv::kFrame / 2, pv::Engine::Order::VocoderOnly, pv::Engine::Continuity::None,
                                  0.0f, 0.0f},
               this)
{
    m_envelope.resizeTo(pv::kFrame / 2);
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
    for (int k = 0; k < pv::kFrame / 2; ++k) {
        const float e = env[k];
        env[k] = mag[k] > e ? e + (mag[k] - e) * a : e + (0.000001f - e) * d;
    }
    return env;
}
