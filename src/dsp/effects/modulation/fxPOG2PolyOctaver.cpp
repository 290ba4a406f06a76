#include "dsp/effects/modulation/fxPOG2PolyOctaver.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/LaneFlush.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {
void scale(float* __restrict x, float g, int n) {
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(x + i, lanes::get<T>(x + i) * g);
    });
}
// modfx::flush on one value or four.
inline float flushLanes(float x) { return modfx::flush(x); }
inline lanes::V4 flushLanes(lanes::V4 x) { return lanes::zeroBelow(x, 1e-30f); }
int fourWay(float v) { return v < 0.2f ? 0 : v < 0.5f ? 1 : v < 0.8f ? 2 : 3; }
const float kFourValues[] = {0.f, 0.3f, 0.6f, 1.f};
const wchar_t* const kModeText[] = {L"BYPASS", L"ATTACK", L"ATTACK+LP", L"ATTACK+LP+DETUNE"};
const float kQs[4] = {0.7f, 1.f, 2.f, 4.f};
std::wstring qText(float v) { return wstringWithFormat(L"Q:%1.1f", double(kQs[fourWay(v)])); }
// First application: levels, mode, then Q, attack, frequency, depth.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f), DSPLib::knob(L"3", 0.5f),
    DSPLib::knob(L"4", 0.5f), DSPLib::choice(L"5", 0.f, kFourValues, kModeText, 0, nullptr, fourWay),
    DSPLib::choice(L"6", 0.f, kFourValues, {}, 0, qText, fourWay), DSPLib::knob(L"7", 0.f),
    DSPLib::knob(L"8", 1.f), DSPLib::knob(L"9", 0.f)};

#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__((target("avx2"), always_inline)) inline __m128 lowPassStep(__m128 v, __m128 b0, __m128 b1, __m128 b2,
                                                                         __m256d a1, __m256d a2, __m256d& s1,
                                                                         __m256d& s2) {
    const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(b0, v)), s1);
    s1 = _mm256_sub_pd(_mm256_add_pd(s2, _mm256_cvtps_pd(_mm_mul_ps(b1, v))), _mm256_mul_pd(a1, y));
    s2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(b2, v)), _mm256_mul_pd(a2, y));
    return _mm256_cvtpd_ps(y);
}

// The four voices' low-passes in the four lanes of one register (four samples of each loaded and
// transposed at a time): per voice the float products and the double recursion of
// BiquadLanes::run, so one recursion chain serves all four. In place.
__attribute__((target("avx2"))) void lowPassFour(const FiltBiquad* const* f, BiquadLanes::Memory* m,
                                                 float* const* x, int n) {
    const __m128 b0 = _mm_setr_ps(f[0]->getB0(), f[1]->getB0(), f[2]->getB0(), f[3]->getB0());
    const __m128 b1 = _mm_setr_ps(f[0]->getB1(), f[1]->getB1(), f[2]->getB1(), f[3]->getB1());
    const __m128 b2 = _mm_setr_ps(f[0]->getB2(), f[1]->getB2(), f[2]->getB2(), f[3]->getB2());
    const __m256d a1 = _mm256_setr_pd(f[0]->getA1(), f[1]->getA1(), f[2]->getA1(), f[3]->getA1());
    const __m256d a2 = _mm256_setr_pd(f[0]->getA2(), f[1]->getA2(), f[2]->getA2(), f[3]->getA2());
    __m256d s1 = _mm256_setr_pd(m[0].s1, m[1].s1, m[2].s1, m[3].s1);
    __m256d s2 = _mm256_setr_pd(m[0].s2, m[1].s2, m[2].s2, m[3].s2);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 r0 = _mm_loadu_ps(x[0] + i), r1 = _mm_loadu_ps(x[1] + i), r2 = _mm_loadu_ps(x[2] + i),
               r3 = _mm_loadu_ps(x[3] + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        r0 = lowPassStep(r0, b0, b1, b2, a1, a2, s1, s2);
        r1 = lowPassStep(r1, b0, b1, b2, a1, a2, s1, s2);
        r2 = lowPassStep(r2, b0, b1, b2, a1, a2, s1, s2);
        r3 = lowPassStep(r3, b0, b1, b2, a1, a2, s1, s2);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(x[0] + i, r0);
        _mm_storeu_ps(x[1] + i, r1);
        _mm_storeu_ps(x[2] + i, r2);
        _mm_storeu_ps(x[3] + i, r3);
    }
    for (; i < n; ++i) {
        alignas(16) float o[4];
        const __m128 v = _mm_setr_ps(x[0][i], x[1][i], x[2][i], x[3][i]);
        _mm_store_ps(o, lowPassStep(v, b0, b1, b2, a1, a2, s1, s2));
        for (int k = 0; k < 4; ++k) x[k][i] = o[k];
    }
    alignas(32) double v1[4], v2[4];
    _mm256_store_pd(v1, s1);
    _mm256_store_pd(v2, s2);
    for (int k = 0; k < 4; ++k) m[k].s1 = v1[k], m[k].s2 = v2[k];
}
const bool g_avx2 = lanes::hasAvx2();
} // namespace

