/*
 * Turns the loudness of channel 0 into the frequency of a resonant filter. For each block, three
 * fixed filters fill the detector, high and low buffers; a per-sample loop then updates the
 * envelope, derives the frequency, redesigns the swept filter and sums the bands. Envelope and
 * filter state are members, so they carry over from block to block. Parameter changes act without
 * a glide, from the next process call.
 */
#include "dsp/effects/filter/FxMuTronIII.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Each stored value sits inside its own zone of typeFor: 0.4 is under 0.45 and gives BP, 0.55 is
// under 0.65 and gives HP.
const float kTypes[] = {0.f, 0.4f, 0.55f, 1.f};
const wchar_t* const kTypeText[] = {L"LP", L"BP", L"HP", L"N"};
const wchar_t* const kRangeText[] = {L"LOW", L"HIGH"};
const wchar_t* const kDirectionText[] = {L"DOWN", L"UP"};
int typeItem(float v) { return int(FxMuTronIII::typeFor(v)); }
// The high range runs only above the middle: exactly 0.5 is the low range, and reads so.
int rangeItem(float v) { return v > 0.5f ? 1 : 0; }
// The type acts by its own thresholds (0.35, 0.45, 0.65); its default (0.3 in the older form)
// always acted as the low-pass, listed as 0. Applied 0, 4, 3, 1, 2.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::choice(L"0", 0.f, kTypes, kTypeText, 0, nullptr, typeItem),
    DSPLib::knob(L"1", 0.5f, 3),
    DSPLib::knob(L"2", 0.5f, 4),
    DSPLib::choice(L"3", 1.f, DSPLib::kOffOn, kRangeText, 2, nullptr, rangeItem),
    DSPLib::choice(L"4", 0.f, DSPLib::kOffOn, kDirectionText, 1),
};
} // namespace

FxMuTronIII::FxMuTronIII() : ParamFx(kParams) {
    // Each buffer holds one block; process cuts longer calls into blocks of that size, so it never
    // has to grow them.
    for (AutoBuffer* b : {&m_high, &m_det, &m_low})
        b->resizeTo(DynUtil::kMaxBlock);
    onSampleRateChanged();
    m_fSweepMin = 200.f;
    m_fEnvelope = 0.f;
    applyDefaults();
    m_s1 = m_s2 = 0.0;
}

void FxMuTronIII::designFixed() {
    m_emphasis.setPK(6.f, 800.f, 1.f);
    m_lowSplit.setLP(0.f, 200.f, 0.7f);
    m_highSplit.setHP(0.f, 200.f, 0.7f);
}

void FxMuTronIII::onSampleRateChanged() {
    const float fs = dspRate();
    m_fAttackTime = 0.0159f;
    m_fReleaseTime = 0.1224f;
    // One-pole coefficient for a time constant: a step is about 63 percent covered after that
    // time. At 48000 Hz, 0.0159 s gives about 0.00131.
    m_fAttackCoef = float(1.0 - std::exp(-1.0 / double(m_fAttackTime * fs)));
    m_fReleaseCoef = float(1.0 - std::exp(-1.0 / double(m_fReleaseTime * fs)));
    designFixed();
}

FxMuTronIII::Type FxMuTronIII::typeFor(float x) {
    // Widening to double decides the edge cases: 0.35f is slightly below the double 0.35, so it
    // still gives LP.
    const double v = x;
    if (v < 0.35)
        return LP;
    if (v < 0.45)
        return BP;
    if (v < 0.65)
        return HP;
    return Notch;
}

void FxMuTronIII::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fType = x; break;
    case 1: m_fQ = float(6.0 * double(x) + 2.0); break;
    // Detector gain spans -12 to +8 dB; x = 0.5 gives -2 dB, about 0.794.
    case 2: m_fDetGain = float(std::pow(10.0, (20.0 * double(x) - 12.0) / 20.0)); break;
    case 3:
        m_fRange = x;
        // Both limits change together and keep minimum below maximum, which the std::clamp in
        // process requires.
        if (x > 0.5f) {
            m_fSweepMin = 200.f;
            m_fSweepMax = 3000.f;
        } else {
            m_fSweepMin = 100.f;
            m_fSweepMax = 1200.f;
        }
        break;
    case 4: m_fDirection = x; break;
    }
}

