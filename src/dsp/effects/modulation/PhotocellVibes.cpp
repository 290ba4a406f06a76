#include "dsp/effects/modulation/PhotocellVibes.h"

#include "dsp/blocks/lfo/SineBlock.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/VecMath.h"

#include <algorithm>
#include <cmath>

namespace {
const wchar_t* const kModeText[] = {L"VIBRATO", L"CHORUS"};
int atHalf(float v) { return v >= 0.5f ? 1 : 0; }
const DSPLib::ParamSpec kUniParams[] = {DSPLib::knob(L"0", 0.4f),
                                        DSPLib::choice(L"1", 0.f, DSPLib::kOffOn, kModeText, 0, nullptr, atHalf),
                                        DSPLib::knob(L"2", 0.6f)};
// First application: speed, depth, intensity, knob 3.
const DSPLib::ParamSpec kMicroParams[] = {DSPLib::knob(L"0", 0.4f, 0), DSPLib::knob(L"1", 0.6f, 2),
                                          DSPLib::knob(L"2", 0.6f, 1), DSPLib::knob(L"3", 0.5f, 3)};
} // namespace

// The sweep does not depend on the signal, so its sines and cosines go in one vector pass and
// the rest in lanes, each value as one sample at a time would compute it. The throb scales the
// input here; the chain then takes it as is (a gain of 1 is exact).
void modfx::PhotocellSweep::sweep(PhaserChannel& c, float* a, float* cw, int n, float fs) const {
    const float R = clampRate(rate, fs);
    vibeAngles(c.counter, LibCommon::twoPi, R, fs, a, n);
    vecmath::cosSin(a, cw, a, n);
    const double d = depth, o = offset;
    for (int i = 0; i < n; ++i) a[i] = float((0.5 + 0.5 * double(a[i])) * d + o);
    convertAllPassBlock(a, n, fs);
}

void modfx::PhotocellSweep::throb(const float* cw, const float* x, float* gx, int n) const {
    const float dry = (1.f - intensity) + 0.6f, wet = intensity;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        const T g = lanes::splat<T>(dry) + lanes::splat<T>(wet) * (lanes::get<T>(cw + i) + lanes::splat<T>(1.f)) *
                                               lanes::splat<T>(0.5f);
        lanes::put(gx + i, g * lanes::get<T>(x + i));
    });
}

namespace {
// One chunk of one channel alone: its chain as one lane of a pair whose other lane repeats it
// into a scratch copy.
void photocellAlone(const modfx::PhotocellSweep& sw, modfx::PhaserChannel& c, const float* in, float* out, int n,
                    float fs) {
    float a[sineblock::kChunk], gx[sineblock::kChunk], spare[sineblock::kChunk];
    sw.prepare(c, in, a, gx, n, fs);
    modfx::PhaserChannel copy = c;
    modfx::phaserPair(sw.side(c, a, gx, out), sw.side(copy, a, gx, spare), n);
}
} // namespace

// ---- FxUnivoxUniVibe ----

FxUnivoxUniVibe::FxUnivoxUniVibe() : ParamFx(kUniParams) {
    applyDefaults();
    m_chorus.setRate(0, 4.f);
    m_chorus.setRate(1, 0.4f);
    for (int g = 0; g < 2; ++g) {
        m_chorus.setDepth(g, 0.5f);
        m_chorus.setLFOType(g, stereoChorusCore::Sine);
        m_chorus.setNoVoice(g, 2);
    }
    m_chorus.setDelay(0, 1.f);
    m_chorus.setDelay(1, 0.5f);
    m_chorus.setPan(0, 0.75f);
    m_chorus.setPan(1, 0.25f);
    m_chorus.setWidth(0.4f);
    m_chorus.setMix(1.f);
    onSampleRateChanged();
}

void FxUnivoxUniVibe::onParameter(int index, float v) {
    switch (index) {
    case 0: m_sweep.rate = float(1.0 + 9.0 * double(v)); break;
    case 1: m_switch = v; break;
    case 2:
        m_sweep.intensity = v;
        m_sweep.feedback = float(0.25 + 0.35 * double(v));
        break;
    default: break;
    }
}

void FxUnivoxUniVibe::onSampleRateChanged() {
    for (auto& e : m_eq) e.design();
    m_chorus.setSampleRate(LibCommon::sampleRate);
}

void FxUnivoxUniVibe::reset() {
    for (auto& c : m_ch) {
        c.clearStages();
        c.last = 0.f;
        c.counter = 0;
    }
    for (auto& e : m_eq) e.clear();
    m_chorus.reset();
}

