/*
 * Compresses one channel from a detector on the driven input, colours the result with two filters,
 * then limits one frequency band. onParameter() turns knobs into targets and derived values, and
 * kernel() reads these per sample, gliding the gains and threshold towards their targets. Some
 * knobs depend on others: knob 1 shifts the threshold, and knob 9 rescales ratio, attack and
 * release, so their handlers re-apply the knobs they affect. reset() ends the glides at once and
 * clears the histories.
 */
#include "dsp/effects/amps_designer/zemaTransformer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/FxRegistry.h"

namespace {
constexpr auto kTable = [] {
    constexpr float kDefaults[zemaTransformer::kNumParams] = {1.f, 0.f, 0.5f, 0.5f, 0.3f, 0.7f, 0.5f, 0.5f, 0.f, 0.f, 0.f};
    std::array<DSPLib::ParamSpec, zemaTransformer::kNumParams> t{};
    for (int i = 0; i < zemaTransformer::kNumParams; ++i) t[size_t(i)] = Designer::knob(i, kDefaults[i]);
    return t;
}();

// One-pole coefficient: the share of the remaining distance covered per sample, about 63% of it
// after the given time. 0.01 s at 48 kHz gives 1 - exp(-1/480), about 0.0021.
float coefFor(float seconds) {
    return float(1.0 - std::exp(-1.0 / (double(seconds) * LibCommon::sampleRate)));
}
// Maps 0..1 to -12..+12 dB as a linear factor: 0.5 gives exactly 1, and 1 gives about 3.98.
float levelGain(float k) { return float(std::pow(10.0, (24.0 * k - 12.0) / 20.0)); }

struct Colour {
    float pkDb, pkHz, pkQ, hsDb, hsHz, hsQ;
};
constexpr Colour kColours[4] = {{-2.5f, 450, 0.6f, 2.5f, 2500, 2.3f},
                                {1.5f, 102, 1.f, 3.1f, 3000, 2.f},
                                {3.5f, 92, 0.7f, 4.f, 2500, 2.5f},
                                {0.f, 100, 0.7f, 0.f, 2500, 2.5f}};
const wchar_t* const kColourNames[4] = {L"Transformer Type: American", L"Transformer Type: British",
                                        L"Transformer Type: Fat Style", L"Transformer Type: Pure"};
int colourFor(float k) {
    const int c = Designer::codeIndex(k, 3);
    // A negative index falls back to the last colour, whose peak and shelf both have 0 dB of gain.
    return c < 0 ? 3 : c;
}
} // namespace

zemaTransformer::zemaTransformer() : ParamFx(kTable) {
    m_band.resizeTo(DSPLib::kMaxBlockSize);
    m_rest.resizeTo(DSPLib::kMaxBlockSize);
    m_makeupSmooth.setSmoothCoeff(0.1f);
    applyDefaults();
    onSampleRateChanged();
}

void zemaTransformer::setupLimiter() {
    m_limiter.setSampleRate(LibCommon::sampleRate);
    m_limiter.setGain(0.5f);
    m_limiter.setAttack(0.093f);
    m_limiter.setRelease(0.414f);
    m_limiter.setRatio(0.67f);
    m_limiter.setThreshold(param(10));
}

void zemaTransformer::onSampleRateChanged() {
    // The time constants follow the rate (the stored knobs are re-applied after this).
    setupLimiter();
    m_bandHp.setHP(0.f, 1860.f, 0.7f);
    m_bandLp.setLP(0.f, 4640.f, 0.7f);
}

void zemaTransformer::reset() {
    // Without these copies the next block would glide from the old values to the current knobs.
    m_in = m_inTarget;
    m_out = m_outTarget;
    m_thrSmoothDb = m_thrDb;
    m_makeupSmooth.setSmoothState(m_makeup);
    m_makeupSmoothed = m_makeup;
    m_env = 0.f;
    m_lastDb = -96.f;
    m_gainFactor = 1.f;
    m_peak.clearState();
    m_shelf.clearState();
    m_bandHp.clearState();
    m_bandLp.clearState();
    // A new Limiter drops the old one's settings along with its history, so setupLimiter() has to
    // follow.
    m_limiter = Limiter();
    setupLimiter();
}

