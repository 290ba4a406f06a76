/*
 * Produces a chirping echo: a delay line is read with interpolation, sent through a cascade of
 * all-pass sections, filtered, added to the conditioned input and written back to the line.
 * loopFront, runSections and loopBack must run in that order on each block, since they hand the
 * signal on through m_B and m_D and share m_write; the block's chirp ends up in m_C. Around the
 * core, wrapperProcess cuts host audio into chunks: wrapIn saves the dry signal and converts to
 * the internal rate, core_process works on blocks of at most kCoreBlock, and wrapOut converts back
 * and mixes. The Pair forms take two engines through the same stages side by side.
 */
#include "dsp/effects/reverb/SpringChirpCore.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/effects/reverb/SpringAntiAliasTables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <type_traits>

// ---- tables ----
const float SpringChirpCore::kAllPass[kSections][2] = {
    {-1.400534f, 0.66343468f},   {-1.327643f, 0.63936174f},   {-1.2533057f, 0.61690879f},  {-1.3860518f, 0.78816646f},
    {-1.1776851f, 0.5960418f},   {-1.3099793f, 0.77533174f},  {-1.1009291f, 0.57672739f},  {-1.2312139f, 0.76331854f},
    {-1.0231713f, 0.55893338f},  {-1.1499753f, 0.75213552f},  {-1.1995287f, 0.82763654f},  {-0.94453263f, 0.54262882f},
    {-1.0664766f, 0.74178994f},  {-1.1144363f, 0.82011878f},  {-1.140071f, 0.8619858f},    {-0.86512244f, 0.52778453f},
    {-0.98092437f, 0.73228776f}, {-1.026736f, 0.81318998f},   {-1.0512848f, 0.85654259f},  {-0.78503972f, 0.51437306f},
    {-0.89351898f, 0.72363383f}, {-0.93666261f, 0.80685961f}, {-0.95983547f, 0.85156101f}, {-0.97429788f, 0.87945956f},
    {-0.70437449f, 0.50236923f}, {-0.80445486f, 0.71583194f}, {-0.8444491f, 0.80113614f},  {-0.8659755f, 0.84705007f},
    {-0.8794263f, 0.87573951f},  {-0.88862807f, 0.89536607f}, {-0.62320834f, 0.49174991f}, {-0.71392095f, 0.70888519f},
    {-0.7503261f, 0.79602683f},  {-0.76995742f, 0.84301764f}, {-0.78223717f, 0.87241119f}, {-0.79064363f, 0.89253336f},
    {-0.79675972f, 0.90717316f}, {-0.80140924f, 0.91830254f}, {-0.54161602f, 0.48249435f}, {-0.62210125f, 0.70279598f},
    {-0.65452236f, 0.79153806f}, {-0.67203403f, 0.83947051f}, {-0.68299818f, 0.86948121f}, {-0.69050854f, 0.89003831f},
    {-0.69597501f, 0.90500098f}, {-0.70013201f, 0.91637933f}, {-0.70339972f, 0.92532361f}, {-0.70603591f, 0.93253934f},
    {-0.70820755f, 0.93848354f}, {-0.71002752f, 0.94346499f}, {-0.71157473f, 0.94770008f}, {-0.71290636f, 0.95134491f},
};

// The weight sits at the front, with the largest tap, 0.317483, at index 5, so the main peak
// leaves about 5 samples late; a symmetric filter of 64 taps would lag by 31.5.
const float SpringChirpCore::kLowPassFIR[kLowPassTaps] = {
    0.00613501f,   0.03259f,      0.100754f,     0.20747f,      0.304554f,    0.317483f,     0.206259f,     0.018103f,
    -0.13049f,     -0.144917f,    -0.0379667f,   0.0791226f,    0.100219f,    0.0220514f,    -0.0631213f,   -0.0694712f,
    -0.00356147f,  0.0544441f,    0.0448627f,    -0.0108885f,   -0.0451007f,  -0.0243137f,   0.0192613f,    0.0337104f,
    0.00831554f,   -0.0214027f,   -0.0215475f,   0.0022738f,    0.0185952f,   0.0106832f,    -0.0073802f,   -0.0130462f,
    -0.00277f,     0.00829346f,   0.00802062f,   2.42386e-4f,   -0.00426586f, -0.00248905f,  -1.48038e-4f,  -0.00124112f,
    -0.00269135f,  -4.61251e-4f,  0.00345018f,   0.00362806f,   -7.57928e-4f, -0.00432856f,  -0.00257137f,  0.00220086f,
    0.0039838f,    8.40703e-4f,   -0.00296905f,  -0.00278919f,  6.82453e-4f,  0.00285588f,   0.00131577f,   -0.00154207f,
    -0.00209856f,  -7.01122e-5f,  0.00167691f,   0.00110698f,   -6.68875e-4f, -0.00129409f,  -2.46364e-4f,  8.74533e-4f,
};

