#include "dsp/tuner/PvPitchDetector.h"
#include "platform/vdsp/Lanes.h"

#include "platform/vdsp/vDSP_fftw.h"

#include <fftw3.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

const std::array<NoteTable440Entry, 61>& NoteTable_440() {
    static const std::array<NoteTable440Entry, 61> table = [] {
        static const char* const labels[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
        std::array<NoteTable440Entry, 61> t{};
        // B1 is 34 semitones below A4.
        for (int i = 0; i < 61; ++i) {
            const int semis = i - 34;
            t[size_t(i)] = {labels[(11 + i) % 12], float(440.0 * std::pow(2.0, semis / 12.0)), (11 + i) % 12};
        }
        return t;
    }();
    return table;
}

// The plans are those the vector layer makes for a real transform of this length (estimated,
// out of place, on FFTW's aligned buffers), so the numbers are the ones its transforms give; the
// frame goes in without a window of ones and only the values read come out.
struct PvPitchDetector::Transform {
    static constexpr int kLength = 2 * kFrame;
    float* in = nullptr;           // the frame, then zeros that are never written
    fftwf_complex* spec = nullptr; // kLength / 2 + 1 bins
    float* out = nullptr;
    fftwf_plan r2c = nullptr, c2r = nullptr;

    Transform() {
        std::lock_guard<std::mutex> lock(vDSP_fftwPlannerMutex());
        in = fftwf_alloc_real(kLength + 2);
        spec = fftwf_alloc_complex(kLength + 1);
        out = fftwf_alloc_real(kLength + 2);
        if (in && spec && out) {
            std::fill(in, in + kLength + 2, 0.f);
            std::fill(out, out + kLength + 2, 0.f);
            std::memset(static_cast<void*>(spec), 0, sizeof(fftwf_complex) * size_t(kLength + 1));
            r2c = fftwf_plan_dft_r2c_1d(kLength, in, spec, FFTW_ESTIMATE);
            c2r = fftwf_plan_dft_c2r_1d(kLength, spec, out, FFTW_ESTIMATE);
        }
        if (!r2c || !c2r) {
            release();
            throw std::bad_alloc();
        }
    }
    ~Transform() {
        std::lock_guard<std::mutex> lock(vDSP_fftwPlannerMutex());
        release();
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

private:
    void release() {
        if (r2c) fftwf_destroy_plan(r2c);
        if (c2r) fftwf_destroy_plan(c2r);
        if (in) fftwf_free(in);
        if (spec) fftwf_free(spec);
        if (out) fftwf_free(out);
        r2c = c2r = nullptr;
        in = out = nullptr;
        spec = nullptr;
    }
};

PvPitchDetector::PvPitchDetector() {
    // The ring holds a whole block (resampled up from the lowest rate) beside a frame.
    m_ring.assign(size_t(2 * kFrame + 2 * kMaxBlock), 0.f);
    m_resampled.assign(size_t(2 * kMaxBlock), 0.f);
    m_frame.assign(kFrame, 0.f);
    m_magA.assign(kFrame / 2, 0.f);
    m_magB.assign(kFrame / 2, 0.f);
    m_acf.assign(kFrame / 2, 0.f);
    m_tx = std::make_unique<Transform>();
}

PvPitchDetector::~PvPitchDetector() = default;

void PvPitchDetector::setSensitivity(float s) {
    if (!std::isfinite(s)) return;
    s = std::clamp(s, 0.f, 1.f);
    m_threshold = (1.f - s) * 3.f + 0.5f;
}

void PvPitchDetector::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.f) return;
    m_inputRate = rate;
}

void PvPitchDetector::reset() {
    std::fill(std::begin(m_history), std::end(m_history), 0.f);
    m_historyIndex = 0;
    m_write = m_read = m_pending = 0;
    std::fill(m_ring.begin(), m_ring.end(), 0.f);
    std::fill(m_frame.begin(), m_frame.end(), 0.f);
    m_frameStart = 0;
    std::fill(m_magA.begin(), m_magA.end(), 0.f);
    std::fill(m_magB.begin(), m_magB.end(), 0.f);
    m_toggle = 0;
    m_resample.reset();
}

