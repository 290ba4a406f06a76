/*
 * Modulates the volume of a mono signal with one of four repeating gain shapes. onParameter()
 * stores targets and the shape; for each sample process() glides volume, rate and mix, asks
 * generate() for a raw gain, smooths it into m_m and applies it. The shapes share the counters
 * m_n, m_k and m_j, so these restart whenever the shape is set. The smoothed gain also feeds the
 * level that getRealtimeData() hands out.
 */
#include "dsp/effects/modulation/FxJHSKodiak.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The rhythm: end and length of each step in 32nds of the pattern, level at its start and end.
const float Kodiak_boundris_Tab[16] = {2, 3, 6, 7, 10, 12, 14, 16, 18, 19, 22, 23, 26, 27, 30, 32};
// These lengths add up to 32 and their running sums are the ends above (2, 2+1=3, 3+3=6), so both
// tables must change together.
const float Kodiak_segment_Tab[16] = {2, 1, 3, 1, 3, 2, 2, 2, 2, 1, 3, 1, 3, 1, 3, 2};
const float Kodiak_env_start_Tab[16] = {0.4f, 1.1f, 0.4f, 1.3f, 0.4f, 1.6f, 0.4f, 1.65f,
                                        0.4f, 1.1f, 0.4f, 1.3f, 0.4f, 1.3f, 0.4f, 1.7f};
const float Kodiak_env_target_Tab[16] = {0.4f, 0.95f, 0.6f, 1.2f, 0.6f, 1.6f, 0.4f, 1.65f,
                                         0.4f, 0.95f, 0.6f, 1.2f, 0.7f, 1.2f, 0.6f, 1.65f};

// Slowest rate the counters run at; the smoothed rate starts from 0 and would stall them.
constexpr double kMinRate = 0.05;

// Upper bounds are inclusive, so 0.25 is still 0 and the default 0.32 gives 1. The result indexes
// four-entry tables.
int subdivisionOf(float v) { return v <= 0.25f ? 0 : v <= 0.5f ? 1 : v <= 0.75f ? 2 : 3; }
int shapeOf(float v) { return v <= 0.25f ? 0 : v <= 0.5f ? 1 : v <= 0.75f ? 2 : 3; }

std::wstring subText(float v) {
    static const wchar_t* const names[] = {L"Quarter", L"8th", L"Triplet", L"16th"};
    return names[subdivisionOf(v)];
}
std::wstring shapeText(float v) {
    static const wchar_t* const names[] = {L"Sine", L"Rhythmic", L"Square", L"Ramp"};
    return names[shapeOf(v)];
}
std::wstring syncText(float v) { return v > 0.5f ? L"BPM ON" : L"BPM OFF"; }

const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f),  DSPLib::knob(L"1", 0.5f),
                                     DSPLib::knob(L"2", 0.32f, 0, subText), DSPLib::knob(L"3", 0.65f),
                                     DSPLib::knob(L"4", 0.f, 0, shapeText), DSPLib::knob(L"5", 0.f, 0, syncText)};
} // namespace

FxJHSKodiak::FxJHSKodiak() : ParamFx(kParams) {
    onSampleRateChanged();
    applyDefaults();
}

// Bends the knob through a nine-point table, then maps the position over four straight pieces that
// meet at 0.8, 1.22 and 4.87. A knob at 0.5 gives position 0.5 and 1.22 Hz; the ends give 0.6 and
// 30 Hz.
float FxJHSKodiak::freeRate(float v) {
    static const double knobAt[9] = {0, 0.09, 0.18, 0.35, 0.5, 0.65, 0.82, 0.91, 1};
    static const float posAt[9] = {0, 0.13f, 0.25f, 0.38f, 0.5f, 0.63f, 0.75f, 0.88f, 1};
    const double d = std::clamp(double(v), 0.0, 1.0);
    int s = 0;
    while (s < 7 && d > knobAt[s + 1]) ++s;
    const float frac = float((d - knobAt[s]) / (knobAt[s + 1] - knobAt[s]));
    const float p = posAt[s] + (posAt[s + 1] - posAt[s]) * frac;
    if (p <= 0.25f) return 0.6f + 4.f * p * 0.2f;
    if (p <= 0.5f) return 0.8f + 4.f * (p - 0.25f) * 0.42f;
    if (p <= 0.75f) return 1.22f + 4.f * (p - 0.5f) * 3.65f;
    return 4.87f + 4.f * (p - 0.75f) * 25.13f;
}

