#include "dsp/effects/reverb/RevmodelDnSample.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>

#include "platform/vdsp/Transpose8.h"

namespace {
const bool g_tankAvx = lanes::hasAvx();

// Zero and subnormal lanes read as +0.
__attribute__((target("avx"), always_inline)) inline __m256 undenormal8(__m256 v) {
    const __m256 expMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7f800000));
    return _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(v, expMask), _mm256_setzero_ps(), _CMP_EQ_OQ), v);
}

// steps' ticks eight at a time where no line wraps within them: each comb's eight outputs are
// read at once (every comb is longer than eight and a tick reads its slot before writing it),
// summed in comb order, turned to ticks by a transpose for the damping recursions and written
// back the same way; each all-pass then takes the eight sums at once (it is longer than eight
// too). The same float operations per comb, all-pass and tick; no FMA in this target. p and ap
// point at the lines' current slots. The last r < 8 ticks, when r >= kPartial, go as one group
// under a lane mask (masked lanes read nothing and write nothing), so that short blocks run
// as groups too. Returns how many ticks ran. When every line holds eight slots from the partial
// group on, its lines are read whole and written whole with the masked lanes' loaded bits
// blended back (the same memory after): masked stores are slow on some cores.
constexpr int kPartial = 2;
alignas(32) const int kLaneMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};

// Comb rows of a group: eight ticks in a __m256 or, for groups of at most four ticks, four in a
// __m128 (half the work per row where 256-bit ops run as two halves). The combs' damping terms
// are eight lanes wide either way. Only data movement differs between the two: the same float
// operations per lane.
template <int L>
struct Rows;

template <>
struct Rows<8> {
    using V = __m256;
    using Mask = __m256i;
    __attribute__((target("avx"), always_inline)) static Mask mask(int r) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneMask + 8 - r));
    }
    template <bool Masked>
    __attribute__((target("avx"), always_inline)) static __m256 load(const float* q, Mask m) {
        if constexpr (Masked)
            return _mm256_maskload_ps(q, m);
        else
            return _mm256_loadu_ps(q);
    }
    template <bool Masked>
    __attribute__((target("avx"), always_inline)) static void store(float* q, __m256 v, Mask m) {
        if constexpr (Masked)
            _mm256_maskstore_ps(q, m, v);
        else
            _mm256_storeu_ps(q, v);
    }
    __attribute__((target("avx"), always_inline)) static __m256 blend(__m256 a, __m256 b, Mask m) {
        return _mm256_blendv_ps(a, b, _mm256_castsi256_ps(m));
    }
    __attribute__((target("avx"), always_inline)) static __m256 undenormal(__m256 v) { return undenormal8(v); }
    __attribute__((target("avx"), always_inline)) static __m256 zero() { return _mm256_setzero_ps(); }
    __attribute__((target("avx"), always_inline)) static __m256 set1(float v) { return _mm256_set1_ps(v); }
    __attribute__((target("avx"), always_inline)) static __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
    __attribute__((target("avx"), always_inline)) static __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
    __attribute__((target("avx"), always_inline)) static __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
    // The 8x8 transpose (symmetric: rows to columns and back) by 128-bit halves: a cross-lane
    // permute costs several in-lane shuffles on cores that split 256-bit ops.
    __attribute__((target("avx"), always_inline)) static void transpose(const __m256* r, __m256* c) {
        __m256 lo[4], hi[4];
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k) {
            __m128 h = _mm256_extractf128_ps(r[k], 1);
            asm("" : "+x"(h)); // kept apart, not merged into a two-source permute
            lo[k] = _mm256_insertf128_ps(r[k], _mm256_castps256_ps128(r[k + 4]), 1);
            hi[k] = _mm256_insertf128_ps(r[k + 4], h, 0);
        }
        vdsp::transposeLanes4(lo, c);
        vdsp::transposeLanes4(hi, c + 4);
    }
    __attribute__((target("avx"), always_inline)) static void toColumns(const __m256* r, __m256* c) { transpose(r, c); }
    __attribute__((target("avx"), always_inline)) static void toRows(const __m256* c, __m256* r) { transpose(c, r); }
};

