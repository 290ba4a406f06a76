#include "dsp/blocks/pitch/PvEngine.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "dsp/blocks/pitch/PvNeighbours8.h"
#include "dsp/blocks/pitch/PvPitchShiftTable.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP.h"

namespace pv {

namespace {
constexpr int kTail = 32;
constexpr int kMinHs = kFrame - kOlaMaxLength; // 16
constexpr int kMaxHs = kFrame - kOlaMinLength; // 256
constexpr int kFrameSlide = 4 * kFrame; // room for the frame to slide before it moves back
typedef int I4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));


// The crossfade sixteen or eight lanes at a time as lanes::width() allows: the same products and sums per sample as four lanes or one. Returns the samples done.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float V16 __attribute__((vector_size(64)));
typedef int I16 __attribute__((vector_size(64)));

template <class V, class I> struct Reversed;
template <> struct Reversed<V8, I8> {
    static constexpr I8 order{7, 6, 5, 4, 3, 2, 1, 0};
};
template <> struct Reversed<V16, I16> {
    static constexpr I16 order{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
};

template <class V, class I>
__attribute__((always_inline)) inline int crossfadeLanes(float* __restrict p, const float* __restrict w,
                                                         const float* __restrict wr, const float* __restrict qs,
                                                         int L)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    int i = 0;
    for (; i + W <= L; i += W) {
        V a, b, c, back;
        std::memcpy(&a, w + i, sizeof a);
        std::memcpy(&b, p + i, sizeof b);
        std::memcpy(&c, qs + i, sizeof c);
        std::memcpy(&back, wr - i - (W - 1), sizeof back);
        const V r = __builtin_shuffle(back, Reversed<V, I>::order);
        const V y = a * b + c * r;
        std::memcpy(p + i, &y, sizeof y);
    }
    return i;
}
__attribute__((target("avx2"))) int crossfade8(float* p, const float* w, const float* wr, const float* qs, int L)
{
    return crossfadeLanes<V8, I8>(p, w, wr, qs, L);
}
__attribute__((target("avx512f"))) int crossfade16(float* p, const float* w, const float* wr, const float* qs, int L)
{
    return crossfadeLanes<V16, I16>(p, w, wr, qs, L);
}
constexpr int kPullTile = 64;

// out[c] = (1 - f) * p[at[c]] + f * p[at[c] + 1] with f = fd[c] rounded to float, each product and
// the sum rounded; p holds
// avail samples. Where eight positions lie within eight samples and the nine samples from the
// first are there (the usual case: the position moves by less than a sample), the two sources
// are permutations of two plain loads rather than gathers.
__attribute__((target("avx2"))) int interpolate8(const float* p, const int* at, const double* fd, float* out, int n,
                                                 int avail)
{
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + c));
        const int j0 = at[c];
        __m256 a, b;
        pv::neighbours8(p, avail, j, j0, at[c + 7], a, b);
        const __m256 w =
            _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(fd + c + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(fd + c)));
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), w), a), _mm256_mul_ps(w, b));
        _mm256_storeu_ps(out + c, y);
    }
    return c;
}

// The exact tile of pull (positions start + c * unitStep in units of 2^-52, from sample j) and
// interpolate8 on them in one pass, eight positions a step: each fraction is the same double
// (its 52 bits under 2^52's exponent, less 2^52, both exact) and the same float after it, each
// index the same whole part. Returns the samples done (whole groups of eight).
__attribute__((target("avx2"))) int interpolateExact8(const float* p, int avail, int64_t start, int64_t unitStep,
                                                      int j, float* out, int n)
{
    const __m256i mask = _mm256_set1_epi64x((int64_t(1) << 52) - 1);
    const __m256i two52Bits = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d two52 = _mm256_set1_pd(0x1p52), unit = _mm256_set1_pd(0x1p-52);
    const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i step8 = _mm256_set1_epi64x(8 * unitStep);
    __m256i t0 = _mm256_add_epi64(_mm256_set1_epi64x(start),
                                  _mm256_setr_epi64x(0, unitStep, 2 * unitStep, 3 * unitStep));
    __m256i t1 = _mm256_add_epi64(t0, _mm256_set1_epi64x(4 * unitStep));
    const __m128i jv = _mm_set1_epi32(j);
    const auto fraction = [&](__m256i t) __attribute__((target("avx2"), always_inline)) {
        const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(t, mask), two52Bits)), two52);
        return _mm256_cvtpd_ps(_mm256_mul_pd(d, unit));
    };
    const auto index = [&](__m256i t) __attribute__((target("avx2"), always_inline)) {
        return _mm_add_epi32(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_srli_epi64(t, 52), pack)), jv);
    };
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m256i at = _mm256_set_m128i(index(t1), index(t0));
        const __m256 w = _mm256_set_m128(fraction(t1), fraction(t0));
        const int j0 = _mm256_cvtsi256_si32(at), j7 = _mm256_extract_epi32(at, 7);
        __m256 a, b;
        pv::neighbours8(p, avail, at, j0, j7, a, b);
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), w), a), _mm256_mul_ps(w, b));
        _mm256_storeu_ps(out + c, y);
        t0 = _mm256_add_epi64(t0, step8);
        t1 = _mm256_add_epi64(t1, step8);
    }
    return c;
}

