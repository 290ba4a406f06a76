#include "dsp/effects/amps_classic/AcousticAmps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/blocks/filters/CascadePairWave.h"
#include "dsp/effects/amps_classic/AcousticBodyTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP.h"

using namespace AcousticBodyTables;

// ---- Body convolution

namespace {

// acc[o] += sum over s < n of x[s] h[o - s] for o < outputs, the inputs taken in order for each
// output (h is read through zero padding either side, so lanes past a sum's ends add zeros,
// which leave a sum that starts at +0 unchanged). Tiles of W lanes; eight tiles share each input.
template <int W>
struct PendingSums {
    typedef float V __attribute__((vector_size(W * 4)));

    template <int T>
    __attribute__((always_inline)) static inline void group(float* acc, const float* h, const float* x, int n) {
        V a[T];
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) std::memcpy(&a[t], acc + t * W, sizeof(V));
#pragma GCC unroll 4
        for (int s = 0; s < n; ++s) {
            const V xv = x[s] - V{}; // a broadcast: x - (+0) is x, -0 included
            const float* hs = h - s;
#pragma GCC unroll 8
            for (int t = 0; t < T; ++t) {
                V hv;
                std::memcpy(&hv, hs + t * W, sizeof hv);
                a[t] += xv * hv;
            }
        }
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) std::memcpy(acc + t * W, &a[t], sizeof(V));
    }

    __attribute__((always_inline)) static inline void run(float* acc, int outputs, const float* h, const float* x,
                                                          int n) {
        int o = 0;
        for (; o + 8 * W <= outputs; o += 8 * W) group<8>(acc + o, h + o, x, n);
        if (o + 4 * W <= outputs) {
            group<4>(acc + o, h + o, x, n);
            o += 4 * W;
        }
        if (o + 2 * W <= outputs) {
            group<2>(acc + o, h + o, x, n);
            o += 2 * W;
        }
        for (; o < outputs; o += W) group<1>(acc + o, h + o, x, n); // the last may run into the slack
    }
};

// AVX without FMA: every product is rounded on its own, as in the plain loop, so both widths
// agree bit for bit.
__attribute__((target("avx"))) void pendingSumsAvx(float* acc, int outputs, const float* h, const float* x, int n) {
    PendingSums<8>::run(acc, outputs, h, x, n);
}
void pendingSumsSse(float* acc, int outputs, const float* h, const float* x, int n) {
    PendingSums<4>::run(acc, outputs, h, x, n);
}
const bool g_bodyAvx = lanes::hasAvx();

constexpr int kTileSlack = 8;   // outputs a last tile may reach past the sums in use
constexpr int kBodyRoom = 2048; // outputs between moves of the pending sums back to the front

} // namespace

BodyConvolution::BodyConvolution(int taps) : m_taps(taps < 1 ? 1 : taps) {
    const size_t keep = size_t(m_taps - 1);
    const size_t room = size_t(std::max(kBodyRoom, m_taps + kPass));
    m_padded.assign(size_t(kPass) + size_t(m_taps) + size_t(kPass + kTileSlack), 0.f);
    m_pending.assign(keep + room + size_t(kPass + kTileSlack), 0.f);
    m_history.assign(keep + room, 0.f);
    clear();
}

void BodyConvolution::clear() {
    std::fill(m_pending.begin(), m_pending.end(), 0.f);
    std::fill(m_history.begin(), m_history.end(), 0.f);
    m_pos = 0;
    m_histPos = size_t(m_taps - 1);
}

void BodyConvolution::add(const float* x, int n) {
    const int outputs = n + m_taps - 1;
    const float* h = m_padded.data() + kPass;
    float* acc = m_pending.data() + m_pos;
    if (g_bodyAvx) pendingSumsAvx(acc, outputs, h, x, n);
    else pendingSumsSse(acc, outputs, h, x, n);
}

void BodyConvolution::load() {
    // The pending sums again from the last taps - 1 inputs, with the new table: the outputs before
    // the next input are dropped, the rest hold exactly the partial sums the plain loop would.
    m_loaded = m_table;
    std::copy(m_table, m_table + m_taps, m_padded.begin() + kPass);
    std::fill(m_pending.begin(), m_pending.end(), 0.f);
    const int keep = m_taps - 1;
    const float* x = m_history.data() + (m_histPos - size_t(keep));
    m_pos = 0;
    for (int done = 0; done < keep;) {
        const int c = std::min(kPass, keep - done);
        add(x + done, c);
        m_pos += size_t(c);
        done += c;
    }
}

