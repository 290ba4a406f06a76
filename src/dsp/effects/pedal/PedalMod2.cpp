/*
 * Multiplies the input by LFO-driven gains to make a tremolo, a pan or a ring modulator, the kind
 * being fixed at construction. onParameter turns nine knobs into LFO settings and into targets for
 * mix and level. process cuts the host buffer into pieces, and block fills scratch wet buffers,
 * tilts their tone and blends them with the dry input. A reset or tempo change restarts the
 * oscillators and then applies the knobs that set them again, sync before rate, because sync
 * decides how the rate knob is read.
 */
#include "dsp/effects/pedal/PedalMod2.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const wchar_t* const kNames[PedalMod2Fx::kNumParams] = {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"};
// First application 0, 5, 1, 7, 2, 3, 4, 6, 8.
constexpr int kOrder[PedalMod2Fx::kNumParams] = {0, 2, 4, 5, 6, 1, 7, 3, 8};

// The quartic is nearly flat at the bottom, which gives low carriers most of the travel: x = 0
// gives 80 Hz and x = 0.5 about 458 Hz. At x = 1 the sum reaches about 4001.5, so the cap holds it
// at 4000.
float carrierFor(float x) {
    const float c = 80.f + 4025.f * (0.10472367f * x + 0.015714189f * x * x - 0.25059655f * x * x * x +
                                     1.1044569f * x * x * x * x);
    return std::min(4000.f, c);
}
// The four shapes sit 0.001 apart on the knob, with the edges halfway between: 0.001 gives index
// 1, and everything from 0.0025 up gives index 3.
int waveIndex(float x) { return x < 0.0005f ? 0 : x < 0.0015f ? 1 : x < 0.0025f ? 2 : 3; }
const wchar_t* const kWaveNames[4] = {L"Triangle", L"Sine", L"Pulse", L"Rounded Pulse"};
} // namespace

PedalMod2Fx::PedalMod2Fx(Kind kind) : m_kind(kind) {
    for (int i = 0; i < kNumParams; ++i) m_rows[size_t(i)] = DSPLib::knob(kNames[i], 0.f, kOrder[i]);
    m_wetL.resizeTo(DSPLib::kMaxBlockSize);
    m_a.resizeTo(DSPLib::kMaxBlockSize);
    m_wetR.resizeTo(DSPLib::kMaxBlockSize);
    m_b.resizeTo(DSPLib::kMaxBlockSize);
    m_main.setSampleRate(LibCommon::sampleRate);
    m_second.setSampleRate(LibCommon::sampleRate);
    // The fixed types and depths go in before the defaults, so that the knobs applied below can
    // override them.
    fixedLfoSettings(true);
    const float wave = kind == Kind::Ring ? 0.001f : 0.f;
    const float d[kNumParams] = {1.f, wave, 0.1f, 0.5f, 0.3f, 1.f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < kNumParams; ++i) m_rows[size_t(i)].def = d[i];
    applyDefaults(m_rows, {{0, d[0]}, {5, d[5]}, {1, d[1]}, {7, d[7]}, {2, d[2]}, {3, d[3]}, {4, d[4]},
                           {6, d[6]}, {8, d[8]}});
    // Both glides start at zero, so the first output fades in from silence instead of jumping to
    // the default mix and level.
    m_fMixSmooth = m_fLevelSmooth = 0.f;
}

// Sets what no knob controls, along with starting values that a knob may replace: knob 3 later
// sets the main depth of tremolo and pan. Callers must apply the knobs afterwards.
void PedalMod2Fx::fixedLfoSettings(bool restart) {
    if (restart) {
        m_main.restart();
        m_second.restart();
        m_carrier.restart();
    }
    if (m_kind == Kind::Ring) {
        m_main.setType(6);
        m_main.setDepth(1.f);
        m_second.setType(1);
        m_second.setDepth(1.f);
    } else {
        m_main.setDepth(1.f);
        m_second.setType(6);
        m_second.setDepth(m_kind == Kind::Pan ? 0.5f : 1.f);
    }
}

void PedalMod2Fx::onSampleRateChanged() {
    m_main.setSampleRate(LibCommon::sampleRate);
    m_second.setSampleRate(LibCommon::sampleRate);
    fixedLfoSettings(true);
    // The base applies the stored knobs next.
}

