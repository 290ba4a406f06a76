/*
 * Two three-band compressors in series feed sixteen biquads and an output gain, all on one
 * channel. Each compressor splits its input with two low-passes, runs a singleBandComp on each
 * band and adds the bands up again. Knobs from 0 to 1 become decibels, ratios, milliseconds and
 * crossover frequencies in onParameter. A change of rate, type or pickup designs the equaliser
 * again and writes both presets over the compressor knobs. Filter design reads the sample rate
 * from shared state, so it runs inside a scope object that sets the rate and puts it back.
 */
#include "dsp/effects/modelling/GuitarModelingGuitarToAcoustic.h"

#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Sets the shared rate for one scope; the destructor restores the saved value on every way out, so
// other filter code sees its own rate again.
struct RateSet {
    float saved;
    explicit RateSet(float r) : saved(LibCommon::sampleRate) { LibCommon::sampleRate = r; }
    ~RateSet() { LibCommon::sampleRate = saved; }
};
// One-pole smoothing step per sample. For example, 10 ms at 44100 Hz is 441 samples, giving 1 -
// exp(-1/441), about 0.0023. The floor on seconds keeps a zero time from dividing by zero.
float coef(float seconds, float rate) { return 1.f - std::exp(-1.f / (std::max(seconds, 1e-6f) * rate)); }

enum Kind { HP, HS, PK, LP };
struct Stage {
    Kind kind;
    float gain, freq, q;
};
// The row is the target type and the column is the place in the chain. HP and LP entries carry a
// gain of 0.
const Stage kEq[2][16] = {
    {{HP, 0, 72, 0.55f}, {HS, 10.5f, 80, 3.2f}, {PK, -4.9f, 450, 3.8f}, {PK, 8.6f, 620, 1.4f},
     {PK, -0.3f, 120, 3.6f}, {LP, 0, 11000, 0.9f}, {PK, -5.5f, 150, 0.85f}, {HS, -8.8f, 850, 4},
     {HS, -9, 14000, 4.5f}, {PK, 0, 300, 1.4f}, {PK, -0.3f, 220, 3.6f}, {PK, -3.5f, 4600, 1.6f},
     {PK, -9, 6000, 6.6f}, {PK, -21, 8100, 7.6f}, {PK, -12, 11000, 7}, {PK, 0, 12200, 7}},
    {{HP, 0, 90, 0.55f}, {HS, 3.5f, 150, 3.2f}, {PK, -5, 200, 3.8f}, {PK, 13, 460, 2},
     {PK, -2, 350, 2.6f}, {LP, 0, 12500, 0.9f}, {PK, 4.5f, 600, 1.85f}, {HS, -8, 2000, 4},
     {PK, 2.2f, 560, 2.1f}, {PK, -3.5f, 900, 3.4f}, {PK, -1.5f, 1100, 3.6f}, {PK, -3.5f, 4100, 2.5f},
     {PK, -8, 6000, 6.6f}, {PK, -9.5f, 8100, 6}, {PK, 2, 1500, 3}, {HS, 4, 1500, 3.4f}},
};
// Knob values in the index order of kCompTable. Here knob 5 at 0.2 puts the lower crossover at 258
// Hz, and knob 11 at 0.36 puts the upper one at 4008 Hz.
const float kPresetA[17] = {0.9f, 0, 0.396f, 0.089f, 0.5f, 0.2f, 0, 0.01f, 0.19f, 0.01f, 0.5f, 0.36f,
                            0.9f, 0, 0.396f, 0.089f, 0.5f};
const float kPresetB[17] = {0.77f, 0.1f, 0.27f, 0.17f, 0.629f, 0.109f, 0.909f, 0, 0.09f, 0.04f, 0.5f, 0.88f,
                            0.66f, 1, 0, 0.04f, 0.5f};
const float kDefaults[17] = {0.6f, 0.8f, 0.3f, 0.5f, 0.4f, 0.1f, 0.8f, 0.2f, 0.1f, 0.4f, 0.6f, 0.3f,
                             1.0f, 0.5f, 0.f, 0.5f, 0.4f};
} // namespace