// ---- engine ----
SpringChirpCore::SpringChirpCore(float wetFactor, bool inputGain, bool mix)
    : m_W(wetFactor), m_useInputGain(inputGain), m_useMix(mix) {
    // The lowest host rate gives the most internal samples per host sample, three times as many at
    // 32000 as at 96000, so sizing for 32000 covers the whole range that engineRateRatio lets
    // through.
    const int maxInternal = RateBridge::maxInternal(32000.f, kInternalRate);
    for (auto* v : {&m_A, &m_B, &m_C}) v->assign(size_t(kCoreBlock), 0.f);
    // The extra kSections - 1 places hold the taps that loopTaps reads ahead of the block, on top
    // of the block's own.
    m_D.assign(size_t(kCoreBlock + kSections - 1), 0.f);
    for (auto* v : {&m_dry, &m_gained, &m_wet}) v->assign(size_t(reverb::kChunk), 0.f);
    m_coreIn.assign(size_t(maxInternal), 0.f);
    m_coreOut.assign(size_t(maxInternal), 0.f);
    m_line.assign(size_t(kLineLength), 0.f);
    m_chirpLP.SetFIRLength(kLowPassTaps);
    m_chirpLP.SetFIRCoef(kLowPassFIR);
}

SpringChirpCore::~SpringChirpCore() = default;

void SpringChirpCore::engineRateRatio() {
    m_ratio = LibCommon::sampleRate / kInternalRate;
    // The internal buffers hold what the lowest supported rate produces.
    m_bridge.setTabulated(true);
    // The lower clamp has to agree with the rate the constructor sized m_coreIn and m_coreOut for;
    // a lower one would yield more internal samples per chunk than they hold.
    m_bridge.setRates(std::clamp(LibCommon::sampleRate, 32000.f, 96000.f), kInternalRate);
}

void SpringChirpCore::engineDesignFilters() {
    m_loopHP.setHPF(atInternal(200.f));
    m_loopPK.setPK(-9.f, atInternal(3600.f), 1.f);
    m_chirpShelf.setLS(-12.f, atInternal(1400.f), 4.f);
    m_chirpPK.setPK(-9.f, atInternal(4000.f), 3.f);
    m_write = 0;
    m_inShelf.setLS(-12.f, atInternal(2600.f), 4.f);
    m_inHP.setHP(0.f, atInternal(40.f), 0.7f);
    m_chirpLP.SetFIRLength(kLowPassTaps);
    m_chirpLP.SetFIRCoef(kLowPassFIR);
    m_sections.clearHistory();
    for (int k = 0; k < kSections; ++k) {
        // The numerator is the denominator in reverse order, which makes each section all-pass:
        // level stays the same at every frequency and only the delay varies. For the first pair
        // the gain at 0 Hz is (0.66343468 - 1.400534 + 1) / (1 - 1.400534 + 0.66343468) = 1.
        // Changing one coefficient without its mirror would colour the loop and alter its decay.
        const float a1 = kAllPass[k][0], a2 = kAllPass[k][1];
        m_sections.setCoeffs(k, a2, a1, 1.f, a1, a2);
    }
}

void SpringChirpCore::engineAntiAlias() {
    const float fs = LibCommon::sampleRate;
    const float* table = nullptr;
    int taps = 0;
    // 32000 Hz has a table of its own, designed like the others.
    if (fs == 32000.f) table = spring_aa::kTable32000, taps = 128;
    else if (fs == 44100.f) table = spring_aa::kTable44100, taps = 128;
    else if (fs == 48000.f) table = spring_aa::kTable48000, taps = 192;
    else if (fs == 88200.f) table = spring_aa::kTable88200, taps = 256;
    else if (fs == 96000.f) table = spring_aa::kTable96000, taps = 512;
    // Rates are matched exactly, which is sound for these whole numbers because float holds them
    // without rounding. At any other rate both filters stay as they are, and wrapIn and wrapOut
    // skip a filter whose length is 0.
    if (!table) return;
    for (auto* f : {&m_aaIn, &m_aaOut}) {
        f->SetFIRLength(taps);
        f->SetFIRCoef(table);
    }
}

