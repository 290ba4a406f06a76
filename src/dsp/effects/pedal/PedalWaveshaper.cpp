/*
 * Distorts a buffer in place: it blocks DC, doubles the rate, applies the selected curve, returns
 * to the base rate, blocks DC again and equalises. The setters only compute targets; process()
 * moves bias and input gain towards them once per chunk, and shape() reads the results. Filter
 * histories, smoothers and the level count of type 4 persist between calls until clear().
 * prepare() has to run again after a sample rate change.
 */
#include "dsp/effects/pedal/PedalWaveshaper.h"

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/framework/LibCommon.h"

#include <algorithm>
#include <cmath>

namespace {
// Input limits of poly(), placed where its slope is zero. The limited curve therefore flattens
// without a corner at about -0.48 and 1.48; past these points the polynomial would turn back.
constexpr float kClipLo = -0.61768f, kClipHi = 0.83328f;
constexpr float kAlpha[3] = {0.f, 0.5f, -0.141477108f};
constexpr float kBeta[3] = {0.00118727877f, 0.26020661f, -0.0825595036f};

float poly(float u) {
    return ((( -1.06626308f * u - 0.824145555f) * u + 1.46326172f) * u + 1.74584961f) * u;
}
float rational(float a) {
    // kAlpha[0] is 0, so the result at a = 0 is exactly 0 and the two mirrored halves in
    // softClip() meet without a step. It saturates early: a = 0.1 gives about 1.84 and a = 1 about
    // 2.0.
    return (kAlpha[0] + kAlpha[1] * a + kAlpha[2] * a * a) / (kBeta[0] + kBeta[1] * a + kBeta[2] * a * a);
}
float softClip(float u) {
    const float a = std::min(1.f, std::fabs(u));
    return (u < 0.f ? -1.f : 1.f) * rational(a);
}
// Both branches are 0 at u = 0, so they join there; the same holds for h4().
float h2(float u) {
    if (u >= 0.f) return (-0.00476565724f * u * u + 0.00195442396f * u) / (u * u - 0.00481868256f * u + 0.00134314701f);
    return (-0.000382576225f * u * u + 0.00132277189f * u) / (u * u + 0.00600770582f * u + 0.000886504247f);
}
float h4(float u) {
    if (u >= 0.f) return (0.0368839316f * u * u + 0.000660429068f * u) / (u * u - 0.00470282137f * u + 0.000105630061f);
    return (0.0422017984f * u * u + 0.00092891528f * u) / (u * u + 0.00170779799f * u + 0.000145309983f);
}
} // namespace

PedalWaveshaper::PedalWaveshaper() {
    // Room for one chunk of 4096 samples at twice the rate; process() uses the same chunk size, so
    // change them together.
    m_over.resizeTo(2 * 4096);
    m_biasSmooth.setSmoothCoeff(0.1f);
    m_biasSmooth.setSmoothState(0.1f);
    m_gainSmooth.setSmoothCoeff(0.5f);
    prepare();
}

void PedalWaveshaper::prepare() {
    OversampleFrame::setFactor(m_up, m_dn, 2);
    m_dc1.DCBlockSetFc(30.f);
    m_dc2.DCBlockSetFc(30.f);
    m_shelf.setLS(3.f, 150.f, 4.f);
    m_lowpass.setLP(0.f, 2500.f, 1.f);
    m_peak.setPK(-3.f, 300.f, 1.f);
}

int PedalWaveshaper::typeForCode(float code) {
    if (code == 0.004f) return 0;
    if (code == 0.003f) return 1;
    if (code == 0.002f) return 2;
    if (code == 0.001f) return 3;
    return 4;
}

void PedalWaveshaper::setType(int type, const Voice& v) {
    m_iType = std::clamp(type, 0, kTypes - 1);
    m_voice = v;
    updateGains();
    // The bias target depends on the voice's scale and offset, so it is worked out again from the
    // stored knob. With the initial voice, 0.5 gives 0.0053 * 0.5 - 0.0052 = -0.00255.
    setBiasKnob(m_fBiasKnob);
}

void PedalWaveshaper::setDriveDb(float db) {
    m_fDriveDb = db;
    updateGains();
}

void PedalWaveshaper::setBiasKnob(float x) {
    m_fBiasKnob = std::clamp(x, 0.f, 1.f);
    m_fBiasTarget = m_voice.biasScale * m_fBiasKnob + m_voice.biasOffset;
}

void PedalWaveshaper::updateGains() {
    // Voice and drive add in dB: -5 dB with a drive of 25 dB gives 20 dB, a gain of 10.
    m_fInGain = std::pow(10.f, (m_voice.inDb + m_fDriveDb) / 20.f);
    m_fOutGain = std::pow(10.f, m_voice.outDb / 20.f);
}

