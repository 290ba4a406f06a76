#include "dsp/effects/synth/FxBossSY1Synth.h"
#include "platform/vdsp/Lanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/TextFormat.h"

namespace {
// The input index (from in0) of the least whole position t with pos <= t, at least 0: where the
// analysis stream makes the output that stands at pos.
inline long long decimationIndex(double pos, long long in0)
{
    long long c = static_cast<long long>(pos);
    if (double(c) < pos) ++c;
    return std::max(c - in0, 0LL);
}

int modeOf(float x) { return std::clamp(int(std::lround(2.f * x)), 0, 2); }

std::wstring modeText(float x)
{
    static const wchar_t* const kNames[] = {L"Lead", L"String", L"Pad"};
    return kNames[modeOf(x)];
}
std::wstring levelText(float x) { return wstringWithFormat(L"Level %1.2f dB", double(20.f * std::log10(std::pow(10.f, x)))); }
std::wstring depthText(float x) { return x < 0.01f ? std::wstring(L"0.0") : wstringWithFormat(L"%1.1f", double(x * 10.f)); }
std::wstring attackText(float x) { return wstringWithFormat(L"Attack %1.2f", double(x)); }

// Defaults are first applied in the order level, tone, mode, modulation depth, attack.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"Mode", 0.f, 2, modeText),
    DSPLib::knob(L"Tone", 1.f, 1),
    DSPLib::knob(L"Level", 0.f, 0, levelText),
    DSPLib::knob(L"Mod Depth", 1.f, 3, depthText),
    DSPLib::knob(L"Attack", 0.5f, 4, attackText),
};

const bool kHasAvx2 = lanes::hasAvx2();

constexpr float kDecimation = 2.f;
constexpr float kGateSetting = 0.82f;
constexpr float kAnalysisRate = 44100.f;
// The analyser's envelopes rest just above zero (about 1e-6); a partial that small is silence.
constexpr float kMagnitudeFloor = 1e-5f;

// Two channels' values at i in the two low lanes, and back. These helpers are always inlined, so
// each kernel build (plain and AVX2) gets its own encodings of them.
__attribute__((always_inline)) inline __m128 pairAt(const float* a, const float* b, int i) { return _mm_unpacklo_ps(_mm_load_ss(a + i), _mm_load_ss(b + i)); }
__attribute__((always_inline)) inline void putPair(float* a, float* b, int i, __m128 v)
{
    _mm_store_ss(a + i, v);
    _mm_store_ss(b + i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

// x[i] *= v after v += (target - v) * coef, for two channels in the two low lanes (each lane the
// scalar glide's operations; the spare lanes stay zero).
__attribute__((always_inline)) inline void glideScalePair(float& va, float& vb, __m128 target, float coef, float* a, float* b, int n)
{
    __m128 v = _mm_setr_ps(va, vb, 0.f, 0.f);
    const __m128 c = _mm_set1_ps(coef);
    const auto next = [&] {
        v = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(target, v), c));
        return v;
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Four steps, then each channel's four values in one register.
        const __m128 v0 = next(), v1 = next(), v2 = next(), v3 = next();
        const __m128 lo = _mm_unpacklo_ps(v0, v1), hi = _mm_unpacklo_ps(v2, v3);
        _mm_storeu_ps(a + i, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_movelh_ps(lo, hi)));
        _mm_storeu_ps(b + i, _mm_mul_ps(_mm_loadu_ps(b + i), _mm_movehl_ps(hi, lo)));
    }
    for (; i < n; ++i) putPair(a, b, i, _mm_mul_ps(pairAt(a, b, i), next()));
    va = _mm_cvtss_f32(v);
    vb = _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