void BodyConvolution::process(const float* in, float* wet, int n) {
    if (!m_table) {
        std::fill(wet, wet + n, 0.f);
        return;
    }
    if (m_loaded != m_table) load();
    const size_t keep = size_t(m_taps - 1);
    for (int off = 0; off < n;) {
        const int c = std::min(kPass, n - off);
        if (m_histPos + size_t(c) > m_history.size()) {
            std::memmove(m_history.data(), m_history.data() + (m_histPos - keep), sizeof(float) * keep);
            m_histPos = keep;
        }
        float* x = m_history.data() + m_histPos;
        std::memcpy(x, in + off, sizeof(float) * size_t(c)); // read before wet is written
        m_histPos += size_t(c);
        if (m_pos + size_t(c) + keep + size_t(kTileSlack) > m_pending.size()) {
            // The sums still to come back to the front; past them everything is zero again.
            std::memmove(m_pending.data(), m_pending.data() + m_pos, sizeof(float) * keep);
            std::fill(m_pending.begin() + ptrdiff_t(keep), m_pending.end(), 0.f);
            m_pos = 0;
        }
        add(x, c);
        std::memcpy(wet + off, m_pending.data() + m_pos, sizeof(float) * size_t(c));
        m_pos += size_t(c);
        off += c;
    }
}

// ---- Body-filter models

namespace {
const float* const kImagingTables[6] = {acousticTypeDreadnough, acousticTypeOrchestra, acousticTypeConcert,
                                        acousticTypeJumbo,      acousticTypeNylon,     acousticTypeBluegrass};
const float* const kSimulatorTables[6] = {guitarTypeStandard, guitarTypeJumbo,       guitarTypeEnhanced,
                                          guitarTypePeizo,    guitarTypeDreadnought, guitarTypeBluegrass};
const wchar_t* const kTypeNames[6] = {L"Dreadnought", L"Orchestra", L"Concert", L"Jumbo", L"Piezo", L"Bluegrass"};

constexpr float kImagingGains[6] = {1.f, 0.8f, 0.8f, 0.4f, 0.8f, 0.8f};
constexpr float kImagingGainsZA2[6] = {0.2f, 0.225f, 0.375f, 0.29f, 0.34f, 0.2f};
constexpr float kSimulatorGains[6] = {1.f, 0.8f, 0.8f, 0.4f, 0.8f, 0.8f};
constexpr float kSimulatorGainsZA2[6] = {0.17782794f, 0.17782794f, 0.12589255f, 0.06309573f, 0.04466836f, 0.06309573f};

const wchar_t* const kSimulatorNames[] = {L"Body", L"Mid", L"Top", L"Presence", L"StringEnhance", L"GuitarType"};

double dbOf(float v, double span) { return span * double(v) - span / 2.0; }
double levelOf(float v) { return std::pow(10.0, dbOf(v, 24.0) / 20.0); }
std::wstring dbText(float v) { return wstringWithFormat(L"%1.1fdB", dbOf(v, 24.0)); }
std::wstring typeText(float v) { return kTypeNames[AcousticBodyBase::choiceOf(v)]; }
} // namespace

int AcousticBodyBase::choiceOf(float v) {
    const double d = v;
    if (d < 0.0005) return 0;
    if (d < 0.0015) return 1;
    if (d < 0.0025) return 2;
    if (d < 0.0035) return 3;
    // The last step sits at the code of choice 5 itself, compared in single precision, so
    // 0.0049 still plays choice 4 and 0.005 plays choice 5.
    if (v < 0.005f) return 4;
    return 5;
}

AcousticBodyBase::AcousticBodyBase(int numKnobs, const wchar_t* const* names, int namedCount, const Voice& v)
    : ClassicAmpBase(numKnobs, names, namedCount), m_voice(v) {
    m_wet.resizeTo(DSPLib::kMaxBlockSize);
    m_wet.clear();
    if (v.processFir) m_fir.SetFIRLength(448); // once: a type change only loads coefficients
    if (v.family == Family::Imaging) {
        for (int k : {0, 3, 4, 5}) m_specs[k].text = dbText;
        m_specs[1].text = typeText;
    } else {
        for (int k : {1, 2, 3}) m_specs[k].text = dbText;
    }
    selectType(0.f);
}

