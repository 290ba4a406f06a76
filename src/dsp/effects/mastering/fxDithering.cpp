/*
 * Limits the first channel to a ceiling, optionally adds dither noise, and copies the result to
 * the other channels. apply() turns knob values into levels, coefficients and dither settings;
 * kernel() runs the envelope, gain reduction, ceiling and meters for each sample, then hands the
 * finished block to DitheringDSP. The audio side publishes its gain-reduction values through
 * relaxed atomics, which getRealtimeData() reads. Input depth, output depth and dither bits
 * together set the noise range, so passDepths() sends all three.
 */
#include "dsp/effects/mastering/fxDithering.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void DitheringDSP::ClearSampleQueue() {
    std::fill(std::begin(m_e), std::end(m_e), 0.f);
    std::fill(std::begin(m_s), std::end(m_s), 0.f);
}

void DitheringDSP::restart() {
    m_rand.setSeed(m_seed);
    ClearSampleQueue();
}

void DitheringDSP::SetDitherBit(int bits) {
    if (bits != 1 && bits != 2) return;
    // The noise is sized to the bits being dropped. From 24 to 16 bits with 1 dither bit the power
    // is 9 and the range 512; with nothing dropped it is just the dither bits.
    m_power = m_inBits <= m_outBits ? bits : m_inBits - m_outBits + bits;
    m_range = 1 << std::clamp(m_power, 0, 30);
}

float DitheringDSP::NoiseGeneration() {
    const int R = m_range;
    // No noise and no draw for an empty range, and none for dither type 0 (centring nothing
    // would add a constant offset to every sample).
    if (R <= 0 || m_type == None) return 0.f;
    const uint32_t r = uint32_t(R);
    int a;
    switch (m_type) {
    case Rectangular: a = int(draw() % r); break;
    // Averaging two draws favours the middle of the range and still stays within 0 to R - 1; the
    // twelve draws below come close to a bell curve.
    case Triangular: a = int((draw() % r + draw() % r) / 2u); break;
    case Gaussian: {
        uint32_t sum = 0;
        for (int i = 0; i < 12; ++i) sum += draw() % r;
        a = int(sum / 12u);
        break;
    }
    default: a = 0; break;
    }
    // Centres the draw and scales it to the input word's full scale: a range of 512 at 24 bits
    // gives -256 to 255 over 8388608, about one 16-bit step either way.
    const float value = float(a - R / 2) / float(1 << (m_inBits - 1 > 0 ? m_inBits - 1 : 0));
    return ApplyNoiseShaping(value);
}

// Filters the noise by its own past values. m_e holds unshaped values, newest first, and m_s the
// shaped outputs, which only NyquistWeighted feeds back. NoShaping returns early and leaves both
// histories alone.
float DitheringDSP::ApplyNoiseShaping(float v) {
    const float* e = m_e - 1; // e[1] is the newest previous value
    float out;
    switch (m_shaping) {
    case HighPass: out = v - 0.95f * e[1]; break;
    case NyquistWeighted: {
        const float* s = m_s - 1;
        out = e[1] - 1.1474f * e[2] + 0.5383f * e[3] - 0.352f * e[4] + 0.3475f * e[5] - 1.0587f * s[1] -
              0.0676f * s[2] + 0.6054f * s[3] + 0.2738f * s[4];
        std::memmove(m_s + 1, m_s, sizeof(float) * (kHistory - 1));
        m_s[0] = out;
        break;
    }
    case Psych5:
        out = v - (2.033f * e[1] - 2.165f * e[2] + 1.959f * e[3] - 1.59f * e[4] + 0.6149f * e[5]);
        break;
    case Psych9:
        out = v - (2.847f * e[1] - 4.685f * e[2] + 6.214f * e[3] - 7.184f * e[4] + 6.639f * e[5] - 5.032f * e[6] +
                   3.263f * e[7] - 1.632f * e[8] + 0.4191f * e[9]);
        break;
    default: return v;
    }
    std::memmove(m_e + 1, m_e, sizeof(float) * (kHistory - 1));
    m_e[0] = v;
    return out;
}

void DitheringDSP::process(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] + NoiseGeneration();
}

// ---------------------------------------------------------------------------------------------

