#pragma once
#include <cmath>
#include <cstring>

#include "dsp/framework/LibCommon.h"
#include "dsp/blocks/lfo/SineBlock.h"
#include "dsp/blocks/gain/KnobLaws.h"

// Small helpers shared by the modulation effects.
namespace modfx {

// Largest block the kernels with scratch buffers work on at once; longer host blocks are split.
constexpr int kChunk = 4096;

// A knob value in 0..1; NaN keeps the previous value.
inline bool acceptKnob(float& stored, float v) {
    if (std::isnan(v)) return false;
    stored = v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
    return true;
}

// The general knob taper, summed in single precision.
inline float taperP(float k) {
    return KnobLaw::taperQuartic(k);
}

// value += (target - value) * c: difference in float, product and sum in double, stored as float.
inline float glide(float value, float target, double c) { return KnobLaw::glide(value, target, c); }

// As glide, landing on the target once within 1e-6 of it: a float glide otherwise stalls a few
// ulps short (or, towards 0, on a subnormal).
inline float glideSettle(float value, float target, double c) {
    const float v = glide(value, target, c);
    return std::fabs(target - v) < 1e-6f ? target : v;
}

// Values this small are inaudible; flushing them keeps decaying loops off the subnormal path.
inline float flush(float x) { return KnobLaw::flushDenormal(x); }

// Rate limits that keep every LFO shape at least a few samples long and away from a zero rate.
inline float clampRate(float hz, float fs) {
    if (!(hz >= 0.001f)) return 0.001f;
    const float hi = fs * 0.1f;
    return hz > hi ? hi : hz;
}

// The sweep's angles of n samples: twoPi * rate * float(counter) / fs, the counter advanced after
// each and back to 0 where float(counter) * rate reaches fs. The counter run first, the angles
// then four at a time: the same operations per sample as one at a time.
void sweepAngles(int& counter, float twoPi, float rate, float fs, float* out, int n);

// ChorusGroup's voice reads and writes of one chunk (see tickChunk) sixteen samples a register
// where the processor runs AVX-512 and every delay of the chunk lies between 2 and len - n - 2
// samples; false (nothing touched) otherwise.
bool chorusReadsWide(float* line, int len, int& w, const float* delays, const float* l, const float* dep, const float* x,
                     float* wet, int n, int voices);

// One group of a multi-voice chorus: a 10000-sample ring read by up to four voices at
// base delay +/- depth x LFO (alternating sign), linear interpolation, read before write.
struct ChorusGroup {
    static constexpr int kLen = 10000;
    float line[kLen] = {};
    float rateTarget = 4.f;
    float rate = 0.08f;
    float depthTarget = 0.f; // samples
    float depth = 0.f;       // samples
    int lfoType = 0;         // 0 cosine, 1 triangle, 2 rising saw, 3 falling saw
    int voices = 2;
    float delays[4] = {};    // samples
    int w = 0;
    int h = 0;

    void clear() {
        std::memset(line, 0, sizeof(line));
        w = 0;
    }
    // Empty line, LFO back at the start of its period and glides at their targets, so a run
    // after a reset repeats exactly.
    void restart() {
        clear();
        h = 0;
        rate = rateTarget;
        depth = depthTarget;
    }

    float lfo(float S) const {
        const float R = clampRate(rate, S);
        switch (lfoType) {
        case 1: {
            const float half = S / (2.f * R);
            int P = int(half + half);
            if (P < 1) P = 1;
            return 1.f - 2.f * (half - std::fabs(float(h % P) - half)) / half;
        }
        case 2:
        case 3: {
            int period = int(S / R);
            if (period < 2) period = 2;
            int rise = int(float(period) * (lfoType == 2 ? 0.9f : 0.1f));
            if (rise < 1) rise = 1;
            if (rise >= period) rise = period - 1;
            const int k = h % period;
            const float u = k < rise ? float(k % rise) / float(rise)
                                     : 1.f - float((k - rise) % (period - rise)) / float(period - rise);
            return 2.f * u - 1.f;
        }
        default:
            return std::cos(2.f * LibCommon::pi * R * float(h) / S);
        }
    }

    float read(float d) const {
        // Keep every read inside the ring whatever the delay asks for.
        if (!(d >= 0.f)) d = 0.f;
        if (d > float(kLen - 2)) d = float(kLen - 2);
        float r = float(w) - d;
        int i = int(std::floor(r));
        if (i < 0) {
            r += float(kLen);
            i += kLen;
        }
        if (i >= kLen) { // a tiny negative position rounds up to the ring length
            r -= float(kLen);
            i -= kLen;
        }
        const float f = r - float(i);
        const int j = i >= kLen - 1 ? 0 : i + 1;
        return float(f * line[j] + (1.0 - double(f)) * line[i]);
    }