// Two biquads run as FiltBiquad::Run does, side by side in the two low lanes: the products in
// float, the sums and the feedback in double.
__attribute__((always_inline)) inline void biquadPair(FiltBiquad::Run& ra, FiltBiquad::Run& rb, float* a, float* b, int n)
{
    const __m128 b0 = _mm_setr_ps(ra.b0, rb.b0, 0.f, 0.f), b1 = _mm_setr_ps(ra.b1, rb.b1, 0.f, 0.f),
                 b2 = _mm_setr_ps(ra.b2, rb.b2, 0.f, 0.f);
    const __m128d a1 = _mm_setr_pd(ra.a1, rb.a1), a2 = _mm_setr_pd(ra.a2, rb.a2);
    __m128d y1 = _mm_setr_pd(ra.y1, rb.y1), y2 = _mm_setr_pd(ra.y2, rb.y2);
    // One step on the pair x in the two low lanes (the high ones are not read).
    const auto step = [&](__m128 x) {
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), y1);
        y1 = _mm_sub_pd(_mm_add_pd(y2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
        y2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
        return _mm_cvtpd_ps(y);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Four samples of each channel read and written at once, turned into pairs and back.
        const __m128 va = _mm_loadu_ps(a + i), vb = _mm_loadu_ps(b + i);
        const __m128 lo = _mm_unpacklo_ps(va, vb), hi = _mm_unpackhi_ps(va, vb);
        const __m128 o0 = step(lo), o1 = step(_mm_movehl_ps(lo, lo)), o2 = step(hi), o3 = step(_mm_movehl_ps(hi, hi));
        const __m128 p = _mm_unpacklo_ps(o0, o1), q = _mm_unpacklo_ps(o2, o3);
        _mm_storeu_ps(a + i, _mm_movelh_ps(p, q));
        _mm_storeu_ps(b + i, _mm_movehl_ps(q, p));
    }
    for (; i < n; ++i) putPair(a, b, i, step(pairAt(a, b, i)));
    ra.y1 = _mm_cvtsd_f64(y1);
    rb.y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1));
    ra.y2 = _mm_cvtsd_f64(y2);
    rb.y2 = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
}

} // namespace

FxBossSY1Synth::FxBossSY1Synth() : ParamFx(kParams)
{
    m_gate.setThreshold(kGateSetting);
    onSampleRateChanged();
    applyDefaults();
}

void FxBossSY1Synth::onSampleRateChanged()
{
    releaseBank();
    const float fs = LibCommon::sampleRate;
    m_inLP.setLP(0.f, 10000.f, 0.7f);
    m_inHS1.setHS(-20.f, 11000.f, 5.5f);
    m_inHS2.setHS(-20.f, 11000.f, 5.5f);
    m_inHP.setHP(0.f, 40.f, 0.7f);
    m_inLS.setLS(-30.f, 30.f, 4.f);
    m_outPK.setPK(-9.f, 500.f, 0.7f);
    m_outHP.setHP(0.f, 30.f, 0.7f);
    for (int k = 0; k < kBins; ++k) {
        m_binFreq[k] = float(k) * 44100.f / 1024.f;
        m_binMag[k] = 0.f;
        for (WaveGenerator* g : {&m_genA[k], &m_genB[k]}) {
            g->setSampleRate(fs);
            g->reset();
            g->setType(0);
            g->setDepth(0.f);
            g->setRate(0.f);
        }
    }
    // The analyser is fed at its own rate, so it needs no converter of its own (whose block-wise
    // positions would make the analysis depend on the host's block split).
    m_analyser.setSampleRate(kAnalysisRate);
    m_decStep = double(fs) * double(kDecimation) / double(kAnalysisRate);
    m_analyser.reset();
    m_analyser.setDecay(0.1f);
    m_analyser.setAttack(1.f);
    m_hopsAtReset = m_analyser.hops();
    m_modA.setSampleRate(fs);
    m_modB.setSampleRate(fs);
    m_gate.setSampleRate(fs);
    restartGrid();
    // The base applies every stored value again next (tone, mode and depth included).
}

