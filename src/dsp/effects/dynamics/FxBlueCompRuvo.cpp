#include "dsp/effects/dynamics/FxBlueCompRuvo.h"
#include "dsp/blocks/dynamics/CompDetector.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/VecExpLog.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.48f), DSPLib::knob(L"2", 0.4f),
                                     DSPLib::knob(L"3", 0.6f)};
} // namespace

FxBlueCompRuvo::FxBlueCompRuvo() : ParamFx(kParams) {
    m_fReleaseTime = 0.25f;
    m_fRatio = 5.f;
    onSampleRateChanged();
    applyDefaults();
}

float FxBlueCompRuvo::attackTimeFor(float xf) {
    const double x = double(DSPLib::clampParam(xf));
    const float p = float(1.8518901 * x * x * x - 0.93320858 * x * x + 0.081999624 * x + 0.00040519976);
    return 0.1f * p + 0.001f;
}

void FxBlueCompRuvo::onSampleRateChanged() {
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void FxBlueCompRuvo::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fTargetGain = DynUtil::dbToLin(30.0 * double(x) - 9.0); break;
    case 1: m_shelf.setHS(18.f * x - 9.f, 1000.f, 4.f); break;
    case 2:
        m_fAttackTime = attackTimeFor(x);
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        break;
    case 3: m_fTargetThreshold = 40.f * DynUtil::taperQ(x) - 40.f; break;
    }
}

void FxBlueCompRuvo::reset() {
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_shelf.clear();
    setParameter(1, param(1));
}

void FxBlueCompRuvo::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float slope = 1.f / m_fRatio - 1.f;
        // In passes: the serial glides and envelope first, then the levels' logarithms and the
        // gains' powers of ten in vector passes (per sample the values of levelDb and dbToLin).
        constexpr int kChunk = 256;
        float env[kChunk], lg[kChunk], thr[kChunk], outGain[kChunk], gain[kChunk];
        double reductionDb[kChunk];
        const float target = m_fTargetThreshold;
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int m = std::min(kChunk, samples - pos);
            const float* xs = x + pos;
            float gs = m_fGainSmooth, ts = m_fThresholdSmooth;
            // The envelope in lane 0 of a register: the attack is a select, not a branch on
            // the signal.
            __m128 e = _mm_set_ss(m_fEnvelope);
            const __m128 attack = _mm_set_ss(m_fAttackCoef), release = _mm_set_ss(m_fReleaseCoef);
            const __m128 ceiling = _mm_set_ss(CompDetector::kCeiling), sign = _mm_set_ss(-0.f), one = _mm_set_ss(1.f);
            const __m128d floorE = _mm_set_sd(DynLaw::kFloorEnvelope);
            for (int i = 0; i < m; ++i) {
                gs += 0.01f * (m_fTargetGain - gs);
                ts += 0.01f * (target - ts);
                // CompDetector::rectify: |x| up to the ceiling, NaN as silence.
                const __m128 mag = _mm_andnot_ps(sign, _mm_load_ss(xs + i));
                const __m128 a = _mm_and_ps(_mm_cmpord_ss(mag, mag), _mm_min_ss(ceiling, mag));
                e = _mm_sub_ss(e, _mm_mul_ss(release, e));
                const __m128 risen = _mm_add_ss(e, _mm_mul_ss(attack, _mm_sub_ss(a, e)));
                const __m128 up = _mm_cmpgt_ss(a, e);
                e = _mm_or_ps(_mm_and_ps(up, risen), _mm_andnot_ps(up, e));
                _mm_store_ss(env + i, e);
                thr[i] = ts;
                outGain[i] = gs;
                // Levels below the floor read as the floor: their logarithm is not needed.
                const __m128 low = _mm_castpd_ps(_mm_cmplt_sd(_mm_cvtss_sd(_mm_setzero_pd(), e), floorE));
                _mm_store_ss(lg + i, _mm_or_ps(_mm_and_ps(low, one), _mm_andnot_ps(low, e)));
            }
            m_fEnvelope = _mm_cvtss_f32(e);
            m_fGainSmooth = gs;
            m_fThresholdSmooth = ts;
            vecexplog::log10(lg, lg, m);
            const auto levelOf = [&](int i) { return double(env[i]) < DynLaw::kFloorEnvelope ? -100.f : 20.f * lg[i]; };
            const auto reductionOf = [&](float level, int i) {
                return target > level ? 0.f : (level - thr[i]) * slope;
            };
            int i = 0;
            const __m128 twenty = _mm_set1_ps(20.f), floorDb = _mm_set1_ps(-100.f), vTarget = _mm_set1_ps(target);
            const __m128 vSlope = _mm_set1_ps(slope);
            const __m128d floor2 = _mm_set1_pd(DynLaw::kFloorEnvelope);
            for (; i + 4 <= m; i += 4) {
                const __m128 ev = _mm_loadu_ps(env + i);
                const __m128d lowLo = _mm_cmplt_pd(_mm_cvtps_pd(ev), floor2);
                const __m128d lowHi = _mm_cmplt_pd(_mm_cvtps_pd(_mm_movehl_ps(ev, ev)), floor2);
                const __m128 low = _mm_shuffle_ps(_mm_castpd_ps(lowLo), _mm_castpd_ps(lowHi), _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 level =
                    _mm_or_ps(_mm_and_ps(low, floorDb), _mm_andnot_ps(low, _mm_mul_ps(twenty, _mm_loadu_ps(lg + i))));
                const __m128 r = _mm_andnot_ps(_mm_cmpgt_ps(vTarget, level),
                                               _mm_mul_ps(_mm_sub_ps(level, _mm_loadu_ps(thr + i)), vSlope));
                _mm_storeu_pd(reductionDb + i, _mm_cvtps_pd(r));
                _mm_storeu_pd(reductionDb + i + 2, _mm_cvtps_pd(_mm_movehl_ps(r, r)));
            }
            for (; i < m; ++i) reductionDb[i] = double(reductionOf(levelOf(i), i));
            m_fLevel = levelOf(m - 1);
            m_fGainReduction = reductionOf(m_fLevel, m - 1);
            vecexplog::dbToGain(reductionDb, gain, m);
            float* ys = y + pos;
            for (i = 0; i + 4 <= m; i += 4) {
                const __m128 g = _mm_mul_ps(_mm_loadu_ps(gain + i), _mm_loadu_ps(xs + i));
                _mm_storeu_ps(ys + i, _mm_mul_ps(g, _mm_loadu_ps(outGain + i)));
            }
            for (; i < m; ++i) ys[i] = gain[i] * xs[i] * outGain[i];
            m_fGain = gain[m - 1];
        }
        bool silent = true;
        for (int i = 0; i < samples && silent; ++i)
            silent = y[i] == 0.f;
        m_shelf.vDSP_process(y, y, samples);
        // The shelf's ringing tail would otherwise decay through the subnormal range.
        int i = 0;
        for (; i + 4 <= samples; i += 4) {
            const __m128 v = _mm_loadu_ps(y + i);
            const __m128 tiny = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.f), v), _mm_set1_ps(1e-20f));
            _mm_storeu_ps(y + i, _mm_andnot_ps(tiny, v));
        }
        for (; i < samples; ++i)
            if (std::fabs(y[i]) < 1e-20f)
                y[i] = 0.f;
        if (silent && y[samples - 1] == 0.f) {
            m_shelf.clear();
            setParameter(1, param(1));
        }
    });
}

OV_REGISTER_FX(FxBlueCompRuvo);
