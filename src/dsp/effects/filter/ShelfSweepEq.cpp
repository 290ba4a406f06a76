/*
 * Builds five equalisers from one chain of shelves and peaks, each described by a constant layout
 * that says which knob index plays which role. onParameter looks up the role, stores the derived
 * gain or frequency and redesigns the band it touches; process then runs the bands in order on
 * channel 0 and applies the output level, if the layout has one. The member constructors apply the
 * defaults, because the shared constructor only stores the layout.
 */
#include "dsp/effects/filter/ShelfSweepEq.h"

#include <cmath>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

using R = ShelfSweepEq::Role;

namespace {
constexpr float kShelfSlope = 4.f;

// Gains reach 12 dB either way; the first peak sweeps 100 to 500 Hz and the second 500 to 2800 Hz
// as their knobs go from 0 to 1.
const ShelfSweepEq::Layout kAcousticRuvo{
    7, {R::LowGain, R::Peak1Gain, R::Peak1Freq, R::Peak2Gain, R::Peak2Freq, R::HighGain, R::Level},
    24.0, 400.f, 100.f, 2300.f, 500.f, 90.f, 3000.f, 0.7f,
    ShelfSweepEq::LevelMode::Smoothed, ShelfSweepEq::FreqText::Stored, true};
// The frequency knobs sit at the end here, so index 2 is a gain, while in the other layouts it is
// a frequency.
const ShelfSweepEq::Layout kAcoustic{
    7, {R::LowGain, R::Peak1Gain, R::Peak2Gain, R::HighGain, R::Level, R::Peak1Freq, R::Peak2Freq},
    24.0, 400.f, 100.f, 2000.f, 500.f, 90.f, 3000.f, 0.7f,
    ShelfSweepEq::LevelMode::Direct, ShelfSweepEq::FreqText::Computed, false};
const ShelfSweepEq::Layout kPQ4{
    7, {R::LowGain, R::Peak1Gain, R::Peak1Freq, R::Peak2Gain, R::Peak2Freq, R::HighGain, R::Level},
    36.0, 1500.f, 100.f, 7500.f, 500.f, 135.f, 6500.f, 0.7f,
    ShelfSweepEq::LevelMode::Smoothed, ShelfSweepEq::FreqText::Computed, false};
// With a count of 4 the knob table ends at index 3; the remaining Level entries just fill the
// array.
const ShelfSweepEq::Layout kPrePost{
    4, {R::LowGain, R::Peak1Gain, R::Peak1Freq, R::HighGain, R::Level, R::Level, R::Level},
    30.0, 7500.f, 500.f, 0.f, 0.f, 100.f, 4000.f, 1.0f,
    ShelfSweepEq::LevelMode::None, ShelfSweepEq::FreqText::ComputedOneDecimal, false};
// Every knob of every layout starts at 0.5, applied in index order.
const DSPLib::ParamSpec kKnobs[7] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f),
                                     DSPLib::knob(L"3", 0.5f), DSPLib::knob(L"4", 0.5f), DSPLib::knob(L"5", 0.5f),
                                     DSPLib::knob(L"6", 0.5f)};
} // namespace

ShelfSweepEq::ShelfSweepEq(const Layout& layout)
    : ParamFx(std::span<const DSPLib::ParamSpec>(kKnobs, size_t(layout.count))), m_layout(layout) {}

void ShelfSweepEq::designBand(int b) {
    switch (b) {
    case 0: m_band[0].setLS(m_fGain[0], m_layout.lowHz, kShelfSlope); break;
    case 1: m_band[1].setPK(m_fGain[1], m_fFreq[0], m_layout.peakQ); break;
    case 2:
        if (hasPeak2())
            m_band[2].setPK(m_fGain[2], m_fFreq[1], m_layout.peakQ);
        break;
    case 3: m_band[3].setHS(m_fGain[3], m_layout.highHz, kShelfSlope); break;
    }
}

void ShelfSweepEq::onSampleRateChanged() {
    // The four-band members redesign from the stored values first; then the base applies every
    // knob again.
    if (hasPeak2())
        for (int b = 0; b < 4; ++b)
            designBand(b);
}