void FxBossSY1Synth::reset()
{
    releaseBank();
    m_gate.reset();
    for (FiltBiquad* f : {&m_inLP, &m_inHS1, &m_inHS2, &m_inHP, &m_inLS, &m_outPK, &m_outHP, &m_tone}) f->clearState();
    for (auto& m : m_outMemory) m.clear();
    m_toneFade.ramp.stop();
    m_toneFade.io = {};
    m_analyser.reset();
    m_hopsAtReset = m_analyser.hops();
    for (int k = 0; k < kBins; ++k) {
        m_binMag[k] = 0.f;
        for (WaveGenerator* g : {&m_genA[k], &m_genB[k]}) {
            g->reset();
            g->setDepth(0.f);
            g->setRate(0.f);
        }
    }
    m_modA.reset();
    m_modB.reset();
    m_levelSmooth = 0.f;
    m_inGainSmooth = 0.f;
    restartGrid();
}

void FxBossSY1Synth::restartGrid()
{
    m_cellPos = 0;
    m_inCount = 0;
    m_outCount = 0;
    m_nextPos = 0.0;
    m_prevIn = 0.f;
}

void FxBossSY1Synth::applyAttack()
{
    m_analyser.setAttack(std::clamp(std::pow(10.f, -4.f * param(4)), 0.0001f, 1.f));
    m_analyser.setDecay(0.1f);
}

void FxBossSY1Synth::applyTone(float x)
{
    float gain, freq;
    if (x < 0.25f) {
        gain = -55.f + 40.f * x;
        freq = 500.f + 4600.f * x;
    } else if (x < 0.5f) {
        gain = -45.f + 80.f * (x - 0.25f);
        freq = 1650.f + 5400.f * (x - 0.25f);
    } else {
        gain = -25.f + 50.f * (x - 0.5f);
        freq = 3000.f + 4000.f * (x - 0.5f);
    }
    const FiltBiquad::Run before = m_tone.run();
    m_tone.setHS(gain, freq, 4.f);
    const FiltBiquad::Run now = m_tone.run();
    const BiquadJumpFade::Coefs from{before.b0, before.b1, before.b2, before.a1, before.a2};
    const BiquadJumpFade::Coefs to{now.b0, now.b1, now.b2, now.a1, now.a2};
    ToneFade& d = m_toneFade;
    if (!BiquadJumpFade::rings(BiquadJumpFade::Path::Scalar, from, before.y1, before.y2, to, d.io))
        return;
    // During a fade the old design is the one that was fading in: the mix restarts from it.
    d.old = before;
    m_tone.clearState();
    d.io = {};
    d.ramp.start();
}

void FxBossSY1Synth::applyMode()
{
    struct Row {
        int typeA, typeB;
        float dutyA, dutyB, ratioA, ratioB, levelA, levelB;
        int modB;
    };
    static const Row kRows[3] = {
        {WaveGenerator::Square, WaveGenerator::Square, 0.2f, 0.2f, 0.5f, 2.f, 1.f, 1.f, 2},
        {WaveGenerator::SawUp, WaveGenerator::SawDown, 0.5f, 0.5f, 0.5f, 2.f, 1.f, 1.f, 3},
        {WaveGenerator::Square, WaveGenerator::Square, 0.29f, 0.3f, 1.f, 2.f, 1.5f, 0.75f, 1},
    };
    const Row& r = kRows[m_mode];
    releaseBank();
    for (int k = 0; k < kBins; ++k) {
        m_genA[k].setType(r.typeA);
        m_genB[k].setType(r.typeB);
        if (r.typeA == WaveGenerator::Square) m_genA[k].setDuty(r.dutyA);
        if (r.typeB == WaveGenerator::Square) m_genB[k].setDuty(r.dutyB);
    }
    m_ratioA = r.ratioA;
    m_ratioB = r.ratioB;
    m_levelA = r.levelA;
    m_levelB = r.levelB;
    applyAttack();
    m_modA.setMode(4);
    m_modB.setMode(r.modB);
}