fxPOG2PolyOctaver::fxPOG2PolyOctaver() : ParamFx(kParams) {
    // The attack path feeds a vocoder's output to the four shifters, which turn any change of
    // rounding into an audible one: they keep the transforms the voicing was made with.
    for (auto* s : {&m_dn12, &m_dn24}) s->useRealPlans();
    for (auto* s : {&m_up12, &m_up24}) s->useRealPlans();
    // With the attack knob at 0 its output goes unused: the swell's resynthesis waits until the
    // knob moves and then catches up exactly.
    m_attack.allowDeferral();
    m_attack.shareAnalysis(&m_dnAnalysis);
    m_dn24.shareAnalysis(&m_dnAnalysis, true);
    m_dn12.shareAnalysis(&m_dnAnalysis, false);
    applyDefaults();
    onSampleRateChanged();
}

void fxPOG2PolyOctaver::designLowPasses() {
    const float hz = std::min(1000.f + 3000.f * param(8), 0.45f * LibCommon::sampleRate);
    for (auto& f : m_lp) f.setLP(0.f, hz, m_q);
}

void fxPOG2PolyOctaver::onParameter(int index, float v) {
    if (index >= 0 && index < 5) {
        m_level[index] = v;
        return;
    }
    switch (index) {
    case 5: m_mode = fourWay(v); break;
    case 6:
        m_q = kQs[fourWay(v)];
        designLowPasses();
        break;
    case 7:
        m_attack.setAttack(std::clamp(std::pow(10.f, -4.f * v), 0.0001f, 1.f));
        m_attack.setDecay(0.1f);
        m_attackGain = v == 0.f ? 1.f : std::pow(10.f, (20.f * v - 10.f) / 20.f);
        break;
    case 8: designLowPasses(); break;
    case 9: m_depthTarget = LibCommon::sampleRate * 0.002f * v; break;
    default: break;
    }
}


void fxPOG2PolyOctaver::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    m_dn12.setSampleRate(fs);
    m_dn24.setSampleRate(fs);
    m_up12.setSampleRate(fs);
    m_up24.setSampleRate(fs);
    m_rateIn.prepare(m_dn12.getSampleRate());
    m_attack.setSampleRate(fs);
    m_up12.setSemitone(12.f);
    m_up24.setSemitone(24.f);
    m_dn12.setSemitone(-12.f);
    m_dn24.setSemitone(-24.f);
    m_attack.setDecay(0.1f);
    m_attack.setAttack(1.f);
    m_centre = fs * 0.0021f;
    reset();
    // The table re-applies Q, attack, frequency and depth for the new rate afterwards.
}

void fxPOG2PolyOctaver::reset() {
    m_chunker.clear();
    m_dn12.reset();
    m_dn24.reset();
    m_up12.reset();
    m_up24.reset();
    m_rateIn.reset();
    m_attack.reset();
    std::fill(std::begin(m_line), std::end(m_line), 0.f);
    m_write = 0;
    m_counter = 0;
    m_depth = m_depthTarget;
    for (auto& f : m_lp) f.clearState();
    for (auto& m : m_voiceMem) m.clear();
}

