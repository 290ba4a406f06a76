#include "dsp/blocks/delay/CrystalDelayCore.h"

#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <type_traits>

namespace {
constexpr float kMaxFeedback = 0.99f;
}

CrystalDelayCore::CrystalDelayCore()
{
    line.resizeTo(int(kMaxRate * kLineSeconds) + 1);
    designFilters();
}

void CrystalDelayCore::designFilters()
{
    dcBlock.clear();
    dcBlock.DCBlockSetFc(30.f);
    fbLowPass.clear();
    fbLowPass.setLPF(6000.f);
    lp.clearBuffer();
    hp.clearBuffer();
    lp.setLP(0.f, lpFreq, 0.7f);
    hp.setHP(0.f, hpFreq, 0.7f);
}

void CrystalDelayCore::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.f)
        return;
    sampleRate = rate;
    // The line never shrinks below its 44.1 kHz length; above 96 kHz it stays at the capacity.
    if (rate > 44100.f)
        lineLength = std::min(int(std::min(rate, kMaxRate) * kLineSeconds), line.count);
    line.clear();
    lpOn = hpOn = false;
    lpFreq = 12000.f;
    hpFreq = 1300.f;
    designFilters();
}

void CrystalDelayCore::setSemitone(float st)
{
    if (!std::isfinite(st))
        return;
    semitone = std::clamp(st, -48.f, 48.f);
    ratio = std::pow(2.f, semitone / 12.f);
}

void CrystalDelayCore::setFeedback(float fb)
{
    if (std::isfinite(fb))
        feedback = std::clamp(fb, -kMaxFeedback, kMaxFeedback);
}

void CrystalDelayCore::setDelayTime(float seconds)
{
    if (std::isfinite(seconds))
        delayTime = std::max(seconds, 0.f);
}

void CrystalDelayCore::setSliceTime(float seconds)
{
    if (std::isfinite(seconds))
        sliceTime = std::max(seconds, 0.f);
}

void CrystalDelayCore::setDryLevel(float v)
{
    if (std::isfinite(v))
        dryLevel = v;
}

void CrystalDelayCore::setWetLevel(float v)
{
    if (std::isfinite(v))
        wetLevel = v;
}

void CrystalDelayCore::setFeedbackLowPassFilt(int on, float freq)
{
    lpOn = on != 0;
    if (std::isfinite(freq) && freq > 0.f)
        lpFreq = freq;
    lp.setLP(0.f, lpFreq, 0.7f);
}

void CrystalDelayCore::setFeedbackHighPassFilt(int on, float freq)
{
    hpOn = on != 0;
    if (std::isfinite(freq) && freq > 0.f)
        hpFreq = freq;
    hp.setHP(0.f, hpFreq, 0.7f);
}

void CrystalDelayCore::reset()
{
    line.clear();
    writeIndex = 0;
    smoothDelay = 0.f;
    countdown = 0.f;
    readPos = 0.f;
    prevReadPos = 0.f;
    y = 0.f;
    fadeSample = 0.f;
    sinceStart = 0.f;
    designFilters(); // zeroes the filter memories as well
}

namespace {
// Linear read of the line at pos, wrapped into [0, L) (anything unusable reads sample 0).
__attribute__((always_inline)) inline float readLine(const float* buf, int length, float L, float pos)
{
    if (!(pos >= 0.f && pos < L)) { // also catches NaN
        pos = std::fmod(pos, L);
        if (pos < 0.f)
            pos += L;
        if (!(pos >= 0.f && pos < L))
            pos = 0.f;
    }
    const int i = int(pos);
    if (i >= length)
        return buf[0];
    const float f = pos - float(i);
    const int j = i + 1 == length ? 0 : i + 1;
    return buf[i] + f * (buf[j] - buf[i]);
}
// readLine at a position known to lie in [0, L - 1).
template <bool Fused> __attribute__((always_inline)) inline float readInside(const float* buf, float pos)
{
    const int i = int(pos);
    const float f = pos - float(i);
    return Fused ? std::fma(f, buf[i + 1] - buf[i], buf[i]) : buf[i] + f * (buf[i + 1] - buf[i]);
}

// How many samples a read position p rising by rt > 0 a sample stays where readInside serves
// (and its last sum below L): p + k (rt + 2^-5) < L - 1 for k up to the count. 0 when p is
// negative, NaN or too near the end.
__attribute__((always_inline)) inline int samplesInside(float p, float rt, float L)
{
    if (!(p >= 0.f) || !(rt > 0.f))
        return 0;
    const double k = (double(L) - 2.0 - double(p)) / (double(rt) + 0.03125);
    return k >= 1.0 ? int(std::min(k, 65536.0)) - 1 : 0;
}
} // namespace

