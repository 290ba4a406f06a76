/*
 * Adds up to 40 delayed copies of the input to the dry signal, using tables of delay, gain and pan
 * per tap. applyKnob refills the tables that a changed knob affects; a new tempo or sample rate
 * goes through it as knob 2. process cuts the audio into chunks and lets blockReads choose between
 * runBlock and runSamples, which share the lines, write positions and meters and so can alternate
 * from chunk to chunk. The line length must be set before delays are worked out, because they are
 * limited against it.
 */
#include "dsp/effects/delay/FxMegaTapDelay.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Bends above the straight line from 0 to about 1: curveA(0.5) is about 0.70 and curveB(0.5) about
// 0.90, so blending from A to B sharpens the bend.
double curveA(double x) { return 2.11527060954362 * x - 1.83435992861297 * x * x + 0.941062816522106 * x * x * x - 0.221074510317038 * x * x * x * x; }
double curveB(double x) { return 4.21980554357958 * x - 7.55416888963009 * x * x + 6.50488331731685 * x * x * x - 2.17069664375595 * x * x * x * x; }
double curveC(double xd) {
    const float x = float(xd);
    return double(KnobLaw::taperQuarticAscending(x));
}
// Bends below the straight line: curveD(0.5) is about 0.09, and curveD(1) about 0.97, so a fully
// curved value ends slightly short of full scale.
double curveD(double xd) {
    const float x = float(xd);
    return double(0.10472367f * x + 0.015714189f * x * x - 0.25059655f * x * x * x) + 1.10445688471751 * xd * xd * xd * xd;
}

// Choice values are told apart in steps of 0.001, with each limit halfway between two: 0.001 gives
// 1, 0.002 gives 2, and anything from 0.0035 up gives 4.
int timePattern(float v) {
    if (v < 0.0005f) return 0;
    if (v < 0.0015f) return 1;
    if (v < 0.0025f) return 2;
    if (v < 0.0035f) return 3;
    return 4;
}
int panPattern(float v) { return v < 0.0005f ? 0 : (v < 0.0015f ? 1 : 2); }

const wchar_t* const kTimeNames[5] = {L"Constant", L"Increasing", L"Decreasing", L"UpDown", L"DownUp"};
const wchar_t* const kPanNames[3] = {L"Center", L"Left to Right", L"Right to Left"};

} // namespace

namespace {
int freeItem(float v) { return v > 0.5f ? 1 : 0; }
// The position in this table is the knob index that applyKnob and paramText switch on, so
// reordering entries means changing both.
const DSPLib::ParamSpec kParams[FxMegaTapDelay::kNumKnobs] = {
    DSPLib::knob(L"0", 0.8f),
    DSPLib::choice(L"1", 1.f, DSPLib::kOffOn, {}, 0, nullptr, freeItem),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.25f),
    DSPLib::choice(L"4", 0.f, DSPLib::kItems5),
    DSPLib::knob(L"5", 0.f),
    DSPLib::choice(L"6", 0.f, DSPLib::kItems5),
    DSPLib::knob(L"7", 0.f),
    DSPLib::choice(L"8", 0.f, DSPLib::kItems3),
    DSPLib::knob(L"9", 0.f),
};
} // namespace

FxMegaTapDelay::FxMegaTapDelay() : ParamFx(kParams) {
    for (auto* t : {&m_tapDelay, &m_tapMs, &m_tapGain, &m_tapOutL, &m_tapOutR, &m_tapPan}) t->resizeTo(kMaxTaps);
    // Room for a whole note at 40 BPM (6 s) at the highest rate.
    m_lineL.resizeTo(DelayFx::capacityFor(max_dly_time_sec + 0.01));
    m_lineR.resizeTo(m_lineL.count);
    m_iLineLen = m_lineL.count;
    reset();
    m_iWriteL = m_iWriteR = 0;
    m_iTaps = kMaxTaps;
    applyDefaults();
    for (auto* m : {&m_meterL, &m_meterR}) {
        m->SetAttackTime(0.5f);
        m->SetReleaseTime(750.f);
        m->SetAttackJumpLowerValue(0.04f);
    }
    onSampleRateChanged();
}