// Drops signal history only: the parameters and the values derived from them stay as set.
void FxMuTronIII::reset() {
    for (FiltBiquad* f : {&m_emphasis, &m_highSplit, &m_lowSplit})
        f->clear();
    designFixed();
    m_fEnvelope = 0.f;
    m_s1 = m_s2 = 0.0;
}

void FxMuTronIII::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        float* d = m_det.data;
        float* h = m_high.data;
        float* l = m_low.data;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::pi + LibCommon::pi;
        const Type type = typeFor(m_fType);
        const bool down = m_fDirection < 0.5f;
        const float lo = m_fSweepMin, hi = m_fSweepMax, span = hi - lo;
        const float q = m_fQ;
        // The last slice may be shorter: n is whatever remains.
        for (int pos = 0; pos < samples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, samples - pos);
            const float* xi = x + pos;
            m_emphasis.process(xi, d, n);
            m_highSplit.process(xi, h, n);
            m_lowSplit.process(xi, l, n);
            for (int i = 0; i < n; ++i) {
                const float e = std::fabs(d[i]) * m_fDetGain;
                // Release acts on every sample and attack is added on top when the detector is
                // higher, so under a constant level the envelope settles a little below that
                // level.
                m_fEnvelope -= m_fReleaseCoef * m_fEnvelope;
                if (e > m_fEnvelope)
                    m_fEnvelope += m_fAttackCoef * (e - m_fEnvelope);
                // Ends the decay at zero long before the value could become subnormal, where
                // arithmetic is slow on many processors.
                if (m_fEnvelope < 1e-20f)
                    m_fEnvelope = 0.f;
                // With down set, the frequency rests at lo and climbs with the envelope; otherwise
                // it rests at hi and falls. In the 200 to 3000 Hz range an envelope of 0.5 gives
                // 1600 Hz either way.
                float f = down ? lo + span * m_fEnvelope : hi - span * m_fEnvelope;
                // The envelope has no upper limit of its own and can pass 1, so the frequency is
                // held to the range here.
                f = std::clamp(f, lo, hi);
                m_fLastFreq = f;
                const float w = f * twoPi / fs;
                const float s = std::sin(w), c = std::cos(w);
                float b0, b1, b2, a1, a2;
                if (type == LP || type == HP) {
                    const float alpha = s / (2.f * q);
                    const float a0 = 1.f + alpha;
                    if (type == LP) {
                        // The numerator terms add up to the same sum as the denominator's, which
                        // makes the low-pass gain 1 at DC.
                        b0 = b2 = 0.5f * (1.f - c) / a0;
                        b1 = (1.f - c) / a0;
                    } else {
                        b0 = b2 = float(0.5 * (1.0 + double(c)) / double(a0));
                        b1 = -(1.f + c) / a0;
                    }
                    a1 = -2.f * c / a0;
                    a2 = (1.f - alpha) / a0;
                } else {
                    // BP and Notch share this peaking section. Far from the centre it passes about
                    // 0.189 of the signal; at the centre it gives 0.189 times 7.943 squared, about
                    // 11.9.
                    const float beta = s / q;
                    const float alpha = beta / 7.94328213f;
                    const float a0 = 1.f + alpha;
                    b0 = 0.18883881f * (1.f + 7.94328213f * beta) / a0;
                    b1 = -2.f * c * 0.18883881f / a0;
                    b2 = 0.18883881f * (1.f - 7.94328213f * beta) / a0;
                    a1 = -2.f * c / a0;
                    a2 = (1.f - alpha) / a0;
                }
                const float hv = h[i];
                // The state is kept in double, while the output fed back into it is rounded to
                // float.
                const double v = double(b0 * hv) + m_s1;
                m_s1 = double(b1 * hv) + m_s2 - double(a1 * float(v));
                m_s2 = double(b2 * hv) - double(a2 * float(v));
                // Notch is an equal mix of the unswept high band and the peaking output that BP
                // uses alone.
                float outH = type == Notch ? float(0.5 * double(hv) + 0.5 * v) : float(v);
                // The resonator's tail is cut before it turns subnormal.
                if (std::fabs(outH) < 1e-30f)
                    outH = 0.f;
                if (std::fabs(m_s1) < 1e-30)
                    m_s1 = 0.0;
                if (std::fabs(m_s2) < 1e-30)
                    m_s2 = 0.0;
                // The three filters have already read this slice of the input, so the loop also
                // works when in and out are the same buffer.
                y[pos + i] = l[i] + outH;
            }
        }
    });
}

OV_REGISTER_FX(FxMuTronIII);
