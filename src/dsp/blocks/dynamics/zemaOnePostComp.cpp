/*
 * Compresses one mono buffer, or two buffers of two instances side by side. setParameter turns
 * knobs into the knee, the slope, the coefficients and the make-up factor, and refreshFlat derives
 * from the knee an envelope bound below which the gain law is 0 dB. processBlock hands all of this
 * to runGainLaw for one instance. The twin path packs both envelopes into one register, steps them
 * chunk by chunk, applies each instance's own law and gain to its row, and writes the envelopes
 * back at the end.
 */
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "dsp/blocks/dynamics/DynLawBlock.h"
#include "dsp/blocks/dynamics/DynLawLanes.h"
#include "dsp/blocks/dynamics/zemaOnePostCompTwin.h"
#include "dsp/framework/TextFormat.h"

namespace {
// chunkTwin calls compressorLanes without testing its result, so this flag must stay the same CPU
// check as the one made there.
const bool g_avx2 = lanes::hasAvx2();

// The smallest float f with double(f) >= d: a float e has double(e) < d exactly when e < f.
float floatNotBelow(double d) {
    // Rounding to float can land just below d, and a float equal to f would then be counted as not
    // below the bound; one step up restores the equivalence.
    const float f = float(d);
    return double(f) < d ? std::nextafter(f, INFINITY) : f;
}
const float kFloorFloat = floatNotBelow(DynLaw::kFloorEnvelope);

using zemaOneTwin::TwinEnvelope;
using zemaOneTwin::kChunk;

// envelopesBody over the samples of x and y.
[[gnu::always_inline]] inline int envelopesBody(TwinEnvelope& t, const float* x, const float* y, int m,
                                                float* levelA, float* lgA, float* levelB, float* lgB) {
    // Puts x[i] in lane 0 and y[i] in lane 1; the single loads zero the upper lanes, which keeps
    // them finite as envelopesBody requires. The true argument enables the instant attack path,
    // reached when both attack coefficients are 1, as an attack knob at 0 gives.
    return zemaOneTwin::envelopesBody<true>(
        t, [x, y](int i) { return _mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(y + i)); }, m, levelA, lgA, levelB,
        lgB);
}

// The shared body has to be inlined here to be built with AVX2 instructions; a plain call would
// run the baseline build.
__attribute__((target("avx2"))) int envelopesAvx2(TwinEnvelope& t, const float* x, const float* y, int m,
                                                  float* levelA, float* lgA, float* levelB, float* lgB) {
    return envelopesBody(t, x, y, m, levelA, lgA, levelB, lgB);
}
int envelopesSse(TwinEnvelope& t, const float* x, const float* y, int m, float* levelA, float* lgA, float* levelB,
                 float* lgB) {
    return envelopesBody(t, x, y, m, levelA, lgA, levelB, lgB);
}
} // namespace

zemaOnePostComp::zemaOnePostComp() {
    // Matches the default knobs: 0.2 * -30 = -6 dB and a knee of 1, so the width is 6 dB and the
    // edges are -9 and -3 dB. onSampleRateChanged below replays all six knobs, which brings every
    // derived field in line.
    m_knee.set(-6.f, 1.f);
    setParameter(3, 0.5f);
    setParameter(4, 0.5f);
    setParameter(5, 1.f / 6.f);
    onSampleRateChanged();
}

void zemaOnePostComp::setParameter(int index, float x) {
    if (index < 0 || index >= kNumParams || std::isnan(x)) return;
    x = DSPLib::clampParam(x);
    m_knob[index] = x;
    switch (index) {
    case 0:
        // The knee width is a fraction of the threshold's magnitude, so the edges and the flat
        // bound must be rebuilt as well. A knob of 0.5 with a knee of 0.4 gives -15 dB, a width of
        // 6 dB and edges at -18 and -12 dB.
        m_knee.thresholdDb = x * -30.f;
        setParameter(2, m_knob[2]); // the knee edges follow the threshold
        break;
    case 1:
        m_ratio = x * 7.f + 1.f;
        // A ratio of 4 gives 0.75: a level 8 dB over the threshold and past the knee is cut by 6
        // dB.
        m_k = 1.0 - 1.0 / double(m_ratio);
        break;
    case 2:
        m_knee.set(m_knee.thresholdDb, x);
        refreshFlat();
        break;
    case 3:
        m_attackMs = x * 40.f;
        // The coefficient depends on the shared sample rate, so it goes stale when that changes
        // until onSampleRateChanged replays the knob.
        m_attackCoef = DynLaw::timeCoefMs(m_attackMs, LibCommon::sampleRate);
        break;
    case 4:
        m_releaseMs = x * 800.f;
        m_releaseCoef = DynLaw::timeCoefMs(m_releaseMs, LibCommon::sampleRate);
        break;
    case 5: m_makeUp = DynLaw::dbToGain(double(x) * 12.0); break;
    default: break;
    }
}

