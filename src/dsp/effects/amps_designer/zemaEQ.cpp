#include "dsp/effects/amps_designer/zemaEQ.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

#include "dsp/blocks/gain/ScaleInto.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

namespace {
DSPLib::ParamSpec ranged(int index, float def, float lo, float hi) {
    DSPLib::ParamSpec s = Designer::knob(index, def);
    s.lo = lo;
    s.hi = hi;
    return s;
}
float highestHz() { return 0.45f * LibCommon::sampleRate; }

const bool g_avx2 = lanes::hasAvx2();

// finish() with rows of eight first: the same operations per sample (the target has no FMA, so
// nothing fuses).
__attribute__((target("avx2"), always_inline)) inline void finishRows(const float* wet, const float* dry, float* out, int n,
                                                                    float mix, double level) {
    const __m256 m = _mm256_set1_ps(mix);
    const __m256d d = _mm256_set1_pd(1.0 - mix), l = _mm256_set1_pd(level);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 w = _mm256_mul_ps(m, _mm256_loadu_ps(wet + i));
        const __m256 x = _mm256_loadu_ps(dry + i);
        const __m256d lo = _mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(w)), _mm256_mul_pd(d, _mm256_cvtps_pd(_mm256_castps256_ps128(x)))), l);
        const __m256d hi = _mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(w, 1)), _mm256_mul_pd(d, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)))), l);
        _mm256_storeu_ps(out + i, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1));
    }
    if (i + 4 <= n) {
        const __m128 w = _mm_mul_ps(_mm256_castps256_ps128(m), _mm_loadu_ps(wet + i));
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(dry + i));
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(w), _mm256_mul_pd(d, x)), l)));
        i += 4;
    }
    for (; i < n; ++i) out[i] = float((double(mix * wet[i]) + (1.0 - mix) * dry[i]) * level);
}
__attribute__((target("avx2"))) void finishAvx2(const float* wet, const float* dry, float* out, int n, float mix,
                                                double level) {
    finishRows(wet, dry, out, n, mix, level);
}
// A flat EQ's two sides, one after the other, in one call; true, so that the joint pass ends in it.
__attribute__((target("avx2"))) bool flatPairAvx2(const float* inA, float* outA, float mixA, double levelA, const float* inB,
                                                  float* outB, float mixB, double levelB, int n) {
    finishRows(inA, inA, outA, n, mixA, levelA);
    finishRows(inB, inB, outB, n, mixB, levelB);
    return true;
}
} // namespace

DesignerParametricEQ::DesignerParametricEQ(const Voice& v) : m_voice(v) {
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    // Band values are physical: each declares the range it is clamped to. The frequency's top
    // follows the rate the stage is built at (and every design keeps below it).
    m_rows[0] = Designer::knob(0, 1.f);
    m_rows[1] = Designer::knob(1, 0.5f);
    for (int b = 0; b < v.bands; ++b) {
        m_rows[size_t(2 + 4 * b)] = ranged(2 + 4 * b, 0.f, -kGainDb, kGainDb);
        m_rows[size_t(3 + 4 * b)] = ranged(3 + 4 * b, 100.f, kMinHz, highestHz());
        m_rows[size_t(4 + 4 * b)] = ranged(4 + 4 * b, 0.7f, kMinQ, kMaxQ);
        m_rows[size_t(5 + 4 * b)] = Designer::knob(5 + 4 * b, 0.f);
        // Bands first, then mix and level, as the stage has always set itself up.
        for (int j = 2; j < 6; ++j) m_rows[size_t(j + 4 * b)].order = 0;
    }
    m_rows[0].order = m_rows[1].order = 1;
    setTable(std::span<const DSPLib::ParamSpec>(m_rows.data(), size_t(2 + 4 * v.bands)));
    applyDefaults();
}

void DesignerParametricEQ::onSampleRateChanged() {
    for (int b = 0; b < m_voice.bands; ++b) m_rows[size_t(3 + 4 * b)].hi = highestHz();
}

void DesignerParametricEQ::design(int band) {
    const float gain = param(2 + 4 * band);
    float hz = std::min(param(3 + 4 * band), highestHz());
    if (m_voice.freqLimit > 0.f) hz = std::min(hz, m_voice.freqLimit);
    float q = std::max(param(4 + 4 * band), kMinQ);
    const bool shelf = band == 0 || band == m_voice.bands - 1;
    if (shelf && m_voice.shelfQLimit > 0.f) q = std::min(q, m_voice.shelfQLimit);
    const auto make = [&](FiltBiquad& f) {
        if (band == 0)
            f.setLS(gain, hz, q);
        else if (band == m_voice.bands - 1)
            f.setHS(gain, hz, q);
        else
            f.setPK(gain, hz, q);
    };
    // A band that is off starts from silence when it comes on, so only one in the cascade fades.
    if (m_on & (1u << band))
        m_fade[band].redesign(m_band[band], make);
    else
        make(m_band[band]);
}

