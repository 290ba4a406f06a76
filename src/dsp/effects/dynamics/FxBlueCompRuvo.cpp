#include "dsp/effects/dynamics/FxBlueCompRuvo.h"
#include "dsp/blocks/dynamics/CompDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/VecExpLog.h"

namespace {
// The least float at or above the envelope floor: a float e lies below the floor (in double)
// exactly when e < kFloor, so the test needs no conversion to double.
const float kFloor = [] {
    const float f = float(DynLaw::kFloorEnvelope);
    return double(f) < DynLaw::kFloorEnvelope ? std::nextafter(f, INFINITY) : f;
}();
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
    case 1: designTone(x); break;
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
    m_toneFade.ramp.stop();
    clearTone();
}

// Designs the shelf and, if the new design would ring on the history it takes over, starts a
// fade from the old one. A history at rest never fades.
void FxBlueCompRuvo::designTone(float x) {
    const BiquadJumpFade::Coefs before = BiquadJumpFade::coefsOf(m_shelf);
    m_shelf.setHS(18.f * x - 9.f, 1000.f, 4.f);
    if (!BiquadJumpFade::rings(BiquadJumpFade::Path::Vector, before, 0.0, 0.0, BiquadJumpFade::coefsOf(m_shelf),
                               m_toneHistory))
        return;
    // During a fade the old design is the one that was fading in: the mix restarts from it.
    m_toneFade.row = before;
    m_toneFade.history = m_toneHistory;
    m_toneHistory.fill(0.f);
    m_toneFade.ramp.start();
}

void FxBlueCompRuvo::ToneFade::run(const float* in, float* out, int n) {
    const auto& c = row;
    float x2 = history[0], x1 = history[1], y2 = history[2], y1 = history[3];
    for (int i = 0; i < n; ++i) {
        const float x0 = in[i];
        const float y0 = c[0] * x0 + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        out[i] = std::fabs(y0) < 1e-20f ? 0.f : y0;
        x2 = x1, x1 = x0, y2 = y1, y1 = y0;
    }
    history = {x2, x1, y2, y1};
}

void FxBlueCompRuvo::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        FxBlueCompRuvo* const c[1] = {this};
        const float* const x[1] = {in[0]};
        float* const y[1] = {out[0]};
        run<1>(c, x, y, samples);
    });
}

bool FxBlueCompRuvo::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    const int n = mine.iSamples;
    const auto usable = [](const ProcessParam& p) { return p.ppIn && p.ppOut && p.ppIn[0] && p.ppOut[0]; };
    if (n <= 0 || theirs.iSamples != n || !usable(mine) || !usable(theirs))
        return false;
    processPair(*this, static_cast<FxBlueCompRuvo&>(twin), mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0],
                theirs.ppOut[0], n);
    return true;
}

void FxBlueCompRuvo::processPair(FxBlueCompRuvo& a, FxBlueCompRuvo& b, const float* inA, float* outA,
                                 const float* inB, float* outB, int n) {
    if (n <= 0)
        return;
    FxBlueCompRuvo* const c[2] = {&a, &b};
    const float* const x[2] = {inA, inB};
    float* const y[2] = {outA, outB};
    run<2>(c, x, y, n);
}

// Both glides map their value onto itself (bit for bit): they stay there for the whole chunk.
bool FxBlueCompRuvo::glidesHeld() const {
    const float gs = m_fGainSmooth + 0.01f * (m_fTargetGain - m_fGainSmooth);
    const float ts = m_fThresholdSmooth + 0.01f * (m_fTargetThreshold - m_fThresholdSmooth);
    return std::memcmp(&gs, &m_fGainSmooth, sizeof gs) == 0 && std::memcmp(&ts, &m_fThresholdSmooth, sizeof ts) == 0;
}

