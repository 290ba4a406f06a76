#include "dsp/effects/modulation/VibeFamily.h"

#include "dsp/blocks/lfo/SineBlock.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>

#include <immintrin.h>

namespace {
// Room for the Doppler lines at the highest supported rate.
constexpr int kMaxDopplerLine = 9600;
constexpr double kRotorRadius = 0.18;
constexpr double kSpeedOfSound = 345.12;

float speedLaw(double v) { return float(0.08 + 9.92 * v); }
} // namespace

// ---- shared parts ----

void modfx::vibeCounts(int& counter, float rate, float fs, float* out, int n) {
    // float(c) * rate grows with c, so the wrap falls at one count: the least c >= 1 reaching fs.
    int top = std::max(1, int(std::min(fs / rate, 2.0e9f)));
    while (top > 1 && float(top - 1) * rate >= fs) --top;
    while (!(float(top) * rate >= fs)) ++top;
    // In runs up to the wrap (a counter already past it gives one sample, then 0), each run one
    // conversion pass.
    int c = counter;
    for (int i = 0; i < n;) {
        const int m = std::min(n - i, std::max(1, top - c));
        float* o = out + i;
        for (int k = 0; k < m; ++k) o[k] = float(c + k);
        i += m;
        c += m;
        if (c >= top) c = 0;
    }
    counter = c;
}

void modfx::vibeAngles(int& counter, float twoPi, float rate, float fs, float* out, int n) {
    vibeCounts(counter, rate, fs, out, n);
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(out + i, lanes::splat<T>(twoPi) * lanes::get<T>(out + i) * lanes::splat<T>(rate) / lanes::splat<T>(fs));
    });
}

namespace {
const bool g_rotorWide = lanes::hasAvx2();
} // namespace

