/*
 * Rotary speaker effect: the input, averaged to mono when there are two channels, is driven
 * through two shelves and a bias curve, split into a horn and a drum band, set in motion by five
 * LFOs, rebalanced, equalised and mixed with the dry signal. Knob changes arrive in apply, which
 * stores targets and redesigns filters; runChunk then glides the gains toward those targets sample
 * by sample. Two paths stand for two mics that differ in their rotors' phase, and while their
 * states agree the second is copied from the first instead of being computed. The vector and
 * scalar forms of the horn share the same ring, write position and last reads, so a chunk can pass
 * from one to the next.
 */
#include "dsp/effects/modulation/fxRotaryRack.h"

#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/VecPow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

namespace {
constexpr int kSine = 1, kCosine = 6;
// LFOs 0 and 1 move the first path's horn, 2 and 3 the second's, and 4 the drum; runChunk relies
// on this order when it indexes m_lfoBuf by 2 * c.
constexpr int kLfoTypes[5] = {kSine, kCosine, kSine, kCosine, kSine};
// Delays of the four horn reads before the swing. At 48000 Hz they become 24, 72, 144 and 144
// samples; the last two share a base and part because the swing is added to one and subtracted
// from the other.
constexpr float kBaseSeconds[4] = {0.0005f, 0.0015f, 0.003f, 0.003f};

// The slow and fast rotor rates of the speed knob.
void speedsFor(float v, float& slow, float& fast) {
    // The two halves meet at v = 0.5 with slow 0.85 and fast 6.7. At w = 1 the polynomial comes to
    // about 1.0009, so the min is what makes the join exact. The ends are 0.5 and 2.01 Hz at v =
    // 0, and 2 and 10 Hz at v = 1.
    if (v <= 0.5f) {
        const float w = 2.f * v;
        const float P = -1.8343599f * w * w + 2.1152706f * w + 0.9410628f * w * w * w - 0.2210745f * w * w * w * w;
        slow = 0.35f * w + 0.5f;
        fast = 4.69f * std::min(1.f, P) + 2.01f;
    } else {
        const float x = 2.f * (v - 0.5f);
        slow = 1.15f * x + 0.85f;
        fast = 3.3f * x + 6.7f;
    }
}
// Linear from 400 Hz at 0 through 800 Hz at 0.5 to 1200 Hz at 1; apply and paramText both use it,
// so the text shows the frequency that is set.
float crossoverFor(float v) { return (v - 0.5f) * 2.f * 400.f + 800.f; }

const wchar_t* const kSpeedText[] = {L"Slow", L"Fast"};
// First application: 8, 4, 5, 6, 3, 7, 10, 0, 2, 1, 9.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::choice(L"0", 1.f, DSPLib::kOffOn, kSpeedText, 7),
    DSPLib::knob(L"1", 0.5f, 9), DSPLib::knob(L"2", 0.4f, 8),  DSPLib::knob(L"3", 0.5f, 4),
    DSPLib::knob(L"4", 0.5f, 1), DSPLib::knob(L"5", 0.4f, 2),  DSPLib::knob(L"6", 0.f, 3),
    DSPLib::knob(L"7", 0.5f, 5), DSPLib::knob(L"8", 0.3f, 0),  DSPLib::knob(L"9", 0.5f, 10),
    DSPLib::knob(L"10", 0.5f, 6),
};
} // namespace

fxRotaryRack::fxRotaryRack() : ParamFx(kParams) {
    m_curve.setPreGain(1.f);
    m_curve.setPostGain(1.f);
    m_curve.setBias(0.1f);
    m_curve.poly4SetCurve(0); // "12AX7", DC-corrected at the bias
    applyDefaults();
    m_drumRange = 3.f;
    onSampleRateChanged();
}

void fxRotaryRack::reset() {
    const float fs = LibCommon::sampleRate;
    const int len = int(fs * 0.005f);
    // Five milliseconds of line, truncated: 220 samples at 44100 Hz. The longest base of 3 ms plus
    // the largest swing of 0.49 ms fits inside for LFO values within -1 to 1. At least 2 slots are
    // kept so that a read has two different neighbours to interpolate between.
    m_hornLen = std::clamp(len, 2, kMaxHornLine);
    std::memset(m_line, 0, sizeof(m_line));
    for (int i = 0; i < 5; ++i) {
        m_lfo[i].restart(); // the rotors start from where a new rack's do
        m_lfo[i].setType(kLfoTypes[i]);
        m_lfo[i].setSampleRate(fs);
    }
    m_w[0] = m_w[1] = 0;
    std::memset(m_last, 0, sizeof(m_last));
    // Both lines are now really zero, so the second one no longer stands for a copy of the first.
    m_hornCopied = false;
    // Weights of the four horn reads, in the order of kBaseSeconds.
    const float g[4] = {0.7f, 0.3f, 0.1f, 0.1f};
    std::copy(g, g + 4, m_gains);
    for (int c = 0; c < 2; ++c) {
        m_xover[c].clearState();
        m_lowShelf[c].clearState();
        m_highShelf[c].clearState();
        m_peak200[c].clearState();
        m_peak2k[c].clearState();
        m_hornPeak[c].clearState();
        for (auto& m : m_front[c]) m.clear();
        for (auto& m : m_back[c]) m.clear();
    }
}

