/*
 * Adds an octave-up and an octave-down voice, both moved by the drop, to a mono or stereo signal.
 * process fills m_in while it plays out m_out, with m_fill as the position in both; whenever
 * kChunk samples are gathered, runChunk shifts them and writes the next m_out, so the output
 * trails the input by one chunk. Parameter changes are plain stores that the next runChunk picks
 * up.
 */
#include "dsp/effects/modulation/fxDropPitchShifter.h"

#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <type_traits>

namespace {
const float kDropValues[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f};
const wchar_t* const kDropText[] = {L"DROP OFF", L"DROP 1", L"DROP 2", L"DROP 3", L"DROP 4",
                                    L"DROP 5",   L"DROP 6", L"DROP 7", L"DROP OCT"};
// Picks the nearest 0.001 step: 0.003 lies below 0.0035 and gives 3, and anything from 0.0075 up
// gives 8.
int dropItem(float v) {
    const double d = v;
    for (int k = 0; k < 8; ++k)
        if (d < 0.0005 + 0.001 * k) return k;
    return 8;
}
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.89f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.89f), DSPLib::knob(L"3", 0.6f),
    DSPLib::choice(L"4", 0.f, kDropValues, kDropText, 0, nullptr, dropItem), DSPLib::knob(L"5", 0.7f),
    DSPLib::knob(L"6", 0.5f)};
} // namespace

fxDropPitchShifter::fxDropPitchShifter() : ParamFx(kParams) {
    // Owned here and lent to the shifters as raw pointers, so both must exist before the
    // shareAnalysis calls.
    m_dnAnalysis = std::make_unique<pv::SharedAnalysis>();
    m_upAnalysis = std::make_unique<pv::SharedAnalysis>();
    for (int s = 0; s < 2; ++s) {
        m_lowerShift[s].shareAnalysis(m_dnAnalysis.get(), true);
        m_dropShift[s].shareAnalysis(m_dnAnalysis.get(), false);
        m_upperShift[s].shareAnalysis(m_upAnalysis.get(), s == 0);
    }
    // Defaults come first, so that setVoices at the end of onSampleRateChanged already sees the
    // chosen drop.
    applyDefaults();
    onSampleRateChanged();
}

float fxDropPitchShifter::dropFor(float v) {
    const int k = dropItem(v);
    // Items count down in semitones, item 7 being -7, but item 8 jumps to a whole octave.
    return k == 8 ? -12.f : -float(k);
}

void fxDropPitchShifter::onParameter(int index, float v) {
    if (index >= 0 && index < 4) {
        // Levels 0 and 1 belong to the upper and lower voice of the first side, 2 and 3 to those
        // of the second.
        m_level[index] = v;
        return;
    }
    switch (index) {
    case 4: m_drop = dropFor(v); break; // handed to the shifters at the next chunk
    case 5: m_mix = v; break;
    case 6: m_width = float(0.5 + 0.5 * double(v)); break;
    default: break;
    }
}

void fxDropPitchShifter::setVoices() {
    for (int s = 0; s < 2; ++s) {
        // With a drop of -3 the three voices sit at +9, -15 and -3 semitones.
        m_upperShift[s].setSemitone(m_drop + 12.f);
        m_lowerShift[s].setSemitone(m_drop - 12.f);
        m_dropShift[s].setSemitone(m_drop);
    }
}

void fxDropPitchShifter::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    for (int s = 0; s < 2; ++s) {
        m_lowerShift[s].setSampleRate(fs);
        m_dropShift[s].setSampleRate(fs);
        m_upperShift[s].setSampleRate(fs);
        // Takes its rate from the upper shifter, so it must follow the setSampleRate calls.
        m_rateIn[s].prepare(m_upperShift[s].getSampleRate());
    }
    reset();
    setVoices();
}

void fxDropPitchShifter::reset() {
    for (int s = 0; s < 2; ++s) {
        m_lowerShift[s].reset();
        m_dropShift[s].reset();
        m_upperShift[s].reset();
        m_rateIn[s].reset();
        std::fill(std::begin(m_in[s]), std::end(m_in[s]), 0.f);
        // Clearing m_out matters as much as clearing m_in: process plays a whole chunk of it
        // before runChunk first rewrites it.
        std::fill(std::begin(m_out[s]), std::end(m_out[s]), 0.f);
    }
    m_fill = 0;
}

