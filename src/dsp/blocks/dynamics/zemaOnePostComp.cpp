#include "dsp/blocks/dynamics/zemaOnePostComp.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "dsp/blocks/dynamics/DynLawBlock.h"
#include "dsp/blocks/dynamics/DynLawLanes.h"
#include "dsp/framework/TextFormat.h"

namespace {
constexpr int kChunk = 256;

const bool g_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// The smallest float f with double(f) >= d: a float e has double(e) < d exactly when e < f.
float floatNotBelow(double d) {
    const float f = float(d);
    return double(f) < d ? std::nextafter(f, INFINITY) : f;
}
const float kFloorFloat = floatNotBelow(DynLaw::kFloorEnvelope);

// Two envelopes (lanes 0 and 1) with the floor of the level and the flat bounds as floats.
struct TwinEnvelope {
    __m128 env, attack, negRelease, floorE, belowA, belowB;
};

// Envelope::step in lanes 0 and 1 for one chunk, one pair store per sample; the two rows,
// the levels for the logarithm (1 below the floor) and the flat tests in a pass after it.
// Returns bit 0 (bit 1) when every envelope of A (B) lies below its flat bound. The release
// multiplies by the negated coefficient (the same product as (0 - e) times it), and the attack
// is the larger of the released and the risen value: with a positive attack coefficient the
// risen value is above the released one exactly where |x| is, so both pick the same.
[[gnu::always_inline]] inline int envelopesBody(TwinEnvelope& t, const float* x, const float* y, int m,
                                                float* levelA, float* lgA, float* levelB, float* lgB) {
    alignas(16) float pairs[kChunk][2];
    const __m128 tiny = _mm_set1_ps(1e-20f), sign = _mm_set1_ps(-0.f), one = _mm_set1_ps(1.f);
    __m128 env = t.env;
    for (int i = 0; i < m; ++i) {
        const __m128 e = _mm_add_ps(env, _mm_mul_ps(env, t.negRelease));
        const __m128 a = _mm_andnot_ps(sign, _mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(y + i)));
        const __m128 risen = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(a, e), t.attack));
        const __m128 peak = _mm_max_ps(risen, e);
        env = _mm_andnot_ps(_mm_cmplt_ps(peak, tiny), peak);
        _mm_storel_pi(reinterpret_cast<__m64*>(pairs[i]), env);
    }
    t.env = env;
    __m128 flatA = _mm_castsi128_ps(_mm_set1_epi32(-1)), flatB = flatA;
    const auto lgOf = [&](__m128 v) {
        const __m128 low = _mm_cmplt_ps(v, t.floorE);
        return _mm_or_ps(_mm_and_ps(low, one), _mm_andnot_ps(low, v));
    };
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m128 p01 = _mm_load_ps(pairs[i]), p23 = _mm_load_ps(pairs[i + 2]);
        const __m128 va = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 vb = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        flatA = _mm_and_ps(flatA, _mm_cmplt_ps(va, t.belowA));
        flatB = _mm_and_ps(flatB, _mm_cmplt_ps(vb, t.belowB));
        _mm_storeu_ps(levelA + i, va);
        _mm_storeu_ps(levelB + i, vb);
        _mm_storeu_ps(lgA + i, lgOf(va));
        _mm_storeu_ps(lgB + i, lgOf(vb));
    }
    int flat = (_mm_movemask_ps(flatA) == 0xf ? 1 : 0) | (_mm_movemask_ps(flatB) == 0xf ? 2 : 0);
    const float floorE = _mm_cvtss_f32(t.floorE), belowA = _mm_cvtss_f32(t.belowA), belowB = _mm_cvtss_f32(t.belowB);
    for (; i < m; ++i) {
        const float ea = pairs[i][0], eb = pairs[i][1];
        levelA[i] = ea, levelB[i] = eb;
        lgA[i] = ea < floorE ? 1.f : ea;
        lgB[i] = eb < floorE ? 1.f : eb;
        if (!(ea < belowA)) flat &= ~1;
        if (!(eb < belowB)) flat &= ~2;
    }
    return flat;
}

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
        m_knee.thresholdDb = x * -30.f;
        setParameter(2, m_knob[2]); // the knee edges follow the threshold
        break;
    case 1: m_ratio = x * 7.f + 1.f; break;
    case 2: m_knee.set(m_knee.thresholdDb, x); break;
    case 3:
        m_attackMs = x * 40.f;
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
    m_env.reset();
    for (int i = 0; i < kNumParams; ++i) setParameter(i, getParameter(i));
}