void fxRotaryRack::onSampleRateChanged() {
    reset();
    const float fs = LibCommon::sampleRate;
    for (int c = 0; c < 2; ++c) {
        // The horn works in samples, so the base delays follow each rate change. Both paths get
        // equal values, which runChunk checks before it lets one path stand for both.
        for (int k = 0; k < 4; ++k) m_base[c][k] = kBaseSeconds[k] * fs;
        m_hornPeak[c].setPK(14.f, 2000.f, 1.f);
    }
}

// Everything the rotors' motion depends on is worked out here from the switch, the speed knob and
// the acceleration knob, so a change of one of them keeps the others. With speed at 0.5 and
// acceleration at 0.4, fast means 6.7 Hz for the horn, 5.36 Hz for the drum and a glide of 1400
// ms; slow means 0.85 Hz and 2100 ms.
void fxRotaryRack::updateTargetRate() {
    if (m_speedFast) {
        m_target = m_fast;
        m_glideMs = m_accelMs;
    } else {
        m_target = m_slow;
        m_glideMs = m_accelMs * 1.5f; // braking is slower than spinning up
    }
    m_drumRate = 0.8f * m_target;
    for (int i = 0; i < 4; ++i) m_lfo[i].setRate(m_target);
    m_lfo[4].setRate(m_drumRate);
    for (auto& l : m_lfo) l.setRotaryAcceleration(m_glideMs);
}

// Turns one knob's 0 to 1 value into targets or filter designs. In the first application the
// switch (0) comes before acceleration (2) and speed (1), so the earlier calls of updateTargetRate
// work with the members as they stand and the call for knob 1 settles the result.
void fxRotaryRack::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0:
        m_speedFast = v >= 0.5f ? 1 : 0;
        updateTargetRate();
        break;
    case 1:
        speedsFor(v, m_slow, m_fast);
        updateTargetRate();
        break;
    case 2:
        // The rotors take the new acceleration at once, not only at the next speed change.
        m_accelMs = (1.f - v) * 1500.f + 500.f;
        updateTargetRate();
        break;
    case 3:
        // Complementary targets, 0.5 each in the middle; runChunk glides m_drumSm and m_hornSm
        // toward them.
        m_drum = 1.f - v;
        m_horn = v;
        break;
    case 4:
        m_crossover = crossoverFor(v);
        // Both paths must get the same design: runChunk decides whether to share the front by
        // comparing filter memories, not coefficients. The same holds for the shelves and the two
        // output peaks below.
        for (auto& f : m_xover) f.setLP(0.f, m_crossover, 0.7f);
        break;
    // Depth of the horn's loudness swing, 0.55 at v = 0 down to 0.2 at v = 1. The horn is scaled
    // by 1 - depth * t, so at v = 0 an LFO value of 1 gives 0.45 and -1 gives 1.55.
    case 5: m_hornAM = (1.f - v) * 0.35f + 0.2f; break;
    case 6:
        // Turns the second mic's pair of rotors by up to a quarter turn against the first. Both
        // get the same angle, so the pair keeps its own sine and cosine relation.
        m_lfo[2].setPhase(LibCommon::pi * 0.5f * v);
        m_lfo[3].setPhase(LibCommon::pi * 0.5f * v);
        break;
    // Swing of the horn delays in samples: at v = 0.5 and 48000 Hz, 0.000345 s gives 16.56 samples
    // either way. Its largest value, 0.49 ms, stays just under the shortest base of 0.5 ms.
    case 7: m_doppler = (0.00029f * v + 0.0002f) * LibCommon::sampleRate; break;
    case 8:
        // Drive runs from -3 dB to 16 dB; 0.3 gives 2.7 dB, a gain of about 1.36. The shelves on
        // either side of 800 Hz are cut by 8 dB times v, here 2.4 dB, which takes back part of the
        // rise ahead of the curve.
        m_driveDb = 19.f * v - 3.f;
        m_driveTarget = std::pow(10.f, m_driveDb / 20.f);
        for (int c = 0; c < 2; ++c) {
            m_lowShelf[c].setLS(-8.f * v, 800.f, 2.f);
            m_highShelf[c].setHS(-8.f * v, 800.f, 2.f);
        }
        break;
    case 9:
        // Each half of the knob moves one gain while the other stays at 1: 0.25 gives dry 1 and
        // wet 0.5, 0.5 gives both at 1, and 0.75 gives dry 0.5 and wet 1.
        if (v <= 0.5f) {
            m_dry = 1.f;
            m_wet = float(2.0 * double(v));
        } else {
            m_wet = 1.f;
            m_dry = float(1.0 - 2.0 * (double(v) - 0.5));
        }
        break;
    case 10:
        for (int c = 0; c < 2; ++c) {
            // At v = 0 the lows are lifted by 18 dB and the 2 kHz region cut by 9 dB; both shrink
            // together and are flat at v = 1.
            m_peak200[c].setPK(18.f * (1.f - v), 200.f, 0.7f);
            m_peak2k[c].setPK(-9.f * (1.f - v), 2000.f, 1.f);
        }
        break;
    default: break;
    }
}

