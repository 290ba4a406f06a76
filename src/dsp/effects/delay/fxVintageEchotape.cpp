/*
 * Runs a one-channel tape echo: the low-passed input is band-limited and written to a circular
 * line, and the tap read from it is filtered, scaled and written back with the next sample. Knobs
 * set gains and a target delay, and the kernel glides the actual delay toward that target plus a
 * random offset. Line length comes first, then filters, then knobs, both at construction and on a
 * rate change.
 */
#include "dsp/effects/delay/fxVintageEchotape.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr uint32_t kJitterSeed = 0x7A9Eu;

// Complex gain of the filter at z1, which is z to the minus one; the leading denominator
// coefficient is taken as 1.
std::complex<double> biquadAt(const FiltBiquad& b, std::complex<double> z1) {
    const std::complex<double> z2 = z1 * z1;
    return (double(b.getB0()) + double(b.getB1()) * z1 + double(b.getB2()) * z2) / (1.0 + double(b.getA1()) * z1 + double(b.getA2()) * z2);
}

// Time, feedback, mix, free-time switch; first applied 1, 2, 0, 3.
int freeItem(float v) { return v > 0.5f ? 1 : 0; }
const DSPLib::ParamSpec kParams[fxVintageEchotape::kNumKnobs] = {
    DSPLib::knob(L"0", 0.54f, 2), DSPLib::knob(L"1", 0.6f, 0), DSPLib::knob(L"2", 0.5f, 1),
    DSPLib::choice(L"3", 1.f, DSPLib::kOffOn, {}, 3, nullptr, freeItem),
};

} // namespace

fxVintageEchotape::fxVintageEchotape() : ParamFx(kParams) {
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, m_line.count);
    m_x.resizeTo(DSPLib::kMaxBlockSize);
    m_random.seed(kJitterSeed);
    // Must precede the defaults: the feedback knob measures these filters' peak, just as the time
    // knob needs the line length set above.
    designFilters();
    applyDefaults();
    onSampleRateChanged();
}

void fxVintageEchotape::designFilters() {
    m_inLP.setLP(0.f, 14000.f, 0.3f);
    m_tapeHP.setHP(0.f, 100.f, 0.5f);
    m_tapeLP.setLP(0.f, 5000.f, 1.f);
    m_fbLP.setLP(0.f, 2000.f, 0.38f);
    m_fbHP.setHP(0.f, 200.f, 0.7f);
}

float fxVintageEchotape::targetFor(float v) const {
    const float rate = dspRate();
    // With the switch on, 0.54 gives 524.5 ms, about 23130 samples at 44.1 kHz.
    const float t = freeTime() ? float(double(rate) * double(925.f * v + 25.f) * 0.001) : DelayFx::tempoSamples(v, m_fBpm, rate);
    // The 30 samples held back leave room for the jitter that the kernel adds on top of the
    // target.
    return DelayFx::limitDelay(t, m_iLineLen - 30);
}

void fxVintageEchotape::applyKnob(int index, float v) {
    const float rate = dspRate();
    switch (index) {
    case 0: m_fTarget = targetFor(v); break;
    case 1: {
        const double x = v;
        // The curve gives about 0.881 at 0.6 but about 1.126 at full knob, so the upper end
        // depends on the cap below.
        const float fb = float(2.1152706 * x - 1.8343599 * x * x + 0.94106282 * x * x * x - 0.22107451 * x * x * x * x) * 1.125f;
        // The repeat filters peak below unity, but not by the same margin at every rate:
        // keep the loop below unity, since nothing clips in it.
        double peak = 0.0;
        const double r = rate;
        for (int k = 0; k <= 300; ++k) {
            const double f = 10.0 * std::pow(r * 0.5 / 10.0, k / 300.0);
            const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * std::min(f, r * 0.5) / r);
            peak = std::max(peak, std::abs(biquadAt(m_fbLP, z1) * biquadAt(m_fbHP, z1)));
        }
        m_fFeedback = std::min(fb, float(double(DelayFx::kMaxLinearFeedback) / std::max(peak, 1e-6)));
        break;
    }
    case 2:
        m_fDry = 1.f;
        // Rises linearly up to 0.7 and then holds, so 0.5 gives about 0.643; the dry level does
        // not fall in exchange.
        m_fWet = float(double(v) < 0.7 ? 0.9 * double(v) / 0.7 : 0.9);
        break;
    case 3:
        m_fSwitch = v;
        // The switch changes what the time knob's value means, so the target is worked out again
        // from the same value.
        applyKnob(0, param(0));
        break;
    default: break;
    }
}