void AcousticBodyBase::onSampleRateChanged() {
    if (m_voice.family == Family::Simulator) {
        m_fixed[0].setPK(30.f, 10500.f, 0.3f);
        m_fixed[1].setLS(10.f, 135.f, 4.f);
        m_fixed[2].setLS(4.f, 350.f, 4.f);
    }
    // The knob filters follow the rate: every stored knob is applied again after this.
}

void AcousticBodyBase::reset() {
    ClassicAmpBase::reset();
    m_conv.clear();
    m_fir.clearHistory();
    for (auto* h : {m_peakHistory, m_fixedHistory})
        for (int k = 0; k < 3; ++k) std::fill(h[k], h[k] + 4, 0.f);
}

void AcousticBodyBase::selectType(float v) {
    m_choice = choiceOf(v);
    m_typeGain = m_voice.typeGains[m_choice];
    m_table = (m_voice.family == Family::Imaging ? kImagingTables : kSimulatorTables)[m_choice];
    if (m_voice.processFir) {
        m_fir.SetFIRCoef(m_table); // the first 448 taps
        m_fir.clearHistory();
    } else {
        m_conv.setTable(m_table);
    }
}

void AcousticBodyBase::applyKnob(int index, float v) {
    if (m_voice.family == Family::Imaging) {
        switch (index) {
        case 0: m_level = levelOf(v); break;
        case 1:
            if (m_voice.typeMirror) setParameter(6, v);
            else selectType(v);
            break;
        case 2: m_blend = v; break;
        case 3: m_peaks[0].setPK(float(dbOf(v, 24.0)), 82.f, 1.f); break;
        case 4: m_peaks[1].setPK(float(dbOf(v, 24.0)), 700.f, 1.f); break;
        case 5: m_peaks[2].setPK(float(dbOf(v, 24.0)), 4500.f, 1.f); break;
        case 6: selectType(v); break;
        default: break;
        }
        return;
    }
    switch (index) {
    case 0: m_blend = v; break;
    case 1: m_peaks[0].setPK(float(dbOf(v, 24.0)), 700.f, 1.f); break;
    case 2: m_peaks[1].setPK(float(dbOf(v, 24.0)), 10500.f, 0.7f); break;
    case 3: m_level = levelOf(v); break;
    case 4: m_peaks[2].setPK(float(dbOf(v, 12.0)), 6000.f, 2.f); break;
    case 5: selectType(v); break;
    default: break;
    }
}

void AcousticBodyBase::body(const float* in, int n) {
    if (m_voice.processFir) m_fir.Process(in, m_wet.data, n);
    else m_conv.process(in, m_wet.data, n);
}

void AcousticBodyBase::kernel(const float* in, float* out, int n) {
    // One pass per sample over the body's gain, the tone filters and the mix, the filters as
    // locals stepping FiltBiquad's vector recursion term for term (their histories kept here):
    // the bits of the separate passes without their work per call.
    body(in, n);
    const float* wet = m_wet.data;
    const float tg = m_typeGain;
    if (m_voice.family == Family::Imaging) {
        BiquadSection p0(m_peaks[0], m_peakHistory[0]), p1(m_peaks[1], m_peakHistory[1]),
            p2(m_peaks[2], m_peakHistory[2]);
        // The dry sample is read before its place is written, so in place keeps it.
        if (m_voice.smoothing) {
            const float level = float(m_level), blend = float(m_blend);
            float smoothLevel = m_smoothLevel, smoothBlend = m_smoothBlend;
            for (int i = 0; i < n; ++i) {
                const float w = p2.step(p1.step(p0.step(wet[i] * tg)));
                smoothLevel += (level - smoothLevel) * 0.001f;
                smoothBlend += (blend - smoothBlend) * 0.001f;
                const double b = smoothBlend;
                out[i] = float(((1.0 - b) * in[i] + b * w) * double(smoothLevel));
            }
            m_smoothLevel = smoothLevel;
            m_smoothBlend = smoothBlend;
        } else {
            const double b = m_blend, level = m_level;
            for (int i = 0; i < n; ++i) {
                const float w = p2.step(p1.step(p0.step(wet[i] * tg)));
                out[i] = float(((1.0 - b) * in[i] + b * w) * level);
            }
        }
        p0.save(m_peakHistory[0]);
        p1.save(m_peakHistory[1]);
        p2.save(m_peakHistory[2]);
        return;
    }
    // top, the voicing, mid, string enhance
    BiquadSection c0(m_peaks[1], m_peakHistory[1]), c1(m_fixed[0], m_fixedHistory[0]),
        c2(m_fixed[1], m_fixedHistory[1]), c3(m_fixed[2], m_fixedHistory[2]), c4(m_peaks[0], m_peakHistory[0]),
        c5(m_peaks[2], m_peakHistory[2]);
    auto chain = [&](float v) { return c5.step(c4.step(c3.step(c2.step(c1.step(c0.step(v)))))); };
    const float amount = float(m_blend);
    if (m_voice.smoothing) {
        const float level = float(m_level);
        float smoothLevel = m_smoothLevel, smoothBlend = m_smoothBlend;
        for (int i = 0; i < n; ++i) {
            smoothBlend += (amount - smoothBlend) * 0.001f;
            const float v = chain((smoothBlend * wet[i] + (1.f - 0.5f * smoothBlend) * in[i]) * tg);
            smoothLevel += (level - smoothLevel) * 0.001f;
            out[i] = v * smoothLevel;
        }
        m_smoothLevel = smoothLevel;
        m_smoothBlend = smoothBlend;
    } else {
        const float g = float(2.0 * m_level);
        for (int i = 0; i < n; ++i) out[i] = chain(amount * tg * wet[i] + (1.f - 0.5f * amount) * in[i]) * g;
    }
    c0.save(m_peakHistory[1]);
    c1.save(m_fixedHistory[0]);
    c2.save(m_fixedHistory[1]);
    c3.save(m_fixedHistory[2]);
    c4.save(m_peakHistory[0]);
    c5.save(m_peakHistory[2]);
}

