/*
 * Filters one channel through a chain of FIR filters, one per band, and copies the result to the
 * other channels. Each band's taps are made by running an impulse through a biquad, placing the
 * response so that it starts at the middle tap, and windowing it. Design changes build new taps in
 * a pending buffer and raise a flag; kernel() takes up flags and taps at the start of a block, so
 * after construction the running filters are changed only there.
 */
#include "dsp/effects/mastering/fxLinearPhaseEQ.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

void LinearPhaseFilter::GenerateBiQuadkFilterParam() {
    const float A = std::sqrt(std::pow(10.f, m_gain / 20.f));
    // m_freq is a fraction of the sample rate, so 1000 Hz at 48000 Hz arrives as about 0.0208.
    const float w = 2.f * LibCommon::pi * m_freq;
    const float alpha = std::sin(w) / (2.f * m_q);
    const float c = std::cos(w);
    const float sA = std::sqrt(A);
    switch (m_type) {
    case Peaking:
        b0 = 1.f + alpha * A, b1 = -2.f * c, b2 = 1.f - alpha * A;
        a0 = 1.f + alpha / A, a1 = -2.f * c, a2 = 1.f - alpha / A;
        break;
    case LowShelf:
        b0 = A * ((A + 1.f) - (A - 1.f) * c + 2.f * sA * alpha);
        b1 = 2.f * A * ((A - 1.f) - (A + 1.f) * c);
        b2 = A * ((A + 1.f) - (A - 1.f) * c - 2.f * sA * alpha);
        a0 = (A + 1.f) + (A - 1.f) * c + 2.f * sA * alpha;
        a1 = -2.f * ((A - 1.f) + (A + 1.f) * c);
        a2 = (A + 1.f) + (A - 1.f) * c - 2.f * sA * alpha;
        break;
    case HighShelf:
        b0 = A * ((A + 1.f) + (A - 1.f) * c + 2.f * sA * alpha);
        b1 = -2.f * A * ((A - 1.f) + (A + 1.f) * c);
        b2 = A * ((A + 1.f) + (A - 1.f) * c - 2.f * sA * alpha);
        a0 = (A + 1.f) - (A - 1.f) * c + 2.f * sA * alpha;
        a1 = 2.f * ((A - 1.f) - (A + 1.f) * c);
        a2 = (A + 1.f) - (A - 1.f) * c - 2.f * sA * alpha;
        break;
    case LowPass:
        b0 = (1.f - c) / 2.f, b1 = 1.f - c, b2 = (1.f - c) / 2.f;
        a0 = 1.f + alpha, a1 = -2.f * c, a2 = 1.f - alpha;
        break;
    case HighPass:
        b0 = (1.f + c) / 2.f, b1 = -(1.f + c), b2 = (1.f + c) / 2.f;
        a0 = 1.f + alpha, a1 = -2.f * c, a2 = 1.f - alpha;
        break;
    default: break; // keeps the last design
    }
}

void LinearPhaseFilter::GenerateFIRFilter() {
    // Coefficients kept from an earlier pass already have an a0 of 1 and are not divided again. A
    // zero a0 is left alone to avoid dividing by it.
    if (a0 != 0.f && a0 != 1.f) {
        a1 /= a0, a2 /= a0, b0 /= a0, b1 /= a0, b2 /= a0;
        a0 = 1.f;
    }
    float y[kResponse];
    float x1 = 0.f, x2 = 0.f, y1 = 0.f, y2 = 0.f;
    for (int i = 0; i < kResponse; ++i) {
        const float x = i == 0 ? 1.f : 0.f;
        float v = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // A response that has run away (a design outside the stable range) is cut short.
        if (!std::isfinite(v) || std::fabs(v) > 1e6f) v = 0.f;
        y[i] = v;
        x2 = x1, x1 = x, y2 = y1, y1 = v;
    }
    const int N = int(m_taps.size());
    if (N <= 0) return;
    const int c = (N - 1) / 2;
    float frame[kResponse];
    // The response is rotated, so its end wraps to the front. With 8 response samples and 5 taps,
    // c is 2: y[0] lands on tap 2, while y[6] and y[7] land on taps 0 and 1.
    for (int j = 0; j < kResponse; ++j) frame[(j + c) % kResponse] = y[j];
    const int count = std::min(N, kResponse);
    for (int j = 0; j < count; ++j) {
        // Hamming window: 0.08 at both ends and 1 in the middle of an odd length, where the
        // response starts. A single tap would divide by zero, so it gets 1.
        const double w = N > 1 ? 0.54 - 0.46 * std::cos(2.0 * M_PI * double(j) / double(N - 1)) : 1.0;
        m_taps[size_t(j)] = float(w * double(frame[j]));
    }
}

void LinearPhaseFilter::GenerateFilterParam() {
    GenerateBiQuadkFilterParam();
    GenerateFIRFilter();
}