// The range is the exponent's span in decades: a curve value of 1 with range 1.5 gives about 31.6.
// Callers clamp the result to at least 1.
float zemaTransformer::ratioFor(float k) const { return float(std::pow(10.0, double(Taper::curve(0, k)) * m_range)); }
float zemaTransformer::attackFor(float k) const {
    return float(m_atkMin / 1000.0 + (m_atkSpan / 1000.0) * double(Taper::curve(1, k)));
}
float zemaTransformer::releaseFor(float k) const {
    const double v = k;
    // The cubic runs from about 0 to about 1, so the first range goes from about 10 to 350 ms. It
    // is not monotonic: at k = 0.3 it is slightly negative, which gives about 6.9 ms there.
    const float q5 = float(0.00040519976 + 0.081999624 * v - 0.93320858 * v * v + 1.8518901 * v * v * v);
    return float(m_relMin / 1000.0 + (double(q5) * m_relSpan) / 1000.0);
}
// With the +3 dB offset, k = 0, 0.5 and 1 give -3, -12.5 and -22 dB; the -3 dB offset puts each 6
// dB lower. The result is a linear level.
float zemaTransformer::thresholdFor(float k) const {
    return float(std::pow(10.0, (double(m_offsetDb) + (1.0 - k) * 19.0 - 25.0) / 20.0));
}

void zemaTransformer::updateMakeupGain() {
    const float a = m_thr;
    // b is (R + 1) / 2. At ratio 1 it is 1 and numerator and denominator are equal, so no make-up
    // is added; a threshold of 0.5 with ratio 3 gives -1.75 / -1.5, about 1.17.
    const float b = float((double(m_R) - 1.0) * -0.5 + m_R);
    const float den = a * b * a - 2.f * a * b;
    m_makeup = den != 0.f ? (a * a - 2.f * a - b + 1.f) / den : 1.f;
}

void zemaTransformer::onParameter(int index, float k) {
    switch (index) {
    case 1:
        if (k == 0.f) {
            m_offsetDb = 3.f;
            m_rectFactor = 1.f;
        } else {
            m_offsetDb = -3.f;
            m_rectFactor = 0.707f;
        }
        // The threshold includes the offset just changed, so knob 6 is worked out again, and with
        // it the knee and the make-up.
        onParameter(6, param(6));
        break;
    case 2: m_inTarget = levelGain(k); break;
    case 3:
        // A ratio under 1 would make the exponent in kernel() positive and boost loud levels.
        m_R = std::max(1.f, ratioFor(k));
        updateMakeupGain();
        break;
    case 4:
        m_attack = attackFor(k);
        m_attackCoef = coefFor(m_attack);
        break;
    case 5:
        m_release = releaseFor(k);
        m_releaseCoef = coefFor(m_release);
        break;
    case 6:
        m_thr = thresholdFor(k);
        m_thrDb = 20.f * std::log10(m_thr);
        // The knee is half as wide as the threshold is deep, centred on it: -12.5 dB gives 6.25
        // dB, from -15.625 to -9.375. Thresholds stay below 0 dB for k in 0..1, which keeps the
        // width positive.
        m_kneeW = -m_thrDb * 0.5f;
        m_kneeLo = m_thrDb - m_kneeW * 0.5f;
        m_kneeHi = m_thrDb + m_kneeW * 0.5f;
        updateMakeupGain();
        break;
    case 7: m_outTarget = levelGain(k); break;
    case 8: {
        const Colour& c = kColours[colourFor(k)];
        m_peak.setPK(c.pkDb, c.pkHz, c.pkQ);
        m_shelf.setHS(c.hsDb, c.hsHz, c.hsQ);
        break;
    }
    case 9:
        // The limits sit between codes in steps of 0.001: 0 takes the first range, 0.001 the
        // second, 0.002 and up the third.
        if (k < 0.0005f) {
            m_range = 1.5f;
            m_atkMin = 0.01f, m_atkSpan = 135.f, m_relMin = 10.f, m_relSpan = 340.f;
        } else if (k < 0.0015f) {
            m_range = 3.f;
            m_atkMin = 1.f, m_atkSpan = 160.f, m_relMin = 50.f, m_relSpan = 500.f;
        } else {
            m_range = 5.f;
            m_atkMin = 10.f, m_atkSpan = 200.f, m_relMin = 100.f, m_relSpan = 800.f;
        }
        // Ratio and both times were computed from the old range, so they are refreshed from their
        // stored knobs.
        for (int i : {3, 4, 5}) onParameter(i, param(i));
        break;
    case 10: m_limiter.setThreshold(k); break;
    default: break; // 0 is read by the kernel
    }
}