namespace {
// Two channels' filters in the two low lanes (the others zero): each lane BiquadSection's
// arithmetic, so each channel's bits.
typedef float V4 __attribute__((vector_size(16)));
using Lanes2 = BiquadSectionLanes<V4>;
Lanes2 lanes2(const FiltBiquad& f, const FiltBiquad& g, const float (&h)[4], const float (&k)[4]) {
    return Lanes2{V4{f.getB0(), g.getB0(), 0.f, 0.f}, V4{f.getB1(), g.getB1(), 0.f, 0.f},
                  V4{f.getB2(), g.getB2(), 0.f, 0.f}, V4{f.getA1(), g.getA1(), 0.f, 0.f},
                  V4{f.getA2(), g.getA2(), 0.f, 0.f}, V4{h[0], k[0], 0.f, 0.f},
                  V4{h[1], k[1], 0.f, 0.f},           V4{h[2], k[2], 0.f, 0.f},
                  V4{h[3], k[3], 0.f, 0.f}};
}
void keep2(const Lanes2& s, float (&h)[4], float (&k)[4]) {
    h[0] = s.x2[0], h[1] = s.x1[0], h[2] = s.y2[0], h[3] = s.y1[0];
    k[0] = s.x2[1], k[1] = s.x1[1], k[2] = s.y2[1], k[3] = s.y1[1];
}
V4 two(float a, float b) { return V4{a, b, 0.f, 0.f}; }
} // namespace

