/*
 * Shifts the pitch of one channel by an amount that follows a pedal. Parameter changes set
 * interval and mode directly, but pedal and mix only as targets. process feeds the stream to
 * m_chunker, which hands runChunk blocks of kPvChunk samples; there the pedal glides, shiftFor
 * turns it into semitones, m_shift makes the wet signal and the mix is applied.
 */
#include "dsp/effects/modulation/fxDigitechWhammy.h"

#include <cstring>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {
std::wstring modeText(float v) { return v < 0.5f ? L"Shifter" : L"Harmony"; }
// First application: interval, mix, mode, pedal.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f, 0), DSPLib::knob(L"1", 0.5f, 1),
                                     DSPLib::knob(L"2", 0.f, 3), DSPLib::knob(L"3", 1.f, 2, modeText)};
const float kShifterSemis[10] = {24, 12, 7, 5, 2, -5, -7, -12, -24, -24};
const wchar_t* const kShifterNames[10] = {L"2 Oct Up", L"1 Oct Up", L"P5 Up",      L"P4 Up",      L"M2 Up",
                                          L"P4 Down",  L"P5 Down",  L"1 Oct Down", L"2 Oct Down", L"2 Oct Down"};
// One entry fewer than the shifter tables: interval 9 has no name here, and shiftFor treats it as
// 8.
const wchar_t* const kHarmonyNames[9] = {L"Oct Dn/Oct Up", L"P5 Dn/P4 Dn", L"P4 Dn/m3 Dn",
                                         L"P5 Up/M7 Up",   L"P5 Up/M6 Up", L"P4 Up/P5 Up",
                                         L"M3 Up/P4 Up",   L"m3 Up/M3 Up", L"M2 Up/M3 Up"};
// Truncates, so 0.5 gives 5 and a full knob gives 10, one past the tables. Callers must bound the
// result, as paramText and shiftFor do.
int intervalOf(float v) { return int(10.f * v); }
} // namespace

fxDigitechWhammy::fxDigitechWhammy() : ParamFx(kParams) {
    m_shift.setSampleRate(44100.f);
    m_shift.reset();
    // applyDefaults sets only the mix's target, so the mix fades in from 0.
    m_mix = m_pedal = 0.f;
    m_mode = 0;
    onSampleRateChanged();
    applyDefaults();
}

void fxDigitechWhammy::onParameter(int index, float v) {
    switch (index) {
    case 0: m_interval = intervalOf(v); break;
    case 1: {
        // Runs from 0.1 at knob 0 to about 0.999 at 1, so the wet part never vanishes; 0.5 gives
        // 0.2962 x 0.9 + 0.1 = 0.3666.
        const float p = 0.37623838f * v + 0.31467932f * v * v + 0.16335705f * v * v * v + 0.1445363f * v * v * v * v;
        m_mixTarget = float(double(p) * 0.9 + 0.1);
        break;
    }
    case 2: m_pedalTarget = v; break;
    // Harmony from half way, as its text says.
    case 3: m_mode = v >= 0.5f ? 1 : 0; break;
    default: break;
    }
}

std::wstring fxDigitechWhammy::paramText(int index, float v) const {
    if (index == 0) {
        const int k = intervalOf(v);
        if (m_mode == 0 && k >= 0 && k < 10) return kShifterNames[k];
        if (m_mode == 1 && k >= 0 && k < 9) return kHarmonyNames[k];
    }
    return ParamFx::paramText(index, v);
}

float fxDigitechWhammy::shiftFor(float p) const {
    const int k = std::clamp(m_interval, 0, 9);
    if (m_mode == 0) return p * kShifterSemis[k];
    // Each line goes from the first named interval at p = 0 to the second at p = 1: case 0 from
    // -12 to +12 semitones, case 3 from 7 to 11.
    switch (std::min(k, 8)) {
    case 0: return 24.f * p - 12.f;
    case 1: return 2.f * p - 7.f;
    case 2: return 2.f * p - 5.f;
    case 3: return 4.f * p + 7.f;
    case 4: return 2.f * p + 7.f;
    case 5: return 2.f * p + 5.f;
    case 6: return p + 4.f;
    case 7: return p + 3.f;
    default: return 2.f * p + 2.f;
    }
}

void fxDigitechWhammy::onSampleRateChanged() {
    m_chunker.clear();
    m_shift.setSampleRate(LibCommon::sampleRate);
    m_shift.reset();
}

void fxDigitechWhammy::reset() {
    m_chunker.clear();
    m_shift.reset();
    m_pedal = m_pedalTarget;
    m_mix = m_mixTarget;
}

// One chunk: the pedal glides once per chunk of the stream, not per host block.
void fxDigitechWhammy::runChunk(const float* in, float* out) {
    const int n = modfx::kPvChunk;
    // Each chunk closes a tenth of the gap: from 0 towards 1 the pedal reads 0.1, 0.19, 0.271. The
    // shift is set before the shifter runs, so it holds for the whole chunk.
    m_pedal += (m_pedalTarget - m_pedal) * 0.1f;
    m_shift.setSemitone(shiftFor(m_pedal));
    m_shift.process(in, m_shifted, n);
    // The mix glides a step a sample until a step leaves it as it was, bit for bit: every later
    // step does too, so the rest of the chunk shares that mix.
    int i = 0;
    while (i < n) {
        const float next = float(double(m_mix) + (double(m_mixTarget) - double(m_mix)) * 0.01);
        const bool settled = std::memcmp(&next, &m_mix, sizeof next) == 0;
        m_mix = next;
        const float wet = 4.f * m_shifted[i];
        // Shifter mode has no dry part, so there the mix acts as a volume; harmony mode crossfades
        // with the input.
        out[i] = m_mode == 0 ? m_mix * wet : m_mix * wet + (1.f - m_mix) * in[i];
        ++i;
        if (settled) break;
    }
    const float mix = m_mix, dry = 1.f - mix;
    const float* __restrict shifted = m_shifted;
    if (m_mode == 0)
        for (; i < n; ++i) out[i] = mix * (4.f * shifted[i]);
    else
        for (; i < n; ++i) out[i] = mix * (4.f * shifted[i]) + dry * in[i];
}

void fxDigitechWhammy::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        m_chunker.run(p.ppIn[0], p.ppOut[0], p.iSamples, [&](const float* in, float* out) { runChunk(in, out); });
    });
}

OV_REGISTER_FX(fxDigitechWhammy);