template <>
struct Rows<4> {
    using V = __m128;
    using Mask = __m128i;
    __attribute__((target("avx"), always_inline)) static Mask mask(int r) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneMask + 8 - r));
    }
    template <bool Masked>
    __attribute__((target("avx"), always_inline)) static __m128 load(const float* q, Mask m) {
        if constexpr (Masked)
            return _mm_maskload_ps(q, m);
        else
            return _mm_loadu_ps(q);
    }
    template <bool Masked>
    __attribute__((target("avx"), always_inline)) static void store(float* q, __m128 v, Mask m) {
        if constexpr (Masked)
            _mm_maskstore_ps(q, m, v);
        else
            _mm_storeu_ps(q, v);
    }
    __attribute__((target("avx"), always_inline)) static __m128 blend(__m128 a, __m128 b, Mask m) {
        return _mm_blendv_ps(a, b, _mm_castsi128_ps(m));
    }
    __attribute__((target("avx"), always_inline)) static __m128 undenormal(__m128 v) {
        const __m128 expMask = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
        return _mm_andnot_ps(_mm_cmp_ps(_mm_and_ps(v, expMask), _mm_setzero_ps(), _CMP_EQ_OQ), v);
    }
    __attribute__((target("avx"), always_inline)) static __m128 zero() { return _mm_setzero_ps(); }
    __attribute__((target("avx"), always_inline)) static __m128 set1(float v) { return _mm_set1_ps(v); }
    __attribute__((target("avx"), always_inline)) static __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
    __attribute__((target("avx"), always_inline)) static __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
    __attribute__((target("avx"), always_inline)) static __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
    // Rows of four ticks to the columns of ticks 0..3 (eight combs each) and back.
    __attribute__((target("avx"), always_inline)) static void toColumns(const __m128* r, __m256* c) {
        __m256 lo[4];
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k) lo[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(r[k]), r[k + 4], 1);
        vdsp::transposeLanes4(lo, c);
    }
    __attribute__((target("avx"), always_inline)) static void toRows(const __m256* c, __m128* r) {
        __m256 t[4];
        vdsp::transposeLanes4(c, t);
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k) {
            r[k] = _mm256_castps256_ps128(t[k]);
            r[k + 4] = _mm256_extractf128_ps(t[k], 1);
        }
    }
};

// Forms of a group: all its ticks, the first r under a lane mask, or the first r with the lines
// read and written whole (Blended).
enum GroupForm { kFull, kMasked, kBlended };

template <int L, bool Average, int Form, class V = typename Rows<L>::V>
__attribute__((target("avx"), always_inline)) inline void tankGroup(float* const* p, float* const* ap, const V* AFB,
                                                                    const float* a, const float* b, float* out, int j,
                                                                    int r, V G, V W, __m256 D1, __m256 D2,
                                                                    __m256 FB, __m256& FS) {
    using R = Rows<L>;
    constexpr int A = revmodel::kAllpasses;
    constexpr bool Masked = Form != kFull, Lines = Form == kMasked;
    const typename R::Mask mask = Masked ? R::mask(r) : typename R::Mask{};
    V raw[8], o[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        raw[k] = R::template load<Lines>(p[k] + j, mask);
        o[k] = R::undenormal(raw[k]);
    }
    V s = R::zero();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) s = R::add(s, o[k]);
    V xin = R::template load<Masked>(a + j, mask);
    if (Average) xin = R::mul(R::add(xin, R::template load<Masked>(b + j, mask)), R::set1(0.5f));
    alignas(32) float x[8];
    R::template store<false>(x, R::mul(xin, G), mask);
    __m256 c[8];
    R::toColumns(o, c);
    const int ticks = Masked ? r : L;
#pragma GCC unroll 8
    for (int t = 0; t < ticks; ++t) {
        FS = undenormal8(_mm256_add_ps(_mm256_mul_ps(c[t], D2), _mm256_mul_ps(FS, D1)));
        c[t] = _mm256_add_ps(_mm256_mul_ps(FS, FB), _mm256_broadcast_ss(x + t));
    }
    R::toRows(c, o);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        if constexpr (Form == kBlended)
            R::template store<false>(p[k] + j, R::blend(raw[k], o[k], mask), mask);
        else
            R::template store<Lines>(p[k] + j, o[k], mask);
    }
#pragma GCC unroll 8
    for (int k = 0; k < A; ++k) {
        float* cell = ap[k] + j;
        const V cv = R::template load<Lines>(cell, mask), v = R::undenormal(cv);
        const V w = R::add(R::mul(v, AFB[k]), s);
        if constexpr (Form == kBlended)
            R::template store<false>(cell, R::blend(cv, w, mask), mask);
        else
            R::template store<Lines>(cell, w, mask);
        s = R::sub(v, s);
    }
    R::template store<Masked>(out + j, R::mul(s, W), mask);
}