void FxBossSY1Synth::onParameter(int index, float x)
{
    switch (index) {
    case 0:
        m_mode = modeOf(x);
        applyMode();
        break;
    case 1: applyTone(x); break;
    case 2: m_levelTarget = std::pow(10.f, x); break;
    case 3:
        m_modA.setDepthLevel(x);
        m_modB.setDepthLevel(x);
        if (x < 0.01f) {
            m_modA.setMix(0.f);
            m_modB.setMix(0.f);
        } else {
            m_modA.setMix(0.7f);
            m_modB.setMix(0.6f * x);
        }
        break;
    case 4: applyAttack(); break;
    default: break;
    }
}

std::wstring FxBossSY1Synth::paramText(int index, float value) const
{
    if (index == 1) return wstringWithFormat(L"%1.1f", double(value * 10.f));
    return ParamFx::paramText(index, value);
}

// Reads the analysis and sets the oscillators' targets for the next cell.
void FxBossSY1Synth::steer()
{
    float mag[kBins], freq[kBins];
    m_analyser.getBinMagnitude(mag, kBins);
    // Until the analyser has finished a hop since the last reset, its frequencies are those of a
    // previous life: a fresh and a reset synth both use the bin centres then.
    if (m_analyser.hops() > m_hopsAtReset)
        m_analyser.getBinTrueFreq(freq, kBins);
    else
        std::copy(m_binFreq, m_binFreq + kBins, freq);
    // Targets in the bank's order: partials 1 .. kBins-1 of A, then of B.
    float rates[2 * (kBins - 1)], depths[2 * (kBins - 1)];
    int k = 1;
    {
        // Four bins at a time: "finite and above the floor" is "above the floor and below
        // infinity" (NaN fails both), and halving by a multiply is the division's value.
        const __m128 inf = _mm_set1_ps(INFINITY), zero = _mm_setzero_ps(), least = _mm_set1_ps(kMagnitudeFloor);
        const __m128 half = _mm_set1_ps(1.f / kDecimation), ten = _mm_set1_ps(10.f);
        const __m128 ratioA = _mm_set1_ps(m_ratioA), ratioB = _mm_set1_ps(m_ratioB);
        for (; k + 4 <= kBins; k += 4) {
            const __m128 fv = _mm_loadu_ps(freq + k), mv = _mm_loadu_ps(mag + k);
            const __m128 f = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(fv, zero), _mm_cmplt_ps(fv, inf)), fv);
            const __m128 a = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(mv, least), _mm_cmplt_ps(mv, inf)), mv);
            _mm_storeu_ps(m_binMag + k, a);
            const __m128 h = _mm_mul_ps(f, half);
            _mm_storeu_ps(rates + k - 1, _mm_mul_ps(h, ratioA));
            _mm_storeu_ps(rates + kBins - 1 + k - 1, _mm_mul_ps(h, ratioB));
            const __m128 d = _mm_div_ps(a, ten);
            _mm_storeu_ps(depths + k - 1, d);
            _mm_storeu_ps(depths + kBins - 1 + k - 1, d);
        }
    }
    for (; k < kBins; ++k) {
        const float f = (std::isfinite(freq[k]) && freq[k] > 0.f) ? freq[k] : 0.f;
        const float a = (std::isfinite(mag[k]) && mag[k] > kMagnitudeFloor) ? mag[k] : 0.f;
        m_binMag[k] = a;
        rates[k - 1] = f / kDecimation * m_ratioA;
        rates[kBins - 1 + k - 1] = f / kDecimation * m_ratioB;
        depths[k - 1] = depths[kBins - 1 + k - 1] = a / 10.f;
    }
    if (m_bank.bound()) {
        m_bank.setTargets(rates, depths);
        return;
    }
    for (int k = 1; k < kBins; ++k) {
        m_genA[k].setDepth(depths[k - 1]);
        m_genA[k].setRate(rates[k - 1]);
        m_genB[k].setDepth(depths[kBins - 1 + k - 1]);
        m_genB[k].setRate(rates[kBins - 1 + k - 1]);
    }
}

