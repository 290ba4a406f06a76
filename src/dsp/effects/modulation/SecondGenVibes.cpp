/*
 * Computes three one-channel vibe effects: a slow sine steers first-order all-pass stages in
 * series, and their output is blended with the dry input. onParameter turns knob values into
 * rates, depths and mix levels, which the sample loops read later. The first two effects bend the
 * sine through lamp() and work in chunks that fit their buffers, then filter the result; the third
 * works out its sine and coefficients sample by sample. Stage memories and sweep position carry
 * over between blocks, so blocks must arrive in order, until reset() clears them.
 */
#include "dsp/effects/modulation/SecondGenVibes.h"

#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/VecMath.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

namespace {
const wchar_t* const kModeText[] = {L"VIBRATO", L"CHORUS"};
// Uses the same threshold as the mode case in onParameter, so exactly 0.5 already counts as
// CHORUS.
int atHalf(float v) { return v >= 0.5f ? 1 : 0; }
const DSPLib::ParamSpec kUniParams[] = {DSPLib::knob(L"0", 0.5f),
                                        DSPLib::choice(L"1", 0.f, DSPLib::kOffOn, kModeText, 0, nullptr, atHalf),
                                        DSPLib::knob(L"2", 0.7f)};
const DSPLib::ParamSpec kMicroParams[] = {DSPLib::knob(L"0", 0.4f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.6f),
                                          DSPLib::knob(L"3", 0.5f)};
const DSPLib::ParamSpec kJrParams[] = {DSPLib::knob(L"0", 0.4f), DSPLib::knob(L"1", 0.75f), DSPLib::knob(L"2", 0.5f),
                                       DSPLib::knob(L"3", 0.5f)};
// The lamp: fourth root of the rectified wave (four at a time: the same correctly rounded roots).
inline float lamp(float s) { return std::sqrt(std::sqrt(std::fabs(s))); }
inline lanes::V4 lamp(lanes::V4 s) {
    // -0.f has only its sign bit set, so the andnot drops the sign in all four lanes, as fabs does
    // in the scalar overload. The double root then lifts small values strongly: 0.0625 becomes
    // 0.5.
    const __m128 r = _mm_andnot_ps(_mm_set1_ps(-0.f), s);
    return _mm_sqrt_ps(_mm_sqrt_ps(r));
}
} // namespace

// ---- FxUnivoxUniVibeZede2 ----

FxUnivoxUniVibeZede2::FxUnivoxUniVibeZede2() : ParamFx(kUniParams) {
    applyDefaults();
    onSampleRateChanged();
}

// Mode and intensity depend on each other: the mode decides which formula knob 2 goes through, so
// either change ends in case 2.
void FxUnivoxUniVibeZede2::onParameter(int index, float v) {
    switch (index) {
    case 0:
        m_speed = 8.995f * v + 0.005f;
        // The lamp curve rectifies the wave and so shows two humps per LFO cycle. Half the rate
        // makes the audible sweep run at m_speed: knob 0.5 gives 4.5025 sweeps a second from an
        // LFO at 2.25125.
        m_lfo.setRate(m_speed * 0.5f);
        break;
    case 1:
        m_mode = v >= 0.5f ? 1 : 0;
        m_outGain = m_mode ? 1.4125376f : 1.f;
        // Lamp offset and mix target have one formula per mode, so they are derived again from the
        // stored knob; without this they would keep the old mode's values.
        onParameter(2, param(2));
        break;
    case 2:
        if (m_mode) {
            m_lampOffset = 0.04f;
            m_mixTarget = float(0.5 + 0.5 * double(modfx::taperP(v)));
        } else {
            // In vibrato the knob moves only the lamp offset (0.7 gives 0.042) and the mix stays
            // fully wet.
            m_lampOffset = 0.06f * v;
            m_mixTarget = 1.f;
        }
        // With an LFO swing of at most 1, the largest coefficient is (1 + 0.06) * -0.93 = -0.9858.
        // Its size must stay below 1, or the recursion in the stages would grow without bound.
        m_scale = -0.93f;
        m_offset = 0.f;
        break;
    default: break;
    }
}