// kernel() of this amp and of its twin, each on its own samples: the two channels' tone filters
// in the lanes of one chain per sample, where each channel's chain waited on its own.
bool AcousticBodyBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<AcousticBodyBase&>(twin);
    if (!canPair(o, mine, theirs)) return false;
    ClassicLanes::twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int n) {
        body(inA, n);
        o.body(inB, n);
        const float* wetA = m_wet.data;
        const float* wetB = o.m_wet.data;
        const float tgA = m_typeGain, tgB = o.m_typeGain;
        if (m_voice.family == Family::Imaging) {
            Lanes2 p0 = lanes2(m_peaks[0], o.m_peaks[0], m_peakHistory[0], o.m_peakHistory[0]),
                   p1 = lanes2(m_peaks[1], o.m_peaks[1], m_peakHistory[1], o.m_peakHistory[1]),
                   p2 = lanes2(m_peaks[2], o.m_peaks[2], m_peakHistory[2], o.m_peakHistory[2]);
            const V4 tg = two(tgA, tgB);
            if (m_voice.smoothing) {
                const float levelA = float(m_level), blendA = float(m_blend);
                const float levelB = float(o.m_level), blendB = float(o.m_blend);
                float slA = m_smoothLevel, sbA = m_smoothBlend, slB = o.m_smoothLevel, sbB = o.m_smoothBlend;
                for (int i = 0; i < n; ++i) {
                    const V4 w = p2.step(p1.step(p0.step(two(wetA[i], wetB[i]) * tg)));
                    slA += (levelA - slA) * 0.001f;
                    sbA += (blendA - sbA) * 0.001f;
                    slB += (levelB - slB) * 0.001f;
                    sbB += (blendB - sbB) * 0.001f;
                    const double bA = sbA, bB = sbB;
                    const float xA = inA[i], xB = inB[i];
                    outA[i] = float(((1.0 - bA) * xA + bA * w[0]) * double(slA));
                    outB[i] = float(((1.0 - bB) * xB + bB * w[1]) * double(slB));
                }
                m_smoothLevel = slA, m_smoothBlend = sbA, o.m_smoothLevel = slB, o.m_smoothBlend = sbB;
            } else {
                const double bA = m_blend, levelA = m_level, bB = o.m_blend, levelB = o.m_level;
                for (int i = 0; i < n; ++i) {
                    const V4 w = p2.step(p1.step(p0.step(two(wetA[i], wetB[i]) * tg)));
                    const float xA = inA[i], xB = inB[i];
                    outA[i] = float(((1.0 - bA) * xA + bA * w[0]) * levelA);
                    outB[i] = float(((1.0 - bB) * xB + bB * w[1]) * levelB);
                }
            }
            keep2(p0, m_peakHistory[0], o.m_peakHistory[0]);
            keep2(p1, m_peakHistory[1], o.m_peakHistory[1]);
            keep2(p2, m_peakHistory[2], o.m_peakHistory[2]);
            return;
        }
        // top, the voicing, mid, string enhance
        Lanes2 c0 = lanes2(m_peaks[1], o.m_peaks[1], m_peakHistory[1], o.m_peakHistory[1]),
               c1 = lanes2(m_fixed[0], o.m_fixed[0], m_fixedHistory[0], o.m_fixedHistory[0]),
               c2 = lanes2(m_fixed[1], o.m_fixed[1], m_fixedHistory[1], o.m_fixedHistory[1]),
               c3 = lanes2(m_fixed[2], o.m_fixed[2], m_fixedHistory[2], o.m_fixedHistory[2]),
               c4 = lanes2(m_peaks[0], o.m_peaks[0], m_peakHistory[0], o.m_peakHistory[0]),
               c5 = lanes2(m_peaks[2], o.m_peaks[2], m_peakHistory[2], o.m_peakHistory[2]);
        auto chain = [&](V4 v) { return c5.step(c4.step(c3.step(c2.step(c1.step(c0.step(v)))))); };
        const float amountA = float(m_blend), amountB = float(o.m_blend);
        const V4 tg = two(tgA, tgB);
        if (m_voice.smoothing) {
            const V4 amount = two(amountA, amountB), level = two(float(m_level), float(o.m_level));
            V4 smoothLevel = two(m_smoothLevel, o.m_smoothLevel), smoothBlend = two(m_smoothBlend, o.m_smoothBlend);
            for (int i = 0; i < n; ++i) {
                smoothBlend += (amount - smoothBlend) * 0.001f;
                const V4 x = smoothBlend * two(wetA[i], wetB[i]) + (1.f - 0.5f * smoothBlend) * two(inA[i], inB[i]);
                const V4 v = chain(x * tg);
                smoothLevel += (level - smoothLevel) * 0.001f;
                const V4 y = v * smoothLevel;
                outA[i] = y[0];
                outB[i] = y[1];
            }
            m_smoothLevel = smoothLevel[0], o.m_smoothLevel = smoothLevel[1];
            m_smoothBlend = smoothBlend[0], o.m_smoothBlend = smoothBlend[1];
        } else {
            // As kernel's amount * tg * wet + (1 - amount / 2) in, times 2 level, lane by lane.
            const V4 amount = two(amountA, amountB), d = 1.f - 0.5f * amount;
            const V4 g = two(float(2.0 * m_level), float(2.0 * o.m_level));
            for (int i = 0; i < n; ++i) {
                const V4 y = chain(amount * tg * two(wetA[i], wetB[i]) + d * two(inA[i], inB[i])) * g;
                outA[i] = y[0];
                outB[i] = y[1];
            }
        }
        keep2(c0, m_peakHistory[1], o.m_peakHistory[1]);
        keep2(c1, m_fixedHistory[0], o.m_fixedHistory[0]);
        keep2(c2, m_fixedHistory[1], o.m_fixedHistory[1]);
        keep2(c3, m_fixedHistory[2], o.m_fixedHistory[2]);
        keep2(c4, m_peakHistory[0], o.m_peakHistory[0]);
        keep2(c5, m_peakHistory[2], o.m_peakHistory[2]);
    });
    return true;
}

