/*
 * Holds the shared parts of the drive pedals: a table-driven three-band tone control, a smoothed
 * gain, two clipping curves, and the frame that feeds channel 0 to a pedal's kernel in bounded
 * chunks. Tone tables depend on the sample rate, so a rate change has to travel in order: the
 * table is rebuilt, setKnob copies a blend of two rows out of it, and process works from those
 * copies.
 */
#include "dsp/effects/drive_classic/RuveDriveChain.h"

#include "dsp/blocks/gain/Taper.h"

#include <algorithm>
#include <cmath>

namespace DriveClassic {

bool isTableRate(float rate) {
    return rate == 22050.f || rate == 32000.f || rate == 44100.f || rate == 48000.f || rate == 88200.f ||
           rate == 96000.f;
}

void buildToneTable(float table[5][5], const float gains[5][3], const float cornersHz[5][2], float rate) {
    for (int r = 0; r < 5; ++r) {
        for (int b = 0; b < 3; ++b) table[r][b] = gains[r][b];
        // Columns 3 and 4 become one-pole coefficients, 1 - exp(-2 pi f / rate): 1000 Hz at 44100
        // gives about 0.133.
        for (int c = 0; c < 2; ++c)
            table[r][3 + c] = float(1.0 - std::exp(-2.0 * double(LibCommon::pi) * cornersHz[r][c] / rate));
    }
}

void ToneKnob::setKnob(float knob) {
    if (!m_table || std::isnan(knob)) return;
    m_knob = std::clamp(knob, 0.f, 1.f);
    // The five rows sit 0.25 apart on the knob: 0.6 gives p = 2.4, so 0.6 of row 2 plus 0.4 of row
    // 3. At 1, i and j are both 4, which keeps the read inside the table.
    const float p = m_knob * 4.f;
    const int i = std::min(int(p), 4);
    const int j = std::min(i + 1, 4);
    const float t = p - float(i);
    float v[5];
    for (int c = 0; c < 5; ++c) v[c] = (1.f - t) * m_table[i][c] + t * m_table[j][c];
    for (int b = 0; b < 3; ++b) m_target[b] = v[b];
    m_cL = v[3];
    m_cH = v[4];
}

void ToneKnob::process(const float* in, float* out, int n) {
    const float cL = m_cL, cH = m_cH;
    float yL = m_yL, yH = m_yH;
    int i = 0;
    while (i < n) {
        if (m_phase == 0)
            for (int b = 0; b < 3; ++b)
                m_gain[b] = float(double(m_gain[b]) + (double(m_target[b]) - double(m_gain[b])) * kGlide);
        // A run stops where the next glide step is due: with m_phase 20 and n 50 the runs are 12,
        // 32 and 6, and m_phase ends at 6.
        const int run = std::min(n - i, kGlideSpan - m_phase);
        const float gL = m_gain[0], gM = m_gain[1], gH = m_gain[2];
        for (int k = i; k < i + run; ++k) {
            const float x = in[k];
            yL = cL * x + (1.f - cL) * yL;
            yH = cH * x + (1.f - cH) * yH;
            // With three equal gains the bands sum back to x times that gain, so a flat setting
            // does not colour the sound.
            out[k] = gL * yL + gM * (yH - yL) + gH * (x - yH);
        }
        i += run;
        m_phase = (m_phase + run) % kGlideSpan;
    }
    m_yL = yL;
    m_yH = yH;
}

void CurveGain::setKnob(float knob, float maxKnob) {
    if (std::isnan(knob)) return;
    m_target = knobCurve(std::clamp(knob, 0.f, maxKnob));
}

void CurveGain::process(const float* in, float* out, int n) { Taper::ramp(in, out, n, m_gain, m_target); }

void setOverdriveCurve(AudioNonLinearCurve& c, float pre, float post, float n1, float n2) {
    c.setRational(pre, post, 0.f, n1, n2, 0.0011872788f, 0.2602066f, -0.0825595f);
}

void overdriveCurve(const AudioNonLinearCurve& c, float* x, int n) {
    // a = pre |x| is held at 2 (curve value 2.27), well short of the pole.
    const float hi = 2.f / c.preGain, lo = -hi;
    for (int i = 0; i < n; ++i) x[i] = std::clamp(x[i], lo, hi);
    c.vDSP_rationalProcess(x, x, n);
}

// Inverts the signal and rests off zero: x = 0 gives about -0.83, and x = 1 gives about -38.5,
// held at -1.51.
float pieceClip(float xin) {
    // Beyond +-1 the curve sits at its limits; holding x there keeps the cubes finite.
    const float x = std::clamp(xin, -1.f, 1.f);
    const float x2 = x * x, x3 = x2 * x;
    float y;
    if (double(x) >= -0.0178)
        y = (-46.857422f * x3 - 4.6844487f * x2 - 1.4908569f * x - 0.0012840093f) /
            (x3 + 0.34521469f * x2 + 0.031581562f * x + 0.0015523516f);
    else
        y = (29.80555f * x3 + 1.9507203f * x2 + 0.042335119f * x + 0.0002977401f) /
            (x3 + 0.065142848f * x2 + 0.0014031287f * x + 0.0000097386946f);
    if (double(y) > 0.96146929) y = 0.96146929f;
    if (double(y) < -1.5114556) y = -1.5114556f;
    return y;
}

} // namespace DriveClassic

RuveDriveChain::RuveDriveChain(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) {
    m_os.resizeTo(DSPLib::kMaxBlockSize * kFactor);
    if (DriveClassic::isTableRate(dspRate())) m_tableRate = dspRate();
}

void RuveDriveChain::setOversampling() {
    m_factor = kFactor;
    m_aa1.setUpSampleFactor(kFactor);
    m_aa2.setUpSampleFactor(kFactor);
}

float RuveDriveChain::tableRate() {
    if (DriveClassic::isTableRate(dspRate())) m_tableRate = dspRate();
    return m_tableRate;
}

void RuveDriveChain::process(float** in, float** out, int n) {
    processWithFade(in, out, n, 1, [&] {
        if (n <= 0) return;
        for (int off = 0; off < n; off += DSPLib::kMaxBlockSize)
            kernel(in[0] + off, out[0] + off, std::min(DSPLib::kMaxBlockSize, n - off));
    });
}

void RuveDriveChain::reset() {
    m_aa1.clearHistory();
    m_aa2.clearHistory();
    clearSignal();
    // The redesign precedes applyAll because a tone knob holds values copied from its table and
    // sees a rebuilt one only at the next setKnob.
    onSampleRateChanged();
    applyAll();
}
