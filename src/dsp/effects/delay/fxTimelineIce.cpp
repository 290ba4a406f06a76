#include "dsp/effects/delay/fxTimelineIce.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace {

constexpr uint32_t kGlitchSeed = 0x61177cu;
constexpr float kGateThreshold = 0.0001f;
const wchar_t* const kTypeNames[8] = {L"Bypass",        L"Time Cracked", L"Jumper",   L"Drift",
                                      L"Glitchy Jungle", L"Floating Lava", L"The Hive", L"Space Piercer"};

float taper(float v) { return KnobLaw::taperQuarticAscending(v); }

int typeFor(float v) {
    const double d = v;
    const double edges[7] = {0.0005, 0.0015, 0.0025, 0.0035, 0.0045, 0.0055, 0.0065};
    for (int t = 0; t < 7; ++t)
        if (d < edges[t]) return t;
    return 7;
}

// int(std::ceil(x)) without the library call, for the crystal read position (never negative).
inline int ceilIndex(float x) {
    const int i = int(x);
    return float(i) < x ? i + 1 : i;
}

inline float readLine(const float* buf, int len, double p) {
    int i0 = DelayFx::floorIndex(p);
    double f = p - double(i0);
    if (i0 >= len) {
        i0 = 0;
        f = 0.0;
    }
    if (i0 < 0) i0 = 0;
    const int i1 = i0 + 1 >= len ? 0 : i0 + 1;
    return float((1.0 - f) * double(buf[i0]) + f * double(buf[i1]));
}

// PeakDetector::UpdatePeak's arithmetic with selects instead of branches: the output's sign
// and its level against the peak change from sample to sample and mispredict.
struct PeakRun {
    __m128 peak, attack, release, lower;
    void operator()(float xs) {
        const __m128 x = _mm_set_ss(xs);
        const __m128 a = _mm_andnot_ps(_mm_set_ss(-0.f), x);
        const __m128 d = _mm_sub_ss(a, peak);
        const __m128 rise = _mm_mul_ss(attack, d);
        const __m128 small = _mm_min_ss(d, lower); // d < lower ? d : lower
        const __m128 big = _mm_cmpgt_ss(rise, lower);
        const __m128 up = _mm_add_ss(peak, _mm_or_ps(_mm_and_ps(big, rise), _mm_andnot_ps(big, small)));
        const __m128 down = _mm_add_ss(peak, _mm_mul_ss(d, release));
        const __m128 gt = _mm_cmpgt_ss(a, peak), lt = _mm_cmplt_ss(a, peak);
        const __m128 other = _mm_or_ps(_mm_and_ps(lt, down), _mm_andnot_ps(lt, peak));
        peak = _mm_or_ps(_mm_and_ps(gt, up), _mm_andnot_ps(gt, other));
    }
};

} // namespace

namespace {
int above(float v) { return v > 0.5f ? 1 : 0; }
const float kTypes[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f};
const DSPLib::ParamSpec kParams[fxTimelineIce::kNumKnobs] = {
    DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.32f),
    DSPLib::choice(L"3", 0.f, kTypes, kTypeNames, 0, nullptr, typeFor),
    DSPLib::knob(L"4", 0.3f), DSPLib::knob(L"5", 0.6f), DSPLib::knob(L"6", 0.2f), DSPLib::knob(L"7", 0.f),
    DSPLib::choice(L"8", 0.f, DSPLib::kOffOn, {}, 0, nullptr, above), DSPLib::knob(L"9", 0.5f),
};
} // namespace

fxTimelineIce::fxTimelineIce() : ParamFx(kParams) {
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, m_line.count);
    // The crystal loop wraps at the delay time: room for a whole note at 40 BPM at 96 kHz.
    m_crystal.resizeTo(DelayFx::capacityFor(6.01));
    for (auto* b : {&m_in, &m_cond, &m_glitch}) b->resizeTo(DSPLib::kMaxBlockSize);
    m_iWrite = 0;
    m_dDelay = 0.0;
    m_fTarget = 0.f;
    m_fLastFb = 0.f;
    m_fMsSwitch = 0.f;
    reset();
    m_iLfoCount = 0;
    m_fLfoRate = 0.08f;
    m_fLfoDepth = 0.f;
    m_curve.setPreGain(1.f);
    m_curve.setPostGain(0.5f);
    m_curve.rationalSetCurve(2);
    m_curve.setBias(0.185f);
    // The biased curve puts out a constant on silence; the blocker after it starts from there.
    const float zero = 0.f;
    m_curve.rationalBiasProcess(&zero, &m_fCurveRest, 1);
    applyDefaults();
    onSampleRateChanged();
}

