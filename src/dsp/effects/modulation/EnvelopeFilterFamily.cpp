/*
 * Sweeps a filter with the loudness of the input in three effects that handle the first channel
 * alone. In each, a rectified signal drives an envelope, the envelope picks a frequency between
 * two limits, and coefficients for it are worked out anew for every sample. FxQtron and
 * FxBassEnvelopeFilter do all steps sample by sample, while FxMuTron takes them as separate passes
 * over a part of the block. Envelope and filter states stay in the object between blocks until
 * reset() clears them, so samples must be processed in order.
 */
#include "dsp/effects/modulation/EnvelopeFilterFamily.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/VecMath.h"

#include <algorithm>

namespace modfx {

// Turns a frequency into an angle per sample and hands its sine and cosine to sweepFrom(), which
// FxMuTron's vector pass uses as well, so the formulas exist once. For example, f = 2200 at fs =
// 48000 gives w0 of about 0.288.
SweepCoefs sweepCoefs(SweepShape shape, float f, float q, float fs, float peakScale) {
    const float w0 = f * (LibCommon::pi + LibCommon::pi) / fs;
    const SweepLanes<float> k = sweepFrom(shape, std::sin(w0), std::cos(w0), q, peakScale);
    return {k.b0, k.b1, k.b2, k.a1, k.a2};
}

} // namespace modfx

namespace {
// Transposed direct form II with double states.
inline double tdf2(const modfx::SweepCoefs& k, double x, double& s1, double& s2) {
    // The order matters: y needs the old s1, and the new s1 needs the old s2, so s2 is updated
    // last.
    const double y = double(k.b0) * x + s1;
    s1 = double(k.b1) * x + s2 - double(k.a1) * y;
    s2 = double(k.b2) * x - double(k.a2) * y;
    // A decaying tail is cut to zero here, long before it could reach the slow denormal range.
    if (std::fabs(s1) < 1e-30) s1 = 0.0;
    if (std::fabs(s2) < 1e-30) s2 = 0.0;
    return y;
}
// The product has to stay in float: 0.7f lies slightly below 0.7, but times 10 it rounds to
// exactly 7, where a double product would truncate to 6. Values in between go down, so 0.35 gives
// 3.
inline int selector(float v) { return int(10.f * v); }

// The peak shape comes back from 0.65 up, where the callers also blend in half of the dry signal.
// The mode is compared as a double, so 0.65f, which is just under 0.65, still picks the high-pass.
// The mode texts use the same limits and must change together with these.
modfx::SweepShape modeShape(float mode) {
    const double m = mode;
    if (m < 0.35) return modfx::SweepShape::LowPass;
    if (m < 0.45) return modfx::SweepShape::ScaledPeak;
    if (m < 0.65) return modfx::SweepShape::HighPass;
    return modfx::SweepShape::ScaledPeak;
}
constexpr float kQtronPeak = 0.12589255f;
constexpr float kMuTronPeak = 0.18883881f;
} // namespace

// ---- FxQtron ----

namespace {
// The switch-like knobs stay continuous; their texts name what the value picks.
std::wstring qtronModeText(float v) {
    const double m = v;
    return m < 0.35 ? L"LP" : m < 0.45 ? L"BP" : m < 0.65 ? L"HP" : L"MIX";
}
std::wstring qtronDirText(float v) { return v < 0.5f ? L"UP" : L"DOWN"; }
std::wstring qtronRangeText(float v) { return v < 0.5f ? L"HI" : L"LO"; }
const DSPLib::ParamSpec kQtronParams[] = {
    DSPLib::knob(L"0", 0.9f, 0, qtronModeText), DSPLib::knob(L"1", 0.4f, 0, qtronDirText),
    DSPLib::knob(L"2", 0.4f, 0, qtronRangeText), DSPLib::knob(L"3", 0.5f),
    DSPLib::knob(L"4", 0.5f), DSPLib::knob(L"5", 0.4f),
};
std::wstring mutronModeText(float v) {
    const double m = v;
    return m < 0.35 ? L"LP" : m < 0.45 ? L"BP" : m < 0.65 ? L"HP" : L"N";
}
std::wstring mutronRangeText(float v) { return v < 0.5f ? L"LOW" : L"HIGH"; }
std::wstring mutronDirText(float v) { return v < 0.5f ? L"DOWN" : L"UP"; }
// First application: mode, direction, range, peak, gain.
const DSPLib::ParamSpec kMuTronParams[] = {
    DSPLib::knob(L"0", 0.3f, 0, mutronModeText), DSPLib::knob(L"1", 0.5f, 3), DSPLib::knob(L"2", 0.5f, 4),
    DSPLib::knob(L"3", 0.4f, 2, mutronRangeText), DSPLib::knob(L"4", 0.4f, 1, mutronDirText),
};
} // namespace