void DesignerParametricEQ::onParameter(int index, float k) {
    if (index == 0) {
        m_mix = k;
    } else if (index == 1) {
        m_level = float(std::pow(10.0, (2.0 * m_voice.levelSpanDb * k - m_voice.levelSpanDb) / 20.0));
    } else {
        const int band = (index - 2) / 4, field = (index - 2) % 4;
        if (field < 3) design(band);
    }
    listBands();
}

std::wstring DesignerParametricEQ::paramText(int index, float k) const {
    if (index == 0) return wstringWithFormat(L"%1.1f%%", double(k) * 100.0);
    if (index == 1) return wstringWithFormat(L"%1.1fdB", 2.0 * m_voice.levelSpanDb * k - m_voice.levelSpanDb);
    return Designer::tenths(k);
}

void DesignerParametricEQ::reset() {
    for (FiltBiquad& f : m_band) f.clearState();
    for (BiquadJumpFade& g : m_fade) g.clear();
}

bool DesignerParametricEQ::fading() const {
    for (int b = 0; b < m_voice.bands; ++b)
        if ((m_on & (1u << b)) && m_fade[b].fading()) return true;
    return false;
}

void DesignerParametricEQ::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

// The bands that are on, in order, kept as the knobs set them. A band switched on starts from
// silence: its memory is from whenever it last ran, under another design perhaps, and a low band
// given that memory rings out far above anything it would make of the input.
void DesignerParametricEQ::listBands() {
    int count = 0;
    unsigned on = 0;
    for (int b = 0; b < m_voice.bands; ++b) {
        m_list[count] = &m_band[b];
        const bool isOn = param(5 + 4 * b) == 1.f;
        if (isOn && !(m_on & (1u << b))) {
            m_band[b].clearState();
            m_fade[b].clear();
        }
        on |= isOn ? 1u << b : 0u;
        count += isOn ? 1 : 0;
    }
    m_on = on;
    m_count = count;
}

void DesignerParametricEQ::finish(const float* wet, const float* dry, float* out, int n) const {
    // Four at a time in doubles: each lane rounds as the scalar form does (GCC -O2 left it scalar).
    const float mix = m_mix;
    const double level = m_level;
    if (g_avx2) return finishAvx2(wet, dry, out, n, mix, level);
    const __m128 m = _mm_set1_ps(mix);
    const __m128d d = _mm_set1_pd(1.0 - mix), l = _mm_set1_pd(level);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 w = _mm_mul_ps(m, _mm_loadu_ps(wet + i));
        const __m128 x = _mm_loadu_ps(dry + i);
        const __m128d lo = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(w), _mm_mul_pd(d, _mm_cvtps_pd(x))), l);
        const __m128d hi = _mm_mul_pd(
            _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(w, w)), _mm_mul_pd(d, _mm_cvtps_pd(_mm_movehl_ps(x, x)))), l);
        _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    }
    for (; i < n; ++i) out[i] = float((double(mix * wet[i]) + (1.0 - mix) * dry[i]) * level);
}

void DesignerParametricEQ::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    const int count = m_count;
    // None on: the input mixed with itself, straight from it.
    if (count == 0) return finish(in, in, out, n);
    // The dry copy only where the cascade overwrites its input.
    const float* dry = in;
    if (out == in) {
        std::copy(in, in + n, m_dry.data);
        dry = m_dry.data;
    }
    if (fading()) {
        // Band by band while one fades (the same arithmetic per band as the cascade).
        const float* x = in;
        for (int k = 0; k < count; ++k, x = out) {
            const auto b = m_list[k] - m_band;
            m_fade[b].process(m_band[b], x, out, n);
        }
    } else {
        FiltBiquad::vDSP_processCascade(m_list, count, in, out, n);
    }
    finish(out, dry, out, n);
}