float fxTimelineIce::msFor(float v) const {
    if (v < 0.25f) return 60.f + 360.f * v;
    if (v < 0.5f) return 150.f + 1560.f * (v - 0.25f);
    if (v < 0.75f) return 540.f + 5040.f * (v - 0.5f);
    return 1800.f + 2800.f * (v - 0.75f);
}

void fxTimelineIce::applyFeedback() {
    const float v = param(1);
    float fb;
    if (v < 0.25f) fb = 0.0625f * 4.f * v;
    else if (v < 0.5f) fb = 0.0625f + 0.3475f * 4.f * (v - 0.25f);
    else if (v < 0.75f) fb = 0.41f + 0.43f * 4.f * (v - 0.5f);
    else fb = 0.84f + 0.16f * 4.f * (v - 0.75f);
    // The crystal term adds a second way round the loop (gain up to 0.2 x amount x feedback);
    // nothing clips inside, so the sum stays below unity: g (1 + 0.2 a g) <= 0.98.
    const double a = 0.2 * double(m_fCrystAmount);
    const double limit = a > 0.0 ? (-1.0 + std::sqrt(1.0 + 4.0 * a * 0.98)) / (2.0 * a) : 0.98;
    m_fFeedback = std::min(fb, float(limit));
}

float fxTimelineIce::targetFor(float v) const {
    const float rate = dspRate();
    const double T = m_fMsSwitch > 0.5f ? double(rate) * double(msFor(v)) * 0.001
                                        : double(rate) * double(DelayBPM::getBPMTime(v, m_fBpm));
    // Room for the swept output tap (3 ms offset plus up to 2 ms) behind the write.
    return DelayFx::limitDelay(float(T), m_iLineLen - int(0.005f * rate) - 4);
}

void fxTimelineIce::applyKnob(int index, float v) {
    const float rate = dspRate();
    switch (index) {
    case 0: {
        m_fTarget = targetFor(v);
        m_iTargetInt = std::clamp(int(m_fTarget), 8, m_crystal.count - 1);
        break;
    }
    case 1: applyFeedback(); break;
    case 2:
        if (v < 0.5f) {
            m_fDry = 1.f;
            m_fWet = 2.f * v;
        } else {
            m_fDry = 1.f - 2.f * (v - 0.5f);
            m_fWet = 1.f;
        }
        break;
    case 3:
        m_iGlitchType = typeFor(v);
        applyKnob(9, param(9));
        InitGlitchType();
        break;
    case 4: m_fLfoRateTarget = taper(v) * 10.f; break;
    case 5: m_fLfoDepthTarget = rate * 0.002f * v; break;
    case 6:
        m_fCrystAmount = 0.5f * v;
        applyFeedback();
        break;
    case 7:
        if (v < 0.25f) {
            m_highShelf.setHS(-96.f * v, 8000.f, 2.6f);
            m_lowShelf.setLS(0.f, 60.f, 4.f);
        } else if (v < 0.5f) {
            const float x = 4.f * (v - 0.25f);
            m_highShelf.setHS(-24.f - 12.f * x, 8000.f - 2000.f * x, 2.6f + 1.4f * x);
            m_lowShelf.setLS(0.f, 60.f, 4.f);
        } else if (v < 0.75f) {
            const float x = 4.f * (v - 0.5f);
            m_highShelf.setHS(-36.f + 21.f * x, 6000.f, 4.f - 1.4f * x);
            m_lowShelf.setLS(-15.f * x, 60.f, 4.f);
        } else {
            const float x = 4.f * (v - 0.75f);
            m_highShelf.setHS(-15.f + 2.f * x, 6000.f, 2.6f);
            m_lowShelf.setLS(-15.f - 10.f * x, 60.f, 4.f);
        }
        break;
    case 8:
        m_fMsSwitch = v;
        applyKnob(0, param(0));
        break;
    case 9: m_fGlitchAmount = m_iGlitchType != 0 ? v : 0.f; break;
    default: break;
    }
}