void FxUnivoxUniVibeZede2::onSampleRateChanged() {
    // The LFO is reset first and then given all its settings again, the rate from m_speed, so the
    // knob's speed survives a rate change.
    m_lfo.reset();
    m_lfo.setType(1);
    m_lfo.setSampleRate(LibCommon::sampleRate);
    m_lfo.setDepth(1.f);
    m_lfo.setRate(m_speed * 0.5f);
    m_shelf.setHS(-12.f, 5000.f, 4.f);
}

void FxUnivoxUniVibeZede2::reset() {
    m_mix = 0.f;
    for (auto& s : m_stage) s = modfx::FloatAllPass{};
    m_shelf.clearState();
    m_lfo.restart();
}

void FxUnivoxUniVibeZede2::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        // Chorus halves dry and all-pass signal here, before the shelf; m_mix then blends this
        // with the untouched input. At m_mix 0.5 the all-pass part is thus a quarter of the sum
        // before the output gain.
        const float dry = m_mode ? 0.5f : 0.f, wet = m_mode ? 0.5f : 1.f;
        // m_lfoBuf and m_work hold kChunk samples, so longer blocks are split.
        for (int pos = 0; pos < p.iSamples; pos += kChunk) {
            const int n = std::min(kChunk, p.iSamples - pos);
            const float* in = p.ppIn[0] + pos;
            float* out = p.ppOut[0] + pos;
            m_lfo.getVector(m_lfoBuf, n);
            for (int i = 0; i < n; ++i) {
                const float x = in[i];
                const float a = (lamp(m_lfoBuf[i]) + m_lampOffset) * m_scale + m_offset;
                float y = x;
                // Both stages run in series on the same coefficient, which changes every sample.
                for (auto& s : m_stage) y = s.tick(y, a);
                m_work[i] = x * dry + y * wet;
            }
            m_shelf.process(m_work, m_work, n);
            for (int i = 0; i < n; ++i) {
                // Closes 1% of the remaining gap per sample, about 63% after 100 samples, so a
                // knob turn or the restart from dry makes no step.
                m_mix += (m_mixTarget - m_mix) * 0.01f;
                // The dry part comes from in, not m_work, so it passes neither stages nor shelf.
                // in[i] is read before out[i] is written.
                out[i] = ((1.f - m_mix) * in[i] + m_mix * m_work[i]) * m_outGain;
            }
        }
    });
}

// ---- FxVoodooMicroVibeZede2 ----

FxVoodooMicroVibeZede2::FxVoodooMicroVibeZede2() : ParamFx(kMicroParams) {
    applyDefaults();
    onSampleRateChanged();
}

void FxVoodooMicroVibeZede2::onParameter(int index, float v) {
    switch (index) {
    // Halved because the rectified sine peaks twice per cycle: a taper value of 1 gives 2.5 cycles
    // and 5 lamp peaks a second.
    case 0: m_rate = float(double(modfx::taperP(v)) * 4.6 + 0.4) * 0.5f; break;
    case 1:
        // One knob deepens sweep and throb together: 0.6 gives depth -0.85 and throb 0.12.
        m_depth = -0.73f - 0.2f * v;
        m_throb = 0.2f * v;
        break;
    default: break; // knobs 2 and 3 are stored only
    }
}

void FxVoodooMicroVibeZede2::onSampleRateChanged() { m_eq.design(); }

void FxVoodooMicroVibeZede2::reset() {
    m_counter = 0;
    for (auto& s : m_stage) s = modfx::FloatAllPass{};
    m_eq.clear();
}

