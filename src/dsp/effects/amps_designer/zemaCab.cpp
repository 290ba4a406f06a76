#include "dsp/effects/amps_designer/zemaCab.h"

#include <algorithm>
#include <array>
#include <immintrin.h>

#include "dsp/blocks/gain/ScaleInto.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

namespace {
const bool g_avx2 = lanes::hasAvx2();

// gainblock::scaleInto in rows of eight: the same one product per sample.
__attribute__((target("avx2"), always_inline)) inline void scaleRows(const float* x, float g, float* out, int n) {
    const __m256 v = _mm256_set1_ps(g);
    int i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), v));
    for (; i < n; ++i) out[i] = x[i] * g;
}
__attribute__((target("avx2"))) void scaleAvx2(const float* x, float g, float* out, int n) { scaleRows(x, g, out, n); }
// Both sides with no cabinet in one call; true, so that the joint pass ends in it. Whole rows
// of eight (nearly every call) take one count for both loops.
__attribute__((target("avx2"))) bool scalePairAvx2(const float* inA, float gA, float* outA, const float* inB, float gB,
                                                   float* outB, int n) {
    if ((n & 7) == 0) {
        const __m256 va = _mm256_set1_ps(gA), vb = _mm256_set1_ps(gB);
        for (int i = 0; i < n; i += 8) _mm256_storeu_ps(outA + i, _mm256_mul_ps(_mm256_loadu_ps(inA + i), va));
        for (int i = 0; i < n; i += 8) _mm256_storeu_ps(outB + i, _mm256_mul_ps(_mm256_loadu_ps(inB + i), vb));
        return true;
    }
    scaleRows(inA, gA, outA, n);
    scaleRows(inB, gB, outB, n);
    return true;
}

constexpr auto kTable = [] {
    std::array<DSPLib::ParamSpec, zemaCab::kNumParams> t{};
    for (int i = 0; i < zemaCab::kNumParams; ++i) t[size_t(i)] = Designer::knob(i, i == 2 ? 0.5f : 0.f);
    return t;
}();
} // namespace

zemaCab::zemaCab() : ParamFx(kTable) {
    onSampleRateChanged();
    applyDefaults();
}

void zemaCab::onSampleRateChanged() { m_chain.designFixed(); }

void zemaCab::reset() {
    m_cab.clearHistory();
    m_chain.reset();
}

void zemaCab::onParameter(int index, float value) {
    switch (index) {
    case 0: {
        bool known = false;
        m_cab.setType(unsigned(m_chain.selectCabinet(value, &known)));
        break;
    }
    case 1: m_chain.setMicrophone(value); break;
    case 2: m_chain.setLevel(value); break;
    case 3:
    case 4: m_chain.setPosition(param(3), param(4)); break;
    case 5: m_chain.setBlend(value); break;
    default: break;
    }
}


void zemaCab::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DesignerCabChain::kMaxBlock) {
            const int m = std::min(frames - pos, DesignerCabChain::kMaxBlock);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

// Both channels' instances in one call: each block of one side, then the same block of the
// other, as each instance alone runs it (the instances share no state).
bool zemaCab::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    const int frames = mine.iSamples;
    if (frames < 1 || theirs.iSamples != frames) return false;
    auto& o = static_cast<zemaCab&>(twin);
    // One block with no cabinet on either side (the default): each side's level step and then
    // both products in one call, its tail call; the rest out of line, so that this path saves
    // no registers.
    if (frames <= DesignerCabChain::kMaxBlock && g_avx2 && param(0) == 0.f && o.param(0) == 0.f) {
        const float a = m_chain.stepLevel();
        const float b = o.m_chain.stepLevel();
        return scalePairAvx2(mine.ppIn[0], a, mine.ppOut[0], theirs.ppIn[0], b, theirs.ppOut[0], frames);
    }
    return twinKernels(o, mine, theirs);
}

bool zemaCab::twinKernels(zemaCab& o, const ProcessParam& mine, const ProcessParam& theirs) {
    const int frames = mine.iSamples;
    if (frames <= DesignerCabChain::kMaxBlock) {
        kernel(mine.ppIn[0], mine.ppOut[0], frames);
        o.kernel(theirs.ppIn[0], theirs.ppOut[0], frames);
        return true;
    }
    for (int pos = 0; pos < frames; pos += DesignerCabChain::kMaxBlock) {
        const int m = std::min(frames - pos, DesignerCabChain::kMaxBlock);
        kernel(mine.ppIn[0] + pos, mine.ppOut[0] + pos, m);
        o.kernel(theirs.ppIn[0] + pos, theirs.ppOut[0] + pos, m);
    }
    return true;
}

void zemaCab::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    const float level = m_chain.stepLevel();
    if (param(0) == 0.f) {
        if (g_avx2)
            scaleAvx2(in, level, out, n);
        else
            gainblock::scaleInto(in, level, out, n);
        return;
    }
    if (m_chain.modelled())
        m_chain.runModel(in, out, n);
    else
        m_cab.vDSP_firProcess(in, out, unsigned(n));
    m_chain.runTail(out, n);
}

OV_REGISTER_FX(zemaCab);