FxQtron::FxQtron() : ParamFx(kQtronParams) {
    onSampleRateChanged();
    applyDefaults();
    reset();
}

void FxQtron::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0: m_mode = v; break;
    case 1: m_dir = v; break;
    case 2:
        m_range = v;
        // Both limits move together, so the sweep covers 400 to 2200 below half way and 300 to
        // 1400 from there on.
        m_low = v < 0.5f ? 400.f : 300.f;
        m_high = v < 0.5f ? 2200.f : 1400.f;
        break;
    // Runs from 0.7 to 8.
    case 3: m_q = float(0.7 + 7.3 * double(v)); break;
    // The knob spans -12 to +18 dB of gain ahead of the envelope; the default 0.5 is +3 dB, a
    // factor of about 1.41.
    case 4: m_detGain = float(std::pow(10.0, (30.0 * double(v) - 12.0) / 20.0)); break;
    case 5: m_knob5 = selector(v); break;
    default: break;
    }
}


void FxQtron::reset() {
    m_env.env = 0.f;
    m_s1 = m_s2 = 0.0;
}

void FxQtron::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const modfx::SweepShape shape = modeShape(m_mode);
        // Written as the negation of modeShape()'s last test, so the blend is on exactly where
        // that function falls through to its final peak shape.
        const bool blend = !(double(m_mode) < 0.65);
        const bool rising = m_dir < 0.5f;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            const float e = m_env.tick(std::fabs(x) * m_detGain);
            // With limits of 400 and 2200, an envelope of 0.5 lands on 1300 in either direction.
            // The clamp holds the frequency inside the range should the envelope pass 1.
            float f = rising ? m_low + (m_high - m_low) * e : m_high - (m_high - m_low) * e;
            f = std::clamp(f, m_low, m_high);
            m_freq = f;
            const double y = tdf2(modfx::sweepCoefs(shape, f, m_q, fs, kQtronPeak), x, m_s1, m_s2);
            out[i] = blend ? float(0.5 * double(x) + 0.5 * y) : float(y);
        }
    });
}

// ---- FxMuTron ----

FxMuTron::FxMuTron() : ParamFx(kMuTronParams) {
    onSampleRateChanged();
    m_low = 200.f;
    m_env.env = 0.f;
    applyDefaults();
    m_s1 = m_s2 = 0.0;
}

void FxMuTron::onSampleRateChanged() {
    // The emphasis filter feeds the envelope alone and is not heard. The other two split the input
    // at 200: the high part goes through the swept filter, and the low part is added back unswept
    // in runPart().
    m_env.design(LibCommon::sampleRate);
    m_emphasis.setPK(6.f, 800.f, 1.f);
    m_splitHigh.setHP(0.f, 200.f, 0.7f);
    m_splitLow.setLP(0.f, 200.f, 0.7f);
}

void FxMuTron::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0: m_mode = v; break;
    // Runs from 2 to 8.
    case 1: m_q = float(2.0 + 6.0 * double(v)); break;
    // Spans -12 to +8 dB ahead of the envelope; the default 0.5 is -2 dB, a factor of about 0.79.
    case 2: m_detGain = float(std::pow(10.0, (20.0 * double(v) - 12.0) / 20.0)); break;
    case 3:
        m_range = v;
        m_low = v < 0.5f ? 200.f : 100.f;
        m_high = v < 0.5f ? 3000.f : 1200.f;
        break;
    case 4: m_dir = v; break;
    default: break;
    }
}


void FxMuTron::reset() {
    m_env.env = 0.f;
    m_s1 = m_s2 = 0.0;
    // The input filters hold history of their own, which would otherwise leak into the first
    // samples after a reset.
    m_emphasis.clearState();
    m_splitHigh.clearState();
    m_splitLow.clearState();
}