// The sweep does not depend on the signal: the counter run first, then the angles, sines and
// cosines, lamp and coefficients in vector passes, each value as one sample at a time computes it.
void FxVoodooMicroVibeZede2::sweep(float* a, float* g, int n, float fs) {
    const float twoPi = LibCommon::twoPi;
    const float R = modfx::clampRate(m_rate, fs);
    float c[kChunk], s[kChunk], spare[kChunk];
    // Fills c with this chunk's counter values and moves m_counter on, so one call must cover
    // exactly the samples about to be processed.
    modfx::vibeCounts(m_counter, R, fs, c, n);
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        // k is loaded before c is overwritten, because both angles are built from the same count.
        const T k = lanes::get<T>(c + i);
        // The throb angle runs at twice the lamp angle, matching the rectified sine's two peaks
        // per cycle. At a quarter cycle the lamp is 1 and the throb cosine -1, so gain peaks with
        // the sweep.
        lanes::put(c + i, lanes::splat<T>(twoPi) * k * lanes::splat<T>(2.f) * lanes::splat<T>(R) / lanes::splat<T>(fs));
        lanes::put(s + i, lanes::splat<T>(twoPi) * lanes::splat<T>(R) * k / lanes::splat<T>(fs));
    });
    // Only the cosine of the throb angle and the sine of the lamp angle are kept; spare takes the
    // unused halves.
    vecmath::cosSin(c, c, spare, n);
    vecmath::cosSin(s, spare, s, n);
    const float depth = m_depth, throb = m_throb;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        // With depth -0.85 the coefficient runs from -0.04 at lamp 0 to -0.89 at lamp 1, before
        // the conversion below.
        lanes::put(a + i, lamp(lanes::get<T>(s + i)) * lanes::splat<T>(depth) + lanes::splat<T>(kOffset));
        // The gain runs from 1 - 2 * throb up to 1, so throb 0.12 gives 0.76 to 1 and cannot
        // boost.
        lanes::put(g + i, lanes::splat<T>(1.f) - lanes::splat<T>(throb) - lanes::get<T>(c + i) * lanes::splat<T>(throb));
    });
    modfx::convertAllPassBlock(a, n, fs);
}

void FxVoodooMicroVibeZede2::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out) return;
    processWithFade(in, out, samples, 1, [&] {
        const float fs = LibCommon::sampleRate;
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int n = std::min(kChunk, samples - pos);
            float a[kChunk], g[kChunk];
            sweep(a, g, n, fs);
            const float* x = in[0] + pos;
            float* o = out[0] + pos;
            // The stages run on local copies, which must be written back after the loop or the
            // next chunk would start from stale memories.
            modfx::FloatAllPass s0 = m_stage[0], s1 = m_stage[1];
            for (int i = 0; i < n; ++i) {
                const float xi = x[i];
                const float y = s1.tick(s0.tick(xi, a[i]), a[i]);
                o[i] = (xi * 0.5f + y * 0.5f) * g[i] * kOutGain;
            }
            m_stage[0] = s0;
            m_stage[1] = s1;
        }
        m_eq.process(out[0], samples);
    });
}

// The two instances of a stereo holder (one per channel) in one pass, as two single runs would
// leave them: one sweep for both while knobs and counters agree, the stages of both channels in
// one loop so that their recursions overlap, and the voicing EQs side by side.
bool FxVoodooMicroVibeZede2::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    // The cast requires twin to be of this same class. Unequal or empty blocks return false before
    // any state or output changes.
    auto& other = static_cast<FxVoodooMicroVibeZede2&>(twin);
    const int samples = mine.iSamples;
    if (samples < 1 || samples != theirs.iSamples) return false;
    const float fs = LibCommon::sampleRate;
    for (int pos = 0; pos < samples; pos += kChunk) {
        const int n = std::min(kChunk, samples - pos);
        float a[2][kChunk], g[2][kChunk];
        // Must be tested before sweep(), which moves m_counter on and would make equal counters
        // look different.
        const bool shared = sameSweep(other);
        sweep(a[0], g[0], n, fs);
        if (shared)
            other.m_counter = m_counter;
        else
            other.sweep(a[1], g[1], n, fs);
        const float* a1 = a[shared ? 0 : 1];
        const float* g1 = g[shared ? 0 : 1];
        const float* x0 = mine.ppIn[0] + pos;
        const float* x1 = theirs.ppIn[0] + pos;
        float* o0 = mine.ppOut[0] + pos;
        float* o1 = theirs.ppOut[0] + pos;
        modfx::FloatAllPass p0 = m_stage[0], p1 = m_stage[1], q0 = other.m_stage[0], q1 = other.m_stage[1];
        for (int i = 0; i < n; ++i) {
            const float u = x0[i], v = x1[i];
            const float y = p1.tick(p0.tick(u, a[0][i]), a[0][i]);
            const float z = q1.tick(q0.tick(v, a1[i]), a1[i]);
            o0[i] = (u * 0.5f + y * 0.5f) * g[0][i] * kOutGain;
            o1[i] = (v * 0.5f + z * 0.5f) * g1[i] * kOutGain;
        }
        m_stage[0] = p0;
        m_stage[1] = p1;
        other.m_stage[0] = q0;
        other.m_stage[1] = q1;
    }
    VibeVoicing::processPair(m_eq, mine.ppOut[0], other.m_eq, theirs.ppOut[0], samples);
    return true;
}