void FxMegaTapDelay::applyTimes() {
    const int N = m_iTaps;
    const double T = m_fSpan, c = m_fTimeCurve;
    const int h = N / 2;
    const int pattern = timePattern(param(4));
    auto rise = [c](double x) { return (1.0 - c) * curveA(x) + c * curveB(x); };
    auto fall = [c](double x) { return (1.0 - c) * curveC(x) + c * curveD(x); };
    const float rate = LibCommon::sampleRate;
    for (int k = 0; k < N; ++k) {
        double t = 0.0;
        // x runs from 1/N to 1, so the Constant pattern starts one step in and ends on the span:
        // the default 10 taps over 1250.5 ms fall 125.05 ms apart.
        const double x = double(k + 1) / N;
        switch (pattern) {
        case 0: t = T * x; break;
        case 1: t = T * rise(x); break;
        case 2: t = T * fall(x); break;
        // Each half of the span gets its own curve, with tap h still in the first half. For N = 10
        // and k = 5 the argument is 1.2, while k = 6 starts the second half at 0.4.
        case 3: t = k <= h ? T / 2 * rise(2.0 * (k + 1) / N) : T / 2 + T / 2 * fall(2.0 * (k + 1 - h) / N); break;
        default: t = k <= h ? T / 2 * fall(2.0 * (k + 1) / N) : T / 2 + T / 2 * rise(2.0 * (k + 1 - h) / N); break;
        }
        // The curves leave [0, 1] beyond x = 1 (few taps in the split patterns): keep every tap
        // within the span.
        t = std::clamp(t, 0.0, T);
        m_tapMs[k] = float(t);
        m_tapDelay[k] = DelayFx::limitDelay(float(t / 1000.0 * rate), m_iLineLen);
    }
}

void FxMegaTapDelay::applyGains() {
    const int N = m_iTaps, h = N / 2;
    const double c = m_fLevelCurve;
    const int pattern = timePattern(param(6));
    for (int k = 0; k < N; ++k) {
        double x = 1.0;
        switch (pattern) {
        case 0: break;
        case 1: x = double(k + 1) / N; break;
        case 2: x = double(N - k) / N; break;
        // With four taps and no curve this gives 0.5, 1, 1.5 and 0.5, the third clamped to 1
        // below; the default branch gives 1, 0.5, 0 and 1.
        case 3: x = k <= h ? 2.0 * (k + 1) / N : 2.0 * (N - k) / N; break;
        default: x = k <= h ? 2.0 * (N - h - k) / N : 2.0 * (k + 1 - h) / N; break;
        }
        // The curve knob blends from linear steps to curveD, so at full setting a tap at x = 0.5
        // drops from 0.5 to about 0.09.
        const double g = pattern == 0 ? 1.0 : (1.0 - c) * x + c * curveD(x);
        // Same reason: no tap louder than full level, none inverted.
        m_tapGain[k] = float(std::clamp(g, 0.0, 1.0));
    }
}

void FxMegaTapDelay::applyPans() {
    const int N = m_iTaps;
    const double c = m_fPanCurve;
    const int pattern = panPattern(param(8));
    for (int k = 0; k < N; ++k) {
        // Both ends are included, so three taps get 0, 0.5 and 1. A single tap would divide zero
        // by zero, so it takes 0: left in pattern 1, right in pattern 2.
        const double r = N > 1 ? double(k) / double(N - 1) : 0.0;
        double p = 0.5;
        if (pattern == 1) p = (1.0 - c) * r + c * curveD(r);
        else if (pattern == 2) p = (1.0 - c) * (1.0 - r) + c * curveB(1.0 - r);
        m_tapPan[k] = float(std::clamp(p, 0.0, 1.0));
    }
}