namespace {
// Defaults applied in the order 0, 1, 2, 3, 4, 7, 6, then the output depth; the meter ids and
// the spare knobs are stored and do nothing.
const DSPLib::ParamSpec kTable[fxDithering::kParams] = {
    DSPLib::knob(L"0", 1.f, 0),   DSPLib::knob(L"1", 1.f, 1),  DSPLib::knob(L"2", 1.f, 2), DSPLib::knob(L"3", 0.f, 3),
    DSPLib::knob(L"4", 0.f, 4),   DSPLib::knob(L"5", 0.002f, 7), DSPLib::knob(L"6", 0.f, 6), DSPLib::knob(L"7", 0.f, 5),
    DSPLib::knob(L"8", 0.f, 8),   DSPLib::knob(L"9", 0.f, 8),  DSPLib::knob(L"10", 0.f, 8), DSPLib::knob(L"11", 0.f, 8),
    DSPLib::knob(L"12", 0.f, 8),
};
} // namespace

fxDithering::fxDithering() : ParamFx(kTable), m_dither(DSPLib::ChannelScope::nextSource()) {
    onSampleRateChanged();
    applyDefaults();
    reset();
}

// The knob carries codes, not a range: 0.001 is rectangular, 0.002 triangular and anything else no
// dither. Gaussian has no code.
int fxDithering::FloatToDitherTyoe(float v) {
    const int c = Mastering::exactChoice(v, 3);
    return c == 1 ? DitheringDSP::Rectangular : (c == 2 ? DitheringDSP::Triangular : DitheringDSP::None);
}

int fxDithering::FloatToBitDepth(float v) {
    static constexpr int kDepths[5] = {8, 12, 16, 20, 24};
    const int c = Mastering::exactChoice(v, 5);
    return c < 0 ? 16 : kDepths[c];
}

int fxDithering::FloatToNoiseShapingType(float v) {
    const int c = Mastering::exactChoice(v, 5);
    return c < 0 ? DitheringDSP::NoShaping : c;
}

// The limiter's output for a 0 dB input is lifted to the ceiling. With a threshold of -20 and a
// ceiling of 0 that output is -20 + 20/1000 = -19.98 dB, so the gain is 10^(19.98/20), about 9.98.
float fxDithering::calculateMakeupGain() const {
    const float t = m_thresholdDb;
    return std::pow(10.f, (m_ceilingDb - (t + (0.f - t) / kRatio)) / 20.f);
}


void fxDithering::passDepths() {
    // The depths go first, since SetDitherBit() computes the range from them.
    m_dither.SetInOutBitDepth(kInputBits, m_outBits);
    m_dither.SetDitherBit(m_ditherBits);
}

void fxDithering::apply(int index, float v) {
    switch (index) {
    case 0:
        m_thresholdDb = -30.f * (1.f - v);
        m_makeup = m_makeupTarget = calculateMakeupGain();
        break;
    case 1:
        m_ceilingDb = -30.f * (1.f - v);
        m_ceiling = std::pow(10.f, m_ceilingDb / 20.f);
        m_makeup = m_makeupTarget = calculateMakeupGain();
        break;
    case 2:
        m_releaseMs = v * 999.99f + 0.01f;
        m_releaseCoef = DynLaw::timeCoef(m_releaseMs / 1000.f, LibCommon::sampleRate);
        break;
    case 3: m_ditherOn = v > 0.5f; break;
    case 4: m_dither.SetDitherType(FloatToDitherTyoe(v)); break;
    case 5:
        m_outBits = FloatToBitDepth(v);
        passDepths();
        break;
    case 6:
        m_ditherBits = v == 0.f ? 1 : 2;
        passDepths();
        break;
    case 7: m_dither.SetNoiseShaping(FloatToNoiseShapingType(v)); break;
    case 11: passDepths(); break;
    default: break;
    }
}

// Both time constants follow the rate (a 10 us attack, the release knob).
void fxDithering::onSampleRateChanged() {
    m_attackCoef = DynLaw::timeCoef(0.00001, LibCommon::sampleRate);
    apply(2, param(2));
}

