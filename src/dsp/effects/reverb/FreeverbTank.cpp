#include "dsp/effects/reverb/FreeverbTank.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "platform/vdsp/Transpose8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>

namespace {
// Zero and subnormal values read as +0.
inline float undenormal(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0u ? 0.f : v;
}
constexpr float kMaxRate = 96000.f;
} // namespace

// ---- comb ----
void comb::setbuffer(float* b, int length) {
    buffer = b;
    bufsize = length;
}

void comb::mute() {
    if (buffer && bufsize > 0) std::memset(buffer, 0, sizeof(float) * size_t(bufsize));
    filterstore = 0.f;
}

void comb::setdamp(float d) {
    damp1 = d;
    damp2 = 1.f - d;
}

float comb::tick(float x) {
    const float o = undenormal(buffer[bufidx]);
    filterstore = undenormal(o * damp2 + filterstore * damp1);
    buffer[bufidx] = filterstore * feedback + x;
    if (++bufidx >= bufsize) bufidx = 0;
    return o;
}

void comb::process(const float* in, float* out, int n) {
    if (n <= 0 || !buffer || bufsize <= 0) return;
    float fs = filterstore;
    int idx = bufidx;
    for (int i = 0; i < n; ++i) {
        const float o = buffer[idx];
        fs = o * damp2 + fs * damp1;
        out[i] = o;
        buffer[idx] = reverb::flush(fs * feedback + in[i]);
        if (++idx >= bufsize) idx = 0;
    }
    filterstore = reverb::flush(fs);
    bufidx = idx;
}

// ---- allpass ----
void allpass::setbuffer(float* b, int length) {
    buffer = b;
    bufsize = length;
}

void allpass::mute() {
    if (buffer && bufsize > 0) std::memset(buffer, 0, sizeof(float) * size_t(bufsize));
}

float allpass::tick(float x) {
    const float b = undenormal(buffer[bufidx]);
    buffer[bufidx] = b * feedback + x;
    if (++bufidx >= bufsize) bufidx = 0;
    return b - x;
}

void allpass::process(const float* in, float* out, int n) {
    if (n <= 0 || !buffer || bufsize <= 0) return;
    int idx = bufidx;
    // Each step reads and writes one slot and no other step before the line wraps touches it,
    // so a stretch without a wrap runs four steps to a vector with the same operations.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(1e-30f);
    const __m128 fb = _mm_set1_ps(feedback);
    int i = 0;
    if (idx < 0) idx = 0;
    if (idx >= bufsize) {
        // An index left past a line shortened by a rate change takes its step there and wraps.
        const float x = in[0];
        const float b = buffer[idx];
        out[0] = b - x;
        buffer[idx] = reverb::flush(b * feedback + x);
        idx = 0;
        i = 1;
    }
    while (i < n) {
        const int m = std::min(n - i, bufsize - idx);
        float* buf = buffer + idx;
        int j = 0;
        for (; j + 4 <= m; j += 4) {
            const __m128 x = _mm_loadu_ps(in + i + j);
            const __m128 b = _mm_loadu_ps(buf + j);
            _mm_storeu_ps(out + i + j, _mm_sub_ps(b, x));
            const __m128 w = _mm_add_ps(_mm_mul_ps(b, fb), x);
            _mm_storeu_ps(buf + j, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(w, absMask), tiny), w));
        }
        for (; j < m; ++j) {
            const float x = in[i + j];
            const float b = buf[j];
            out[i + j] = b - x;
            buf[j] = reverb::flush(b * feedback + x);
        }
        i += m;
        idx += m;
        if (idx >= bufsize) idx = 0;
    }
    bufidx = idx;
}

// ---- the shared core ----

FreeverbCore::FreeverbCore() = default;

void FreeverbCore::setwet(float v) {
    if (std::isnan(v)) return;
    wet = v * 3.f;
    update();
}

void FreeverbCore::setdry(float v) {
    if (std::isnan(v)) return;
    dry = v * 2.f;
}