void PedalMod2Fx::onBpmChanged() {
    fixedLfoSettings(true);
    // Level (6) and tone (8) are left out because they depend on neither tempo nor oscillator
    // state.
    for (int k : {0, 5, 1, 7, 2, 3, 4}) onParameter(k, param(k));
}

void PedalMod2Fx::reset() {
    // Only the mix glide returns to zero, so after a reset the dry signal is heard first and the
    // wet part fades in.
    m_fMixSmooth = 0.f;
    for (auto& t : m_tilt) t.clear();
    onBpmChanged();
}

void PedalMod2Fx::onParameter(int index, float x) {
    switch (index) {
    case 0:
        m_iSync = x >= 0.5f ? 1 : 0;
        // The same knob position means a note when synced and a frequency when free, so the rate
        // is worked out again on each switch.
        onParameter(2, param(2));
        break;
    case 1: {
        static constexpr int kTypes[4] = {0, 1, 2, 3};
        static constexpr int kPanTypes[4] = {0, 1, 7, 8};
        const int w = waveIndex(x);
        // The pan takes types 7 and 8 for the last two shapes where the other kinds take 2 and 3;
        // the displayed names are the same.
        shaped().setType(m_kind == Kind::Pan ? kPanTypes[w] : kTypes[w]);
        break;
    }
    case 2:
        // The rate is one cycle per note: at 120 BPM a note with fraction 0.25 lasts 0.5 s, which
        // gives 2 Hz.
        m_fRate = m_iSync ? 1.f / PedalMod::noteSeconds(PedalMod::noteIndexForKnob(x), bpm()) : freeRate(x);
        shaped().setRate(m_fRate);
        break;
    case 3:
        if (m_kind == Kind::Tremolo) {
            m_main.setDepth(PedalMod::mixCurve(x));
            m_second.setDepth(1.f);
        } else if (m_kind == Kind::Pan) {
            m_main.setDepth(x * LibCommon::pi * 0.25f);
        } else {
            // The span is the distance from the carrier to the nearer of 80 and 4105 Hz. A carrier
            // of 458 Hz has min(378, 3647) = 378 Hz, and a full knob then asks for a depth of
            // about 359 Hz.
            m_fSpan = std::max(0.f, std::min(m_fCarrier - 80.f, 4105.f - m_fCarrier));
            m_second.setDepth(0.95f * x * m_fSpan);
        }
        break;
    case 4:
        if (m_kind == Kind::Tremolo) m_second.setRate(2.f * x);
        else if (m_kind == Kind::Pan) m_second.setRate(10.f * x);
        else {
            m_fCarrier = carrierFor(x);
            m_main.setRate(m_fCarrier);
        }
        break;
    // Outside the tremolo the mix target stays just above zero, 0.00001 at x = 0.
    case 5: m_fMix = m_kind == Kind::Tremolo ? PedalMod::mixCurve(x) : 0.99999f * x + 0.00001f; break;
    case 6: m_fLevel = PedalMod::levelCurve(x); break;
    case 7: shaped().setDuty(x); break;
    case 8:
        for (auto& t : m_tilt) t.set(x);
        break;
    default: break;
    }
}

std::wstring PedalMod2Fx::getParameterText(int index) {
    // Indices outside the nine knobs get an empty text before the base can look them up.
    if (index < 0 || index >= kNumParams) return L"";
    return ParamFx::getParameterText(index);
}

std::wstring PedalMod2Fx::paramText(int index, float x) const {
    switch (index) {
    case 0: return x >= 0.5f ? L"ON" : L"OFF";
    case 1: return kWaveNames[waveIndex(x)];
    case 2:
        if (m_iSync) return DelayBPM::entry(PedalMod::noteIndexForKnob(x)).name;
        return wstringWithFormat(L"%1.1f Hz", double(freeRate(x)));
    case 4: {
        const float hz = m_kind == Kind::Tremolo ? 2.f * x : m_kind == Kind::Pan ? 10.f * x : carrierFor(x);
        return wstringWithFormat(L"%1.1f Hz", double(hz));
    }
    default: return wstringWithFormat(L"%1.1f", double(10.f * x));
    }
}