// Must run after each change of threshold or knee. With -34 dB and a knee of 0.5, width is 17 and
// the knee spans -42.5 to -25.5 dB. A threshold of 0 dB or more gives no positive width, and
// process then skips the knee branch.
void fxGuitarToAcousticComp::singleBandComp::bounds() {
    width = -thrDb * knee;
    lower = thrDb + thrDb * knee / 2.f;
    upper = thrDb - thrDb * knee / 2.f;
}
void fxGuitarToAcousticComp::singleBandComp::setThreshold(float dB) {
    thrDb = dB;
    bounds();
}
void fxGuitarToAcousticComp::singleBandComp::setAttack(float ms) {
    attack = ms / 1000.f;
    attackCoef = coef(attack, rate);
}
void fxGuitarToAcousticComp::singleBandComp::setRelease(float ms) {
    release = ms / 1000.f;
    releaseCoef = coef(release, rate);
}
void fxGuitarToAcousticComp::singleBandComp::setGain(float dB) { makeUp = std::pow(10.f, dB / 20.f); }
void fxGuitarToAcousticComp::singleBandComp::setKnee(float k) {
    knee = std::clamp(k, 0.f, 1.f);
    bounds();
}
// Attack and release are kept in seconds so that both coefficients can be worked out again for a
// new rate.
void fxGuitarToAcousticComp::singleBandComp::setSampleRate(float r) {
    rate = r;
    attackCoef = coef(attack, rate);
    releaseCoef = coef(release, rate);
}
void fxGuitarToAcousticComp::singleBandComp::process(const float* in, float* out, int count) {
    const float slope = 1.f / ratio - 1.f;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        // Closes 1% of the gap per sample, so a threshold jump reaches the gain above the knee
        // gradually.
        smoothThr += (thrDb - smoothThr) * 0.01f;
        // Release is applied on every sample, even while the level rises; attack then adds to the
        // decayed value.
        env -= releaseCoef * env;
        const float a = std::fabs(x);
        if (a > env) env += (a - env) * attackCoef;
        if (env < 1e-20f) env = 0.f;
        // The -100 dB floor meets the curve exactly at 0.00001 and keeps log10 away from zero.
        const float envDb = env < 0.00001f ? -100.f : 20.f * std::log10(env);
        float g = 0.f;
        // Quadratic knee that joins the straight line at upper once smoothThr has settled. With a
        // -34 dB threshold, width 17 and ratio 4, it gives about -1.6 dB at -34 and -6.375 dB at
        // -25.5, the same as 8.5 * -0.75.
        if (width > 0.f && envDb > lower && envDb < upper) g = -(envDb - lower) * (envDb - lower) / width * (1.f - 1.f / ratio) * 0.5f;
        else if (envDb >= upper) g = (envDb - smoothThr) * slope;
        out[i] = std::pow(10.f, g / 20.f) * x * makeUp;
    }
}

namespace {
// Rows in index order; the defaults are applied in index order.
const DSPLib::ParamSpec kCompTable[fxGuitarToAcousticComp::kParams] = {
    DSPLib::knob(L"Band0 thres", kDefaults[0]), DSPLib::knob(L"Band0 Ratio", kDefaults[1]),
    DSPLib::knob(L"Band0 attack", kDefaults[2]), DSPLib::knob(L"Band0 Release", kDefaults[3]),
    DSPLib::knob(L"Band0 output gain", kDefaults[4]), DSPLib::knob(L"band_01_divied freq", kDefaults[5]),
    DSPLib::knob(L"Band1 thres", kDefaults[6]), DSPLib::knob(L"Band1 Ratio", kDefaults[7]),
    DSPLib::knob(L"Band1 attack", kDefaults[8]), DSPLib::knob(L"Band1 Release", kDefaults[9]),
    DSPLib::knob(L"Band1 output gain", kDefaults[10]), DSPLib::knob(L"band_12_divied freq", kDefaults[11]),
    DSPLib::knob(L"Band2 thres", kDefaults[12]), DSPLib::knob(L"Band2 Ratio", kDefaults[13]),
    DSPLib::knob(L"Band2 attack", kDefaults[14]), DSPLib::knob(L"Band2 Release", kDefaults[15]),
    DSPLib::knob(L"Band2 output gain", kDefaults[16])};
} // namespace

