#include "dsp/effects/modulation/FlangerFamily.h"

#include "dsp/blocks/lfo/SineBlock.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <immintrin.h>

// ---- sweep-delay family ----

namespace {
const wchar_t* const kPolarityText[] = {L"Even", L"Odd"};
// First application of each model's defaults.
const DSPLib::ParamSpec kFlangerParams[] = {DSPLib::knob(L"0", 0.1f, 0), DSPLib::knob(L"1", 0.6f, 2),
                                            DSPLib::knob(L"2", 0.6f, 1)};
const DSPLib::ParamSpec kStereoParams[] = {DSPLib::knob(L"0", 0.1f, 0), DSPLib::knob(L"1", 0.5f, 2),
                                           DSPLib::knob(L"2", 0.6f, 1)};
const DSPLib::ParamSpec kProParams[] = {
    DSPLib::knob(L"0", 0.4f, 0), DSPLib::knob(L"1", 0.6f, 1), DSPLib::knob(L"2", 0.5f, 4),
    DSPLib::knob(L"3", 0.6f, 2), DSPLib::choice(L"4", 0.f, DSPLib::kOffOn, kPolarityText, 3),
};
const DSPLib::ParamSpec kEvhParams[] = {DSPLib::knob(L"0", 0.f, 0), DSPLib::knob(L"1", 0.6f, 2),
                                        DSPLib::knob(L"2", 0.1f, 1), DSPLib::knob(L"3", 0.5f, 3)};
} // namespace

void SweepFlangerBase::reset() {
    std::memset(m_ring, 0, sizeof(m_ring));
    for (int c = 0; c < 2; ++c) {
        m_w[c] = 0;
        m_counter[c] = 0;
        m_prev[c] = 0.f;
    }
    m_rate = m_rateTarget;
    m_depth = m_depthTarget;
    m_mix = m_mixTarget;
    m_base = m_baseTarget;
}

void SweepFlangerBase::onSampleRateChanged() {
    reset();
    m_w[0] = m_w[1] = 0;
    reapplyAll();
}