void interpolate(const float* p, int avail, const int* at, const double* fd, float* out, int n)
{
    int c = lanes::width() >= 8 ? interpolate8(p, at, fd, out, n, avail) : 0;
    for (; c < n; ++c) {
        const float f = float(fd[c]);
        out[c] = (1.0f - f) * p[at[c]] + f * p[at[c] + 1];
    }
}
} // namespace

SharedAnalysis::SharedAnalysis()
{
    for (Slot& s : m_slot) {
        s.frame.resizeTo(kFrame);
        s.re.resizeTo(kFrame / 2);
        s.im.resizeTo(kFrame / 2);
        s.mag.resizeTo(kFrame / 2);
        s.phase.resizeTo(kFrame / 2);
    }
}

void SharedAnalysis::clear()
{
    for (Slot& s : m_slot)
        s.bins = 0;
    m_next = 0;
}

int SharedAnalysis::claim()
{
    for (int i = 0; i < kSlots; ++i) {
        const int at = m_next;
        m_next = (m_next + 1) % kSlots;
        if (m_slot[at].pins == 0)
            return at;
    }
    return -1;
}

int SharedAnalysis::find(const float* frame, int bins, int hint) const
{
    for (int i = 0; i < kSlots; ++i) {
        const int at = (hint + i) % kSlots;
        const Slot& s = m_slot[at];
        if (s.bins >= bins && s.spectrumFrom <= bins && std::memcmp(s.frame.data, frame, sizeof(float) * kFrame) == 0)
            return at;
    }
    return -1;
}

Engine::Engine(const Config& config, Hook* hook)
    : m_config(config), m_hook(hook), m_Ha(config.hop), m_Hs(config.hop)
{
    m_config.bins = std::clamp(m_config.bins, 1, N / 2);
    m_hopBuf.resizeTo(N);
    m_frame.resizeTo(N + kFrameSlide);
    m_synth[0].resizeTo(N);
    m_synth[1].resizeTo(N);
    m_tail.resizeTo(kTail);
    m_synthPhase.resizeTo(N / 2);
    m_lockOffset.resizeTo(N / 2);
    m_mag[0].resizeTo(N / 2);
    m_mag[1].resizeTo(N / 2);
    m_phase[0].resizeTo(N / 2);
    m_phase[1].resizeTo(N / 2);
    m_expected.resizeTo(N / 2);
    m_binIndex.resizeTo(N / 2);
    m_fft.status_init(N, OVFFTWrapper::kHann, OVFFTWrapper::Method::HalfComplex);
    m_omega = float(2.0 * M_PI * double(m_Ha) / double(N));
    m_invOmega = 1.0f / m_omega;
    for (int k = 0; k < N / 2; ++k) {
        m_expected[k] = float(k) * m_omega;
        m_binIndex[k] = float(k);
    }
    m_rateIn.prepare(m_hostRate);
    allocateRings();
    reset();
}

void Engine::allocateRings()
{
    // The input ring holds less than one input hop plus one converted host chunk; the output
    // ring at most two chunks and the hops between them.
    const int chunk = maxInternalBlock(m_hostRate);
    const int cap = 2 * chunk + 2 * N;
    m_in.allocate(cap);
    m_out.allocate(cap);
}

void Engine::setSampleRate(float rate)
{
    if (!(rate >= kMinRate && rate <= kMaxRate) || rate == m_hostRate)
        return;
    m_hostRate = rate;
    m_step = double(kInternalRate) / double(rate);
    m_rateIn.prepare(rate);
    allocateRings();
    reset();
}