// Every text follows from the value: the rotor rates, the balance, the crossover, the mix.
std::wstring fxRotaryRack::paramText(int index, float k) const {
    const double v = k;
    switch (index) {
    case 1: {
        float slow, fast;
        speedsFor(k, slow, fast);
        return wstringWithFormat(L"%1.2f : %1.2f (Hz)", double(slow), double(fast));
    }
    case 3: return wstringWithFormat(L"Drum %1.0f%%  Horn %1.0f%%", double(1.f - k) * 100.0, double(k) * 100.0);
    case 4: return wstringWithFormat(L"%1.0f Hz", double(crossoverFor(k)));
    case 6: return wstringWithFormat(L"%1.0f", v * 90.0);
    // The text is the knob's position as a split, not the gains: at 0.25 it reads 75% and 25%
    // while apply sets 1 and 0.5.
    case 9: return wstringWithFormat(L"Dry %1.0f%%  Wet %1.0f%%", (1.0 - v) * 100.0, v * 100.0);
    case 10: return wstringWithFormat(L"%1.1f", v * 20.0 - 10.0);
    default: return ParamFx::paramText(index, k);
    }
}

namespace {
// Asked once at start-up. hornAvx2 is built for AVX2 whatever the rest of the program targets, so
// it may be called only behind this flag.
const bool g_avx2 = lanes::hasAvx2();

// The horn over a straight history: h[0, L) the line's samples oldest first, h[L + i] sample i.
// Eight samples a register, each lane one sample's arithmetic of the four reads as the ring form
// does it (the ring positions first, then the history index of the ring slot read).
struct HornArgs {
    const float* h;
    // t swings reads 0 and 1 and also the loudness; u swings reads 2 and 3. x is output only,
    // since the kernels take their input from h.
    const float* t;
    const float* u;
    float* x;
    const float* base;
    float G, am, g[4];
    // w is the ring slot of sample 0 and must lie in 0 to L - 1.
    int L, w;
};

// Handles whole groups of eight and returns how many samples it did. h must hold L + n values.
// last receives the four reads of the final sample done and is left alone when n is below 8.
__attribute__((target("avx2"))) int hornAvx2(const HornArgs& a, int n, float* last) {
    const int L = a.L;
    const __m256 zero = _mm256_setzero_ps(), hi = _mm256_set1_ps(float(L - 1)), vL = _mm256_set1_ps(float(L));
    const __m256 G = _mm256_set1_ps(a.G), am = _mm256_set1_ps(a.am), one = _mm256_set1_ps(1.f);
    const __m256i iL = _mm256_set1_epi32(L), iHi = _mm256_set1_epi32(L - 1), iOne = _mm256_set1_epi32(1);
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i wv = _mm256_add_epi32(_mm256_set1_epi32(a.w), step);
    // One subtraction is enough to wrap because w is below L and L is at least 8. With L = 240 and
    // w = 236 the lanes become 236 to 239, then 0 to 3.
    wv = _mm256_sub_epi32(wv, _mm256_and_si256(_mm256_cmpgt_epi32(wv, iHi), iL));
    __m256i at = _mm256_add_epi32(_mm256_set1_epi32(L), step); // L + i per lane
    __m256 r[4] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 tv = _mm256_loadu_ps(a.t + i), uv = _mm256_loadu_ps(a.u + i);
        const __m256 gt = _mm256_mul_ps(G, tv), gu = _mm256_mul_ps(G, uv);
        // The read position is formed from the ring slot, not from the larger history index,
        // because float rounding depends on the size of the number and the interpolation fraction
        // would otherwise differ from the ring form's.
        const __m256 wf = _mm256_cvtepi32_ps(wv);
        __m256 y = zero;
        for (int k = 0; k < 4; ++k) {
            const __m256 b = _mm256_set1_ps(a.base[k]);
            // Bit 1 of k picks the LFO and bit 0 the sign: base + G t, base - G t, base + G u,
            // base - G u.
            const __m256 g = (k & 2) ? gu : gt;
            const __m256 d = (k & 1) ? _mm256_sub_ps(b, g) : _mm256_add_ps(b, g);
            const __m256 dk = _mm256_min_ps(hi, _mm256_max_ps(zero, d));
            __m256 pos = _mm256_sub_ps(wf, dk);
            const __m256 neg = _mm256_cmp_ps(pos, zero, _CMP_LT_OS);
            const __m256 wrapped = _mm256_add_ps(pos, vL);
            // A position just below zero can round up to L itself when L is added: slot 24 minus a
            // delay of 24.0000019 gives -0.0000019, and adding 240 yields 240 in float. Such lanes
            // go to 0, which keeps the slot index in range.
            const __m256 wr = _mm256_andnot_ps(_mm256_cmp_ps(wrapped, vL, _CMP_GE_OS), wrapped);
            pos = _mm256_blendv_ps(pos, wr, neg);
            // pos is not negative here, so truncation is the floor and f is the fraction toward
            // the next, newer slot.
            const __m256i i0 = _mm256_cvttps_epi32(pos);
            const __m256 f = _mm256_sub_ps(pos, _mm256_cvtepi32_ps(i0));
            const __m256i j0 = _mm256_min_epi32(i0, iHi);
            __m256i j1 = _mm256_add_epi32(j0, iOne);
            // The neighbour of slot L - 1 is slot 0.
            j1 = _mm256_andnot_si256(_mm256_cmpgt_epi32(j1, iHi), j1);
            // Ring slot j holds the sample (w_i - j) mod L steps back.
            __m256i b0 = _mm256_sub_epi32(wv, j0), b1 = _mm256_sub_epi32(wv, j1);
            // Brings the distance back into 0 to L - 1: for w_i = 10, j0 = 235 and L = 240 it is
            // -225, so the sample lies 15 steps back. The index at - b0 then falls between i + 1
            // and L + i and cannot reach a later sample of the chunk.
            b0 = _mm256_add_epi32(b0, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), b0), iL));
            b1 = _mm256_add_epi32(b1, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), b1), iL));
            const __m256 va = _mm256_i32gather_ps(a.h, _mm256_sub_epi32(at, b0), 4);
            const __m256 vb = _mm256_i32gather_ps(a.h, _mm256_sub_epi32(at, b1), 4);
            r[k] = _mm256_add_ps(va, _mm256_mul_ps(f, _mm256_sub_ps(vb, va)));
            // Added in the order of k, as in the scalar form, since float sums depend on their
            // order.
            y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(a.g[k]), r[k]));
        }
        _mm256_storeu_ps(a.x + i, _mm256_mul_ps(_mm256_sub_ps(one, _mm256_mul_ps(am, tv)), y));
        wv = _mm256_add_epi32(wv, _mm256_set1_epi32(8));
        wv = _mm256_sub_epi32(wv, _mm256_and_si256(_mm256_cmpgt_epi32(wv, iHi), iL));
        at = _mm256_add_epi32(at, _mm256_set1_epi32(8));
    }
    // The highest lane of the last group is the newest sample done; its reads go to m_last, which
    // runChunk compares between the paths.
    if (i > 0) {
        alignas(32) float lane[8];
        for (int k = 0; k < 4; ++k) {
            _mm256_store_ps(lane, r[k]);
            last[k] = lane[7];
        }
    }
    return i;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// hornAvx2 sixteen samples a register. The reads of sixteen neighbouring samples lie close