fxGuitarToAcousticComp::fxGuitarToAcousticComp() : ParamFx(kCompTable) {
    applyDefaults();
    // The knee has no knob, so it is fixed here for all three bands.
    for (auto& b : m_band) b.setKnee(0.5f);
    fxOnSampleRateChanged();
}

// Only the bands take the rate here; the crossovers follow when knobs 5 and 11 are applied again.
void fxGuitarToAcousticComp::onSampleRateChanged() {
    // The stored knobs are applied again after this, at the new rate.
    for (auto& b : m_band) b.setSampleRate(m_fSampleRate);
}

// Expects an index from 0 to 16. Knobs 5 and 11 are the crossovers and return early; the rest map
// by index / 6 to a band and index % 6 to a setting, so 14 is the attack of band 2. The lower
// crossover tops out at 1170 Hz and the upper starts at 1200 Hz, so they can't cross.
void fxGuitarToAcousticComp::onParameter(int index, float x) {
    const DSPLib::RateScope rs(m_fSampleRate);
    if (index == 5) {
        m_cross1.setLP(0.f, 1140.f * x + 30.f, 0.7f);
        return;
    }
    if (index == 11) {
        m_cross2.setLP(0.f, 7800.f * x + 1200.f, 0.7f);
        return;
    }
    singleBandComp& b = m_band[index / 6];
    switch (index % 6) {
    case 0: b.setThreshold(110.f * x - 100.f); break;
    case 1: b.setRatio(18.8f * x + 1.2f); break;
    case 2: b.setAttack(99.5f * x + 0.5f); break;
    case 3: b.setRelease(1980.f * x + 20.f); break;
    case 4: b.setGain(24.f * x - 12.f); break;
    default: break;
    }
}

// Repeats the formulas of onParameter; change both together or the text will no longer match the
// sound.
std::wstring fxGuitarToAcousticComp::paramText(int index, float x) const {
    if (index == 5) return wstringWithFormat(L"%1.0fHz", 1140.f * x + 30.f);
    if (index == 11) return wstringWithFormat(L"%1.0fHz", 7800.f * x + 1200.f);
    if (index < 0 || index >= kParams) return wstringWithFormat(L"%1.1f", x * 10.f);
    switch (index % 6) {
    case 0: return wstringWithFormat(L"%1.1fdB", 110.f * x - 100.f);
    case 1: return wstringWithFormat(L"%1.1f:1", 18.8f * x + 1.2f);
    case 2: {
        const float ms = 99.5f * x + 0.5f;
        return wstringWithFormat(ms < 1.f ? L"%1.1fms" : L"%1.0fms", ms);
    }
    case 3: return wstringWithFormat(L"%1.0fms", 1980.f * x + 20.f);
    default: return wstringWithFormat(L"%1.1fdB", 24.f * x - 12.f);
    }
}

std::wstring fxGuitarToAcousticComp::getParameterText(int index) {
    if (index < 0 || index >= kParams) return L"";
    // The stored value's text after the knob's name ("Band0 thres -34.0dB").
    return getParameterName(index) + L" " + paramText(index, getParameter(index));
}

void fxGuitarToAcousticComp::process(float** in, float** out, int count) {
    if (!in || !out || !in[0] || !out[0] || count <= 0) return;
    processWithFade(in, out, count, 1, [&] {
        // chunk works in the band buffers, so longer blocks are cut into runs of at most kChunk
        // samples.
        for (int off = 0; off < count; off += kChunk) chunk(in[0] + off, out[0] + off, std::min(kChunk, count - off));
    });
}