// Wipes what the engine remembers of the audio, but leaves the gliding delay and the gain
// smoothers where they stand, so the next block starts from silence with the current knob
// positions.
void SpringChirpCore::engineClearSignal() {
    std::fill(m_line.begin(), m_line.end(), 0.f);
    m_write = 0;
    m_aaIn.clearHistory();
    m_aaOut.clearHistory();
    m_chirpLP.clearHistory();
    m_bridge.clear();
    m_inShelf.clearBuffer();
    m_inHP.clearBuffer();
    for (auto* m : {m_inMem, m_inMem + 1, m_chirpMem, m_chirpMem + 1}) m->clear();
    m_sections.clearHistory();
    for (int k = 0; k < kSections; ++k)
        m_sections.setCoeffs(k, kAllPass[k][1], kAllPass[k][0], 1.f, kAllPass[k][0], kAllPass[k][1]);
    m_loopHP.clear();
    // Uses the same 200 Hz corner as engineDesignFilters; the two have to be changed together, or
    // the loop's damping would depend on which ran last.
    m_loopHP.setHPF(atInternal(200.f));
    m_loopPK.clearBuffer();
    m_chirpShelf.clearBuffer();
    m_chirpPK.clearBuffer();
}

namespace {
// One step of the knob smoothers.
inline float smootherStep(float g, float target) { return float(double(g) + double(target - g) * 0.01); }
// The smoother has stopped: a step gives g back bit for bit, so every later step does too and a
// block can use g as a constant.
inline bool smootherHolds(float g, float target) {
    // Comparing bits asks whether the step was lost to rounding, which happens a little short of
    // the target. Just below 1.0 floats lie about 6e-8 apart, so a step under 3e-8 vanishes and g
    // stops some 3e-6 away. Testing g == target instead could leave the slow path running forever.
    return std::bit_cast<std::uint32_t>(smootherStep(g, target)) == std::bit_cast<std::uint32_t>(g);
}

// Two-section chains of C engines (filters f, memories m per engine), in place on x.
template <int C>
inline void chains2(FiltBiquad* const (*f)[2], BiquadLanes::Memory* const (*m)[2], float* const* x, int n) {
    // The template argument 2 is the number of sections per engine; C picks whether one engine or
    // two go through in the same pass.
    if constexpr (C == 2)
        reverb::biquadWave2<2>(f[0], m[0], f[1], m[1], x[0], x[1], n);
    else
        reverb::biquadWave1<2>(f[0], m[0], x[0], n);
}

// FiltBiquad::tick with the state in locals.
struct TickRun {
    float b0, b1, b2, a1, a2;
    // The two state values are doubles while the coefficients are floats. Products with x are
    // formed in float and widened afterwards, and the paired loop in loopBack repeats that same
    // mix, so a change of precision here has to be made there too.
    double s1, s2;
    explicit TickRun(const FiltBiquad& f)
        : b0(f.getB0()), b1(f.getB1()), b2(f.getB2()), a1(f.getA1()), a2(f.getA2()), s1(f.run().y1),
          s2(f.run().y2) {}
    float operator()(float x) {
        // y is rounded to float before it feeds s1 and s2. s1 must be updated before s2, because
        // it needs the s2 of the previous sample.
        const float y = static_cast<float>(static_cast<double>(b0 * x) + s1);
        s1 = s2 + static_cast<double>(b1 * x) - static_cast<double>(a1) * y;
        s2 = static_cast<double>(b2 * x) - static_cast<double>(a2) * y;
        return y;
    }
    void keep(FiltBiquad& f) const {
        // Starts from the filter's present run state and replaces just the two values that moved.
        // Until keep is called the filter itself still holds the state from before the block.
        FiltBiquad::Run r = f.run();
        r.y1 = s1;
        r.y2 = s2;
        f.keep(r);
    }
};
} // namespace