void fxPOG2PolyOctaver::advanceSweep(int n) {
    // The depth's glide, n steps; once a step leaves it where it is, every later one does too.
    const double target = double(m_depthTarget);
    if (m_depth + (target - m_depth) * 0.0005 != m_depth)
        for (int i = 0; i < n; ++i) m_depth += (target - m_depth) * 0.0005;
    // The clock goes back to 0 on reaching the first count whose double reaches the rate (the
    // comparison grows with the count, so it holds from that count on).
    const float fs = LibCommon::sampleRate;
    int wrapAt = std::max(1, int(fs * 0.5f) - 2);
    while (!(float(wrapAt) * 2.f >= fs)) ++wrapAt;
    while (wrapAt > 1 && float(wrapAt - 1) * 2.f >= fs) --wrapAt;
    // n steps of `if (++counter >= wrapAt) counter = 0`: a count past the wrap goes to 0 first.
    if (n > 0) {
        if (m_counter >= wrapAt) {
            m_counter = 0;
            --n;
        }
        m_counter = int((long(m_counter) + n) % wrapAt);
    }
}

void fxPOG2PolyOctaver::runChunk(const float* in, float* out) {
    const int n = kChunk;
    const float fs = LibCommon::sampleRate;
    const bool attackOn = param(7) != 0.f;
    m_attack.setDeferred(!attackOn && s_deferSwell);
    if (attackOn) {
        m_attack.process(in, m_attacked, n);
        for (int i = 0; i < n; ++i) m_dry[i] = m_attacked[i] * 4.f * m_attackGain;
    } else {
        std::copy(in, in + n, m_dry);
    }
    // Unheard, the swell's input is the shifters' own: one conversion serves it too whenever
    // both converters stand in the same state (they part only while the attack is on).
    const bool oneConversion = !attackOn && m_attack.inputMatches(m_rateIn);
    int m = 0;
    const float* x = m_rateIn.convert(m_dry, n, m);
    m_dn24.processConverted(x, m, m_voice[0], n);
    m_dn12.processConverted(x, m, m_voice[1], n);
    m_up12.processConverted(x, m, m_voice[2], n);
    m_up24.processConverted(x, m, m_voice[3], n);
    // Unheard, the swell runs after the shifters: then the down-shifters see its input too, and
    // every fourth of its frames is one they have just analysed.
    if (oneConversion)
        m_attack.processConvertedBy(m_rateIn, x, m, m_attacked, n);
    else if (!attackOn)
        m_attack.process(in, m_attacked, n);
    if (m_mode == 0) std::copy(in, in + n, m_dry);
    // Each stream by its gain, four samples at a time (the same product per sample).
    scale(m_dry, m_level[0], n);
    for (int k = 0; k < 4; ++k) scale(m_voice[k], 4.f * m_level[k + 1], n);
    if (m_mode >= 2) m_lp[0].process(m_dry, m_dry, n);
    if (g_avx2) {
        const FiltBiquad* f[4] = {&m_lp[1], &m_lp[2], &m_lp[3], &m_lp[4]};
        float* const x[4] = {m_voice[0], m_voice[1], m_voice[2], m_voice[3]};
        lowPassFour(f, m_voiceMem, x, n);
    } else {
        for (int pair = 0; pair < 2; ++pair) {
            const FiltBiquad* a[1] = {&m_lp[1 + 2 * pair]};
            const FiltBiquad* b[1] = {&m_lp[2 + 2 * pair]};
            BiquadLanes::Memory* ma[1] = {&m_voiceMem[2 * pair]};
            BiquadLanes::Memory* mb[1] = {&m_voiceMem[2 * pair + 1]};
            BiquadLanes::run2<1>(a, ma, b, mb, m_voice[2 * pair], m_voice[2 * pair + 1], n);
        }
    }
    const bool detune = param(9) > 0.f;
    const float twoPi = LibCommon::twoPi;
    if (!detune) {
        // The sweep and the read only feed the detuned voice: without it the line is still
        // written and the sweep's clock and depth still move, so turning detune on later reads
        // what it would have read.
        advanceSweep(n);
        const bool withDry = m_mode == 3;
        const float* __restrict up12 = m_voice[2];
        const float* __restrict up24 = m_voice[3];
        const float* __restrict dry = m_dry;
        for (int i = 0; i < n;) {
            const int run = std::min(n - i, kLine - m_write);
            float* __restrict line = m_line + m_write;
            // The sum below, four at a time; values under 1e-30 in size become 0.
            lanes::each(run, [&](int j, auto tag) {
                using T = decltype(tag);
                const T d = withDry ? lanes::get<T>(dry + i + j) : lanes::splat<T>(0.f);
                const T v = lanes::get<T>(up12 + i + j) + lanes::get<T>(up24 + i + j) + d;
                lanes::put(line + j, flushLanes(v));
            });
            i += run;
            m_write += run;
            if (m_write >= kLine) m_write = 0;
        }
        const float* __restrict dn24 = m_voice[0];
        const float* __restrict dn12 = m_voice[1];
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            const T y = lanes::get<T>(dry + i) + lanes::get<T>(dn24 + i) + lanes::get<T>(dn12 + i) +
                        lanes::get<T>(up12 + i) + lanes::get<T>(up24 + i) + lanes::splat<T>(0.f); // as the sum below
            lanes::put(out + i, y);
        });
        return;
    }
    for (int i = 0; i < n; ++i) {
        m_depth += (double(m_depthTarget) - m_depth) * 0.0005;
        // Kept inside the line, also right after a move to a lower rate.
        m_delay = std::clamp(float(std::cos(twoPi * 2.f * float(m_counter) / fs) * m_depth) + m_centre, 1.f,
                             float(kLine - 2));
        if (float(++m_counter) * 2.f >= fs) m_counter = 0;
        float pos = float(m_write) - m_delay;
        if (pos < 0.f) pos += float(kLine);
        const int r = std::min(int(std::floor(pos)), kLine - 1);
        const int nx = r >= kLine - 1 ? 0 : r + 1;
        const float frac = pos - float(r);
        m_line[m_write] = modfx::flush(m_voice[2][i] + m_voice[3][i] + (m_mode == 3 ? m_dry[i] : 0.f));
        if (++m_write >= kLine) m_write = 0;
        const float det = (frac * m_line[nx] + (1.f - frac) * m_line[r]) * 0.5f;
        out[i] = m_dry[i] + m_voice[0][i] + m_voice[1][i] + m_voice[2][i] + m_voice[3][i] + (detune ? det : 0.f);
    }
}

