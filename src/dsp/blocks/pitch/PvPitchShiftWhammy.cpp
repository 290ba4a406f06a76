#include "dsp/blocks/pitch/PvPitchShiftWhammy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <immintrin.h>

#include "platform/vdsp/Lanes.h"

namespace {

constexpr int N = pv::kFrame;

// Interval tables by the pitch class relative to the key: semitones up and down; 0 marks a
// pitch class outside the scale.
struct IntervalTable {
    signed char up[12];
    signed char down[12];
};

// Major: a second .. a seventh.
constexpr IntervalTable kMajor[6] = {
    {{2, 0, 2, 0, 1, 2, 0, 2, 0, 2, 0, 1}, {-1, 0, -2, 0, -2, -1, 0, -2, 0, -2, 0, -2}},
    {{4, 0, 3, 0, 3, 4, 0, 4, 0, 3, 0, 3}, {-3, 0, -3, 0, -4, -3, 0, -3, 0, -4, 0, -4}},
    {{5, 0, 5, 0, 5, 6, 0, 5, 0, 5, 0, 5}, {-5, 0, -5, 0, -5, -5, 0, -5, 0, -5, 0, -6}},
    {{7, 0, 7, 0, 7, 7, 0, 7, 0, 7, 0, 6}, {-7, 0, -7, 0, -7, -6, 0, -7, 0, -7, 0, -7}},
    {{9, 0, 9, 0, 8, 9, 0, 9, 0, 8, 0, 8}, {-8, 0, -9, 0, -9, -8, 0, -8, 0, -9, 0, -9}},
    {{11, 0, 10, 0, 10, 11, 0, 10, 0, 10, 0, 10}, {-10, 0, -10, 0, -11, -10, 0, -10, 0, -10, 0, -11}},
};
// Natural minor: a second .. a seventh.
constexpr IntervalTable kMinor[6] = {
    {{2, 0, 1, 2, 0, 2, 0, 1, 2, 0, 2, 0}, {-2, 0, -2, -1, 0, -2, 0, -2, -1, 0, -2, 0}},
    {{3, 0, 3, 4, 0, 3, 0, 3, 4, 0, 4, 0}, {-4, 0, -4, -3, 0, -3, 0, -4, -3, 0, -3, 0}},
    {{5, 0, 5, 5, 0, 5, 0, 5, 6, 0, 5, 0}, {-5, 0, -6, -5, 0, -5, 0, -5, -5, 0, -5, 0}},
    {{7, 0, 6, 7, 0, 7, 0, 7, 7, 0, 7, 0}, {-7, 0, -7, -7, 0, -7, 0, -7, -6, 0, -7, 0}},
    {{8, 0, 8, 9, 0, 9, 0, 8, 9, 0, 9, 0}, {-9, 0, -9, -8, 0, -9, 0, -9, -8, 0, -8, 0}},
    {{10, 0, 10, 11, 0, 10, 0, 10, 11, 0, 10, 0}, {-10, 0, -11, -10, 0, -10, 0, -11, -10, 0, -10, 0}},
};
constexpr IntervalTable kOctave = {{12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12},
                                   {-12, -12, -12, -12, -12, -12, -12, -12, -12, -12, -12, -12}};
constexpr IntervalTable kNone = {};

struct NoteTable {
    char labels[PvPitchShiftWhammy::kNotes][8];
    PvPitchShiftWhammy::Note notes[PvPitchShiftWhammy::kNotes];
    NoteTable()
    {
        static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        for (int j = 0; j < PvPitchShiftWhammy::kNotes; ++j) {
            const int midi = 35 + j; // entry 0 is B1
            std::snprintf(labels[j], sizeof labels[j], "%s%d", names[midi % 12], midi / 12 - 1);
            notes[j] = {labels[j], float(440.0 * std::pow(2.0, (j - 34) / 12.0)), (j + 11) % 12};
        }
    }
};

// Natural-minor base semitone of each interval code, before any note is detected.
int minorBase(int interval)
{
    switch (interval) {
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    case 5: return 7;
    case 6: return 8;
    case 7: return 10;
    case 8: return 12;
    case -2: return -2;
    case -3: return -4;
    case -4: return -5;
    case -5: return -7;
    case -6: return -9;
    case -7: return -10;
    case -8: return -12;
    default: return 0;
    }
}

using lanes::V4;

// The largest of a[0..n) above floor (NaN never counts): the value a scan keeping the first
// larger one finds, in four lanes.
float largestAbove(const float* a, int n, float floor)
{
    V4 best = lanes::splat<V4>(floor);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const V4 v = lanes::load(a + i);
        best = v > best ? v : best;
    }
    float b = floor;
    for (int l = 0; l < 4; ++l)
        b = best[l] > b ? best[l] : b;
    for (; i < n; ++i)
        b = a[i] > b ? a[i] : b;
    return b;
}

