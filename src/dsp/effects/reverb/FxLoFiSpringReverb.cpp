/*
 * Runs mono or stereo audio through a preamp, a chirp stage, early taps, echo taps with feedback,
 * a reverb tail and tone filters, then mixes the ducked result with the dry signal. process() cuts
 * the host block into chunks, and kernel() takes each one through the stages over shared scratch
 * buffers, so the stage order decides what a buffer holds. Knob changes set the gains, delays and
 * filter designs that kernel() reads. A rate change sizes the delay lines before it reapplies the
 * knobs, because delays are clamped to those sizes.
 */
#include "dsp/effects/reverb/FxLoFiSpringReverb.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace {
constexpr float kEarlyGain[6] = {0.1319f, 0.05215757f, 0.05201564f, 0.05070284f, 0.04931906f, 0.04516774f};
constexpr float kEchoGain[2][4] = {{0.33f, 0.2f, 0.3f, 0.23f}, {0.3f, 0.22f, 0.32f, 0.25f}};
// Tap delays in samples at 44100 Hz, one row per side, so the two sides echo at different times;
// 1458 is about 33 ms. applySize stretches them by up to 2.5, and 4912 * 2.5 = 12280 still fits
// the one-second line.
constexpr float kEchoBase[2][4] = {{1458.f, 1741.f, 3191.f, 4912.f}, {1364.f, 1515.f, 2860.f, 4517.f}};
constexpr float kEarlyBase[6] = {43.f, 149.f, 517.f, 471.f, 142.f, 104.f};
constexpr float kEarlyWeight = 3.f;
constexpr float kTailWeight = 0.25f;
constexpr float kWetScale = 0.5f;

// Four samples at a time in the baseline SSE registers, the same float and double operations per
// sample as the plain loops (the compiler leaves these loops scalar at this level).
using reverb::V4;
using reverb::V4d;
using reverb::load4;
using reverb::store4;
using reverb::flush4;

// Eight at a time where AVX runs (the same operations per sample, no FMA in this target); each
// returns how many samples it did, the four-lane loops below take the rest.
const bool g_avx = lanes::hasAvx();
#define OV_AVX __attribute__((target("avx")))
// Masks off the sign bit to get magnitudes, then zeroes the lanes below 1e-30. The ordered compare
// is false for NaN, so a NaN passes through.
OV_AVX inline __m256 flush8(__m256 v) {
    const __m256 mag = _mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    return _mm256_andnot_ps(_mm256_cmp_ps(mag, _mm256_set1_ps(1e-30f), _CMP_LT_OQ), v);
}
OV_AVX int midOf8(const float* a, const float* b, float* s, int n) {
    const __m256d h = _mm256_set1_pd(0.5);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(a + i), y = _mm256_loadu_ps(b + i);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(h, _mm256_cvtps_pd(_mm256_castps256_ps128(x))),
                                                        _mm256_mul_pd(h, _mm256_cvtps_pd(_mm256_castps256_ps128(y)))));
        const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(h, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))),
                                                        _mm256_mul_pd(h, _mm256_cvtps_pd(_mm256_extractf128_ps(y, 1)))));
        _mm256_storeu_ps(s + i, _mm256_set_m128(hi, lo));
    }
    return i;
}
OV_AVX int scaleAdd8(float* p, float g, const float* s, int n) {
    const __m256 gv = _mm256_set1_ps(g);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(p + i, _mm256_add_ps(_mm256_mul_ps(gv, _mm256_loadu_ps(p + i)), _mm256_loadu_ps(s + i)));
    return i;
}
OV_AVX int addTo8(float* p, const float* h, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(p + i, _mm256_add_ps(_mm256_loadu_ps(p + i), _mm256_loadu_ps(h + i)));
    return i;
}
OV_AVX int mixOut8(float* o, float dg, const float* dry, float wk, const float* g, const float* w, int n) {
    const __m256 d = _mm256_set1_ps(dg), k = _mm256_set1_ps(wk);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(o + i, flush8(_mm256_add_ps(_mm256_mul_ps(d, _mm256_loadu_ps(dry + i)),
                                                     _mm256_mul_ps(_mm256_mul_ps(k, _mm256_loadu_ps(g + i)),
                                                                   _mm256_loadu_ps(w + i)))));
    return i;
}
// max_ps(y, x) is x < y ? y : x, lane by lane.
OV_AVX int duckLevels8(float* g, const float* a, const float* b, float k, int n) {
    const __m256 kv = _mm256_set1_ps(k), abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    int i = 0;
    if (b) {
        for (; i + 8 <= n; i += 8) {
            const __m256 x = _mm256_mul_ps(kv, _mm256_and_ps(_mm256_loadu_ps(a + i), abs));
            const __m256 y = _mm256_mul_ps(kv, _mm256_and_ps(_mm256_loadu_ps(b + i), abs));
            _mm256_storeu_ps(g + i, _mm256_max_ps(y, x));
        }
        return i;
    }
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(g + i, _mm256_mul_ps(kv, _mm256_and_ps(_mm256_loadu_ps(a + i), abs)));
    return i;
}
// max_ps(x, lo) is lo < x ? x : lo.
OV_AVX int duckGains8(float* e, float depth, float lo, int n) {
    const __m256 dv = _mm256_set1_ps(depth), one = _mm256_set1_ps(1.f), lv = _mm256_set1_ps(lo);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(e + i, _mm256_max_ps(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_loadu_ps(e + i), dv)), lv));
    return i;
}
#undef OV_AVX