// The last r ticks (kPartial <= r < 8) as one group, at half width when they fit in four.
template <int L, bool Average>
__attribute__((target("avx"), always_inline)) inline void tankRest(float* const* p, float* const* ap, const float* afb,
                                                                   const float* a, const float* b, float* out, int j,
                                                                   int r, int slack, float g, float wet, __m256 D1,
                                                                   __m256 D2, __m256 FB, __m256& FS) {
    constexpr int A = revmodel::kAllpasses;
    using R = Rows<L>;
    typename R::V AFB[A];
#pragma GCC unroll 8
    for (int k = 0; k < A; ++k) AFB[k] = R::set1(afb[k]);
    const typename R::V G = R::set1(g), W = R::set1(wet);
    if (r == L)
        tankGroup<L, Average, kFull>(p, ap, AFB, a, b, out, j, r, G, W, D1, D2, FB, FS);
    else if (j + L <= slack)
        tankGroup<L, Average, kBlended>(p, ap, AFB, a, b, out, j, r, G, W, D1, D2, FB, FS);
    else
        tankGroup<L, Average, kMasked>(p, ap, AFB, a, b, out, j, r, G, W, D1, D2, FB, FS);
}

// slack: the slots every line holds from p and ap on (room or more).
template <bool Average>
__attribute__((target("avx"), always_inline)) inline int tankGroupsOf(float* const* p, float* const* ap, const float* afb,
                                                                       const float* a, const float* b, float* out, int room,
                                                                       int slack, float g, float wet, __m256 D1, __m256 D2,
                                                                       __m256 FB, __m256& FS) {
    constexpr int A = revmodel::kAllpasses;
    int j = 0;
    if (room >= 8) {
        const __m256 G = _mm256_set1_ps(g), W = _mm256_set1_ps(wet);
        __m256 AFB[A];
        for (int k = 0; k < A; ++k) AFB[k] = _mm256_set1_ps(afb[k]);
        for (; j + 8 <= room; j += 8)
            tankGroup<8, Average, kFull>(p, ap, AFB, a, b, out, j, 8, G, W, D1, D2, FB, FS);
    }
    if (const int r = room - j; r > 4)
        tankRest<8, Average>(p, ap, afb, a, b, out, j, r, slack, g, wet, D1, D2, FB, FS), j = room;
    else if (r >= kPartial)
        tankRest<4, Average>(p, ap, afb, a, b, out, j, r, slack, g, wet, D1, D2, FB, FS), j = room;
    return j;
}

template <bool Average>
__attribute__((target("avx"))) int tankGroups(float* const* p, float* const* ap, const float* afb, const float* a,
                                              const float* b, float* out, int room, int slack, float g, float wet,
                                              const float* d1, const float* d2, const float* fb, float* fs) {
    __m256 FS = _mm256_loadu_ps(fs);
    const int j = tankGroupsOf<Average>(p, ap, afb, a, b, out, room, slack, g, wet, _mm256_loadu_ps(d1),
                                        _mm256_loadu_ps(d2), _mm256_loadu_ps(fb), FS);
    _mm256_storeu_ps(fs, FS);
    return j;
}
} // namespace

