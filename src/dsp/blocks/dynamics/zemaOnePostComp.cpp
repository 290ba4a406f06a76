#include "dsp/blocks/dynamics/zemaOnePostComp.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "dsp/blocks/dynamics/DynLawBlock.h"
#include "dsp/blocks/dynamics/DynLawLanes.h"
#include "dsp/framework/TextFormat.h"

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
        m_flatBelow = DynLaw::compressorFlatBelow(m_knee);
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
    const double belowA = m_flatBelow, belowB = o.m_flatBelow;
    const DynLaw::SoftKnee &kneeA = m_knee, &kneeB = o.m_knee;
    auto lawA = [&](float L) { return kneeA.compressorDb(L, kA); };
    auto lawB = [&](float L) { return kneeB.compressorDb(L, kB); };
    auto lanesA = [&](const float* env, const float* lg, double* g, int m, bool& any) {
        return DynLaw::compressorLanes(env, lg, g, m, kneeA, kA, any);
    };
    auto lanesB = [&](const float* env, const float* lg, double* g, int m, bool& any) {
        return DynLaw::compressorLanes(env, lg, g, m, kneeB, kB, any);
    };
    constexpr int kChunk = 256;
    float levelA[kChunk], lgA[kChunk], levelB[kChunk], lgB[kChunk];
    // The two envelopes in lanes 0 and 1 of one register, each lane with Envelope::step's
    // operations in their order: one recurrence's latency for both, and no branches on the level.
    __m128 env = _mm_setr_ps(m_env.value, o.m_env.value, 0.f, 0.f);
    const __m128 attack = _mm_setr_ps(m_attackCoef, o.m_attackCoef, 0.f, 0.f);
    const __m128 release = _mm_setr_ps(m_releaseCoef, o.m_releaseCoef, 0.f, 0.f);
    const __m128 tiny = _mm_set1_ps(1e-20f), one = _mm_set1_ps(1.f), sign = _mm_set1_ps(-0.f);
    const __m128d floorE = _mm_set1_pd(DynLaw::kFloorEnvelope), below = _mm_setr_pd(belowA, belowB);
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* x = inA + pos;
        const float* y = inB + pos;
        __m128d flat = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (int i = 0; i < m; ++i) {
            __m128 e = _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), env), release));
            const __m128 a = _mm_andnot_ps(sign, _mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(y + i)));
            const __m128 up = _mm_cmpgt_ps(a, e);
            const __m128 risen = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(a, e), attack));
            e = _mm_or_ps(_mm_and_ps(up, risen), _mm_andnot_ps(up, e));
            env = e = _mm_andnot_ps(_mm_cmplt_ps(e, tiny), e);
            // Compared in double, as the flat test and the floor of the level are.
            const __m128d ed = _mm_cvtps_pd(e);
            flat = _mm_and_pd(flat, _mm_cmplt_pd(ed, below));
            const __m128 low = _mm_castpd_ps(_mm_cmplt_pd(ed, floorE));
            const __m128 lowLanes = _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 lg = _mm_or_ps(_mm_and_ps(lowLanes, one), _mm_andnot_ps(lowLanes, e));
            _mm_store_ss(levelA + i, e);
            _mm_store_ss(levelB + i, _mm_shuffle_ps(e, e, 1));
            _mm_store_ss(lgA + i, lg);
            _mm_store_ss(lgB + i, _mm_shuffle_ps(lg, lg, 1));
        }
        const int flatBits = _mm_movemask_pd(flat);
        const bool flatOnA = (flatBits & 1) != 0, flatOnB = (flatBits & 2) != 0;
        DynLaw::gainLawChunk(x, outA + pos, m, m_makeUp, levelA, lgA, flatOnA, lawA, lanesA);
        DynLaw::gainLawChunk(y, outB + pos, m, o.m_makeUp, levelB, lgB, flatOnB, lawB, lanesB);
    }
    m_env.value = _mm_cvtss_f32(env);
    o.m_env.value = _mm_cvtss_f32(_mm_shuffle_ps(env, env, 1));
}

void zemaOnePostComp::process(float** in, float** out, int n) {
    if (n <= 0) return;
    processWithFade(in, out, n, 1, [&] { processBlock(in[0], out[0], n); });
}