void fxDithering::reset() {
    m_env.reset();
    m_makeup = m_makeupTarget;
    m_inMeter.reset();
    m_outMeter.reset();
    m_windowCount = 0;
    m_firstWindowDone = false;
    m_windowLowestGain = 0.f;
    m_lowestInProgress.store(0.f, std::memory_order_relaxed);
    m_shownReduction.store(0.f, std::memory_order_relaxed);
    m_metersLive.store(false, std::memory_order_relaxed);
    m_dither.restart();
}

void fxDithering::kernel(const float* in, float* out, int n) {
    const float rate = LibCommon::sampleRate;
    const float window = WindowMeter::kWindowSeconds * rate;
    const double slope = 1.0 / double(kRatio) - 1.0;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const float env = m_env.step(x, m_attackCoef, m_releaseCoef);
        const float L = DynLaw::levelDb(env, -200.f);
        float g = 0.f;
        // A level 10 dB over the threshold gives 10 * -0.999 = -9.99 dB, so it ends just 0.01 dB
        // above the threshold.
        if (L > m_thresholdDb) g = float((double(L) - double(m_thresholdDb)) * slope);
        const float gain = std::pow(10.f, g / 20.f);
        float y = gain * x * m_makeup;
        const float ay = std::fabs(y);
        // The make-up gain is pulled down to the value that lands this sample on the ceiling, and
        // later samples start from that lower gain. gain * x can't be zero here, since y would
        // then be zero and below the ceiling.
        if (ay > m_ceiling) {
            m_makeup = m_ceiling / std::fabs(gain * x);
            y = std::copysign(m_ceiling, y);
        } else if (ay < m_ceiling && m_makeup < m_makeupTarget) {
            // Each sample regains 1/rate of the gap, a time constant of about one second at any
            // rate.
            m_makeup += (m_makeupTarget - m_makeup) / rate;
        }
        out[i] = y;

        m_inMeter.push(x);
        m_outMeter.push(y);
        if (float(m_windowCount) < window) {
            m_windowLowestGain = std::min(m_windowLowestGain, g);
            ++m_windowCount;
        } else {
            const float shown = m_shownReduction.load(std::memory_order_relaxed);
            // A deeper reduction shows at once; a shallower one moves a fifth of the way per
            // window, such as from -10 to -8 dB when the last window had none.
            const float next = m_windowLowestGain < shown ? m_windowLowestGain : shown + 0.2f * (m_windowLowestGain - shown);
            m_shownReduction.store(next, std::memory_order_relaxed);
            m_windowLowestGain = 0.f;
            m_windowCount = 0;
            m_metersLive.store(true, std::memory_order_relaxed);
        }
    }
    m_lowestInProgress.store(m_windowLowestGain, std::memory_order_relaxed);
    // Dither comes after limiting and metering, so the output meter reads the signal without the
    // noise.
    if (m_ditherOn) m_dither.process(out, out, n);
}

void fxDithering::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels > 0) kernel(p.ppIn[0], p.ppOut[0], p.iSamples);
        for (int c = 1; c < p.iChannels; ++c)
            std::memcpy(p.ppOut[c], p.ppOut[0], sizeof(float) * size_t(p.iSamples));
    });
}

bool fxDithering::getRealtimeData(int id, void* dst, int size) {
    if (!dst || size < 4) return false;
    // Until the first window has finished the peaks read fixed resting values, -20 for the input
    // and 0 for the output.
    const bool live = m_metersLive.load(std::memory_order_relaxed);
    float v;
    switch (id) {
    case 8: v = live ? m_inMeter.levelDb(-200.f) : -20.f; break;
    case 9: v = live ? m_outMeter.levelDb(-200.f) : 0.f; break;
    case 10: v = m_shownReduction.load(std::memory_order_relaxed); break;
    case 12: v = m_lowestInProgress.load(std::memory_order_relaxed); break;
    default: return false;
    }
    std::memcpy(dst, &v, sizeof v);
    return true;
}

std::wstring fxDithering::paramText(int index, float v) const {
    switch (index) {
    case 0: return wstringWithFormat(L"%1.1f", double(-30.f * (1.f - v)));
    case 1: return wstringWithFormat(L"%1.1f", double(-30.f * (1.f - v)));
    case 2: return wstringWithFormat(L"%1.2fms", double(v * 999.99f + 0.01f));
    default: return L"";
    }
}

OV_REGISTER_FX(fxDithering);