    // read() for three or four voices at once, lane by lane the same float and double operations
    // (the voices' positions are independent, so they share the vector registers).
    void read4(float l, float* r) const {
        typedef float F4 __attribute__((vector_size(16)));
        typedef int I4 __attribute__((vector_size(16)));
        typedef double D4 __attribute__((vector_size(32)));
        const F4 base{delays[0], delays[1], delays[2], delays[3]};
        const float dl = depth * l;
        const I4 odd{0, -1, 0, -1};
        F4 d = odd ? base - dl : base + dl;
        const F4 zero{0.f, 0.f, 0.f, 0.f};
        d = d >= 0.f ? d : zero;
        const F4 top = zero + float(kLen - 2);
        d = d > top ? top : d;
        F4 p = float(w) - d;
        // floor: positions lie within +/- kLen, where truncation and a step down are exact
        I4 i = __builtin_convertvector(p, I4);
        i = __builtin_convertvector(i, F4) > p ? i - 1 : i;
        const I4 below = i < 0;
        p = below ? p + float(kLen) : p;
        i = below ? i + kLen : i;
        const I4 past = i >= kLen;
        p = past ? p - float(kLen) : p;
        i = past ? i - kLen : i;
        const F4 f = p - __builtin_convertvector(i, F4);
        const I4 j = i >= kLen - 1 ? I4{0, 0, 0, 0} : i + 1;
        const F4 a{line[i[0]], line[i[1]], line[i[2]], line[i[3]]};
        const F4 b{line[j[0]], line[j[1]], line[j[2]], line[j[3]]};
        const D4 fd = __builtin_convertvector(f, D4);
        const D4 v = __builtin_convertvector(f * b, D4) + (1.0 - fd) * __builtin_convertvector(a, D4);
        const F4 out = __builtin_convertvector(v, F4);
        std::memcpy(r, &out, sizeof out);
    }

    // tick() over a block, wet[i] = tick(x[i], S, nVoices), in chunks: the glides and LFO values
    // first (they do not depend on the signal), the cosine shape's values in one vector pass,
    // then the voices.
    void tickBlock(const float* x, float* wet, int n, float S, int nVoices) {
        constexpr int K = sineblock::kChunk;
        for (int p = 0; p < n; p += K) tickChunk(x + p, wet + p, n - p < K ? n - p : K, S, nVoices);
    }
    void tickChunk(const float* x, float* wet, int n, float S, int nVoices) {
        float l[sineblock::kChunk], dep[sineblock::kChunk];
        // A glide whose step leaves it where it is stays there: a constant for the chunk.
        const bool rateMoves = glide(rate, rateTarget, 0.01) != rate;
        const bool depthMoves = glide(depth, depthTarget, 0.0005) != depth;
        if (!rateMoves && !(lfoType >= 1 && lfoType <= 3)) {
            // Settled cosine: the counter runs to its wrap off the glide, the angles four at a time.
            for (int i = 0; i < n; ++i) {
                if (depthMoves) depth = glide(depth, depthTarget, 0.0005);
                dep[i] = depth;
            }
            sweepAngles(h, 2.f * LibCommon::pi, clampRate(rate, S), S, l, n);
        } else {
            for (int i = 0; i < n; ++i) {
                if (rateMoves) rate = glide(rate, rateTarget, 0.01);
                if (depthMoves) depth = glide(depth, depthTarget, 0.0005);
                dep[i] = depth;
                if (lfoType >= 1 && lfoType <= 3)
                    l[i] = lfo(S);
                else
                    l[i] = 2.f * LibCommon::pi * clampRate(rate, S) * float(h) / S;
                h = float(h + 1) * clampRate(rate, S) >= S ? 0 : h + 1;
            }
        }
        if (!(lfoType >= 1 && lfoType <= 3)) sineblock::cos(l, l, n);
        if (n > 0 && chorusReadsWide(line, kLen, w, delays, l, dep, x, wet, n, nVoices)) return;
        const float depthEnd = depth;
        for (int i = 0; i < n; ++i) {
            depth = dep[i];
            float sum = 0.f;
            if (nVoices >= 3 && nVoices <= 4) {
                float r[4];
                read4(l[i], r);
                for (int v = 0; v < nVoices; ++v) sum += r[v];
            } else {
                for (int v = 0; v < nVoices; ++v) {
                    const float d = (v & 1) ? delays[v] - depth * l[i] : delays[v] + depth * l[i];
                    sum += read(d);
                }
            }
            line[w] = flush(x[i]);
            w = w >= kLen - 1 ? 0 : w + 1;
            wet[i] = sum;
        }
        depth = depthEnd;
    }

    // One sample: glides, voice sum, write, phase advance. Returns the summed voices.
    float tick(float x, float S, int nVoices) {
        rate = glide(rate, rateTarget, 0.01);
        depth = glide(depth, depthTarget, 0.0005);
        const float l = lfo(S);
        float wet = 0.f;
        if (nVoices >= 3 && nVoices <= 4) {
            float r[4];
            read4(l, r);
            for (int v = 0; v < nVoices; ++v) wet += r[v];
        } else {
            for (int v = 0; v < nVoices; ++v) {
                const float d = (v & 1) ? delays[v] - depth * l : delays[v] + depth * l;
                wet += read(d);
            }
        }
        line[w] = flush(x);
        w = w >= kLen - 1 ? 0 : w + 1;
        h = float(h + 1) * clampRate(rate, S) >= S ? 0 : h + 1;
        return wet;
    }
};

} // namespace modfx