void FxMegaTapDelay::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_fTapLevel = v; break;
    case 1:
        m_fSync = v;
        // The span depends on the sync mode, so knob 2 is applied again, after m_fSync is set
        // because freeTime() reads it.
        applyKnob(2, param(2));
        break;
    case 2:
        m_fSpan = freeTime() ? 1.f + 2499.f * v : 1000.f * DelayBPM::getBPMTime(v, m_fBpm);
        applyTimes();
        break;
    case 3:
        // Truncation turns 0.25 into 10 taps (from 10.75), and 1.0 gives 40. All three tables are
        // shaped by the count, so all are refilled.
        m_iTaps = std::clamp(int(1.f + 39.f * v), 1, kMaxTaps);
        applyTimes();
        applyGains();
        applyPans();
        break;
    case 4: applyTimes(); break;
    case 5:
        m_fTimeCurve = v;
        applyTimes();
        break;
    case 6: applyGains(); break;
    case 7:
        m_fLevelCurve = v;
        applyGains();
        break;
    case 8: applyPans(); break;
    case 9:
        m_fPanCurve = v;
        applyPans();
        break;
    default: break;
    }
}

std::wstring FxMegaTapDelay::paramText(int index, float v) const {
    switch (index) {
    case 1: return v > 0.5f ? L"OFF" : L"ON";
    case 2: return freeTime() ? wstringWithFormat(L"%1.0fms", double(1.f + 2499.f * v)) : DelayBPM::getBPMName(v);
    case 3: return wstringWithFormat(L"%d", int(1.f + 39.f * v));
    case 4:
    case 6: return kTimeNames[timePattern(v)];
    case 8: return kPanNames[panPattern(v)];
    case 5:
    case 7:
    case 9: return wstringWithFormat(L"%1.0f", double(99.f * v));
    default: return wstringWithFormat(L"%1.1f", double(v) * 10.0);
    }
}

void FxMegaTapDelay::reset() {
    m_lineL.clear();
    m_lineR.clear();
}

void FxMegaTapDelay::onSampleRateChanged() {
    m_iWriteL = m_iWriteR = 0;
    m_meterL.SetSampleRate(dspRate());
    m_meterR.SetSampleRate(dspRate());
    reset();
    // Tap delays are held in samples, so knob 2 is applied again to convert the span at the new
    // rate.
    applyKnob(2, param(2));
}

void FxMegaTapDelay::onBpmChanged() { applyKnob(2, param(2)); }

bool FxMegaTapDelay::getRealtimeData(int id, void* dst, int size) {
    if ((id != 0 && id != 1) || !dst || size < int(sizeof(float))) return false;
    const float peak = (id == 0 ? m_fPeakL : m_fPeakR).load(std::memory_order_relaxed);
    // A peak of 1.0 reads 0 dB and 0.5 about -6 dB. Zero has no finite logarithm, so silence gets
    // the lower limit directly.
    const float db = peak > 0.f ? 20.f * std::log10(peak) : -20.f;
    *static_cast<float*>(dst) = std::clamp(db, -20.f, 6.f);
    return true;
}

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));