namespace {
template <int N> struct Vec;
template <> struct Vec<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
};
template <> struct Vec<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
};
template <> struct Vec<16> {
    typedef float F __attribute__((vector_size(64)));
    typedef int32_t I __attribute__((vector_size(64)));
};
constexpr int32_t kIota[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The read d samples behind write position wi of a kRing ring, d clamped to [lo, kRing - 2]: its two
// taps and the fraction between them, as one sample (ringTap) and N lanes (ringTaps, write
// positions wi, wi + 1, ... not wrapping; pos >= 0, so floor is truncation).
template <int kRing> inline void ringTap(float d, float lo, int wi, int32_t& j0, int32_t& j1, float& fr) {
    d = std::clamp(d, lo, float(kRing - 2));
    float pos = float(wi) - d;
    if (pos < 0.f) pos += float(kRing);
    int j = int(std::floor(pos));
    if (j >= kRing) {
        pos -= float(kRing);
        j -= kRing;
    }
    fr = pos - float(j);
    j0 = j;
    j1 = j >= kRing - 1 ? 0 : j + 1;
}

template <int N, int kRing>
__attribute__((always_inline)) inline void ringTaps(typename Vec<N>::F d, float lo, int wi, int32_t* j0, int32_t* j1,
                                                    float* fr) {
    typedef typename Vec<N>::F F;
    typedef typename Vec<N>::I I;
    const F low = F{} + lo, hi = F{} + float(kRing - 2), ring = F{} + float(kRing), zero = {};
    const I ringI = I{} + kRing, last = I{} + (kRing - 1);
    I step;
    std::memcpy(&step, kIota, sizeof step);
    d = d < low ? low : (hi < d ? hi : d);
    F pos = __builtin_convertvector(I{} + wi + step, F) - d;
    pos = pos < zero ? pos + ring : pos;
    I j = __builtin_convertvector(pos, I);
    const I over = j >= ringI;
    pos = over ? pos - ring : pos;
    j = over ? j - ringI : j;
    const F f = pos - __builtin_convertvector(j, F);
    const I nx = j >= last ? I{} : j + 1;
    std::memcpy(fr, &f, sizeof f);
    std::memcpy(j0, &j, sizeof j);
    std::memcpy(j1, &nx, sizeof nx);
}

// One sample of the ring: write the input with the feedback of the last read, step the write
// position, read between the two taps (in double, as every form does) and keep it for the next.
template <int kRing>
__attribute__((always_inline)) inline float ringStep(float* ring, int& w, float& prev, float xi, int32_t j0, int32_t j1,
                                                     float f, float fb) {
    ring[w] = modfx::flush(fb * prev + xi);
    w = w >= kRing - 1 ? 0 : w + 1;
    const float v = float(double(ring[j0]) * (1.0 - double(f)) + double(f * ring[j1]));
    prev = v;
    return v;
}

// Positions for write positions w, w + 1, ... over [0, m): group(i, w) for each N whose write
// positions do not wrap, one(i, w) for each sample of the rest.
template <int N, int kRing, class One, class Group>
__attribute__((always_inline)) inline void ringGroups(int w, int m, One one, Group group) {
    int i = 0;
    for (; i + N <= m; i += N) {
        if (w + N - 1 >= kRing) { // the write position wraps inside the group
            for (int k = 0; k < N; ++k) {
                one(i + k, w);
                w = w >= kRing - 1 ? 0 : w + 1;
            }
            continue;
        }
        group(i, w);
        w = w + N >= kRing ? w + N - kRing : w + N;
    }
    for (; i < m; ++i) {
        one(i, w);
        w = w >= kRing - 1 ? 0 : w + 1;
    }
}

// The widest lanes the processor runs: the forms below give the same bits at every width.
const int kLanes = lanes::hasAvx512() ? 16 : lanes::hasAvx2() ? 8 : 4;

// The least W >= 1 with float(W) * R >= fs, or 0 when it is not found close to fs / R. The product
// grows with W, so a settled counter wraps exactly when c + 1 reaches W.
int wrapLength(float R, float fs) {
    const auto reaches = [&](int v) { return float(v) * R >= fs; };
    const double g = std::ceil(double(fs) / double(R));
    if (!(g >= 1.0 && g < 1e9)) return 0;
    int W = int(g);
    for (int t = 0; t < 8 && !reaches(W); ++t) ++W;
    for (int t = 0; t < 8 && W > 1 && reaches(W - 1); ++t) --W;
    return reaches(W) && !(W > 1 && reaches(W - 1)) ? W : 0;
}

// One channel's read positions for write positions w, w + 1, ...: the swept delay (base - l x depth
// when anti), clamped into the ring, the read behind the write wrapped into it, its two taps and the
// fraction. N lanes at a time, each the one-sample arithmetic (pos >= 0, so floor is truncation).
// Settled: depth and base hold one value for the chunk.
template <int N, bool Settled>
__attribute__((always_inline)) inline void positionsIn(const float* l, const float* depth, const float* base, bool anti,
                                                       int w, int32_t* j0, int32_t* j1, float* fr, int m) {
    typedef typename Vec<N>::F F;
    constexpr int kRing = SweepFlangerBase::kRing;
    const auto one = [&](int i, int wi) {
        const float dp = depth[Settled ? 0 : i], b = base[Settled ? 0 : i];
        ringTap<kRing>(anti ? b - l[i] * dp : l[i] * dp + b, 0.f, wi, j0[i], j1[i], fr[i]);
    };
    ringGroups<N, kRing>(w, m, one, [&](int i, int wi) {
        F L, D = F{} + depth[0], B = F{} + base[0];
        std::memcpy(&L, l + i, sizeof L);
        if (!Settled) {
            std::memcpy(&D, depth + i, sizeof D);
            std::memcpy(&B, base + i, sizeof B);
        }
        ringTaps<N, kRing>(anti ? B - L * D : L * D + B, 0.f, wi, j0 + i, j1 + i, fr + i);
    });
}

// A settled counter from c, stepping up to W and wrapping to 0, into cnt[0..m); returns the next.
// Then l[i] = float(cnt[i]) * k / fs.
template <int N>
__attribute__((always_inline)) inline int anglesIn(int c, int W, float k, float fs, int32_t* cnt, float* l, int m) {
    typedef typename Vec<N>::F F;
    typedef typename Vec<N>::I I;
    I step;
    std::memcpy(&step, kIota, sizeof step);
    for (int i = 0; i < m;) {
        const int run = std::min(m - i, std::max(1, W - c)); // values before the wrap
        int q = 0;
        for (; q + N <= run; q += N) {
            const I v = I{} + (c + q) + step;
            std::memcpy(cnt + i + q, &v, sizeof v);
        }
        for (; q < run; ++q) cnt[i + q] = c + q;
        i += run;
        c = c + run >= W ? 0 : c + run;
    }
    int i = 0;
    for (; i + N <= m; i += N) {
        I C;
        std::memcpy(&C, cnt + i, sizeof C);
        const F L = __builtin_convertvector(C, F) * k / fs;
        std::memcpy(l + i, &L, sizeof L);
    }
    for (; i < m; ++i) l[i] = float(cnt[i]) * k / fs;
    return c;
}

#define OV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))
template <bool S>
void positions4(const float* l, const float* dp, const float* b, bool anti, int w, int32_t* j0, int32_t* j1,
                float* fr, int m) {
    positionsIn<4, S>(l, dp, b, anti, w, j0, j1, fr, m);
}
template <bool S>
__attribute__((target("avx2"))) void positions8(const float* l, const float* dp, const float* b, bool anti, int w,
                                                int32_t* j0, int32_t* j1, float* fr, int m) {
    positionsIn<8, S>(l, dp, b, anti, w, j0, j1, fr, m);
}
template <bool S>
OV_AVX512 void positions16(const float* l, const float* dp, const float* b, bool anti, int w, int32_t* j0,
                           int32_t* j1, float* fr, int m) {
    positionsIn<16, S>(l, dp, b, anti, w, j0, j1, fr, m);
}
template <bool S>
void sweepPositions(const float* l, const float* dp, const float* b, bool anti, int w, int32_t* j0, int32_t* j1,
                    float* fr, int m) {
    (kLanes == 16 ? positions16<S> : kLanes == 8 ? positions8<S> : positions4<S>)(l, dp, b, anti, w, j0, j1, fr, m);
}

int angles4(int c, int W, float k, float fs, int32_t* cnt, float* l, int m) { return anglesIn<4>(c, W, k, fs, cnt, l, m); }
__attribute__((target("avx2"))) int angles8(int c, int W, float k, float fs, int32_t* cnt, float* l, int m) {
    return anglesIn<8>(c, W, k, fs, cnt, l, m);
}
OV_AVX512 int angles16(int c, int W, float k, float fs, int32_t* cnt, float* l, int m) {
    return anglesIn<16>(c, W, k, fs, cnt, l, m);
}
int sweepAngles(int c, int W, float k, float fs, int32_t* cnt, float* l, int m) {
    return (kLanes == 16 ? angles16 : kLanes == 8 ? angles8 : angles4)(c, W, k, fs, cnt, l, m);
}

// float(double(a) * (1 - double(f)) + double(f x b)) for eight lanes, fb the product f x b.
OV_AVX512 __attribute__((always_inline)) inline __m256 lerpHalf(__m512d one, __m256 f, __m256 a, __m256 fb) {
    const __m512d t = _mm512_mul_pd(_mm512_cvtps_pd(a), _mm512_sub_pd(one, _mm512_cvtps_pd(f)));
    return _mm512_cvtpd_ps(_mm512_add_pd(t, _mm512_cvtps_pd(fb)));
}

// GCC 12's AVX-512 headers leave their pass-through operands undefined on purpose, which its
// uninitialised-value check reports once the intrinsics are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The least (or, High, the greatest) of sixteen ints.
template <bool High> OV_AVX512 __attribute__((always_inline)) inline __m512i pick(__m512i a, __m512i b) {
    return High ? _mm512_max_epi32(a, b) : _mm512_min_epi32(a, b);
}
template <bool High> OV_AVX512 __attribute__((always_inline)) inline int spanEnd(__m512i v) {
    v = pick<High>(v, _mm512_shuffle_i32x4(v, v, 0x4e));
    v = pick<High>(v, _mm512_shuffle_i32x4(v, v, 0xb1));
    v = pick<High>(v, _mm512_shuffle_epi32(v, _MM_PERM_BADC));
    v = pick<High>(v, _mm512_shuffle_epi32(v, _MM_PERM_CDAB));
    return _mm_cvtsi128_si32(_mm512_castsi512_si128(v));
}

// One channel's loop through its ring for a chunk: write x plus the fed-back last read, read the
// two taps, interpolate, mix (gain[i], or g when gain is null). Sixteen samples a register where
// no read of the sixteen lands on a slot they write: then every read sees the ring as it was
// before them, the writes take [prev, v0 .. v14], and each lane does the one-sample arithmetic.
// The taps of sixteen neighbouring samples lie within a 32-value window (two loads and two
// permutes); other groups (short delays, windows or writes across the ring's end) go one sample
// at a time.
template <int kRing>
OV_AVX512 void ringLoop16(float* ring, int& wRef, float& prevRef, const float* x, float* y, const int32_t* j0,
                          const int32_t* j1, const float* fr, const float* gain, float g, float fb, int m) {
    int w = wRef;
    float prev = prevRef;
    const auto one = [&](int i) {
        const float xi = x[i];
        y[i] = (gain ? gain[i] : g) * ringStep<kRing>(ring, w, prev, xi, j0[i], j1[i], fr[i], fb) + xi;
    };
    const __m512i oneI = _mm512_set1_epi32(1);
    const __m512d oneD = _mm512_set1_pd(1.0);
    const __m512 fbV = _mm512_set1_ps(fb), tiny = _mm512_set1_ps(1e-30f), zero = _mm512_setzero_ps();
    const __m512 absMask = _mm512_castsi512_ps(_mm512_set1_epi32(0x7fffffff));
    int i = 0;
    for (; i + 16 <= m; i += 16) {
        const __m512i J = _mm512_loadu_si512(j0 + i);
        const int lo = spanEnd<false>(J), hi = spanEnd<true>(J);
        if (!(w + 15 < kRing && hi <= kRing - 2 && lo <= kRing - 32 && hi - lo <= 30 && (hi + 1 < w || lo > w + 15))) {
            for (int k = 0; k < 16; ++k) one(i + k);
            continue;
        }
        const __m512 A = _mm512_loadu_ps(ring + lo), B = _mm512_loadu_ps(ring + lo + 16);
        const __m512i idx = _mm512_sub_epi32(J, _mm512_set1_epi32(lo));
        const __m512 r0 = _mm512_permutex2var_ps(A, idx, B);
        const __m512 r1 = _mm512_permutex2var_ps(A, _mm512_add_epi32(idx, oneI), B);
        const __m512 F = _mm512_loadu_ps(fr + i);
        const __m512 fr1 = _mm512_mul_ps(F, r1);
        const __m256 vLo = lerpHalf(oneD, _mm512_castps512_ps256(F), _mm512_castps512_ps256(r0), _mm512_castps512_ps256(fr1));
        const __m256 vHi = lerpHalf(oneD, _mm512_extractf32x8_ps(F, 1), _mm512_extractf32x8_ps(r0, 1), _mm512_extractf32x8_ps(fr1, 1));
        const __m512 V = _mm512_insertf32x8(_mm512_castps256_ps512(vLo), vHi, 1);
        const __m512 X = _mm512_loadu_ps(x + i);
        const __m512 P = _mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(V), _mm512_castps_si512(_mm512_set1_ps(prev)), 15));
        const __m512 T = _mm512_add_ps(_mm512_mul_ps(fbV, P), X);
        const __mmask16 small = _mm512_cmp_ps_mask(_mm512_and_ps(T, absMask), tiny, _CMP_LT_OQ);
        _mm512_storeu_ps(ring + w, _mm512_mask_mov_ps(T, small, zero));
        w = w + 16 >= kRing ? 0 : w + 16;
        prev = V[15];
        const __m512 G = gain ? _mm512_loadu_ps(gain + i) : _mm512_set1_ps(g);
        _mm512_storeu_ps(y + i, _mm512_add_ps(_mm512_mul_ps(G, V), X));
    }
    for (; i < m; ++i) one(i);
    wRef = w;
    prevRef = prev;
}
#pragma GCC diagnostic pop
#undef OV_AVX512
} // namespace