// s = float(0.5 * double(a) + 0.5 * double(b)).
void midOf(const float* a, const float* b, float* s, int n) {
    // The index carries on through three loops: n = 27 gives 24 samples to AVX, none to the
    // four-lane loop, since 24 + 4 exceeds 27, and the last 3 to the scalar one.
    int i = g_avx ? midOf8(a, b, s, n) : 0;
    for (; i + 4 <= n; i += 4)
        store4(s + i, __builtin_convertvector(0.5 * __builtin_convertvector(load4(a + i), V4d) +
                                                  0.5 * __builtin_convertvector(load4(b + i), V4d),
                                              V4));
    for (; i < n; ++i) s[i] = float(0.5 * double(a[i]) + 0.5 * double(b[i]));
}
// p = g * p + s.
void scaleAdd(float* p, float g, const float* s, int n) {
    int i = g_avx ? scaleAdd8(p, g, s, n) : 0;
    for (; i + 4 <= n; i += 4) store4(p + i, g * load4(p + i) + load4(s + i));
    for (; i < n; ++i) p[i] = g * p[i] + s[i];
}
void addTo(float* p, const float* h, int n) {
    int i = g_avx ? addTo8(p, h, n) : 0;
    for (; i + 4 <= n; i += 4) store4(p + i, load4(p + i) + load4(h + i));
    for (; i < n; ++i) p[i] += h[i];
}
// w = ge * e + gt * t + s.
void weigh(float* w, float ge, const float* e, float gt, const float* t, const float* s, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) store4(w + i, ge * load4(e + i) + gt * load4(t + i) + load4(s + i));
    for (; i < n; ++i) w[i] = ge * e[i] + gt * t[i] + s[i];
}
// o = flush(dg * dry + wk * g * w).
void mixOut(float* o, float dg, const float* dry, float wk, const float* g, const float* w, int n) {
    int i = g_avx ? mixOut8(o, dg, dry, wk, g, w, n) : 0;
    for (; i + 4 <= n; i += 4) store4(o + i, flush4(dg * load4(dry + i) + wk * load4(g + i) * load4(w + i)));
    for (; i < n; ++i) o[i] = reverb::flush(dg * dry[i] + wk * g[i] * w[i]);
}

