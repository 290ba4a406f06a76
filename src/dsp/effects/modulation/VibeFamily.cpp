#include "dsp/effects/modulation/VibeFamily.h"

#include "dsp/blocks/lfo/SineBlock.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>

namespace {
// Room for the Doppler lines at the highest supported rate.
constexpr int kMaxDopplerLine = 9600;
constexpr double kRotorRadius = 0.18;
constexpr double kSpeedOfSound = 345.12;

float speedLaw(double v) { return float(0.08 + 9.92 * v); }
} // namespace

// ---- shared parts ----

void modfx::vibeCounts(int& counter, float rate, float fs, float* out, int n) {
    // float(c) * rate grows with c, so the wrap falls at one count: the least c >= 1 reaching fs.
    int top = std::max(1, int(std::min(fs / rate, 2.0e9f)));
    while (top > 1 && float(top - 1) * rate >= fs) --top;
    while (!(float(top) * rate >= fs)) ++top;
    int c = counter;
    for (int i = 0; i < n; ++i) {
        out[i] = float(c);
        c = c + 1 >= top ? 0 : c + 1;
    }
    counter = c;
}

void modfx::vibeAngles(int& counter, float twoPi, float rate, float fs, float* out, int n) {
    vibeCounts(counter, rate, fs, out, n);
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(out + i, lanes::splat<T>(twoPi) * lanes::get<T>(out + i) * lanes::splat<T>(rate) / lanes::splat<T>(fs));
    });
}

void VibeVoicing::design() {
    f[0].setHP(0.f, 80.f, 1.24f);
    f[1].setPK(-4.05f, 251.f, 1.f);
    f[2].setPK(1.92f, 774.f, 0.38f);
    f[3].setPK(-2.69f, 1600.f, 1.f);
}

float VibeChorusLine::tick(float x, float fs) {
    rate = modfx::glide(rate, rateTarget, 0.01);
    depth = modfx::glide(depth, depthTarget, 0.0005);
    const float R = modfx::clampRate(rate, fs);
    const float twoPi = LibCommon::twoPi;
    float d = std::cos(float(counter) * twoPi * R / fs) * depth + centre;
    lastDelay = d;
    ++counter;
    if (float(counter) * R >= fs) counter = 0;
    if (!(d >= 0.f)) d = 0.f;
    if (d > float(kLen - 2)) d = float(kLen - 2);
    float pos = float(w) - d;
    int i = int(std::floor(pos));
    if (i < 0) {
        i += kLen;
        pos += float(kLen);
    }
    if (i >= kLen) { // a tiny negative position rounds up to the ring length
        i -= kLen;
        pos -= float(kLen);
    }
    const float frac = pos - float(i);
    const int j = i >= kLen - 1 ? 0 : i + 1;
    ring[w] = modfx::flush(x);
    w = w >= kLen - 1 ? 0 : w + 1;
    return frac * ring[j] + (1.f - frac) * ring[i];
}

// ---- FxUniVibe ----

namespace {
// Knobs 1 (the switch) and 3 both set the chorus depth: the depth knob is applied last.
const DSPLib::ParamSpec kUniVibeParams[] = {DSPLib::knob(L"0", 0.4f, 1), DSPLib::knob(L"1", 0.6f, 0),
                                            DSPLib::knob(L"2", 0.6f, 2), DSPLib::knob(L"3", 1.0f, 4),
                                            DSPLib::knob(L"4", 0.8f, 3)};
const DSPLib::ParamSpec kMicroVibeParams[] = {DSPLib::knob(L"0", 0.3f, 0), DSPLib::knob(L"1", 0.6f, 2),
                                              DSPLib::knob(L"2", 0.6f, 1), DSPLib::knob(L"3", 0.5f, 3)};
const DSPLib::ParamSpec kVibratoParams[] = {DSPLib::knob(L"0", 0.2f), DSPLib::knob(L"1", 0.7f), DSPLib::knob(L"2", 0.5f)};
} // namespace

FxUniVibe::FxUniVibe() : ParamFx(kUniVibeParams) {
    m_rotor.allocate(kMaxDopplerLine);
    onSampleRateChanged();
    applyDefaults();
    m_rotor.cos.delay = m_rotor.sin.delay = kStartDelay;
}

void FxUniVibe::onSampleRateChanged() {
    const double fs = LibCommon::sampleRate;
    reset();
    m_chorus.centre = float(0.0021 * fs);
    m_lineLength = int(std::floor(fs * 0.1));
    m_rotor.setLength(m_lineLength);
    m_chorus.clear();
    m_eq.design();
}

void FxUniVibe::apply(int index) {
    const double v = param(index);
    const double fs = LibCommon::sampleRate;
    switch (index) {
    case 0: m_rotorRate = m_chorus.rateTarget = speedLaw(v); break;
    case 1:
        m_switch = float(v);
        m_chorus.depthTarget = float((v < 0.5 ? 0.002 : 0.001) * fs);
        break;
    case 2: m_mix = float(v); break;
    case 3: m_chorus.depthTarget = float(fs * double(m_depthScale) * v); break;
    default: break; // knob 4 is stored only
    }
}

// Clears every line and filter and puts the rotor and the chorus wave back at their start, so
// a run after a reset repeats.
void FxUniVibe::reset() {
    m_rotor.restart();
    m_chorus.restart();
    m_eq.clear();
}