void ShelfSweepEq::onParameter(int index, float v) {
    const double span = m_layout.gainSpan;
    // A span of 24 at v = 0.75 gives 18 - 12 = 6 dB. The frequency and level roles ignore this
    // value.
    const float gain = float(span * double(v) - span / 2.0);
    switch (m_layout.roles[index]) {
    case R::LowGain: m_fGain[0] = gain; designBand(0); break;
    case R::Peak1Gain: m_fGain[1] = gain; designBand(1); break;
    // A peak's gain and frequency arrive through separate knobs, so both are kept and either one
    // redesigns the band from the pair.
    case R::Peak1Freq: m_fFreq[0] = m_layout.f1Span * v + m_layout.f1Base; designBand(1); break;
    case R::Peak2Gain: m_fGain[2] = gain; designBand(2); break;
    case R::Peak2Freq: m_fFreq[1] = m_layout.f2Span * v + m_layout.f2Base; designBand(2); break;
    case R::HighGain: m_fGain[3] = gain; designBand(3); break;
    // 0.5 gives 0 dB and a factor of 1; 1 gives 18 dB and a factor of about 7.94. No filter
    // depends on it.
    case R::Level: m_fOutGain = float(std::pow(10.0, (36.0 * double(v) - 18.0) / 20.0)); break;
    }
}

std::wstring ShelfSweepEq::textFor(int index, double v, bool fromValue) const {
    const double span = m_layout.gainSpan;
    switch (m_layout.roles[index]) {
    case R::Level: return wstringWithFormat(L"%1.1fdB", 36.0 * v - 18.0);
    case R::Peak1Freq:
    case R::Peak2Freq: {
        const bool first = m_layout.roles[index] == R::Peak1Freq;
        double hz = first ? double(m_layout.f1Span) * v + double(m_layout.f1Base)
                          : double(m_layout.f2Span) * v + double(m_layout.f2Base);
        // paramText passes fromValue as true, so its text follows the value asked about, even when
        // that is not the one applied.
        if (m_layout.freqText == FreqText::Stored && !fromValue)
            hz = m_fFreq[first ? 0 : 1];
        return wstringWithFormat(m_layout.freqText == FreqText::ComputedOneDecimal ? L"%1.1fHz" : L"%1.0fHz", hz);
    }
    default: return wstringWithFormat(L"%1.1fdB", span * v - span / 2.0);
    }
}

std::wstring ShelfSweepEq::paramText(int index, float value) const { return textFor(index, value, true); }

void ShelfSweepEq::reset() {
    for (FiltBiquad& f : m_band)
        f.clearState();
}

void ShelfSweepEq::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        // The chain runs into the output so the caller's input stays as it was.
        float* y = out[0];
        m_band[0].vDSP_process(in[0], y, samples);
        m_band[1].vDSP_process(y, y, samples);
        if (hasPeak2())
            m_band[2].vDSP_process(y, y, samples);
        m_band[3].vDSP_process(y, y, samples);
        if (m_layout.level == LevelMode::Smoothed) {
            float g = m_fSmoothGain;
            const float t = m_fOutGain;
            for (int i = 0; i < samples; ++i) {
                // Closes 1% of the gap per sample, about 63% after 100 samples, which spreads out
                // a level step. The gain starts at 0, so a new effect fades in. The share is per
                // sample, so a higher rate shortens the glide.
                g += 0.01f * (t - g);
                y[i] *= g;
            }
            // Kept for the next block, which would otherwise start its glide from an old gain.
            m_fSmoothGain = g;
        } else if (m_layout.level == LevelMode::Direct) {
            for (int i = 0; i < samples; ++i)
                y[i] *= m_fOutGain;
        }
    });
}

fxAcousticEQRuvo::fxAcousticEQRuvo() : ShelfSweepEq(kAcousticRuvo) {
    onSampleRateChanged();
    applyDefaults();
}
fxAcousticEQ::fxAcousticEQ() : ShelfSweepEq(kAcoustic) {
    onSampleRateChanged();
    applyDefaults();
}
fxPQ4Tarn::fxPQ4Tarn() : ShelfSweepEq(kPQ4) {
    onSampleRateChanged();
    applyDefaults();
}
// These two share one layout and need no onSampleRateChanged call, which does nothing with a
// single peak.
FxPreEQ::FxPreEQ() : ShelfSweepEq(kPrePost) { applyDefaults(); }
FxPostEQ::FxPostEQ() : ShelfSweepEq(kPrePost) { applyDefaults(); }

OV_REGISTER_FX(fxAcousticEQRuvo);
OV_REGISTER_FX(fxAcousticEQ);
OV_REGISTER_FX(fxPQ4Tarn);
OV_REGISTER_FX(FxPreEQ);
OV_REGISTER_FX(FxPostEQ);