void Engine::setSemitone(float semitone)
{
    if (std::isnan(semitone))
        return;
    m_target = std::clamp(semitone, m_config.minSemitone, m_config.maxSemitone);
}

void Engine::jumpTo(float semitone)
{
    if (std::isnan(semitone))
        return;
    m_target = std::clamp(semitone, m_config.minSemitone, m_config.maxSemitone);
    m_smoothed = m_target;
}

void Engine::reset()
{
    m_ratio = 1.0f;
    m_invRatio = 1.0f;
    m_smoothed = 0.0f;
    m_Hs = m_Ha;
    m_in.clear();
    m_out.clear();
    m_hopBuf.clear();
    m_frame.clear();
    m_frameAt = 0;
    m_synth[0].clear();
    m_synth[1].clear();
    m_tail.clear();
    m_synthPhase.clear();
    m_synthPhaseAt = m_synthPhase.data;
    m_locked = false;
    release(0, false);
    release(1, false);
    m_mag[0].clear();
    m_mag[1].clear();
    m_phase[0].clear();
    m_phase[1].clear();
    m_frameSel = m_phaseSel = 0;
    m_pitchRs.reset();
    m_rateIn.reset();
    m_frac = 0.0;
    m_started = false;
    m_leadIn = 0;
    m_last = 0.0f;
    m_keptAt = 0;
    m_deferredHops = 0;
    m_lastRel = 0;
    m_lastF = 0.0f;
    m_lastCopy = true;
    m_lastKnown = false;
}

void Engine::allowDeferral()
{
    if (m_config.order != Order::VocoderOnly || m_config.continuity != Continuity::None || m_config.bins != N / 2)
        return;
    if (m_synthPhaseAt != m_synthPhase.data) {
        std::copy(m_synthPhaseAt, m_synthPhaseAt + N / 2, m_synthPhase.data);
        m_synthPhaseAt = m_synthPhase.data;
    }
    m_kept.resizeTo(kKeptHops * N);
    m_silence.resizeTo(kMaxHs);
    m_silence.clear();
}

void Engine::setDeferred(bool deferred)
{
    if (m_kept.count == 0 || deferred == m_deferred)
        return;
    if (!deferred)
        catchUp();
    m_deferred = deferred;
}

void Engine::keepDeferredHop(const float* synthMag)
{
    float* slot = m_kept.data + m_keptAt * N;
    // The phases are already there (propagate writes them to the slot while deferred).
    std::copy(synthMag, synthMag + N / 2, slot);
    m_keptAt = m_keptAt + 1 == kKeptHops ? 0 : m_keptAt + 1;
    m_deferredHops = std::min(m_deferredHops + 1, kKeptHops);
}

void Engine::catchUp()
{
    // A frame's first N - Hs samples carry the previous frame's from Hs on, so a hop's output
    // depends on its own and the ceil((N - Hs) / Hs) hops before it: resynthesising that many
    // before the oldest hop still in the output ring rebuilds the ring and both synthesis
    // buffers exactly, whatever the buffers held. With fewer deferred hops the buffers still
    // hold the last real ones, and the replay starts from them.
    const int S = m_out.size();
    // The samples the last one given was made of count too (they may just have been dropped).
    const int behind = m_lastKnown ? std::max(0, -m_lastRel) : 0;
    const int inRing = (S + behind + m_Ha - 1) / m_Ha;
    const int memory = (N - m_Hs + m_Hs - 1) / m_Hs;
    const int count = std::min({m_deferredHops, inRing + memory, kKeptHops});
    int sel = m_frameSel;
    for (int r = count - 1; r >= 0; --r) {
        const float* slot = m_kept.data + ((m_keptAt - 1 - r + 2 * kKeptHops) % kKeptHops) * N;
        float* p = m_synth[sel].data;
        m_fft.polar_to_rect(slot, slot + N / 2, m_config.bins, m_fft.spectrumReal(), m_fft.spectrumImag(), m_loose);
        inverseAndCrossfade(m_fft.spectrumReal(), m_fft.spectrumImag(), p, m_synth[1 - sel].data);
        continuity(p);
        std::copy(p + m_Hs - 16, p + m_Hs, m_tail.data);
        // This hop's Ha samples lie Ha * r samples before the ring's newest end.
        if (r < inRing)
            for (int t = 0; t < m_Ha; ++t) {
                const int i = S - 1 - (m_Ha * r + m_Ha - 1 - t);
                if (i >= -behind)
                    m_out.set(i, p[t]);
            }
        sel ^= 1;
    }
    m_frameSel = sel;
    m_deferredHops = 0;
    if (m_lastKnown && count > 0) {
        // As the pull made it, from the samples now in place.
        const float f = m_lastF;
        m_last = m_lastCopy ? m_out.get(m_lastRel)
                            : (1.0f - f) * m_out.get(m_lastRel) + f * m_out.get(m_lastRel + 1);
    }
}