void FreeverbCore::setdamp(float v) {
    // A damping coefficient outside 0..1 would make the loop filter unstable.
    if (std::isnan(v)) return;
    damp = std::clamp(v, 0.f, 1.f);
    update();
}

void FreeverbCore::setwidth(float v) {
    if (std::isnan(v)) return;
    width = v;
    update();
}

void FreeverbCore::setmode(float v) {
    if (std::isnan(v)) return;
    mode = v;
    update();
}

void FreeverbCore::update() {
    wet1 = (width * 0.5f + 0.5f) * wet;
    if (mode >= 0.5f) {
        // Freeze: a lossless loop with the input shut out; it neither grows nor decays.
        roomsize1 = 1.f;
        damp1 = 0.f;
        gain = 0.f;
    } else {
        roomsize1 = roomsize;
        damp1 = damp;
        gain = 0.015f;
    }
    for (int i = 0; i < kCombs; ++i) {
        combL[i].setfeedback(roomsize1);
        combL[i].setdamp(damp1);
        combR[i].setfeedback(roomsize1);
        combR[i].setdamp(damp1);
    }
}

void FreeverbCore::mute() {
    for (auto& c : combL) c.mute();
    for (auto& c : combR) c.mute();
    for (auto& a : allpassL) a.mute();
    for (auto& a : allpassR) a.mute();
}

// ---- revmodel ----
const int revmodel::kCombTuningL[kCombs] = {1116, 1188, 1276, 1356, 1422, 1490, 1556, 1616};
const int revmodel::kCombTuningR[kCombs] = {1162, 1240, 1322, 1402, 1468, 1536, 1602, 1662};
const int revmodel::kAllpassTuningL[kAllpasses] = {556, 440, 340, 224};
const int revmodel::kAllpassTuningR[kAllpasses] = {602, 486, 386, 270};

int revmodel::lengthAt(int tuning44k, float r) {
    const float seconds = float(tuning44k) / 44100.f;
    return int(seconds * r);
}

revmodel::revmodel() {
    for (auto& a : allpassL) a.setfeedback(0.5f);
    for (auto& a : allpassR) a.setfeedback(0.5f);
    wet = 1.f;
    roomsize = 0.84f;
    dry = 0.f;
    damp = 0.5f;
    width = 1.f;
    mode = 0.f;
    exchange = false;
    rate = 44100;
    // Every line holds its length at the highest rate, so rate changes never reallocate.
    int k = 0;
    for (int i = 0; i < kCombs; ++i) lines[k++] = new float[size_t(lengthAt(kCombTuningL[i], kMaxRate))]();
    for (int i = 0; i < kCombs; ++i) lines[k++] = new float[size_t(lengthAt(kCombTuningR[i], kMaxRate))]();
    for (int i = 0; i < kAllpasses; ++i) lines[k++] = new float[size_t(lengthAt(kAllpassTuningL[i], kMaxRate))]();
    for (int i = 0; i < kAllpasses; ++i) lines[k++] = new float[size_t(lengthAt(kAllpassTuningR[i], kMaxRate))]();
    accum.resizeTo(reverb::kChunk);
    accumRight.resizeTo(reverb::kChunk);
    scaledIn.resizeTo(reverb::kChunk);
    combOut.resizeTo(reverb::kChunk);
    update();
}

revmodel::~revmodel() {
    for (auto* l : lines) delete[] l;
}

void revmodel::setroomsize(float v) {
    // Kept within the knob range so the comb feedback stays at or below 0.98.
    if (std::isnan(v)) return;
    v = std::clamp(v, 0.f, 1.f);
    roomsize = v * 0.28f + 0.7f;
    update();
}