// The input chain on the gated input in m_work.
void FxBossSY1Synth::front(int len)
{
    float* w = m_work;
    // The first four sections as a wavefront in two lane pairs, the fifth after them; the
    // filters keep their own memories.
    FiltBiquad* const inChain[] = {&m_inLP, &m_inHS1, &m_inHS2, &m_inHP, &m_inLS};
    FiltBiquad::processCascade(inChain, 5, w, w, len);
}

// The analysis of the m decimated values in m_dec, then the whole bank into sum.
void FxBossSY1Synth::bank(int m, int len, float* sum)
{
    if (m > 0) m_analyser.process(m_dec, nullptr, m);
    // The whole bank at once (the generators run side by side), then summed partial by
    // partial in the same order as one generator at a time.
    WaveGenerator* gens[2 * (kBins - 1)];
    float* outs[2 * (kBins - 1)];
    // The lists are needed only to bind the bank or to run without it.
    const auto list = [&] {
        for (int k = 1; k < kBins; ++k) {
            gens[k - 1] = &m_genA[k];
            outs[k - 1] = m_voiceA[k];
            gens[kBins - 1 + k - 1] = &m_genB[k];
            outs[kBins - 1 + k - 1] = m_voiceB[k];
        }
        return true;
    };
    std::fill(sum, sum + len, 0.f);
    if (m_bank.bound() || (list() && m_bank.bind(gens, 2 * (kBins - 1), true))) {
        m_bank.renderMix(sum, m_levelA, m_levelB, len);
    } else {
        WaveGenerator::getVectors(gens, outs, 2 * (kBins - 1), len);
        const float* voices[2 * (kBins - 1)];
        float gains[2 * (kBins - 1)];
        for (int k = 1; k < kBins; ++k) {
            voices[2 * (k - 1)] = m_voiceA[k];
            gains[2 * (k - 1)] = m_levelA;
            voices[2 * (k - 1) + 1] = m_voiceB[k];
            gains[2 * (k - 1) + 1] = m_levelB;
        }
        WaveGenerator::mixInto(sum, voices, gains, 2 * (kBins - 1), len);
    }
}