namespace {
void copyBuffer(AutoBuffer& to, const AutoBuffer& from)
{
    if (to.count == from.count && from.count > 0)
        std::copy(from.data, from.data + from.count, to.data);
}
} // namespace

void Engine::copyStateFrom(const Engine& o)
{
    if (&o == this || o.m_config.hop != m_config.hop || o.m_config.bins != m_config.bins ||
        o.m_config.order != m_config.order || o.m_config.continuity != m_config.continuity ||
        o.m_hostRate != m_hostRate || o.m_in.capacity() != m_in.capacity() || o.m_out.capacity() != m_out.capacity())
        return;
    m_Ha = o.m_Ha;
    m_Hs = o.m_Hs;
    m_config.minSemitone = o.m_config.minSemitone;
    m_config.maxSemitone = o.m_config.maxSemitone;
    m_in.copyFrom(o.m_in);
    m_out.copyFrom(o.m_out);
    copyBuffer(m_hopBuf, o.m_hopBuf);
    copyBuffer(m_frame, o.m_frame);
    m_frameAt = o.m_frameAt;
    copyBuffer(m_synth[0], o.m_synth[0]);
    copyBuffer(m_synth[1], o.m_synth[1]);
    copyBuffer(m_tail, o.m_tail);
    m_frameSel = o.m_frameSel;
    m_pitchRs.copyFrom(o.m_pitchRs);
    m_rateIn.follow(o.m_rateIn);
    m_ratio = o.m_ratio;
    m_smoothed = o.m_smoothed;
    m_target = o.m_target;
    m_invRatio = o.m_invRatio;
    // The spectrum is rewritten every hop; taken anyway, so nothing depends on that.
    if (m_fft.isReady() && o.m_fft.isReady() && m_fft.size() == o.m_fft.size()) {
        const int h = m_fft.size() / 2;
        std::copy(o.m_fft.spectrumReal(), o.m_fft.spectrumReal() + h, m_fft.spectrumReal());
        std::copy(o.m_fft.spectrumImag(), o.m_fft.spectrumImag() + h, m_fft.spectrumImag());
    }
    m_sharedHint = o.m_sharedHint;
    std::copy(o.m_synthPhaseAt, o.m_synthPhaseAt + N / 2, m_synthPhase.data);
    m_synthPhaseAt = m_synthPhase.data;
    copyBuffer(m_lockOffset, o.m_lockOffset);
    m_locked = o.m_locked;
    // o may read its hops from its slots: their values go to this engine's own buffers.
    for (int s = 0; s < 2; ++s) {
        release(s, false);
        std::copy(o.m_magAt[s], o.m_magAt[s] + N / 2, m_mag[s].data);
        std::copy(o.m_phaseAt[s], o.m_phaseAt[s] + N / 2, m_phase[s].data);
    }
    m_phaseSel = o.m_phaseSel;
    m_step = o.m_step;
    m_frac = o.m_frac;
    m_started = o.m_started;
    m_leadIn = o.m_leadIn;
    m_last = o.m_last;
    copyBuffer(m_kept, o.m_kept);
    m_keptAt = o.m_keptAt;
    m_deferredHops = o.m_deferredHops;
    m_deferred = m_kept.count > 0 && o.m_deferred;
    m_lastRel = o.m_lastRel;
    m_lastF = o.m_lastF;
    m_lastCopy = o.m_lastCopy;
    m_lastKnown = o.m_lastKnown;
}

void Engine::updatePitchShiftStatus()
{
    m_smoothed += 0.1f * (m_target - m_smoothed);
    if (std::fabs(m_smoothed - m_target) < 0.001f)
        m_smoothed = m_target;
    m_ratio = std::exp2(m_smoothed / 12.0f);
    m_Hs = std::clamp(int(float(m_Ha) * m_ratio), kMinHs, kMaxHs);
}

