/*
 * Runs a signal through two filter banks in series and then one pre-gain factor, with every
 * setting looked up in tables by amp type. The first bank depends on the type alone; the second
 * bank and both gains follow the knob as well, so a knob move redesigns less than a change of type
 * or rate. Audio is filtered in a member work buffer, one block at a time, and only the scaled
 * result reaches the output. The post-gain is computed here but neither process method applies it.
 */
#include "dsp/effects/amps_designer/PreampGainKnob.h"
#include "dsp/blocks/gain/ScaleInto.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

#include "dsp/framework/FxCommon.h"
#include "dsp/framework/LibCommon.h"

namespace {
using namespace Designer;

// Only the first n values count; the rest of the ten are zero.
struct Curve {
    int n;
    float v[10];
};
// One filter of the knob bank: its place and type are fixed, while gain in dB, frequency and q are
// curves over the owning voice's bp.
struct KnobSlot {
    int slot, type;
    Curve gain, freq, q;
};
// bp holds the knob positions shared by all curves of the voice. Entries of slot from index slots
// on are zero-filled and not read.
struct Voice {
    Curve bp, pre, post;
    int slots;
    KnobSlot slot[4];
};
// n is written by hand and must equal the number of values: too large a count would bring
// zero-filled entries into the lookup, too small a one would drop the last values.
#define CV(n, ...) Curve{n, {__VA_ARGS__}}

// Indexed by type, so the rows must keep the order of kNames and of kPre in updatePreFilter.
const Voice kVoices[PreampGainKnob::kNumTypes] = {
    // JC120
    {CV(5, 0, 0.25f, 0.5f, 0.75f, 1), CV(5, 0, 5.3f, 9.15f, 12.85f, 15.2f), CV(1, 0), 0, {}},
    // DC30
    {CV(8, 0, 0.1f, 0.25f, 0.38f, 0.5f, 0.7167f, 0.8214f, 1),
     CV(8, -40, -28.5f, -18.75f, -6.37f, 0, 3, 13.5f, 17.3f),
     CV(8, 12, 11, 5, 0.6f, 0, 0, 0, 0),
     2,
     {{0, kHighShelf, CV(8, 1.42f, 1.42f, 1.42f, 0.88f, 0, 2.6f, 1.72f, 0.5f), CV(8, 250, 250, 240, 185, 180, 180, 150, 70),
       CV(8, 4.9f, 4.9f, 4.7f, 3.2f, 2, 2, 2.4f, 2.4f)},
      {1, kHighShelf, CV(8, 9.55f, 9.55f, 7.55f, 3.55f, 0, -4.5f, -13.2f, -11),
       CV(8, 7400, 7400, 7800, 6500, 5800, 5800, 4500, 5200), CV(8, 1.3f, 1.3f, 1.58f, 1.65f, 1.6f, 1.6f, 2.15f, 1.57f)}}},
    // BB1962 bright
    {CV(10, 0, 0.05f, 0.2f, 0.35f, 0.5f, 0.6f, 0.75f, 0.8f, 0.9f, 1),
     CV(10, -50, -34.08f, -29.83f, -18.16f, -9.2f, -5.2f, -1.78f, 0.51f, 3.33f, 5.02f),
     CV(1, 0),
     2,
     {{0, kHighShelf, CV(10, 23.3f, 23.3f, 23.3f, 23.3f, 22.54f, 19.5f, 16.38f, 14.29f, 11.58f, 9.92f),
       CV(10, 1975, 1975, 1975, 1975, 1956, 1880, 1990, 2063.33f, 2266.67f, 2433.33f),
       CV(10, 2.35f, 2.35f, 2.35f, 2.35f, 2.33f, 2.25f, 2.18f, 2.12f, 1.97f, 1.83f)},
      {1, kLowShelf, CV(10, -1, -1, -1, -1, -1, -1, -1, -1, -1.67f, -2.33f), CV(1, 20), CV(1, 3)}}},
    // BB1962 normal
    {CV(10, 0, 0.05f, 0.2f, 0.35f, 0.5f, 0.6f, 0.75f, 0.8f, 0.9f, 1),
     CV(10, -30.1f, -22.1f, -19.96f, -14.1f, -9.31f, -6.15f, -1.2f, 0.8f, 3.42f, 5.05f),
     CV(1, 0),
     3,
     {{0, kHighShelf, CV(10, -1.3f, -1.3f, -1.3f, -1.3f, -1.33f, -1.45f, -1.6f, -1.6f, -1.6f, -1.6f),
       CV(10, 20000, 20000, 20000, 20000, 19920, 19600, 19200, 19200, 19200, 19200), CV(1, 2)},
      {1, kHighShelf, CV(10, -20, -20, -20, -20, -20.05f, -20.25f, -20.5f, -20.5f, -20.5f, -20.5f),
       CV(10, 5900, 5900, 5900, 5900, 5860, 5700, 5475, 5425, 5400, 5400), CV(1, 2)},
      {2, kLowShelf, CV(10, -1.1f, -1.1f, -1.1f, -1.1f, -1.1f, -1.1f, -1.25f, -1.55f, -2, -2.3f), CV(1, 20),
       CV(10, 4, 4, 4, 4, 4, 4, 3.75f, 3.25f, 3, 3)}}},
    // JCM800
    {CV(6, 0, 0.25f, 0.38f, 0.5f, 0.75f, 1),
     CV(6, -16.1f, -7.7f, -3.85f, 0, 10, 13),
     CV(1, 0),
     4,
     {{0, kLowShelf, CV(6, 7.5f, 4, 2, 0, 1.6f, 8.2f), CV(6, 30, 30, 30, 250, 500, 600), CV(6, 4.5f, 4.5f, 4, 3, 1.8f, 1.8f)},
      {1, kHighShelf, CV(6, 1.9f, 1.5f, 0.7f, 0, 0, -5), CV(6, 5500, 5000, 3700, 3000, 3000, 3000),
       CV(6, 2.4f, 2.8f, 2.6f, 2.2f, 2.2f, 2.2f)},
      {2, kHighShelf, CV(6, 5, 3.2f, 2.2f, 0, -8, -4), CV(6, 14200, 13000, 9000, 7500, 6800, 6000),
       CV(6, 2, 2.2f, 2.6f, 2.3f, 2.3f, 2.3f)},
      {3, kLowShelf, CV(6, 0, 0, 0, 0, -6, -28), CV(6, 40, 40, 40, 40, 50, 50), CV(1, 2)}}},
    // VH4
    {CV(7, 0, 0.25f, 0.38f, 0.5f, 0.63f, 0.75f, 1),
     CV(7, -30, -15.74f, -6.7f, 0, 5.23f, 8.9f, 11.62f),
     CV(1, 0),
     2,
     {{0, kLowShelf, CV(7, 20.5f, 10.5f, 3.5f, 0, -3, -5, -7), CV(1, 30), CV(7, 3.2f, 3.2f, 4, 4, 4, 4, 4.2f)},
      {1, kLowShelf, CV(7, -0.8f, -0.8f, -0.5f, 0, 1.1f, 2.6f, 4.6f), CV(7, 720, 720, 600, 570, 570, 570, 500), CV(1, 2.2f)}}},
};
#undef CV

const wchar_t* const kNames[PreampGainKnob::kNumTypes] = {L"Gain JC120",         L"Gain DC30",   L"Gain BB1962 Bright",
                                                          L"Gain BB1962 Normal", L"Gain JCM800", L"Gain VH4"};

// A curve with a single value is constant over the whole knob range and needs no breakpoints.
// Otherwise the shorter of the two counts limits the lookup, so neither array is read past its
// filled part.
float value(const Curve& bp, const Curve& c, float x) {
    return c.n <= 1 ? c.v[0] : breakpointValue(x, bp.v, c.v, std::min(bp.n, c.n), true);
}
// Amplitude ratio: 0 dB gives 1, -40 dB gives 0.01, 12 dB about 3.98.
float dbGain(float db) { return std::pow(10.f, db / 20.f); }

// A negative type marks an unused entry.
struct PreSlot {
    int type;
    float gain, hz, q;
};
} // namespace