void revmodel::setSampleRate(int newRate) {
    // Lines hold the 96000 Hz lengths; higher rates run with those lengths.
    if (newRate <= 0) newRate = 44100;
    rate = newRate;
    const float r = std::min(float(newRate), kMaxRate);
    float** combLinesL = lines;
    float** combLinesR = lines + kCombs;
    float** apLinesL = lines + 2 * kCombs;
    float** apLinesR = lines + 2 * kCombs + kAllpasses;
    for (int i = 0; i < kCombs; ++i) {
        if (!exchange) {
            combL[i].setbuffer(combLinesL[i], lengthAt(kCombTuningL[i], r));
            combR[i].setbuffer(combLinesR[i], lengthAt(kCombTuningR[i], r));
        } else {
            combL[i].setbuffer(combLinesR[i], lengthAt(kCombTuningR[i], r));
            combR[i].setbuffer(combLinesL[i], lengthAt(kCombTuningL[i], r));
        }
    }
    for (int i = 0; i < kAllpasses; ++i) {
        if (!exchange) {
            allpassL[i].setbuffer(apLinesL[i], lengthAt(kAllpassTuningL[i], r));
            allpassR[i].setbuffer(apLinesR[i], lengthAt(kAllpassTuningR[i], r));
        } else {
            allpassL[i].setbuffer(apLinesR[i], lengthAt(kAllpassTuningR[i], r));
            allpassR[i].setbuffer(apLinesL[i], lengthAt(kAllpassTuningL[i], r));
        }
    }
    mute();
}

void revmodel::setExchangeFiltCoef(bool on) {
    exchange = on;
    setSampleRate(rate);
}

void revmodel::processSide(const float* in, float* out, int n, comb* combs, allpass* aps) {
    float* acc = accum.data;
    float* sin = scaledIn.data;
    float* co = combOut.data;
    if (!combsSideBySide(in, acc, n, combs)) {
        std::memset(acc, 0, sizeof(float) * size_t(n));
        for (int i = 0; i < n; ++i) sin[i] = in[i] * gain;
        for (int k = 0; k < kCombs; ++k) {
            combs[k].process(sin, co, n);
            for (int i = 0; i < n; ++i) acc[i] += co[i];
        }
    }
    allpassesOf(acc, out, n, aps);
}

void revmodel::allpassesOf(float* acc, float* out, int n, allpass* aps) {
    if (allpassesInTurn(acc, out, n, aps)) return;
    for (int k = 0; k < kAllpasses; ++k) aps[k].process(acc, acc, n);
    for (int i = 0; i < n; ++i) out[i] = acc[i] * wet1;
}

namespace {
const bool g_combsAvx = lanes::hasAvx();

// combsSideBySide's steps eight at a time: each comb's eight outputs are read at once (every
// comb is longer than eight, and a step reads its slot before writing it), summed in comb order,
// turned to ticks by a transpose for the damping recursions (all eight combs in one register),
// and written back the same way. The same float operations per comb and step; no FMA in this
// target. Returns how many steps it ran (a multiple of eight); fs holds the eight filter states.
// One group of eight steps at j (FS the eight filter states).
__attribute__((target("avx"), always_inline)) inline void combGroup(float* const* p, const float* in, float* acc,
                                                                    int j, __m256 G, __m256 D1, __m256 D2, __m256 FB,
                                                                    __m256& FS) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    // Unrolled so the eight rows stay in registers (rolled, they go through the stack).
    __m256 o[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) o[k] = _mm256_loadu_ps(p[k] + j);
    __m256 a = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) a = _mm256_add_ps(a, o[k]);
    _mm256_storeu_ps(acc + j, a);
    alignas(32) float x[8];
    _mm256_store_ps(x, _mm256_mul_ps(_mm256_loadu_ps(in + j), G));
    // To columns with the rows' halves put in place (the upper halves loaded again), so no
    // cross-lane permute is left: on cores that split 256-bit ops those cost several shuffles.
    __m256 lo[4], hi[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        lo[k] = _mm256_insertf128_ps(o[k], _mm256_castps256_ps128(o[k + 4]), 1);
        hi[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[k] + j + 4)), _mm_loadu_ps(p[k + 4] + j + 4), 1);
    }
    vdsp::transposeLanes4(lo, o);
    vdsp::transposeLanes4(hi, o + 4);
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
        FS = _mm256_add_ps(_mm256_mul_ps(o[t], D2), _mm256_mul_ps(FS, D1));
        const __m256 w = _mm256_add_ps(_mm256_mul_ps(FS, FB), _mm256_broadcast_ss(x + t));
        o[t] = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(w, absMask), tiny, _CMP_LT_OS), w);
    }
    // Back to rows by halves: c[k] holds steps 0..3 of combs k and k + 4, c[k + 4] steps 4..7.
    __m256 c[8];
    vdsp::transposeLanes4(o, c);
    vdsp::transposeLanes4(o + 4, c + 4);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(p[k] + j, _mm256_castps256_ps128(c[k]));
        _mm_storeu_ps(p[k] + j + 4, _mm256_castps256_ps128(c[k + 4]));
        _mm_storeu_ps(p[k + 4] + j, _mm256_extractf128_ps(c[k], 1));
        _mm_storeu_ps(p[k + 4] + j + 4, _mm256_extractf128_ps(c[k + 4], 1));
    }
}