void Engine::useRealPlans()
{
    m_fft.status_init(N, OVFFTWrapper::kHann, OVFFTWrapper::Method::RealPlan);
}

void Engine::shareAnalysis(SharedAnalysis* shared, bool store)
{
    release(0, true);
    release(1, true);
    m_shared = shared;
    m_sharedStore = store;
    m_sharedHint = 0;
    if (shared)
        shared->m_spectrumFrom = std::min(shared->m_spectrumFrom, m_config.bins);
}

void Engine::release(int sel, bool keep)
{
    if (m_pin[sel] >= 0) {
        if (keep) {
            std::copy(m_magAt[sel], m_magAt[sel] + N / 2, m_mag[sel].data);
            std::copy(m_phaseAt[sel], m_phaseAt[sel] + N / 2, m_phase[sel].data);
        }
        --m_shared->m_slot[m_pin[sel]].pins;
        m_pin[sel] = -1;
    }
    m_magAt[sel] = m_mag[sel].data;
    m_phaseAt[sel] = m_phase[sel].data;
}

void Engine::analyse(int sel)
{
    // What hop sel held two hops ago is no longer read (the previous hop is the other one).
    release(sel, false);
    const int bins = m_config.bins;
    const float* frame = m_frame.data + m_frameAt;
    float* re = m_fft.spectrumReal();
    float* im = m_fft.spectrumImag();
    m_specRe = re;
    m_specIm = im;
    const bool sharing = m_shared && m_fft.isReady();
    if (sharing) {
        const int at = m_shared->find(frame, bins, m_sharedHint);
        if (at >= 0) {
            // Bins below the propagated ones are rewritten before the inverse: only the rest of
            // the spectrum is needed. The magnitudes and phases are read in place, the slot
            // pinned until the next hop but one.
            SharedAnalysis::Slot& s = m_shared->m_slot[at];
            if (bins == s.spectrumFrom) {
                // Every engine reading this slot reads it from its own bins on, none below
                // s.spectrumFrom (find), so this hop may write its bins in the slot and run the
                // inverse there.
                m_specRe = s.re.data;
                m_specIm = s.im.data;
            } else {
                std::copy(s.re.data + bins, s.re.data + N / 2, re + bins);
                std::copy(s.im.data + bins, s.im.data + N / 2, im + bins);
            }
            ++s.pins;
            m_pin[sel] = at;
            m_magAt[sel] = s.mag.data;
            m_phaseAt[sel] = s.phase.data;
            m_sharedHint = (at + 1) % SharedAnalysis::kSlots;
            ++m_shared->m_hits;
            return;
        }
    }
    // A storing engine analyses straight into the slot it stores to, and reads it from there.
    const int to = sharing && m_sharedStore ? m_shared->claim() : -1;
    const int from = to >= 0 ? m_shared->m_spectrumFrom : 0;
    if (to >= 0) {
        SharedAnalysis::Slot& s = m_shared->m_slot[to];
        ++s.pins;
        m_pin[sel] = to;
        m_magAt[sel] = s.mag.data;
        m_phaseAt[sel] = s.phase.data;
        if (bins == from) {
            // The fewest bins of all: the spectrum too goes straight to the slot, and this
            // hop's bins written there lie below what any reader reads.
            m_specRe = s.re.data;
            m_specIm = s.im.data;
        }
    }
    float* curPhase = m_phaseAt[sel];
    float* mag = m_magAt[sel];
    m_fft.forward_transform(frame, m_specRe, m_specIm);
    // Only the propagated bins' phases are ever read (here and as the next hop's previous ones).
    m_fft.get_phase_and_magnitude(m_specRe, m_specIm, curPhase, bins, mag, N / 2, m_loose && !m_shared);
    if (to >= 0) {
        SharedAnalysis::Slot& s = m_shared->m_slot[to];
        std::copy(frame, frame + N, s.frame.data);
        if (m_specRe != s.re.data) {
            std::copy(re + from, re + N / 2, s.re.data + from);
            std::copy(im + from, im + N / 2, s.im.data + from);
        }
        s.spectrumFrom = from;
        s.bins = bins;
    }
}

void Engine::process(const float* in, float* out, int n)
{
    for (int done = 0; done < n;) {
        const int len = std::min(kMaxHostBlock, n - done);
        int m = 0;
        const float* x = m_rateIn.convert(in + done, len, m);
        push(x, m);
        pull(out + done, len);
        done += len;
    }
}