// Imaging: level, type, blend, bass, middle, treble (and the Img's own type knob 6). Knob 1 of
// the Img comes before knob 6, so the model plays the choice of knob 6 (1.0) while knob 1 reads 0.
ampAcousticImg::ampAcousticImg()
    : AcousticBodyBase(7, nullptr, 0, Voice{Family::Imaging, false, false, true, kImagingGains}) {
    onSampleRateChanged();
    applyDefaults({{3, 0.6f}, {4, 0.4f}, {5, 0.6f}, {0, 0.7f}, {2, 0.7f}, {1, 0.f}, {6, 1.f}});
}
ampAcousticImgAura::ampAcousticImgAura()
    : AcousticBodyBase(6, nullptr, 0, Voice{Family::Imaging, false, false, false, kImagingGains}) {
    onSampleRateChanged();
    applyDefaults({{3, 0.6f}, {4, 0.4f}, {5, 0.6f}, {0, 0.7f}, {2, 0.7f}, {1, 1.f}});
}
ampAcousticImgZA2::ampAcousticImgZA2()
    : AcousticBodyBase(6, nullptr, 0, Voice{Family::Imaging, true, true, false, kImagingGainsZA2}) {
    onSampleRateChanged();
    applyDefaults({{3, 0.6f}, {4, 0.4f}, {5, 0.6f}, {0, 0.7f}, {2, 0.7f}, {1, 1.f}});
}
ampAcousticPro::ampAcousticPro()
    : AcousticBodyBase(6, kSimulatorNames, 6, Voice{Family::Simulator, false, false, false, kSimulatorGains}) {
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {1, 0.4f}, {2, 0.6f}, {3, 0.6f}, {4, 0.7f}, {5, 1.f}});
}
ampAcousticSimRuvo::ampAcousticSimRuvo()
    : AcousticBodyBase(6, kSimulatorNames, 6, Voice{Family::Simulator, false, false, false, kSimulatorGains}) {
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {1, 0.4f}, {2, 0.6f}, {3, 0.6f}, {4, 0.7f}, {5, 1.f}});
}
ampAcousticSimZA2::ampAcousticSimZA2()
    : AcousticBodyBase(6, kSimulatorNames, 6, Voice{Family::Simulator, true, true, false, kSimulatorGainsZA2}) {
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {1, 0.4f}, {2, 0.6f}, {3, 0.6f}, {4, 0.7f}, {5, 1.f}});
}

// ---- Acoustic amp

namespace {
const wchar_t* const kAcousticNames[] = {L"Master", L"Bass", L"Middle", L"Treble"};
constexpr float kBodyGain = 0.4f;
}

ampAcoustic::ampAcoustic() : ClassicAmpBase(5, kAcousticNames, 4) {
    m_conv.setLength(kBodyTaps);
    m_conv.setTaps(acMartinD18);
    for (AutoBuffer* b : {&m_body, &m_a, &m_b}) {
        b->resizeTo(DSPLib::kMaxBlockSize);
        b->clear();
    }
    m_master.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {1, 0.6f}, {2, 0.4f}, {3, 0.6f}, {4, 1.f}});
    m_outputGain = 1.2f;
}

void ampAcoustic::onSampleRateChanged() {
    m_conv.setTaps(acMartinD18);
    m_outputGain = 1.2f;
    // The banks and the EQ follow the rate: every stored knob is applied again after this.
}

