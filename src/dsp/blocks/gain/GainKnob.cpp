/*
 * Turns a knob position into three band gains and two split coefficients, then runs audio through
 * the resulting mix. New coefficients apply at once, while gains step toward their targets once
 * per chunk, so glide time depends on block size.
 */
#include "dsp/blocks/gain/GainKnob.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "dsp/framework/LibCommon.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP.h"

GainKnob::GainKnob() = default;

void GainKnob::setKnob(float knob) {
    if (std::isnan(knob)) return; // refused: keep the last position
    m_knob = knob < 0.f ? 0.f : (knob > 1.f ? 1.f : knob);
    updateParameters();
}

void GainKnob::updateParameters() {
    assert(pGainTable && "you must call setKnobData first");
    if (!pGainTable) return;
    const float p = m_knob * 4.f;
    int i = int(p);
    if (i < 0) i = 0;
    if (i > 4) i = 4;
    const float t = p - float(i);
    // Knob 0.6 gives p = 2.4, so 0.6 of row 2 plus 0.4 of row 3; at knob 1, row 4 pairs with
    // itself, staying inside the table.
    const int j = i < 4 ? i + 1 : 4;
    float v[5];
    for (int c = 0; c < 5; ++c) v[c] = (1.f - t) * pGainTable[i][c] + t * pGainTable[j][c];
    m_target[0] = v[0];
    m_target[1] = v[1];
    m_target[2] = v[2];
    m_settled = false;
    m_c1 = v[3];
    m_c2 = v[4];
    m_split.setSplit(0, m_c1);
    m_split.setSplit(1, m_c2);
}

void GainKnob::process(const float* in, float* out, unsigned n) {
    // Blocks above the prepared size are run in pieces; the glide then steps per piece.
    while (n > 0) {
        // Compared as unsigned, so a huge n cannot turn negative in the cast.
        const int m = n > unsigned(DSPLib::kMaxBlockSize) ? DSPLib::kMaxBlockSize : int(n);
        processChunk(in, out, m);
        in += m;
        out += m;
        n -= unsigned(m);
    }
}

void GainKnob::processChunk(const float* in, float* out, int n) {
    stepGlide();
    splitAndMix(m_split, in, out, n);
}

void GainKnob::glide() {
    bool same = true;
    for (int b = 0; b < 3; ++b) {
        float& gain = m_split.c[4 + b];
        const float g = float(double(gain) + (double(m_target[b]) - double(gain)) * kGlide);
        // Settling means the step rounds away in float, which can happen just short of the target.
        same = same && std::memcmp(&g, &gain, sizeof g) == 0;
        gain = g;
    }
    m_settled = same;
}