// A part of the block at a time: the three input filters and the envelope sample by sample in
// one loop (their recursions overlap), the sines and cosines of the sweep in one vector pass, its
// coefficients four at a time (each value as one sample at a time gives it), then the swept
// filter, serial through its states.
void FxMuTron::runPart(const float* in, float* out, int n) {
    // The work arrays hold kPart values, so n must not exceed it. The input is read completely in
    // the first loop and out is written in the last, which lets both be the same buffer.
    constexpr int K = kPart;
    const float fs = LibCommon::sampleRate;
    const modfx::SweepShape shape = modeShape(m_mode);
    const bool blend = !(double(m_mode) < 0.65);
    const bool rising = m_dir < 0.5f;
    const float lo = m_low, hi = m_high, span = m_high - m_low, gain = m_detGain, q = m_q;
    float w[K], s[K], c[K], high[K], low[K], b0[K], b1[K], b2[K], a1[K], a2[K];
    // The loop works on local runs of the three filters. The keep() calls after it hand the states
    // back; without them the next part would continue from the wrong history.
    FiltBiquad::Run emphasis = m_emphasis.run(), splitHigh = m_splitHigh.run(), splitLow = m_splitLow.run();
    for (int j = 0; j < n; ++j) {
        const float x = in[j];
        const float det = emphasis(x);
        high[j] = splitHigh(x);
        low[j] = splitLow(x);
        // The emphasised signal decides how far the sweep goes, while high and low come from the
        // plain input.
        const float e = m_env.tick(std::fabs(det) * gain);
        const float f = std::clamp(rising ? lo + span * e : hi - span * e, lo, hi);
        m_freq = f;
        w[j] = f * (LibCommon::pi + LibCommon::pi) / fs;
    }
    m_emphasis.keep(emphasis);
    m_splitHigh.keep(splitHigh);
    m_splitLow.keep(splitLow);
    // w holds the n values read; GCC 12 cannot see the loop above fill them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    vecmath::cosSin(w, c, s, n);
#pragma GCC diagnostic pop
    // Each sample's coefficients depend on its own angle alone, so they can be computed side by
    // side. The filter after this cannot, because a sample needs the states left by the one before
    // it.
    lanes::each(n, [&](int j, auto tag) {
        using T = decltype(tag);
        const auto k = modfx::sweepFrom(shape, lanes::get<T>(s + j), lanes::get<T>(c + j), q, kMuTronPeak);
        lanes::put(b0 + j, k.b0);
        lanes::put(b1 + j, k.b1);
        lanes::put(b2 + j, k.b2);
        lanes::put(a1 + j, k.a1);
        lanes::put(a2 + j, k.a2);
    });
    for (int j = 0; j < n; ++j) {
        const modfx::SweepCoefs k{b0[j], b1[j], b2[j], a1[j], a2[j]};
        const double hb = high[j];
        const double y = tdf2(k, hb, m_s1, m_s2);
        // The blend mixes the swept output with the high band, not with the whole input. The low
        // band joins at full level in every mode, so the bass is neither swept nor doubled.
        const float wet = blend ? float(0.5 * hb + 0.5 * y) : float(y);
        out[j] = low[j] + wet;
    }
}

void FxMuTron::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        for (int pos = 0; pos < p.iSamples; pos += kPart)
            runPart(p.ppIn[0] + pos, p.ppOut[0] + pos, std::min(kPart, p.iSamples - pos));
    });
}

// ---- FxBassEnvelopeFilter ----

namespace {
// The switches act on 10 x value truncated; the decoders keep that inside the lists, and past
// the ends the end items hold (mode 0 and 1 once acted as the high-pass).
int modeItem(float v) {
    // The result is an index into kModes. Selector values outside the list, such as 5 or 9, fall
    // to item 2, the high-pass, which is also what process() runs for them.
    const int s = selector(v);
    return s == 3 ? 0 : (s == 4 ? 1 : (s == 7 ? 3 : 2));
}
int fourIsFirst(float v) { return selector(v) == 4 ? 0 : 1; }
int sixIsSecond(float v) { return selector(v) == 6 ? 1 : 0; }
const float kModes[] = {0.3f, 0.4f, 0.6f, 0.7f};
const float kPair[] = {0.4f, 0.6f};
// First application: 4, 5, 6, 0, then the switches 1 to 3.
const DSPLib::ParamSpec kBassEnvParams[FxBassEnvelopeFilter::kNumParams] = {
    DSPLib::knob(L"0", 1.f, 3),
    DSPLib::choice(L"1", 0.3f, kModes, {}, 4, nullptr, modeItem),
    DSPLib::choice(L"2", 0.4f, kPair, {}, 5, nullptr, fourIsFirst),
    DSPLib::choice(L"3", 0.4f, kPair, {}, 6, nullptr, fourIsFirst),
    DSPLib::knob(L"4", 0.5f, 0),
    DSPLib::knob(L"5", 0.5f, 1),
    DSPLib::choice(L"6", 0.4f, kPair, {}, 2, nullptr, sixIsSecond),
};
} // namespace