void SweepFlangerBase::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const bool two = m_stereo && p.iChannels == 2;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::pi + LibCommon::pi;
        // Both channels advance sample by sample with the same smoothed values, so the sweep
        // does not depend on the block size. Per chunk: the smoothed values and the sweep's angles
        // first, their cosines in one vector pass, every read position four at a time, then each
        // channel's loop through its ring and feedback.
        constexpr int K = 256;
        alignas(16) float mix[K], depth[K], base[K], l[2][K], fr[K], gain[K];
        alignas(16) int32_t cnt[K], j0[K], j1[K];
        bool own1[K]; // channel 1's counter left channel 0's: it takes its own cosine
        for (int pos = 0; pos < p.iSamples; pos += K) {
            const int m = std::min(K, p.iSamples - pos);
            bool any1 = false;
            // A glide whose step leaves it where it is stays there (the same inputs give the same
            // step): such glides are constants for the chunk, off the per-sample chain.
            auto depthStep = [&] {
                const float nd = modfx::glide(m_depth, m_depthTarget, 0.0005);
                return std::fabs(m_depthTarget - nd) < 1e-5f ? m_depthTarget : nd;
            };
            auto baseStep = [&] {
                const float nb = modfx::glide(m_base, m_baseTarget, 0.0005);
                return std::fabs(m_baseTarget - nb) < 1e-5f ? m_baseTarget : nb;
            };
            const bool rateMoves = modfx::glide(m_rate, m_rateTarget, 0.01) != m_rate;
            const bool mixMoves = modfx::glide(m_mix, m_mixTarget, 0.01) != m_mix;
            const bool depthMoves = depthStep() != m_depth;
            const bool baseMoves = m_smoothBase && baseStep() != m_base;
            const bool settled = !(mixMoves || depthMoves || baseMoves);
            if (!settled) {
                for (int i = 0; i < m; ++i) {
                    if (mixMoves) m_mix = modfx::glide(m_mix, m_mixTarget, 0.01);
                    if (depthMoves) m_depth = depthStep();
                    if (baseMoves) m_base = baseStep();
                    mix[i] = m_mix;
                    depth[i] = m_depth;
                    base[i] = m_base;
                }
                for (int i = 0; i < m; ++i) gain[i] = m_sign * mix[i];
            } else {
                depth[0] = m_depth;
                base[0] = m_base;
            }
            // Settled rate: the counters step to W and wrap. Short chunks keep the per-sample test.
            const int W = rateMoves || m < 4 ? 0 : wrapLength(modfx::clampRate(m_rate, fs), fs);
            if (W > 0) {
                const float k = twoPi * modfx::clampRate(m_rate, fs);
                const int c = sweepAngles(m_counter[0], W, k, fs, cnt, l[0], m);
                m_counter[0] = c;
                if (two && m_counter[1] != cnt[0]) {
                    int c1 = m_counter[1];
                    for (int i = 0; i < m; ++i) {
                        own1[i] = c1 != cnt[i];
                        any1 = any1 || own1[i];
                        l[1][i] = own1[i] ? float(c1) * k / fs : 0.f;
                        c1 = c1 + 1 >= W ? 0 : c1 + 1;
                    }
                    m_counter[1] = c1;
                } else if (two) {
                    m_counter[1] = c;
                }
            } else {
                for (int i = 0; i < m; ++i) {
                    if (rateMoves) m_rate = modfx::glide(m_rate, m_rateTarget, 0.01);
                    const float R = modfx::clampRate(m_rate, fs);
                    const int c0 = m_counter[0];
                    for (int ch = 0; ch < (two ? 2 : 1); ++ch) {
                        int& c = m_counter[ch];
                        const bool own = ch == 0 || c != c0;
                        l[ch][i] = own ? float(c) * (twoPi * R) / fs : 0.f;
                        if (ch == 1) {
                            own1[i] = own;
                            any1 = any1 || own;
                        }
                        ++c;
                        if (float(c) * R >= fs) c = 0;
                    }
                }
            }
            sineblock::cos(l[0], l[0], m);
            if (two) {
                if (any1) sineblock::cos(l[1], l[1], m);
                for (int i = 0; any1 && i < m; ++i)
                    if (!own1[i]) l[1][i] = l[0][i];
            }
            const float fb = m_feedback;
            const int w0 = m_w[0];
            for (int ch = 0; ch < (two ? 2 : 1); ++ch) {
                const bool anti = ch == 1 && m_antiPhase;
                // Channel 1 reads where channel 0 does while it sweeps alike from the same place
                // (short chunks form their own).
                if (ch == 0 || m < 4 || anti || any1 || m_w[1] != w0)
                    (settled ? sweepPositions<true> : sweepPositions<false>)(any1 ? l[ch] : l[0], depth, base, anti,
                                                                            m_w[ch], j0, j1, fr, m);
                float* ring = m_ring[ch];
                const float* x = p.ppIn[ch] + pos;
                float* y = p.ppOut[ch] + pos;
                if (kLanes == 16) {
                    ringLoop16<kRing>(ring, m_w[ch], m_prev[ch], x, y, j0, j1, fr, settled ? nullptr : gain,
                               m_sign * m_mix, fb, m);
                    continue;
                }
                int w = m_w[ch];
                float prev = m_prev[ch];
                const auto run = [&](auto g) {
                    for (int i = 0; i < m; ++i) {
                        const float xi = x[i];
                        y[i] = g(i) * ringStep<kRing>(ring, w, prev, xi, j0[i], j1[i], fr[i], fb) + xi;
                    }
                };
                if (settled) {
                    const float g = m_sign * m_mix;
                    run([g](int) { return g; });
                } else {
                    run([&gain](int i) { return gain[i]; });
                }
                m_w[ch] = w;
                m_prev[ch] = prev;
            }
        }
    });
}