using gainblock::scaleInto;

PreampGainKnob::PreampGainKnob() {
    // Sized once to the largest block; the process methods split longer input to fit, so they need
    // no allocation.
    m_work.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    // Fused sums in the banks' cascades where the machine has AVX2 and FMA.
    m_input.setFusedSums(true);
    m_knobSet.setFusedSums(true);
    // Gives type 0 at knob 0 a valid design before any setter is called.
    update();
}

void PreampGainKnob::setSampleRate(float rate) {
    // The negated comparison also catches NaN, which would pass a plain rate <= 0 test. A rejected
    // rate leaves the old rate and designs in force.
    if (!(rate > 0.f) || !std::isfinite(rate)) return;
    m_rate = rate;
    update();
}

void PreampGainKnob::setType(int type) {
    // Only the upper end is limited; the table lookups rely on the checks for negative types in
    // the two update functions.
    m_type = std::min(type, kNumTypes - 1);
    update();
}

void PreampGainKnob::setGainKnob(float knob) {
    if (std::isnan(knob)) return;
    m_knob = knob;
    // updateDiffFilter opens no rate scope itself, so each caller must hold one. The input bank is
    // left alone because it does not depend on the knob.
    const DSPLib::RateScope scope(m_rate);
    updateDiffFilter();
}