// The time shows what the knob gives (the delay it sets, in ms, or its tempo division).
std::wstring fxTimelineIce::paramText(int index, float v) const {
    switch (index) {
    case 0:
        if (m_fMsSwitch > 0.5f) return wstringWithFormat(L"%1.0fms", double(targetFor(v) / dspRate() * 1000.f));
        return DelayBPM::getBPMName(v);
    case 3: return kTypeNames[typeFor(v)];
    case 8: return v > 0.5f ? L"ON" : L"OFF";
    default: return wstringWithFormat(L"%1.1f", double(v) * 10.0);
    }
}


// Beyond clearing both buffers, the crystal path, the taps and the glitch engine start over,
// so a power cycle always sounds the same.
void fxTimelineIce::reset() {
    m_line.clear();
    m_crystal.clear();
    m_fLastFb = 0.f;
    m_iCrystWrite = 0;
    m_fCrystRead = 0.f;
    m_fCrystFb = 0.f;
    m_fGate1 = m_fGate2 = 0.f;
    m_crystHP.clear();
    m_crystLP.clear();
    m_fCrystLpY = 0.f;
    m_dc1.clearState();
    m_dc2.clearState();
    m_crystHP.setHPF(200.f);
    m_crystLP.setLPF(10000.f);
    m_highShelf.clearBuffer();
    m_lowShelf.clearBuffer();
    m_iLfoCount = 0;
    m_iWrite = 0;
    m_peak.reset();
    m_fPeakLevel = 0.f;
    settleGlides();
    m_gDelay.lfo.source.seed(kGlitchSeed);
    m_gBuffer.lfo.source.seed(kGlitchSeed + 1);
    m_gFilter.lfo.source.seed(kGlitchSeed + 2);
    InitGlitchType();
    m_gBuffer.clearSlice(); // an old slice must not replay after a power cycle
}

void fxTimelineIce::onSampleRateChanged() {
    const float rate = LibCommon::sampleRate;
    m_iLineLen = LineSizing::lengthAtRate(m_iLineLen, max_dly_time_sec, rate, m_line.count);
    LineSizing::restart(m_line, m_iWrite, m_iLineLen, false);
    reset();
    m_fBaseOffset = rate * 0.003f;
    m_dc1.DCBlockSetFc(20.f);
    m_dc2.DCBlockSetFc(20.f);
    m_fRise = float(1.0 - std::exp(-1.0 / (double(rate) * 0.006)));
    m_fFall = float(1.0 - std::exp(-1.0 / (double(rate) * 0.08)));
    m_crystHP.setHPF(200.f);
    m_crystLP.setLPF(10000.f);
    m_peak.SetSampleRate(rate);
    for (int i : {0, 3, 4, 5, 7, 8}) applyKnob(i, param(i));
    settleGlides(); // no glide from the old rate's sample counts
}

// The tap and its modulation at their set values, as in a fresh pedal.
void fxTimelineIce::settleGlides() {
    m_dDelay = m_fTarget;
    m_fLfoRate = m_fLfoRateTarget;
    m_fLfoDepth = m_fLfoDepthTarget;
}

void fxTimelineIce::onBpmChanged() {
    m_line.clear();
    applyKnob(0, param(0));
    m_dDelay = m_fTarget;
}

bool fxTimelineIce::getRealtimeData(int id, void* dst, int size) {
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    *static_cast<float*>(dst) = m_fPeak.load(std::memory_order_relaxed);
    return true;
}