// ---- FxFlanger ----

FxFlanger::FxFlanger() : SweepFlangerBase(kFlangerParams, true) {
    m_antiPhase = true;
    m_mix = 0.5f;
    onSampleRateChanged();
    applyDefaults();
}

void FxFlanger::reapplyAll() {
    m_base = m_baseTarget = float(double(LibCommon::sampleRate) * 0.0021);
    for (int i : {0, 2, 1}) apply(i);
}

void FxFlanger::apply(int index) {
    const double k = param(index);
    switch (index) {
    case 0: m_rateTarget = float(k * 9.92 + 0.08); break;
    case 1: m_mixTarget = float(k); break;
    case 2: m_depthTarget = float(k * (double(LibCommon::sampleRate) * 0.002)); break;
    default: break;
    }
}

// ---- FxFlangerStereo ----

FxFlangerStereo::FxFlangerStereo() : SweepFlangerBase(kStereoParams, true) {
    onSampleRateChanged();
    applyDefaults();
}

void FxFlangerStereo::reapplyAll() {
    m_base = m_baseTarget = float(double(LibCommon::sampleRate) * 0.0041);
    for (int i : {0, 2, 1}) apply(i);
}

void FxFlangerStereo::apply(int index) {
    const double k = param(index);
    switch (index) {
    case 0: m_rateTarget = float(k * 4.9 + 0.1); break;
    case 1: m_mixTarget = float(k); break;
    case 2: m_depthTarget = float(k * (double(LibCommon::sampleRate) * 0.004)); break;
    default: break;
    }
}

