/*
 * Blends tone table entries for three knobs into three band gains and two split coefficients, then
 * runs the signal through the split holding them. setType only swaps the table; updateParameters,
 * reached through setKnobs, reads it, so a new type takes effect at the next setKnobs. process
 * works in chunks of at most m_length samples.
 */
#include "dsp/blocks/gain/Tonestack.h"

#include <cmath>

#include "dsp/blocks/gain/GainKnob.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP.h"

namespace {
float clampKnob(float v, float previous) {
    // NaN would fail both comparisons below and reach the table weights.
    if (std::isnan(v)) return previous;
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}
} // namespace

Tonestack::Tonestack() {
    // A stack built at an unlisted rate starts from the 44100 Hz table.
    m_table = TonestackData::tableFor(LibCommon::sampleRate, 1);
    if (!m_table) m_table = TonestackData::tableFor(44100.f, 1);
    allocateBuffer(unsigned(DSPLib::kMaxBlockSize));
    updateParameters();
}

Tonestack::~Tonestack() { releaseBuffer(); }

void Tonestack::setType(int type) {
    if (type < 0 || type >= kNumTypes) return; // refused: types are 0..13
    m_type = type;
    if (!TonestackData::databaseFor(LibCommon::sampleRate)) return; // unlisted rate: keep the table
    const float* t = TonestackData::tableFor(LibCommon::sampleRate, type);
    // The 22050 Hz set lacks types 10..13: use the 44100 Hz table rather than none.
    if (!t) t = TonestackData::tableFor(44100.f, type);
    m_table = t;
}

void Tonestack::setKnobs(float bass, float middle, float treble) {
    m_bass = clampKnob(bass, m_bass);
    m_middle = clampKnob(middle, m_middle);
    m_treble = clampKnob(treble, m_treble);
    updateParameters();
}

const char* Tonestack::getName() const { return TonestackData::s_TonestackDatabase_44[m_type].name; }

void Tonestack::updateParameters() {
    if (!m_table) return;
    int lo[3], hi[3];
    float w[3];
    const float knobs[3] = {m_bass, m_middle, m_treble};
    for (int k = 0; k < 3; ++k) {
        // Five steps leave four intervals: 0.6 gives p = 2.4, so steps 2 and 3 with about 0.4 on
        // the upper. At 1 both steps are 4 and the upper weight is 0, which keeps reads inside the
        // table.
        const float p = knobs[k] * 4.f;
        int i = int(p);
        if (i < 0) i = 0;
        if (i > 4) i = 4;
        lo[k] = i;
        hi[k] = i < 4 ? i + 1 : 4;
        w[k] = p - float(i);
    }
    float v[5] = {0.f, 0.f, 0.f, 0.f, 0.f};
    // Bits 4, 2 and 1 of corner choose the upper step of bass, middle and treble.
    for (int corner = 0; corner < 8; ++corner) {
        const int bi = (corner & 4) ? hi[0] : lo[0];
        const int mi = (corner & 2) ? hi[1] : lo[1];
        const int ti = (corner & 1) ? hi[2] : lo[2];
        const float wb = (corner & 4) ? w[0] : 1.f - w[0];
        const float wm = (corner & 2) ? w[1] : 1.f - w[1];
        const float wt = (corner & 1) ? w[2] : 1.f - w[2];
        const float weight = wb * wm * wt;
        if (weight == 0.f) continue;
        // Entries are five floats, treble varying fastest: steps 2, 3, 1 start at 250 + 75 + 5 =
        // 330.
        const float* e = m_table + bi * 125 + mi * 25 + ti * 5;
        for (int c = 0; c < 5; ++c) v[c] += weight * e[c];
    }
    m_split.setGains(v[0], v[1], v[2]);
    m_c1 = v[3];
    m_c2 = v[4];
    m_split.setSplit(0, m_c1);
    m_split.setSplit(1, m_c2);
}

void Tonestack::allocateBuffer(unsigned n) {
    if (n <= m_length) return; // the buffers only grow; prepared for the largest block
    releaseBuffer();
    m_low = new float[n]();
    m_mid = new float[n]();
    m_high = new float[n]();
    m_length = n;
}

void Tonestack::releaseBuffer() {
    delete[] m_low;
    delete[] m_mid;
    delete[] m_high;
    m_low = m_mid = m_high = nullptr;
    m_length = 0;
}

void Tonestack::process(const float* in, float* out, unsigned n) {
    // After releaseBuffer the length is 0; without this the loop would take empty chunks and never
    // end.
    if (m_length == 0) allocateBuffer(unsigned(DSPLib::kMaxBlockSize));
    while (n > 0) {
        const int m = n > m_length ? int(m_length) : int(n);
        processChunk(in, out, m);
        in += m;
        out += m;
        n -= unsigned(m);
    }
}

void Tonestack::processChunk(const float* in, float* out, int n) {
    splitAndMix(m_split, in, out, n);
}