void fxGuitarToAcousticComp::process(const float* in, float* out, int count) {
    float* i[1] = {const_cast<float*>(in)};
    float* o[1] = {out};
    process(i, o, count);
}

// The bands sum back to the input when their gains are 1: an input of 1.0 with low-pass outputs
// 0.3 and 0.8 gives 0.3, 0.5 and 0.2. Output is written only after all bands are computed, so in
// and out may be the same buffer.
void fxGuitarToAcousticComp::chunk(const float* in, float* out, int n) {
    m_cross1.process(in, m_low.data, n);
    m_cross2.process(in, m_mid.data, n);
    for (int i = 0; i < n; ++i) {
        // Must come before the next line, since it needs the full second low-pass output with the
        // low band still in it.
        m_high[i] = in[i] - m_mid[i];
        m_mid[i] -= m_low[i];
    }
    m_band[0].process(m_low.data, m_low.data, n);
    m_band[1].process(m_mid.data, m_mid.data, n);
    m_band[2].process(m_high.data, m_high.data, n);
    for (int i = 0; i < n; ++i) out[i] = m_low[i] + m_mid[i] + m_high[i];
}

GuitarModelingGuitarToAcoustic::GuitarModelingGuitarToAcoustic() {
    // Both compressors start bypassed; switched on here, their first blocks fade in.
    m_compA.powerOn(true);
    m_compB.powerOn(true);
    onSampleRateChanged();
}

void GuitarModelingGuitarToAcoustic::setSampleRate(float rate) {
    // NaN fails both comparisons and so also falls back to 44100.
    m_rate = (rate >= 1000.f && rate <= 400000.f) ? rate : 44100.f;
    onSampleRateChanged();
}

void GuitarModelingGuitarToAcoustic::onSampleRateChanged() {
    const DSPLib::RateScope keep(m_rate); // setSampleRate moves the thread's rate; put it back after
    for (auto* c : {&m_compA, &m_compB}) {
        c->setSampleRate(m_rate);
        c->fxOnSampleRateChanged();
    }
    updateFilts();
    updateCompressor();
}

// The type selects only the equaliser row; the compressor presets are the same for both types.
void GuitarModelingGuitarToAcoustic::setTargetAcousticType(int t) {
    if (t != 0 && t != 1) return; // keeps the previous equaliser
    m_type = t;
    updateFilts();
    updateCompressor();
}

void GuitarModelingGuitarToAcoustic::setPickUpPosition(int p) {
    m_pickup = p; // kept; no setting depends on it
    updateFilts();
    updateCompressor();
}

void GuitarModelingGuitarToAcoustic::updateFilts() {
    // The setters below are given no rate, so the shared one must be m_rate while they run.
    const RateSet rs(m_rate);
    for (int i = 0; i < 16; ++i) {
        const Stage& s = kEq[m_type][i];
        switch (s.kind) {
        case HP: m_eq[i].setHP(s.gain, s.freq, s.q); break;
        case HS: m_eq[i].setHS(s.gain, s.freq, s.q); break;
        case PK: m_eq[i].setPK(s.gain, s.freq, s.q); break;
        case LP: m_eq[i].setLP(s.gain, s.freq, s.q); break;
        }
    }
}

void GuitarModelingGuitarToAcoustic::updateCompressor() {
    for (int i = 0; i < fxGuitarToAcousticComp::kParams; ++i) {
        m_compA.setParameter(i, kPresetA[i]);
        m_compB.setParameter(i, kPresetB[i]);
    }
}

// The second compressor and the equaliser work in place on out, so the order of these steps sets
// the sound: the compressors react to the level before equalisation.
void GuitarModelingGuitarToAcoustic::process(const float* in, float* out, int count) {
    if (count <= 0) return;
    m_compA.process(in, out, count);
    m_compB.process(out, out, count);
    for (auto& f : m_eq) f.process(out, out, count);
    const float g = std::pow(10.f, m_outDb / 20.f);
    for (int i = 0; i < count; ++i) out[i] *= g;
}