float PvPitchDetector::estimate_cent_diff(float a, float b) { return 1200.f * std::log2(a / b); }

void PvPitchDetector::detect_process(float* in, int n) {
    if (!in || n <= 0) return;
    // Blocks above the largest host block are taken in chunks, so the buffers made at
    // construction always suffice.
    while (n > kMaxBlock) {
        detect_process(in, kMaxBlock);
        in += kMaxBlock;
        n -= kMaxBlock;
    }
    if (m_inputRate == kInternalRate) {
        m_lastAnalysed = n;
        core_process(in, n);
        return;
    }
    const float ratio = kInternalRate / m_inputRate;
    const int m = std::clamp(int(std::lround(double(n) * ratio)), 1, int(m_resampled.size()));
    m_resample.setParameter(0, 0.f);
    m_resample.setParameter(1, ratio);
    m_resample.process_fixed_outsize(in, m_resampled.data(), n, m);
    m_lastAnalysed = m;
    core_process(m_resampled.data(), m);
}

void PvPitchDetector::core_process(float* in, int n) {
    if (!in || n <= 0) return;
    const int len = int(m_ring.size());
    while (n > 0) {
        // Keep room in the ring: never more pending than it holds.
        const int take = std::min(n, len - m_pending);
        // Non-finite samples go in as zeros, in at most two runs up to the end of the ring.
        for (int done = 0; done < take;) {
            const int run = std::min(take - done, len - m_write);
            float* to = m_ring.data() + m_write;
            const float* from = in + done;
            int i = 0;
            const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), inf = _mm_set1_ps(INFINITY);
            for (; i + 4 <= run; i += 4) {
                const __m128 v = _mm_loadu_ps(from + i);
                _mm_storeu_ps(to + i, _mm_and_ps(v, _mm_cmplt_ps(_mm_and_ps(v, absMask), inf)));
            }
            for (; i < run; ++i) to[i] = std::isfinite(from[i]) ? from[i] : 0.f;
            done += run;
            m_write += run;
            if (m_write == len) m_write = 0;
        }
        m_pending += take;
        in += take;
        n -= take;
        while (m_pending >= kHop) {
            // The new samples take the place of the oldest.
            float* f = m_frame.data() + m_frameStart;
            for (int done = 0; done < kHop;) {
                const int run = std::min(kHop - done, len - m_read);
                std::memcpy(f + done, m_ring.data() + m_read, sizeof(float) * size_t(run));
                done += run;
                m_read += run;
                if (m_read == len) m_read = 0;
            }
            m_frameStart = (m_frameStart + kHop) % kFrame;
            m_pending -= kHop;
            hop();
        }
    }
}

namespace {

const bool kAvx2 = lanes::hasAvx2();

// The even-bin magnitudes and the power spectrum of hop(), eight at a time, with the same
// operations per value as its four-wide loops.
__attribute__((target("avx2"))) void evenMagnitudes8(const float* X, float nyquist, float* cur, int count)
{
    const __m256 two = _mm256_set1_ps(2.0f), half = _mm256_set1_ps(0.5f);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int k = 0; k < count; k += 8) {
        const float* q = X + 4 * k;
        const __m256 lo = _mm256_unpacklo_ps(_mm256_loadu_ps(q), _mm256_loadu_ps(q + 8));
        const __m256 hi = _mm256_unpacklo_ps(_mm256_loadu_ps(q + 16), _mm256_loadu_ps(q + 24));
        // Lanes hold bins k, k+2, k+4, k+6, k+1, k+3, k+5, k+7.
        const __m256 re = _mm256_mul_ps(two, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 0, 1, 0)));
        __m256 im = _mm256_mul_ps(two, _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 2, 3, 2)));
        if (k == 0) im = _mm256_blend_ps(im, _mm256_set1_ps(2.0f * nyquist), 1);
        const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im)));
        _mm256_storeu_ps(cur + k, _mm256_permutevar8x32_ps(_mm256_mul_ps(m, half), order));
    }
}