DnSampleTankBase::DnSampleTankBase() {
    float* p = storage;
    int k = 0;
    for (int i = 0; i < revmodel::kCombs; ++i, p += capacity(revmodel::kCombTuningL[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kCombs; ++i, p += capacity(revmodel::kCombTuningR[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kAllpasses; ++i, p += capacity(revmodel::kAllpassTuningL[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kAllpasses; ++i, p += capacity(revmodel::kAllpassTuningR[i - 1])) lines[k++] = p;
    for (auto& a : allpassL) a.setfeedback(0.5f);
    for (auto& a : allpassR) a.setfeedback(0.5f);
    rate = kMinRate;
    assignLines();
    mute();
    update();
}

void DnSampleTankBase::assignLines() {
    const float r = float(rate);
    for (int i = 0; i < revmodel::kCombs; ++i) {
        const int lL = revmodel::lengthAt(revmodel::kCombTuningL[i], r);
        const int lR = revmodel::lengthAt(revmodel::kCombTuningR[i], r);
        // With the exchange flag each length still goes with the line sized for it.
        if (!exchange) {
            combL[i].setbuffer(lines[i], lL);
            combR[i].setbuffer(lines[revmodel::kCombs + i], lR);
        } else {
            combL[i].setbuffer(lines[revmodel::kCombs + i], lR);
            combR[i].setbuffer(lines[i], lL);
        }
    }
    const int a0 = 2 * revmodel::kCombs, a1 = a0 + revmodel::kAllpasses;
    for (int i = 0; i < revmodel::kAllpasses; ++i) {
        const int lL = revmodel::lengthAt(revmodel::kAllpassTuningL[i], r);
        const int lR = revmodel::lengthAt(revmodel::kAllpassTuningR[i], r);
        if (!exchange) {
            allpassL[i].setbuffer(lines[a0 + i], lL);
            allpassR[i].setbuffer(lines[a1 + i], lR);
        } else {
            allpassL[i].setbuffer(lines[a1 + i], lR);
            allpassR[i].setbuffer(lines[a0 + i], lL);
        }
    }
}

void DnSampleTankBase::setSampleRate(int newRate) {
    if (newRate < kMinRate || newRate > kMaxRate) return;
    rate = newRate;
    assignLines();
    mute();
}

void DnSampleTankBase::setRoomValue(float feedback) {
    // Kept below the 0.98 of the largest room, so no setting reaches a loop gain of 1.
    roomsize = std::clamp(feedback, 0.f, 0.98f);
    update();
}

void DnSampleTankBase::setroomsize(float v) {
    if (std::isnan(v)) return;
    setRoomValue(v * 0.28f + 0.7f);
}

void DnSampleTankBase::setdampf0(float f) {
    if (std::isnan(f)) return;
    dampf0 = f;
    damp = std::clamp(std::exp(-2.f * 3.1415927f * f / float(rate)), 0.f, 1.f);
    update();
}

float DnSampleTankBase::step(float x, comb* combs, allpass* aps) {
    x *= gain;
    float s = 0.f;
    for (int k = 0; k < revmodel::kCombs; ++k) s += combs[k].tick(x);
    for (int k = 0; k < revmodel::kAllpasses; ++k) s = aps[k].tick(s);
    return s * wet1;
}

template <bool Average>
__attribute__((target("avx"))) bool DnSampleTankBase::shortSteps(const float* a, const float* b, float* out, int n,
                                                                 comb* combs, allpass* aps, int& fewest) {
    constexpr int K = revmodel::kCombs, A = revmodel::kAllpasses;
    // A short block no line wraps within: the groups straight on the lines, as the loop in
    // steps would run them, without its set-up. The combs' damping terms come in as rows of
    // their own memory, turned to lanes by a transpose (scalar stores read back as one vector
    // would wait for the stores).
    static_assert(K == 8);
    static_assert(offsetof(comb, filterstore) == offsetof(comb, feedback) + 4 &&
                  offsetof(comb, damp1) == offsetof(comb, feedback) + 8 &&
                  offsetof(comb, damp2) == offsetof(comb, feedback) + 12);
    // Every line has its buffer, a slot at or past its start, and n slots from it on: the last
    // as one compare of the fewest slots any line holds (slack, which the groups take too), the
    // slots' signs as one of their bits ORed. Unrolled: a short call pays these per line.
    bool there = true;
    int anyIdx = 0;
    int slack = 1 << 30;
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        there &= combs[k].buffer != nullptr;
        anyIdx |= combs[k].bufidx;
        slack = std::min(slack, combs[k].bufsize - combs[k].bufidx);
    }
#pragma GCC unroll 4
    for (int k = 0; k < A; ++k) {
        there &= aps[k].buffer != nullptr;
        anyIdx |= aps[k].bufidx;
        slack = std::min(slack, aps[k].bufsize - aps[k].bufidx);
    }
    fewest = there && anyIdx >= 0 ? slack : -1;
    if (fewest < n) return false;
    float* p[K];
    float* ap[A];
    float afb[A];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) p[k] = combs[k].buffer + combs[k].bufidx;
#pragma GCC unroll 4
    for (int k = 0; k < A; ++k) ap[k] = aps[k].buffer + aps[k].bufidx, afb[k] = aps[k].feedback;
    // Row k: (feedback, filterstore, damp1, damp2) of comb k in the low half, of comb k + 4 in the high.
    __m256 r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        r[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&combs[k].feedback)),
                                    _mm_loadu_ps(&combs[k + 4].feedback), 1);
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 FB = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    __m256 FS = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 D1 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 D2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    tankGroupsOf<Average>(p, ap, afb, a, b, out, n, slack, gain, wet1, D1, D2, FB, FS);
    alignas(32) float fs[K];
    _mm256_store_ps(fs, FS);
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        comb& c = combs[k];
        c.filterstore = fs[k];
        if ((c.bufidx += n) >= c.bufsize) c.bufidx = 0;
    }
#pragma GCC unroll 4
    for (int k = 0; k < A; ++k)
        if ((aps[k].bufidx += n) >= aps[k].bufsize) aps[k].bufidx = 0;
    return true;
}

template <bool Average>
void DnSampleTankBase::steps(const float* a, const float* b, float* out, int n, comb* combs, allpass* aps) {
    constexpr int K = revmodel::kCombs, A = revmodel::kAllpasses;
    static_assert(K == 8);
    // Blocks the short form takes: no lone tick left after its groups.
    const auto shortBlock = [](int m) { return m >= kPartial && m <= 16 && (m & 7) != 1; };
    if (g_tankAvx && shortBlock(n)) {
        int fewest = -1;
        if (shortSteps<Average>(a, b, out, n, combs, aps, fewest)) return;
        // A line wraps inside the block: the ticks up to its end, then the rest, as short blocks
        // of their own where both are (the same ticks in the same order); else what is left
        // goes on below.
        const int head = fewest;
        if (head > 0 && shortBlock(head) && shortBlock(n - head) &&
            shortSteps<Average>(a, b, out, head, combs, aps, fewest)) {
            a += head;
            if constexpr (Average) b += head;
            out += head;
            n -= head;
            if (shortSteps<Average>(a, b, out, n, combs, aps, fewest)) return;
        }
    }
    bool ready = n > 0;
    for (int k = 0; k < K; ++k)
        ready = ready && combs[k].buffer && combs[k].bufsize > 0 && combs[k].bufidx >= 0 && combs[k].bufidx < combs[k].bufsize;
    for (int k = 0; k < A; ++k)
        ready = ready && aps[k].buffer && aps[k].bufsize > 0 && aps[k].bufidx >= 0 && aps[k].bufidx < aps[k].bufsize;
    if (!ready) {
        for (int i = 0; i < n; ++i) out[i] = step(Average ? (a[i] + b[i]) * 0.5f : a[i], combs, aps);
        return;
    }
    float* buf[K];
    int idx[K], size[K];
    alignas(16) float d1[K], d2[K], fb[K], fs[K], w[K], o[K];
    for (int k = 0; k < K; ++k) {
        const comb& c = combs[k];
        buf[k] = c.buffer, idx[k] = c.bufidx, size[k] = c.bufsize;
        d1[k] = c.damp1, d2[k] = c.damp2, fb[k] = c.feedback, fs[k] = c.filterstore;
    }
    float* abuf[A];
    int aidx[A], asize[A];
    float afb[A];
    for (int k = 0; k < A; ++k) abuf[k] = aps[k].buffer, aidx[k] = aps[k].bufidx, asize[k] = aps[k].bufsize, afb[k] = aps[k].feedback;
    // undenormal: zero and subnormal lanes read as +0.
    const __m128i expMask = _mm_set1_epi32(0x7f800000);
    auto undenormal4 = [&](__m128 v) {
        const __m128i e = _mm_and_si128(_mm_castps_si128(v), expMask);
        return _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(e, _mm_setzero_si128())), v);
    };
    const __m128 d1a = _mm_load_ps(d1), d1b = _mm_load_ps(d1 + 4), d2a = _mm_load_ps(d2), d2b = _mm_load_ps(d2 + 4);
    const __m128 fba = _mm_load_ps(fb), fbb = _mm_load_ps(fb + 4);
    __m128 fsa = _mm_load_ps(fs), fsb = _mm_load_ps(fs + 4);
    const float g = gain, wet = wet1;
    for (int i = 0; i < n;) {
        int m = n - i;
        for (int k = 0; k < K; ++k) m = std::min(m, size[k] - idx[k]);
        float* p[K];
        for (int k = 0; k < K; ++k) p[k] = buf[k] + idx[k];
        for (int j = 0; j < m; ++j) {
            if (g_tankAvx && m - j >= kPartial) {
                int room = m - j, slack = 1 << 30;
                for (int k = 0; k < A; ++k) room = std::min(room, asize[k] - aidx[k]);
                for (int k = 0; k < A; ++k) slack = std::min(slack, asize[k] - aidx[k]);
                for (int k = 0; k < K; ++k) slack = std::min(slack, size[k] - idx[k] - j);
                if (room >= kPartial) {
                    float* pj[K];
                    float* ap[A];
                    for (int k = 0; k < K; ++k) pj[k] = p[k] + j;
                    for (int k = 0; k < A; ++k) ap[k] = abuf[k] + aidx[k];
                    _mm_store_ps(fs, fsa);
                    _mm_store_ps(fs + 4, fsb);
                    const int done = tankGroups<Average>(pj, ap, afb, a + i + j, Average ? b + i + j : nullptr,
                                                         out + i + j, room, slack, g, wet, d1, d2, fb, fs);
                    fsa = _mm_load_ps(fs);
                    fsb = _mm_load_ps(fs + 4);
                    for (int k = 0; k < A; ++k)
                        if ((aidx[k] += done) >= asize[k]) aidx[k] = 0;
                    j += done;
                    if (j >= m) break;
                }
            }
            const float x = (Average ? (a[i + j] + b[i + j]) * 0.5f : a[i + j]) * g;
            const __m128 oa = undenormal4(_mm_setr_ps(p[0][j], p[1][j], p[2][j], p[3][j]));
            const __m128 ob = undenormal4(_mm_setr_ps(p[4][j], p[5][j], p[6][j], p[7][j]));
            _mm_store_ps(o, oa);
            _mm_store_ps(o + 4, ob);
            fsa = undenormal4(_mm_add_ps(_mm_mul_ps(oa, d2a), _mm_mul_ps(fsa, d1a)));
            fsb = undenormal4(_mm_add_ps(_mm_mul_ps(ob, d2b), _mm_mul_ps(fsb, d1b)));
            const __m128 xv = _mm_set1_ps(x);
            _mm_store_ps(w, _mm_add_ps(_mm_mul_ps(fsa, fba), xv));
            _mm_store_ps(w + 4, _mm_add_ps(_mm_mul_ps(fsb, fbb), xv));
            for (int k = 0; k < K; ++k) p[k][j] = w[k];
            float s = 0.f;
            for (int k = 0; k < K; ++k) s += o[k];
            for (int k = 0; k < A; ++k) {
                // allpass::tick
                float& cell = abuf[k][aidx[k]];
                uint32_t bits;
                std::memcpy(&bits, &cell, sizeof bits);
                const float v = (bits & 0x7f800000u) == 0u ? 0.f : cell;
                cell = v * afb[k] + s;
                if (++aidx[k] >= asize[k]) aidx[k] = 0;
                s = v - s;
            }
            out[i + j] = s * wet;
        }
        for (int k = 0; k < K; ++k) {
            idx[k] += m;
            if (idx[k] >= size[k]) idx[k] = 0;
        }
        i += m;
    }
    _mm_store_ps(fs, fsa);
    _mm_store_ps(fs + 4, fsb);
    for (int k = 0; k < K; ++k) combs[k].filterstore = fs[k], combs[k].bufidx = idx[k];
    for (int k = 0; k < A; ++k) aps[k].bufidx = aidx[k];
}