// ---- FxVoodooVibeJR ----

FxVoodooVibeJR::FxVoodooVibeJR() : ParamFx(kJrParams) {
    applyDefaults();
    onSampleRateChanged();
}

void FxVoodooVibeJR::onParameter(int index, float v) {
    switch (index) {
    // The two segments meet at 2.5 for knob 0.5; the lower one starts at 0.9 and the upper one
    // climbs faster, to 10 at full.
    case 0: m_speed = v <= 0.5f ? 3.2f * v + 0.9f : float((double(v) - 0.5) * 15.0 + 2.5); break;
    case 1: {
        // Rows stand for knob values 0, 0.25, 0.5, 0.75 and 1; columns are swing A, swing B,
        // centre A, centre B.
        static const double rows[5][4] = {{-0.02, 0.0, -0.98, -0.999},
                                          {-0.06, -0.005, -0.92, -0.995},
                                          {-0.35, -0.015, -0.6, -0.985},
                                          {-0.7, -0.03, -0.15, -0.97},
                                          {-0.8, -0.04, 0.1, -0.95}};
        // A value on a row belongs to the segment below it.
        int seg = 0;
        while (seg < 3 && v > 0.25f * float(seg + 1)) ++seg;
        // Position within the segment, 0 to 1. Knob 0.75 stays in segment 2 with e = 1, which
        // yields row 3: -0.7, -0.03, -0.15, -0.97.
        const float e = 4.f * (v - 0.25f * float(seg));
        float out[4];
        for (int k = 0; k < 4; ++k) out[k] = float(rows[seg][k] + (rows[seg + 1][k] - rows[seg][k]) * double(e));
        m_swingA = out[0];
        m_swingB = out[1];
        m_centreA = out[2];
        m_centreB = out[3];
        break;
    }
    case 2: m_depth = v; break;
    case 3: m_blend = v; break;
    default: break;
    }
}

// The counter counts samples, so an old count would mean another phase at the new rate.
void FxVoodooVibeJR::onSampleRateChanged() { m_counter = 0.f; }

void FxVoodooVibeJR::reset() {
    m_counter = 0.f;
    for (auto& s : m_stage) s = modfx::FloatAllPass{};
}

void FxVoodooVibeJR::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::twoPi;
        const float R = modfx::clampRate(m_speed, fs);
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            const float s = std::sin(twoPi * R * m_counter / fs);
            m_counter += 1.f;
            // Restarts after one full sine period: at R = 2.5 and fs = 48000 that is 19200
            // samples.
            if (m_counter * R >= fs) m_counter = 0.f;
            // The depth knob scales the swing around a fixed centre; at 0 the coefficients stand
            // still.
            const float a = m_swingA * m_depth * s + m_centreA;
            const float b = m_swingB * m_depth * s + m_centreB;
            float y = m_stage[0].tick(x, a);
            y = m_stage[1].tick(y, a);
            y = m_stage[2].tick(y, b);
            y = m_stage[3].tick(y, b);
            // The two weights add up to 1: blend 0 is all-pass only, 0.5 gives 0.75 wet and 0.25
            // dry, and 1 gives equal halves.
            out[i] = float(double(y) * ((1.0 - double(m_blend)) * 0.5 + 0.5) + double(x) * (double(m_blend) * 0.5));
        }
    });
}

OV_REGISTER_FX(FxUnivoxUniVibeZede2);
OV_REGISTER_FX(FxVoodooMicroVibeZede2);
OV_REGISTER_FX(FxVoodooVibeJR);