// The K instances' serial loops (input glide and decimation, level glide, tone shelf) run on one
// loop, so their recursions overlap; everything else runs instance by instance. Each instance
// does the same operations as alone.
template <int K>
void FxBossSY1Synth::kernelBody(FxBossSY1Synth* const* s, const float* const* in, float* const* out, int n)
{
    for (int pos = 0; pos < n;) {
        const int len = std::min(n - pos, kCell - s[0]->m_cellPos);
        // The gates into m_work (both instances' glides on one loop), then the input chains.
        if constexpr (K == 2)
            SynthNoiseGate::processPair(s[0]->m_gate, s[1]->m_gate, in[0] + pos, s[0]->m_work, in[1] + pos, s[1]->m_work, len);
        else
            for (int k = 0; k < K; ++k) s[k]->m_gate.process(in[k] + pos, s[k]->m_work, len);
        if constexpr (K == 2) {
            // Both input chains in the two lanes of one register (each one's values as alone):
            // the filters' memories go to the lanes and back.
            FiltBiquad* const chainA[] = {&s[0]->m_inLP, &s[0]->m_inHS1, &s[0]->m_inHS2, &s[0]->m_inHP, &s[0]->m_inLS};
            FiltBiquad* const chainB[] = {&s[1]->m_inLP, &s[1]->m_inHS1, &s[1]->m_inHS2, &s[1]->m_inHP, &s[1]->m_inLS};
            BiquadLanes::Memory memA[5], memB[5];
            BiquadLanes::Memory *pa[5], *pb[5];
            for (int f = 0; f < 5; ++f) {
                const FiltBiquad::Run ra = chainA[f]->run(), rb = chainB[f]->run();
                memA[f] = {ra.y1, ra.y2};
                memB[f] = {rb.y1, rb.y2};
                pa[f] = &memA[f];
                pb[f] = &memB[f];
            }
            BiquadLanes::run2<5>(chainA, pa, chainB, pb, s[0]->m_work, s[1]->m_work, len);
            for (int f = 0; f < 5; ++f) {
                FiltBiquad::Run ra = chainA[f]->run(), rb = chainB[f]->run();
                ra.y1 = memA[f].s1, ra.y2 = memA[f].s2;
                rb.y1 = memB[f].s1, rb.y2 = memB[f].s2;
                chainA[f]->keep(ra);
                chainB[f]->keep(rb);
            }
        } else {
            for (int k = 0; k < K; ++k) s[k]->front(len);
        }
        int m[K];
        // The input gain glides (two instances in two lanes; the glide does not depend on the
        // signal), then the decimation, which reads each sample after its gain.
        if constexpr (K == 2) {
            glideScalePair(s[0]->m_inGainSmooth, s[1]->m_inGainSmooth, _mm_setr_ps(1.f, 1.f, 0.f, 0.f), 0.01f,
                           s[0]->m_work, s[1]->m_work, len);
        } else {
            for (int k = 0; k < K; ++k) {
                float gain = s[k]->m_inGainSmooth;
                for (int i = 0; i < len; ++i) {
                    gain += (1.f - gain) * 0.01f;
                    s[k]->m_work[i] *= gain;
                }
                s[k]->m_inGainSmooth = gain;
            }
        }
        // Two instances on one analysis grid (they started together) share its positions: their
        // two interpolations run in two lanes.
        bool joint = false;
        if constexpr (K == 2)
            joint = s[0]->m_inCount == s[1]->m_inCount && s[0]->m_outCount == s[1]->m_outCount &&
                    s[0]->m_nextPos == s[1]->m_nextPos && s[0]->m_decStep == s[1]->m_decStep;
        if (joint) {
            FxBossSY1Synth &a = *s[0], &b = *s[K - 1];
            const float *wa = a.m_work, *wb = b.m_work;
            const long long in0 = a.m_inCount;
            long long outCount = a.m_outCount;
            double nextPos = a.m_nextPos;
            const double step = a.m_decStep;
            const __m128 prev = _mm_setr_ps(a.m_prevIn, b.m_prevIn, 0.f, 0.f);
            int made = 0;
            while (made < kCell) {
                const long long i = decimationIndex(nextPos, in0);
                if (i >= len) break;
                const double f = nextPos - (double(in0 + i) - 1.0);
                if (f >= 1.0) {
                    a.m_dec[made] = wa[i];
                    b.m_dec[made] = wb[i];
                } else {
                    const __m128 x = pairAt(wa, wb, int(i)), before = i > 0 ? pairAt(wa, wb, int(i) - 1) : prev;
                    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(1.0 - f), _mm_cvtps_pd(before)),
                                                 _mm_mul_pd(_mm_set1_pd(f), _mm_cvtps_pd(x)));
                    putPair(a.m_dec, b.m_dec, made, _mm_cvtpd_ps(y));
                }
                ++made;
                nextPos = double(++outCount) * step;
            }
            for (FxBossSY1Synth* x : {&a, &b}) {
                x->m_prevIn = x->m_work[len - 1];
                x->m_inCount = in0 + len;
                x->m_outCount = outCount;
                x->m_nextPos = nextPos;
            }
            for (int k = 0; k < K; ++k) m[k] = made;
        }
        for (int k = 0; k < K && !joint; ++k) {
            // The analysis stream runs at half the analyser's rate: sample positions counted
            // from the last reset, interpolated between the last two inputs (at 44.1 kHz every
            // second sample), whatever the block split. Output by output: each is made at the
            // first input position t (a whole number) at or past its own, where the input loop
            // would make it (a pending one at the first sample). Locals: the members could not
            // stay in registers across the writes to m_dec.
            FxBossSY1Synth& a = *s[k];
            const float* w = a.m_work;
            const long long in0 = a.m_inCount;
            long long outCount = a.m_outCount;
            double nextPos = a.m_nextPos;
            const double step = a.m_decStep;
            const float prev = a.m_prevIn;
            int made = 0;
            while (made < kCell) {
                const long long i = decimationIndex(nextPos, in0);
                if (i >= len) break;
                const double f = nextPos - (double(in0 + i) - 1.0);
                const float x = w[i], before = i > 0 ? w[i - 1] : prev;
                a.m_dec[made++] = f >= 1.0 ? x : float((1.0 - f) * before + f * x);
                nextPos = double(++outCount) * step;
            }
            m[k] = made;
            a.m_prevIn = w[len - 1];
            a.m_inCount = in0 + len;
            a.m_outCount = outCount;
            a.m_nextPos = nextPos;
        }
        // The banks' sums straight into the outputs (the inputs are read by now), filtered there.
        float* o[K];
        for (int k = 0; k < K; ++k) {
            o[k] = out[k] + pos;
            s[k]->bank(m[k], len, o[k]);
        }
        if constexpr (K == 2) {
            // Both output pairs in the two lanes of one register (the same values as each alone).
            FxBossSY1Synth &a = *s[0], &b = *s[1];
            const FiltBiquad* const chainA[] = {&a.m_outPK, &a.m_outHP};
            const FiltBiquad* const chainB[] = {&b.m_outPK, &b.m_outHP};
            BiquadLanes::Memory* const memA[] = {&a.m_outMemory[0], &a.m_outMemory[1]};
            BiquadLanes::Memory* const memB[] = {&b.m_outMemory[0], &b.m_outMemory[1]};
            BiquadLanes::run2<2>(chainA, memA, chainB, memB, o[0], o[1], len);
        } else {
            for (int k = 0; k < K; ++k) {
                FxBossSY1Synth& a = *s[k];
                const FiltBiquad* const outChain[] = {&a.m_outPK, &a.m_outHP};
                BiquadLanes::run<2>(outChain, a.m_outMemory, o[k], o[k], len);
            }
        }
        if constexpr (K == 2) {
            glideScalePair(s[0]->m_levelSmooth, s[1]->m_levelSmooth,
                           _mm_setr_ps(s[0]->m_levelTarget, s[1]->m_levelTarget, 0.f, 0.f), 0.01f, o[0], o[1], len);
        } else {
            float level[K], target[K];
            for (int k = 0; k < K; ++k) {
                level[k] = s[k]->m_levelSmooth;
                target[k] = s[k]->m_levelTarget;
            }
            for (int i = 0; i < len; ++i)
                for (int k = 0; k < K; ++k) {
                    level[k] += (target[k] - level[k]) * 0.01f;
                    o[k][i] *= level[k];
                }
            for (int k = 0; k < K; ++k) s[k]->m_levelSmooth = level[k];
        }
        if constexpr (K == 2)
            SynthMod::processSeriesPair(s[0]->m_modA, s[0]->m_modB, o[0], s[1]->m_modA, s[1]->m_modB, o[1], len);
        else
            for (int k = 0; k < K; ++k) SynthMod::processSeries(s[k]->m_modA, s[k]->m_modB, o[k], len);
        {
            // The tone shelves with their state in locals (two instances in two lanes).
            FiltBiquad::Run tone[K];
            // While a jump fades, the old design's output on the same input, mixed in after.
            float old[K][kCell];
            for (int k = 0; k < K; ++k) {
                tone[k] = s[k]->m_tone.run();
                ToneFade& d = s[k]->m_toneFade;
                if (d.ramp.running())
                    for (int i = 0; i < len; ++i) old[k][i] = d.old(o[k][i]);
                BiquadJumpFade::noteInputs(d.io, o[k], len);
            }
            if constexpr (K == 2)
                biquadPair(tone[0], tone[1], o[0], o[1], len);
            else
                for (int i = 0; i < len; ++i)
                    for (int k = 0; k < K; ++k) o[k][i] = tone[k](o[k][i]);
            for (int k = 0; k < K; ++k) {
                s[k]->m_tone.keep(tone[k]);
                ToneFade& d = s[k]->m_toneFade;
                BiquadJumpFade::noteOutputs(d.io, o[k], len);
                if (d.ramp.running()) d.ramp.mix(old[k], o[k], len);
            }
        }
        for (int k = 0; k < K; ++k) {
            FxBossSY1Synth& a = *s[k];
            // The filters' double-precision tails would otherwise leave subnormal floats behind.
            float* y = o[k];
            int i = 0;
            {
                // flushDenormal four at a time (the same compare).
                const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), tiny = _mm_set1_ps(1e-30f);
                for (; i + 4 <= len; i += 4) {
                    const __m128 v = _mm_loadu_ps(y + i);
                    _mm_storeu_ps(y + i, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(v, absMask), tiny), v));
                }
            }
            for (; i < len; ++i) y[i] = KnobLaw::flushDenormal(y[i]);
            a.m_cellPos += len;
            if (a.m_cellPos >= kCell) {
                a.m_cellPos = 0;
                a.steer();
            }
        }
        pos += len;
    }
}