// Both channels' instances block for block, their cascades side by side; with fewer than two
// bands on (or not the same count) each runs alone, which costs less, within the one call.
bool DesignerParametricEQ::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<DesignerParametricEQ&>(twin);
    // No band on either side, one block (nearly every call of a flat EQ): each side's mix and
    // level straight from its input, as kernel() does, in one call that needs no frame here.
    const int frames = mine.iSamples;
    if ((m_count | o.m_count) == 0 && g_avx2 && frames >= 1 && frames <= DSPLib::kMaxBlockSize && theirs.iSamples == frames)
        return flatPairAvx2(mine.ppIn[0], mine.ppOut[0], m_mix, m_level, theirs.ppIn[0], theirs.ppOut[0], o.m_mix, o.m_level,
                            frames);
    return jointBands(o, mine, theirs);
}

__attribute__((noinline)) bool DesignerParametricEQ::jointBands(DesignerParametricEQ& o, const ProcessParam& mine,
                                                                const ProcessParam& theirs) {
    const int count = m_count;
    const int frames = mine.iSamples;
    if ((count | o.m_count) == 0 && frames >= 1 && frames <= DSPLib::kMaxBlockSize && theirs.iSamples == frames) {
        finish(mine.ppIn[0], mine.ppIn[0], mine.ppOut[0], frames);
        o.finish(theirs.ppIn[0], theirs.ppIn[0], theirs.ppOut[0], frames);
        return true;
    }
    if (count < 2 || o.m_count != count || fading() || o.fading())
        return Designer::twinBlocks(mine, theirs, [&](const float* ina, float* outa, const float* inb, float* outb, int n) {
            kernel(ina, outa, n);
            o.kernel(inb, outb, n);
        });
    return Designer::twinBlocks(mine, theirs, [&](const float* ina, float* outa, const float* inb, float* outb, int n) {
        const float* dryA = ina;
        const float* dryB = inb;
        if (outa == ina) std::copy(ina, ina + n, m_dry.data), dryA = m_dry.data;
        if (outb == inb) std::copy(inb, inb + n, o.m_dry.data), dryB = o.m_dry.data;
        FiltBiquad::vDSP_processCascadePair(m_list, o.m_list, count, ina, outa, inb, outb, n);
        finish(outa, dryA, outa, n);
        o.finish(outb, dryB, outb, n);
    });
}

zemaEQ::zemaEQ() : DesignerParametricEQ(Voice{8, 15.f, 20000.f, 14.f}) {}
zemaEQ5::zemaEQ5() : DesignerParametricEQ(Voice{5, 6.f, 0.f, 0.f}) {}

namespace {
constexpr float kPeaveyHz[8] = {100, 200, 400, 800, 1600, 2000, 4000, 6400};
constexpr auto kPeaveyTable = [] {
    std::array<DSPLib::ParamSpec, 9> t{};
    for (int i = 0; i < 9; ++i) t[size_t(i)] = Designer::knob(i, 0.5f);
    return t;
}();
} // namespace

zemaPeaveyEQ::zemaPeaveyEQ() : ParamFx(kPeaveyTable) {
    m_bank.flat();
    applyDefaults();
}

void zemaPeaveyEQ::onParameter(int index, float k) {
    if (index < 8)
        m_bank.setSlot(index, 30.f * k - 15.f, kPeaveyHz[index], 0.7f, Designer::kPeak, true);
    else
        m_level = float(std::pow(10.0, (30.0 * k - 15.0) / 20.0));
}

std::wstring zemaPeaveyEQ::paramText(int, float k) const { return wstringWithFormat(L"%1.1fdB", 30.0 * k - 15.0); }

void zemaPeaveyEQ::reset() { m_bank.clearState(); }

void zemaPeaveyEQ::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        if (frames <= 0) return;
        float* y = out[0];
        if (y != in[0]) std::copy(in[0], in[0] + frames, y);
        m_bank.process(y, frames);
        gainblock::scaleInto(y, m_level, y, frames);
    });
}

// Both channels' cascades as one.
bool zemaPeaveyEQ::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<zemaPeaveyEQ&>(twin);
    const int frames = mine.iSamples;
    if (frames < 1 || theirs.iSamples != frames) return false;
    float* ya = mine.ppOut[0];
    float* yb = theirs.ppOut[0];
    if (ya != mine.ppIn[0]) std::copy(mine.ppIn[0], mine.ppIn[0] + frames, ya);
    if (yb != theirs.ppIn[0]) std::copy(theirs.ppIn[0], theirs.ppIn[0] + frames, yb);
    Designer::SlotBank::processPair(m_bank, ya, o.m_bank, yb, frames);
    gainblock::scaleInto(ya, m_level, ya, frames);
    gainblock::scaleInto(yb, o.m_level, yb, frames);
    return true;
}

OV_REGISTER_FX(zemaEQ);
OV_REGISTER_FX(zemaEQ5);
OV_REGISTER_FX(zemaPeaveyEQ);