template <int K>
void FxBlueCompRuvo::run(FxBlueCompRuvo* const* c, const float* const* x, float* const* y, int samples) {
    // In passes: the serial glides and envelopes first (the K envelopes in the lanes of one
    // register, their samples interleaved), then the levels' logarithms and the gains' powers of
    // ten in vector passes (per sample the values of levelDb and dbToLin).
    constexpr int kChunk = 256;
    // lg, reductionDb and gain hold instance k's m values from k m on, for one call of each
    // vector function per chunk.
    alignas(16) float env[K][kChunk], thr[K][kChunk], outGain[K][kChunk];
    alignas(16) float mixed[K * kChunk], lg[K * kChunk], gain[K * kChunk];
    alignas(16) double reductionDb[K * kChunk];
    alignas(16) float e0[4] = {}, att[4] = {}, rel[4] = {};
    const __m128 ceiling = _mm_set1_ps(CompDetector::kCeiling), sign = _mm_set1_ps(-0.f);
    // CompDetector::rectify: |x| up to the ceiling, NaN as silence.
    const auto rectify = [&](__m128 v) {
        const __m128 mag = _mm_andnot_ps(sign, v);
        return _mm_and_ps(_mm_cmpord_ps(mag, mag), _mm_min_ps(ceiling, mag));
    };
    for (int pos = 0; pos < samples; pos += kChunk) {
        const int m = std::min(kChunk, samples - pos);
        bool held = true;
        for (int k = 0; k < K; ++k) {
            e0[k] = c[k]->m_fEnvelope;
            att[k] = c[k]->m_fAttackCoef;
            rel[k] = c[k]->m_fReleaseCoef;
            held = c[k]->glidesHeld() && held;
        }
        // The rectified inputs, sample i of instance k at mixed[K i + k].
        {
            const float* xa = x[0] + pos;
            const float* xb = x[K - 1] + pos;
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                const __m128 ra = rectify(_mm_loadu_ps(xa + i));
                if constexpr (K == 2) {
                    const __m128 rb = rectify(_mm_loadu_ps(xb + i));
                    _mm_store_ps(mixed + 2 * i, _mm_unpacklo_ps(ra, rb));
                    _mm_store_ps(mixed + 2 * i + 4, _mm_unpackhi_ps(ra, rb));
                } else {
                    _mm_store_ps(mixed + i, ra);
                }
            }
            for (; i < m; ++i)
                for (int k = 0; k < K; ++k)
                    _mm_store_ss(mixed + K * i + k, rectify(_mm_load_ss(x[k] + pos + i)));
        }
        // The envelope in lane k: the attack is a select, not a branch on the signal.
        __m128 e = _mm_load_ps(e0);
        const __m128 attack = _mm_load_ps(att), release = _mm_load_ps(rel);
        const auto envelope = [&](int i) {
            float* const q = mixed + K * i;
            const __m128 a = K == 2 ? _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(q))) : _mm_load_ss(q);
            e = _mm_sub_ps(e, _mm_mul_ps(release, e));
            const __m128 risen = _mm_add_ps(e, _mm_mul_ps(attack, _mm_sub_ps(a, e)));
            const __m128 up = _mm_cmpgt_ps(a, e);
            e = _mm_or_ps(_mm_and_ps(up, risen), _mm_andnot_ps(up, e));
            if constexpr (K == 2)
                _mm_store_sd(reinterpret_cast<double*>(q), _mm_castps_pd(e));
            else
                _mm_store_ss(q, e);
        };
        if (held) {
#pragma GCC unroll 4
            for (int i = 0; i < m; ++i)
                envelope(i);
            for (int k = 0; k < K; ++k) {
                const __m128 ts = _mm_set1_ps(c[k]->m_fThresholdSmooth), gs = _mm_set1_ps(c[k]->m_fGainSmooth);
                for (int i = 0; i < m; i += 4) {
                    _mm_store_ps(thr[k] + i, ts);
                    _mm_store_ps(outGain[k] + i, gs);
                }
            }
        } else {
            float gs[K], ts[K], tg[K], tt[K];
            for (int k = 0; k < K; ++k) {
                gs[k] = c[k]->m_fGainSmooth, ts[k] = c[k]->m_fThresholdSmooth;
                tg[k] = c[k]->m_fTargetGain, tt[k] = c[k]->m_fTargetThreshold;
            }
            for (int i = 0; i < m; ++i) {
                for (int k = 0; k < K; ++k) {
                    gs[k] += 0.01f * (tg[k] - gs[k]);
                    ts[k] += 0.01f * (tt[k] - ts[k]);
                    thr[k][i] = ts[k];
                    outGain[k][i] = gs[k];
                }
                envelope(i);
            }
            for (int k = 0; k < K; ++k) {
                c[k]->m_fGainSmooth = gs[k];
                c[k]->m_fThresholdSmooth = ts[k];
            }
        }
        // Each envelope into its own row, and the logarithms' arguments: levels below the floor
        // read as the floor, so their logarithm is not needed.
        const __m128 floor4 = _mm_set1_ps(kFloor);
        const auto lowOf = [&](__m128 ev) { return _mm_cmplt_ps(ev, floor4); };
        {
            const __m128 one = _mm_set1_ps(1.f);
            const auto argOf = [&](__m128 ev) {
                const __m128 low = lowOf(ev);
                return _mm_or_ps(_mm_and_ps(low, one), _mm_andnot_ps(low, ev));
            };
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                if constexpr (K == 2) {
                    const __m128 p = _mm_load_ps(mixed + 2 * i), q = _mm_load_ps(mixed + 2 * i + 4);
                    const __m128 ea = _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
                    const __m128 eb = _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
                    _mm_store_ps(env[0] + i, ea);
                    _mm_store_ps(env[1] + i, eb);
                    _mm_storeu_ps(lg + i, argOf(ea));
                    _mm_storeu_ps(lg + m + i, argOf(eb));
                } else {
                    const __m128 ea = _mm_load_ps(mixed + i);
                    _mm_store_ps(env[0] + i, ea);
                    _mm_store_ps(lg + i, argOf(ea));
                }
            }
            for (; i < m; ++i)
                for (int k = 0; k < K; ++k) {
                    const float v = mixed[K * i + k];
                    env[k][i] = v;
                    lg[k * m + i] = double(v) < DynLaw::kFloorEnvelope ? 1.f : v;
                }
        }
        _mm_store_ps(e0, e);
        vecexplog::log10(lg, lg, K * m);
        for (int k = 0; k < K; ++k) {
            FxBlueCompRuvo& s = *c[k];
            s.m_fEnvelope = e0[k];
            const float slope = 1.f / s.m_fRatio - 1.f;
            const float target = s.m_fTargetThreshold;
            const float* const lgk = lg + k * m;
            const float* const envk = env[k];
            const float* const thrk = thr[k];
            double* const rk = reductionDb + k * m;
            const auto levelOf = [&](int j) {
                return double(envk[j]) < DynLaw::kFloorEnvelope ? -100.f : 20.f * lgk[j];
            };
            const auto reductionOf = [&](float level, int j) {
                return target > level ? 0.f : (level - thrk[j]) * slope;
            };
            const __m128 twenty = _mm_set1_ps(20.f), floorDb = _mm_set1_ps(-100.f), vTarget = _mm_set1_ps(target);
            const __m128 vSlope = _mm_set1_ps(slope);
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                const __m128 low = lowOf(_mm_load_ps(envk + i));
                const __m128 level =
                    _mm_or_ps(_mm_and_ps(low, floorDb), _mm_andnot_ps(low, _mm_mul_ps(twenty, _mm_loadu_ps(lgk + i))));
                const __m128 r = _mm_andnot_ps(_mm_cmpgt_ps(vTarget, level),
                                               _mm_mul_ps(_mm_sub_ps(level, _mm_load_ps(thrk + i)), vSlope));
                _mm_storeu_pd(rk + i, _mm_cvtps_pd(r));
                _mm_storeu_pd(rk + i + 2, _mm_cvtps_pd(_mm_movehl_ps(r, r)));
            }
            for (; i < m; ++i)
                rk[i] = double(reductionOf(levelOf(i), i));
            s.m_fLevel = levelOf(m - 1);
            s.m_fGainReduction = reductionOf(s.m_fLevel, m - 1);
        }
        vecexplog::dbToGain(reductionDb, gain, K * m);
        for (int k = 0; k < K; ++k) {
            FxBlueCompRuvo& s = *c[k];
            const float* xs = x[k] + pos;
            float* ys = y[k] + pos;
            const float* const gk = gain + k * m;
            const float* const og = outGain[k];
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                const __m128 g = _mm_mul_ps(_mm_loadu_ps(gk + i), _mm_loadu_ps(xs + i));
                _mm_storeu_ps(ys + i, _mm_mul_ps(g, _mm_load_ps(og + i)));
            }
            for (; i < m; ++i)
                ys[i] = gk[i] * xs[i] * og[i];
            s.m_fGain = gk[m - 1];
        }
    }
    tones<K>(c, y, samples);
}

