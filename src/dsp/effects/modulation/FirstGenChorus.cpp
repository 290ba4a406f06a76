#include "dsp/effects/modulation/FirstGenChorus.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>

namespace {
// A taper value of 0 gives 0.08 Hz and 1 gives 10 Hz.
float rateLaw(float k) { return float(double(modfx::taperP(k)) * 9.92 + 0.08); }

// Taldo: rate, mix, depth, voicing; defaults applied 3, 0, 2, 1.
const DSPLib::ParamSpec kTaldo[] = {DSPLib::knob(L"0", 0.2f, 1), DSPLib::knob(L"1", 0.5f, 3),
                                    DSPLib::knob(L"2", 0.7f, 2), DSPLib::knob(L"3", 0.8f, 0)};
// Analog: mix, rate, depth, tone; defaults applied 3, 1, 2, 0.
const DSPLib::ParamSpec kAnalog[] = {DSPLib::knob(L"0", 0.5f, 3), DSPLib::knob(L"1", 0.2f, 1),
                                     DSPLib::knob(L"2", 0.7f, 2), DSPLib::knob(L"3", 0.8f, 0)};
// Cloner: rate, depth switch.
const DSPLib::ParamSpec kCloner[] = {DSPLib::knob(L"0", 0.2f, 0), DSPLib::knob(L"1", 0.7f, 1)};
} // namespace

// ---- shared ----

void ShortChorusBase::onSampleRateChanged() {
    for (auto& l : m_line) {
        l.clear();
        l.voices = 1;
    }
    // 2.1 ms in samples, 100.8 at 48000 Hz. It must stay above the largest depth, 2 ms or 96
    // samples, or the swept delay could go negative.
    m_base = float(double(LibCommon::sampleRate) * 0.0021);
}

void ShortChorusBase::setRate(float hz) {
    for (auto& l : m_line) l.rateTarget = hz;
}
void ShortChorusBase::setDepth(float samples) {
    for (auto& l : m_line) l.depthTarget = samples;
}

// Empty lines, LFOs from the start, glides at their targets: a run after a reset repeats.
void ShortChorusBase::reset() {
    for (auto& l : m_line) l.restart();
}

float ShortChorusBase::tap(int c, int g, float x, float sign, bool advance, float S) {
    modfx::ChorusGroup& line = m_line[c];
    modfx::ChorusGroup& glide = m_line[g];
    // Line c holds the audio and line g supplies the sweep. When two channels share g, the first
    // call in a sample advances it and the second reuses its depth and m_lfo[g]; advancing again
    // would step the glides twice per sample.
    if (advance) {
        glide.rate = modfx::glide(glide.rate, glide.rateTarget, 0.01);
        glide.depth = modfx::glide(glide.depth, glide.depthTarget, 0.0005);
        m_lfo[g] = glide.lfo(S);
    }
    // With a base of 100.8, a depth of 67.2 and an LFO value of 1, sign 1 gives a delay of 168
    // samples and sign -1 gives 33.6.
    const float d = m_base + sign * glide.depth * m_lfo[g];
    line.line[line.w] = modfx::flush(x);
    const float y = line.read(d);
    line.w = line.w >= modfx::ChorusGroup::kLen - 1 ? 0 : line.w + 1;
    // Each line keeps its own phase counter; lines that share a glide count alike.
    line.h = float(line.h + 1) * modfx::clampRate(glide.rate, S) >= S ? 0 : line.h + 1;
    return y;
}

// ---- FxChorusTaldo ----

FxChorusTaldo::FxChorusTaldo() : ShortChorusBase(kTaldo) {
    for (auto& l : m_line) {
        l.rate = 0.08f;
        l.depth = 0.f;
    }
    FxChorusTaldo::onSampleRateChanged();
    applyDefaults();
}

void FxChorusTaldo::onSampleRateChanged() {
    ShortChorusBase::onSampleRateChanged();
    for (auto& b : m_body) b.design();
}

void FxChorusTaldo::reset() {
    ShortChorusBase::reset();
    for (auto& b : m_body) b.clear();
}

void FxChorusTaldo::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0: setRate(rateLaw(k)); break;
    case 1: m_mix = k; break;
    case 2: setDepth(LibCommon::sampleRate * kMaxDepth * k); break;
    case 3: m_voicing = k; break;
    default: break;
    }
}

std::wstring FxChorusTaldo::paramText(int index, float k) const {
    switch (index) {
    case 1:
    case 2: return wstringWithFormat(L"%1.1f", double(k) * 6.0);
    // The same test as in process, so the text matches what is heard; exactly 0.5 counts as
    // Analog2 and leaves the EQ off.
    case 3: return k > 0.5f ? L"Analog1" : L"Analog2";
    default: return wstringWithFormat(L"%1.1f", double(k) * 10.0);
    }
}