// The input side of a block: the glitch engine, the input gain, the biased curve and its
// blockers, into m_in (what the dry path hears) and m_cond (what enters the loop).
void fxTimelineIce::condition(const float* in, int n) {
    const auto un = unsigned(n);
    float* g = m_glitch.data;
    std::copy(in, in + n, g);
    switch (m_iGlitchType) {
    case 1:
    case 2:
        m_gDelay.process(g, g, un);
        m_gBuffer.process(g, g, un);
        m_gFilter.process(g, g, un);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        m_gBuffer.process(g, g, un);
        m_gDelay.process(g, g, un);
        m_gFilter.process(g, g, un);
        break;
    case 7:
        m_gBuffer.process(g, g, un);
        m_gFilter.process(g, g, un);
        m_gDelay.process(g, g, un);
        break;
    default: break;
    }
    float* dry = m_in.data;
    const float gk = m_fGlitchAmount * m_fGlitchGain;
    for (int i = 0; i < n; ++i) dry[i] = (in[i] + g[i] * gk) * m_fInGain;

    float* S = m_cond.data;
    m_dc1.DCBlockProcess(dry, S, n);
    m_curve.rationalBiasProcess(S, S, n);
    // Blocking S minus the rest output is blocking S from its rest state: silence stays silent
    // from the first sample, with no step for the loop to repeat.
    for (int i = 0; i < n; ++i) S[i] -= m_fCurveRest;
    m_dc2.DCBlockProcess(S, S, n);
}

// The LFO and the delay's glide never hear the loop: stepped a run ahead, their cosines overlap
// instead of waiting on the feedback path.
void fxTimelineIce::stepTaps(double* swept, double* steady, int m) {
    const float rate = LibCommon::sampleRate;
    const double maxDelay = double(m_iLineLen - 2);
    for (int j = 0; j < m; ++j) {
        m_fLfoRate = float(double(m_fLfoRate) + double(m_fLfoRateTarget - m_fLfoRate) * 0.01);
        m_fLfoDepth = float(double(m_fLfoDepth) + double(m_fLfoDepthTarget - m_fLfoDepth) * 0.0005);
        const double offset = std::cos(2.0 * M_PI * double(m_fLfoRate) * double(m_iLfoCount) / double(rate)) * double(m_fLfoDepth) + double(m_fBaseOffset);
        m_iLfoCount = nextLfoCount(m_iLfoCount, m_fLfoRate, rate);

        const double d2 = m_dDelay + (double(m_fTarget) - m_dDelay) * 0.00005;
        m_dDelay = std::fabs(double(m_fTarget) - d2) < 0.00001 ? double(m_fTarget) : d2;
        swept[j] = std::clamp(m_dDelay + offset, 1.0, maxDelay);
        steady[j] = std::clamp(m_dDelay, 1.0, maxDelay);
    }
}

namespace {
template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

// Every input of stepTaps bit for bit: the other's steps would be these.
bool fxTimelineIce::tapsMatch(const fxTimelineIce& o) const {
    return sameBits(m_fLfoRate, o.m_fLfoRate) && sameBits(m_fLfoRateTarget, o.m_fLfoRateTarget) &&
           sameBits(m_fLfoDepth, o.m_fLfoDepth) && sameBits(m_fLfoDepthTarget, o.m_fLfoDepthTarget) &&
           sameBits(m_fBaseOffset, o.m_fBaseOffset) && sameBits(m_fTarget, o.m_fTarget) &&
           sameBits(m_dDelay, o.m_dDelay) && m_iLfoCount == o.m_iLfoCount && m_iLineLen == o.m_iLineLen;
}

void fxTimelineIce::takeTaps(const fxTimelineIce& o) {
    m_fLfoRate = o.m_fLfoRate;
    m_fLfoDepth = o.m_fLfoDepth;
    m_iLfoCount = o.m_iLfoCount;
    m_dDelay = o.m_dDelay;
}

// The feedback loop of one instance with every value it carries in a local: the line and
// output stores could alias the members, which would put each recursion through memory on
// every sample.
struct fxTimelineIce::Loop {
    float* line;
    float* cryst;
    const float* S;
    const float* dry;
    int L, Ti, crystCount;
    FiltOnePole::HpRun hp;
    float lpB0, lpA1, lpY;
    // The shelves' tick() arithmetic, term for term.
    float hsB0, hsB1, hsB2, hsA1, hsA2, lsB0, lsB1, lsB2, lsA1, lsA2;
    FiltBiquad::Run hsMem, lsMem; // only their memories
    double hs1, hs2, ls1, ls2;
    PeakRun peak;
    float fbGain, crystAmount, wet, dryGain, makeUp, rise, fall;
    float lastFb, crystFb, crystRead, gate1, gate2;
    int w, cw;

