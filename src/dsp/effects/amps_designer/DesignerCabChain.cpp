/*
 * Colours a block of sound like a cabinet with a microphone. The knob setters store targets or
 * pick designs, runModel() filters through the eight biquads of a modelled cabinet, and runTail()
 * adds the microphone filters, a blend with a shelved copy and two position peaks. Level and blend
 * glide towards their targets. runTail() uses the level last stepped by stepLevel(), so the owner
 * has to step it beforehand.
 */
#include "dsp/effects/amps_designer/DesignerCabChain.h"

#include <cmath>

namespace {
// Cabinet codes 0.001 .. 0.029: a built-in response index, or -n for modelled cabinet n.
constexpr int kCabinets[29] = {33, 27, 38, 23, 30, 18, 15, 34, 25, 9,  6,  39, 12, 32, -1,
                               -2, -3, -4, -5, -6, 46, 40, 47, 42, 48, 43, 44, 45, 41};

enum Kind { PK, LS, HS, HP, LP };
struct Stage {
    Kind kind;
    float gain, hz, q;
};
// Row n - 1 holds modelled cabinet n, so a model number must be 1 to 6. The gain of HP and LP
// entries is not used.
constexpr Stage kModels[6][8] = {
    {{HP, 0, 90.7f, 1.18f}, {PK, -3, 495, 1.52f}, {PK, -0.92f, 1550, 0.71f}, {PK, 3.5f, 100, 1},
     {PK, 2, 6620, 0.71f}, {PK, -0.1f, 1550, 0.71f}, {PK, -0.1f, 495, 1.52f}, {PK, 0.1f, 6620, 0.71f}},
    {{LS, -3, 1840, 2}, {PK, 2, 230, 2.25f}, {PK, -2.5f, 630, 2}, {PK, -4, 1950, 0.44f},
     {PK, 2, 3600, 0.25f}, {PK, -0.1f, 495, 1.52f}, {PK, -0.1f, 1550, 0.71f}, {HS, 0.1f, 6020, 2}},
    {{PK, -6, 150, 3}, {PK, -3, 73, 2}, {PK, -6, 500, 1}, {PK, 4, 1300, 2},
     {LP, 0, 7170, 0.7f}, {PK, -10, 3690, 3}, {PK, 3, 2700, 4}, {HP, 0, 80.7f, 0.71f}},
    {{HP, 0, 80.7f, 0.7f}, {PK, -5, 63, 2}, {PK, -2, 165, 2}, {PK, -3, 857, 1},
     {PK, -8, 514, 2}, {PK, -8, 298, 1}, {LP, 0, 6180, 0.7f}, {PK, 3, 2340, 0.7f}},
    {{PK, 3, 88.7f, 2}, {PK, -5, 120, 4}, {HS, 1, 1000, 4}, {PK, -12, 410, 0.78f},
     {PK, -5, 1880, 2}, {PK, 3, 5000, 1}, {LP, 0, 3070, 1}, {HP, 0, 81, 1.08f}},
    {{PK, 3, 1040, 3}, {PK, 3, 125, 2}, {HP, 0, 60, 0.707f}, {PK, -8, 205, 2},
     {PK, -12, 533, 1}, {PK, 9, 2410, 0.5f}, {PK, -6, 4480, 3}, {HS, -15, 8650, 3}},
};
} // namespace

DesignerCabChain::DesignerCabChain() {
    // runTail() writes n samples here, so a block must not be longer than kMaxBlock.
    m_scratch.resizeTo(kMaxBlock);
    m_levelSmooth.setSmoothCoeff(0.05f);
    m_blendSmooth.setSmoothCoeff(0.05f);
}

void DesignerCabChain::designFixed() {
    m_posHigh.setFreq(6000.f, 1.5f);
    m_posLow.setFreq(110.f, 1.f);
    m_shelf.setHS(-6.f, 4500.f, 4.f);
    // Coefficients depend on the rate, so the last chosen model is designed again; 0 means that
    // none has been chosen yet.
    if (m_modelNo > 0) designModel(m_modelNo);
}