// Values come from the same helpers as onParameter(), so the text matches what is applied. Ratio,
// attack and release texts follow the current range, and the threshold text the current offset.
std::wstring zemaTransformer::paramText(int index, float k) const {
    switch (index) {
    case 0: return k > 0.5f ? L"Rectifier Type: Solid State" : L"Rectifier Type: Tube";
    case 1: return k == 0.f ? L"Rectifier Tube: GZ 34" : L"Rectifier Tube: 5Y3GT";
    case 2: case 7: return wstringWithFormat(L"%1.2fdB", 20.0 * std::log10(double(levelGain(k))));
    case 3: return wstringWithFormat(L"%1.3f", double(std::max(1.f, ratioFor(k))));
    case 4: return wstringWithFormat(L"%1.3fms", double(attackFor(k)) * 1000.0);
    case 5: return wstringWithFormat(L"%1.3fms", double(releaseFor(k)) * 1000.0);
    case 6: return wstringWithFormat(L"%1.2fdB", 20.0 * std::log10(double(thresholdFor(k))));
    case 8: return kColourNames[colourFor(k)];
    default: return Designer::tenths(k);
    }
}

bool zemaTransformer::getRealtimeData(int id, void* data, int size) {
    if (id != 0 || size != 4 || !data) return false;
    // The gain of the last processed sample, before make-up; 1 means no reduction.
    std::memcpy(data, &m_gainFactor, 4);
    return true;
}

void zemaTransformer::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // The band buffers hold kMaxBlockSize samples, so longer calls are sliced; envelope and
        // filter state carries over between slices.
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

void zemaTransformer::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    // Negative or zero: a level 12 dB over the threshold at ratio 4 is turned down by 9 dB.
    const float e = float(1.0 / m_R - 1.0);
    const bool solid = param(0) > 0.5f;
    const float slope = float(1.0 - 1.0 / m_R);
    for (int i = 0; i < n; ++i) {
        // Each glide covers 1% of the remaining distance per sample, at whatever sample rate.
        m_out = float(m_out + (double(m_outTarget) - m_out) * 0.01);
        m_in = float(m_in + (double(m_inTarget) - m_in) * 0.01);
        m_thrSmoothDb = float(m_thrSmoothDb + (double(m_thrDb) - m_thrSmoothDb) * 0.01);
        m_makeupSmoothed = m_makeupSmooth.processSmooth(m_makeup);
        // The input gain comes before the detector, so knob 2 also sets how hard the stage
        // compresses.
        const float x = in[i] * m_in;
        m_env = m_env - m_releaseCoef * m_env;
        const float ax = std::fabs(x);
        // Release has already been applied, so a rising level attacks from the decayed value; a
        // falling one only releases.
        if (ax > m_env) m_env = float(m_env + double(m_attackCoef) * (ax - m_env));
        if (m_env < 1e-30f) m_env = 0.f; // a decayed envelope stays off the subnormal range
        // The floor of -100 dB keeps the logarithm finite on silence.
        const float h = m_env < 1e-5f ? 0.00001f : m_env;
        float g = 1.f;
        if (solid) {
            if (!(h < m_thr)) g = std::pow(h / std::pow(10.f, m_thrSmoothDb / 20.f), e);
        } else {
            const float L = 20.f * std::log10(h);
            m_lastDb = L;
            if (L <= m_kneeLo) {
                g = 1.f;
            } else if (L < m_kneeHi) {
                // Equals -(L - kneeLo)^2 * slope / (2 * width). It is 0 at the lower edge and
                // meets the straight line at the upper one: width 6.25 and ratio 2 give -1.5625 dB
                // there from both formulas.
                m_kneeDb = (m_kneeLo - L) * ((L - m_kneeLo) / m_kneeW * slope * 0.5f);
                g = std::pow(10.f, m_kneeDb / 20.f);
            } else {
                g = std::pow(h / std::pow(10.f, m_thrSmoothDb / 20.f), e);
            }
        }
        m_gainFactor = g;
        out[i] = x * m_rectFactor * g * m_out * m_makeupSmoothed;
    }
    FiltBiquad::vDSP_processCascade({&m_peak, &m_shelf}, out, out, n);
    float* band = m_band.data;
    float* rest = m_rest.data;
    FiltBiquad::vDSP_processCascade({&m_bandHp, &m_bandLp}, out, band, n);
    // Taking the rest by subtraction means that band and rest add up to the input again, up to
    // rounding, whenever the limiter leaves the band unchanged.
    for (int i = 0; i < n; ++i) rest[i] = out[i] - band[i];
    m_limiter.process(band, band, n);
    for (int i = 0; i < n; ++i) out[i] = rest[i] + band[i];
}

OV_REGISTER_FX(zemaTransformer);