// g = kDetectorGain * |a| (the larger of |a| and |b| when b is given).
void duckLevels(float* g, const float* a, const float* b, int n) {
    constexpr float k = FxLoFiSpringReverb::kDetectorGain;
    typedef int I4 __attribute__((vector_size(16)));
    const auto abs4 = [](V4 v) { return (V4)((I4)v & 0x7fffffff); };
    int i = g_avx ? duckLevels8(g, a, b, k, n) : 0;
    if (b) {
        for (; i + 4 <= n; i += 4) {
            const V4 x = k * abs4(load4(a + i)), y = k * abs4(load4(b + i));
            store4(g + i, x < y ? y : x);
        }
        for (; i < n; ++i) g[i] = std::max(k * std::fabs(a[i]), k * std::fabs(b[i]));
        return;
    }
    for (; i + 4 <= n; i += 4) store4(g + i, k * abs4(load4(a + i)));
    for (; i < n; ++i) g[i] = k * std::fabs(a[i]);
}
// e = max(floor, 1 - e * depth).
void duckGains(float* e, float depth, int n) {
    // On entry e holds the envelope, on exit the gain: an envelope of 0.6 at depth 0.5 gives 0.7.
    // The floor limits how far a loud input can push the wet signal down.
    constexpr float lo = FxLoFiSpringReverb::kDuckFloor;
    int i = g_avx ? duckGains8(e, depth, lo, n) : 0;
    for (; i + 4 <= n; i += 4) {
        const V4 x = 1.f - load4(e + i) * depth;
        store4(e + i, lo < x ? x : V4{lo, lo, lo, lo});
    }
    for (; i < n; ++i) e[i] = std::max(lo, 1.f - e[i] * depth);
}

std::wstring toneText(float v) { return v < 0.5f ? L"Tone Dark" : L"Tone Bright"; }
std::wstring holdText(float v) { return v > 0.5f ? L"Hold ON" : L"Hold OFF"; }

const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.68f, 1), DSPLib::knob(L"1", 0.68f, 2), DSPLib::knob(L"2", 1.f, 3, toneText),
    DSPLib::knob(L"3", 0.55f, 4), DSPLib::knob(L"4", 0.4f, 5),  DSPLib::knob(L"5", 0.f, 6, holdText),
};
} // namespace

FxLoFiSpringReverb::FxLoFiSpringReverb() : ParamFx(kParams) {
    // Scratch is allocated for both sides even in mono, one chunk long, so kernel() must not be
    // given more than kChunk samples.
    for (int c = 0; c < 2; ++c)
        for (auto* v : {&m_dry[c], &m_P[c], &m_E[c], &m_H[c], &m_T[c], &m_W[c]}) v->assign(size_t(kChunk), 0.f);
    m_S.assign(size_t(kChunk), 0.f);
    m_pairs.assign(size_t(2 * kChunk), 0.f);
    m_G.assign(size_t(kChunk), 0.f);
    onSampleRateChanged();
    applyDefaults();
}

// Turns the decay knob into echo feedback, tail and chirp settings and ducking depth. It also
// reads m_size and m_hold, so a change of either must be followed by a call here, as applySize and
// the hold switch do.
void FxLoFiSpringReverb::applyDecay(float vf) {
    const double v = vf;
    // Below 0.3 the factor a fades the loops out: v = 0.15 gives a = 0.5, and v = 0 gives no echo
    // feedback.
    double a = v < 0.3 ? v / 0.3 : 1.0;
    double x = 0.75 * v;
    // Hold overrides the knob altogether, and 0.95 lies beyond the 0.75 that the knob reaches by
    // itself.
    if (m_hold) {
        a = 1.0;
        x = 0.95;
    }
    m_duckA = float(0.8 * x + 0.2);
    // At x = 0.75 p is about 0.882 and the echo gain about 0.916; in hold they are about 0.981 and
    // 0.986, so the gain stays below one.
    const float p = float(2.11527061 * x - 1.83435993 * x * x + 0.94106282 * x * x * x - 0.22107451 * x * x * x * x);
    m_echoGain = float((0.699 * double(p) + 0.3) * a);
    // Size raises the low end of the tail setting without moving its top: with a = 1, p = 0 leaves
    // 0.25 * k1, while p = 1 gives 0.99 at every size.
    const double k1 = m_size;
    // The network holds every line's loop gain below unity whatever this asks for.
    m_tail.setParameter(2, float(((0.99 - 0.25 * k1) * double(p) + 0.25 * k1) * a));
    m_chirp.coreTail().setParameter(2, float(0.3 * a));
}