float FxJHSKodiak::rateFor(float v) const {
    // With sync on, the knob value plays no part: 120 bpm is 2 beats per second, and the 8th
    // setting doubles that to 4 Hz.
    if (m_sync >= 0.5f) {
        static const float mul[4] = {1.f, 2.f, 3.f, 4.f};
        const float bpm = std::clamp(const_cast<FxJHSKodiak*>(this)->bpm(), 20.f, 400.f);
        return float(1.0 / (60.0 / double(bpm))) * mul[m_sub];
    }
    static const double mul[4] = {1.0, 4.0 / 3.0, 2.0, 3.0};
    return float(double(freeRate(v)) * mul[m_sub]);
}

void FxJHSKodiak::onParameter(int index, float v) {
    switch (index) {
    case 0:
        // Linear up to the middle, then up to +12 dB. Both branches meet at gain 1 for 0.5, so
        // there is no jump; 1.0 gives about 3.98.
        m_volTarget = v < 0.001f ? 0.f : v < 0.5f ? 2.f * v : std::pow(10.f, (v - 0.5f) * 2.f * 12.f / 20.f);
        break;
    case 1: m_rateTarget = rateFor(v); break;
    case 2:
        m_sub = subdivisionOf(v);
        m_rateTarget = rateFor(param(1));
        break;
    case 3: m_mixTarget = v; break;
    case 4:
        m_shape = shapeOf(v);
        // The rhythm tables peak at 1.7, and the clamp in process() would flatten them at 1.2.
        m_max = (m_shape == Rhythmic || m_shape == Ramp) ? 1.7f : 1.2f;
        m_n = m_k = m_j = 0;
        break;
    case 5:
        // The switch takes effect at once; otherwise the rate would depend on whether the
        // stored values were last applied before or after it.
        m_sync = v >= 0.5f ? 1.f : 0.f;
        m_rateTarget = rateFor(param(1));
        break;
    default: break;
    }
}

std::wstring FxJHSKodiak::paramText(int index, float v) const {
    if (index == 1) return wstringWithFormat(L"%1.2f Hz", double(rateFor(v)));
    return ParamFx::paramText(index, v);
}

void FxJHSKodiak::onSampleRateChanged() {
    const double fs = LibCommon::sampleRate;
    m_m = m_c = 0.f;
    // One-pole coefficient with a time constant of 1 ms, which rounds off the jumps between gain
    // steps.
    m_coef = float(1.0 - std::exp(-1.0 / (fs * 0.001)));
    m_ramp = 0.f;
    m_rampStep = float(fs / 44100.0) / 512.f;
    // The stored rate, subdivision and shape are applied again by the table afterwards.
}

// A power cycle gives a fresh tremolo: the wave restarts and every glide lands on its target.
void FxJHSKodiak::reset() {
    m_ramp = 0.f;
    m_level = 0.f;
    m_m = m_c = 0.f;
    m_n = m_k = m_j = 0;
    m_vol = m_volTarget;
    m_mix = m_mixTarget;
    m_rate = m_rateTarget;
}

float FxJHSKodiak::stepLevel(float c) {
    auto nearer = [](float c, float lo, float hi) { return c - lo <= hi - c ? lo : hi; };
    if (c >= 0.4f && c < 0.8f) return nearer(c, 0.4f, 0.8f);
    if (c >= 0.8f && c < 1.f) return nearer(c, 0.8f, 1.f);
    // The top step, 1.21, lies just above the m_max of 1.2 used by sine and square; process()
    // clamps the smoothed gain to 1.2.
    if (c >= 1.f && c <= 1.21f) return nearer(c, 1.f, 1.21f);
    return c;
}