__attribute__((target("avx2"))) void zeroPhasePower8(float* X, int bins)
{
    const __m256 two = _mm256_set1_ps(2.0f), zero = _mm256_setzero_ps();
    for (int k = 0; k < bins; k += 8) {
        float* q = X + 2 * k;
        const __m256 v0 = _mm256_loadu_ps(q), v1 = _mm256_loadu_ps(q + 8);
        const __m256 a = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 b = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 pw = _mm256_mul_ps(two, _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b)));
        _mm256_storeu_ps(q, _mm256_unpacklo_ps(pw, zero));
        _mm256_storeu_ps(q + 8, _mm256_unpackhi_ps(pw, zero));
    }
}

} // namespace

void PvPitchDetector::hop() {
    std::vector<float>& cur = m_toggle ? m_magB : m_magA;
    std::vector<float>& prev = m_toggle ? m_magA : m_magB;
    Transform& t = *m_tx;
    // One transform of the frame padded with zeros serves both measures. Its even bins are the
    // frame's own spectrum (bin 0 with the Nyquist term beside DC), which the onset tests read.
    const int older = kFrame - m_frameStart;
    std::memcpy(t.in, m_frame.data() + m_frameStart, sizeof(float) * size_t(older));
    std::memcpy(t.in + older, m_frame.data(), sizeof(float) * size_t(m_frameStart));
    fftwf_execute(t.r2c);
    float* X = reinterpret_cast<float*>(t.spec);
    const float nyquist = X[2 * Transform::kLength / 2];
    // Magnitudes as the packed layout holds them (twice the DFT), then halved: the roundings of
    // the vector layer's magnitude. Four even bins at a time from sixteen values.
    const __m128 two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
    if (kAvx2)
        evenMagnitudes8(X, nyquist, cur.data(), kFrame / 2);
    else
        for (int k = 0; k < kFrame / 2; k += 4) {
            const float* q = X + 4 * k;
            const __m128 lo = _mm_unpacklo_ps(_mm_loadu_ps(q), _mm_loadu_ps(q + 4));
            const __m128 hi = _mm_unpacklo_ps(_mm_loadu_ps(q + 8), _mm_loadu_ps(q + 12));
            const __m128 re = _mm_mul_ps(two, _mm_movelh_ps(lo, hi));
            __m128 im = _mm_mul_ps(two, _mm_movehl_ps(hi, lo));
            if (k == 0) im = _mm_move_ss(im, _mm_set_ss(2.0f * nyquist));
            const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
            _mm_storeu_ps(cur.data() + k, _mm_mul_ps(m, half));
        }
    // Its autocorrelation is the linear one: each lag compares the frame with itself shifted.
    // The circular one of the bare frame also compares its end with its own start, which moves
    // the peak of a period that does not divide the frame; for the low E (535 samples, under four
    // periods per frame) that is a semitone. The power spectrum has zero phase and counts the
    // Nyquist power at zero frequency.
    X[1] = nyquist;
    const __m128 zero = _mm_setzero_ps();
    for (int k = kAvx2 ? Transform::kLength / 2 : 0; k < Transform::kLength / 2; k += 4) {
        float* q = X + 2 * k;
        const __m128 v0 = _mm_loadu_ps(q), v1 = _mm_loadu_ps(q + 4);
        const __m128 a = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 b = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 pw = _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)));
        _mm_storeu_ps(q, _mm_unpacklo_ps(pw, zero));
        _mm_storeu_ps(q + 4, _mm_unpackhi_ps(pw, zero));
    }
    if (kAvx2) zeroPhasePower8(X, Transform::kLength / 2);
    X[Transform::kLength] = X[Transform::kLength + 1] = 0.0f;
    fftwf_execute(t.c2r);
    // Only the lags the period search reads, scaled as the inverse is and normalised to lag 0.
    const float scale = 1.0f / float(2 * Transform::kLength);
    const float r0 = t.out[0] * scale;
    const __m128 vs = _mm_set1_ps(scale), vr0 = _mm_set1_ps(r0);
    for (int i = 0; i < kFrame / 2; i += 4)
        _mm_storeu_ps(m_acf.data() + i, _mm_div_ps(_mm_mul_ps(_mm_loadu_ps(t.out + i), vs), vr0));

    __m128 low = _mm_set1_ps(-100.f);
    for (int k = 0; k < 256; k += 4) low = _mm_max_ps(low, _mm_loadu_ps(cur.data() + k));
    alignas(16) float lows[4];
    _mm_store_ps(lows, low);
    m_low = std::max(std::max(lows[0], lows[1]), std::max(lows[2], lows[3]));

    const float x = CurrentFreqAnalysis(m_acf.data(), m_previous);
    m_previous = x;
    // The flux is one long chain of additions: it is summed only when the other two tests pass.
    if (m_low > m_threshold && m_peak > 0.7f && fluxOf(cur.data(), prev.data()) > 8.0f) m_detected = x;
    m_toggle ^= 1;
}

