/*
 * Keeps the bass type and pickup as two indices and turns them into filter, level and compressor
 * settings whenever either changes; process then only runs audio through what is set. A setter
 * takes effect from the next process call, with no crossfade between old and new settings. A rate
 * change configures the gate, low-pass and shifter again and reloads the rest from the stored
 * indices.
 */
#include "dsp/effects/modelling/GuitarModelingGuitarToBass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
enum Kind { LS, PK, HS, LP };
struct Stage {
    Kind kind;
    float gain, freq, q;
};
// [type][column: 0 pickup 2, 1 pickups 0 and 1][stage]
const Stage kEq[2][2][7] = {
    {{{LS, 2.f, 30.f, 2.06f}, {PK, 3.1f, 450.f, 1.f}, {HS, 10.f, 4000.f, 2.f}, {PK, -1.2f, 950.f, 1.f},
      {LP, 0.f, 18000.f, 0.3f}, {HS, 0.f, 6000.f, 2.5f}, {PK, 0.f, 200.f, 1.f}},
     {{LS, -3.5f, 50.f, 2.f}, {PK, 8.6f, 310.f, 0.45f}, {PK, -5.9f, 700.f, 2.f}, {PK, -8.f, 1400.f, 2.f},
      {HS, -9.f, 17000.f, 2.f}, {PK, 0.f, 4500.f, 1.f}, {HS, 0.f, 17000.f, 4.f}}},
    {{{LS, 4.2f, 65.f, 2.f}, {PK, -11.9f, 1000.f, 0.3f}, {PK, 19.f, 12000.f, 0.3f}, {PK, -10.f, 3000.f, 1.f},
      {PK, 0.f, 3500.f, 1.5f}, {PK, 0.f, 6000.f, 2.5f}, {PK, 0.f, 200.f, 1.f}},
     {{PK, 8.7f, 210.f, 0.3f}, {PK, -10.1f, 850.f, 0.8f}, {PK, 16.6f, 11000.f, 0.4f}, {PK, -6.6f, 3000.f, 1.f},
      {PK, -3.f, 1700.f, 2.f}, {PK, 6.f, 2300.f, 3.5f}, {PK, 0.f, 200.f, 1.f}}},
};
// Indexed by type and column like kEq. Type 1 with pickup 2 gives 3.5 dB, a factor of about 1.5 in
// process.
const float kOutDb[2][2] = {{-3.5f, -5.f}, {3.5f, -5.f}};

// The biquad setters take no rate argument, so the shared LibCommon::sampleRate is swapped while
// they run and put back when the scope ends.
struct RateSet {
    float saved;
    explicit RateSet(float r) : saved(LibCommon::sampleRate) { LibCommon::sampleRate = r; }
    ~RateSet() { LibCommon::sampleRate = saved; }
};
} // namespace

GuitarModelingGuitarToBass::GuitarModelingGuitarToBass() { onSampleRateChanged(); }

void GuitarModelingGuitarToBass::setSampleRate(float rate) {
    // NaN fails both comparisons, so it falls back to 44100 just like a rate out of range.
    m_rate = (rate >= 1000.f && rate <= 400000.f) ? rate : 44100.f;
    onSampleRateChanged();
}

void GuitarModelingGuitarToBass::onSampleRateChanged() {
    m_gate.setThreshold(0.36f);
    m_gate.setSampleRate(m_rate);
    {
        const RateSet rs(m_rate);
        m_lowPass.setLP(0.f, 6000.f, 0.7f);
    }
    m_shifter.setSampleRate(m_rate);
    m_shifter.reset();
    m_shifter.setSemitone(-12.f);
    updateFilts();
    updateCompressor();
    m_comp.setSampleRate(m_rate);
}

void GuitarModelingGuitarToBass::setPickUpPosition(int p) {
    m_pickup = p;
    updateFilts();
    updateCompressor();
}

void GuitarModelingGuitarToBass::setTargetBass(int t) {
    if (t != 0 && t != 1) return; // keeps the previous settings
    m_type = t;
    updateFilts();
    updateCompressor();
}

void GuitarModelingGuitarToBass::updateFilts() {
    const RateSet rs(m_rate);
    // The pickup is stored unchecked; any value but 2 lands in column 1, so the table index stays
    // valid.
    const int col = m_pickup == 2 ? 0 : 1;
    // Each stage is rewritten, so no setting of the former type survives. Shelf and peak rows with
    // 0 dB are flat.
    for (int i = 0; i < 7; ++i) {
        const Stage& s = kEq[m_type][col][i];
        switch (s.kind) {
        case LS: m_eq[i].setLS(s.gain, s.freq, s.q); break;
        case PK: m_eq[i].setPK(s.gain, s.freq, s.q); break;
        case HS: m_eq[i].setHS(s.gain, s.freq, s.q); break;
        case LP: m_eq[i].setLP(s.gain, s.freq, s.q); break;
        }
    }
    m_outDb = kOutDb[m_type][col];
}

// Depends on the type alone; a pickup change loads the same values again.
void GuitarModelingGuitarToBass::updateCompressor() {
    if (m_type == 0) {
        m_comp.setThreshold(0.33f);
        m_comp.setRatio(0.4f);
        m_comp.setAttack(0.f);
        m_comp.setRelease(0.158f);
        m_comp.setOutputGain(0.575f);
    } else {
        m_comp.setThreshold(0.16f);
        m_comp.setRatio(0.1f);
        m_comp.setAttack(0.02f);
        m_comp.setRelease(0.158f);
        m_comp.setOutputGain(0.5f);
    }
}

void GuitarModelingGuitarToBass::process(const float* in, float* out, int count) {
    if (count <= 0) return;
    // From here each stage works in place on out. memmove also copes with buffers that partly
    // overlap.
    if (out != in) std::memmove(out, in, sizeof(float) * size_t(count));
    m_gate.process(out, out, count);
    m_lowPass.process(out, out, count);
    if (m_shift) m_shifter.process(out, out, count);
    for (auto& f : m_eq) f.process(out, out, count);
    m_comp.process(out, out, count);
    const float g = std::pow(10.f, m_outDb / 20.f);
    for (int i = 0; i < count; ++i) out[i] *= g;
}