// together in the history, so where both taps of a reflection fall within 32 values they are
// two loads and two permutes rather than two gathers. Returns the samples done (a multiple of
// sixteen); the rest go through hornAvx2.
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2,fma"))) int hornAvx512(const HornArgs& a, int n,
                                                                                       float* last) {
    const int L = a.L;
    const __m512 zero = _mm512_setzero_ps(), hi = _mm512_set1_ps(float(L - 1)), vL = _mm512_set1_ps(float(L));
    const __m512 G = _mm512_set1_ps(a.G), am = _mm512_set1_ps(a.am), one = _mm512_set1_ps(1.f);
    const __m512i iL = _mm512_set1_epi32(L), iHi = _mm512_set1_epi32(L - 1), iOne = _mm512_set1_epi32(1);
    const __m512i step = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m512i wv = _mm512_add_epi32(_mm512_set1_epi32(a.w), step);
    wv = _mm512_mask_sub_epi32(wv, _mm512_cmpgt_epi32_mask(wv, iHi), wv, iL);
    __m512i at = _mm512_add_epi32(_mm512_set1_epi32(L), step);
    __m512 r[4] = {};
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 tv = _mm512_loadu_ps(a.t + i), uv = _mm512_loadu_ps(a.u + i);
        const __m512 gt = _mm512_mul_ps(G, tv), gu = _mm512_mul_ps(G, uv);
        const __m512 wf = _mm512_cvtepi32_ps(wv);
        __m512 y = zero;
        for (int k = 0; k < 4; ++k) {
            const __m512 b = _mm512_set1_ps(a.base[k]);
            const __m512 g = (k & 2) ? gu : gt;
            const __m512 d = (k & 1) ? _mm512_sub_ps(b, g) : _mm512_add_ps(b, g);
            const __m512 dk = _mm512_min_ps(hi, _mm512_max_ps(zero, d));
            __m512 pos = _mm512_sub_ps(wf, dk);
            const __mmask16 neg = _mm512_cmp_ps_mask(pos, zero, _CMP_LT_OS);
            const __m512 wrapped = _mm512_add_ps(pos, vL);
            // NGE_US is the exact complement of the GE_OS compare in hornAvx2: lanes that rounded
            // up to L are zeroed and the others kept.
            const __m512 wr = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(wrapped, vL, _CMP_NGE_US), wrapped);
            pos = _mm512_mask_mov_ps(pos, neg, wr);
            const __m512i i0 = _mm512_cvttps_epi32(pos);
            const __m512 f = _mm512_sub_ps(pos, _mm512_cvtepi32_ps(i0));
            const __m512i j0 = _mm512_min_epi32(i0, iHi);
            __m512i j1 = _mm512_add_epi32(j0, iOne);
            j1 = _mm512_maskz_mov_epi32(_mm512_cmple_epi32_mask(j1, iHi), j1);
            __m512i b0 = _mm512_sub_epi32(wv, j0), b1 = _mm512_sub_epi32(wv, j1);
            b0 = _mm512_mask_add_epi32(b0, _mm512_cmplt_epi32_mask(b0, _mm512_setzero_si512()), b0, iL);
            b1 = _mm512_mask_add_epi32(b1, _mm512_cmplt_epi32_mask(b1, _mm512_setzero_si512()), b1, iL);
            const __m512i x0 = _mm512_sub_epi32(at, b0), x1 = _mm512_sub_epi32(at, b1);
            // The span covers both taps of sixteen samples. With a delay that stands still it is
            // 16, since the newer tap lies one past the older, which leaves room for 15 more from
            // the swing before the gathers are needed.
            const int lo = _mm512_reduce_min_epi32(_mm512_min_epi32(x0, x1));
            const int top = _mm512_reduce_max_epi32(_mm512_max_epi32(x0, x1));
            __m512 va, vb;
            if (top - lo < 32) {
                // These loads take 32 values from lo even where top lies lower, so near the end of
                // a chunk they reach beyond the last sample and the history buffer needs readable
                // room there.
                const __m512 w0 = _mm512_loadu_ps(a.h + lo), w1 = _mm512_loadu_ps(a.h + lo + 16);
                const __m512i base = _mm512_set1_epi32(lo);
                va = _mm512_permutex2var_ps(w0, _mm512_sub_epi32(x0, base), w1);
                vb = _mm512_permutex2var_ps(w0, _mm512_sub_epi32(x1, base), w1);
            } else {
                va = _mm512_i32gather_ps(x0, a.h, 4);
                vb = _mm512_i32gather_ps(x1, a.h, 4);
            }
            r[k] = _mm512_add_ps(va, _mm512_mul_ps(f, _mm512_sub_ps(vb, va)));
            y = _mm512_add_ps(y, _mm512_mul_ps(_mm512_set1_ps(a.g[k]), r[k]));
        }
        _mm512_storeu_ps(a.x + i, _mm512_mul_ps(_mm512_sub_ps(one, _mm512_mul_ps(am, tv)), y));
        wv = _mm512_add_epi32(wv, _mm512_set1_epi32(16));
        wv = _mm512_mask_sub_epi32(wv, _mm512_cmpgt_epi32_mask(wv, iHi), wv, iL);
        at = _mm512_add_epi32(at, _mm512_set1_epi32(16));
    }
    if (i > 0) {
        alignas(64) float lane[16];
        for (int k = 0; k < 4; ++k) {
            _mm512_store_ps(lane, r[k]);
            last[k] = lane[15];
        }
    }
    return i;
}
#pragma GCC diagnostic pop

