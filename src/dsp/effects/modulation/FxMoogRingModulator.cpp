/*
 * Multiplies a mono signal by a cosine carrier whose frequency is swayed by a slow sine or
 * squared-off wave. Knobs set targets through apply(); process() copies each chunk through the
 * front end into m_work, then computes the LFO, the gliding carrier and the mix sample by sample.
 * Both oscillators derive their phase from a sample counter times the current frequency, and each
 * counter restarts after a full cycle.
 */
#include "dsp/effects/modulation/FxMoogRingModulator.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {
int upperHalf(float v) { return v > 0.5f ? 1 : 0; }
// Differs from upperHalf at exactly 0.5, which counts as HI here but as Square there; process()
// and carrierFor's callers compare the same way.
int fromHalf(float v) { return v >= 0.5f ? 1 : 0; }
const wchar_t* const kWaveText[] = {L"Square", L"Sin"};
const wchar_t* const kRangeText[] = {L"LO", L"HI"};
// Defaults applied 0, 1, 2, 4, 5, 6, 3.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.4f, 0),
    DSPLib::choice(L"1", 0.f, DSPLib::kOffOn, kWaveText, 1, nullptr, upperHalf),
    DSPLib::knob(L"2", 0.f, 2),
    DSPLib::knob(L"3", 0.f, 6),
    DSPLib::knob(L"4", 0.5f, 3),
    DSPLib::choice(L"5", 0.f, DSPLib::kOffOn, kRangeText, 4, nullptr, fromHalf),
    DSPLib::knob(L"6", 0.5f, 5),
};
} // namespace

// Each third of the knob has its own tapered span, and each offset continues where the previous
// span tops out with a taper of 1: 0.6, 2.5 and 20 for the low range, 30, 120 and 1000 for the
// high one.
float FxMoogRingModulator::carrierFor(float k, bool hi) {
    const double kd = k;
    if (kd < 0.333) {
        const float s = modfx::taperP(float(3.0 * kd));
        return hi ? s * 90.f + 30.f : float(double(s) * 1.9 + 0.6);
    }
    if (kd < 0.666) {
        const float s = modfx::taperP(float((kd - 0.333) * 3.0));
        return hi ? s * 880.f + 120.f : float(double(s) * 17.5 + 2.5);
    }
    const float s = modfx::taperP(float((kd - 0.666) * 3.0));
    return hi ? s * 3000.f + 1000.f : s * 60.f + 20.f;
}

float FxMoogRingModulator::lfoRateFor(float k) { return float(double(modfx::taperP(k)) * 24.9 + 0.1); }

FxMoogRingModulator::FxMoogRingModulator() : ParamFx(kParams) {
    FxMoogRingModulator::onSampleRateChanged();
    applyDefaults();
}

void FxMoogRingModulator::onSampleRateChanged() { m_front.design(); }

void FxMoogRingModulator::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0: m_lfoAmount = float(double(k) * 0.4); break;
    case 2: m_lfoRate = lfoRateFor(k); break;
    // Knob to decibels to linear gain: 0 is -5 dB (about 0.56), 0.5 is +2.5 dB (about 1.33) and 1
    // is +10 dB.
    case 3: m_front.setGainTarget(float(std::pow(10.0, double((15.f * k - 5.f) / 20.f)))); break;
    case 4: m_mixTarget = k; break;
    // The carrier target depends on both the range and knob 6, so a range change has to recompute
    // it.
    case 5: apply(6); break;
    case 6: m_carrierTarget = carrierFor(k, param(5) >= 0.5f); break;
    // The wave choice, index 1, needs nothing stored: process() reads it at the start of each
    // block.
    default: break;
    }
}

std::wstring FxMoogRingModulator::paramText(int index, float k) const {
    switch (index) {
    case 1: return k > 0.5f ? L"Sin" : L"Square";
    case 2: {
        const float r = lfoRateFor(k);
        return wstringWithFormat(r < 10.f ? L"%1.2fHz" : L"%1.1fHz", double(r));
    }
    case 5: return k < 0.5f ? L"LO" : L"HI";
    case 6: {
        const float f = carrierFor(k, param(5) >= 0.5f);
        if (f < 10.f) return wstringWithFormat(L"%1.2fHz", double(f));
        if (f < 100.f) return wstringWithFormat(L"%1.1fHz", double(f));
        if (f < 1000.f) return wstringWithFormat(L"%1.0fHz", double(f));
        return wstringWithFormat(L"%1.2fKHz", double(f) / 1000.0);
    }
    default: return wstringWithFormat(L"%1.1f", double(k) * 10.0);
    }
}

// The high-pass memory, both wave counters and the glides at their targets: a run after a reset
// repeats exactly.
void FxMoogRingModulator::reset() {
    m_front.clear();
    m_front.settle();
    m_cC = m_cL = 0;
    m_mix = m_mixTarget;
    m_carrier = m_carrierTarget;
}

void FxMoogRingModulator::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1) return;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::pi + LibCommon::pi;
        const bool sine = param(1) > 0.5f;
        for (int off = 0; off < p.iSamples; off += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, p.iSamples - off);
            // The front end works on a copy: in-place and separate buffers give the same result.
            m_front.process(p.ppIn[0] + off, m_work, n);
            float* o = p.ppOut[0] + off;
            for (int i = 0; i < n; ++i) {
                const float x = m_work[i];
                m_mix = modfx::glideSettle(m_mix, m_mixTarget, 0.01);
                const float R = modfx::clampRate(m_lfoRate, fs);
                float l = std::cos(float(m_cL) * (twoPi * R) / fs);
                // Clipping a cosine of four times the height gives a square with sloped edges: it
                // is flat wherever the cosine is beyond 0.25 either way.
                if (!sine) l = std::clamp(4.f * l, -1.f, 1.f);
                ++m_cL;
                if (float(m_cL) * R >= fs) m_cL = 0;
                // With m_lfoAmount at its maximum of 0.4, a target of 100 Hz swings between 60 and
                // 140 Hz.
                const float target = (l * m_lfoAmount + 1.f) * m_carrierTarget;
                // Lands on a steady target instead of stalling ulps short, so a carrier that
                // divides the rate keeps its whole-sample period.
                const float c = modfx::glide(m_carrier, target, 0.01);
                m_carrier = std::fabs(target - c) <= 1e-5f * target ? target : c;
                // Stays between a small positive value and half the sample rate, so the counter
                // can always complete a cycle.
                const float F = std::clamp(m_carrier, 0.001f, fs * 0.5f);
                const float carrier = std::cos(float(m_cC) * twoPi * F / fs);
                ++m_cC;
                if (float(m_cC) * F >= fs) m_cC = 0;
                // The dry part is x after the front end, so its filtering and gain are heard even
                // with the mix at 0.
                o[i] = m_mix * x * carrier + (1.f - m_mix) * x;
            }
        }
    });
}

OV_REGISTER_FX(FxMoogRingModulator);