// Spreads the early and echo taps, sets the preamp's share beside the chirp and passes the size on
// to both tails. m_earlyLen and m_tapLen must be set before it runs, since each delay is clamped
// from 1 to one less than its line length.
void FxLoFiSpringReverb::applySize(float vf) {
    const double v = vf;
    const double fs = LibCommon::sampleRate;
    // The branches meet at the middle: v = 0 gives s = 0.2, v = 0.5 gives 1 and v = 1 gives 2.5.
    // The early factor t runs from 1 to 10.
    const double s = v <= 0.5 ? 0.2 + 1.6 * v : 1.0 + 3.0 * (v - 0.5);
    const double t = 1.0 + 9.0 * v;
    m_g1 = float(std::pow(10.0, (-12.0 * (1.0 - v) - 6.0) / 20.0));
    const int maxEarly = std::max(1, m_earlyLen - 1);
    // The first tap ignores the size and stays about 1 ms behind the input.
    m_earlyDelay[0] = std::clamp(reverb::roundHalfAway(double(kEarlyBase[0] * float(fs)) / 44100.0), 1, maxEarly);
    for (int k = 1; k < 6; ++k)
        m_earlyDelay[k] = std::clamp(reverb::roundHalfAway(double(kEarlyBase[k]) * t * fs / 44100.0), 1, maxEarly);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k) {
            const float prod = float(double(kEchoBase[c][k]) * s) * float(fs);
            m_echoDelay[c][k] = std::clamp(reverb::roundHalfAway(double(prod) / 44100.0), 1, std::max(1, m_tapLen - 1));
        }
    float p4 = 0.f, p3 = 0.f;
    if (m_hold) {
        p4 = p3 = 1.f;
    } else if (v < 0.5) {
        // Reaches 1 at v = 0.5, where the other branch starts, so the knob makes no jump there. At
        // v = 1 p4 ends at 1.5 and p3 at 2.
        p4 = p3 = float(0.15 + 1.7 * v);
    } else {
        p4 = float(1.0 + (v - 0.5));
        p3 = float(1.0 + 2.0 * (v - 0.5));
    }
    for (FDNverb* f : {&m_tail, &m_chirp.coreTail()}) {
        f->setParameter(4, p4);
        f->setParameter(3, p3);
    }
    // Must be stored before applyDecay, which reads it for the tail setting.
    m_size = vf;
    applyDecay(param(0));
}

void FxLoFiSpringReverb::applyTone(float v) {
    struct Design {
        int kind; // 0 high shelf, 1 low-pass, 2 low shelf
        float db, hz, arg;
    };
    static constexpr Design kDark[4] = {{0, -49.f, 7420.f, 4.f}, {1, 0.f, 2400.f, 0.7f}, {2, -3.6f, 300.f, 2.2f}, {1, 0.f, 5200.f, 0.7f}};
    static constexpr Design kBright[4] = {
        {0, -48.5f, 11195.f, 4.f}, {1, 0.f, 4715.f, 0.7f}, {2, -3.6f, 300.f, 2.2f}, {1, 0.f, 5000.f, 0.7f}};
    const Design* d = v < 0.5f ? kDark : kBright;
    for (auto& c : m_ch)
        for (int k = 0; k < 4; ++k) {
            if (d[k].kind == 0) c.tone[k].setHS(d[k].db, d[k].hz, d[k].arg);
            else if (d[k].kind == 1) c.tone[k].setLP(d[k].db, d[k].hz, d[k].arg);
            else c.tone[k].setLS(d[k].db, d[k].hz, d[k].arg);
        }
}