const bool g_avx512 = lanes::hasAvx512();
} // namespace

// Runs one path's horn over a chunk in place: each sample enters the line, four swinging delays
// are read and summed by their weights, and the sum is scaled by the loudness swing. m_line, m_w
// and m_last carry the path's state to the next chunk.
void fxRotaryRack::horn(int path, float* x, const float* t, const float* u, int n) {
    float* line = m_line[path];
    const int L = m_hornLen;
    int w = m_w[path];
    const float G = m_doppler;
    const float* base = m_base[path];
    if (g_avx2 && n >= 8 && L >= 8) {
        // The ring as a straight history followed by this chunk's samples.
        float* h = m_hist;
        // w is the next slot to be written, so it holds the oldest sample. With L = 8 and w = 3,
        // slots 3 to 7 go first, then 0 to 2.
        std::memcpy(h, line + w, sizeof(float) * size_t(L - w));
        std::memcpy(h + (L - w), line, sizeof(float) * size_t(w));
        // The input has to be copied before the kernels run, because they write their output over
        // x.
        for (int i = 0; i < n; ++i) h[L + i] = modfx::flush(x[i]);
        const HornArgs args{h, t, u, x, base, G, m_hornAM, {m_gains[0], m_gains[1], m_gains[2], m_gains[3]}, L, w};
        // Widest form first, each taking what the last left over: with AVX-512, 29 samples are
        // done as 16, then 8, then 5 one by one.
        int done = g_avx512 ? hornAvx512(args, n, m_last[path]) : 0;
        if (done < n) {
            HornArgs rest = args;
            // Moving h along with the other pointers keeps h[L + i] as sample i of the remainder,
            // with its L predecessors in front of it.
            rest.t += done, rest.u += done, rest.x += done, rest.h += done;
            rest.w = (w + done) % L;
            done += hornAvx2(rest, n - done, m_last[path]);
        }
        // The rest one sample at a time, the same arithmetic in scalars.
        for (int i = done; i < n; ++i) {
            const int wi = (w + i) % L;
            const float gt = G * t[i], gu = G * u[i];
            const float d[4] = {base[0] + gt, base[1] - gt, base[2] + gu, base[3] - gu};
            float y = 0.f;
            for (int k = 0; k < 4; ++k) {
                // Written so that the value itself is returned when the compare is false, as the
                // vector max and min return their second operand.
                const float m = 0.f > d[k] ? 0.f : d[k];
                const float dk = float(L - 1) < m ? float(L - 1) : m;
                float pos = float(wi) - dk;
                if (pos < 0.f) {
                    const float wrapped = pos + float(L);
                    pos = wrapped >= float(L) ? 0.f : wrapped;
                }
                const int i0 = int(pos);
                const float f = pos - float(i0);
                const int j0 = std::min(i0, L - 1);
                const int j1 = j0 + 1 >= L ? 0 : j0 + 1;
                const int b0 = wi - j0 < 0 ? wi - j0 + L : wi - j0, b1 = wi - j1 < 0 ? wi - j1 + L : wi - j1;
                const float va = h[L + i - b0], vb = h[L + i - b1];
                const float rk = va + f * (vb - va);
                m_last[path][k] = rk;
                y += m_gains[k] * rk;
            }
            x[i] = (1.f - m_hornAM * t[i]) * y;
        }
        // Back into the ring: the last L samples, the oldest at the new write position.
        w = (w + n) % L;
        // With L = 240, w = 230 and n = 32 the new w is 22: h[32] to h[249] fill slots 22 to 239
        // and h[250] to h[271] fill slots 0 to 21. A chunk longer than the line works too, since
        // the history holds L + n samples.
        std::memcpy(line + w, h + n, sizeof(float) * size_t(L - w));
        std::memcpy(line, h + n + (L - w), sizeof(float) * size_t(w));
        m_w[path] = w;
        return;
    }
    // The four reflections in the four lanes, each lane the arithmetic of one read; the sum of
    // the reflections in their order.
    const __m128 vb = _mm_loadu_ps(base), zero = _mm_setzero_ps();
    const __m128 hi = _mm_set1_ps(float(L - 1)), vL = _mm_set1_ps(float(L));
    // Flipping the sign bit of G t and G u in lanes 1 and 3 turns the one addition into the two
    // subtractions.
    const __m128 sign = _mm_setr_ps(0.f, -0.f, 0.f, -0.f);
    const float g0 = m_gains[0], g1 = m_gains[1], g2 = m_gains[2], g3 = m_gains[3];
    __m128 r = _mm_loadu_ps(m_last[path]);
    for (int i = 0; i < n; ++i) {
        // Stored before the reads, so a delay of 0 returns the current sample.
        line[w] = modfx::flush(x[i]);
        const float gt = G * t[i], gu = G * u[i];
        // base + G t, base - G t, base + G u, base - G u.
        const __m128 d = _mm_add_ps(vb, _mm_xor_ps(_mm_setr_ps(gt, gt, gu, gu), sign));
        // Keep every read inside the line (std::clamp's order of compares).
        const __m128 dk = _mm_min_ps(hi, _mm_max_ps(zero, d));
        __m128 pos = _mm_sub_ps(_mm_set1_ps(float(w)), dk);
        const __m128 neg = _mm_cmplt_ps(pos, zero);
        const __m128 wrapped = _mm_add_ps(pos, vL);
        const __m128 wr = _mm_andnot_ps(_mm_cmpge_ps(wrapped, vL), wrapped);
        pos = _mm_or_ps(_mm_and_ps(neg, wr), _mm_andnot_ps(neg, pos));
        const __m128i i0v = _mm_cvttps_epi32(pos);
        const __m128 f = _mm_sub_ps(pos, _mm_cvtepi32_ps(i0v));
        alignas(16) int32_t i0[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(i0), i0v);
        float a[4], b[4];
        for (int k = 0; k < 4; ++k) {
            const int j0 = std::min(i0[k], L - 1);
            const int j1 = j0 + 1 >= L ? 0 : j0 + 1;
            a[k] = line[j0];
            b[k] = line[j1];
        }
        const __m128 va = _mm_loadu_ps(a), vbv = _mm_loadu_ps(b);
        r = _mm_add_ps(va, _mm_mul_ps(f, _mm_sub_ps(vbv, va)));
        alignas(16) float rv[4];
        _mm_store_ps(rv, r);
        float y = 0.f;
        y += g0 * rv[0];
        y += g1 * rv[1];
        y += g2 * rv[2];
        y += g3 * rv[3];
        x[i] = (1.f - m_hornAM * t[i]) * y;
        w = w + 1 >= L ? 0 : w + 1;
    }
    if (n > 0) _mm_storeu_ps(m_last[path], r);
    m_w[path] = w;
}