// The first lag m in 1 .. last of the largest positive local maximum of acf (0 when none): the
// lag a scan keeping the first larger peak finds. Peaks' values in W lanes, each lane keeping
// the first lag of its largest (lane l sees the lags 1 + l mod W); the first lag holding the
// largest of all is the smallest of the lanes' lags for it, or one of the last few lags if
// those hold a larger one. Any W gives that same lag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V, class I>
__attribute__((always_inline)) inline int firstHighestPeakLanes(const float* acf, int last)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    V best = V{} + 0.0f;
    I at = I{} + 0, lag;
    for (int k = 0; k < W; ++k)
        lag[k] = 1 + k;
    int m = 1;
    for (; m + W <= last + 1; m += W) {
        V v, l, r;
        std::memcpy(&v, acf + m, sizeof v);
        std::memcpy(&l, acf + m - 1, sizeof l);
        std::memcpy(&r, acf + m + 1, sizeof r);
        const V peak = (v > l && v > r) ? v : V{} + 0.0f;
        const I up = peak > best;
        best = up ? peak : best;
        at = up ? lag : at;
        lag += W;
    }
    float b = 0.0f;
    for (int k = 0; k < W; ++k)
        b = best[k] > b ? best[k] : b;
    int first = 0;
    for (int k = 0; k < W; ++k)
        if (best[k] == b && b > 0.0f && (first == 0 || at[k] < first))
            first = at[k];
    for (; m <= last; ++m)
        if (acf[m] > acf[m - 1] && acf[m] > acf[m + 1] && acf[m] > b) {
            b = acf[m];
            first = m;
        }
    return b > 0.0f ? first : 0;
}
typedef float PeakV8 __attribute__((vector_size(32)));
typedef int PeakI8 __attribute__((vector_size(32)));
__attribute__((target("avx2"))) int firstHighestPeak8(const float* acf, int last)
{
    return firstHighestPeakLanes<PeakV8, PeakI8>(acf, last);
}
#pragma GCC diagnostic pop
int firstHighestPeak(const float* acf, int last)
{
    typedef int I4v __attribute__((vector_size(16)));
    if (lanes::width() >= 8)
        return firstHighestPeak8(acf, last);
    return firstHighestPeakLanes<V4, I4v>(acf, last);
}

// Whether the sum of max(0, cur[k] - prev[k]) in float, taken in order, exceeds threshold. The
// sum is taken in double first: the float sum of n non-negative terms lies within n 2^-24 of it
// (relative), so only a double sum that close to the threshold needs the float sum itself.
bool fluxDecision(const float* cur, const float* prev, int n, float threshold, double sum);

// The double sum of max(0, cur[k] - prev[k]) over whole groups of eight where the processor has
// AVX2 (any order of the double sum serves the test below); returns how far it got.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__((target("avx2"))) int positiveSum8(const float* cur, const float* prev, int n, double& sum)
{
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    const __m256 zero = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(cur + k), _mm256_loadu_ps(prev + k));
        const __m256 t = _mm256_and_ps(d, _mm256_cmp_ps(d, zero, _CMP_GT_OQ)); // max(0, d), NaN to 0
        lo = _mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(t)));
        hi = _mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(t, 1)));
    }
    double l[4], h[4];
    _mm256_storeu_pd(l, lo);
    _mm256_storeu_pd(h, hi);
    sum = ((l[0] + l[1]) + (l[2] + l[3])) + ((h[0] + h[1]) + (h[2] + h[3]));
    return k;
}
#pragma GCC diagnostic pop

const bool g_avx2 = lanes::hasAvx2();