void ampAcoustic::voice() {
    if (!secondVoicing()) {
        m_bankA[0].setHP(0.f, 90.7f, 1.18f);
        m_bankA[3].setPK(15.f, 6620.f, 0.34f);
        m_bankA[4].setPK(6.f, 6620.f, 0.71f);
        m_bankB[0].setLS(-15.f, 565.f, 0.54f);
        m_bankB[1].setPK(10.f, 1840.f, 0.71f);
        m_bankB[2].setPK(7.62f, 1190.f, 3.76f);
        m_bankB[3].setPK(12.3f, 1950.f, 2.94f);
        m_bankB[4].setPK(11.1f, 3950.f, 1.94f);
    } else {
        m_bankA[0].setPK(4.f, 90.f, 1.18f);
        m_bankA[3].setHS(12.f, 2500.f, 3.f);
        m_bankA[4].setHS(12.f, 6020.f, 2.f);
        m_bankB[0].setLS(-3.f, 1840.f, 2.f);
        m_bankB[1].setPK(2.f, 230.f, 2.25f);
        m_bankB[2].setPK(-2.5f, 630.f, 2.f);
        m_bankB[3].setPK(-4.f, 1950.f, 0.44f);
        m_bankB[4].setPK(11.f, 3600.f, 0.25f);
    }
    m_bankA[1].setPK(-10.f, 495.f, 1.52f);
    m_bankA[2].setPK(-4.92f, 1550.f, 0.71f);
}

void ampAcoustic::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_master.setKnob(v); break;
    case 1: m_eq[0].setPK(float(30.0 * double(v) - 15.0), 82.f, 1.f); break;
    case 2: m_eq[1].setPK(float(30.0 * double(v) - 15.0), 700.f, 1.f); break;
    case 3: m_eq[2].setPK(float(30.0 * double(v) - 15.0), 4500.f, 1.f); break;
    case 4: voice(); break;
    default: break;
    }
}

void ampAcoustic::reset() {
    ClassicAmpBase::reset();
    m_conv.clearHistory();
    for (auto* bank : {m_bankA, m_bankB, m_eq})
        for (int i = 0; i < (bank == m_eq ? 3 : 5); ++i) bank[i].clearState();
}

namespace {
#pragma GCC push_options
#pragma GCC target("avx2")
// Two cascade pairs of M sections, p's and q's steps in turn, each pair's lanes doing what
// vDSP_processCascadePair does for it alone. n >= 8; no pair's output meets the other's input.
template <int M>
__attribute__((noinline)) void cascadeTwoPairs(FiltBiquad* const* pa, FiltBiquad* const* pb, const float* pinA,
                                               float* poutA, const float* pinB, float* poutB, FiltBiquad* const* qa,
                                               FiltBiquad* const* qb, const float* qinA, float* qoutA,
                                               const float* qinB, float* qoutB, int n) {
    constexpr int P = CascadePairWave<M>::P;
    CascadePairWave<M> p(pa, pb, pinA, poutA, pinB, poutB);
    CascadePairWave<M> q(qa, qb, qinA, qoutA, qinB, qoutB);
    [&]<int... K>(std::integer_sequence<int, K...>) __attribute__((always_inline)) {
        ((p.template fill<K>(), q.template fill<K>()), ...);
    }(std::make_integer_sequence<int, M - 1>{});
    int i = P;
    for (; i + 1 < n - 1; i += 2) {
        p.body(i);
        q.body(i);
        p.body(i + 1);
        q.body(i + 1);
    }
    if (i < n - 1) {
        p.body(i);
        q.body(i);
    }
    p.drainFirst(n);
    q.drainFirst(n);
    [&]<int... K>(std::integer_sequence<int, K...>) __attribute__((always_inline)) {
        ((p.template drainPair<K>(n), q.template drainPair<K>(n)), ...);
    }(std::make_integer_sequence<int, M - 1>{});
    p.finish();
    q.finish();
}
#pragma GCC pop_options

const bool g_twoPairs = lanes::hasAvx2(); // as the library's cascade pair pass
} // namespace

// Both banks from in into m_a and m_b, each as its first three sections then its last two: the
// banks side by side through each part, where one five-section wavefront runs one bank after the
// other (a cascade gives the bits of its sections one after another, however it is cut).
void ampAcoustic::banks(const float* in, int n) {
    float* a = m_a.data;
    float* b = m_b.data;
    FiltBiquad* const bankA[] = {&m_bankA[0], &m_bankA[1], &m_bankA[2], &m_bankA[3], &m_bankA[4]};
    FiltBiquad* const bankB[] = {&m_bankB[0], &m_bankB[1], &m_bankB[2], &m_bankB[3], &m_bankB[4]};
    FiltBiquad::vDSP_processCascadePair(bankA, bankB, 3, in, a, in, b, n);
    FiltBiquad::vDSP_processCascadePair(bankA + 3, bankB + 3, 2, a, a, b, b, n);
}