#pragma GCC push_options
#pragma GCC target("avx2")
bool modfx::rotorRunWide(RotorLine& line, const float* x, const float* delays, float* y, int n) {
    constexpr int kMax = 256;
    if (!g_rotorWide || n < 8 || n > kMax || n >= line.length) return false;
    const int len = line.length, w = line.w;
    const float top = float(len - 1);
    alignas(32) int ia[kMax], ib[kMax];
    alignas(32) float fr[kMax], ps[kMax];
    // Read positions as tick makes them; a read is unsafe where its slot is written later in the
    // chunk: (slot - w) mod len in (i, n).
    const __m256i lenV = _mm256_set1_epi32(len), nV = _mm256_set1_epi32(n), wV = _mm256_set1_epi32(w);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), one = _mm256_set1_epi32(1);
    const __m256 zero = _mm256_setzero_ps(), topV = _mm256_set1_ps(top), lenF = _mm256_set1_ps(float(len));
    __m256i bad = _mm256_setzero_si256();
    const auto wrapped = [&](__m256i v) __attribute__((always_inline)) {
        return _mm256_sub_epi32(v, _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_sub_epi32(lenV, one)), lenV));
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 e = _mm256_loadu_ps(delays + i);
        e = _mm256_and_ps(e, _mm256_cmp_ps(e, zero, _CMP_GE_OQ));
        e = _mm256_blendv_ps(e, topV, _mm256_cmp_ps(e, topV, _CMP_GT_OQ));
        const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(i), lane);
        const __m256i wi = wrapped(_mm256_add_epi32(wV, idx));
        __m256 pos = _mm256_sub_ps(_mm256_cvtepi32_ps(wi), e);
        pos = _mm256_add_ps(pos, _mm256_and_ps(lenF, _mm256_cmp_ps(pos, zero, _CMP_LT_OQ)));
        __m256i a = _mm256_cvttps_epi32(_mm256_floor_ps(pos));
        const __m256i over = _mm256_cmpgt_epi32(a, _mm256_sub_epi32(lenV, one));
        a = _mm256_andnot_si256(over, a);
        pos = _mm256_andnot_ps(_mm256_castsi256_ps(over), pos); // rounded up to len: the start
        const __m256 f = _mm256_sub_ps(pos, _mm256_cvtepi32_ps(a));
        const __m256i b = wrapped(_mm256_add_epi32(a, one));
        const __m256i da = wrapped(_mm256_add_epi32(_mm256_sub_epi32(a, wV), lenV));
        const __m256i db = wrapped(_mm256_add_epi32(_mm256_sub_epi32(b, wV), lenV));
        bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_cmpgt_epi32(da, idx), _mm256_cmpgt_epi32(nV, da)));
        bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_cmpgt_epi32(db, idx), _mm256_cmpgt_epi32(nV, db)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(ia + i), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ib + i), b);
        _mm256_store_ps(fr + i, f);
        _mm256_store_ps(ps + i, pos);
    }
    bool unsafe = !_mm256_testz_si256(bad, bad);
    for (; i < n; ++i) {
        float e = delays[i];
        if (!(e >= 0.f)) e = 0.f;
        if (e > top) e = top;
        const int wi = w + i >= len ? w + i - len : w + i;
        float pos = float(wi) - e;
        if (pos < 0.f) pos += float(len);
        int a = int(std::floor(pos));
        if (a >= len) a = 0, pos = 0.f;
        const int b = a + 1 >= len ? 0 : a + 1;
        const int da = a - w < 0 ? a - w + len : a - w, db = b - w < 0 ? b - w + len : b - w;
        unsafe = unsafe || (da > i && da < n) || (db > i && db < n);
        ia[i] = a;
        ib[i] = b;
        fr[i] = pos - float(a);
        ps[i] = pos;
    }
    if (unsafe) return false;
    float* const data = line.store.data;
    // The writes in at most two runs, the flush as a mask (|x| < 1e-30f, NaN kept as the scalar test keeps it).
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), tiny = _mm256_set1_ps(1e-30f);
    const int first = std::min(n, len - w);
    for (int run = 0; run < 2; ++run) {
        float* const to = run ? data : data + w;
        const float* const from = run ? x + first : x;
        const int m = run ? n - first : first;
        int k = 0;
        for (; k + 8 <= m; k += 8) {
            const __m256 v = _mm256_loadu_ps(from + k);
            const __m256 small = _mm256_cmp_ps(_mm256_and_ps(v, absMask), tiny, _CMP_LT_OQ);
            _mm256_storeu_ps(to + k, _mm256_andnot_ps(small, v));
        }
        for (; k < m; ++k) to[k] = modfx::flush(from[k]);
    }
    const __m256d ones = _mm256_set1_pd(1.0);
    i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 f = _mm256_load_ps(fr + i);
        const __m256 va = _mm256_i32gather_ps(data, _mm256_load_si256(reinterpret_cast<const __m256i*>(ia + i)), 4);
        const __m256 vb = _mm256_i32gather_ps(data, _mm256_load_si256(reinterpret_cast<const __m256i*>(ib + i)), 4);
        const __m256 fb = _mm256_mul_ps(f, vb);
        const auto half = [&](__m128 p, __m128 ff, __m128 q) __attribute__((always_inline)) {
            const __m256d r = _mm256_add_pd(_mm256_cvtps_pd(p),
                                            _mm256_mul_pd(_mm256_sub_pd(ones, _mm256_cvtps_pd(ff)), _mm256_cvtps_pd(q)));
            return _mm256_cvtpd_ps(r);
        };
        const __m128 lo = half(_mm256_castps256_ps128(fb), _mm256_castps256_ps128(f), _mm256_castps256_ps128(va));
        const __m128 hi = half(_mm256_extractf128_ps(fb, 1), _mm256_extractf128_ps(f, 1), _mm256_extractf128_ps(va, 1));
        _mm256_storeu_ps(y + i, _mm256_set_m128(hi, lo));
    }
    for (; i < n; ++i) y[i] = float(double(fr[i] * data[ib[i]]) + (1.0 - double(fr[i])) * double(data[ia[i]]));
    line.w = w + n >= len ? w + n - len : w + n;
    line.r1 = ia[n - 1];
    line.r2 = ib[n - 1];
    line.frac = fr[n - 1];
    line.readPos = ps[n - 1];
    line.delay = delays[n - 1];
    return true;
}
#pragma GCC pop_options

void VibeVoicing::design() {
    f[0].setHP(0.f, 80.f, 1.24f);
    f[1].setPK(-4.05f, 251.f, 1.f);
    f[2].setPK(1.92f, 774.f, 0.38f);
    f[3].setPK(-2.69f, 1600.f, 1.f);
}