__attribute__((target("avx"))) int combGroups(float* const* p, const float* in, float* acc, int m, float g,
                                              const float* d1, const float* d2, const float* fb, float* fs) {
    const __m256 D1 = _mm256_loadu_ps(d1), D2 = _mm256_loadu_ps(d2), FB = _mm256_loadu_ps(fb);
    const __m256 G = _mm256_set1_ps(g);
    __m256 FS = _mm256_loadu_ps(fs);
    int j = 0;
    for (; j + 8 <= m; j += 8) combGroup(p, in, acc, j, G, D1, D2, FB, FS);
    _mm256_storeu_ps(fs, FS);
    return j;
}

// The state of one side's combs in combsSideBySide's form.
struct CombSide {
    float* buf[8];
    int idx[8], size[8];
    alignas(32) float d1[8], d2[8], fb[8], fs[8];
    const float* in;
    float* acc;
    int at; // samples done
    bool wide;
    // Samples to the next wrap of any comb or the end.
    int run(int n) const {
        int m = n - at;
        for (int k = 0; k < 8; ++k) m = std::min(m, size[k] - idx[k]);
        return m;
    }
    void rows(float** p) const {
        for (int k = 0; k < 8; ++k) p[k] = buf[k] + idx[k];
    }
    void advance(int m) {
        for (int k = 0; k < 8; ++k) {
            idx[k] += m;
            if (idx[k] >= size[k]) idx[k] = 0;
        }
        at += m;
    }
};

// Steps j0..m of one run of side s one at a time (combsSideBySide's tail form).
void combSteps(CombSide& s, float* const* p, int j0, int m, float g) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(1e-30f);
    const __m128 d1a = _mm_load_ps(s.d1), d1b = _mm_load_ps(s.d1 + 4), d2a = _mm_load_ps(s.d2), d2b = _mm_load_ps(s.d2 + 4);
    const __m128 fba = _mm_load_ps(s.fb), fbb = _mm_load_ps(s.fb + 4);
    __m128 fsa = _mm_load_ps(s.fs), fsb = _mm_load_ps(s.fs + 4);
    const float* in = s.in + s.at;
    float* acc = s.acc + s.at;
    alignas(16) float w[8];
    for (int j = j0; j < m; ++j) {
        const __m128 x = _mm_set1_ps(in[j] * g);
        const float o0 = p[0][j], o1 = p[1][j], o2 = p[2][j], o3 = p[3][j];
        const float o4 = p[4][j], o5 = p[5][j], o6 = p[6][j], o7 = p[7][j];
        acc[j] = 0.f + o0 + o1 + o2 + o3 + o4 + o5 + o6 + o7;
        fsa = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(o0, o1, o2, o3), d2a), _mm_mul_ps(fsa, d1a));
        fsb = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(o4, o5, o6, o7), d2b), _mm_mul_ps(fsb, d1b));
        const __m128 wa = _mm_add_ps(_mm_mul_ps(fsa, fba), x), wb = _mm_add_ps(_mm_mul_ps(fsb, fbb), x);
        _mm_store_ps(w, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(wa, absMask), tiny), wa));
        _mm_store_ps(w + 4, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(wb, absMask), tiny), wb));
        for (int k = 0; k < 8; ++k) p[k][j] = w[k];
    }
    _mm_store_ps(s.fs, fsa);
    _mm_store_ps(s.fs + 4, fsb);
}