void zemaOnePostComp::refreshFlat() {
    // Below the knee the law is 0 dB: such stretches skip the logarithms and powers.
    if (m_flatKnee.bottom != m_knee.bottom || m_flatKnee.top != m_knee.top || m_flatKnee.width != m_knee.width) {
        m_flatKnee = m_knee;
        // Kept as its float bound: the same test for float envelopes.
        m_flatBelow = floatNotBelow(DynLaw::compressorFlatBelow(m_knee));
    }
}

void zemaOnePostComp::processBlock(const float* in, float* out, int n) {
    const double k = 1.0 - 1.0 / double(m_ratio);
    refreshFlat();
    const double below = m_flatBelow;
    const DynLaw::SoftKnee& knee = m_knee;
    DynLaw::runGainLaw(
        m_env, m_attackCoef, m_releaseCoef, in, out, n, m_makeUp, [&](float L) { return knee.compressorDb(L, k); },
        [below](float e) { return double(e) < below; },
        [&](const float* env, const float* lg, double* g, int m, bool& any) {
            return DynLaw::compressorLanes(env, lg, g, m, knee, k, any);
        });
}

void zemaOnePostComp::processBlockTwin(zemaOnePostComp& o, const float* inA, float* outA, const float* inB,
                                       float* outB, int n) {
    refreshFlat();
    o.refreshFlat();
    const double kA = 1.0 - 1.0 / double(m_ratio), kB = 1.0 - 1.0 / double(o.m_ratio);
    const DynLaw::SoftKnee &kneeA = m_knee, &kneeB = o.m_knee;
    auto lawA = [&](float L) { return kneeA.compressorDb(L, kA); };
    auto lawB = [&](float L) { return kneeB.compressorDb(L, kB); };
    auto lanesA = [&](const float* env, const float* lg, double* g, int m, bool& any) {
        return DynLaw::compressorLanes(env, lg, g, m, kneeA, kA, any);
    };
    auto lanesB = [&](const float* env, const float* lg, double* g, int m, bool& any) {
        return DynLaw::compressorLanes(env, lg, g, m, kneeB, kB, any);
    };
    // Row B right after row A, so that both rows' logarithms and powers take one call each.
    float level[2 * kChunk], lg[2 * kChunk], gain[2 * kChunk];
    double db[2 * kChunk];
    TwinEnvelope t{_mm_setr_ps(m_env.value, o.m_env.value, 0.f, 0.f),
                   _mm_setr_ps(m_attackCoef, o.m_attackCoef, 0.f, 0.f),
                   _mm_setr_ps(-m_releaseCoef, -o.m_releaseCoef, 0.f, 0.f),
                   _mm_set1_ps(kFloorFloat), _mm_set1_ps(float(m_flatBelow)), _mm_set1_ps(float(o.m_flatBelow))};
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* x = inA + pos;
        const float* y = inB + pos;
        float *levelA = level, *levelB = level + m, *lgA = lg, *lgB = lg + m;
        const int flatBits = g_avx2 ? envelopesAvx2(t, x, y, m, levelA, lgA, levelB, lgB)
                                    : envelopesSse(t, x, y, m, levelA, lgA, levelB, lgB);
        if (!g_avx2 || flatBits != 0) {
            DynLaw::gainLawChunk(x, outA + pos, m, m_makeUp, levelA, lgA, (flatBits & 1) != 0, lawA, lanesA);
            DynLaw::gainLawChunk(y, outB + pos, m, o.m_makeUp, levelB, lgB, (flatBits & 2) != 0, lawB, lanesB);
            continue;
        }
        // gainLawChunk's passes for both rows (the knee lanes run where g_avx2 holds).
        vecexplog::log10(lg, lg, 2 * m);
        bool anyA = true, anyB = true;
        DynLaw::compressorLanes(levelA, lgA, db, m, kneeA, kA, anyA);
        DynLaw::compressorLanes(levelB, lgB, db + m, m, kneeB, kB, anyB);
        if (anyA && anyB) vecexplog::dbToGain(db, gain, 2 * m);
        else if (anyA) vecexplog::dbToGain(db, gain, m);
        else if (anyB) vecexplog::dbToGain(db + m, gain + m, m);
        if (anyA) DynLaw::scaleByGain(x, gain, outA + pos, m, m_makeUp);
        else DynLaw::scaleByOne(x, outA + pos, m, m_makeUp);
        if (anyB) DynLaw::scaleByGain(y, gain + m, outB + pos, m, o.m_makeUp);
        else DynLaw::scaleByOne(y, outB + pos, m, o.m_makeUp);
    }
    m_env.value = _mm_cvtss_f32(t.env);
    o.m_env.value = _mm_cvtss_f32(_mm_shuffle_ps(t.env, t.env, 1));
}

void zemaOnePostComp::process(float** in, float** out, int n) {
    if (n <= 0) return;
    processWithFade(in, out, n, 1, [&] { processBlock(in[0], out[0], n); });
}