// ---- RevmodelDnSample ----
RevmodelDnSample::RevmodelDnSample() = default;

void RevmodelDnSample::setExchangeFiltCoef(bool on) {
    exchange = on;
    assignLines();
    mute();
}

void RevmodelDnSample::vDSP_process(float** in, float** out, int channels, int n) {
    if (n <= 0) return;
    if (pseudoStereo) {
        // out[0] may be in[0] or in[1]: the block goes through out[0], then is copied.
        steps<true>(in[0], in[1], out[0], n, combL, allpassL);
        if (out[1] != out[0]) std::memcpy(out[1], out[0], sizeof(float) * size_t(n));
        return;
    }
    steps<false>(in[0], nullptr, out[0], n, combL, allpassL);
    if (channels == 2) steps<false>(in[1], nullptr, out[1], n, combR, allpassR);
}

void RevmodelDnSample::process(float** in, float** out, int n) { steps<false>(in[0], nullptr, out[0], n, combL, allpassL); }

// ---- RevmodelStereoDnSample ----
RevmodelStereoDnSample::RevmodelStereoDnSample() = default;

void RevmodelStereoDnSample::setroomsize_roomMic(float v) {
    if (!std::isnan(v)) setRoomValue(v * 0.455f + 0.15f);
}

void RevmodelStereoDnSample::setroomsize_default(float v) {
    if (!std::isnan(v)) setRoomValue(v * 0.15f + 0.15f);
}

void RevmodelStereoDnSample::vDSP_process(float** in, float** out, int channels, int n) {
    if (n <= 0) return;
    steps<false>(in[0], nullptr, out[0], n, combL, allpassL);
    if (channels == 2) steps<false>(in[1], nullptr, out[1], n, combR, allpassR);
}