namespace {
constexpr int kChunk = DSPLib::kMaxBlockSize;
constexpr float kBandDefaults[5] = {0.f, 0.001f, 0.f, 0.f, 0.707f};

// A value that is not an exact code becomes None, for which the band keeps its last design.
int filterTypeOf(float v) {
    switch (Mastering::exactChoice(v, 5)) {
    case 0: return LinearPhaseFilter::Peaking;
    case 1: return LinearPhaseFilter::LowShelf;
    case 2: return LinearPhaseFilter::HighShelf;
    case 3: return LinearPhaseFilter::LowPass;
    case 4: return LinearPhaseFilter::HighPass;
    default: return LinearPhaseFilter::None;
    }
}
// Five knobs per band: on, type, frequency (Hz), gain (dB), Q.
struct Table {
    wchar_t names[fxLinearPhaseEQ::kParams][4] = {};
    DSPLib::ParamSpec rows[fxLinearPhaseEQ::kParams];
    Table() {
        for (int i = 0; i < fxLinearPhaseEQ::kParams; ++i) {
            swprintf(names[i], 4, L"%d", i);
            DSPLib::ParamSpec& s = rows[i];
            s = DSPLib::knob(names[i], kBandDefaults[i % 5]);
            switch (i % 5) {
            case 2: s.hi = Mastering::maxStoredHz(); break;
            case 3: s.lo = -fxLinearPhaseEQ::kMaxGainDb, s.hi = fxLinearPhaseEQ::kMaxGainDb; break;
            case 4: s.lo = fxLinearPhaseEQ::kMinQ, s.hi = fxLinearPhaseEQ::kMaxQ; break;
            default: break;
            }
        }
    }
};
const Table& table() {
    static const Table t;
    return t;
}
} // namespace

fxLinearPhaseEQ::fxLinearPhaseEQ() : ParamFx(table().rows) {
    for (auto& b : m_bands) {
        // Lengths are set before the knobs are applied, because redesign() copies all taps into
        // pending without checking its size.
        b.design.SetFilterCoefLength(kTaps);
        b.fir.SetFIRLength(kTaps);
        b.pending.assign(kTaps, 0.f);
    }
    applyDefaults();
}

void fxLinearPhaseEQ::apply(int index, float v) {
    const int b = index / 5;
    Band& band = m_bands[b];
    switch (index % 5) {
    case 0:
        band.on = v > 0.5f;
        // Each write of the switch asks for a cleared history, so a band doesn't start with old
        // samples. The taps don't depend on the switch, so there is no redesign.
        band.clearRequested.store(true, std::memory_order_release);
        return;
    case 1: band.design.SetFilterType(filterTypeOf(v)); break;
    case 2: break;
    case 3: band.design.SetDBGain(v); break;
    case 4: band.design.SetQ(v); break;
    }
    redesign(b);
}

void fxLinearPhaseEQ::redesign(int b) {
    Band& band = m_bands[b];
    // The corner in hertz holds at every rate; it never reaches half the rate.
    const float rate = LibCommon::sampleRate;
    band.design.SetSampleRate(rate);
    // The limit acts on the design only and the knob keeps its value: 20000 Hz at 44100 Hz is
    // 0.4535 and is designed at 0.45.
    band.design.SetFreq(std::min(param(5 * b + 2) / rate, 0.45f));
    band.design.GenerateFilterParam();
    std::copy(band.design.taps().begin(), band.design.taps().end(), band.pending.begin());
    // The flag goes up only after the copy; its release pairs with the acquire in kernel(), so a
    // raised flag means the copied taps are visible.
    band.tapsReady.store(true, std::memory_order_release);
}

void fxLinearPhaseEQ::onSampleRateChanged() {
    for (int b = 0; b < kBands; ++b) redesign(b);
}

void fxLinearPhaseEQ::reset() {
    for (auto& b : m_bands) b.clearRequested.store(true, std::memory_order_release);
}

int fxLinearPhaseEQ::bandsOn() const {
    int n = 0;
    for (const auto& b : m_bands) n += b.on ? 1 : 0;
    return n;
}

void fxLinearPhaseEQ::kernel(float* io, int n) {
    for (auto& b : m_bands) {
        // Flags are served for bands that are off too, so a band switched on later already has its
        // current taps.
        if (b.tapsReady.exchange(false, std::memory_order_acquire)) b.fir.SetFIRCoef(b.pending.data());
        if (b.clearRequested.exchange(false, std::memory_order_acquire)) b.fir.clearHistory();
        if (b.on) b.fir.Process(io, io, n);
    }
}

void fxLinearPhaseEQ::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        for (int c = 0; c < p.iChannels; ++c) {
            // memcpy must not get overlapping buffers, so in-place channels are skipped; the
            // filtering then happens in the output.
            if (p.ppOut[c] != p.ppIn[c]) std::memcpy(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(p.iSamples));
        }
        if (p.iChannels > 0) kernel(p.ppOut[0], p.iSamples);
        for (int c = 1; c < p.iChannels; ++c)
            std::memcpy(p.ppOut[c], p.ppOut[0], sizeof(float) * size_t(p.iSamples));
    });
}

std::wstring fxLinearPhaseEQ::paramText(int index, float v) const {
    switch (index % 5) {
    case 2: return wstringWithFormat(L"%1.2fHz", double(v));
    case 3: return wstringWithFormat(L"%1.2fdB", double(v));
    case 4: return wstringWithFormat(L"%1.2f", double(v));
    default: return L"";
    }
}

OV_REGISTER_FX(fxLinearPhaseEQ);