// ---- FxFlangerPro ----

FxFlangerPro::FxFlangerPro() : SweepFlangerBase(kProParams, true) {
    m_base = m_baseTarget = float(double(LibCommon::sampleRate) * 0.0001);
    onSampleRateChanged();
    applyDefaults();
    m_mixTarget = 0.7f;
}

void FxFlangerPro::reapplyAll() {
    for (int i : {0, 2, 1}) apply(i);
}

void FxFlangerPro::apply(int index) {
    const float k = param(index);
    const double fs = LibCommon::sampleRate;
    switch (index) {
    case 0: m_rateTarget = float(double(modfx::taperP(k)) * 9.0 + 1.0); break;
    case 1:
        m_depthTarget = double(m_baseTarget) > fs * 0.004 ? float(double(k) * fs * 0.004) : m_baseTarget * k;
        break;
    case 2:
        m_base = m_baseTarget = float((double(k) * 0.004 + 0.0001) * fs);
        apply(1);
        break;
    case 3: m_feedback = std::min(k, kMaxFeedback); break;
    case 4: m_sign = k >= 0.5f ? -1.f : 1.f; break;
    default: break;
    }
}

// ---- fxEVH117Flanger ----

fxEVH117Flanger::fxEVH117Flanger() : SweepFlangerBase(kEvhParams, false) {
    m_smoothBase = true;
    m_base = m_baseTarget = float(double(LibCommon::sampleRate) * 0.0041);
    m_rateTarget = 0.1f;
    onSampleRateChanged();
    applyDefaults();
    m_mixTarget = 0.6f;
}