void FxUniVibe::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::twoPi;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        const bool doppler = dopplerPath();
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            float y;
            if (doppler) {
                m_ratio = float(double(m_rotorRate) * (double(twoPi) * kRotorRadius) / kSpeedOfSound);
                const float wet = m_rotor.tick(x, m_ratio, m_rotorRate, fs);
                y = float(double(wet * m_mix * 0.5f) + double((1.f - m_mix) * x));
            } else {
                const float wet = m_chorus.tick(x, fs);
                y = (wet * m_mix + x) * 0.707f;
            }
            out[i] = y;
        }
        m_eq.process(out, p.iSamples);
    });
}

// ---- FxMicroVibe ----

FxMicroVibe::FxMicroVibe() : ParamFx(kMicroVibeParams) {
    applyDefaults();
    // Voiced from the start, not only after the first rate change.
    m_eq.design();
}

void FxMicroVibe::onSampleRateChanged() {
    m_eq.design();
    reset();
}

void FxMicroVibe::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0: m_rate = float(double(modfx::taperP(v)) * 3.9 + 0.1); break;
    case 1: m_feedback = float(0.25 + 0.6 * double(v)); break;
    case 2: m_depth = float(-0.1 - 0.24999999999999997 * double(v)); break;
    default: break; // knob 3 is only stored
    }
}

// Clears the chain and the voicing and restarts the sweep, so a run after a reset repeats.
void FxMicroVibe::reset() {
    m_chain.clearStages();
    m_chain.last = 0.f;
    m_chain.counter = 0;
    m_eq.clear();
}

void FxMicroVibe::sweep(float* a, int n, float fs) {
    const float R = modfx::clampRate(m_rate, fs);
    const double depth = m_depth;
    modfx::vibeAngles(m_chain.counter, LibCommon::twoPi, R, fs, a, n);
    sineblock::sin(a, a, n);
    for (int i = 0; i < n; ++i) a[i] = float((0.5 + 0.5 * double(a[i])) * depth + double(kOffset));
    // The sweep keeps its break frequencies at every rate.
    modfx::convertAllPassBlock(a, n, fs);
    m_coef = a[n - 1];
}

// Chunk by chunk: the sweep ahead in vector passes (it does not depend on the signal), then the
// chain, serial through its feedback, as one lane of a pair whose other lane repeats it into a
// scratch copy.
void FxMicroVibe::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        for (int pos = 0; pos < p.iSamples; pos += sineblock::kChunk) {
            const int n = std::min(sineblock::kChunk, p.iSamples - pos);
            float a[sineblock::kChunk], spare[sineblock::kChunk];
            sweep(a, n, fs);
            modfx::PhaserChannel copy = m_chain;
            const modfx::PhaserSide other{&copy, a, p.ppIn[0] + pos, spare, m_inputGain, m_feedback, 0.0, false};
            modfx::phaserPair(side(a, p.ppIn[0] + pos, p.ppOut[0] + pos), other, n);
        }
        m_eq.process(p.ppOut[0], p.iSamples);
    });
}

// The two instances of a stereo holder (one per channel) in one pass, each chain in one lane of
// the pair, as two single runs would leave them. Sweeps from the same knobs and position are the
// same numbers (they never see the signal): then one is made and both read it.
bool FxMicroVibe::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& other = static_cast<FxMicroVibe&>(twin);
    if (mine.iSamples < 1 || mine.iSamples != theirs.iSamples) return false;
    const float fs = LibCommon::sampleRate;
    for (int pos = 0; pos < mine.iSamples; pos += sineblock::kChunk) {
        const int n = std::min(sineblock::kChunk, mine.iSamples - pos);
        const bool shared =
            other.m_rate == m_rate && other.m_depth == m_depth && other.m_chain.counter == m_chain.counter;
        float a[sineblock::kChunk], b[sineblock::kChunk];
        sweep(a, n, fs);
        if (shared) {
            other.m_chain.counter = m_chain.counter;
            other.m_coef = m_coef;
        } else {
            other.sweep(b, n, fs);
        }
        modfx::phaserPair(side(a, mine.ppIn[0] + pos, mine.ppOut[0] + pos),
                          other.side(shared ? a : b, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos), n);
    }
    VibeVoicing::processPair(m_eq, mine.ppOut[0], other.m_eq, theirs.ppOut[0], mine.iSamples);
    return true;
}

// ---- FxVibrato ----

FxVibrato::FxVibrato() : ParamFx(kVibratoParams) {
    m_chorus.centre = float(0.0021 * double(LibCommon::sampleRate));
    applyDefaults();
}

void FxVibrato::onSampleRateChanged() {
    m_chorus.restart();
    m_chorus.centre = float(0.0021 * double(LibCommon::sampleRate));
}

void FxVibrato::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_chorus.rateTarget = speedLaw(v); break;
    case 1: m_chorus.depthTarget = float(double(LibCommon::sampleRate) * 0.002 * v); break;
    case 2: m_mix = float(v); break;
    default: break;
    }
}

void FxVibrato::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        // The dry sample is read before its slot is written, so in-place blocks keep it.
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            out[i] = x + m_chorus.tick(x, fs) * m_mix;
        }
    });
}

OV_REGISTER_FX(FxUniVibe);
OV_REGISTER_FX(FxMicroVibe);
OV_REGISTER_FX(FxVibrato);