const wchar_t* PreampGainKnob::typeName(int type) { return type >= 0 && type < kNumTypes ? kNames[type] : L"??"; }

std::wstring PreampGainKnob::getTypeName() const { return typeName(m_type); }

void PreampGainKnob::update() {
    // Designed at the block's own rate; the caller's rate is back in force afterwards.
    const DSPLib::RateScope scope(m_rate);
    updatePreFilter();
    updateDiffFilter();
}

void PreampGainKnob::updatePreFilter() {
    if (m_type < 0) return;
    static constexpr PreSlot kPre[kNumTypes][3] = {
        {{kLowShelf, -5, 110, 3}, {kLowShelf, -6, 30, 2.5f}, {-1, 0, 0, 0}},
        {{kLowShelf, -36, 70, 2.15f}, {kHighShelf, 4.4f, 5000, 1.7f}, {kHighShelf, 3, 4000, 3}},
        {{-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}},
        {{-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}},
        {{kLowShelf, -12, 480, 1.5f}, {kHighShelf, 16.5f, 3600, 2}, {kHighPass, 0, 200, 0.7f}},
        {{kLowShelf, -45, 45, 2.2f}, {kHighShelf, -1, 10000, 1.5f}, {-1, 0, 0, 0}},
    };
    // Back to flat first: the loop below skips unused entries, so a slot set for the previous type
    // would otherwise remain.
    m_input.flat(8000.f);
    // The last type alone gets this high-pass, in addition to its table slots.
    if (m_type == 5) m_input.setHPF(80.f, true);
    for (int k = 0; k < 3; ++k) {
        const PreSlot& s = kPre[m_type][k];
        if (s.type >= 0) m_input.setSlot(k, s.gain, s.hz, s.q, s.type, true);
    }
}

void PreampGainKnob::updateDiffFilter() {
    if (m_type < 0) {
        m_preGain = m_postGain = 1.f;
        return;
    }
    // In range here: negative types have returned and setType caps the rest at the last row.
    const Voice& v = kVoices[m_type];
    m_knobSet.flat(8000.f);
    for (int i = 0; i < v.slots; ++i) {
        const KnobSlot& s = v.slot[i];
        // All three settings are read at the same knob position. For type 4 at knob 0.5 the four
        // gain entries are 0 dB; at knob 1 slot 0 becomes a low shelf of 8.2 dB at 600 Hz with q
        // 1.8.
        m_knobSet.setSlot(s.slot, value(v.bp, s.gain, m_knob), value(v.bp, s.freq, m_knob), value(v.bp, s.q, m_knob),
                          s.type, true);
    }
    // For type 1 at knob 0 the entries are -40 dB before and 12 dB after, factors of 0.01 and
    // about 3.98. The other types have a constant post curve of 0 dB, a factor of 1.
    m_preGain = dbGain(value(v.bp, v.pre, m_knob));
    m_postGain = dbGain(value(v.bp, v.post, m_knob));
}

// a and b must be different objects, since each filters in its own m_work; with one object the
// second copy would overwrite the first.
void PreampGainKnob::processPair(PreampGainKnob& a, const float* inA, float* outA, PreampGainKnob& b,
                                 const float* inB, float* outB, int n) {
    while (n > 0) {
        const int m = std::min(n, DSPLib::kMaxBlockSize);
        float* wa = a.m_work.data();
        float* wb = b.m_work.data();
        // Both inputs are copied before either output is written, so within a block an output may
        // also be the other side's input.
        std::copy(inA, inA + m, wa);
        std::copy(inB, inB + m, wb);
        Designer::SlotBank::processPair(a.m_input, wa, b.m_input, wb, m, true);
        Designer::SlotBank::processPair(a.m_knobSet, wa, b.m_knobSet, wb, m, true);
        scaleInto(wa, a.m_preGain, outA, m);
        scaleInto(wb, b.m_preGain, outB, m);
        inA += m;
        outA += m;
        inB += m;
        outB += m;
        n -= m;
    }
}

void PreampGainKnob::process(const float* in, float* out, int n) {
    while (n > 0) {
        // The block length is capped at the size of m_work; n of zero or less does nothing.
        const int m = std::min(n, DSPLib::kMaxBlockSize);
        float* w = m_work.data();
        std::copy(in, in + m, w);
        m_input.process(w, m, true);
        m_knobSet.process(w, m, true);
        scaleInto(w, m_preGain, out, m);
        in += m;
        out += m;
        n -= m;
    }
}