void fxEVH117Flanger::reapplyAll() {
    for (int i : {2, 0, 1}) apply(i);
}

void fxEVH117Flanger::apply(int index) {
    const double k = param(index);
    const double fs = LibCommon::sampleRate;
    switch (index) {
    case 0: m_baseTarget = float((k * 0.004 + 0.0041) * fs); break;
    case 1: m_depthTarget = float(k * (fs * 0.004)); break;
    case 2: m_rateTarget = float(k * 4.9 + 0.1); break;
    case 3: m_feedback = float(k * 0.9); break;
    default: break;
    }
}

// ---- FxFlangerProZede2 ----

FxFlangerProZede2::FxFlangerProZede2() : ParamFx(kProParams) {
    onSampleRateChanged();
    applyDefaults();
    m_mixTarget = 0.7f;
}

void FxFlangerProZede2::onSampleRateChanged() {
    // The sweep's centre is in samples: it starts again from this rate's own, as in an effect
    // built here, before the knobs derive the depth from it.
    m_manual = m_manualTarget = float(double(LibCommon::sampleRate) * 0.004);
    std::memset(m_ring, 0, sizeof(m_ring));
    m_w = 0;
    m_lfo.reset();
    m_lfo.setSampleRate(LibCommon::sampleRate);
    m_lfo.setType(0);
    m_lfo.setDepth(1.f);
    for (int i : {0, 2, 1}) apply(i);
}