// The crossover, the split into horn and drum bands, the drum's swing and the horn peak of one
// path in one pass. Each filter is BiquadLanes::run's arithmetic (float products, a double
// recursion, float out), so the samples are those of running each over the block in turn; the
// two recursions are independent chains, so they overlap instead of each waiting on its own.
void fxRotaryRack::splitPass(int c, float* p, float* d, int n) {
    struct Section {
        float b0, b1, b2;
        double a1, a2, s1, s2;
        explicit Section(const FiltBiquad& f, const BiquadLanes::Memory& m)
            : b0(f.getB0()), b1(f.getB1()), b2(f.getB2()), a1(f.getA1()), a2(f.getA2()), s1(m.s1), s2(m.s2) {}
        __attribute__((always_inline)) float operator()(float x) {
            const double y = static_cast<double>(b0 * x) + s1;
            // Uses the old s2, so it must come before the line that replaces it.
            s1 = s2 + static_cast<double>(b1 * x) - a1 * y;
            s2 = static_cast<double>(b2 * x) - a2 * y;
            return static_cast<float>(y);
        }
        void store(BiquadLanes::Memory& m) const { m.s1 = s1, m.s2 = s2; }
    };
    // The four memories of a path's front are the low shelf, the high shelf, the crossover and the
    // horn peak; the shelves' pass in runChunk uses the first two.
    BiquadLanes::Memory* const mem = m_front[c];
    Section xo(m_xover[c], mem[2]), pk(m_hornPeak[c], mem[3]);
    const float* swing = m_drumLfo;
    for (int i = 0; i < n; ++i) {
        const float x = p[i];
        const float low = xo(x);
        d[i] = low * swing[i];
        // The horn band is what the low-pass leaves over, so before the swing and the peak the two
        // bands add up to the input again, within rounding.
        p[i] = pk(x - low);
    }
    // The sections worked on local copies. Without writing them back the next chunk would start
    // from old memories, and the comparison of the paths' fronts would be wrong.
    xo.store(mem[2]);
    pk.store(mem[3]);
}