void Engine::push(const float* x, int m)
{
    while (m > 0) {
        const int take = std::min(m, m_in.room());
        m_in.push(x, take);
        x += take;
        m -= take;
        while (m_in.size() >= inputHop())
            hop();
    }
}

void Engine::pull(float* out, int n)
{
    if (!m_started) {
        // The first block decides the start-up silence: as little as lets a steady stream of
        // such blocks run without ever waiting for a hop (none when the block is a multiple of
        // the hop). When the input hop will grow with the glide to the target (upward shifts),
        // room for the largest hop. Blocks that change size later, or a target raised later,
        // wait at most once for what they lack (the last sample is held meanwhile).
        const int h = inputHop();
        int reach = h;
        if (m_config.order == Order::ResampleThenVocoder)
            reach = std::max(h, std::clamp(int(float(m_Ha) * std::exp2(m_target / 12.0f)), kMinHs, kMaxHs));
        if (m_rateIn.passthrough())
            m_leadIn = reach == h ? h - std::gcd(n, h) : reach - 1;
        else
            m_leadIn = int(std::ceil(double(reach + 2) / m_step));
        m_started = true;
    }
    int i = 0;
    for (; i < n && m_leadIn > 0; ++i, --m_leadIn)
        out[i] = 0.0f;
    if (m_step == 1.0) {
        // Samples as they come; the last one is held if the ring runs dry.
        while (i < n) {
            const int take = std::min(n - i, m_out.size());
            if (take == 0) {
                std::fill(out + i, out + n, m_last);
                break;
            }
            m_out.pop(out + i, take);
            i += take;
            m_last = out[i - 1];
            m_lastRel = -1;
            m_lastCopy = true;
            m_lastKnown = true;
        }
        return;
    }
    // Linear interpolation between the two oldest samples, read in place while both lie in one
    // piece of the ring; the step across its wrap goes through peek.
    while (i < n) {
        int avail = 0;
        const float* p = m_out.front(avail);
        int j = 0;
        int lastAt = -1; // this piece's index of the last sample given, if any
        float lastF = 0.0f;
        if (m_step < 1.0) {
            // Host rates above the engine's: the position moves by less than a sample, so its
            // whole part is 0 or 1 and a comparison finds it (the same values as the floor
            // below, without the conversions in the chain from one sample to the next). The
            // positions of a tile first, then its interpolations.
            double frac = m_frac;
            const double step = m_step;
            // A step and a position that are whole multiples of 2^-52 (48 kHz's step is; the
            // position starts at 0) make every sum and difference below exact, so the positions
            // of a tile are those of whole numbers of 2^-52: the start plus c steps, their whole
            // part the samples moved, without the chain from one position to the next.
            const double stepUnits = step * 0x1p52, fracUnits = frac * 0x1p52;
            const bool exact = stepUnits == std::trunc(stepUnits) && fracUnits == std::trunc(fracUnits);
            const int64_t unitStep = exact ? int64_t(stepUnits) : 0;
            constexpr int64_t kUnitMask = (int64_t(1) << 52) - 1;
            while (i < n && j + 1 < avail) {
                int at[kPullTile];
                double fr[kPullTile]; // the weights before their rounding to float
                // The index moves by at most one per sample: this many samples keep j + 1 < avail.
                const int count = std::min({kPullTile, n - i, avail - 1 - j});
                const auto position = [&](int c) __attribute__((always_inline)) {
                    fr[c] = frac;
                    at[c] = j;
                    frac += step;
                    if (frac >= 1.0) {
                        frac -= 1.0;
                        ++j;
                    }
                };
                int c = 0;
                int from = 0; // samples the exact tile's eight-lane pass has interpolated
                if (exact) {
                    const int64_t start = int64_t(frac * 0x1p52);
                    // Its whole groups of eight, positions and interpolations in one pass; the
                    // last sample is redone below for the piece's record of it.
                    if (lanes::width() >= 8)
                        from = c = std::min(interpolateExact8(p, avail, start, unitStep, j, out + i, count), count - 1);
                    for (; c < count; ++c) {
                        const int64_t t = start + int64_t(c) * unitStep;
                        fr[c] = double(t & kUnitMask) * 0x1p-52;
                        at[c] = j + int(t >> 52);
                    }
                    const int64_t t = start + int64_t(count) * unitStep;
                    frac = double(t & kUnitMask) * 0x1p-52;
                    j += int(t >> 52);
                }
                for (; c + 2 <= count; c += 2) {
                    position(c);
                    position(c + 1);
                }
                if (c < count)
                    position(c);
                c = count;
                interpolate(p, avail, at + from, fr + from, out + i + from, c - from);
                i += c;
                m_last = out[i - 1];
                lastAt = at[c - 1];
                lastF = float(fr[c - 1]);
            }
            m_frac = frac;
        } else {
            for (; i < n && j + 1 < avail; ++i) {
                const float f = float(m_frac);
                m_last = (1.0f - f) * p[j] + f * p[j + 1];
                lastAt = j;
                lastF = f;
                m_frac += m_step;
                const double whole = double(int(m_frac)); // the floor: m_frac is never negative
                j += int(whole);
                m_frac -= whole;
                out[i] = m_last;
            }
        }
        m_out.drop(j);
        if (lastAt >= 0) {
            m_lastRel = lastAt - j;
            m_lastF = lastF;
            m_lastCopy = false;
            m_lastKnown = true;
        }
        if (i == n)
            break;
        if (m_out.size() >= 2) {
            const float f = float(m_frac);
            m_last = (1.0f - f) * m_out.peek(0) + f * m_out.peek(1);
            m_frac += m_step;
            const double whole = std::floor(m_frac);
            m_out.drop(int(whole));
            m_lastRel = -int(whole);
            m_lastF = f;
            m_lastCopy = false;
            m_lastKnown = true;
            m_frac -= whole;
            out[i++] = m_last;
        } else {
            std::fill(out + i, out + n, m_last);
            break;
        }
    }
}

