#include "dsp/blocks/mic/zemaAmp2MicSim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const char* const zemaAmp2MicSim::MicModule[kNumTypes] = {"Bypass", "SM57", "MD421", "R121", "C414B"};

zemaAmp2MicSim::zemaAmp2MicSim() {
    setPosition(0.5f, 0.f, 0.f);
    m_axisLp.setLP(0.f, 15000.f, 0.7f);
    m_level = 1.f;
    m_type = 1;
    m_axis = 0;
    zemaAmp2MicSim::onSampleRateChanged();
}

void zemaAmp2MicSim::setType(unsigned type) {
    m_type = type;
    switch (type) {
    case 0:
    case 1: m_level = 1.f; break;
    case 2:
        m_level = 0.8f;
        m_curve[0].setLS(4.f, 250.f, 4.f);
        m_curve[1].setPK(3.f, 3800.f, 4.f);
        m_curve[2].setPK(-3.f, 6000.f, 4.f);
        break;
    case 3:
        m_level = 0.8f;
        m_curve[0].setLS(2.f, 100.f, 4.f);
        m_curve[1].setLS(3.f, 300.f, 4.f);
        m_curve[2].setHS(-3.f, 3000.f, 8.f);
        m_curve[3].setHS(-3.f, 4000.f, 4.f);
        break;
    case 4:
        m_level = 0.8f;
        m_curve[0].setLS(2.f, 100.f, 4.f);
        m_curve[1].setHS(-1.f, 1000.f, 4.f);
        m_curve[2].setPK(-3.f, 6000.f, 1.5f);
        m_curve[3].setHS(0.f, 6000.f, 8.f);
        break;
    default: break;
    }
}

void zemaAmp2MicSim::setPosition(float x, float y, float distance) {
    // Positions are 0..1; NaN keeps the previous value.
    auto clamp01 = [](float v, float prev) { return std::isnan(v) ? prev : std::clamp(v, 0.f, 1.f); };
    m_x = clamp01(x, m_x);
    m_y = clamp01(y, m_y);
    m_d = clamp01(distance, m_d);
    const double d = m_d;
    if (d < 0.3) {
        m_proxGain = float(6.0 * (1.0 - d / 0.3));
        m_distGain = 0.f;
    } else {
        m_proxGain = 0.f;
        const double t = (d - 0.3) / 0.7;
        m_distGain = float(-12.0 * (-0.2210745 * t * t * t * t + 0.9410628 * t * t * t - 1.8343599 * t * t + 2.1152706 * t));
    }
    m_proximity.setPK(m_proxGain, 135.f, 0.7f);
    m_distShelf.setLS(m_distGain, 1500.f, 8.f);
    const float dx = 2.f * (m_x - 0.5f), dy = 2.f * (m_y - 0.5f);
    const float r = std::min(1.f, std::sqrt(dx * dx + dy * dy));
    m_r = r;
    m_posGain[0] = -11.25f * r * r + 12.15f * r;
    m_posGain[1] = -4.5f * r * r + 6.3f * r;
    m_posGain[2] = 4.5f * r * r + 0.3f * r;
    m_posGain[3] = -9.f * r * r + 17.4f * r;
    m_posGain[4] = 6.75f * r * r - 28.05f * r;
    m_pos[0].setLS(m_posGain[0], 1500.f, 4.f);
    m_pos[1].setPK(m_posGain[1], 400.f, 0.7f);
    m_pos[2].setPK(m_posGain[2], 2400.f, 2.f);
    m_pos[3].setPK(m_posGain[3], 3800.f, 5.f);
    m_pos[4].setHS(m_posGain[4], 4000.f, 4.f);
}

void zemaAmp2MicSim::setAxis(unsigned axis) {
    if (axis <= 2) m_axisLp.setLP(0.f, 15000.f, 0.7f);
    m_axis = axis;
}

// Types outside 0..4 have no name; an empty text rather than a read past the table.
const char* zemaAmp2MicSim::getName() const { return m_type < unsigned(kNumTypes) ? MicModule[m_type] : ""; }

void zemaAmp2MicSim::onSampleRateChanged() {
    setType(m_type);
    if (m_axis <= 2) m_axisLp.setLP(0.f, 15000.f, 0.7f);
    setPosition(m_x, m_y, m_d);
}

int zemaAmp2MicSim::chainFor(FiltBiquad** chain, const float*& in, float* out, unsigned n) {
    int count = 0;
    if (m_type == 0 || m_type == 1) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        in = out;
    } else {
        const int stages = m_type == 2 ? 3 : 4;
        for (int i = 0; i < stages; ++i) chain[count++] = &m_curve[i];
    }
    for (FiltBiquad& f : m_pos) chain[count++] = &f;
    chain[count++] = &m_distShelf;
    chain[count++] = &m_proximity;
    return count;
}

void zemaAmp2MicSim::process(const float* in, float* out, unsigned n) {
    // Every section in one cascade pass (the same arithmetic per section as one pass each).
    FiltBiquad* chain[kMaxChain];
    const int count = chainFor(chain, in, out, n);
    FiltBiquad::vDSP_processCascade(chain, count, in, out, int(n));
    for (unsigned i = 0; i < n; ++i) out[i] *= m_level;
}

void zemaAmp2MicSim::processPair(zemaAmp2MicSim& a, const float* inA, float* outA, zemaAmp2MicSim& b,
                                 const float* inB, float* outB, unsigned n) {
    FiltBiquad* ca[kMaxChain];
    FiltBiquad* cb[kMaxChain];
    const int na = a.chainFor(ca, inA, outA, n), nb = b.chainFor(cb, inB, outB, n);
    if (na == nb) {
        FiltBiquad::vDSP_processCascadePair(ca, cb, na, inA, outA, inB, outB, int(n));
    } else {
        FiltBiquad::vDSP_processCascade(ca, na, inA, outA, int(n));
        FiltBiquad::vDSP_processCascade(cb, nb, inB, outB, int(n));
    }
    for (unsigned i = 0; i < n; ++i) outA[i] *= a.m_level;
    for (unsigned i = 0; i < n; ++i) outB[i] *= b.m_level;
}

void zemaAmp2MicSim::clearState() {
    m_axisLp.clearState();
    for (FiltBiquad& f : m_curve) f.clearState();
    for (FiltBiquad& f : m_pos) f.clearState();
    m_distShelf.clearState();
    m_proximity.clearState();
}