void PedalWaveshaper::clear() {
    m_up.clearHistory();
    m_dn.clearHistory();
    m_dc1.clearState();
    m_dc2.clearState();
    m_shelf.clearState();
    m_lowpass.clearState();
    m_peak.clearState();
    // The smoothers start at their targets, so the first block after a clear does not glide from
    // old settings.
    m_biasSmooth.setSmoothState(m_fBiasTarget);
    m_gainSmooth.setSmoothState(m_fInGain);
    m_fBias = m_fBiasTarget;
    m_fGain = m_fInGain;
    m_fWindow = 0.01f;
    m_dLevelSum = 0.0;
    m_iLevelCount = 0;
}

void PedalWaveshaper::shape(float* s, int n) {
    const float g = m_fGain, G = m_fOutGain;
    float b = m_fBias;
    switch (m_iType) {
    case 0: {
        // The curve less its value at the bias, evaluated by one expression for both, so that
        // silence gives exactly 0 at any bias.
        const float off = poly(std::clamp(b, kClipLo, kClipHi));
        for (int i = 0; i < n; ++i) s[i] = G * (poly(std::clamp(g * s[i] + b, kClipLo, kClipHi)) - off);
        break;
    }
    case 2: {
        // The bias gets the same limits as the samples below, so a zero sample yields exactly off
        // and cancels.
        b = std::clamp(b, -0.0297f, 0.03f);
        const float off = h2(b);
        for (int i = 0; i < n; ++i) s[i] = G * (h2(std::clamp(g * s[i] + b, -0.0297f, 0.03f)) - off);
        break;
    }
    case 4: {
        // The output window follows the level of the last completed stretch of kLevelSpan
        // oversampled samples, so it does not depend on how the host cuts its blocks.
        b = std::clamp(b, -0.0193f, 0.0149f);
        const float hb = h4(b);
        float w = m_fWindow;
        float D = std::clamp(hb, w - 0.05f, w + 0.05f);
        for (int i = 0; i < n; ++i) {
            const float v = g * s[i];
            m_dLevelSum += std::fabs(v);
            if (++m_iLevelCount == kLevelSpan) {
                // The mean is taken after the input gain and before the bias. The 1e-8 keeps log10
                // finite in silence, which reads -160 dB.
                const float L = 20.f * std::log10(float(m_dLevelSum / kLevelSpan) + 1e-8f);
                // At -36.87 dB the sloped part starts from the same 0.01; at -20 dB it gives 0.01
                // - 0.000813669642 * 16.87 = about -0.0037.
                w = L < -36.87f ? 0.01f : L < 0.f ? 0.01f - 0.000813669642f * (L + 36.87f) : 0.f;
                // The offset has to be limited by the new window too, or silence would no longer
                // come out as 0.
                D = std::clamp(hb, w - 0.05f, w + 0.05f);
                m_dLevelSum = 0.0;
                m_iLevelCount = 0;
            }
            s[i] = G * (std::clamp(h4(std::clamp(v + b, -0.0193f, 0.0149f)), w - 0.05f, w + 0.05f) - D);
        }
        m_fWindow = w;
        break;
    }
    default: { // 1 and 3: rational soft clip
        // softClip() limits its own input, so the bias needs no clamp here.
        const float off = softClip(b);
        for (int i = 0; i < n; ++i) s[i] = G * (softClip(g * s[i] + b) - off);
        break;
    }
    }
}

void PedalWaveshaper::process(float* x, int total) {
    for (int pos = 0; pos < total; pos += 4096) {
        const int n = std::min(4096, total - pos);
        float* y = x + pos;
        m_fBias = m_biasSmooth.processSmooth(m_fBiasTarget);
        m_fGain = m_gainSmooth.processSmooth(m_fInGain);
        m_dc1.DCBlockProcess(y, y, n);
        float* o = m_over.data;
        OversampleFrame::up(m_up, o, 2, y, n);
        shape(o, 2 * n);
        OversampleFrame::down(m_dn, o, 2, y, n);
        // Subtracting the offset only zeroes silence; an asymmetric curve still shifts the mean of
        // a signal, which this removes.
        m_dc2.DCBlockProcess(y, y, n);
        // Types 2 and 3 have no equaliser.
        if (m_iType == 0) m_peak.process(y, y, n);
        else if (m_iType == 1) m_shelf.process(y, y, n);
        else if (m_iType == 4) m_lowpass.process(y, y, n);
    }
}