float zemaOnePostComp::getParameter(int index) {
    return index >= 0 && index < kNumParams ? m_knob[index] : 0.f;
}

std::wstring zemaOnePostComp::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"";
    switch (index) {
    case 0: return wstringWithFormat(L"Thres -%1.2fdB", double(m_knob[0]) * 30.0);
    case 1: return wstringWithFormat(L"Ratio %1.2f", double(m_ratio));
    case 2: return wstringWithFormat(L"Knee %1.2f", double(m_knee.knee));
    case 3: return wstringWithFormat(L"Attack %1.1f ms", double(m_attackMs));
    case 4: return wstringWithFormat(L"Release %1.1f ms", double(m_releaseMs));
    default: return wstringWithFormat(L"makeUpGain %1.2fdB", double(m_knob[5]) * 12.0);
    }
}

// Formats a candidate value without storing it, so the text comes from x alone and not from the
// current settings.
std::wstring zemaOnePostComp::getParameterText(int index, float x) {
    const double v = double(x);
    switch (index) {
    case 0: return wstringWithFormat(L"Thres -%1.2fdB", v * 30.0);
    case 1: return wstringWithFormat(L"Ratio %1.2f", v * 7.0 + 1.0);
    case 2: return wstringWithFormat(L"Knee %1.2f", v);
    case 3: return wstringWithFormat(L"Attack %1.1f ms", v * 40.0);
    case 4: return wstringWithFormat(L"Release %1.1f ms", v * 800.0);
    case 5: return wstringWithFormat(L"makeUpGain %1.2fdB", v * 12.0);
    default: return FxCommon::getParameterText(index, x);
    }
}

void zemaOnePostComp::onSampleRateChanged() {
    // The envelope restarts from 0, then each knob is set to its own stored value just to
    // re-derive what depends on the rate.
    m_env.reset();
    for (int i = 0; i < kNumParams; ++i) setParameter(i, getParameter(i));
}

// The stored width starts at -1, which a knee fraction of 0 or more cannot produce, so the first
// call always computes the bound.
void zemaOnePostComp::refreshFlat() {
    // Below the knee the law is 0 dB: such stretches skip the logarithms and powers.
    if (m_flatKnee.bottom != m_knee.bottom || m_flatKnee.top != m_knee.top || m_flatKnee.width != m_knee.width) {
        m_flatKnee = m_knee;
        // Kept as its float bound: the same test for float envelopes.
        m_flatBelow = floatNotBelow(DynLaw::compressorFlatBelow(m_knee));
    }
}

// The law is passed in two forms, one level at a time and as a block that returns false without
// AVX2. Both use the same knee and k, and a change to one has to be made to the other.
void zemaOnePostComp::processBlock(const float* in, float* out, int n) {
    const double k = m_k;
    const double below = m_flatBelow;
    const DynLaw::SoftKnee& knee = m_knee;
    DynLaw::runGainLaw(
        m_env, m_attackCoef, m_releaseCoef, in, out, n, m_makeUp, [&](float L) { return knee.compressorDb(L, k); },
        [below](float e) { return double(e) < below; },
        [&](const float* env, const float* lg, double* g, int m, bool& any) {
            return DynLaw::compressorLanes(env, lg, g, m, knee, k, any);
        });
}

// Lane 0 holds this instance and lane 1 holds o. The coefficients and flat bounds are copied, so a
// knob change reaches the envelopes only at the next start. The release is negated because the
// loop adds its product, and the flat bounds lose nothing as floats since refreshFlat stored float
// values.
[[gnu::always_inline]] inline zemaOneTwin::TwinEnvelope zemaOnePostComp::startTwin(zemaOnePostComp& o) {
    return {_mm_setr_ps(m_env.value, o.m_env.value, 0.f, 0.f), _mm_setr_ps(m_attackCoef, o.m_attackCoef, 0.f, 0.f),
            _mm_setr_ps(-m_releaseCoef, -o.m_releaseCoef, 0.f, 0.f), _mm_set1_ps(kFloorFloat),
            _mm_set1_ps(float(m_flatBelow)), _mm_set1_ps(float(o.m_flatBelow))};
}

bool zemaOnePostComp::twinEnvelopesFused() { return g_avx2; }

