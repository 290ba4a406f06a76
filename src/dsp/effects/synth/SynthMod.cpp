#include "dsp/effects/synth/SynthMod.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586476925;
}

SynthMod::SynthMod() { m_buffer.resizeTo(m_length); }

void SynthMod::setSampleRate(float rate)
{
    if (std::isfinite(rate) && rate > 0.f) m_rate = rate;
    onSampleRateChanged();
}

void SynthMod::onSampleRateChanged()
{
    const int len = std::max(4, int(std::lround(m_rate * kBufferSeconds)));
    if (len != m_length || m_buffer.count != len) {
        m_length = len;
        m_buffer.resizeTo(len);
    }
    m_buffer.clear();
    m_write = 0;
    m_modCounter = 0;
    m_modRate = m_storedRate;
    m_depth = m_storedDepth * m_rate;
    m_mix = m_storedMix;
    m_feedback = m_storedFeedback;
    m_delay = m_storedDelay * m_rate;
}

void SynthMod::setMode(int mode)
{
    m_mode = mode;
    float rate = 1.f, depth = 0.0012f, delay = 0.0053f, mix = 0.7f, fb = 0.f;
    switch (mode) {
    case 1: rate = 0.5f, depth = 0.0003f, delay = 0.00035f, mix = 0.4f; break;
    case 2: rate = 0.3f, depth = 0.0017f, delay = 0.002f, mix = 0.4f, fb = 0.7f; break;
    case 3: rate = 1.f, depth = 0.0001f, delay = 0.00025f + 0.00074f * m_depthLevel, mix = 0.4f; break;
    default: break;
    }
    setRate(rate);
    setDepthSec(depth);
    setDelaySec(delay);
    setMix(mix);
    setFeedback(fb);
}

void SynthMod::setDepthLevel(float x)
{
    if (!std::isfinite(x)) return;
    m_depthLevel = x;
    if (m_mode == 3) setDelaySec(0.00074f * x + 0.00025f);
}

void SynthMod::setRate(float hz)
{
    if (std::isfinite(hz)) m_storedRate = m_modRate = hz;
}

void SynthMod::setDelaySec(float s)
{
    if (!std::isfinite(s)) return;
    m_storedDelay = s;
    m_delay = s * m_rate;
}

void SynthMod::setDepthSec(float s)
{
    if (!std::isfinite(s)) return;
    m_storedDepth = s;
    m_depth = s * m_rate;
}

void SynthMod::setMix(float mix)
{
    if (std::isfinite(mix)) m_storedMix = m_mix = mix;
}

void SynthMod::setFeedback(float fb)
{
    if (std::isfinite(fb)) m_storedFeedback = m_feedback = fb;
}

void SynthMod::reset()
{
    m_buffer.clear();
    m_write = 0;
    m_modCounter = 0;
    m_last = 0.f;
}

void SynthMod::process(const float* in, float* out, int count)
{
    if (!in || !out || count <= 0) return;
    if (m_mode == 0) {
        if (in != out) std::copy(in, in + count, out);
        return;
    }
    float* buf = m_buffer.data;
    const int len = m_length;
    const float amount = m_mode == 3 ? m_depth : m_depthLevel * m_depth;
    const float hi = maxDelay();
    const double w = kTwoPi * double(m_modRate) / double(m_rate);
    for (int s = 0; s < count; ++s) {
        const float x = in[s];
        // Delays set past the line (or below zero) would read stale or unwritten samples.
        float d = float(std::sin(double(m_modCounter) * w)) * amount + m_delay;
        d = std::clamp(d, 0.f, hi);
        m_modDelay = d;
        ++m_modCounter;
        if (float(m_modCounter) * m_modRate >= m_rate || m_modCounter >= (1 << 30)) m_modCounter = 0;
        float pos = float(m_write) - d;
        if (pos < 0.f) pos += float(len);
        int i = int(pos);
        if (i >= len) i = len - 1;
        const float frac = pos - float(i);
        const int j = (i + 1 >= len) ? 0 : i + 1;
        buf[m_write] = m_feedback * m_last + x;
        const double y = double(frac) * buf[j] + double(1.f - frac) * buf[i];
        m_last = std::fabs(float(y)) < 1e-30f ? 0.f : float(y);
        out[s] = float(y) * m_mix + x;
        if (++m_write >= len) m_write = 0;
    }
}