float FxJHSKodiak::generate(float fs) {
    const double r = std::max(m_rate, kMinRate);
    const float span = m_max - m_min;
    switch (m_shape) {
    case Sine: {
        const float twoPi = LibCommon::twoPi;
        m_c = m_min + span * (std::sin(float(m_n) * twoPi * float(r) / fs) + 1.f) * 0.5f;
        ++m_n;
        // Restarting after one full period keeps the sine argument small and precise: at 48000 Hz
        // and rate 4 the counter runs from 0 to 11999.
        if (double(m_n) * r >= fs) m_n = 0;
        return stepLevel(m_c);
    }
    case Rhythmic: {
        // One pattern spans four rate periods: at 48000 Hz and rate 2 it takes 96000 samples, 3000
        // for each 32nd.
        const int L = std::max(32, int(double(fs) / (r * 0.25)));
        const int end = int(Kodiak_boundris_Tab[m_k] * float(L) / 32.f);
        if (m_n < end) {
            // One less than the step's samples, so m_j reaches len on the last one and the level
            // hits its target. The floor of 1 avoids a division by zero on one-sample steps.
            const float len = std::max(1.f, float(L) * Kodiak_segment_Tab[m_k] / 32.f - 1.f);
            const float a = Kodiak_env_start_Tab[m_k], b = Kodiak_env_target_Tab[m_k];
            m_c = a + (b - a) * float(m_j) / len;
            ++m_n;
            ++m_j;
        } else {
            // Moving to the next step holds the old level for one sample and leaves m_n alone. If
            // a rising rate shortens the pattern, steps are skipped one per sample until m_n fits
            // again.
            m_j = 0;
            if (++m_k > 15) m_k = m_n = 0;
        }
        return m_c;
    }
    case Square: {
        const int P = std::max(2, int(double(fs) / r));
        const int H = int(float(P) * 0.5f);
        if (m_n % P < H)
            m_ramp = std::min(1.f, m_ramp + m_rampStep);
        else
            m_ramp = std::max(0.f, m_ramp - m_rampStep);
        m_c = m_min + span * m_ramp;
        ++m_n;
        if (double(m_n) * r >= fs) m_n = 0;
        return stepLevel(m_c);
    }
    default: {
        // Half the period at m_min, 45% rising, the rest at m_max: 6000, 5400 and 600 samples for
        // a period of 12000. The floor of 4 keeps the divisor 0.45 * P - 1 above zero.
        const double P = std::max(4.0, std::floor(double(fs) * (1.0 / r)));
        const double n = m_n;
        if (n < 0.5 * P)
            m_c = m_min;
        else if (n < 0.95 * P)
            m_c = float(double(m_c) + double(span) / (0.45 * P - 1.0));
        else if (n < P)
            m_c = m_max;
        if (double(++m_n) >= P) m_n = 0;
        return m_c;
    }
    }
}

void FxJHSKodiak::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int i = 0; i < p.iSamples; ++i) {
            m_vol += (double(m_volTarget) - m_vol) * 0.01;
            m_rate += (double(m_rateTarget) - m_rate) * 0.01;
            m_mix += (m_mixTarget - m_mix) * 0.01f;
            const float g = generate(fs);
            // The clamp also lifts the gain from its reset value of 0 to m_min at once, and pulls
            // it into range when a shape change lowers m_max.
            m_m = std::clamp(m_m + (g - m_m) * m_coef, m_min, m_max);
            // Inverted: 1 at the lowest gain, 0 at the highest.
            m_level = 1.f - (m_m - m_min) / (m_max - m_min);
            const float x = in[i];
            out[i] = float(double(x * m_m * m_mix + (1.f - m_mix) * x) * m_vol);
        }
    });
}

bool FxJHSKodiak::getRealtimeData(int id, void* dst, int size) {
    // One float: refuse a buffer that cannot hold it.
    if (id != 0 || dst == nullptr || size < int(sizeof(float))) return false;
    const float v = std::clamp(m_level, 0.f, 1.f);
    std::memcpy(dst, &v, sizeof(float));
    return true;
}

OV_REGISTER_FX(FxJHSKodiak);