void DesignerCabChain::designModel(int model) {
    m_modelNo = model;
    for (int i = 0; i < 8; ++i) {
        const Stage& s = kModels[model - 1][i];
        switch (s.kind) {
        case PK: m_model[i].setPK(s.gain, s.hz, s.q); break;
        case LS: m_model[i].setLS(s.gain, s.hz, s.q); break;
        case HS: m_model[i].setHS(s.gain, s.hz, s.q); break;
        case HP: m_model[i].setHP(0.f, s.hz, s.q); break;
        case LP: m_model[i].setLP(0.f, s.hz, s.q); break;
        }
    }
}

void DesignerCabChain::reset() {
    for (FiltBiquad& f : m_model) f.clearState();
    // Covers all possible microphone sections, not just those in use, so a type with more sections
    // does not start on old history.
    for (unsigned i = 0; i < MicSim::kMaxCurveBiquads; ++i) m_mic.biquad(i).clearState();
    m_shelf.clearState();
    m_posHigh.snap(m_posHighDb);
    m_posLow.snap(m_posLowDb);
    m_levelSmooth.setSmoothState(m_levelTarget);
    m_level = m_levelTarget;
    m_blendSmooth.setSmoothState(m_blendTarget);
    m_blend = m_blendTarget;
}

int DesignerCabChain::selectCabinet(float k, bool* known) {
    *known = true;
    if (k == 0.f) {
        m_mode = 1.f;
        m_responseGain = 1.f;
        return 0;
    }
    const int code = Designer::codeIndex(k, 30);
    if (code > 0) {
        // Code 1 gives response 33, and code 15 gives -1, which is modelled cabinet 1. The table
        // ends at code 29, so a larger code must not get here.
        const int c = kCabinets[code - 1];
        if (c > 0) {
            m_mode = 1.f;
            m_responseGain = 0.2f;
            return c;
        }
        m_mode = 0.f;
        m_responseGain = 1.f;
        designModel(-c);
        return 0;
    }
    *known = false;
    return 0;
}

void DesignerCabChain::setMicrophone(float k) { m_mic.setType(k == 0.f ? 6u : 1u); }

// k from 0 to 1 spans -15 to +15 dB: 0 gives 0.178, 0.5 gives 1 and 1 gives 5.62.
void DesignerCabChain::setLevel(float k) { m_levelTarget = float(std::pow(10.0, (30.0 * k - 15.0) / 20.0)); }

void DesignerCabChain::setPosition(float x, float y) {
    const double dx = double(x) - 0.5, dy = double(y) - 0.5;
    // In the centre r is 0, giving +12 and +3 dB. At the middle of an edge (x = 1, y = 0.5) r is
    // 0.667, giving -4 and -1 dB.
    const float r = float(std::sqrt(dx * dx + dy * dy) * 1.3333333730697632);
    m_posHighDb = -24.f * r + 12.f;
    m_posLowDb = -6.f * r + 3.f;
}

// k = 0 gives 1, the direct signal alone; k = 1 gives 0.25, a quarter of it with three quarters of
// the shelved copy.
void DesignerCabChain::setBlend(float k) { m_blendTarget = (1.f - k) * 0.75f + 0.25f; }

void DesignerCabChain::runModel(const float* in, float* out, int n) {
    m_model[0].process(in, out, n);
    for (int i = 1; i < 8; ++i) m_model[i].process(out, out, n);
}

void DesignerCabChain::runTail(float* out, int n) {
    // One glide step per call, so the blend is constant within a block and the glide time depends
    // on the block length.
    m_blend = m_blendSmooth.processSmooth(m_blendTarget);
    const unsigned count = m_mic.getBiquadNum();
    for (unsigned i = 0; i < count; ++i) m_mic.biquad(i).process(out, out, n);
    float* s = m_scratch.data;
    m_shelf.process(out, s, n);
    const float blend = m_blend, level = m_level, rg = m_responseGain;
    // The level scales the direct part and not the shelved copy; the response gain scales both.
    for (int i = 0; i < n; ++i) out[i] = ((1.f - blend) * s[i] + blend * level * out[i]) * rg;
    m_posHigh.step(m_posHighDb);
    m_posHigh.filter().process(out, out, n);
    m_posLow.step(m_posLowDb);
    m_posLow.filter().process(out, out, n);
}