// First stage for C engines: keeps the raw input in m_A, conditions a copy in m_B, and fills m_D
// with delayed, fed-back taps for the cascade. n must not exceed kCoreBlock, the size of m_A and
// m_B.
template <int C>
void SpringChirpCore::loopFront(SpringChirpCore* const* e, const float* const* in, int n) {
    FiltBiquad* f[C][2];
    BiquadLanes::Memory* m[C][2];
    float* B[C];
    for (int c = 0; c < C; ++c) {
        SpringChirpCore& s = *e[c];
        std::memcpy(s.m_A.data(), in[c], sizeof(float) * size_t(n));
        std::memcpy(s.m_B.data(), in[c], sizeof(float) * size_t(n));
        f[c][0] = &s.m_inShelf, f[c][1] = &s.m_inHP;
        m[c][0] = &s.m_inMem[0], m[c][1] = &s.m_inMem[1];
        B[c] = s.m_B.data();
    }
    chains2<C>(f, m, B, n);
    for (int c = 0; c < C; ++c) {
        e[c]->exciteConditioned(B[c], n);
        // The whole block's taps are read here, before loopBack writes any of its samples, so the
        // delay has to be longer than the block; otherwise the taps would pick up stale line
        // contents.
        e[c]->loopTaps(n);
    }
}

namespace {
// loopTaps' reads at a held delay, eight taps at a time with AVX2 (each lane the plain loop's
// arithmetic); takes all count taps (the last few masked) and moves w on past them.
__attribute__((target("avx2"))) int heldTapsWide(const float* line, float* D, int count, int& w, float cur, float fb) {
    constexpr int L = SpringChirpCore::kLineLength;
    const __m256 vCur = _mm256_set1_ps(cur), vL = _mm256_set1_ps(float(L)), vFb = _mm256_set1_ps(fb);
    const __m256 one = _mm256_set1_ps(1.f), zero = _mm256_setzero_ps();
    const __m256i top = _mm256_set1_epi32(L - 1), len = _mm256_set1_epi32(L), ones = _mm256_set1_epi32(1);
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Lane j writes at w + j, past the line's end from its start again.
    __m256i wv = _mm256_add_epi32(_mm256_set1_epi32(w), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // The comparison gives an all-ones mask, so L is subtracted just in the lanes that ran past
    // the end. With w = L - 3 the lanes become L-3, L-2, L-1, 0, 1, 2, 3, 4.
    wv = _mm256_sub_epi32(wv, _mm256_and_si256(_mm256_cmpgt_epi32(wv, top), len));
    // The taps of the eight write positions in wv, fed back.
    const auto taps = [&](__m256i at) __attribute__((target("avx2"), always_inline)) {
        __m256 p = _mm256_sub_ps(_mm256_cvtepi32_ps(at), vCur);
        __m256 up = _mm256_add_ps(p, vL);
        // Adding L to a tiny negative position can round up to L itself, one past the last sample,
        // so such lanes are set to 0. The blend below then takes the wrapped value just where p
        // was negative, as the scalar loop in loopTaps does.
        up = _mm256_andnot_ps(_mm256_cmp_ps(up, vL, _CMP_GE_OQ), up);
        p = _mm256_blendv_ps(p, up, _mm256_cmp_ps(p, zero, _CMP_LT_OQ));
        __m256i k = _mm256_cvttps_epi32(p);
        const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(k));
        k = _mm256_andnot_si256(_mm256_cmpgt_epi32(k, top), k);
        __m256i k1 = _mm256_add_epi32(k, ones);
        k1 = _mm256_andnot_si256(_mm256_cmpgt_epi32(k1, top), k1);
        // Eight taps in a row of the line (no wrap between them) are two loads, not two gathers.
        const __m256i row = _mm256_add_epi32(_mm256_set1_epi32(_mm256_cvtsi256_si32(k)), steps);
        // XOR leaves zero where an index equals the expected one, so off is all zero only if k
        // runs k0 to k0 + 7 and k1 runs k0 + 1 to k0 + 8. In that case the second load ends at k0
        // + 8, which k1 has already shown to be inside the line. A wrap or uneven rounding between
        // lanes falls through to the gathers.
        const __m256i off = _mm256_or_si256(_mm256_xor_si256(k, row), _mm256_xor_si256(k1, _mm256_add_epi32(row, ones)));
        __m256 a, b;
        if (_mm256_testz_si256(off, off)) {
            const float* at0 = line + _mm256_cvtsi256_si32(k);
            a = _mm256_loadu_ps(at0), b = _mm256_loadu_ps(at0 + 1);
        } else {
            a = _mm256_i32gather_ps(line, k, 4), b = _mm256_i32gather_ps(line, k1, 4);
        }
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), a), _mm256_mul_ps(f, b));
        return _mm256_mul_ps(y, vFb);
    };
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm256_storeu_ps(D + i, taps(wv));
        wv = _mm256_add_epi32(wv, _mm256_set1_epi32(8));
        wv = _mm256_sub_epi32(wv, _mm256_and_si256(_mm256_cmpgt_epi32(wv, top), len));
    }
    if (i < count) {
        // The last few taps (a short host block leaves fewer than eight) as one masked vector:
        // the lanes past count read inside the line and store nothing.
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_ps(D + i, keep, taps(wv));
        i = count;
    }
    w = (w + i) % L;
    return i;
}
} // namespace

