#include "dsp/effects/modulation/EnvelopeFilterFamily.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>

namespace modfx {

SweepCoefs sweepCoefs(SweepShape shape, float f, float q, float fs, float peakScale) {
    const float w0 = f * (LibCommon::pi + LibCommon::pi) / fs;
    const float s = std::sin(w0), c = std::cos(w0);
    const float alpha = s / (2.f * q);
    float b0, b1, b2, a0, a1 = -2.f * c, a2;
    switch (shape) {
    case SweepShape::LowPass:
        b0 = b2 = (1.f - c) * 0.5f;
        b1 = 1.f - c;
        a0 = 1.f + alpha;
        a2 = 1.f - alpha;
        break;
    case SweepShape::HighPass:
        b0 = b2 = (1.f + c) * 0.5f;
        b1 = -(1.f + c);
        a0 = 1.f + alpha;
        a2 = 1.f - alpha;
        break;
    case SweepShape::ScaledPeak: {
        const float alpha2 = s / q, A = 7.943282f, K = peakScale;
        b0 = (1.f + A * alpha2) * K;
        b1 = -2.f * c * K;
        b2 = (1.f - A * alpha2) * K;
        a0 = 1.f + alpha2 / A;
        a2 = 1.f - alpha2 / A;
        break;
    }
    default:
        b0 = alpha;
        b1 = 0.f;
        b2 = -alpha;
        a0 = 1.f + alpha;
        a2 = 1.f - alpha;
        break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace modfx

namespace {
// Transposed direct form II with double states.
inline double tdf2(const modfx::SweepCoefs& k, double x, double& s1, double& s2) {
    const double y = double(k.b0) * x + s1;
    s1 = double(k.b1) * x + s2 - double(k.a1) * y;
    s2 = double(k.b2) * x - double(k.a2) * y;
    if (std::fabs(s1) < 1e-30) s1 = 0.0;
    if (std::fabs(s2) < 1e-30) s2 = 0.0;
    return y;
}
inline int selector(float v) { return int(10.f * v); }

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
        m_low = v < 0.5f ? 400.f : 300.f;
        m_high = v < 0.5f ? 2200.f : 1400.f;
        break;
    case 3: m_q = float(0.7 + 7.3 * double(v)); break;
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
        const bool blend = !(double(m_mode) < 0.65);
        const bool rising = m_dir < 0.5f;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            const float e = m_env.tick(std::fabs(x) * m_detGain);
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
    m_env.design(LibCommon::sampleRate);
    m_emphasis.setPK(6.f, 800.f, 1.f);
    m_splitHigh.setHP(0.f, 200.f, 0.7f);
    m_splitLow.setLP(0.f, 200.f, 0.7f);
}

void FxMuTron::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0: m_mode = v; break;
    case 1: m_q = float(2.0 + 6.0 * double(v)); break;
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
    m_emphasis.clearState();
    m_splitHigh.clearState();
    m_splitLow.clearState();
}

void FxMuTron::runChunk(const float* in, float* out, int n) {
    const float fs = LibCommon::sampleRate;
    const modfx::SweepShape shape = modeShape(m_mode);
    const bool blend = !(double(m_mode) < 0.65);
    const bool rising = m_dir < 0.5f;
    m_emphasis.process(in, m_det, n);
    m_splitHigh.process(in, m_high_, n);
    m_splitLow.process(in, m_lowBand, n);
    for (int j = 0; j < n; ++j) {
        const float e = m_env.tick(std::fabs(m_det[j]) * m_detGain);
        float f = rising ? m_low + (m_high - m_low) * e : m_high - (m_high - m_low) * e;
        f = std::clamp(f, m_low, m_high);
        m_freq = f;
        const double hb = m_high_[j];
        const double y = tdf2(modfx::sweepCoefs(shape, f, m_q, fs, kMuTronPeak), hb, m_s1, m_s2);
        const float wet = blend ? float(0.5 * hb + 0.5 * y) : float(y);
        out[j] = m_lowBand[j] + wet;
    }
}

void FxMuTron::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        for (int pos = 0; pos < p.iSamples; pos += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, p.iSamples - pos);
            runChunk(p.ppIn[0] + pos, p.ppOut[0] + pos, n);
        }
    });
}

// ---- FxBassEnvelopeFilter ----

namespace {
// The switches act on 10 x value truncated; the decoders keep that inside the lists, and past
// the ends the end items hold (mode 0 and 1 once acted as the high-pass).
int modeItem(float v) {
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
    m_mix = 0.f;
    m_sens = 0.f;
    m_s1 = m_s2 = 0.f;
}

void FxBassEnvelopeFilter::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0: m_mixTarget = v; break;
    case 1: m_mode = selector(v); break;
    case 2: m_dir = selector(v); break;
    case 3:
        m_range = selector(v);
        m_high = m_range == 4 ? 2000.f : 1600.f;
        break;
    case 4: m_q = float(3.999 * double(v) + 0.001); break;
    case 5: m_sensTarget = 2.f * v; break;
    case 6: m_switch = selector(v); break;
    default: break;
    }
}

std::wstring FxBassEnvelopeFilter::paramText(int index, float v) const {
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
                d *= m_sens;
            }
            const float e = m_env.tick(d);
            float f = m_low + (m_high - m_low) * (falling ? 1.f - e : e) * m_sens;
            f = std::clamp(f, 200.f, 3200.f);
            m_freq = f;
            const modfx::SweepCoefs k = modfx::sweepCoefs(shape, f, m_q, fs, 1.f);
            const float y = k.b0 * x + m_s1;
            m_s1 = modfx::flush(k.b1 * x + m_s2 - k.a1 * y);
            m_s2 = modfx::flush(k.b2 * x - k.a2 * y);
            out[i] = fullDry ? m_mix * y + x : m_mix * y + (1.f - m_mix) * x;
        }
    });
}

OV_REGISTER_FX(FxQtron);
OV_REGISTER_FX(FxMuTron);
OV_REGISTER_FX(FxBassEnvelopeFilter);