void FxChorusTaldo::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int n = p.iSamples;
        // Leaves the lambda only, so processWithFade still finishes its own work.
        if (n < 1 || p.iChannels < 1) return;
        const float S = LibCommon::sampleRate;
        const bool two = p.iChannels == 2;
        const bool eq = m_voicing > 0.5f;
        for (int i = 0; i < n; ++i) {
            // The right voice uses the left pass's glide and LFO, swept the other way.
            const float xl = p.ppIn[0][i];
            const float yl = xl + m_mix * tap(0, 0, xl, 1.f, true, S);
            if (two) {
                const float xr = p.ppIn[1][i];
                p.ppOut[1][i] = xr + m_mix * tap(1, 0, xr, -1.f, false, S);
            }
            p.ppOut[0][i] = yl;
        }
        // The EQ filters the dry and delayed signal together, after the whole block has been
        // summed.
        if (eq) {
            m_body[0].process(p.ppOut[0], n);
            if (two) m_body[1].process(p.ppOut[1], n);
        }
    });
}

// ---- FxChorusAnalog ----

FxChorusAnalog::FxChorusAnalog() : ShortChorusBase(kAnalog) {
    for (auto& l : m_line) {
        l.rate = 0.08f;
        l.depth = 0.f;
    }
    ShortChorusBase::onSampleRateChanged();
    applyDefaults();
}

void FxChorusAnalog::reset() {
    ShortChorusBase::reset();
    for (auto& f : m_tone) f.clearState();
}

void FxChorusAnalog::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0: m_mix = k; break;
    case 1: setRate(rateLaw(k)); break;
    case 2: setDepth(LibCommon::sampleRate * kMaxDepth * k); break;
    // 500 Hz to 8500 Hz; the default knob value 0.8 gives 6900 Hz.
    case 3: m_toneHz = 500.f + 8000.f * k; break;
    default: break;
    }
}

void FxChorusAnalog::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int n = p.iSamples;
        if (n < 1 || p.iChannels < 1) return;
        const float S = LibCommon::sampleRate;
        const bool two = p.iChannels == 2;
        // The cutoff is set once per block, so apply only has to store it and a knob move is heard
        // from the next block.
        for (auto& f : m_tone) f.setLPF(m_toneHz);
        for (int i = 0; i < n; ++i) {
            const float xl = p.ppIn[0][i];
            const float yl = xl + m_mix * tap(0, 0, xl, 1.f, true, S);
            if (two) {
                const float xr = p.ppIn[1][i];
                p.ppOut[1][i] = xr + m_mix * tap(1, 0, xr, -1.f, false, S);
            }
            p.ppOut[0][i] = yl;
        }
        m_tone[0].process(p.ppOut[0], p.ppOut[0], n);
        if (two) m_tone[1].process(p.ppOut[1], p.ppOut[1], n);
    });
}

// ---- FxChorusCloner ----

FxChorusCloner::FxChorusCloner() : ShortChorusBase(kCloner) {
    m_mix = kFixedMix;
    for (auto& l : m_line) {
        l.rate = 0.08f;
        l.depth = 0.f;
    }
    ShortChorusBase::onSampleRateChanged();
    applyDefaults();
}

void FxChorusCloner::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0: setRate(float(1.f + 9.f * modfx::taperP(k))); break;
    case 1: {
        const float full = LibCommon::sampleRate * kMaxDepth;
        // At 48000 Hz, High is 96 samples and Low is 38.4.
        setDepth(k > 0.5f ? full : float(0.4 * double(full)));
        break;
    }
    default: break;
    }
}

std::wstring FxChorusCloner::paramText(int index, float k) const {
    if (index == 1) return k > 0.5f ? L"High" : L"Low";
    return wstringWithFormat(L"%1.1f", double(k) * 10.0);
}

void FxChorusCloner::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int n = p.iSamples;
        const int ch = std::min(p.iChannels, 2);
        if (n < 1 || ch < 1) return;
        const float S = LibCommon::sampleRate;
        // Whole channels can run one after the other because tap(c, c, ...) shares nothing between
        // them. Taldo and Analog must interleave their channels, as the right one needs the left
        // one's sweep for the same sample.
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < n; ++i) {
                const float x = p.ppIn[c][i];
                p.ppOut[c][i] = x + kFixedMix * tap(c, c, x, 1.f, true, S);
            }
    });
}

OV_REGISTER_FX(FxChorusTaldo);
OV_REGISTER_FX(FxChorusAnalog);
OV_REGISTER_FX(FxChorusCloner);