// Whole groups of m steps on both sides at once, a group of each in turn: the two sides'
// recursions are independent, so they overlap. m a multiple of eight.
__attribute__((target("avx"))) void combGroupsTwo(CombSide& l, float* const* pl, CombSide& r, float* const* pr, int m,
                                                  float g) {
    const __m256 G = _mm256_set1_ps(g);
    const __m256 D1l = _mm256_load_ps(l.d1), D2l = _mm256_load_ps(l.d2), FBl = _mm256_load_ps(l.fb);
    const __m256 D1r = _mm256_load_ps(r.d1), D2r = _mm256_load_ps(r.d2), FBr = _mm256_load_ps(r.fb);
    __m256 FSl = _mm256_load_ps(l.fs), FSr = _mm256_load_ps(r.fs);
    const float *il = l.in + l.at, *ir = r.in + r.at;
    float *al = l.acc + l.at, *ar = r.acc + r.at;
    for (int j = 0; j + 8 <= m; j += 8) {
        combGroup(pl, il, al, j, G, D1l, D2l, FBl, FSl);
        combGroup(pr, ir, ar, j, G, D1r, D2r, FBr, FSr);
    }
    _mm256_store_ps(l.fs, FSl);
    _mm256_store_ps(r.fs, FSr);
}
} // namespace

namespace {
// allpassesInTurn's steps eight at a time: every all-pass is longer than eight and each step
// reads its slot before writing it, so eight slots of a line load and store at once. The same
// float operations per all-pass and step as allpass::process (no FMA in this target), then the
// wet gain. Returns how many steps it ran (a multiple of eight).
__attribute__((target("avx"))) int allpassGroups(float* const* p, const float* in, float* out, int m, const float* fb,
                                                 float wet) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    const __m256 W = _mm256_set1_ps(wet);
    __m256 F[4];
    for (int k = 0; k < 4; ++k) F[k] = _mm256_set1_ps(fb[k]);
    int j = 0;
    for (; j + 8 <= m; j += 8) {
        __m256 x = _mm256_loadu_ps(in + j);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m256 b = _mm256_loadu_ps(p[k] + j);
            const __m256 w = _mm256_add_ps(_mm256_mul_ps(b, F[k]), x);
            _mm256_storeu_ps(p[k] + j, _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(w, absMask), tiny, _CMP_LT_OS), w));
            x = _mm256_sub_ps(b, x);
        }
        _mm256_storeu_ps(out + j, _mm256_mul_ps(x, W));
    }
    return j;
}
} // namespace

bool revmodel::allpassesInTurn(const float* acc, float* out, int n, allpass* aps) {
    // allpass::process of each all-pass over the block in turn, then the wet gain, but a sample
    // at a time through all four: each all-pass sees the same inputs in the same order.
    static_assert(kAllpasses == 4);
    if (!g_combsAvx || n <= 0) return false;
    float* buf[kAllpasses];
    int idx[kAllpasses], size[kAllpasses];
    float fb[kAllpasses];
    for (int k = 0; k < kAllpasses; ++k) {
        const allpass& a = aps[k];
        if (!a.buffer || a.bufsize < 8 || a.bufidx < 0 || a.bufidx >= a.bufsize) return false;
        buf[k] = a.buffer, idx[k] = a.bufidx, size[k] = a.bufsize, fb[k] = a.feedback;
    }
    const float wet = wet1;
    for (int i = 0; i < n;) {
        // A run in which no all-pass's index wraps.
        int m = n - i;
        for (int k = 0; k < kAllpasses; ++k) m = std::min(m, size[k] - idx[k]);
        float* p[kAllpasses];
        for (int k = 0; k < kAllpasses; ++k) p[k] = buf[k] + idx[k];
        int j = allpassGroups(p, acc + i, out + i, m, fb, wet);
        for (; j < m; ++j) {
            float x = acc[i + j];
            for (int k = 0; k < kAllpasses; ++k) {
                const float b = p[k][j];
                p[k][j] = reverb::flush(b * fb[k] + x);
                x = b - x;
            }
            out[i + j] = x * wet;
        }
        for (int k = 0; k < kAllpasses; ++k) {
            idx[k] += m;
            if (idx[k] >= size[k]) idx[k] = 0;
        }
        i += m;
    }
    for (int k = 0; k < kAllpasses; ++k) aps[k].bufidx = idx[k];
    return true;
}

