/*
 * Turns one channel into sub-octave voices by following its peaks, counting upward crossings and
 * letting the resulting square waves flip the sign of the signal. process works in chunks through
 * scratch buffers: thresholds in m_pos and m_neg, squares in m_s1 and m_s2, voices in m_v1 and
 * m_v2. Envelopes, comparator state and counter live in members, so they carry on across chunks
 * and host blocks. Derived classes set the knobs, and the bass flag decides whether the second
 * voice or the tone filter is used.
 */
#include "dsp/effects/utility/OctaveDivider.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kChunk = 4096;
}

OctaveDivider::OctaveDivider(bool bass, std::span<const DSPLib::ParamSpec> table) : ParamFx(table), m_bBass(bass) {
    for (Taper* t : {&m_direct, &m_one, &m_two})
        t->setType(3);
    // One fixed size lets process cut a block of any length to fit without allocating; 10000
    // samples run as 4096, 4096 and 1808.
    for (AutoBuffer* b : {&m_pos, &m_neg, &m_s1, &m_s2, &m_v1, &m_low, &m_v2})
        b->resizeTo(kChunk);
}

void OctaveDivider::resetDivider() {
    m_fEnvPos = m_fEnvNeg = m_fEnvIn = 0.f;
    m_fState = m_fPrevState = 0.f;
    m_fSquare = 1.f;
    m_iCount = 0;
    m_fQuarterSign = 1.f;
}

void OctaveDivider::designFilters() {
    const double fs = LibCommon::sampleRate;
    // Per-sample smoothing steps of the form 1 - exp(-rate / fs): the detector falls with a time
    // constant near 11 ms and rises with about 1 ms, while the input envelope uses about 47 ms and
    // 0.8 ms. Recomputing them for a new sample rate keeps those times fixed.
    m_fR1 = float(1.0 - std::exp(-91.06 / fs));
    m_fA1 = float(1.0 - std::exp(-998.52 / fs));
    m_fR2 = float(1.0 - std::exp(-21.352 / fs));
    m_fA2 = float(1.0 - std::exp(-1256.0 / fs));
    m_detLp.setLP(0.f, 700.f, 0.7f);
    m_smooth1.setLP(0.f, 100.f, 0.7f);
    m_smooth2.setLP(0.f, 100.f, 0.7f);
    for (int k = 0; k < 2; ++k) {
        m_voiceLp[k].setLP(0.f, 328.f, 0.7f);
        m_voiceHp[k].setHP(0.f, 55.f, 0.7f);
        m_lowLp[k].setLP(0.f, 110.f, 0.7f);
    }
}

void OctaveDivider::onSampleRateChanged() {
    resetDivider();
    designFilters();
}

void OctaveDivider::reset() {
    resetDivider();
    m_detLp.clear();
    m_smooth1.clear();
    m_smooth2.clear();
    for (int k = 0; k < 2; ++k) {
        m_voiceLp[k].clear();
        m_voiceHp[k].clear();
        m_lowLp[k].clear();
    }
    // The tone design survives (a middle knob keeps the previous one); only its memory goes.
    const float tb0 = m_tone.getB0(), tb1 = m_tone.getB1(), tb2 = m_tone.getB2();
    const float ta1 = m_tone.getA1(), ta2 = m_tone.getA2();
    m_tone.clear();
    m_tone.setCoeffs(tb0, tb1, tb2, ta1, ta2);
    designFilters();
    applyAll();
}