void fxPOG2PolyOctaver::chunked(const float* x, float* y, int n) {
    // modfx::PvChunker::run a stretch at a time: the input clamped into the chunk, the output
    // taken from the last one, a chunk run whenever one fills. min(16, v) then max(-16, .) is
    // the same clamp, NaN included (the second operand comes back), as are its signed zeros.
    modfx::PvChunker& c = m_chunker;
    const __m128 hi = _mm_set1_ps(16.f), lo = _mm_set1_ps(-16.f);
    for (int i = 0; i < n;) {
        const int take = std::min(n - i, kChunk - c.fill);
        float* in = c.in + c.fill;
        int k = 0;
        for (; k + 4 <= take; k += 4) _mm_storeu_ps(in + k, _mm_max_ps(lo, _mm_min_ps(hi, _mm_loadu_ps(x + i + k))));
        for (; k < take; ++k) {
            const float v = x[i + k];
            in[k] = v > 16.f ? 16.f : v < -16.f ? -16.f : v;
        }
        std::copy(c.out + c.fill, c.out + c.fill + take, y + i);
        c.fill += take;
        i += take;
        if (c.fill == kChunk) {
            runChunk(c.in, c.out);
            c.fill = 0;
        }
    }
}

void fxPOG2PolyOctaver::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        chunked(p.ppIn[0], p.ppOut[0], p.iSamples);
        if (p.iChannels == 2) std::copy(p.ppOut[0], p.ppOut[0] + p.iSamples, p.ppOut[1]);
    });
}

OV_REGISTER_FX(fxPOG2PolyOctaver);