bool revmodel::combsSideBySide(const float* in, float* acc, int n, comb* combs) {
    // comb::process of each comb over the block, summed into acc in comb order, but with the
    // combs in the lanes of two vectors: the eight damping recursions advance together instead
    // of one after another. Every comb does the same float operations in the same order.
    static_assert(kCombs == 8);
    if (n <= 0) return false;
    float* buf[kCombs];
    int idx[kCombs], size[kCombs];
    alignas(16) float d1[kCombs], d2[kCombs], fb[kCombs], fs[kCombs], w[kCombs];
    for (int k = 0; k < kCombs; ++k) {
        const comb& c = combs[k];
        if (!c.buffer || c.bufsize <= 0 || c.bufidx < 0 || c.bufidx >= c.bufsize) return false;
        buf[k] = c.buffer, idx[k] = c.bufidx, size[k] = c.bufsize;
        d1[k] = c.damp1, d2[k] = c.damp2, fb[k] = c.feedback, fs[k] = c.filterstore;
    }
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(1e-30f);
    const __m128 d1a = _mm_load_ps(d1), d1b = _mm_load_ps(d1 + 4), d2a = _mm_load_ps(d2), d2b = _mm_load_ps(d2 + 4);
    const __m128 fba = _mm_load_ps(fb), fbb = _mm_load_ps(fb + 4);
    __m128 fsa = _mm_load_ps(fs), fsb = _mm_load_ps(fs + 4);
    const float g = gain;
    bool wide = g_combsAvx;
    for (int k = 0; k < kCombs; ++k) wide = wide && size[k] >= 8;
    for (int i = 0; i < n;) {
        // A run in which no comb's index wraps.
        int m = n - i;
        for (int k = 0; k < kCombs; ++k) m = std::min(m, size[k] - idx[k]);
        float* p[kCombs];
        for (int k = 0; k < kCombs; ++k) p[k] = buf[k] + idx[k];
        int j = 0;
        if (wide && m >= 8) {
            _mm_store_ps(fs, fsa);
            _mm_store_ps(fs + 4, fsb);
            j = combGroups(p, in + i, acc + i, m, g, d1, d2, fb, fs);
            fsa = _mm_load_ps(fs);
            fsb = _mm_load_ps(fs + 4);
        }
        for (; j < m; ++j) {
            const __m128 x = _mm_set1_ps(in[i + j] * g);
            const float o0 = p[0][j], o1 = p[1][j], o2 = p[2][j], o3 = p[3][j];
            const float o4 = p[4][j], o5 = p[5][j], o6 = p[6][j], o7 = p[7][j];
            acc[i + j] = 0.f + o0 + o1 + o2 + o3 + o4 + o5 + o6 + o7;
            fsa = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(o0, o1, o2, o3), d2a), _mm_mul_ps(fsa, d1a));
            fsb = _mm_add_ps(_mm_mul_ps(_mm_setr_ps(o4, o5, o6, o7), d2b), _mm_mul_ps(fsb, d1b));
            const __m128 wa = _mm_add_ps(_mm_mul_ps(fsa, fba), x), wb = _mm_add_ps(_mm_mul_ps(fsb, fbb), x);
            _mm_store_ps(w, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(wa, absMask), tiny), wa));
            _mm_store_ps(w + 4, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(wb, absMask), tiny), wb));
            for (int k = 0; k < kCombs; ++k) p[k][j] = w[k];
        }
        for (int k = 0; k < kCombs; ++k) {
            idx[k] += m;
            if (idx[k] >= size[k]) idx[k] = 0;
        }
        i += m;
    }
    _mm_store_ps(fs, fsa);
    _mm_store_ps(fs + 4, fsb);
    for (int k = 0; k < kCombs; ++k) {
        combs[k].filterstore = reverb::flush(fs[k]);
        combs[k].bufidx = idx[k];
    }
    return true;
}