    explicit Loop(fxTimelineIce& fx)
        : line(fx.m_line.data), cryst(fx.m_crystal.data), S(fx.m_cond.data), dry(fx.m_in.data), L(fx.m_iLineLen),
          Ti(fx.m_iTargetInt), crystCount(fx.m_crystal.count), hp(fx.m_crystHP.hpRun()),
          lpB0(fx.m_crystLP.getB0()), lpA1(fx.m_crystLP.getA1()), lpY(fx.m_fCrystLpY),
          hsB0(fx.m_highShelf.getB0()), hsB1(fx.m_highShelf.getB1()), hsB2(fx.m_highShelf.getB2()),
          hsA1(fx.m_highShelf.getA1()), hsA2(fx.m_highShelf.getA2()), lsB0(fx.m_lowShelf.getB0()),
          lsB1(fx.m_lowShelf.getB1()), lsB2(fx.m_lowShelf.getB2()), lsA1(fx.m_lowShelf.getA1()),
          lsA2(fx.m_lowShelf.getA2()), hsMem(fx.m_highShelf.run()), lsMem(fx.m_lowShelf.run()), hs1(hsMem.y1),
          hs2(hsMem.y2), ls1(lsMem.y1), ls2(lsMem.y2),
          // The detector's minimum rise stays at its default (never set here).
          peak{_mm_set_ss(fx.m_fPeakLevel), _mm_set_ss(fx.m_peak.getAttackCoef()),
               _mm_set_ss(fx.m_peak.getReleaseCoef()), _mm_setzero_ps()},
          fbGain(fx.m_fFeedback), crystAmount(fx.m_fCrystAmount), wet(fx.m_fWet), dryGain(fx.m_fDry),
          makeUp(fx.m_fMakeUp), rise(fx.m_fRise), fall(fx.m_fFall), lastFb(fx.m_fLastFb), crystFb(fx.m_fCrystFb),
          crystRead(fx.m_fCrystRead), gate1(fx.m_fGate1), gate2(fx.m_fGate2), w(fx.m_iWrite), cw(fx.m_iCrystWrite) {}

    void keep(fxTimelineIce& fx) {
        fx.m_crystHP.keep(hp);
        fx.m_fCrystLpY = lpY;
        hsMem.y1 = hs1;
        hsMem.y2 = hs2;
        lsMem.y1 = ls1;
        lsMem.y2 = ls2;
        fx.m_highShelf.keep(hsMem);
        fx.m_lowShelf.keep(lsMem);
        fx.m_fLastFb = lastFb;
        fx.m_fCrystFb = crystFb;
        fx.m_fCrystRead = crystRead;
        fx.m_fGate1 = gate1;
        fx.m_fGate2 = gate2;
        fx.m_iWrite = w;
        fx.m_iCrystWrite = cw;
        fx.m_fPeakLevel = _mm_cvtss_f32(peak.peak);
        fx.m_fPeak.store(fx.m_fPeakLevel, std::memory_order_relaxed);
    }