// The body, both banks and the master into out. While the master's gain stands still, one pass
// of the mix times that gain (the taper's own product); else the mix, then the taper.
void ampAcoustic::mixAndMaster(float* out, int n) {
    const float* body = m_body.data;
    const float* a = m_a.data;
    const float* b = m_b.data;
    float g;
    if (!m_master.settled(g)) {
        for (int i = 0; i < n; ++i) out[i] = kBodyGain * body[i] + a[i] + b[i];
        m_master.process(out, out, unsigned(n));
        return;
    }
    const __m128 k4 = _mm_set1_ps(kBodyGain), g4 = _mm_set1_ps(g);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(k4, _mm_loadu_ps(body + i)), _mm_loadu_ps(a + i)),
                                    _mm_loadu_ps(b + i));
        _mm_storeu_ps(out + i, _mm_mul_ps(g4, v));
    }
    for (; i < n; ++i) out[i] = g * (kBodyGain * body[i] + a[i] + b[i]);
}

void ampAcoustic::kernel(const float* in, float* out, int n) {
    m_conv.process(in, m_body.data, n);
    banks(in, n);
    mixAndMaster(out, n);
    FiltBiquad* const eq[] = {&m_eq[0], &m_eq[1], &m_eq[2]};
    FiltBiquad::vDSP_processCascade(eq, 3, out, out, n);
    applyOutputGain(out, n);
}

// kernel() of this amp and of its twin, each on its own samples: both bodies through one
// convolver call, both amps' banks as two cascade pairs in one loop, both EQ cascades side by
// side (the same bits as one after the other).
bool ampAcoustic::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<ampAcoustic&>(twin);
    if (!canPair(o, mine, theirs)) return false;
    ClassicLanes::twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        ampAcoustic* const amp[2] = {this, &o};
        float* const out[2] = {outA, outB};
        std::memcpy(m_body.data, inA, sizeof(float) * size_t(m));
        std::memcpy(o.m_body.data, inB, sizeof(float) * size_t(m));
        FirConvolver::processPair(m_conv, o.m_conv, m_body.data, o.m_body.data, m);
        // Both amps' banks, bank by bank, as two independent cascade pairs stepping in one
        // loop: each pair's steps fill the other's recursion waits.
        if (g_twoPairs && m >= 8) {
            FiltBiquad* const a0[] = {&m_bankA[0], &m_bankA[1], &m_bankA[2], &m_bankA[3], &m_bankA[4]};
            FiltBiquad* const b0[] = {&m_bankB[0], &m_bankB[1], &m_bankB[2], &m_bankB[3], &m_bankB[4]};
            FiltBiquad* const a1[] = {&o.m_bankA[0], &o.m_bankA[1], &o.m_bankA[2], &o.m_bankA[3], &o.m_bankA[4]};
            FiltBiquad* const b1[] = {&o.m_bankB[0], &o.m_bankB[1], &o.m_bankB[2], &o.m_bankB[3], &o.m_bankB[4]};
            cascadeTwoPairs<3>(a0, b0, inA, m_a.data, inA, m_b.data, a1, b1, inB, o.m_a.data, inB, o.m_b.data, m);
            cascadeTwoPairs<2>(a0 + 3, b0 + 3, m_a.data, m_a.data, m_b.data, m_b.data, a1 + 3, b1 + 3, o.m_a.data,
                               o.m_a.data, o.m_b.data, o.m_b.data, m);
        } else {
            banks(inA, m);
            o.banks(inB, m);
        }
        for (int c = 0; c < 2; ++c) amp[c]->mixAndMaster(out[c], m);
        cascadePair({&m_eq[0], &m_eq[1], &m_eq[2]}, {&o.m_eq[0], &o.m_eq[1], &o.m_eq[2]}, outA, outA, outB, outB, m);
        applyOutputGain(outA, m);
        o.applyOutputGain(outB, m);
    });
    return true;
}

OV_REGISTER_FX(ampAcousticImg);
OV_REGISTER_FX(ampAcousticImgAura);
OV_REGISTER_FX(ampAcousticImgZA2);
OV_REGISTER_FX(ampAcousticPro);
OV_REGISTER_FX(ampAcousticSimRuvo);
OV_REGISTER_FX(ampAcousticSimZA2);
OV_REGISTER_FX(ampAcoustic);
