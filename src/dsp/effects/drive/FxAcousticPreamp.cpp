/*
 * Turns knob values into filter settings and gains, then runs each block through them in place.
 * Knob changes reach applyKnob, which redesigns filters at once but stores the output level and
 * compressor threshold as targets that kernel approaches sample by sample. The compressor follows
 * the equaliser and comes before the output level, so turning the output up does not change how
 * hard it works. The meter reads the finished signal and hands its peak to getRealtimeData through
 * one atomic float.
 */
#include "dsp/effects/drive/FxAcousticPreamp.h"

#include <cmath>

#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kPadLabels[] = {L"OFF", L"-20dB"};
const wchar_t* const kPolarityLabels[] = {L"Normal", L"Inverse"};
const wchar_t* const kLowCutLabels[] = {L"Low-cut", L"Low-mid-cut", L"Flat"};
const float kLowCutValues[] = {0.f, 0.5f, 1.f};
// Compares in double: 0.66f widens to just above 0.66 and gives 2, while 0.33f gives 1. Both the
// knob's text and the filter choice in applyKnob use this, so they agree.
int decodeLowCut(float v) { return double(v) > 0.66 ? 2 : (double(v) >= 0.33 ? 1 : 0); }
} // namespace

FxAcousticPreamp::FxAcousticPreamp() : DriveFxBase(11) {
    TubeCurve::setRationalBias(m_curve, 1.4125376f);
    m_drive.setType(3);
    m_specs[3] = DSPLib::choice(L"3", 0.f, DSPLib::kOffOn, kPadLabels);
    m_specs[4] = DSPLib::choice(L"4", 0.f, DSPLib::kOffOn, kPolarityLabels);
    m_specs[9] = DSPLib::choice(L"9", 0.f, kLowCutValues, kLowCutLabels, 0, nullptr, decodeLowCut);
    applyDefaults({{0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {3, 0.f}, {4, 0.f}, {5, 0.5f}, {6, 0.6f}, {9, 0.f}, {8, 0.f}, {7, 0.f}});
    onSampleRateChanged();
    applyAgain({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

void FxAcousticPreamp::onSampleRateChanged() {
    m_dc1.DCBlockSet(0.997f);
    m_dc2.DCBlockSet(0.997f);
    const double rate = LibCommon::sampleRate;
    m_attack = float(1.0 - std::exp(-1.0 / (0.1 * rate)));
    m_release = float(1.0 - std::exp(-1.0 / (0.5 * rate)));
}

// Signal memories restart; the smoothed threshold and output level keep gliding.
void FxAcousticPreamp::reset() {
    // Sends one zero sample through the biased curve to learn its resting output, then primes the
    // second blocker with it so that silence does not begin with a step.
    float rest = 0.f;
    m_curve.vDSP_rationalBiasProcess(&rest, &rest, 1);
    m_dc1.clearState();
    primeRest(m_dc2, rest, true);
    for (FiltBiquad* f : {&m_brilliance, &m_lowCut, &m_low, &m_mid, &m_high}) f->clearState();
    m_env = 0.f;
    m_levelDb = -96.f;
    m_meterCount = 0;
    m_meterPeak = 0.f;
}

bool FxAcousticPreamp::getRealtimeData(int id, void* dst, int size) {
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    // Relaxed order is enough because this one float is the whole message. The negated test below
    // also turns a NaN into -20.
    const float db = m_meterDb.load(std::memory_order_relaxed);
    *static_cast<float*>(dst) = !(db > -20.f) ? -20.f : (db > 3.f ? 3.f : db); // a silent window is -inf
    return true;
}

void FxAcousticPreamp::applyKnob(int index, float v) {
    const float eqDb = 24.f * v - 12.f;
    switch (index) {
    case 0: m_low.setLS(eqDb, 100.f, 4.f); break;
    case 1: m_mid.setPK(eqDb, 400.f, 0.7f); break;
    case 2: m_high.setHS(eqDb, 2000.f, 4.f); break;
    case 3: m_pad = v >= 0.5f ? 0.1f : 1.f; break;
    case 4: m_polarity = v >= 0.5f ? -1.f : 1.f; break;
    case 5: m_outTarget = Zede2Laws::dbToGain(eqDb); break;
    case 6: m_drive.setKnob(v); break;
    case 7:
        // At v = 0 the ratio is 1, so the slope in kernel is 0 and the gain stays 1. At v = 0.5
        // the threshold is -9.5 dB and the ratio 3.
        m_threshold = 6.f - 31.f * v;
        m_ratio = 1.f + 4.f * v;
        break;
    case 8: m_brilliance.setHS(6.f * v, 1500.f, 2.f); break;
    case 9:
        switch (decodeLowCut(v)) {
        case 2: m_lowCut.setHP(0.f, 22.f, 0.7f); break;
        case 1: m_lowCut.setHP(0.f, 200.f, 2.f); break;
        default: m_lowCut.setHP(0.f, 200.f, 0.7f); break;
        }
        break;
    default: break; // knob 10 acts on nothing
    }
}

void FxAcousticPreamp::kernel(const float* in, float* out, int n) {
    const float k = m_pad * m_polarity;
    for (int i = 0; i < n; ++i) out[i] = in[i] * k;
    m_brilliance.vDSP_process(out, out, n);
    m_drive.process(out, out, unsigned(n));
    m_dc1.DCBlockProcess(out, out, n);
    m_curve.vDSP_rationalBiasProcess(out, out, n);
    m_dc2.DCBlockProcess(out, out, n);
    for (FiltBiquad* f : {&m_lowCut, &m_low, &m_mid, &m_high}) f->vDSP_process(out, out, n);

    const int window = int(0.05 * double(LibCommon::sampleRate));
    const float slope = 1.f / m_ratio - 1.f;
    for (int i = 0; i < n; ++i) {
        float x = out[i];
        m_thresholdSmooth = Zede2Laws::smoothPrecise(m_thresholdSmooth, m_threshold, 0.01);
        // The release runs on every sample, including rising ones, so a constant level of 1
        // settles near 0.83 rather than 1.
        m_env -= m_release * m_env;
        const float ax = std::fabs(x);
        if (ax > m_env) m_env += m_attack * (ax - m_env);
        m_levelDb = m_env < 0.00001f ? -100.f : 20.f * std::log10(m_env);
        // With a settled threshold of -9.5 dB and ratio 3, a level of -3.5 dB gives 6 * (-2/3) =
        // -4 dB, a gain of about 0.63.
        m_reductionDb = m_threshold > m_levelDb ? 0.f : (m_levelDb - m_thresholdSmooth) * slope;
        m_gain = std::pow(10.f, m_reductionDb / 20.f);
        x *= m_gain;
        m_out = Zede2Laws::smoothPrecise(m_out, m_outTarget, 0.01);
        x *= m_out;
        out[i] = x;
        if (m_meterCount < window) {
            m_meterPeak = std::max(m_meterPeak, std::fabs(x));
            ++m_meterCount;
        } else {
            m_meterDb.store(20.f * std::log10(m_meterPeak), std::memory_order_relaxed);
            m_meterCount = 0;
            m_meterPeak = 0.f;
        }
    }
}

OV_REGISTER_FX(FxAcousticPreamp);