float VibeChorusLine::tick(float x, float fs) {
    rate = modfx::glide(rate, rateTarget, 0.01);
    depth = modfx::glide(depth, depthTarget, 0.0005);
    const float R = modfx::clampRate(rate, fs);
    const float twoPi = LibCommon::twoPi;
    float d = std::cos(float(counter) * twoPi * R / fs) * depth + centre;
    lastDelay = d;
    ++counter;
    if (float(counter) * R >= fs) counter = 0;
    if (!(d >= 0.f)) d = 0.f;
    if (d > float(kLen - 2)) d = float(kLen - 2);
    float pos = float(w) - d;
    int i = int(std::floor(pos));
    if (i < 0) {
        i += kLen;
        pos += float(kLen);
    }
    if (i >= kLen) { // a tiny negative position rounds up to the ring length
        i -= kLen;
        pos -= float(kLen);
    }
    const float frac = pos - float(i);
    const int j = i >= kLen - 1 ? 0 : i + 1;
    ring[w] = modfx::flush(x);
    w = w >= kLen - 1 ? 0 : w + 1;
    return frac * ring[j] + (1.f - frac) * ring[i];
}

// ---- FxUniVibe ----

namespace {
// Knobs 1 (the switch) and 3 both set the chorus depth: the depth knob is applied last.
const DSPLib::ParamSpec kUniVibeParams[] = {DSPLib::knob(L"0", 0.4f, 1), DSPLib::knob(L"1", 0.6f, 0),
                                            DSPLib::knob(L"2", 0.6f, 2), DSPLib::knob(L"3", 1.0f, 4),
                                            DSPLib::knob(L"4", 0.8f, 3)};
const DSPLib::ParamSpec kMicroVibeParams[] = {DSPLib::knob(L"0", 0.3f, 0), DSPLib::knob(L"1", 0.6f, 2),
                                              DSPLib::knob(L"2", 0.6f, 1), DSPLib::knob(L"3", 0.5f, 3)};
const DSPLib::ParamSpec kVibratoParams[] = {DSPLib::knob(L"0", 0.2f), DSPLib::knob(L"1", 0.7f), DSPLib::knob(L"2", 0.5f)};
} // namespace

FxUniVibe::FxUniVibe() : ParamFx(kUniVibeParams) {
    m_rotor.allocate(kMaxDopplerLine);
    onSampleRateChanged();
    applyDefaults();
    m_rotor.cos.delay = m_rotor.sin.delay = kStartDelay;
}

void FxUniVibe::onSampleRateChanged() {
    const double fs = LibCommon::sampleRate;
    reset();
    m_chorus.centre = float(0.0021 * fs);
    m_lineLength = int(std::floor(fs * 0.1));
    m_rotor.setLength(m_lineLength);
    m_chorus.clear();
    m_eq.design();
}

void FxUniVibe::apply(int index) {
    const double v = param(index);
    const double fs = LibCommon::sampleRate;
    switch (index) {
    case 0: m_rotorRate = m_chorus.rateTarget = speedLaw(v); break;
    case 1:
        m_switch = float(v);
        m_chorus.depthTarget = float((v < 0.5 ? 0.002 : 0.001) * fs);
        break;
    case 2: m_mix = float(v); break;
    case 3: m_chorus.depthTarget = float(fs * double(m_depthScale) * v); break;
    default: break; // knob 4 is stored only
    }
}

// Clears every line and filter and puts the rotor and the chorus wave back at their start, so
// a run after a reset repeats.
void FxUniVibe::reset() {
    m_rotor.restart();
    m_chorus.restart();
    m_eq.clear();
}

void FxUniVibe::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::twoPi;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        if (dopplerPath()) {
            // The rotor's turn, then both lines, then the mix, chunk by chunk.
            m_ratio = float(double(m_rotorRate) * (double(twoPi) * kRotorRadius) / kSpeedOfSound);
            constexpr int kRun = 128;
            for (int pos = 0; pos < p.iSamples; pos += kRun) {
                const int n = std::min(kRun, p.iSamples - pos);
                float cd[kRun], sd[kRun], wet[kRun];
                m_rotor.turn(m_ratio, m_rotorRate, fs, cd, sd, n);
                m_rotor.run(in + pos, cd, sd, wet, n);
                for (int i = 0; i < n; ++i) {
                    const float x = in[pos + i];
                    out[pos + i] = float(double(wet[i] * m_mix * 0.5f) + double((1.f - m_mix) * x));
                }
            }
        } else {
            for (int i = 0; i < p.iSamples; ++i) {
                const float x = in[i];
                const float wet = m_chorus.tick(x, fs);
                out[i] = (wet * m_mix + x) * 0.707f;
            }
        }
        m_eq.process(out, p.iSamples);
    });
}

// ---- FxMicroVibe ----

FxMicroVibe::FxMicroVibe() : ParamFx(kMicroVibeParams) {
    applyDefaults();
    // Voiced from the start, not only after the first rate change.
    m_eq.design();
}