bool fluxAbove(const float* cur, const float* prev, int n, float threshold)
{
    if (g_avx2) {
        double sum = 0.0;
        int k = positiveSum8(cur, prev, n, sum);
        for (; k < n; ++k)
            sum += double(std::max(0.0f, cur[k] - prev[k]));
        return fluxDecision(cur, prev, n, threshold, sum);
    }
    typedef double D2 __attribute__((vector_size(16)));
    typedef float F2 __attribute__((vector_size(8)));
    D2 lo = {}, hi = {};
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const V4 d = lanes::load(cur + k) - lanes::load(prev + k);
        const V4 t = d > lanes::splat<V4>(0.0f) ? d : lanes::splat<V4>(0.0f); // max(0, d), NaN to 0
        lo += __builtin_convertvector(F2{t[0], t[1]}, D2);
        hi += __builtin_convertvector(F2{t[2], t[3]}, D2);
    }
    double sum = (lo[0] + lo[1]) + (hi[0] + hi[1]);
    for (; k < n; ++k)
        sum += double(std::max(0.0f, cur[k] - prev[k]));
    return fluxDecision(cur, prev, n, threshold, sum);
}

bool fluxDecision(const float* cur, const float* prev, int n, float threshold, double sum)
{
    const double margin = 2.0 * double(n) * 0x1p-24 * sum + 1e-30;
    if (sum - double(threshold) > margin)
        return true;
    if (double(threshold) - sum > margin)
        return false;
    float flux = 0.0f;
    for (int k = 0; k < n; ++k)
        flux += std::max(0.0f, cur[k] - prev[k]);
    return flux > threshold;
}

} // namespace

const PvPitchShiftWhammy::Note* PvPitchShiftWhammy::noteTable()
{
    static const NoteTable t;
    return t.notes;
}

PvPitchShiftWhammy::PvPitchShiftWhammy()
    : m_engine(pv::Engine::Config{64, N / 8, pv::Engine::Order::VocoderThenResample,
                                  pv::Engine::Continuity::Bidirectional, -24.0f, 24.0f},
               this)
{
    m_detect.status_init(N, OVFFTWrapper::kRectangular, OVFFTWrapper::Method::HalfComplex);
    m_acf.resizeTo(N);
    noteTable();
}

void PvPitchShiftWhammy::copyStateFrom(const PvPitchShiftWhammy& o)
{
    if (&o == this)
        return;
    m_engine.copyStateFrom(o.m_engine);
    m_harmonizerOn = o.m_harmonizerOn;
    m_masterFreq = o.m_masterFreq;
    m_key = o.m_key;
    m_scale = o.m_scale;
    m_interval = o.m_interval;
    m_octave = o.m_octave;
    std::copy(std::begin(o.m_pitchClass), std::end(o.m_pitchClass), m_pitchClass);
    m_lastSemitone = o.m_lastSemitone;
    m_levelThreshold = o.m_levelThreshold;
    m_peak = o.m_peak;
    m_fluxThreshold = o.m_fluxThreshold;
    m_degree = o.m_degree;
    m_slaveFreq = o.m_slaveFreq;
    if (m_acf.count == o.m_acf.count)
        std::copy(o.m_acf.data, o.m_acf.data + o.m_acf.count, m_acf.data);
    m_noteValid = o.m_noteValid;
    m_noteFreq = o.m_noteFreq;
    m_note = o.m_note;
}

void PvPitchShiftWhammy::setSemitone(float semitone)
{
    if (std::isnan(semitone))
        return;
    m_engine.setSemitone(semitone);
    m_harmonizerOn = false;
}

void PvPitchShiftWhammy::setHarmonizerSlaveFreq(float hz)
{
    if (std::isfinite(hz) && hz >= 0.0f)
        m_slaveFreq = hz;
}

void PvPitchShiftWhammy::setHarmonizer(int key, int scale, int interval, int octave, float sensitivity)
{
    m_harmonizerOn = true;
    key = std::clamp(key, 0, 11);
    scale = std::clamp(scale, 0, 1);
    if (key != m_key || scale != m_scale) {
        m_key = key;
        m_scale = scale;
        m_engine.reset();
    }
    m_interval = interval;
    for (int i = 0; i < 12; ++i)
        m_pitchClass[i] = (m_key + i) % 12;
    const int base = m_scale == 1 ? minorBase(interval) : 0;
    m_octave = std::clamp(octave, -2, 2);
    const int target = std::clamp(base + 12 * m_octave, -24, 24);
    m_lastSemitone = target;
    m_engine.jumpTo(float(target));
    if (std::isnan(sensitivity))
        sensitivity = 0.5f;
    m_levelThreshold = 60.0f * std::clamp(sensitivity, 0.0f, 1.0f) + 0.5f;
}