// Makes one chunk: LFOs, drum gain, drive, front, horn, balance, output peaks and mix. Each
// sharing test needs the states as they were before its stage, so the order of tests and stages
// matters. n must not exceed kChunk, and in1 and out1 are touched only when two is true.
void fxRotaryRack::runChunk(const float* in0, const float* in1, float* out0, float* out1, int n, bool two) {
    // With the mic angle at 0 the second mic's rotors are the first's (equal in every field):
    // their samples are made once.
    const bool sameRotors = two && s_shareFront && m_lfo[2].sameState(m_lfo[0]) && m_lfo[3].sameState(m_lfo[1]);
    // sameRotors has to be settled before this call, because it moves LFOs 0 and 1 on while 2 and
    // 3 still stand at the start of the chunk.
    LFO::getVectorsRotaryWith(m_lfo[0], m_lfoBuf[0], m_lfo[1], m_lfoBuf[1], m_lfo[4], m_drumLfo, n);
    if (sameRotors) {
        std::memcpy(m_lfoBuf[2], m_lfoBuf[0], sizeof(float) * size_t(n));
        std::memcpy(m_lfoBuf[3], m_lfoBuf[1], sizeof(float) * size_t(n));
        // The second pair was not run, so it takes over the advanced state and stays equal for the
        // next chunk's test.
        m_lfo[2] = m_lfo[0];
        m_lfo[3] = m_lfo[1];
    } else {
        // Also runs with a single channel, so the second mic's rotors keep turning while they are
        // not heard.
        LFO::getVectorsRotary(m_lfo[2], m_lfoBuf[2], m_lfo[3], m_lfoBuf[3], n);
    }
    // The drum's gain, once for both paths (the LFO buffer becomes the gain).
    const float range = m_drumRange, range2 = m_drumRange * 2.f;
    // Four lanes a step, each the one-sample arithmetic.
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        // Makes the exponent of a decibel gain, which tenPowf completes. With the range at 3, an
        // LFO value of 1 gives +3 dB (about 1.41), 0.5 gives 0 dB and 0 gives -3 dB (about 0.71).
        lanes::put(m_drumLfo + i, (range2 * lanes::get<T>(m_drumLfo + i) - range) / 20.f);
    });
    vecpow::tenPowf(m_drumLfo, m_drumLfo, n);
    const int paths = two ? 2 : 1;
    float* P[2] = {m_a, m_b};
    float* D[2] = {m_drumA, m_drumB};
    // A glide whose step leaves it in place (bit for bit) stays there: a constant for the chunk.
    const auto still = [](float now, float next) { return now == next && std::signbit(now) == std::signbit(next); };
    const auto driveStep = [&](float v) { return float(double(v) + double(m_driveTarget - v) * 0.001); };
    // The test compares with the next step, not with the target, because the glide can stall in
    // float before it arrives: rising to 1 it stops about 0.00003 short. The step depends on
    // nothing but the value and the target, so one that changes nothing will change nothing for
    // the rest of the chunk.
    if (still(m_driveSm, driveStep(m_driveSm))) {
        const float g = m_driveSm;
        if (two)
            lanes::each(n, [&](int i, auto tag) {
                using T = decltype(tag);
                const T a = (lanes::get<T>(in0 + i) + lanes::get<T>(in1 + i)) * 0.5f * g;
                lanes::put(m_a + i, a);
                lanes::put(m_b + i, a);
            });
        else
            lanes::each(n, [&](int i, auto tag) {
                using T = decltype(tag);
                lanes::put(m_a + i, lanes::get<T>(in0 + i) * g);
            });
    } else {
        for (int i = 0; i < n; ++i) {
            m_driveSm = driveStep(m_driveSm);
            const float x = two ? (in0[i] + in1[i]) * 0.5f : in0[i];
            m_a[i] = x * m_driveSm;
            if (two) m_b[i] = m_a[i];
        }
    }
    // Both paths take the same input through the same designs up to the horn: when their
    // memories agree too, the front runs once and the second path takes its samples and memories.
    const bool shared = two && s_shareFront && std::memcmp(m_front[0], m_front[1], sizeof m_front[0]) == 0;
    for (int c = 0; c < paths; ++c) {
        if (c == 1 && shared) {
            std::memcpy(P[1], P[0], sizeof(float) * size_t(n));
            std::memcpy(D[1], D[0], sizeof(float) * size_t(n));
            // Keeps the memories equal, so the front can be shared again in the next chunk.
            std::memcpy(m_front[1], m_front[0], sizeof m_front[0]);
            break;
        }
        const FiltBiquad* const shelves[2] = {&m_lowShelf[c], &m_highShelf[c]};
        BiquadLanes::run<2>(shelves, m_front[c], P[c], P[c], n);
        m_curve.vDSP_poly4BiasProcess(P[c], P[c], n);
        splitPass(c, P[c], D[c], n);
    }
    // Same front, same rotors, and the horns and output peaks in one state: the second path is
    // the first, so it is made once and copied with its states.
    const bool sameHorns = m_hornCopied || (m_w[0] == m_w[1] &&
                                            std::memcmp(m_line[0], m_line[1], sizeof(float) * size_t(m_hornLen)) == 0 &&
                                            std::memcmp(m_last[0], m_last[1], sizeof m_last[0]) == 0);
    // One path can stand for both only if everything that feeds or shapes it agrees. While
    // m_hornCopied is set the second line's contents are out of date, so the flag answers in place
    // of the comparison.
    const bool samePaths = shared && sameRotors && sameHorns &&
                           std::memcmp(m_base[0], m_base[1], sizeof m_base[0]) == 0 &&
                           std::memcmp(m_back[0], m_back[1], sizeof m_back[0]) == 0;
    const int wet = samePaths ? 1 : paths;
    // The second horn is the first's until this chunk sets them apart (or runs the first alone).
    if (m_hornCopied && !(two && wet == 1)) {
        // The copy left out so far is made now, and it must come before horn runs: once the first
        // path has moved on, the state the second one should start from is gone.
        std::memcpy(m_line[1], m_line[0], sizeof(float) * size_t(m_hornLen));
        m_w[1] = m_w[0];
        std::memcpy(m_last[1], m_last[0], sizeof m_last[0]);
        m_hornCopied = false;
    }
    for (int c = 0; c < wet; ++c) horn(c, P[c], m_lfoBuf[2 * c], m_lfoBuf[2 * c + 1], n);
    // Both gains must rest, since the loop below steps them together.
    if (still(m_hornSm, m_hornSm + (m_horn - m_hornSm) * 0.01f) && still(m_drumSm, m_drumSm + (m_drum - m_drumSm) * 0.01f)) {
        const float h = m_hornSm, d = m_drumSm;
        for (int c = 0; c < wet; ++c)
            lanes::each(n, [&](int i, auto tag) {
                using T = decltype(tag);
                lanes::put(P[c] + i, h * lanes::get<T>(P[c] + i) + d * lanes::get<T>(D[c] + i));
            });
    } else {
        for (int i = 0; i < n; ++i) {
            // Stepped once per sample outside the loop over the paths, so both hear the same
            // balance.
            m_hornSm += (m_horn - m_hornSm) * 0.01f;
            m_drumSm += (m_drum - m_drumSm) * 0.01f;
            for (int c = 0; c < wet; ++c) P[c][i] = m_hornSm * P[c][i] + m_drumSm * D[c][i];
        }
    }
    {
        const FiltBiquad* const a[2] = {&m_peak200[0], &m_peak2k[0]};
        const FiltBiquad* const b[2] = {&m_peak200[1], &m_peak2k[1]};
        BiquadLanes::Memory* const ma[2] = {&m_back[0][0], &m_back[0][1]};
        BiquadLanes::Memory* const mb[2] = {&m_back[1][0], &m_back[1][1]};
        if (wet == 2)
            BiquadLanes::run2<2>(a, ma, b, mb, P[0], P[1], n);
        else
            BiquadLanes::run<2>(a, ma, P[0], P[0], n);
    }
    if (two && wet == 1) {
        std::memcpy(P[1], P[0], sizeof(float) * size_t(n));
        // The line itself is not copied here; the flag records that it equals the first, which
        // saves a copy of the whole line in each chunk. The peaks' memories are copied at once
        // because the next chunk compares them.
        m_hornCopied = true;
        std::memcpy(m_back[1], m_back[0], sizeof m_back[0]);
    }
    const auto mixStep = [](float v, float t) { return float(double(v) + double(t - v) * 0.01); };
    if (still(m_drySm, mixStep(m_drySm, m_dry)) && still(m_wetSm, mixStep(m_wetSm, m_wet))) {
        const float dry = m_drySm, wetGain = m_wetSm * kWetTrim;
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            lanes::put(out0 + i, dry * lanes::get<T>(in0 + i) + wetGain * lanes::get<T>(m_a + i));
        });
        if (two)
            lanes::each(n, [&](int i, auto tag) {
                using T = decltype(tag);
                lanes::put(out1 + i, dry * lanes::get<T>(in1 + i) + wetGain * lanes::get<T>(m_b + i));
            });
        return;
    }
    // The loop evaluates the same expressions as the branch above, with the gains stepped before
    // use, so switching between the two forms causes no jump.
    for (int i = 0; i < n; ++i) {
        m_drySm = mixStep(m_drySm, m_dry);
        m_wetSm = mixStep(m_wetSm, m_wet);
        const float d0 = in0[i];
        out0[i] = m_drySm * d0 + m_wetSm * kWetTrim * m_a[i];
        if (two) {
            const float d1 = in1[i];
            out1[i] = m_drySm * d1 + m_wetSm * kWetTrim * m_b[i];
        }
    }
}

void fxRotaryRack::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        // Channels past the second are left as they are.
        const bool two = p.iChannels >= 2;
        // runChunk works in member buffers of limited length, so the block is cut into pieces of
        // at most kChunk; the state in the members joins them without a seam. With one channel the
        // second pointers are null and two is false.
        for (int pos = 0; pos < p.iSamples; pos += kChunk) {
            const int n = std::min(kChunk, p.iSamples - pos);
            runChunk(p.ppIn[0] + pos, two ? p.ppIn[1] + pos : nullptr, p.ppOut[0] + pos,
                     two ? p.ppOut[1] + pos : nullptr, n, two);
        }
    });
}

OV_REGISTER_FX(fxRotaryRack);