// The time shows what the knob gives (the delay it sets, in ms, or its tempo division).
std::wstring fxVintageEchotape::paramText(int index, float v) const {
    if (index == 0)
        return freeTime() ? wstringWithFormat(L"%1.0fms", double(targetFor(v) / dspRate() * 1000.f)) : DelayBPM::getBPMName(v);
    if (index == 3) return v > 0.5f ? L"ON" : L"OFF";
    return ParamFx::paramText(index, v);
}

void fxVintageEchotape::reset() {
    m_line.clear();
    m_fFb = 0.f;
    // The input low-pass and the jitter sequence restart too, so a power cycle always sounds
    // the same.
    for (auto* f : {&m_inLP, &m_tapeHP, &m_tapeLP, &m_fbLP, &m_fbHP}) f->clearBuffer();
    m_random.seed(kJitterSeed);
    m_iGrid = 0;
}

void fxVintageEchotape::onSampleRateChanged() {
    const float rate = LibCommon::sampleRate;
    LineSizing::resizeForRate(m_line, m_iLineLen, m_iWrite, max_dly_time_sec, rate);
    designFilters();
    for (int i : {1, 2, 0, 3}) applyKnob(i, param(i));
}

void fxVintageEchotape::onBpmChanged() {
    m_line.clear();
    applyKnob(0, param(0));
    // Jumps to the new target instead of gliding, which would sweep the pitch; the line was
    // emptied first.
    m_dDelay = m_fTarget;
}

void fxVintageEchotape::kernel(const float* in, float* out, int n) {
    // Drawn only at the start of a grid period and held through it, so host block length does not
    // affect the sequence.
    if (m_iGrid == 0) m_fJitter = 8.82f + (22.05f - 8.82f) * m_random.next();
    m_iGrid = (m_iGrid + n) % DelayFx::kWobblePeriod;
    // The 14 kHz low-pass goes into scratch: the caller's input stays as it was.
    float* x = m_x.data;
    m_inLP.process(in, x, n);
    const int L = m_iLineLen;
    float* line = m_line.data;
    for (int i = 0; i < n; ++i) {
        // Covers 1/20000 of the remaining distance per sample, a time constant of about 0.45 s at
        // 44.1 kHz.
        m_dDelay += (double(m_fTarget) + double(m_fJitter) - m_dDelay) * 0.00005;
        if (std::fabs(double(m_fTarget) - m_dDelay) < 0.00001) m_dDelay = m_fTarget;
        const float a = m_tapeLP.tick(m_tapeHP.tick(x[i]));
        // m_fFb still holds the tap read for the previous sample, so every trip round the loop
        // passes both repeat filters again.
        m_fFb = DelayFx::flush(m_fbHP.tick(m_fbLP.tick(m_fFb)));
        line[m_iWrite] = m_fFeedback * m_fFb + a;
        if (++m_iWrite >= L) m_iWrite = 0;
        const float y = DelayFx::readInterp(line, L, m_iWrite, std::clamp(m_dDelay, 1.0, double(L - 2)));
        m_fFb = y;
        out[i] = m_fDry * x[i] + m_fWet * DelayFx::flush(y);
    }
}

void fxVintageEchotape::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        int pos = 0;
        while (pos < samples) {
            // A piece never crosses a grid boundary, because the kernel tests for a new draw only
            // at its start: with 10 samples left in the period, a 100-sample block begins with a
            // piece of 10.
            const int n = std::min({samples - pos, DelayFx::kWobblePeriod - m_iGrid, DSPLib::kMaxBlockSize});
            kernel(in[0] + pos, out[0] + pos, n);
            pos += n;
        }
    });
}

OV_REGISTER_FX(fxVintageEchotape);