// Fills m_D with n taps of the delay line, scaled by the feedback, while the delay glides towards
// its target. In the plain mode tap i belongs to sample i of this block. In the read-ahead modes
// the taps belong to samples up to kSections - 1 later, so the cascade can be given input for
// later samples in advance.
void SpringChirpCore::loopTaps(int n) {
    float* D = m_D.data();
    const float L = float(kLineLength);
    const float* line = m_line.data();
    const float fb = m_feedback;
    const float target = m_targetDelay;
    const bool stream = streams() && n > 0;
    // Taps read ahead in an earlier block carry that block's feedback and delay target, so a
    // change in either makes them wrong. This has to happen before lead() is asked below, since
    // the answer decides how many taps are read again.
    if (stream && m_sections.primed() &&
        (std::bit_cast<std::uint32_t>(fb) != std::bit_cast<std::uint32_t>(m_aheadFeedback) ||
         std::bit_cast<std::uint32_t>(target) != std::bit_cast<std::uint32_t>(m_aheadTarget)))
        m_sections.rewind(); // the taps read ahead are not this block's
    int w = m_write, count = n;
    float cur = m_curDelay;
    if ((m_aheadCascade || stream) && n > 0) {
        // The taps kSections - 1 samples on (read at least 970 samples back, so written before
        // this block), after the filling call's own.
        const int lead = m_sections.lead();
        count = n + lead;
        // With 52 sections and a block of 32, lead 0 means 32 taps go to D[51] to D[82], for write
        // positions 51 samples on. With lead 51 the offset is 0 and 83 taps are read from the
        // current position, the first 51 being those an earlier block would have supplied.
        D += kSections - 1 - lead;
        w += kSections - 1 - lead;
        if (w >= kLineLength) w -= kLineLength;
        // m_curDelay stands at the last sample of the previous block, but the taps were read
        // further than that. Continuing from m_aheadCur keeps the glide from repeating kSections -
        // 1 steps.
        if (stream && !lead) cur = m_aheadCur;
        // A filling call starts the glide again from m_curDelay, so older ring entries no longer
        // vouch for a constant delay and the count of held taps starts over.
        if (stream && lead) m_heldTaps = 0;
    }
    // The glide in locals (the stores to D would otherwise reload it every sample). One that a
    // step leaves on the same bits stays there: the block then reads with a constant delay, off
    // the glide's chain from one sample to the next.
    const float next = cur + (target - cur) * 0.01f;
    // Around a delay of 1000 samples floats lie about 6.1e-5 apart, so the glide halts once the
    // target is within about 0.003 of a sample.
    const bool holds = std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(cur);
    const auto taps = [&](auto record) {
        int i = 0;
        // The wide version handles all count taps and returns count, which leaves nothing for the
        // scalar loop; without it i stays 0 and the scalar loop does them all.
        if (holds && reverb::kCascadeWide) i = heldTapsWide(line, D, count, w, cur, fb);
        for (; i < count; ++i) {
            if (!holds) {
                cur = cur + (target - cur) * 0.01f;
                // The tag type settles at compile time whether the glide is recorded, so the plain
                // mode pays nothing for it. The unsigned counter may overflow harmlessly, because
                // 64 divides its range.
                if constexpr (decltype(record)::value) m_curRing[(m_taps + std::uint32_t(i)) & 63] = cur;
            }
            // Example: w = 10 and cur = 20.25 give p = -10.25, which wraps to L - 10.25. Then k =
            // L - 11 and f = 0.75, so the tap is a quarter of line[L - 11] plus three quarters of
            // line[L - 10]. L is added just once, so the delay must not exceed the line length.
            float p = float(w) - cur;
            if (++w >= kLineLength) w = 0;
            if (p < 0.f) {
                p += L;
                // A p such as -1e-6 plus L rounds to L in float, which would index one past the
                // end.
                if (p >= L) p = 0.f;
            }
            // p is never negative here, so truncation is the floor.
            int k = int(p);
            const float f = p - float(k);
            if (k >= kLineLength) k = 0;
            int k1 = k + 1;
            // When k is the last sample, its right-hand neighbour is the first, since the line is
            // circular.
            if (k1 >= kLineLength) k1 = 0;
            D[i] = ((1.f - f) * line[k] + f * line[k1]) * fb;
        }
    };
    if (!stream) {
        taps(std::false_type{});
        m_curDelay = cur;
        return;
    }
    taps(std::true_type{});
    if (!holds)
        m_heldTaps = 0;
    else if (m_heldTaps < 64) {
        // While the delay holds, the ring only needs writing until all 64 entries equal cur. After
        // that m_heldTaps has reached 64 and further held blocks skip the loop, though m_taps
        // still advances so that later writes land in the right place.
        for (int i = 0; i < count && i < 64; ++i) m_curRing[(m_taps + std::uint32_t(i)) & 63] = cur;
        m_heldTaps += count;
    }
    m_taps += std::uint32_t(count);
    m_aheadCur = cur, m_aheadFeedback = fb, m_aheadTarget = target;
    // The plain form's glide stands at the block's last sample, kSections - 1 taps back.
    m_curDelay = m_curRing[(m_taps - kSections) & 63];
}