void fxDropPitchShifter::runChunk(int channels) {
    const int n = kChunk;
    // m_drop is 0 or a whole number down to -12, so -0.5 separates off from on without testing a
    // float for equality.
    const bool active = m_drop < -0.5f;
    setVoices();
    // Both sides run even for a mono signal: process copies the one input to each, and the mono
    // mix sums them, so all four levels still count.
    for (int s = 0; s < 2; ++s) {
        // Absurd levels would overflow the shifters' spectra; +24 dBFS is far above playing.
        for (int i = 0; i < n; ++i) m_in[s][i] = std::clamp(m_in[s][i], -16.f, 16.f);
        int m = 0;
        // convert reports the converted length in m, which both octave voices need along with x;
        // the drop voice takes the unconverted m_in.
        const float* x = m_rateIn[s].convert(m_in[s], n, m);
        m_upperShift[s].processConverted(x, m, m_upper[s], n);
        m_lowerShift[s].processConverted(x, m, m_lower[s], n);
    }
    if (active)
        for (int s = 0; s < 2; ++s) m_dropShift[s].process(m_in[s], m_dropped[s], n);
    // The mix, each case its own loop on four lanes (each sample's products and sums as written).
    const float l0 = m_level[0], l1 = m_level[1], l2 = m_level[2], l3 = m_level[3];
    // a is a side's share of its own voices and b its share of the other's, adding up to 2. A
    // width of 0.75 gives 1.5 and 0.5; 0.5 gives 1 and 1, the same wet signal on both sides; 1
    // gives 2 and 0.
    const float a = m_width * 2.f, b = (1.f - m_width) * 2.f, mix = m_mix, dry = 1.f - m_mix;
    const auto mixAll = [this, n, l0, l1, l2, l3, a, b, mix, dry](auto stereo, auto drop) __attribute__((always_inline)) {
        const float* __restrict u0 = m_upper[0];
        const float* __restrict u1 = m_upper[1];
        const float* __restrict w0 = m_lower[0];
        const float* __restrict w1 = m_lower[1];
        const float* __restrict d0 = m_dropped[0];
        const float* __restrict d1 = m_dropped[1];
        const float* __restrict x0 = m_in[0];
        const float* __restrict x1 = m_in[1];
        float* __restrict y0 = m_out[0];
        float* __restrict y1 = m_out[1];
        lanes::each(n, [&](int i, auto tag) __attribute__((always_inline)) {
            using T = decltype(tag);
            T s0 = lanes::get<T>(u0 + i) * l0 + lanes::get<T>(w0 + i) * l1;
            T s1 = lanes::get<T>(u1 + i) * l2 + lanes::get<T>(w1 + i) * l3;
            if constexpr (decltype(drop)::value) {
                s0 += lanes::get<T>(d0 + i);
                s1 += lanes::get<T>(d1 + i);
            }
            const T ml = a * s0 + b * s1;
            const T mr = b * s0 + a * s1;
            const T in0 = lanes::get<T>(x0 + i);
            if constexpr (!decltype(stereo)::value) {
                // ml + mr is 2 x (s0 + s1) at every width, so halving it leaves the plain sum and
                // the width has no effect in mono.
                const T wet = mix * (ml + mr) * 0.5f;
                // With the drop on, the dry signal makes way for the dropped voice: a mix of 0.7
                // leaves 0.3 of it. With the drop off it stays at full level and the octaves are
                // added on top.
                if constexpr (decltype(drop)::value)
                    lanes::put(y0 + i, dry * in0 + wet);
                else
                    lanes::put(y0 + i, in0 + wet);
            } else if constexpr (decltype(drop)::value) {
                lanes::put(y0 + i, mix * ml + dry * in0);
                lanes::put(y1 + i, mix * mr + dry * lanes::get<T>(x1 + i));
            } else {
                lanes::put(y0 + i, in0 + mix * ml);
                lanes::put(y1 + i, lanes::get<T>(x1 + i) + mix * mr);
            }
        });
    };
    using On = std::true_type;
    using Off = std::false_type;
    if (channels == 1)
        active ? mixAll(Off{}, On{}) : mixAll(Off{}, Off{});
    else
        active ? mixAll(On{}, On{}) : mixAll(On{}, Off{});
}

void fxDropPitchShifter::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const int channels = p.iChannels >= 2 ? 2 : 1;
        const float* l = p.ppIn[0];
        const float* r = channels == 2 ? p.ppIn[1] : p.ppIn[0];
        // A stretch up to the chunk's end at a time: inputs in, then the last chunk's outputs out.
        for (int i = 0; i < p.iSamples;) {
            // With 10 places left in the chunk, a 64-sample block first moves 10, runs the chunk,
            // then goes on from place 0 with the other 54.
            const int take = std::min(p.iSamples - i, kChunk - m_fill);
            std::copy(l + i, l + i + take, m_in[0] + m_fill);
            std::copy(r + i, r + i + take, m_in[1] + m_fill);
            // Outputs are written only after both inputs of the stretch are saved; if the host
            // uses one buffer for both, the other order would overwrite unread input.
            std::copy(m_out[0] + m_fill, m_out[0] + m_fill + take, p.ppOut[0] + i);
            if (channels == 2) std::copy(m_out[1] + m_fill, m_out[1] + m_fill + take, p.ppOut[1] + i);
            i += take;
            m_fill += take;
            if (m_fill == kChunk) {
                runChunk(channels);
                m_fill = 0;
            }
        }
    });
}

OV_REGISTER_FX(fxDropPitchShifter);