// The K shelves after the gain stage, in place, through a tone jump's fade while one runs.
template <int K>
void FxBlueCompRuvo::tones(FxBlueCompRuvo* const* c, float* const* y, int samples) {
    bool fading = false;
    for (int k = 0; k < K; ++k)
        fading = fading || c[k]->m_toneFade.ramp.running();
    if (!fading) {
        shelves<K>(c, y, samples);
        return;
    }
    constexpr int kChunk = 256;
    float old[K][kChunk];
    for (int pos = 0; pos < samples; pos += kChunk) {
        const int m = std::min(kChunk, samples - pos);
        float* part[K];
        bool was[K];
        for (int k = 0; k < K; ++k) {
            part[k] = y[k] + pos;
            was[k] = c[k]->m_toneFade.ramp.running();
            if (was[k])
                c[k]->m_toneFade.run(part[k], old[k], m);
        }
        shelves<K>(c, part, m);
        for (int k = 0; k < K; ++k)
            if (was[k])
                c[k]->m_toneFade.ramp.mix(old[k], part[k], m);
    }
}

// The K shelves, in place, one in each lane: vDSP_process's recursion term
// for term on the history kept here. The output is flushed below 1e-20 (the shelf's ringing tail
// would otherwise decay through the subnormal range), the history keeps the unflushed values.
template <int K>
void FxBlueCompRuvo::shelves(FxBlueCompRuvo* const* c, float* const* y, int samples) {
    alignas(16) float row[5][4] = {}, hist[4][4] = {};
    for (int k = 0; k < K; ++k) {
        const float* r = c[k]->m_shelf.vecRow();
        for (int j = 0; j < 5; ++j)
            row[j][k] = r[j];
        for (int j = 0; j < 4; ++j)
            hist[j][k] = c[k]->m_toneHistory[size_t(j)];
    }
    const __m128 b0 = _mm_load_ps(row[0]), b1 = _mm_load_ps(row[1]), b2 = _mm_load_ps(row[2]);
    const __m128 a1 = _mm_load_ps(row[3]), a2 = _mm_load_ps(row[4]);
    __m128 x2 = _mm_load_ps(hist[0]), x1 = _mm_load_ps(hist[1]), y2 = _mm_load_ps(hist[2]), y1 = _mm_load_ps(hist[3]);
    const __m128 zero = _mm_setzero_ps(), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(1e-20f);
    __m128 sound = zero; // lanes whose input was not all zeros
    float* const ya = y[0];
    float* const yb = y[K - 1];
#pragma GCC unroll 2
    for (int i = 0; i < samples; ++i) {
        __m128 x0 = _mm_load_ss(ya + i);
        if constexpr (K == 2)
            x0 = _mm_unpacklo_ps(x0, _mm_load_ss(yb + i));
        sound = _mm_or_ps(sound, _mm_cmpneq_ps(x0, zero));
        const __m128 y0 = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x0), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2)),
                       _mm_mul_ps(a1, y1)),
            _mm_mul_ps(a2, y2));
        const __m128 out = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(y0, absMask), tiny), y0);
        _mm_store_ss(ya + i, out);
        if constexpr (K == 2)
            _mm_store_ss(yb + i, _mm_shuffle_ps(out, out, _MM_SHUFFLE(1, 1, 1, 1)));
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
    _mm_store_ps(hist[0], x2);
    _mm_store_ps(hist[1], x1);
    _mm_store_ps(hist[2], y2);
    _mm_store_ps(hist[3], y1);
    alignas(16) float heard[4];
    _mm_store_ps(heard, sound);
    for (int k = 0; k < K; ++k) {
        FxBlueCompRuvo& s = *c[k];
        for (int j = 0; j < 4; ++j)
            s.m_toneHistory[size_t(j)] = hist[j][k];
        unsigned bits = 0;
        std::memcpy(&bits, &heard[k], sizeof bits);
        // Not while the old design fades out: it may still ring.
        if (bits == 0 && y[k][samples - 1] == 0.f && !s.m_toneFade.ramp.running())
            s.clearTone();
    }
}

// The shelf at rest: its design again, its history zero.
void FxBlueCompRuvo::clearTone() {
    m_shelf.clear();
    m_toneHistory.fill(0.f);
    setParameter(1, param(1));
}

OV_REGISTER_FX(FxBlueCompRuvo);