// Last stage: takes the cascade's output from the front of m_D, filters it, adds the conditioned
// input from m_B, writes the sum to the delay line and shapes a copy of it in m_C as the chirp.
// The line receives the sum before the low-pass and the chirp filters, so those affect what is
// heard but not what circulates.
template <int C>
void SpringChirpCore::loopBack(SpringChirpCore* const* e, int n) {
    // Each engine's loop filters and write position in locals of their own.
    struct Lane {
        FiltOnePole::HpRun hp;
        TickRun pk;
        const float* B;
        float* chirp;
        const float* D;
        float* line;
        int w;
    };
    const auto lane = [&](SpringChirpCore& s) {
        return Lane{s.m_loopHP.hpRun(), TickRun(s.m_loopPK), s.m_B.data(), s.m_C.data(), s.m_D.data(),
                    s.m_line.data(), s.m_write};
    };
    // With C = 1 both lanes are copies of engine 0. lB is then neither advanced nor written back,
    // because the loop at the end uses lA for c = 0.
    Lane lA = lane(*e[0]), lB = lane(*e[C - 1]);
    const auto step = [](Lane& l, int i) {
        const float x = l.pk(l.hp(l.D[i]));
        // Values too small to matter become exact zeros, so a dying tail does not circulate in the
        // line as ever smaller, slow denormal numbers.
        const float v = reverb::flush(l.B[i] + x);
        l.line[l.w] = v;
        l.chirp[i] = v;
        if (++l.w >= kLineLength) l.w = 0;
    };
    if constexpr (C == 2) {
        // Both engines' loop filters in the two low lanes of one register, each lane step()'s
        // float and double operations.
        const auto two = [](float a, float b) { return _mm_setr_ps(a, b, 0.f, 0.f); };
        const __m128 hc = two(lA.hp.c, lB.hp.c);
        __m128 hx = two(lA.hp.x, lB.hp.x), hy = two(lA.hp.y, lB.hp.y);
        const __m128 b0 = two(lA.pk.b0, lB.pk.b0), b1 = two(lA.pk.b1, lB.pk.b1), b2 = two(lA.pk.b2, lB.pk.b2);
        const __m128d a1 = _mm_setr_pd(lA.pk.a1, lB.pk.a1), a2 = _mm_setr_pd(lA.pk.a2, lB.pk.a2);
        __m128d s1 = _mm_setr_pd(lA.pk.s1, lB.pk.s1), s2 = _mm_setr_pd(lA.pk.s2, lB.pk.s2);
        const __m128 tiny = _mm_set1_ps(1e-30f), mag = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (int i = 0; i < n; ++i) {
            const __m128 d = _mm_unpacklo_ps(_mm_load_ss(lA.D + i), _mm_load_ss(lB.D + i));
            // One-pole high-pass, y = c * (y + x - previous x). The order of the addition and
            // subtraction affects rounding and should stay as it is for the paired and single
            // forms to agree.
            hy = _mm_mul_ps(hc, _mm_sub_ps(_mm_add_ps(hy, d), hx));
            hx = d;
            const __m128 y = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, hy)), s1));
            const __m128d yd = _mm_cvtps_pd(y);
            // s1 takes the old s2, so these two lines cannot be swapped. yd is y after rounding to
            // float, as in TickRun.
            s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, hy))), _mm_mul_pd(a1, yd));
            s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, hy)), _mm_mul_pd(a2, yd));
            __m128 v = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(lA.B + i), _mm_load_ss(lB.B + i)), y);
            v = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(v, mag), tiny), v); // reverb::flush
            const float va = _mm_cvtss_f32(v), vb = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
            lA.line[lA.w] = va;
            lA.chirp[i] = va;
            lB.line[lB.w] = vb;
            lB.chirp[i] = vb;
            if (++lA.w >= kLineLength) lA.w = 0;
            if (++lB.w >= kLineLength) lB.w = 0;
        }
        const auto hi = [](__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); };
        const auto hid = [](__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); };
        lA.hp.x = _mm_cvtss_f32(hx), lB.hp.x = hi(hx), lA.hp.y = _mm_cvtss_f32(hy), lB.hp.y = hi(hy);
        lA.pk.s1 = _mm_cvtsd_f64(s1), lB.pk.s1 = hid(s1), lA.pk.s2 = _mm_cvtsd_f64(s2), lB.pk.s2 = hid(s2);
    } else {
        for (int i = 0; i < n; ++i) step(lA, i);
    }
    FiltBiquad* f[C][2];
    BiquadLanes::Memory* m[C][2];
    float* out[C];
    for (int c = 0; c < C; ++c) {
        SpringChirpCore& s = *e[c];
        const Lane& l = c == 0 ? lA : lB;
        // The lanes worked on copies, so filter states and write position must go back to the
        // engine here or the next block would restart from old values.
        s.m_loopHP.keep(l.hp);
        l.pk.keep(s.m_loopPK);
        s.m_write = l.w;
        s.m_chirpLP.Process(l.chirp, l.chirp, n);
        f[c][0] = &s.m_chirpShelf, f[c][1] = &s.m_chirpPK;
        m[c][0] = &s.m_chirpMem[0], m[c][1] = &s.m_chirpMem[1];
        out[c] = l.chirp;
    }
    chains2<C>(f, m, out, n);
}

