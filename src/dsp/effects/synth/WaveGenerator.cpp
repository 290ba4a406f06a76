#include "dsp/effects/synth/WaveGenerator.h"

#include <cmath>

#include "dsp/framework/LibCommon.h"

namespace {
const wchar_t* const kNames[WaveGenerator::kTypeCount] = {
    L"Sine",     L"Cosine",  L"Triangle",    L"Square",     L"Rounded Square",
    L"Saw Up",   L"Saw Down", L"White Noise", L"Pink Noise", L"Random Level"};

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kNoiseLevel = 0.7586f;
constexpr float kPinkLevel = 18.197f;

uint32_t mix(uint32_t s)
{
    s ^= s >> 16;
    s *= 0x85EBCA6Bu;
    s ^= s >> 13;
    s *= 0xC2B2AE35u;
    s ^= s >> 16;
    return s ? s : 0x2545F491u;
}

// One glide step that lands on its target instead of creeping into subnormal range.
inline float glideTo(float v, float target, float coef)
{
    const float next = v + (target - v) * coef;
    return std::fabs(next - target) < 1e-20f ? target : next;
}
} // namespace

WaveGenerator::WaveGenerator() : m_serial(DSPLib::ChannelScope::nextSource()) { m_seed = mix(m_serial * 0x9E3779B9u); }

const wchar_t* WaveGenerator::typeName(int type) { return (type >= 0 && type < kTypeCount) ? kNames[type] : L"??"; }

const wchar_t* WaveGenerator::getTypeName() const { return typeName(m_type); }

void WaveGenerator::setSampleRate(float rate)
{
    if (std::isfinite(rate) && rate > 0.f) m_sampleRate = rate;
    onSampleRateChanged();
}

void WaveGenerator::onSampleRateChanged()
{
    m_rampStep = 2.f / (0.0001f * m_sampleRate);
    setPinkNoiseFilterBank(m_sampleRate);
}

void WaveGenerator::setPinkNoiseFilterBank(float rate)
{
    for (float& s : m_pinkState) s = 0.f;
    int n = 0;
    if (std::isfinite(rate) && rate > 0.f) {
        float a = rate / kTwoPi - 1.f;
        while (a > 1.f && n < kMaxPinkBands) {
            m_pinkCoef[n++] = a * kTwoPi / rate;
            a *= 0.25f;
        }
    }
    m_bands = n;
    float sum = 0.f;
    for (int k = 0; k < n; ++k) {
        m_pinkGain[k] = std::pow(10.f, -6.f * float(n - 1 - k) / 20.f);
        sum += m_pinkGain[k];
    }
    // Below about 13 Hz no band is built: the pink shape is silent rather than infinite.
    m_pinkNorm = sum > 0.f ? 1.f / sum : 0.f;
}

void WaveGenerator::reset()
{
    m_counter = 0.f;
    m_smoothRate = 1.f;
    m_smoothDepth = 0.f;
    // The duty glides from its start value again too, as in a new generator.
    m_smoothDuty = 0.5f;
    m_ramp = 0.f;
    m_seed = mix(m_serial * 0x9E3779B9u);
    setPinkNoiseFilterBank(m_sampleRate);
}

void WaveGenerator::setRate(float hz)
{
    if (std::isfinite(hz)) m_rate = hz;
}

void WaveGenerator::setDepth(float amp)
{
    if (std::isfinite(amp)) m_depth = amp;
}

void WaveGenerator::setDuty(float x)
{
    if (std::isfinite(x)) m_duty = 0.6f * x + 0.2f;
}

float WaveGenerator::noise()
{
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return 2.f * float(double(m_seed & 0x7fffffffu) * (1.0 / 2147483648.0)) - 1.f;
}

void WaveGenerator::glide()
{
    m_smoothRate = glideTo(m_smoothRate, m_rate, 0.0005f);
    m_smoothDepth = glideTo(m_smoothDepth, m_depth, 0.01f);
    m_smoothDuty = glideTo(m_smoothDuty, m_duty, 0.001f);
}

// A rate at or below zero (an owner with no pitch yet) holds the oscillator still.
float WaveGenerator::period() const
{
    return m_smoothRate > 1e-6f ? m_sampleRate / m_smoothRate : INFINITY;
}

float WaveGenerator::sample(float P)
{
    const float c = m_counter;
    float t = c;
    if (m_type >= Triangle && m_type <= SawDown && c >= P && std::isfinite(P)) t = c - std::floor(c / P) * P;
    auto tri = [&](float d) {
        if (!std::isfinite(P)) return -1.f;
        const float D = d * P;
        const float u = t < D ? t / D : 1.f - (t - D) / (P - D);
        return 2.f * u - 1.f;
    };
    auto square = [&](bool rounded) {
        float step = m_rampStep;
        if (rounded && !(m_ramp > -0.8f && m_ramp < 0.8f)) step *= 0.02f;
        if (t < m_smoothDuty * P)
            m_ramp = std::fmax(m_ramp - step, -1.f);
        else
            m_ramp = std::fmin(m_ramp + step, 1.f);
        return m_ramp;
    };
    const float rate = m_smoothRate > 0.f ? m_smoothRate : 0.f;
    switch (m_type) {
    case Cosine: return std::cos(kTwoPi * rate * c / m_sampleRate);
    case Triangle: return tri(m_smoothDuty);
    case Square: return square(false);
    case RoundedSquare: return square(true);
    case SawUp: return tri(0.9f);
    case SawDown: return tri(0.1f);
    case WhiteNoise: return kNoiseLevel * noise();
    case PinkNoise: {
        const float r = noise();
        float sum = 0.f;
        for (int k = 0; k < m_bands; ++k) {
            m_pinkState[k] = m_pinkCoef[k] * r + (1.f - m_pinkCoef[k]) * m_pinkState[k];
            sum += m_pinkGain[k] * m_pinkState[k];
        }
        return sum * m_pinkNorm * kPinkLevel;
    }
    case RandomLevel:
        if (c < 1.f) m_ramp = noise();
        return kNoiseLevel * m_ramp;
    default: return std::sin(kTwoPi * rate * c / m_sampleRate);
    }
}

void WaveGenerator::updateCnt()
{
    m_counter += 1.f;
    const float P = period();
    if (m_counter >= P) m_counter -= P;
    // A rate glide can leave the counter several periods behind; never let it run away.
    if (m_counter >= P) m_counter = std::fmod(m_counter, P);
    // A still oscillator (rate 0) keeps its counter bounded.
    if (!std::isfinite(P) && m_counter > 16777216.f) m_counter = 0.f;
}

float WaveGenerator::getValue()
{
    glide();
    return sample(period()) * m_smoothDepth;
}

void WaveGenerator::getVector(float* out, int count)
{
    if (!out) return;
    for (int i = 0; i < count; ++i) {
        out[i] = getValue();
        updateCnt();
    }
}