inline F4 load4(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One tap over m samples, out[i] = readInterp(line, L, w_i, d) * g * level with w_i the write
// position after sample i (w0 + 1 + i, wrapped). w_i - d is exact in double, so every sample has
// the same fraction and the integer part steps by one: the reads run straight along the line.
void readTap(const float* line, int L, int w0, double d, int m, float g, float level, float* out) {
    int w = w0 + 1 >= L ? 0 : w0 + 1;
    // With L = 1000, w0 = 10 and d = 20.25, w is 11 and r goes from -9.25 to 990.75, so j = 990
    // and f = 0.75. Adding L once is enough because blockReads keeps d below L.
    double r = double(w) - d;
    if (r < 0.0) r += double(L);
    int j = DelayFx::floorIndex(r);
    const double f = r - double(j);
    const double c = 1.0 - f;
    const D4 f4 = {f, f, f, f}, c4 = {c, c, c, c};
    int i = 0;
    while (i < m) {
        // The last slot's neighbour is the first one, so this sample is done apart and the
        // straight run resumes at 0.
        if (j == L - 1) {
            out[i] = float(double(line[j]) * c + double(line[0]) * f) * g * level;
            ++i;
            j = 0;
            continue;
        }
        // Stopping at L - 1 - j keeps a[k + 1] inside the line; j is below L - 1 here, so the run
        // has at least one sample and the loop advances.
        const int run = std::min(m - i, L - 1 - j);
        const float* a = line + j;
        float* o = out + i;
        int k = 0;
        for (; k + 4 <= run; k += 4) {
            const D4 v = __builtin_convertvector(load4(a + k), D4) * c4 + __builtin_convertvector(load4(a + k + 1), D4) * f4;
            const F4 y = __builtin_convertvector(v, F4) * g * level;
            std::memcpy(o + k, &y, sizeof y);
        }
        for (; k < run; ++k) o[k] = float(double(a[k]) * c + double(a[k + 1]) * f) * g * level;
        i += run;
        j += run;
    }
}

// Writes m samples at w, wrapping; returns the new write position.
int writeLine(float* line, int L, int w, const float* x, int m) {
    for (int i = 0; i < m; ++i) {
        line[w] = x[i];
        if (++w >= L) w = 0;
    }
    return w;
}

} // namespace

// The block form reads every tap straight along its line once the chunk is written; it needs no
// read to reach a sample written later in the chunk, which holds for delays in [2, L - m - 2].
bool FxMegaTapDelay::blockReads(int m) const {
    // A delay of 2 reads no further than the sample just written. Beyond the upper limit a read
    // could land on slots that this chunk's own input has replaced. The negated test also turns
    // away NaN.
    const float lo = 2.f, hi = float(m_iLineLen - m - 2);
    for (int k = 0; k < m_iTaps; ++k)
        if (!(m_tapDelay[k] >= lo && m_tapDelay[k] <= hi)) return false;
    return true;
}

void FxMegaTapDelay::runBlock(const float* x0, const float* x1, float* y0, float* y1, int m) {
    const int L = m_iLineLen, N = m_iTaps;
    // readTap counts from the position before the chunk, which writeLine is about to move on.
    const int w0L = m_iWriteL, w0R = m_iWriteR;
    float* accL = m_accL;
    float* accR = m_accR;
    // Sums start from zero and take the taps in order, as the per-sample sums do.
    std::fill(accL, accL + m, 0.f);
    m_iWriteL = writeLine(m_lineL.data, L, w0L, x0, m);
    if (!x1) {
        for (int k = 0; k < N; ++k) {
            readTap(m_lineL.data, L, w0L, m_tapDelay[k], m, m_tapGain[k], m_fTapLevel, m_tapBufL);
            for (int i = 0; i < m; ++i) accL[i] += m_tapBufL[i];
        }
        for (int i = 0; i < m; ++i) {
            y0[i] = x0[i] + accL[i];
            m_meterL.UpdatePeak(y0[i]);
        }
        return;
    }
    std::fill(accR, accR + m, 0.f);
    m_iWriteR = writeLine(m_lineR.data, L, w0R, x1, m);
    for (int k = 0; k < N; ++k) {
        readTap(m_lineL.data, L, w0L, m_tapDelay[k], m, m_tapGain[k], m_fTapLevel, m_tapBufL);
        readTap(m_lineR.data, L, w0R, m_tapDelay[k], m, m_tapGain[k], m_fTapLevel, m_tapBufR);
        // Pan places the sum of both lines: taps of 0.4 and 0.2 at pan 0.5 send 0.3 to each side,
        // and at pan 0 send 0.6 to the left alone.
        const float pr = m_tapPan[k], pl = 1.f - pr;
        int i = 0;
        for (; i + 4 <= m; i += 4) {
            const F4 both = load4(m_tapBufL + i) + load4(m_tapBufR + i);
            const F4 l = load4(accL + i) + pl * both, r = load4(accR + i) + pr * both;
            std::memcpy(accL + i, &l, sizeof l);
            std::memcpy(accR + i, &r, sizeof r);
        }
        for (; i < m; ++i) {
            const float both = m_tapBufL[i] + m_tapBufR[i];
            accL[i] += pl * both;
            accR[i] += pr * both;
        }
    }
    for (int i = 0; i < m; ++i) {
        // Both inputs are read before either output is written (in-place calls).
        const float a = x0[i], b = x1[i];
        y0[i] = a + accL[i];
        y1[i] = b + accR[i];
        m_meterL.UpdatePeak(y0[i]);
        m_meterR.UpdatePeak(y1[i]);
    }
}