// The form chosen must match the layout loopTaps gave m_D: both read-ahead forms expect taps
// beyond the block, while the plain one expects n taps from the start.
void SpringChirpCore::runSections(int n) {
    if (m_aheadCascade)
        m_sections.processAhead(m_D.data(), n);
    else if (streams())
        m_sections.processStream(m_D.data(), n);
    else
        m_sections.process(m_D.data(), n);
}

void SpringChirpCore::chirpLoop(const float* in, int n) {
    SpringChirpCore* const e[1] = {this};
    const float* const x[1] = {in};
    loopFront<1>(e, x, n);
    runSections(n);
    loopBack<1>(e, n);
}

void SpringChirpCore::chirpLoopPair(SpringChirpCore& a, SpringChirpCore& b, const float* inA, const float* inB,
                                    int n) {
    SpringChirpCore* const e[2] = {&a, &b};
    const float* const x[2] = {inA, inB};
    loopFront<2>(e, x, n);
    using Cascade = decltype(a.m_sections);
    // The paired cascades serve two engines in the same mode. If the modes differ, each engine
    // runs its own cascade, while the stages before and after remain paired.
    if (a.m_aheadCascade && b.m_aheadCascade)
        Cascade::processAheadPair(a.m_sections, b.m_sections, a.m_D.data(), b.m_D.data(), n);
    else if (a.streams() && b.streams())
        Cascade::processStreamPair(a.m_sections, b.m_sections, a.m_D.data(), b.m_D.data(), n);
    else if (!a.m_aheadCascade && !b.m_aheadCascade && !a.streams() && !b.streams())
        Cascade::processPair(a.m_sections, b.m_sections, a.m_D.data(), b.m_D.data(), n);
    else
        a.runSections(n), b.runSections(n);
    loopBack<2>(e, n);
}

void SpringChirpCore::runCore(const float* in, float* out, int m) {
    for (int pos = 0; pos < m; pos += kCoreBlock) {
        // The core's work buffers hold kCoreBlock samples, so longer runs are split: m =
        // kCoreBlock + 5 gives one full block and one of 5. With m = 0 nothing runs.
        const int len = std::min(kCoreBlock, m - pos);
        core_process(const_cast<float*>(in) + pos, out + pos, len);
    }
}