void FxMicroVibe::onSampleRateChanged() {
    m_eq.design();
    reset();
}

void FxMicroVibe::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0: m_rate = float(double(modfx::taperP(v)) * 3.9 + 0.1); break;
    case 1: m_feedback = float(0.25 + 0.6 * double(v)); break;
    case 2: m_depth = float(-0.1 - 0.24999999999999997 * double(v)); break;
    default: break; // knob 3 is only stored
    }
}

// Clears the chain and the voicing and restarts the sweep, so a run after a reset repeats.
void FxMicroVibe::reset() {
    m_chain.clearStages();
    m_chain.last = 0.f;
    m_chain.counter = 0;
    m_eq.clear();
}

void FxMicroVibe::sweep(float* a, int n, float fs) {
    const float R = modfx::clampRate(m_rate, fs);
    const double depth = m_depth;
    modfx::vibeAngles(m_chain.counter, LibCommon::twoPi, R, fs, a, n);
    sineblock::sin(a, a, n);
    for (int i = 0; i < n; ++i) a[i] = float((0.5 + 0.5 * double(a[i])) * depth + double(kOffset));
    // The sweep keeps its break frequencies at every rate.
    modfx::convertAllPassBlock(a, n, fs);
    m_coef = a[n - 1];
}

// Chunk by chunk: the sweep ahead in vector passes (it does not depend on the signal), then the
// chain, serial through its feedback, as one lane of a pair whose other lane repeats it into a
// scratch copy.
void FxMicroVibe::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        for (int pos = 0; pos < p.iSamples; pos += sineblock::kChunk) {
            const int n = std::min(sineblock::kChunk, p.iSamples - pos);
            float a[sineblock::kChunk], spare[sineblock::kChunk];
            sweep(a, n, fs);
            modfx::PhaserChannel copy = m_chain;
            const modfx::PhaserSide other{&copy, a, p.ppIn[0] + pos, spare, m_inputGain, m_feedback, 0.0, false};
            modfx::phaserPair(side(a, p.ppIn[0] + pos, p.ppOut[0] + pos), other, n);
        }
        m_eq.process(p.ppOut[0], p.iSamples);
    });
}

// The two instances of a stereo holder (one per channel) in one pass, each chain in one lane of
// the pair, as two single runs would leave them. Sweeps from the same knobs and position are the
// same numbers (they never see the signal): then one is made and both read it.
bool FxMicroVibe::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& other = static_cast<FxMicroVibe&>(twin);
    if (mine.iSamples < 1 || mine.iSamples != theirs.iSamples) return false;
    const float fs = LibCommon::sampleRate;
    for (int pos = 0; pos < mine.iSamples; pos += sineblock::kChunk) {
        const int n = std::min(sineblock::kChunk, mine.iSamples - pos);
        const bool shared =
            other.m_rate == m_rate && other.m_depth == m_depth && other.m_chain.counter == m_chain.counter;
        float a[sineblock::kChunk], b[sineblock::kChunk];
        sweep(a, n, fs);
        if (shared) {
            other.m_chain.counter = m_chain.counter;
            other.m_coef = m_coef;
        } else {
            other.sweep(b, n, fs);
        }
        modfx::phaserPair(side(a, mine.ppIn[0] + pos, mine.ppOut[0] + pos),
                          other.side(shared ? a : b, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos), n);
    }
    VibeVoicing::processPair(m_eq, mine.ppOut[0], other.m_eq, theirs.ppOut[0], mine.iSamples);
    return true;
}

// ---- FxVibrato ----

FxVibrato::FxVibrato() : ParamFx(kVibratoParams) {
    m_chorus.centre = float(0.0021 * double(LibCommon::sampleRate));
    applyDefaults();
}

void FxVibrato::onSampleRateChanged() {
    m_chorus.restart();
    m_chorus.centre = float(0.0021 * double(LibCommon::sampleRate));
}

void FxVibrato::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_chorus.rateTarget = speedLaw(v); break;
    case 1: m_chorus.depthTarget = float(double(LibCommon::sampleRate) * 0.002 * v); break;
    case 2: m_mix = float(v); break;
    default: break;
    }
}

void FxVibrato::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        // The dry sample is read before its slot is written, so in-place blocks keep it.
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            out[i] = x + m_chorus.tick(x, fs) * m_mix;
        }
    });
}

OV_REGISTER_FX(FxUniVibe);
OV_REGISTER_FX(FxMicroVibe);
OV_REGISTER_FX(FxVibrato);