void FxLoFiSpringReverb::onParameter(int index, float v) {
    switch (index) {
    case 0: applyDecay(v); break;
    case 1: applySize(v); break;
    case 2: applyTone(v); break;
    case 3:
        // In the lower half dry stays full and wet rises. In the upper half wet stays full, dry
        // falls from 1 to about 0.001, and m_duckM takes the ducking out along with it. At the
        // default 0.55, e is 0.1, dry about 0.959 and m_duckM 0.9.
        if (v <= 0.5f) {
            m_wetTarget = 2.f * v;
            m_dryTarget = 1.f;
            m_duckM = 1.f;
        } else {
            const double e = 2.0 * (double(v) - 0.5);
            m_wetTarget = 1.f;
            m_dryTarget = float(1.0 - (0.3146793 * e * e + 0.3762384 * e + 0.163357 * e * e * e + 0.1445363 * e * e * e * e));
            m_duckM = float(1.0 - e);
        }
        break;
    case 4: m_preamp.setDrive(v); break;
    case 5:
        m_hold = v > 0.5f;
        applyDecay(param(0));
        break;
    default: break;
    }
}

// Line lengths come first, then the clearing, then every knob again, since applySize derives its
// delays from the rate and the new lengths.
void FxLoFiSpringReverb::onSampleRateChanged() {
    const double fs = LibCommon::sampleRate;
    m_chirp.onSampleRateChanged();
    m_preamp.init();
    for (auto& c : m_ch) {
        c.loop1.setLS(-6.f, 40.f, 3.f);
        c.loop2.setPK(-1.1f, 2500.f, 2.4f);
        c.outHP.setHP(0.f, 60.f, 0.7f);
    }
    m_earlyLen = std::max(8, int(std::lround(0.2 * fs)));
    m_tapLen = std::max(8, int(std::lround(fs)));
    m_fbLen = m_tapLen;
    for (auto& c : m_ch) {
        c.early.assign(size_t(m_earlyLen), 0.f);
        c.tap.assign(size_t(m_tapLen), 0.f);
        c.feedback.assign(size_t(m_fbLen), 0.f);
        c.earlyCut.setHS(-12.5f, 1424.f, 2.f);
    }
    // About 363 ms at any rate: 48000 Hz gives 17414 samples after truncation. The clamp keeps it
    // inside the ring.
    m_fbDelay = std::clamp(int(std::trunc(16000.0 * fs / 44100.0)), 1, m_fbLen - 1);
    m_env = 0.f;
    // Per-sample coefficients for time constants of 11.3 ms and about 2.27 s: roughly 0.002 and
    // 0.00001 at 44100 Hz.
    m_attack = float(1.0 - std::exp(-1.0 / (0.0113 * fs)));
    m_release = float(1.0 - std::exp(-1.0 / (2.2676 * fs)));
    m_tail.setSampleRate(float(fs));
    for (auto& c : m_ch) {
        c.tailEq[0].setLP(0.f, 6500.f, 0.7f);
        c.tailEq[1].setLP(0.f, 6500.f, 0.7f);
        c.tailEq[2].setLS(-16.f, 65.f, 2.f);
        c.tailEq[3].setHS(-26.f, 7000.f, 3.5f);
        c.tailEq[4].setPK(-9.f, 472.f, 2.2f);
    }
    reset();
    for (int i = 0; i < kNumParams; ++i) onParameter(i, param(i));
}