void PedalMod2Fx::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int C = p.iChannels, n = p.iSamples;
        // With nothing to process or no buffer arrays, the callback leaves the output untouched.
        if (!p.ppIn || !p.ppOut || n <= 0) return;
        if (C != 1 && C != 2) {
            for (int c = 0; c < C; ++c)
                if (p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
                    std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(n));
            return;
        }
        for (int c = 0; c < C; ++c)
            if (!p.ppIn[c] || !p.ppOut[c]) return;
        // The scratch buffers hold kMaxBlockSize samples, so a longer host buffer is processed in
        // consecutive pieces.
        for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize)
            block(p, pos, std::min(DSPLib::kMaxBlockSize, n - pos));
    });
}

void PedalMod2Fx::block(const ProcessParam& p, int from, int n) {
    const int C = p.iChannels;
    const float* inL = p.ppIn[0] + from;
    // Mono reads the left input as the right one too, so both wet buffers are filled, which the
    // mono pan needs.
    const float* inR = C == 2 ? p.ppIn[1] + from : inL;
    float* outL = p.ppOut[0] + from;
    float* outR = C == 2 ? p.ppOut[1] + from : nullptr;
    float* wl = m_wetL.data;
    float* wr = m_wetR.data;
    float* A = m_a.data;
    float* B = m_b.data;

    if (m_kind == Kind::Ring) {
        m_second.getVector(B, n);
        const float fs = LibCommon::sampleRate;
        for (int i = 0; i < n; ++i) {
            const float v = m_carrier.next(m_fCarrier + B[i], fs);
            wl[i] = v * inL[i];
            wr[i] = v * inR[i];
        }
    } else {
        m_main.getVector(A, n);
        m_second.getVector(B, n);
        if (m_kind == Kind::Tremolo) {
            for (int i = 0; i < n; ++i) {
                // The LFO product is added to 1, so a main value of zero leaves the input at unity
                // gain.
                const float g = 1.f + A[i] * B[i];
                wl[i] = g * inL[i];
                wr[i] = g * inR[i];
            }
        } else {
            const float centre = LibCommon::pi * 0.25f;
            for (int i = 0; i < n; ++i) {
                // Sine and cosine of one angle keep the summed power of the two gains constant.
                // With A = 0 both are about 0.707; with A = pi/4 and B = 0.5 the angle is pi/2, so
                // left is full and right silent.
                const float th = (B[i] + 0.5f) * A[i] + centre;
                wl[i] = std::sin(th) * inL[i];
                wr[i] = std::cos(th) * inR[i];
            }
        }
    }
    m_tilt[0].process(wl, n);
    if (C == 1) {
        for (int i = 0; i < n; ++i) {
            // Each sample closes 1% of the gap to the target, so about 37% of a knob step is left
            // after 100 samples.
            m_fMixSmooth += (m_fMix - m_fMixSmooth) * 0.01f;
            m_fLevelSmooth += (m_fLevel - m_fLevelSmooth) * 0.01f;
            // The pan's mono wet is both halves, the cosine half untilted.
            const float w = m_kind == Kind::Pan ? 0.5f * (wl[i] + wr[i]) : wl[i];
            outL[i] = ((1.f - m_fMixSmooth) * inL[i] + m_fMixSmooth * w) * m_fLevelSmooth;
        }
        return;
    }
    m_tilt[1].process(wr, n);
    for (int i = 0; i < n; ++i) {
        m_fMixSmooth += (m_fMix - m_fMixSmooth) * 0.01f;
        m_fLevelSmooth += (m_fLevel - m_fLevelSmooth) * 0.01f;
        const float a = 1.f - m_fMixSmooth;
        // Both inputs are read before either output is written, so the host may pass the same
        // buffers for input and output.
        const float l = inL[i], r = inR[i];
        outL[i] = (a * l + m_fMixSmooth * wl[i]) * m_fLevelSmooth;
        outR[i] = (a * r + m_fMixSmooth * wr[i]) * m_fLevelSmooth;
    }
}

OV_REGISTER_FX(fxZemaMod2Tremolo);
OV_REGISTER_FX(fxZemaMod2Pan);
OV_REGISTER_FX(fxZemaMod2RingMod);