void OctaveDivider::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int n = std::min(kChunk, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            float* P = m_pos.data;
            float* N = m_neg.data;
            float* s1 = m_s1.data;
            float* s2 = m_s2.data;
            float* v1 = m_v1.data;
            float* v2 = m_v2.data;
            float* low = m_low.data;

            m_detLp.vDSP_process(x, P, n);
            for (int i = 0; i < n; ++i) {
                const float d = float(2.0 * (0.604 * double(P[i])));
                P[i] = d >= 0.f ? d : 0.f;
                N[i] = d >= 0.f ? 0.f : d;
            }
            for (int i = 0; i < n; ++i) {
                // The envelope decays on every sample and climbs only when the half-wave exceeds
                // what is left, so it bridges the gaps between cycles and sinks as a note fades.
                m_fEnvPos -= m_fR1 * m_fEnvPos;
                if (P[i] > m_fEnvPos)
                    m_fEnvPos += m_fA1 * (P[i] - m_fEnvPos);
                P[i] = m_fEnvPos;
                m_fEnvNeg -= m_fR1 * m_fEnvNeg;
                if (-N[i] > m_fEnvNeg)
                    m_fEnvNeg += m_fA1 * (-N[i] - m_fEnvNeg);
                N[i] = -m_fEnvNeg;
            }
            // Envelopes that sink toward zero are flushed before they turn subnormal.
            if (m_fEnvPos < 1e-20f)
                m_fEnvPos = 0.f;
            if (m_fEnvNeg < 1e-20f)
                m_fEnvNeg = 0.f;
            for (int i = 0; i < n; ++i) {
                // P is never below zero and N never above it, so at most one term counts. Between
                // the thresholds s is 0 and the last state holds, which keeps small ripples from
                // counting as crossings.
                const float s = (P[i] < x[i] ? 1.f : 0.f) + (x[i] < N[i] ? -1.f : 0.f);
                m_fState = s != 0.f ? s : m_fPrevState;
                // Only a change from -1 to 1 counts. Over the first four such edges after a reset
                // the square goes -1, 1, -1, 1 and the quarter sign 1, -1, -1, 1, so s2 goes -1,
                // -1, 1, 1: one half and one quarter of the crossing rate.
                if (m_fPrevState == -1.f && m_fState == 1.f) {
                    m_fSquare = -m_fSquare;
                    m_fQuarterSign = (m_iCount == 1 || m_iCount == 2) ? -1.f : 1.f;
                    if (++m_iCount >= 4)
                        m_iCount = 0;
                }
                s1[i] = m_fSquare;
                s2[i] = m_fSquare * m_fQuarterSign;
                m_fPrevState = m_fState;
            }
            m_smooth1.process(s1, s1, n);
            m_smooth2.process(s2, s2, n);
            for (int i = 0; i < n; ++i) {
                const float a = std::fabs(x[i]);
                m_fEnvIn -= m_fR2 * m_fEnvIn;
                if (a > m_fEnvIn)
                    m_fEnvIn += m_fA2 * (a - m_fEnvIn);
                const double u = 0.99999998 * double(m_fEnvIn) + double(x[i]);
                v1[i] = float(u * double(s1[i]));
                v2[i] = float(u * double(s2[i]));
            }
            if (m_fEnvIn < 1e-20f)
                m_fEnvIn = 0.f;
            m_one.process(v1, v1, unsigned(n));
            m_two.process(v2, v2, unsigned(n));
            if (!m_bBass)
                for (int i = 0; i < n; ++i)
                    v1[i] += v2[i];
            for (int k = 0; k < 2; ++k)
                m_voiceLp[k].process(v1, v1, n);
            for (int k = 0; k < 2; ++k)
                m_voiceHp[k].process(v1, v1, n);
            m_lowLp[0].process(x, low, n);
            m_lowLp[1].process(low, low, n);
            for (int i = 0; i < n; ++i)
                v1[i] += low[i];
            if (m_bBass)
                m_tone.vDSP_process(v1, v1, n);
            // The direct signal goes through a scratch buffer: in and out may be one buffer.
            m_direct.process(x, v2, unsigned(n));
            for (int i = 0; i < n; ++i) {
                float o = float(0.707 * double(v2[i]) + double(v1[i]));
                if (std::fabs(o) < 1e-30f)
                    o = 0.f;
                y[i] = o;
            }
        }
    });
}