void FxLoFiSpringReverb::reset() {
    // A power cycle sounds like a fresh effect: lines, tails, filters, the chirp stage and the
    // ducker are cleared and the mix gains stand on their targets.
    for (int c = 0; c < 2; ++c) {
        Channel& ch = m_ch[c];
        std::fill(ch.early.begin(), ch.early.end(), 0.f);
        std::fill(ch.tap.begin(), ch.tap.end(), 0.f);
        std::fill(ch.feedback.begin(), ch.feedback.end(), 0.f);
        ch.loop.clear();
        m_wEarly[c] = m_wTap[c] = 0;
        // The chains hold filter memory of their own, as earlyProcess shows with m_earlyChain, so
        // the filters and the chains further down both have to be cleared.
        for (auto* f : {&ch.earlyCut, &ch.loop1, &ch.loop2, &ch.outHP}) f->clearState();
        for (auto& f : ch.tailEq) f.clearState();
        for (auto& f : ch.tone) f.clearState();
    }
    m_tailChain.clear();
    m_toneChain.clear();
    m_earlyChain.clear();
    m_tail.setParameter(0, 0.f);
    m_chirp.reset();
    m_preamp.clear();
    m_env = 0.f;
    m_dryGain = m_dryTarget;
    m_wetGain = m_wetTarget;
}

bool FxLoFiSpringReverb::s_echoInTwo = true;

// Decides whether the front half of the echo loops may run during the early stage, which needs a
// block short enough that the front reads only ring samples already written. earlyProcess and
// echoProcess both ask and must get the same answer within a chunk; otherwise the front would be
// left out or the loop run on top of it.
bool FxLoFiSpringReverb::echoInTwo(int n, int channels) const {
    return s_echoInTwo && channels == 2 && reverb::kEchoAvx && n <= reverb::echoStretch(m_fbLen, m_fbDelay);
}

void FxLoFiSpringReverb::earlyProcess(int n, int channels) {
    for (int c = 0; c < channels; ++c)
        m_wEarly[c] = reverb::tapRun<6>(m_ch[c].early.data(), m_earlyLen, m_wEarly[c], kEarlyGain, m_earlyDelay, 0.3,
                                        m_P[c].data(), m_E[c].data(), n);
    if (echoInTwo(n, channels)) {
        // The echo loops' filters read only what earlier blocks wrote: they run here, beside the
        // early shelf, so the two recursions overlap.
        const FiltBiquad& l = m_ch[0].earlyCut;
        const FiltBiquad& r = m_ch[1].earlyCut;
        BiquadLanes::Memory& ml = m_earlyChain.memory(0, 0);
        BiquadLanes::Memory& mr = m_earlyChain.memory(1, 0);
        // Left and right coefficients and memories sit side by side, left in lane 0, so one pass
        // filters both. The memories come from m_earlyChain and go back to it afterwards, so a
        // later block that takes the chain path below continues from the same state.
        reverb::PairShelf sh{_mm_setr_ps(l.getB0(), r.getB0(), 0.f, 0.f), _mm_setr_ps(l.getB1(), r.getB1(), 0.f, 0.f),
                             _mm_setr_ps(l.getB2(), r.getB2(), 0.f, 0.f), _mm_setr_pd(double(l.getA1()), double(r.getA1())),
                             _mm_setr_pd(double(l.getA2()), double(r.getA2())), _mm_setr_pd(ml.s1, mr.s1),
                             _mm_setr_pd(ml.s2, mr.s2)};
        reverb::echoFront(echoArgs(channels), m_fbLen, m_fbDelay, n, sh, m_E[0].data(), m_E[1].data());
        alignas(16) double v[2];
        _mm_store_pd(v, sh.s1);
        ml.s1 = v[0], mr.s1 = v[1];
        _mm_store_pd(v, sh.s2);
        ml.s2 = v[0], mr.s2 = v[1];
        return;
    }
    FiltBiquad* const cut[2][1] = {{&m_ch[0].earlyCut}, {&m_ch[1].earlyCut}};
    m_earlyChain.process(cut[0], cut[1], m_E[0].data(), m_E[channels - 1].data(), n, channels);
}