FxBassEnvelopeFilter::FxBassEnvelopeFilter() : ParamFx(kBassEnvParams) {
    m_env.attackTime = 0.01f;
    m_env.releaseTime = 0.08f;
    onSampleRateChanged();
    m_mode = 3;
    m_dir = 4;
    m_range = 4;
    m_low = 200.f;
    m_high = 2000.f;
    applyDefaults();
    // applyDefaults() fills the targets; mix and sensitivity themselves start at 0. The first
    // samples are therefore dry, and the effect glides in.
    m_mix = 0.f;
    m_sens = 0.f;
    m_s1 = m_s2 = 0.f;
}

void FxBassEnvelopeFilter::apply(int index) {
    const float v = param(index);
    switch (index) {
    // Mix and sensitivity go into targets that process() glides towards. The other settings act
    // from the next block at once.
    case 0: m_mixTarget = v; break;
    case 1: m_mode = selector(v); break;
    case 2: m_dir = selector(v); break;
    case 3:
        m_range = selector(v);
        // The range switch moves the upper limit alone; the lower one stays at 200.
        m_high = m_range == 4 ? 2000.f : 1600.f;
        break;
    // Runs from 0.001 to 4, so it never reaches zero.
    case 4: m_q = float(3.999 * double(v) + 0.001); break;
    // The default 0.5 is a sensitivity of 1, and full turn is 2.
    case 5: m_sensTarget = 2.f * v; break;
    case 6: m_switch = selector(v); break;
    default: break;
    }
}

std::wstring FxBassEnvelopeFilter::paramText(int index, float v) const {
    // Uses the same truncation as apply(), so a text names the item that the value selects. Plain
    // knobs show ten times their value with one decimal, 0.5 as 5.0.
    const int s = selector(v);
    switch (index) {
    case 1: return s == 3 ? L"LP" : s == 4 ? L"BP" : s == 6 ? L"HP" : L"MIX";
    case 2: return s == 4 ? L"UP" : L"DOWN";
    case 3: return s == 4 ? L"HI" : L"LO";
    case 6: return s == 6 ? L"ON" : L"OFF";
    default: return wstringWithFormat(L"%1.1f", double(v) * 10.0);
    }
}

// Envelope and filter start again; the smoothers keep their values.
void FxBassEnvelopeFilter::reset() {
    m_env.env = 0.f;
    m_s1 = m_s2 = 0.f;
}

void FxBassEnvelopeFilter::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        // Modes 4 and 7 share the band-pass and differ in the final mix, where 7 keeps the dry
        // signal whole.
        const modfx::SweepShape shape = m_mode == 3 ? modfx::SweepShape::LowPass
                                        : (m_mode == 4 || m_mode == 7) ? modfx::SweepShape::BandPass
                                                                       : modfx::SweepShape::HighPass;
        const bool falling = m_dir == 4;
        const bool sensOn = m_switch == 6;
        const bool fullDry = m_mode == 7;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            m_mix = modfx::glide(m_mix, m_mixTarget, 0.01);
            float d = std::fabs(x);
            if (sensOn) {
                m_sens = modfx::glide(m_sens, m_sensTarget, 0.01);
                // With the switch on, the sensitivity counts twice: here it scales what the
                // envelope sees, and below it scales the sweep itself.
                d *= m_sens;
            } else {
                // Off sweeps nothing, as since construction: a sensitivity kept from before
                // would leave the filter swept with the switch off.
                m_sens = modfx::glideSettle(m_sens, 0.f, 0.01);
            }
            const float e = m_env.tick(d);
            // An envelope of 0.5 at sensitivity 1 and an upper limit of 2000 gives 200 + 900 =
            // 1100. A sensitivity of 2 could ask for 3800, which the clamp brings to 3200. With
            // the switch off, m_sens settles at 0 and the filter rests at 200.
            float f = m_low + (m_high - m_low) * (falling ? 1.f - e : e) * m_sens;
            f = std::clamp(f, 200.f, 3200.f);
            m_freq = f;
            const modfx::SweepCoefs k = modfx::sweepCoefs(shape, f, m_q, fs, 1.f);
            // Same state order as tdf2(): the output first, then m_s1 from the old m_s2, then
            // m_s2.
            const float y = k.b0 * x + m_s1;
            m_s1 = modfx::flush(k.b1 * x + m_s2 - k.a1 * y);
            m_s2 = modfx::flush(k.b2 * x - k.a2 * y);
            // Mode 7 adds the filtered signal on top of an untouched input. The others crossfade,
            // so a mix of 0.25 gives a quarter filtered and three quarters dry.
            out[i] = fullDry ? m_mix * y + x : m_mix * y + (1.f - m_mix) * x;
        }
    });
}

OV_REGISTER_FX(FxQtron);
OV_REGISTER_FX(FxMuTron);
OV_REGISTER_FX(FxBassEnvelopeFilter);