    // Samples i0 .. i0 + m - 1 of the block, with the taps stepTaps gave for them.
    [[gnu::always_inline]] inline void run(const double* swept, const double* steady, int i0, int m, float* out) {
        for (int j = 0; j < m; ++j) {
            const int i = i0 + j;
            const float x = S[i];
            const float zh = float(double(hsB0 * lastFb) + hs1);
            hs1 = hs2 + double(hsB1 * lastFb) - double(hsA1) * zh;
            hs2 = double(hsB2 * lastFb) - double(hsA2) * zh;
            const float z = float(double(lsB0 * zh) + ls1);
            ls1 = ls2 + double(lsB1 * zh) - double(lsA1) * z;
            ls2 = double(lsB2 * zh) - double(lsA2) * z;
            line[w] = x + fbGain * (z + crystFb * crystAmount);
            if (++w >= L) w = 0;

            const float e = x + fbGain * z;
            gate1 = std::fabs(e) >= kGateThreshold ? gate1 + (1.f - gate1) * rise : DelayFx::flush(gate1 * (1.f - fall));
            if (cw >= Ti) cw = 0;
            cryst[cw] = e * gate1;
            if (++cw >= Ti) cw = 0;

            double p = double(w) - swept[j];
            if (p < 0.0) p += double(L);
            const float y = readLine(line, L, p);
            double pf = double(w) - steady[j];
            if (pf < 0.0) pf += double(L);
            lastFb = DelayFx::flush(readLine(line, L, pf));

            crystRead -= 4.f;
            if (crystRead < 0.f) crystRead += float(Ti);
            if (crystRead < 0.f) crystRead = 0.f;
            const int span = std::max(Ti, ceilIndex(crystRead) + 1);
            const float cRaw = readLine(cryst, std::min(span, crystCount), double(crystRead));
            gate2 = std::fabs(cRaw) >= kGateThreshold ? gate2 + (1.f - gate2) * rise : DelayFx::flush(gate2 * (1.f - fall));
            float c = hp(cRaw);
            lpY = lpB0 * c - lpA1 * lpY;
            c = DelayFx::flush(lpY);
            crystFb = float(0.2 * double(c));
            const float wv = wet * y + crystAmount * c * gate2;
            out[i] = (wv + dryGain * dry[i]) * makeUp;
            peak(wv);
        }
    }
};

// One block of this instance, or (twin not null) of both instances of a stereo holder, as two
// single calls would leave them. Twins at the same settings share one set of taps: their LFO
// and glide state is the same bit for bit, so the cosines are worked out once.
void fxTimelineIce::kernel(fxTimelineIce* twin, const float* in0, float* out0, const float* in1, float* out1, int n) {
    constexpr int kRun = 64;
    double swept[kRun], steady[kRun];
    condition(in0, n);
    Loop a(*this);
    if (!twin) {
        for (int i0 = 0; i0 < n; i0 += kRun) {
            const int m = std::min(kRun, n - i0);
            stepTaps(swept, steady, m);
            a.run(swept, steady, i0, m, out0);
        }
        a.keep(*this);
        return;
    }
    twin->condition(in1, n);
    Loop b(*twin);
    double swept1[kRun], steady1[kRun];
    for (int i0 = 0; i0 < n; i0 += kRun) {
        const int m = std::min(kRun, n - i0);
        const bool shared = twin->tapsMatch(*this);
        stepTaps(swept, steady, m);
        if (shared) twin->takeTaps(*this);
        else twin->stepTaps(swept1, steady1, m);
        a.run(swept, steady, i0, m, out0);
        b.run(shared ? swept : swept1, shared ? steady : steady1, i0, m, out1);
    }
    a.keep(*this);
    b.keep(*twin);
}

void fxTimelineIce::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize) {
            const int n = std::min(DSPLib::kMaxBlockSize, samples - pos);
            kernel(nullptr, in[0] + pos, out[0] + pos, nullptr, nullptr, n);
        }
    });
}

// Both channels' instances block by block, each as its own process call would leave it (the
// holder asks only while both are steady on, with no fade to run).
bool fxTimelineIce::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    const int samples = mine.iSamples;
    const auto usable = [](const ProcessParam& p) { return p.ppIn && p.ppOut && p.ppIn[0] && p.ppOut[0]; };
    if (samples <= 0 || theirs.iSamples != samples || !usable(mine) || !usable(theirs)) return false;
    auto& other = static_cast<fxTimelineIce&>(twin);
    for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(DSPLib::kMaxBlockSize, samples - pos);
        kernel(&other, mine.ppIn[0] + pos, mine.ppOut[0] + pos, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos, n);
    }
    return true;
}

OV_REGISTER_FX(fxTimelineIce);
