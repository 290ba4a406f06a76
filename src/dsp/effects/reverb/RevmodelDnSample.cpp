#include "dsp/effects/reverb/RevmodelDnSample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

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
void DnSampleTankBase::steps(const float* a, const float* b, float* out, int n, comb* combs, allpass* aps) {
    constexpr int K = revmodel::kCombs, A = revmodel::kAllpasses;
    static_assert(K == 8);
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