[[gnu::always_inline]] inline void zemaOnePostComp::chunkTwin(zemaOnePostComp& o, const float* x, float* outA,
                                                               const float* y, float* outB, int m, float* level,
                                                               float* lg, int flatBits) {
    const double kA = m_k, kB = o.m_k;
    const DynLaw::SoftKnee &kneeA = m_knee, &kneeB = o.m_knee;
    auto lawA = [&](float L) { return kneeA.compressorDb(L, kA); };
    auto lawB = [&](float L) { return kneeB.compressorDb(L, kB); };
    auto lanesA = [&](const float* env, const float* lg, double* g, int m, bool& any) {
        return DynLaw::compressorLanes(env, lg, g, m, kneeA, kA, any);
    };
    auto lanesB = [&](const float* env, const float* lg, double* g, int m, bool& any) {
        return DynLaw::compressorLanes(env, lg, g, m, kneeB, kB, any);
    };
    // Row B starts at m, not at kChunk: for a last chunk of 44 samples it begins at index 44. The
    // joint calls over 2 * m values below depend on this.
    float *levelA = level, *levelB = level + m, *lgA = lg, *lgB = lg + m;
    // Bit 0 marks row A as flat and bit 1 row B. One flat row is enough to split the work, so that
    // it can skip its logarithms while the other row is computed in full.
    if (!g_avx2 || flatBits != 0) {
        DynLaw::gainLawChunk(x, outA, m, m_makeUp, levelA, lgA, (flatBits & 1) != 0, lawA, lanesA);
        DynLaw::gainLawChunk(y, outB, m, o.m_makeUp, levelB, lgB, (flatBits & 2) != 0, lawB, lanesB);
        return;
    }
    // gainLawChunk's passes for both rows (the knee lanes run where g_avx2 holds).
    float gain[2 * kChunk];
    double db[2 * kChunk];
    vecexplog::log10(lg, lg, 2 * m);
    bool anyA = true, anyB = true;
    DynLaw::compressorLanes(levelA, lgA, db, m, kneeA, kA, anyA);
    DynLaw::compressorLanes(levelB, lgB, db + m, m, kneeB, kB, anyB);
    // A row whose gains are all 0 dB needs no powers; its half of gain then stays unset and must
    // not be read, hence the matching branches below.
    if (anyA && anyB) vecexplog::dbToGain(db, gain, 2 * m);
    else if (anyA) vecexplog::dbToGain(db, gain, m);
    else if (anyB) vecexplog::dbToGain(db + m, gain + m, m);
    if (anyA) DynLaw::scaleByGain(x, gain, outA, m, m_makeUp);
    else DynLaw::scaleByOne(x, outA, m, m_makeUp);
    if (anyB) DynLaw::scaleByGain(y, gain + m, outB, m, o.m_makeUp);
    else DynLaw::scaleByOne(y, outB, m, o.m_makeUp);
}

zemaOneTwin::TwinEnvelope zemaOnePostComp::twinStart(zemaOnePostComp& o) { return startTwin(o); }

void zemaOnePostComp::twinChunk(zemaOnePostComp& o, const float* x, float* outA, const float* y, float* outB, int m,
                                float* level, float* lg, int flatBits) {
    chunkTwin(o, x, outA, y, outB, m, level, lg, flatBits);
}

// The loop advances only t, so without this step both instances would start the next block from
// their old envelopes.
void zemaOnePostComp::twinEnd(zemaOnePostComp& o, const zemaOneTwin::TwinEnvelope& t) {
    m_env.value = _mm_cvtss_f32(t.env);
    o.m_env.value = _mm_cvtss_f32(_mm_shuffle_ps(t.env, t.env, 1));
}

// o must be a different instance, since each lane is written back to its own m_env. Row A's output
// is written before row B's input is last read, so outA must not overlap inB.
void zemaOnePostComp::processBlockTwin(zemaOnePostComp& o, const float* inA, float* outA, const float* inB,
                                       float* outB, int n) {
    // Row B right after row A, so that both rows' logarithms and powers take one call each.
    float level[2 * kChunk], lg[2 * kChunk];
    TwinEnvelope t = startTwin(o);
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* x = inA + pos;
        const float* y = inB + pos;
        const int flatBits = g_avx2 ? envelopesAvx2(t, x, y, m, level, lg, level + m, lg + m)
                                    : envelopesSse(t, x, y, m, level, lg, level + m, lg + m);
        chunkTwin(o, x, outA + pos, y, outB + pos, m, level, lg, flatBits);
    }
    twinEnd(o, t);
}

void zemaOnePostComp::process(float** in, float** out, int n) {
    if (n <= 0) return;
    // Only channel 0 is processed; the other pointers in in and out are not touched by
    // processBlock.
    processWithFade(in, out, n, 1, [&] { processBlock(in[0], out[0], n); });
}