bool revmodel::combsBothSides(const float* inL, const float* inR, int n) {
    static_assert(kCombs == 8);
    if (n <= 0 || !g_combsAvx) return false;
    CombSide side[2];
    comb* combs[2] = {combL, combR};
    for (int c = 0; c < 2; ++c) {
        CombSide& s = side[c];
        s.wide = true;
        for (int k = 0; k < kCombs; ++k) {
            const comb& cb = combs[c][k];
            if (!cb.buffer || cb.bufsize <= 0 || cb.bufidx < 0 || cb.bufidx >= cb.bufsize) return false;
            s.buf[k] = cb.buffer, s.idx[k] = cb.bufidx, s.size[k] = cb.bufsize;
            s.d1[k] = cb.damp1, s.d2[k] = cb.damp2, s.fb[k] = cb.feedback, s.fs[k] = cb.filterstore;
            s.wide = s.wide && cb.bufsize >= 8;
        }
        s.in = c == 0 ? inL : inR;
        s.acc = c == 0 ? accum.data : accumRight.data;
        s.at = 0;
    }
    if (!side[0].wide || !side[1].wide) return false;
    const float g = gain;
    float* pl[kCombs];
    float* pr[kCombs];
    CombSide& l = side[0];
    CombSide& r = side[1];
    // Both sides' groups together while both runs (to the next wrap) hold eight; a side whose
    // run is shorter finishes it alone, one step at a time.
    while (l.at < n && r.at < n) {
        const int ml = l.run(n), mr = r.run(n);
        l.rows(pl);
        r.rows(pr);
        if (ml >= 8 && mr >= 8) {
            const int m = std::min(ml, mr) & ~7;
            combGroupsTwo(l, pl, r, pr, m, g);
            l.advance(m);
            r.advance(m);
            continue;
        }
        if (ml < 8) {
            combSteps(l, pl, 0, ml, g);
            l.advance(ml);
        }
        if (mr < 8) {
            combSteps(r, pr, 0, mr, g);
            r.advance(mr);
        }
    }
    // The rest of the side not done yet, as combsSideBySide runs it.
    for (CombSide* s : {&l, &r}) {
        while (s->at < n) {
            const int m = s->run(n);
            s->rows(pl);
            const int j = m >= 8 ? combGroups(pl, s->in + s->at, s->acc + s->at, m, g, s->d1, s->d2, s->fb, s->fs) : 0;
            combSteps(*s, pl, j, m, g);
            s->advance(m);
        }
    }
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kCombs; ++k) {
            combs[c][k].filterstore = reverb::flush(side[c].fs[k]);
            combs[c][k].bufidx = side[c].idx[k];
        }
    return true;
}

void revmodel::vDSP_process(float** in, float** out, int channels, int n) {
    for (int pos = 0; pos < n; pos += reverb::kChunk) {
        const int m = std::min(reverb::kChunk, n - pos);
        // Both sides' combs first only where the left output cannot be the right input (one
        // side after the other, the right side would read it).
        const float *ol = out[0] + pos, *ir = channels == 2 ? in[1] + pos : nullptr;
        if (channels == 2 && (ol + m <= ir || ir + m <= ol) && combsBothSides(in[0] + pos, in[1] + pos, m)) {
            allpassesOf(accum.data, out[0] + pos, m, allpassL);
            allpassesOf(accumRight.data, out[1] + pos, m, allpassR);
            continue;
        }
        processSide(in[0] + pos, out[0] + pos, m, combL, allpassL);
        if (channels == 2) processSide(in[1] + pos, out[1] + pos, m, combR, allpassR);
    }
}

void revmodel::process(float** in, float** out, int n) {
    for (int i = 0; i < n; ++i) {
        const float x = in[0][i] * gain;
        float sum = 0.f;
        for (auto& c : combL) sum += c.tick(x);
        for (auto& a : allpassL) sum = a.tick(sum);
        out[0][i] = sum * wet1;
    }
}