float PvPitchDetector::lastFlux() const
{
    // The latest hop's magnitudes and those before them stay until the next hop.
    return m_toggle ? fluxOf(m_magA.data(), m_magB.data()) : fluxOf(m_magB.data(), m_magA.data());
}

// The rises in bin order: a bin that did not rise adds zero, which leaves the sum as it was.
float PvPitchDetector::fluxOf(const float* cur, const float* prev)
{
    float flux = 0.f;
    alignas(16) float rise[4];
    for (int k = 0; k < kFrame / 2; k += 4) {
        const __m128 c = _mm_loadu_ps(cur + k), p = _mm_loadu_ps(prev + k);
        _mm_store_ps(rise, _mm_and_ps(_mm_cmpgt_ps(c, p), _mm_sub_ps(c, p)));
        flux = (((flux + rise[0]) + rise[1]) + rise[2]) + rise[3];
    }
    return flux;
}

float PvPitchDetector::CurrentFreqAnalysis(float* r, float previous) {
    int best = -1;
    float bestVal = 0.f;
    // Four lags at a time find where a peak above the best so far may be; those are then taken
    // in order as one lag at a time would.
    auto take = [&](int t) {
        if (r[t - 1] < r[t] && r[t] > r[t + 1] && r[t] > bestVal) {
            bestVal = r[t];
            best = t;
        }
    };
    int t = 32;
    for (; t + 4 <= 1023; t += 4) {
        const __m128 c = _mm_loadu_ps(r + t);
        const __m128 peak = _mm_and_ps(_mm_cmplt_ps(_mm_loadu_ps(r + t - 1), c), _mm_cmpgt_ps(c, _mm_loadu_ps(r + t + 1)));
        if (_mm_movemask_ps(_mm_and_ps(peak, _mm_cmpgt_ps(c, _mm_set1_ps(bestVal)))) != 0)
            for (int j = t; j < t + 4; ++j) take(j);
    }
    for (; t <= 1022; ++t) take(t);
    // The clarity of the period counts the overlapping part only: a clean tone reads about 1 at
    // any lag, as the circular form did, so the low notes pass the same threshold.
    m_peak = best > 0 ? bestVal * float(kFrame) / float(kFrame - best) : 0.f;
    float x = previous;
    if (best > 0) {
        const float cand = kInternalRate / float(best);
        float dist = 10000.f;
        int e = -1;
        const auto& tab = NoteTable_440();
        // Notes a semitone and a half or more from the candidate are at least 150 cents away,
        // the nearest at most 50: only the nearest note and its neighbours can win.
        const int last = int(tab.size()) - 1;
        const long near = std::lround(12.0 * std::log2(double(cand) / double(tab[0].freq)));
        const int j = int(std::clamp(near, 0L, long(last)));
        for (int i = std::max(j - 1, 0); i <= std::min(j + 1, last); ++i) {
            const float d = std::fabs(estimate_cent_diff(cand, tab[size_t(i)].freq));
            if (d < dist) {
                dist = d;
                e = i;
            }
        }
        if (e >= 0 && dist < 50.f) x = tab[size_t(e)].freq;
    }
    m_history[m_historyIndex] = x;
    m_historyIndex = (m_historyIndex + 1) % 3;
    auto agree = [](float a, float b) { return a > 10.f && b > 10.f && std::fabs(estimate_cent_diff(a, b)) < 30.f; };
    if (agree(m_history[0], m_history[1]) && agree(m_history[1], m_history[2]))
        m_lastStable = x;
    else
        x = m_lastStable;
    return x;
}