void FxLoFiSpringReverb::echoProcess(int n, int channels) {
    // The taps are fed the shelved early signal, not the preamp output, so the echoes repeat the
    // early pattern. Each side has its own gains and delays.
    for (int c = 0; c < channels; ++c)
        m_wTap[c] = reverb::tapRun<4>(m_ch[c].tap.data(), m_tapLen, m_wTap[c], kEchoGain[c], m_echoDelay[c], 0.3,
                                      m_E[c].data(), m_T[c].data(), n);
    // The feedback loops, both sides at once.
    if (echoInTwo(n, channels)) reverb::echoBack(echoArgs(channels), m_fbLen, m_fbDelay, m_echoGain, n);
    else reverb::echoLoop(echoArgs(channels), channels, m_fbLen, m_fbDelay, m_echoGain, n);
}

reverb::EchoLoopArgs FxLoFiSpringReverb::echoArgs(int channels) {
    reverb::EchoLoopArgs a{};
    // In mono the second side's pointers stay null.
    for (int c = 0; c < channels; ++c) {
        Channel& ch = m_ch[c];
        a.ring[c] = ch.feedback.data();
        a.t[c] = m_T[c].data();
        a.out[c] = m_H[c].data();
        a.scratch[c] = m_W[c].data(); // free until the tone stage
        a.f1[c] = &ch.loop1;
        a.f2[c] = &ch.loop2;
        a.side[c] = &ch.loop;
    }
    return a;
}