void FxFlangerProZede2::apply(int index) {
    const double k = param(index);
    const double fs = LibCommon::sampleRate;
    switch (index) {
    case 0: {
        double r;
        if (k < 0.5) r = 2.0 * k * 0.28 + 0.04;
        else if (k < 0.75) r = 0.32 + (1.15 - 0.32) * double(float((k - 0.5) * 4.0));
        else r = 1.15 + 6.85 * double(float((k - 0.75) * 4.0));
        m_rate = float(r);
        m_lfo.setRate(m_rate);
        break;
    }
    case 1: {
        const float P = float(-0.221074510317038 * k * k * k * k + 0.941062816522106 * k * k * k -
                              1.83435992861297 * k * k + 2.11527060954362 * k);
        m_depthTarget = float(0.99 * double(P) * double(m_manual));
        break;
    }
    case 2:
        m_manualTarget = float((k * 0.006 + 0.0001) * fs);
        apply(1);
        break;
    case 3: m_feedback = float(k * 0.9); break;
    case 4: m_sign = k >= 0.5 ? -1.f : 1.f; break;
    default: break;
    }
}

void FxFlangerProZede2::reset() {
    std::memset(m_ring, 0, sizeof(m_ring));
    m_w = 0;
    m_prev = 0.f;
    m_lfo.reset();
    m_lfoSmooth = 0.f;
    m_mix = 0.7f;
    m_manual = m_manualTarget;
    m_depth = m_depthTarget;
}

namespace {
// The ring positions of the sweep for write positions w, w + 1, ...: the delay clamped into the
// ring, the read behind the write wrapped into it, its two taps and the fraction between them.
// N lanes at a time, each lane the one-sample arithmetic (pos >= 0, so floor is truncation).
template <int N>
__attribute__((always_inline)) inline void zedePositionsIn(const float* dl, int w, int32_t* j0, int32_t* j1, float* fr,
                                                           int m) {
    typedef typename Vec<N>::F F;
    constexpr int kRing = FxFlangerProZede2::kRing;
    const auto one = [&](int i, int wi) {
        ringTap<kRing>(dl[i], 1.f, wi, j0[i], j1[i], fr[i]);
    };
    ringGroups<N, kRing>(w, m, one, [&](int i, int wi) {
        F d;
        std::memcpy(&d, dl + i, sizeof d);
        ringTaps<N, kRing>(d, 1.f, wi, j0 + i, j1 + i, fr + i);
    });
}

void zedePositions4(const float* dl, int w, int32_t* j0, int32_t* j1, float* fr, int m) {
    zedePositionsIn<4>(dl, w, j0, j1, fr, m);
}
__attribute__((target("avx2"))) void zedePositions8(const float* dl, int w, int32_t* j0, int32_t* j1, float* fr, int m) {
    zedePositionsIn<8>(dl, w, j0, j1, fr, m);
}
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) void zedePositions16(const float* dl, int w, int32_t* j0,
                                                                                  int32_t* j1, float* fr, int m) {
    zedePositionsIn<16>(dl, w, j0, j1, fr, m);
}
} // namespace

void FxFlangerProZede2::positions(const float* dl, int w, int32_t* j0, int32_t* j1, float* fr, int m) {
    (kLanes == 16 ? zedePositions16 : kLanes == 8 ? zedePositions8 : zedePositions4)(dl, w, j0, j1, fr, m);
}

namespace {
// One instance's glides and LFO smoothing for a chunk, held in locals so that they stay in
// registers across the loop.
struct ZedeSide {
    float mix, manual, depth, smooth;
    float manualTarget, depthTarget, sign;
    bool mixMoves, manualMoves, depthMoves;
    const float* lfo;
    float* dl;
    float* gain;
};

__attribute__((always_inline)) inline void zedeStep(ZedeSide& s, int i) {
    if (s.mixMoves) s.mix = modfx::glide(s.mix, 0.7f, 0.01);
    if (s.manualMoves) s.manual = modfx::glide(s.manual, s.manualTarget, 0.00025);
    if (s.depthMoves) s.depth = modfx::glide(s.depth, s.depthTarget, 0.0005);
    s.smooth += (s.lfo[i] - s.smooth) * 0.01f;
    s.dl[i] = s.smooth * s.depth + s.manual;
    s.gain[i] = s.sign * s.mix;
}
} // namespace

void FxFlangerProZede2::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        run(nullptr, p.ppIn[0], p.ppOut[0], nullptr, nullptr, p.iSamples);
    });
}

