/*
 * Gates a signal in three bands, driven by its own input or by a side key. Key and audio are split
 * by separate filters; the key bands move three gains sample by sample, and those gains weight the
 * audio bands before they are summed. Long blocks are worked in chunks of at most kMaxBlock, the
 * size of the scratch buffers, while gains and filter states carry over from chunk to chunk.
 * Subclasses supply the thresholds and coefficients, and the corners come from setCorners() or
 * reset().
 */
#include "dsp/effects/dynamics/ThreeBandGate.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/dynamics/DynUtil.h"

ThreeBandGate::ThreeBandGate(std::span<const DSPLib::ParamSpec> table, Detector det, bool keyed, float highCorner,
                             bool biquadAudio)
    : ParamFx(table), m_det(det), m_bKeyed(keyed), m_bBiquadAudio(biquadAudio), m_fHighCorner(highCorner) {
    for (AutoBuffer* b : {&m_h, &m_m, &m_l, &m_ah, &m_al})
        b->resizeTo(DynUtil::kMaxBlock);
}

float ThreeBandGate::coefFreq(float f, bool single) {
    const int r = std::max(1, int(LibCommon::sampleRate));
    if (single)
        return 1.f - std::exp(-2.f * LibCommon::pi * f / float(r));
    return float(1.0 - std::exp(-2.0 * M_PI * double(f) / double(r)));
}

// The gain covers 63% of the way in t seconds. A time of 0 makes the exponential vanish and the
// coefficient 1, so the gain jumps at once.
float ThreeBandGate::coefTime(float t) {
    const int r = std::max(1, int(LibCommon::sampleRate));
    return 1.f - std::exp(-1.f / (t * float(r)));
}

float ThreeBandGate::taperP(float k) { return DynUtil::taperQ(k); }

void ThreeBandGate::setCorners() {
    m_keyHi.setLPF(m_fHighCorner);
    m_keyLo.setLPF(300.f);
    if (m_bBiquadAudio) {
        m_audHiBq.setLP(0.f, DynUtil::safeFreq(m_fHighCorner), 0.7f);
        m_audLoBq.setLP(0.f, 300.f, 0.7f);
        // Also after a rate change, so the output low-pass stays at 1000 Hz.
        m_outLp.setLPF(1000.f);
    } else {
        m_audHi.setLPF(m_fHighCorner);
        m_audLo.setLPF(300.f);
    }
}

void ThreeBandGate::reset() {
    for (FiltOnePole* f : {&m_keyHi, &m_keyLo, &m_audHi, &m_audLo, &m_outLp})
        f->clear();
    m_audHiBq.clear();
    m_audLoBq.clear();
    // Thresholds and coefficients survive a reset; the gains start from 0, so sound has to open
    // the gates again.
    setCorners();
    for (Band& b : m_band)
        b.g = 0.f;
}

void ThreeBandGate::process(const ProcessParam& p) {
    if (p.iSamples <= 0 || !p.ppIn || !p.ppOut || !p.ppIn[0] || !p.ppOut[0])
        return;
    processWithFade(p, [&] {
        const float* x = p.ppIn[0];
        float* y = p.ppOut[0];
        // Without a side buffer the keyed gates listen to their own input.
        const float* key = (m_bKeyed && p.ppAux && p.ppAux[0]) ? p.ppAux[0] : x;
        float* bands[3] = {m_h.data, m_m.data, m_l.data};
        float* ah = m_ah.data;
        float* al = m_al.data;
        for (int pos = 0; pos < p.iSamples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, p.iSamples - pos);
            const float* k = key + pos;
            const float* xi = x + pos;
            m_keyHi.process(k, bands[0], n);
            m_keyLo.process(k, bands[2], n);
            for (int i = 0; i < n; ++i) {
                // At this point bands[0] still holds the key's upper low-pass, so the middle band
                // must be taken before the next line overwrites it. With a key of 1.0 and
                // low-passes of 0.7 and 0.2 the bands become 0.3, 0.5 and 0.2, which add up to the
                // key.
                bands[1][i] = bands[0][i] - bands[2][i];
                bands[0][i] = k[i] - bands[0][i];
            }
            for (int b = 0; b < 3; ++b) {
                Band& d = m_band[b];
                float g = d.g;
                float* s = bands[b];
                for (int i = 0; i < n; ++i) {
                    // Compares the raw sample, not an envelope: a loud wave also dips below around
                    // its zero crossings, and the coefficients smooth that out. A threshold of 0
                    // holds the gate open.
                    const bool above = std::fabs(s[i]) >= d.threshold;
                    switch (m_det) {
                    // Floor closes towards d.floor, Symmetric closes towards 0 with the opening
                    // coefficient, and Leaky closes towards 0 with its own.
                    case Detector::Floor: g += above ? d.open * (1.f - g) : d.close * (d.floor - g); break;
                    case Detector::Symmetric: g += above ? d.open * (1.f - g) : -d.open * g; break;
                    case Detector::Leaky: g = above ? g * (1.f - d.open) + d.open : g * (1.f - d.close); break;
                    }
                    // A closing gain would otherwise sink into subnormals.
                    if (g < 1e-20f)
                        g = 0.f;
                    // From here the buffer holds the band's gain instead of its key signal, ready
                    // for the mix below.
                    s[i] = g;
                }
                d.g = g;
            }
            if (m_bBiquadAudio) {
                m_audHiBq.process(xi, ah, n);
                m_audLoBq.process(xi, al, n);
            } else {
                m_audHi.process(xi, ah, n);
                m_audLo.process(xi, al, n);
            }
            float* yo = y + pos;
            if (m_bHighBandMode) {
                // What lies below the high corner passes at full level; only the remainder above
                // it is gated.
                for (int i = 0; i < n; ++i)
                    yo[i] = bands[0][i] * (xi[i] - ah[i]) + ah[i];
                m_outLp.process(yo, yo, n);
            } else {
                for (int i = 0; i < n; ++i)
                    yo[i] = bands[0][i] * (xi[i] - ah[i]) + bands[1][i] * (ah[i] - al[i]) + bands[2][i] * al[i];
            }
            // Decaying filter memories are flushed before they turn subnormal.
            for (FiltOnePole* f : {&m_keyHi, &m_keyLo, &m_audHi, &m_audLo, &m_outLp})
                if (std::fabs(f->getState()) < 1e-20f)
                    f->setSmoothState(0.f);
            for (int i = 0; i < n; ++i)
                if (std::fabs(yo[i]) < 1e-30f)
                    yo[i] = 0.f;
        }
    });
}

void ThreeBandGate::applyFirstGenKnob(int index, float k) {
    if (index == 0) {
        // A tapered value of 0 gives 0.0001 (-80 dB) and 1 gives 0.0025 (-52 dB), shared by all
        // three bands.
        const float t = float(0.0001 + 0.0024 * double(taperP(k)));
        for (Band& b : m_band)
            b.threshold = t;
    } else if (index == 1) {
        // Opening is faster the higher the band and the further the knob is turned: at 0.5 the
        // rates are 80, 42 and 12 Hz.
        m_band[0].open = coefFreq(130.f * k + 15.f);
        m_band[1].open = coefFreq(70.f * k + 7.f);
        m_band[2].open = coefFreq(20.f * k + 2.f);
    }
}