template <int K>
void FxBossSY1Synth::kernelOf(FxBossSY1Synth* const* s, const float* const* in, float* const* out, int n)
{
    kernelBody<K>(s, in, out, n);
}

template <int K>
void FxBossSY1Synth::kernelOfAvx2(FxBossSY1Synth* const* s, const float* const* in, float* const* out, int n)
{
    kernelBody<K>(s, in, out, n);
}

template <int K>
void FxBossSY1Synth::runKernel(FxBossSY1Synth* const* s, const float* const* in, float* const* out, int n)
{
    if (kHasAvx2)
        kernelOfAvx2<K>(s, in, out, n);
    else
        kernelOf<K>(s, in, out, n);
}

void FxBossSY1Synth::kernel(const float* in, float* out, int n)
{
    FxBossSY1Synth* const s[1] = {this};
    runKernel<1>(s, &in, &out, n);
}

bool FxBossSY1Synth::runPair(FxBossSY1Synth& a, FxBossSY1Synth& b, const float* inA, float* outA, const float* inB,
                             float* outB, int n)
{
    // The pieces of both follow one cell grid only where both stand at the same place on it.
    if (n <= 0 || a.m_cellPos != b.m_cellPos || !inA || !outA || !inB || !outB) return false;
    FxBossSY1Synth* const s[2] = {&a, &b};
    const float* const in[2] = {inA, inB};
    float* const out[2] = {outA, outB};
    runKernel<2>(s, in, out, n);
    return true;
}

bool FxBossSY1Synth::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs)
{
    auto& other = static_cast<FxBossSY1Synth&>(twin);
    const auto usable = [](const ProcessParam& p) { return p.ppIn && p.ppOut && p.ppIn[0] && p.ppOut[0]; };
    if (mine.iSamples != theirs.iSamples || !usable(mine) || !usable(theirs)) return false;
    return runPair(*this, other, mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0], theirs.ppOut[0], mine.iSamples);
}

void FxBossSY1Synth::process(const ProcessParam& p)
{
    processWithFade(p, [&] {
        if (p.iSamples > 0 && p.ppIn && p.ppOut && p.ppIn[0] && p.ppOut[0]) kernel(p.ppIn[0], p.ppOut[0], p.iSamples);
    });
}

void FxBossSY1Synth::process(float** in, float** out, int n)
{
    processWithFade(in, out, n, 1, [&] {
        if (n > 0 && in && out && in[0] && out[0]) kernel(in[0], out[0], n);
    });
}

OV_REGISTER_FX(FxBossSY1Synth);