void FxUnivoxUniVibe::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const int channels = p.iChannels >= 2 ? 2 : 1;
        const float fs = LibCommon::sampleRate;
        for (int pos = 0; pos < p.iSamples; pos += sineblock::kChunk) {
            const int n = std::min(sineblock::kChunk, p.iSamples - pos);
            if (channels == 2) {
                // Both channels' chains side by side, on one sweep while their counters agree.
                float a[2][sineblock::kChunk], cw[2][sineblock::kChunk], gx[2][sineblock::kChunk];
                const bool shared = m_ch[0].counter == m_ch[1].counter;
                m_sweep.sweep(m_ch[0], a[0], cw[0], n, fs);
                if (shared)
                    m_ch[1].counter = m_ch[0].counter;
                else
                    m_sweep.sweep(m_ch[1], a[1], cw[1], n, fs);
                const int k = shared ? 0 : 1;
                m_sweep.throb(cw[0], p.ppIn[0] + pos, gx[0], n);
                m_sweep.throb(cw[k], p.ppIn[1] + pos, gx[1], n);
                modfx::phaserPair(m_sweep.side(m_ch[0], a[0], gx[0], p.ppOut[0] + pos),
                                  m_sweep.side(m_ch[1], a[k], gx[1], p.ppOut[1] + pos), n);
            } else {
                photocellAlone(m_sweep, m_ch[0], p.ppIn[0] + pos, p.ppOut[0] + pos, n, fs);
            }
        }
        // The chorus works on the output buffers in place; the caller's input stays intact.
        if (chorusOn()) m_chorus.process(p.ppOut, p.ppOut, p.iSamples, channels);
        if (channels == 2)
            VibeVoicing::processPair(m_eq[0], p.ppOut[0], m_eq[1], p.ppOut[1], p.iSamples);
        else
            m_eq[0].process(p.ppOut[0], p.iSamples);
    });
}

// ---- FxVoodooMicroVibe ----

FxVoodooMicroVibe::FxVoodooMicroVibe() : ParamFx(kMicroParams) {
    applyDefaults();
    onSampleRateChanged();
}

void FxVoodooMicroVibe::onParameter(int index, float v) {
    switch (index) {
    case 0: m_sweep.rate = float(double(modfx::taperP(v)) * 3.9 + 0.1); break;
    case 1:
        m_sweep.intensity = v;
        m_sweep.feedback = float(0.25 + 0.35 * double(v));
        break;
    case 2: m_sweep.depth = float(-0.1 - 0.24999999999999997 * double(v)); break;
    default: break; // knob 3 is stored only
    }
}

void FxVoodooMicroVibe::onSampleRateChanged() { m_eq.design(); }

void FxVoodooMicroVibe::reset() {
    m_ch.clearStages();
    m_ch.last = 0.f;
    m_ch.counter = 0;
    m_eq.clear();
}

void FxVoodooMicroVibe::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out) return;
    processWithFade(in, out, samples, 1, [&] {
        const float fs = LibCommon::sampleRate;
        for (int pos = 0; pos < samples; pos += sineblock::kChunk)
            photocellAlone(m_sweep, m_ch, in[0] + pos, out[0] + pos, std::min(sineblock::kChunk, samples - pos), fs);
        m_eq.process(out[0], samples);
    });
}

// The two instances of a stereo holder (one per channel) in one pass, each chain in one lane of
// the pair, as two single runs would leave them; one sweep for both where they are the same.
bool FxVoodooMicroVibe::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& other = static_cast<FxVoodooMicroVibe&>(twin);
    if (mine.iSamples < 1 || mine.iSamples != theirs.iSamples) return false;
    const float fs = LibCommon::sampleRate;
    for (int pos = 0; pos < mine.iSamples; pos += sineblock::kChunk) {
        const int n = std::min(sineblock::kChunk, mine.iSamples - pos);
        float a[2][sineblock::kChunk], cw[2][sineblock::kChunk], gx[2][sineblock::kChunk];
        const bool shared = m_sweep.sameSweep(m_ch, other.m_sweep, other.m_ch);
        m_sweep.sweep(m_ch, a[0], cw[0], n, fs);
        if (shared)
            other.m_ch.counter = m_ch.counter;
        else
            other.m_sweep.sweep(other.m_ch, a[1], cw[1], n, fs);
        const int k = shared ? 0 : 1;
        m_sweep.throb(cw[0], mine.ppIn[0] + pos, gx[0], n);
        other.m_sweep.throb(cw[k], theirs.ppIn[0] + pos, gx[1], n);
        modfx::phaserPair(m_sweep.side(m_ch, a[0], gx[0], mine.ppOut[0] + pos),
                          other.m_sweep.side(other.m_ch, a[k], gx[1], theirs.ppOut[0] + pos), n);
    }
    VibeVoicing::processPair(m_eq, mine.ppOut[0], other.m_eq, theirs.ppOut[0], mine.iSamples);
    return true;
}

OV_REGISTER_FX(FxUnivoxUniVibe);
OV_REGISTER_FX(FxVoodooMicroVibe);