// P carries the preamp signal and later the echoes and the tail, S the mono chirp, E the early
// taps, T the echo taps and H the echo loop's output. G turns from detector level to envelope to
// gain.
void FxLoFiSpringReverb::kernel(float** in, float** out, int n, int channels) {
    const bool stereo = channels == 2;
    // Both copies are taken before anything is written to out, so in and out may be the same
    // buffer; the mix still needs the dry signal at the end.
    for (int c = 0; c < channels; ++c) {
        std::memcpy(m_dry[c].data(), in[c], sizeof(float) * size_t(n));
        std::memcpy(m_P[c].data(), in[c], sizeof(float) * size_t(n));
    }
    float* P[2] = {m_P[0].data(), m_P[1].data()};
    // The ducker's detector levels four at a time, then its envelope's recurrence inside the
    // preamp's input loop (the two recursions overlap), then the gains four at a time: the same
    // operations per sample as one plain loop.
    float* G = m_G.data();
    // The level comes from the dry input, so preamp drive does not change the ducking. Both sides
    // share one gain, led by the larger sample, which keeps the stereo balance steady.
    duckLevels(G, m_dry[0].data(), stereo ? m_dry[1].data() : nullptr, n);
    OverdrivePreamp::Follower follow{G, G, m_env, m_attack, m_release};
    m_preamp.process(P, n, channels, &follow);
    m_env = follow.env;
    float* S = m_S.data();
    if (stereo)
        midOf(P[0], P[1], S, n);
    else
        std::memcpy(S, P[0], sizeof(float) * size_t(n));
    m_chirp.run(S, n);
    // P becomes m_g1 * P + S, so both sides get the same chirp, and size sets how much preamp
    // signal runs beside it.
    for (int c = 0; c < channels; ++c) scaleAdd(P[c], m_g1, S, n);
    earlyProcess(n, channels);
    echoProcess(n, channels);
    // Added before the tail, so the tail reverberates the echoes too.
    for (int c = 0; c < channels; ++c) addTo(P[c], m_H[c].data(), n);
    if (stereo)
        m_tail.process_stereo(P, P, n);
    else
        m_tail.process_mono(P[0], P[0], n);
    FiltBiquad* tailF[2][5];
    FiltBiquad* toneF[2][5];
    for (int c = 0; c < 2; ++c) {
        Channel& ch = m_ch[c];
        for (int k = 0; k < 5; ++k) tailF[c][k] = &ch.tailEq[k];
        for (int k = 0; k < 4; ++k) toneF[c][k] = &ch.tone[k];
        toneF[c][4] = &ch.outHP;
    }
    // The tone stage's output: in W, or in P where both stages share one front.
    float* wet[2] = {m_W[0].data(), m_W[channels - 1].data()};
    // Stereo runs the tail filters, the weighing and the tone filters in one call and leaves the
    // result in P. Mono takes three steps: W = 3 * E + 0.25 * P + S, with the tone filters then
    // working on W.
    if (stereo) {
        m_tailChain.processStereoWeighed(m_toneChain, tailF[0], tailF[1], toneF[0], toneF[1], P[0], P[1], kEarlyWeight,
                                         m_E[0].data(), m_E[1].data(), kTailWeight, S, m_pairs.data(), n);
        wet[0] = P[0];
        wet[1] = P[1];
    } else {
        m_tailChain.process(tailF[0], tailF[1], P[0], P[channels - 1], n, channels);
        for (int c = 0; c < channels; ++c) weigh(m_W[c].data(), kEarlyWeight, m_E[c].data(), kTailWeight, P[c], S, n);
        m_toneChain.process(toneF[0], toneF[1], m_W[0].data(), m_W[channels - 1].data(), n, channels);
    }
    // At the default decay of 0.68 m_duckA is 0.608; with m_duckM at 0.9 the depth is about 0.547.
    // A fully wet mix gives depth 0, so no ducking.
    const float depth = m_duckA * m_duckM;
    duckGains(G, depth, n);
    // Glides that one more step leaves on the same bits stay there for the block: the mix then
    // runs with constant gains.
    const float dryNext = m_dryGain + (m_dryTarget - m_dryGain) * 0.01f;
    const float wetNext = m_wetGain + (m_wetTarget - m_wetGain) * 0.01f;
    // Both gains must be still. Comparing bits also catches a glide that has stalled short of its
    // target because the step rounds away.
    if (std::memcmp(&dryNext, &m_dryGain, sizeof(float)) == 0 && std::memcmp(&wetNext, &m_wetGain, sizeof(float)) == 0) {
        const float dg = m_dryGain, wk = m_wetGain * kWetScale;
        for (int c = 0; c < channels; ++c) mixOut(out[c], dg, m_dry[c].data(), wk, G, wet[c], n);
        return;
    }
    // Each step closes one hundredth of the gap, so about 37 percent is left after 100 samples.
    // The gains move once per sample, outside the channel loop; inside it they would glide twice
    // as fast in stereo. The products are taken in mixOut's order, so changing loops does not
    // change the arithmetic.
    for (int i = 0; i < n; ++i) {
        m_dryGain += (m_dryTarget - m_dryGain) * 0.01f;
        m_wetGain += (m_wetTarget - m_wetGain) * 0.01f;
        for (int c = 0; c < channels; ++c)
            out[c][i] = reverb::flush(m_dryGain * m_dry[c][size_t(i)] + m_wetGain * kWetScale * G[i] * wet[c][i]);
    }
}

void FxLoFiSpringReverb::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        // At most two channels run. With one, the index channels - 1 points both entries at
        // channel 0.
        const int channels = std::min(p.iChannels, 2);
        if (channels <= 0) return;
        // A block longer than the scratch buffers is cut into pieces; filters, rings, gains and
        // envelope carry over between them.
        for (int pos = 0; pos < p.iSamples; pos += kChunk) {
            const int n = std::min(kChunk, p.iSamples - pos);
            float* in[2] = {p.ppIn[0] + pos, p.ppIn[channels - 1] + pos};
            float* out[2] = {p.ppOut[0] + pos, p.ppOut[channels - 1] + pos};
            kernel(in, out, n, channels);
        }
    });
}

OV_REGISTER_FX(FxLoFiSpringReverb);