bool FxFlangerProZede2::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& other = static_cast<FxFlangerProZede2&>(twin);
    if (mine.iSamples < 1 || mine.iSamples != theirs.iSamples) return false;
    run(&other, mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0], theirs.ppOut[0], mine.iSamples);
    return true;
}

// One instance's samples, or (twin not null) both instances of a stereo holder, each with its
// own LFO, glides and ring, as two single runs would leave them. Per chunk: the LFO, then in
// sub-blocks the glides and the LFO's smoothing (serial; the two sides' recursions in one loop
// overlap), every read position four at a time, then the loop through the ring and its feedback.
void FxFlangerProZede2::run(FxFlangerProZede2* twin, const float* in0, float* out0, const float* in1, float* out1,
                            int total) {
    FxFlangerProZede2* const fx[2] = {this, twin};
    const float* const ins[2] = {in0, in1};
    float* const outs[2] = {out0, out1};
    const int sides = twin ? 2 : 1;
    constexpr int kSub = 256;
    alignas(16) float dl[2][kSub], fr[kSub], gain[2][kSub];
    alignas(16) int32_t j0[kSub], j1[kSub];
    for (int off = 0; off < total; off += modfx::kChunk) {
        const int n = std::min(modfx::kChunk, total - off);
        ZedeSide side[2];
        for (int c = 0; c < sides; ++c) {
            FxFlangerProZede2& f = *fx[c];
            f.m_lfo.getVector(f.m_lfoBlock, n);
            // Settled glides (a step leaves them in place) stay constants for the chunk.
            side[c] = ZedeSide{f.m_mix,
                               f.m_manual,
                               f.m_depth,
                               f.m_lfoSmooth,
                               f.m_manualTarget,
                               f.m_depthTarget,
                               f.m_sign,
                               modfx::glide(f.m_mix, 0.7f, 0.01) != f.m_mix,
                               modfx::glide(f.m_manual, f.m_manualTarget, 0.00025) != f.m_manual,
                               modfx::glide(f.m_depth, f.m_depthTarget, 0.0005) != f.m_depth,
                               nullptr,
                               dl[c],
                               gain[c]};
        }
        for (int s0 = 0; s0 < n; s0 += kSub) {
            const int m = std::min(kSub, n - s0);
            for (int c = 0; c < sides; ++c) side[c].lfo = fx[c]->m_lfoBlock + s0;
            if (twin) {
                ZedeSide a = side[0], b = side[1];
                for (int i = 0; i < m; ++i) {
                    zedeStep(a, i);
                    zedeStep(b, i);
                }
                side[0] = a;
                side[1] = b;
            } else {
                ZedeSide a = side[0];
                for (int i = 0; i < m; ++i) zedeStep(a, i);
                side[0] = a;
            }
            for (int c = 0; c < sides; ++c) {
                FxFlangerProZede2& f = *fx[c];
                f.positions(dl[c], f.m_w, j0, j1, fr, m);
                const float* x = ins[c] + off + s0;
                float* y = outs[c] + off + s0;
                const float* g = gain[c];
                const float fb = f.m_feedback;
                if (kLanes == 16) {
                    ringLoop16<kRing>(f.m_ring, f.m_w, f.m_prev, x, y, j0, j1, fr, g, 0.f, fb, m);
                    continue;
                }
                float prev = f.m_prev;
                int w = f.m_w;
                for (int i = 0; i < m; ++i) {
                    const float fi = fr[i];
                    f.m_ring[w] = modfx::flush(fb * prev + x[i]);
                    w = w >= kRing - 1 ? 0 : w + 1;
                    const float v = float(double(f.m_ring[j0[i]]) * (1.0 - double(fi)) + double(fi * f.m_ring[j1[i]]));
                    prev = v;
                    y[i] = g[i] * v + x[i];
                }
                f.m_prev = prev;
                f.m_w = w;
            }
        }
        for (int c = 0; c < sides; ++c) {
            FxFlangerProZede2& f = *fx[c];
            f.m_mix = side[c].mix;
            f.m_manual = side[c].manual;
            f.m_depth = side[c].depth;
            f.m_lfoSmooth = side[c].smooth;
        }
    }
}

OV_REGISTER_FX(FxFlanger);
OV_REGISTER_FX(FxFlangerStereo);
OV_REGISTER_FX(FxFlangerPro);
OV_REGISTER_FX(fxEVH117Flanger);
OV_REGISTER_FX(FxFlangerProZede2);