void CrystalDelayCore::limitTimes()
{
    // The slice start reaches back 2 x (slice + delay) samples: keep that inside the line.
    const float room = float(lineLength) - 4.f;
    sliceLength = std::max(1.f, std::min(sampleRate * sliceTime, room * 0.5f));
    targetDelay = float(2.0 * double(delayTime) * double(sampleRate));
    targetDelay = std::min(targetDelay, std::max(0.f, room - 2.f * sliceLength));
}

static const bool g_fma = lanes::hasAvx2Fma();

void CrystalDelayCore::process(float* in, float* out, int n)
{
    if (fusedRounding && g_fma)
        processFused(in, out, n);
    else
        processOf<false>(in, out, n);
}

// The fused form's std::fma calls become single instructions here.
__attribute__((target("fma"), flatten)) void CrystalDelayCore::processFused(float* in, float* out, int n)
{
    processOf<true>(in, out, n);
}

template <bool Fused> __attribute__((always_inline)) inline void CrystalDelayCore::processOf(float* in, float* out, int n)
{
    if (n <= 0)
        return;
    limitTimes();
    // The DC blocker (y = x - x1 + dcR y1, as DCBlockProcess runs it over in) inside the loop, so
    // its recursion overlaps the loop's work; its memories go in and out through an HpRun.
    const FiltOnePole::HpRun dc = dcBlock.hpRun();
    const float dcR = dcBlock.getDcR();
    float dcX = dc.x, dcY = dc.y;
    const int length = lineLength;
    const float L = float(length);
    float* buf = line.data;
    // The loop's state in locals (the line's stores could otherwise alias it), the feedback
    // low-pass's recursion among them: y = b0 x - a1 y1, as its process computes it.
    const float lpB0 = fbLowPass.getB0(), lpA1 = fbLowPass.getA1();
    float lpY = fbLowPass.getState();
    const float target = targetDelay, fb = feedback, rt = ratio, dry = dryLevel, wetGain = wetLevel;
    const float slice = sliceLength, rate = sampleRate;
    float smooth = smoothDelay, cd = countdown, rp = readPos, prp = prevReadPos, xfade = crossfadeLength;
    float since = sinceStart, fade = fadeSample, yy = y;
    int w = writeIndex;
    // Once the delay has reached its target every step leaves it there (any zero's sign
    // included: the step ends on the target itself), so a settled block skips the glide.
    const bool settled = smooth == target;
    if (settled)
        smooth = target;
    // The loop once for each case of the glide and the optional filters, so neither is tested
    // per sample (the line's stores could alias the switches).
    const auto run = [&](auto settledCase, auto filteredCase) __attribute__((always_inline)) {
        constexpr bool kSettled = decltype(settledCase)::value;
        constexpr bool kFiltered = decltype(filteredCase)::value;
        // One sample. Fast: inside a run that stays clear of the ends of the line, of the slice
        // restart and of the crossfade's end or start (kFade 1 inside it, 2 past it), which
        // skips those tests and the reads' wraps; the same operations otherwise. Inside the
        // crossfade the gains ug/vg come computed four at a time (see the fading run).
        const auto sample = [&](int s, auto fastCase, auto fadeCase, float ug = 0.f, float vg = 1.f)
                                __attribute__((always_inline)) {
            constexpr bool kFast = decltype(fastCase)::value;
            constexpr int kFade = decltype(fadeCase)::value;
            const float xn = in[s];
            dcY = Fused ? std::fma(dcR, dcY, xn - dcX) : xn - dcX + dcR * dcY;
            dcX = xn;
            in[s] = dcY;
            const float x = dcY;
            if (!kSettled) {
                smooth += (target - smooth) * 0.001f;
                if (std::fabs(target - smooth) < 0.0001f)
                    smooth = target;
            }

            buf[w] = fb * yy + x;
            if (kFast)
                ++w;
            else if (++w >= length)
                w = 0;

            if (!kFast && cd <= 0.f) {
                xfade = std::min(slice * 0.5f, rate * 0.25f);
                prp = rp;
                since = 0.f;
                cd = slice;
                rp = float(w) - 2.f * slice - smooth;
                if (rp < 0.f)
                    rp += L;
            }

            float wet = kFast ? readInside<Fused>(buf, rp) : readLine(buf, length, L, rp);
            wet = Fused ? std::fma(-lpA1, lpY, lpB0 * wet) : lpB0 * wet - lpA1 * lpY;
            lpY = wet;
            if (kFiltered) {
                if (lpOn)
                    wet = lp.tick(wet);
                if (hpOn)
                    wet = hp.tick(wet);
            }
            yy = wet;

            float u = 0.f, v = 1.f;
            if (kFade == 1 || (kFade == 0 && xfade - since > 0.f)) {
                fade = kFast ? readInside<Fused>(buf, prp) : readLine(buf, length, L, prp);
                prp += rt;
                if (!kFast && prp >= L)
                    prp -= L;
                if (kFade == 1) {
                    u = ug;
                    v = vg;
                } else {
                    u = std::max(0.f, (xfade - since) / xfade);
                    v = xfade > 0.f ? std::min(1.f, since / xfade) : 1.f;
                }
            } else {
                // Past the crossfade since >= xfade, so since / xfade rounds to 1 or more (or is
                // NaN), and the clamp gave 1.
                fade = 0.f;
            }
            since += 1.f;
            cd -= 1.f;
            rp += rt;
            if (!kFast && rp >= L)
                rp -= L;

            out[s] = x * dry + (v * yy + u * fade) * wetGain;
        };
        for (int s = 0; s < n;) {
            // A run: ++w stays below the length, and each read position (rising by rt, each sum
            // off by at most 2^-5 below 2^19) stays in [0, L - 1), its last sum below L too.
            int m = std::min(n - s, length - 1 - w);
            if (m > 0)
                m = std::min(m, samplesInside(rp, rt, L));
            const bool fading = xfade - since > 0.f;
            if (fading && m > 0)
                m = std::min(m, samplesInside(prp, rt, L));
            if (!(cd > 0.f) || m <= 0) {
                sample(s++, std::false_type{}, std::integral_constant<int, 0>{});
                continue;
            }
            const int end = s + m;
            if (fading) {
                // Until the run's end, the restart or the crossfade's end. The gains depend only
                // on since and xfade, so they go four samples at a time off the serial chain:
                // since counts whole samples from 0 (exact, below xfade), so since + i is what
                // i steps of += 1 give, and each lane's division and clamp is the scalar's.
                const __m128 xf = _mm_set1_ps(xfade), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
                const __m128 steps = _mm_setr_ps(0.f, 1.f, 2.f, 3.f);
                alignas(16) float ug[4], vg[4];
                // Where all four of a chunk pass the loop's tests (cd > 3 leaves cd - 3 > 0, and
                // since + 3 below xfade every earlier since too), the chunk skips them.
                while (s < end && cd > 0.f && xfade - since > 0.f) {
                    const __m128 at = _mm_add_ps(_mm_set1_ps(since), steps);
                    _mm_store_ps(ug, _mm_max_ps(_mm_div_ps(_mm_sub_ps(xf, at), xf), zero));
                    _mm_store_ps(vg, xfade > 0.f ? _mm_min_ps(_mm_div_ps(at, xf), one) : one);
                    if (s + 4 <= end && cd > 3.f && xfade - (since + 3.f) > 0.f) {
#pragma GCC unroll 4
                        for (int i = 0; i < 4; ++i)
                            sample(s + i, std::true_type{}, std::integral_constant<int, 1>{}, ug[i], vg[i]);
                        s += 4;
                        continue;
                    }
                    for (int i = 0; i < 4 && s < end && cd > 0.f && xfade - since > 0.f; ++i, ++s)
                        sample(s, std::true_type{}, std::integral_constant<int, 1>{}, ug[i], vg[i]);
                }
            } else {
                // Past the crossfade it stays past until the restart (four at a time untested,
                // as in the fading run).
                for (; s + 4 <= end && cd > 3.f; s += 4) {
#pragma GCC unroll 4
                    for (int i = 0; i < 4; ++i)
                        sample(s + i, std::true_type{}, std::integral_constant<int, 2>{});
                }
                for (; s < end && cd > 0.f; ++s)
                    sample(s, std::true_type{}, std::integral_constant<int, 2>{});
            }
        }
    };
    const bool filtered = lpOn || hpOn;
    if (settled)
        filtered ? run(std::true_type{}, std::true_type{}) : run(std::true_type{}, std::false_type{});
    else
        filtered ? run(std::false_type{}, std::true_type{}) : run(std::false_type{}, std::false_type{});
    dcBlock.keep(FiltOnePole::HpRun{dc.c, dcX, dcY});
    fbLowPass.setSmoothState(lpY);
    smoothDelay = smooth;
    countdown = cd;
    readPos = rp;
    prevReadPos = prp;
    crossfadeLength = xfade;
    sinceStart = since;
    fadeSample = fade;
    y = yy;
    writeIndex = w;
}