void FxMegaTapDelay::runSamples(const float* x0, const float* x1, float* y0, float* y1, int n) {
    const int L = m_iLineLen, N = m_iTaps;
    for (int i = 0; i < n; ++i) {
        const float a = x0[i];
        m_lineL[m_iWriteL] = a;
        // Advancing before the read makes the delay count from one past the newest sample, as
        // readTap does.
        if (++m_iWriteL >= L) m_iWriteL = 0;
        for (int k = 0; k < N; ++k)
            m_tapOutL[k] = DelayFx::readInterp(m_lineL.data, L, m_iWriteL, m_tapDelay[k]) * m_tapGain[k] * m_fTapLevel;
        if (!x1) {
            float sum = 0.f;
            for (int k = 0; k < N; ++k) sum += m_tapOutL[k];
            y0[i] = a + sum;
            m_meterL.UpdatePeak(y0[i]);
            continue;
        }
        const float b = x1[i];
        m_lineR[m_iWriteR] = b;
        if (++m_iWriteR >= L) m_iWriteR = 0;
        float left = 0.f, right = 0.f;
        for (int k = 0; k < N; ++k) {
            m_tapOutR[k] = DelayFx::readInterp(m_lineR.data, L, m_iWriteR, m_tapDelay[k]) * m_tapGain[k] * m_fTapLevel;
            const float both = m_tapOutL[k] + m_tapOutR[k];
            left += (1.f - m_tapPan[k]) * both;
            right += m_tapPan[k] * both;
        }
        y0[i] = a + left;
        y1[i] = b + right;
        m_meterL.UpdatePeak(y0[i]);
        m_meterR.UpdatePeak(y1[i]);
    }
}

void FxMegaTapDelay::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int c = p.iChannels, n = p.iSamples;
        if (c < 1 || n <= 0) return;
        const float* x0 = p.ppIn[0];
        const float* x1 = c > 1 ? p.ppIn[1] : nullptr;
        float* y0 = p.ppOut[0];
        float* y1 = c > 1 ? p.ppOut[1] : nullptr;
        // The scratch arrays hold kChunk samples, so 600 samples run as 256, 256 and 88; the
        // choice is made per chunk because the upper delay limit depends on m.
        for (int pos = 0; pos < n; pos += kChunk) {
            const int m = std::min(kChunk, n - pos);
            if (blockReads(m))
                runBlock(x0 + pos, x1 ? x1 + pos : nullptr, y0 + pos, y1 ? y1 + pos : nullptr, m);
            else
                runSamples(x0 + pos, x1 ? x1 + pos : nullptr, y0 + pos, y1 ? y1 + pos : nullptr, m);
        }
        // Relaxed order is enough because each peak stands alone and guards no other data.
        m_fPeakL.store(m_meterL.GetCurrentPeak(), std::memory_order_relaxed);
        m_fPeakR.store(m_meterR.GetCurrentPeak(), std::memory_order_relaxed);
    });
}

OV_REGISTER_FX(FxMegaTapDelay);