// Keeps the untouched input in m_dry, then band-limits, applies the input gain and converts to the
// internal rate. Returns the number of internal samples, which can differ from one chunk to the
// next and must be passed on to wrapOut. n may be at most reverb::kChunk.
int SpringChirpCore::wrapIn(const float* x, int n) {
    float* dry = m_dry.data();
    float* g = m_gained.data();
    std::memcpy(dry, x, sizeof(float) * size_t(n));
    if (m_aaIn.getLength() > 0)
        m_aaIn.Process(x, g, n);
    else
        std::memcpy(g, x, sizeof(float) * size_t(n));
    if (m_useInputGain) {
        // Once the smoother holds, each further step would return the same bits, so multiplying by
        // one constant gives what the per-sample loop would and m_inGain needs no update.
        if (smootherHolds(m_inGain, m_inGainTarget)) {
            const float k = m_inGain;
            const reverb::V4 kv = {k, k, k, k};
            int i = 0;
            for (; i + 4 <= n; i += 4) reverb::store4(g + i, reverb::load4(g + i) * kv);
            for (; i < n; ++i) g[i] *= k;
        } else
            for (int i = 0; i < n; ++i) {
                m_inGain = smootherStep(m_inGain, m_inGainTarget);
                g[i] *= m_inGain;
            }
    }
    return m_bridge.down(g, n, m_coreIn.data());
}

void SpringChirpCore::wrapOut(float* y, int n, int m) {
    const float* dry = m_dry.data();
    float* wet = m_wet.data();
    m_bridge.up(m_coreOut.data(), m, wet, n);
    if (m_aaOut.getLength() > 0) m_aaOut.Process(wet, wet, n);
    // Without the mix the output is the wet signal alone; neither the dry copy nor m_W plays a
    // part.
    if (!m_useMix) {
        std::memcpy(y, wet, sizeof(float) * size_t(n));
        return;
    }
    // Both smoothers must have stopped, as the fast sum takes constants for both gains. Forming
    // m_wetGain * m_W first matches the slow loop, where the product is also evaluated left to
    // right.
    if (smootherHolds(m_wetGain, m_wetTarget) && smootherHolds(m_dryGain, m_dryTarget)) {
        const float d = m_dryGain, w = m_wetGain * m_W;
        reverb::flushedSum(d, dry, w, wet, y, n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        m_wetGain = smootherStep(m_wetGain, m_wetTarget);
        m_dryGain = smootherStep(m_dryGain, m_dryTarget);
        y[i] = reverb::flush(m_dryGain * dry[i] + m_wetGain * m_W * wet[i]);
    }
}

void SpringChirpCore::wrapperProcess(const float* in, float* out, int frames) {
    for (int pos = 0; pos < frames; pos += reverb::kChunk) {
        const int n = std::min(reverb::kChunk, frames - pos);
        // The dry copy is taken first: in may equal out.
        const int m = wrapIn(in + pos, n);
        runCore(m_coreIn.data(), m_coreOut.data(), m);
        wrapOut(out + pos, n, m);
    }
}

void SpringChirpCore::wrapperProcessPair(SpringChirpCore& a, SpringChirpCore& b, const float* inA, float* outA,
                                         const float* inB, float* outB, int frames) {
    for (int pos = 0; pos < frames; pos += reverb::kChunk) {
        const int n = std::min(reverb::kChunk, frames - pos);
        // Both inputs are read before either output is written, so outA may be the same buffer as
        // inB.
        const int ma = a.wrapIn(inA + pos, n);
        const int mb = b.wrapIn(inB + pos, n);
        // The paired core takes one length for both engines, so it needs equal counts. If one
        // bridge delivers 23 samples and the other 24, the engines run separately and each passes
        // its own count to wrapOut.
        if (ma == mb) {
            for (int at = 0; at < ma; at += kCoreBlock) {
                const int len = std::min(kCoreBlock, ma - at);
                a.core_processPair(b, a.m_coreIn.data() + at, a.m_coreOut.data() + at, b.m_coreIn.data() + at,
                                   b.m_coreOut.data() + at, len);
            }
        } else {
            // The bridges stand at different phases: each core on its own count.
            a.runCore(a.m_coreIn.data(), a.m_coreOut.data(), ma);
            b.runCore(b.m_coreIn.data(), b.m_coreOut.data(), mb);
        }
        a.wrapOut(outA + pos, n, ma);
        b.wrapOut(outB + pos, n, mb);
    }
}
