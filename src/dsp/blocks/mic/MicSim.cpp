#include "dsp/blocks/mic/MicSim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void MicSim::setType(unsigned type) {
    m_type = type;
    switch (type) {
    case 0:
        m_name = L"bypass";
        m_count = 0;
        break;
    case 1:
        m_name = L"C 414B";
        m_count = 3;
        m_bq[0].setHP(-0.1f, 60.f, 0.65f);
        m_bq[1].setPK(6.5f, 135.f, 0.7f);
        m_bq[2].setPK(-1.5f, 6500.f, 0.7f);
        break;
    case 6:
        m_name = L"SM57";
        m_count = 3;
        m_bq[0].setHP(-0.1f, 85.f, 0.65f);
        m_bq[1].setPK(4.5f, 135.f, 0.7f);
        m_bq[2].setPK(2.25f, 2500.f, 0.7f);
        break;
    default: break;
    }
}

// Biquad 4 is the axis low-pass; a larger count would run (and overwrite) it as a curve stage.
void MicSim::setBiquadNum(unsigned count) { m_count = std::min(count, kMaxCurveBiquads); }

void MicSim::setCoeffs(const float* b0, const float* b1, const float* b2, const float* a1, const float* a2) {
    for (unsigned i = 0; i < m_count; ++i) m_bq[i].setCoeffs(b0[i], b1[i], b2[i], a1[i], a2[i]);
}

void MicSim::setAxis(unsigned axis) {
    if (axis <= 2) m_bq[4].setLP(0.f, 15000.f, 0.7f);
    m_axis = axis;
}

void MicSim::onSampleRateChanged() {
    setType(m_type);
    if (m_axis <= 2) m_bq[4].setLP(0.f, 15000.f, 0.7f);
}

void MicSim::process(const float* in, float* out, unsigned n) {
    if (m_count == 0) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    FiltBiquad* chain[5];
    for (unsigned i = 0; i < m_count; ++i) chain[i] = &m_bq[i];
    FiltBiquad::vDSP_processCascade(chain, int(m_count), in, out, int(n));
}