void Engine::propagate(const float* prevPhase, const float* curPhase, int count)
{
    // Bins per hop to radians per synthesis hop: (k + d / w) * 2 pi Hs / N.
    const float toPhase = float(2.0 * M_PI * double(m_Hs) / double(N));
    // While deferred the phases go straight to the hop's kept slot, read from there next hop.
    float* to = m_deferred ? m_kept.data + m_keptAt * N + N / 2 : m_synthPhase.data;
    advancePhase(prevPhase, curPhase, m_expected.data, m_binIndex.data, m_invOmega, toPhase, m_synthPhaseAt, to, count);
    // Equal hops resynthesise the analysis: its phase offsets are held from the first such hop.
    if (m_Hs == m_Ha) {
        holdPhaseLock(curPhase, m_lockOffset.data, to, count, !m_locked);
        m_locked = true;
    } else {
        m_locked = false;
    }
    to[0] = 0.0f;
    m_synthPhaseAt = to;
}

void Engine::crossfade(float* __restrict p, const float* __restrict q) const
{
    const int L = N - m_Hs;
    const float* __restrict w = ola_window(L);
    const float* __restrict wr = w + L - 1;
    const float* __restrict qs = q + m_Hs;
    // Four lanes at a time (the window read backwards for q), the same products and sums.
    const int width = lanes::width();
    int i = width == 16 ? crossfade16(p, w, wr, qs, L) : width == 8 ? crossfade8(p, w, wr, qs, L) : 0;
    for (; i + 4 <= L; i += 4) {
        const lanes::V4 back = lanes::load(wr - i - 3);
        const lanes::V4 r = __builtin_shuffle(back, I4{3, 2, 1, 0});
        lanes::store(p + i, lanes::load(w + i) * lanes::load(p + i) + lanes::load(qs + i) * r);
    }
    for (; i < L; ++i)
        p[i] = w[i] * p[i] + qs[i] * wr[-i];
}

void Engine::inverseAndCrossfade(const float* re, const float* im, float* p, const float* q)
{
    // On eight or sixteen lanes the inverse scales its samples and crossfades them in one pass
    // (the same products and sums).
    const int L = N - m_Hs;
    const float* w = ola_window(L);
    if (lanes::width() >= 8 && m_fft.inverse_transform_faded(re, im, p, w, w + L - 1, q + m_Hs, L))
        return;
    m_fft.inverse_transform(re, im, p);
    crossfade(p, q);
}

void Engine::ramp(float* p, int len)
{
    float* t = m_tail.data;
    if (t[15] == t[14])
        return;
    const float K = (2.0f * t[15] - t[14]) - t[16];
    const float inv = 1.0f / float(len - 1);
    for (int i = 0; i < len; ++i)
        p[i] += K * float(len - 1 - i) * inv;
}

