/*
 * Runs the fuzz family's block: pre filters, clipping at twice the rate around an offset that can
 * follow the envelope, post filters, then level. The clipper's answer to silence is worked out
 * first and subtracted from each sample. Envelope, offset and level carry over from block to
 * block.
 */
#include "dsp/effects/drive_classic/Za2Fuzz.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Straight segments that meet at their ends, for example -18 dB at 0.5 and -6 at 0.75. The bottom
// is -100 dB, not full silence, and s matters only above 0.75: s = 1 ends at -5, s = 2 at -4.
float Za2FuzzBase::volumeDb(float v, float s) {
    if (v <= 0.13f) return -100.f + 55.f * v / 0.13f;
    if (v <= 0.25f) return -45.f + 12.f * (v - 0.13f) / 0.12f;
    if (v <= 0.38f) return -33.f + 8.f * (v - 0.25f) / 0.13f;
    if (v <= 0.5f) return -25.f + 7.f * (v - 0.38f) / 0.12f;
    if (v <= 0.62f) return -18.f + 6.f * (v - 0.5f) / 0.12f;
    if (v <= 0.75f) return -12.f + 6.f * (v - 0.62f) / 0.13f;
    return -6.f + 4.f * s * (v - 0.75f);
}

void Za2FuzzBase::onSampleRateChanged() {
    setOversampling();
    designFixed();
    m_env = m_s = 0.f;
    // A 0.1 ms time constant counted in raised-rate samples, so m_factor must be set first: 88200
    // Hz gives about 0.107.
    m_c = float(1.0 - std::exp(-1.0 / (double(m_factor) * double(dspRate()) * 0.0001)));
}

void Za2FuzzBase::reset() {
    RuveDriveChain::reset();
    m_level = 0.f;
}

const wchar_t* Za2FuzzBase::sagText(int sag) const {
    static const wchar_t* names[] = {L"No Sag", L"Sag 1", L"Sag 2"};
    return names[std::clamp(sag, 0, 2)];
}

std::wstring Za2FuzzBase::paramText(int index, float value) const {
    if (index == 2) return sagText(decodeSag(value));
    return RuveDriveChain::paramText(index, value);
}

void Za2FuzzBase::kernel(const float* in, float* out, int n) {
    if (in != out) std::memcpy(out, in, sizeof(float) * size_t(n));
    preFilters(out, n);
    const float G = m_G * m_row.drive;
    const auto clip = [this](float y, float tNeg) { return clipSample(y, tNeg); };
    // What the clipper gives for silence at its rest offset; taking it off keeps the output
    // free of a standing DC (several of the post chains have no DC blocker of their own).
    const float restOffset = (m_followsEnvelope ? offsetCurve(0.f) : 0.f) + m_row.offset;
    const float rest = clip(-G * restOffset, m_tNeg + (m_followsEnvelope ? negativeShift(0.f) : 0.f)) * m_post;
    oversample(out, n, [&](float* x, int m) {
        float env = m_env, s = m_s;
        const float c = m_c;
        for (int i = 0; i < m; ++i) {
            float o = m_row.offset, tNeg = m_tNeg;
            if (m_followsEnvelope) {
                // A new peak is taken at once but decays in the same step, so a steady level of 1
                // reads as 1 - c.
                env = std::max(std::fabs(x[i]), env) * (1.f - c);
                const float e = std::max(0.f, env * m_row.envGain);
                s += (offsetCurve(e) - s) * c;
                o = s + m_row.offset;
                tNeg += negativeShift(e);
            }
            x[i] = clip(G * (x[i] - o), tNeg) * m_post - rest;
        }
        m_env = env;
        m_s = s;
    });
    postFilters(out, n);
    const float outGain = m_invert ? -m_row.output : m_row.output;
    float L = m_level;
    for (int i = 0; i < n; ++i) {
        // Closes one percent of the gap per sample, whatever the rate: about 63 percent of the way
        // after 100 samples.
        L += (m_levelTarget - L) * 0.01f;
        out[i] *= L * outGain;
    }
    m_level = L;
}