float PvPitchShiftWhammy::estimate_cent_diff(float a, float b) { return 1200.0f * std::log2(a / b); }

void PvPitchShiftWhammy::updateCurrentPitchClass()
{
    float f;
    if (m_mode == 0) {
        const int lag = firstHighestPeak(m_acf.data, N / 2 - 2);
        // No qualifying lag gives 0 Hz rather than an unbounded value: the search lands on the
        // same entry, and owners hand a finite frequency on to their slaves.
        f = lag > 0 ? pv::kInternalRate / float(lag) : 0.0f;
        m_masterFreq = f;
    } else if (m_mode == 1) {
        f = m_slaveFreq;
        m_masterFreq = f;
    } else {
        f = m_masterFreq;
    }
    // The note found depends on f alone: a frequency met again (lags are whole numbers) finds the
    // note it found before.
    int note = 0;
    if (m_noteValid && std::memcmp(&f, &m_noteFreq, sizeof f) == 0) {
        note = m_note;
    } else {
        note = nearestNote(f);
        m_noteFreq = f;
        m_note = note;
        m_noteValid = true;
    }
    const int pc = noteTable()[note].pitchClass;
    m_degree = 0;
    for (int i = 11; i >= 1; --i)
        if (m_pitchClass[i] == pc) {
            m_degree = i;
            break;
        }
}

int PvPitchShiftWhammy::nearestNote(float f)
{
    const Note* notes = noteTable();
    // The entries lie a semitone apart, so the distance in cents falls and then rises along the
    // table, by about 100 cents a step: only the entries around the nearest can win, and they are
    // compared as a search of the whole table would (the first smallest, from 10000 cents).
    int first = 0, last = kNotes - 1;
    if (f > 0.0f) {
        const double at = std::clamp(12.0 * std::log2(double(f) / double(notes[0].frequency)), -10.0, kNotes + 10.0);
        const int nearest = std::clamp(int(std::lround(at)), 0, kNotes - 1);
        first = std::max(0, nearest - 2);
        last = std::min(kNotes - 1, nearest + 2);
    }
    int note = 0;
    float bestCents = 10000.0f;
    for (int j = first; j <= last; ++j) {
        const float c = std::fabs(estimate_cent_diff(f, notes[j].frequency));
        if (c < bestCents) {
            bestCents = c;
            note = j;
        }
    }
    return note;
}

void PvPitchShiftWhammy::updateHarmonizer(int degree)
{
    const int d = std::clamp(degree, 0, 11);
    const IntervalTable* t = &kNone;
    const int code = m_interval;
    const int steps = code < 0 ? -code : code;
    if (steps >= 2 && steps <= 7)
        t = m_scale == 1 ? &kMinor[steps - 2] : &kMajor[steps - 2];
    else if (steps == 8)
        t = &kOctave;
    const int v = code > 0 ? t->up[d] : t->down[d];
    int c = 12 * m_octave + v;
    if (c > 24)
        c = 24;
    else if (c < -24)
        c = -24;
    else if (c == 0 && code != 0)
        c = m_lastSemitone; // a note outside the scale keeps the previous harmony
    m_engine.setSemitone(float(c));
    m_lastSemitone = c;
    m_engine.updatePitchShiftStatus();
}

const float* PvPitchShiftWhammy::onSpectrum(pv::Engine& engine)
{
    const float* mag = engine.currentMagnitude();
    const float peak = largestAbove(mag, N / 8, -100.0f);
    m_peak = peak;
    if (!m_harmonizerOn)
        return mag;
    if (m_mode == 0) {
        m_detect.forward_transform(engine.analysisFrame());
        m_detect.get_acf(m_acf.data, N);
    }
    if (peak > m_levelThreshold) {
        updateCurrentPitchClass();
        if (fluxAbove(mag, engine.previousMagnitude(), N / 2, m_fluxThreshold))
            updateHarmonizer(m_degree);
    }
    return mag;
}