void Engine::continuity(float* p)
{
    float* t = m_tail.data;
    std::copy(p, p + 16, t + 16);
    const bool gliding = m_smoothed != m_target;
    switch (m_config.continuity) {
    case Continuity::None:
        return;
    case Continuity::Ramp32:
        if (gliding) {
            ramp(p, 32);
            std::copy(p, p + 16, t + 16);
        }
        return;
    case Continuity::Ramp64Smooth:
        if (gliding) {
            ramp(p, 64);
            std::copy(p, p + 16, t + 16);
            if (m_smoothed > 10.0f) {
                p[0] = (t[15] + t[16] + t[17]) * 0.3333f;
                p[1] = (t[16] + t[17] + t[18]) * 0.3333f;
                p[2] = (t[17] + t[18] + t[19]) * 0.3333f;
                std::copy(p, p + 16, t + 16);
            }
        }
        return;
    case Continuity::Bidirectional:
        if (gliding && m_smoothed <= 0.0f) {
            ramp(p, 32);
            std::copy(p, p + 16, t + 16);
        }
        if (gliding && m_smoothed >= 0.0f) {
            if (t[15] != t[14]) {
                const float K = (2.0f * t[15] - t[14]) - t[16];
                for (int i = 0; i < 5; ++i)
                    p[i] += K * float(5 - i) / 5.0f;
            }
            std::copy(p, p + 16, t + 16);
        }
        return;
    }
}

void Engine::hop()
{
    const Order order = m_config.order;
    if (order != Order::ResampleThenVocoder)
        updatePitchShiftStatus();

    float* frame = m_frame.data + m_frameAt;
    if (order == Order::ResampleThenVocoder) {
        // Hs inputs become Ha: the pitch rises by the ratio and the hop shortens.
        m_in.pop(m_hopBuf.data, m_Hs);
        m_invRatio = 1.0f / m_ratio;
        m_pitchRs.process(m_hopBuf.data, frame + N - m_Ha, m_Hs, m_Ha);
    } else {
        m_in.pop(frame + N - m_Ha, m_Ha);
    }

    const int sel = m_phaseSel;
    analyse(sel);
    const float* curPhase = m_phaseAt[sel];
    const float* prevPhase = m_phaseAt[1 - sel];
    const float* mag = m_magAt[sel];
    float* p = m_synth[m_frameSel].data;
    const float* q = m_synth[1 - m_frameSel].data;

    propagate(prevPhase, curPhase, m_config.bins);
    const float* synthMag = m_hook ? m_hook->onSpectrum(*this) : mag;
    if (m_deferred) {
        // Kept for the catch-up; the synthesis buffers stay as the last real hop left them.
        keepDeferredHop(synthMag);
        m_out.push(m_silence.data, m_Ha);
        finishHop(false);
        return;
    }
    m_fft.polar_to_rect(synthMag, m_synthPhaseAt, m_config.bins, m_specRe, m_specIm, m_loose);
    inverseAndCrossfade(m_specRe, m_specIm, p, q);
    continuity(p);
    std::copy(p + m_Hs - 16, p + m_Hs, m_tail.data);

    switch (order) {
    case Order::VocoderThenResample:
        // Hs synthesised samples back to Ha: the duration is restored and the pitch moves.
        m_invRatio = 1.0f / m_ratio;
        m_pitchRs.process(p, m_hopBuf.data, m_Hs, m_Ha);
        m_out.push(m_hopBuf.data, m_Ha);
        break;
    case Order::ResampleThenVocoder:
        m_out.push(p, m_Hs);
        break;
    case Order::VocoderOnly:
        m_out.push(p, m_Ha);
        break;
    }
    finishHop(true);
}

void Engine::finishHop(bool synthesised)
{
    const Order order = m_config.order;
    if (synthesised)
        m_frameSel ^= 1;
    m_phaseSel ^= 1;
    m_frameAt += m_Ha;
    if (m_frameAt + N > m_frame.count) {
        std::memmove(m_frame.data, m_frame.data + m_frameAt, sizeof(float) * size_t(N - m_Ha));
        m_frameAt = 0;
    }

    if (order == Order::ResampleThenVocoder)
        updatePitchShiftStatus();
}

} // namespace pv
