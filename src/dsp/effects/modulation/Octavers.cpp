/*
 * Runs two mono octave effects that mix the dry signal with pitch-shifted copies of it. Knob
 * values land in onParameter, which sets the levels and, for the bass effect, the tone peak.
 * process hands channel 0 to a chunker, which calls runChunk once per 256 collected samples, so
 * both the dry and shifted parts leave 256 samples late. A sample rate change or a reset must
 * empty the chunker along with the shifters, or old audio would play out afterwards.
 */
#include "dsp/effects/modulation/Octavers.h"

#include "dsp/framework/FxRegistry.h"

#include <algorithm>

namespace {
const DSPLib::ParamSpec kOctParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f)};
// Tone: "Low" up to 0.33, "Mid" up to 0.66, "High" above.
int toneItem(float v) {
    const double d = v;
    return d > 0.66 ? 2 : d > 0.33 ? 1 : 0;
}
const float kToneValues[] = {0.f, 0.5f, 1.f};
const wchar_t* const kToneText[] = {L"Low", L"Mid", L"High"};
const DSPLib::ParamSpec kBassParams[] = {DSPLib::knob(L"0", 1.f),
                                         DSPLib::choice(L"1", 0.4f, kToneValues, kToneText, 0, nullptr, toneItem),
                                         DSPLib::knob(L"2", 1.f)};
} // namespace

// ---- FxOctaver ----

FxOctaver::FxOctaver() : ParamFx(kOctParams) {
    // The type is set before applyDefaults, so the default knob values reach tapers that already
    // have their curve.
    for (Taper* t : {&m_dryLevel, &m_downLevel, &m_upLevel}) t->setType(3);
    applyDefaults();
    onSampleRateChanged();
}

void FxOctaver::onParameter(int index, float v) {
    switch (index) {
    case 0: m_dryLevel.setKnob(v); break;
    case 1: m_downLevel.setKnob(v); break;
    case 2: m_upLevel.setKnob(v); break;
    default: break;
    }
}

void FxOctaver::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    m_chunker.clear();
    m_shiftDn.setSampleRate(fs);
    m_shiftDn.reset();
    m_shiftDn.setSemitone(-12.f);
    m_shiftUp.setSampleRate(fs);
    m_shiftUp.reset();
    m_shiftUp.setSemitone(12.f);
    // Takes the rate from the shifter, so it has to follow setSampleRate above.
    m_rateIn.prepare(m_shiftDn.getSampleRate());
    m_lp.setLP(0.f, 4000.f, 1.f);
    m_ls.setLS(6.f, 500.f, 4.f);
}

void FxOctaver::reset() {
    m_chunker.clear();
    m_shiftDn.reset();
    m_shiftUp.reset();
    m_rateIn.reset();
    m_lp.clearState();
    m_ls.clearState();
}

void FxOctaver::runChunk(const float* in, float* out) {
    const int n = modfx::kPvChunk;
    int m = 0;
    // m receives the converted sample count, which can differ from n; both voices still write n
    // samples.
    const float* x = m_rateIn.convert(in, n, m);
    modfx::pvVoiceConverted(m_shiftDn, m_downLevel, x, m, m_down, n);
    modfx::pvVoiceConverted(m_shiftUp, m_upLevel, x, m, m_up, n);
    m_dryLevel.process(in, m_dry, unsigned(n));
    // The two sections sample by sample, their recursions overlapping (the same samples).
    FiltBiquad* const upFilters[2] = {&m_lp, &m_ls};
    FiltBiquad::processCascade(upFilters, 2, m_up, m_up, n);
    for (int i = 0; i < n; ++i) out[i] = m_dry[i] + m_down[i] + m_up[i];
}

void FxOctaver::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        // With 100-sample host blocks, the third call supplies 56 samples, triggers runChunk, then
        // stores its other 44 for the next chunk.
        m_chunker.run(p.ppIn[0], p.ppOut[0], p.iSamples, [&](const float* in, float* out) { runChunk(in, out); });
    });
}

// ---- FxBassOctaver ----

FxBassOctaver::FxBassOctaver() : ParamFx(kBassParams) {
    m_dryLevel.setType(3);
    m_octLevel.setType(3);
    applyDefaults();
    onSampleRateChanged();
}

void FxBassOctaver::onParameter(int index, float v) {
    switch (index) {
    case 0: m_dryLevel.setKnob(v); break;
    case 1: {
        static const float hz[3] = {50.f, 150.f, 400.f};
        // The default 0.4 selects item 1, 150 Hz.
        m_peakHz = hz[toneItem(v)];
        m_peak.setPK(6.f, m_peakHz, 0.7f);
        break;
    }
    case 2: m_octLevel.setKnob(v); break;
    default: break;
    }
}

void FxBassOctaver::onSampleRateChanged() {
    m_chunker.clear();
    m_shift.setSampleRate(LibCommon::sampleRate);
    m_shift.reset();
    m_shift.setSemitone(-12.f);
    // Redesigned from the stored m_peakHz, so the chosen tone survives a rate change.
    m_peak.setPK(6.f, m_peakHz, 0.7f);
}

void FxBassOctaver::reset() {
    m_chunker.clear();
    m_shift.reset();
    m_peak.clearState();
}

void FxBassOctaver::runChunk(const float* in, float* out) {
    const int n = modfx::kPvChunk;
    modfx::pvVoice(m_shift, m_octLevel, in, m_oct, n);
    m_dryLevel.process(in, m_dry, unsigned(n));
    // Filters the octave voice alone, before the sum, so the tone choice leaves the dry signal
    // unchanged.
    m_peak.process(m_oct, m_oct, n);
    for (int i = 0; i < n; ++i) out[i] = m_dry[i] + m_oct[i];
}

void FxBassOctaver::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        m_chunker.run(p.ppIn[0], p.ppOut[0], p.iSamples, [&](const float* in, float* out) { runChunk(in, out); });
    });
}

OV_REGISTER_FX(FxOctaver);
OV_REGISTER_FX(FxBassOctaver);
