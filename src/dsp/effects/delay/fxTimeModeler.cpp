/*
 * Eight taps read each channel's filtered input from a delay line, and a second line per channel
 * carries the feedback, read one base time back. The taps and that read are summed, pass the
 * output low-pass and high-pass, and the result feeds both the output and the next feedback write,
 * while the shelves and the dry mix sit outside the loop. Knob changes turn into sample counts and
 * coefficients in applyKnob, where the base time must be known before the tap times. process works
 * in blocks, preferring runFixed and falling back to stepSerial, which share the write position,
 * the filter states and the last output.
 */
#include "dsp/effects/delay/fxTimeModeler.h"
#include "platform/vdsp/Lanes.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>

namespace {

constexpr int kTimeKnob = 33;
constexpr float kMaxTimeMs = 4000.f;

float taper(float v) { return KnobLaw::taperQuarticAscending(v); }

// Largest gain of a biquad followed by a one-pole high-pass, over the audio band.
double peakGain(const FiltBiquad& b, const FiltOnePole& hp) {
    const double rate = LibCommon::sampleRate;
    double worst = 0.0;
    for (int k = 0; k <= 300; ++k) {
        // The points are spaced logarithmically from 10 Hz to half the rate, so the low end is
        // covered as densely as the top. At 48000 Hz, k = 150 lands on 10 * sqrt(2400), about 490
        // Hz.
        const double f = 10.0 * std::pow(rate * 0.5 / 10.0, k / 300.0);
        // The min keeps a rounding error in pow from stepping past half the rate at k = 300. z1 is
        // one sample of delay at this frequency.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * std::min(f, rate * 0.5) / rate), z2 = z1 * z1;
        std::complex<double> h = (double(b.getB0()) + double(b.getB1()) * z1 + double(b.getB2()) * z2) /
                                 (1.0 + double(b.getA1()) * z1 + double(b.getA2()) * z2);
        const double c = hp.getHpCoef();
        // The high-pass response is zero at DC and rises towards 2c / (1 + c) at half the rate, so
        // it can lower the biquad's peak as well as move it.
        h *= c * (1.0 - z1) / (1.0 - c * z1);
        worst = std::max(worst, std::abs(h));
    }
    return worst;
}

// Per tap: time, level, pan and an on switch. First application: each of taps 1 to 4 on, time,
// level, pan; then taps 5 to 8, the mode, the time knob, feedback, mix, tone, treble, bass.
DSPLib::ParamSpec tapKnob(int index) {
    static const wchar_t* const kNames[] = {L"0",  L"1",  L"2",  L"3",  L"4",  L"5",  L"6",  L"7",  L"8",  L"9",
                                            L"10", L"11", L"12", L"13", L"14", L"15", L"16", L"17", L"18", L"19",
                                            L"20", L"21", L"22", L"23", L"24", L"25", L"26", L"27", L"28", L"29",
                                            L"30", L"31"};
    static const float kTaps[4][4] = {{0.25f, 0.6f, 0.33f, 1.f}, {0.5f, 0.5f, 0.66f, 1.f}, {0.75f, 0.4f, 0.167f, 1.f},
                                      {1.f, 0.3f, 0.833f, 1.f}};
    const int k = index / 4, j = index % 4;
    // Taps 5 to 8 start switched off with zero time and level, and with their pan centred.
    const float def = k < 4 ? kTaps[k][j] : (j == 2 ? 0.5f : 0.f);
    // The switch moves to the front of its tap's group and the other three shift back by one:
    // index 7, the switch of the second tap, gets order 4, and index 4, its time, gets order 5.
    const int order = k < 4 ? 4 * k + (j == 3 ? 0 : j + 1) : index;
    if (j == 3) return DSPLib::choice(kNames[index], def, DSPLib::kOffOn, {}, order);
    return DSPLib::knob(kNames[index], def, order);
}

DSPLib::ParamSpec range(const wchar_t* name, float def, int order, float lo, float hi) {
    DSPLib::ParamSpec s = DSPLib::knob(name, def, order);
    s.lo = lo;
    s.hi = hi;
    return s;
}

const std::array<DSPLib::ParamSpec, fxTimeModeler::kNumKnobs> kParams = [] {
    std::array<DSPLib::ParamSpec, fxTimeModeler::kNumKnobs> t{};
    for (int i = 0; i < 32; ++i) t[size_t(i)] = tapKnob(i);
    t[32] = DSPLib::choice(L"32", 0.f, DSPLib::kItems3, {}, 32);
    // The time knob holds a grid index (0, 1, 2) in the note modes and milliseconds in the
    // length mode: one range covers both, and its default of 4000 ms lies inside it.
    t[33] = range(L"33", kMaxTimeMs, 33, 0.f, kMaxTimeMs);
    t[34] = DSPLib::knob(L"34", 0.4f, 34);
    // Unused; stored only, from -1 (its marker) to 1.
    t[35] = range(L"35", 0.f, 39, -1.f, 1.f);
    t[36] = DSPLib::knob(L"36", 0.8f, 35);
    t[37] = DSPLib::knob(L"37", 0.4f, 37);
    t[38] = DSPLib::knob(L"38", 0.4f, 38);
    t[39] = DSPLib::knob(L"39", 0.6f, 36);
    return t;
}();

} // namespace

fxTimeModeler::fxTimeModeler() : ParamFx(kParams) {
    // Room for one bar at 40 BPM (6 s) at the highest rate, whatever the rate.
    m_iLen = DelayFx::capacityFor(max_dly_time_sec + 0.01);
    // Both lines of a channel share one length and one write position, so they must be resized
    // together.
    for (auto& ch : m_ch) {
        ch.line.resizeTo(m_iLen);
        ch.fbLine.resizeTo(m_iLen);
        ch.inCopy.resizeTo(DSPLib::kMaxBlockSize);
    }
    m_outL.resizeTo(DSPLib::kMaxBlockSize);
    m_outR.resizeTo(DSPLib::kMaxBlockSize);
    reset();
    onSampleRateChanged();
    m_iWrite = 0;
    for (auto& ch : m_ch) {
        ch.baseCopy = 0.f;
        ch.last = 0.f;
    }
    m_fBaseMs = m_fBaseSamples = 0.f;
    for (int k = 0; k < kTaps; ++k) m_fTapPan[k] = 0.5f;
    applyDefaults();
    // Runs again so that everything derived from the rate and the base time follows the default
    // knob values rather than what stood before them.
    onSampleRateChanged();
}

// Caps the feedback gain by what the loop filters can add: if their peak gain is 1.25, the allowed
// feedback is the linear limit divided by 1.25. Channel 0 stands for both channels, because the
// tone knob gives them the same coefficients. It has to run again whenever those filters change.
void fxTimeModeler::applyFeedback() {
    // The repeats pass the output filters every time round and nothing clips in the loop.
    const double limit = double(DelayFx::kMaxLinearFeedback) / peakGain(m_ch[0].outLP, m_ch[0].outHP);
    m_fFeedback = std::min(taper(m_fFeedbackKnob), float(limit));
}

// Turns one stored knob value into the state the audio loop reads. Some knobs depend on others, so
// the mode re-applies the time knob, the time knob re-applies the eight tap times, and the tone
// knob re-applies the feedback limit.
void fxTimeModeler::applyKnob(int index, float v) {
    const float rate = LibCommon::sampleRate;
    if (index < 32) {
        const int k = index / 4;
        switch (index % 4) {
        // The knob is a fraction of the base time. With a base of 2000 ms, 0.25 gives 500 ms,
        // which is 24000 samples at 48000 Hz. The upper clamp keeps the read inside the line, and
        // a time of 0 is allowed and plays the current sample.
        case 0: m_fTapTime[k] = std::clamp(m_fBaseMs * v / 1000.f * rate, 0.f, float(m_iLen - 2)); break;
        case 1: m_fTapLevel[k] = v; break;
        case 2: m_fTapPan[k] = v; break;
        default: m_fTapOn[k] = v; break;
        }
        return;
    }
    switch (index) {
    case 32:
        // The codes are told apart by bands with edges at 0.0005, 0.0015 and 0.0025. A value of
        // 0.0025 or more leaves the mode as it was.
        if (v < 0.0005f) m_iMode = 0;
        else if (v < 0.0015f) m_iMode = 1;
        else if (v < 0.0025f) m_iMode = 2;
        applyKnob(kTimeKnob, param(kTimeKnob));
        break;
    case kTimeKnob: {
        // The mode decides, so a stored code beyond the list cannot give a length mode a bar.
        const float bpm = std::isfinite(m_fBpm) && m_fBpm >= 40.f ? m_fBpm : 40.f;
        // In the note modes the base is one bar of four beats, whatever the knob says: 120 BPM
        // gives 2000 ms. The knob then only picks the grid that the text shows. In the length mode
        // the knob itself is the base in milliseconds, at least 1.
        m_fBaseMs = m_iMode == 2 ? std::max(v, 1.f) : 60.f / bpm * 4.f * 1000.f;
        // At least one sample, so that the feedback read lands on values written before the
        // current one.
        m_fBaseSamples = std::clamp(m_fBaseMs / 1000.f * rate, 1.f, float(m_iLen - 2));
        // The tap times are fractions of the base, so each is worked out again from its stored
        // knob.
        for (int t = 0; t < 32; t += 4) applyKnob(t, param(t));
        break;
    }
    case 34:
        // The raw knob is kept because the limit can change later without this knob moving.
        m_fFeedbackKnob = v;
        applyFeedback();
        break;
    case 36: m_fWet = taper(v); break;
    case 37:
        // The knob is centred on flat: 0 gives -12 dB, 0.5 gives 0 dB and 1 gives +12 dB. The
        // shelves run after the loop, so their boost does not add up over the repeats and needs no
        // feedback limit.
        for (auto& ch : m_ch) ch.highShelf.setHS(24.f * v - 12.f, 2500.f, 2.f);
        break;
    case 38:
        for (auto& ch : m_ch) ch.lowShelf.setLS(24.f * v - 12.f, 200.f, 2.f);
        break;
    case 39: {
        // Turning the knob up darkens and thins the repeats. The low-pass falls from 9900 Hz at 0
        // through 2900 Hz at 0.5, where both pieces meet, to 1400 Hz at 1, while the high-pass
        // rises from 20 to 150 Hz.
        const double x = 1.0 - double(v);
        const float f = float(x < 0.5 ? 1400.0 + 3000.0 * x : 1400.0 + 1500.0 + 14000.0 * (x - 0.5));
        for (auto& ch : m_ch) {
            ch.inLP.setLP(0.f, f, 0.8f);
            ch.outLP.setLP(0.f, f, 0.8f);
            ch.inHP.setHPF(130.f * v + 20.f);
            ch.outHP.setHPF(130.f * v + 20.f);
        }
        // The new coefficients change the loop's peak gain, so this has to come after all four
        // filters are set.
        applyFeedback();
        break;
    }
    default: break;
    }
}

// Divisions that the tap time text counts in: 4, 8 or 16 in mode 0, and 3, 6 or 12 in mode 1, for
// time knob values of 0, 1 and 2. The length mode has no grid and gets 1, which also keeps it a
// valid divisor.
int fxTimeModeler::grid(float v) const {
    const int step = v < 0.5f ? 0 : (v < 1.5f ? 1 : 2);
    if (m_iMode == 0) return 4 << step;
    if (m_iMode == 1) return 3 << step;
    return 1;
}

std::wstring fxTimeModeler::text(int index, float v) const {
    if (index < 32) {
        switch (index % 4) {
        case 0: {
            if (m_iMode == 2) return wstringWithFormat(L"%1.0f ms", double(v * m_fBaseMs));
            const double D = grid(param(kTimeKnob));
            // The bar has four beats. On a grid of 8, a knob at 0.375 is in beat index 1, shown as
            // 2, and the remaining 0.125 divided by 0.03125 is 4, so the text reads "2 4.0/8".
            const double beat = std::floor(4.0 * v);
            return wstringWithFormat(L"%1.0f %1.1f/%1.0f", beat + 1.0, (double(v) - beat / 4.0) / (0.25 / D), D);
        }
        case 1: return wstringWithFormat(L"%1.0f%%", double(v) * 100.0);
        case 2: {
            // Maps the pan to -1 .. 1 and shows it out of 90 per side: 0.25 becomes -0.5 and reads
            // "45 L". Values within 0.001 of the centre read as 0.
            const double x = (double(v) - 0.5) * 2.0;
            if (std::fabs(x) < 0.001) return L"0";
            return wstringWithFormat(x < 0 ? L"%1.0f L" : L"%1.0f R", std::fabs(x) * 90.0);
        }
        default: return v < 0.5f ? L"OFF" : L"ON";
        }
    }
    switch (index) {
    case 32:
        if (v < 0.0005f) return L"Quarter Note";
        if (v < 0.0015f) return L"Triple Note";
        if (v < 0.0025f) return L"Time Length";
        break;
    case kTimeKnob:
        if (m_iMode == 2) {
            if (v < 2000.5f) return L"2000ms";
            if (v < 4000.5f) return L"4000ms";
        } else if (v < 2.5f) {
            const int step = v < 0.5f ? 0 : (v < 1.5f ? 1 : 2);
            static const wchar_t* const straight[3] = {L"1/4", L"1/8", L"1/16"};
            static const wchar_t* const triplet[3] = {L"1/3", L"1/6", L"1/12"};
            return m_iMode == 1 ? triplet[step] : straight[step];
        }
        break;
    case 36: return wstringWithFormat(L"%1.0f", double(v) * 100.0);
    case 37:
    case 38: return wstringWithFormat(L"%1.0fdB", 24.0 * double(v) - 12.0);
    default: break;
    }
    // Also reached by mode and time values that match none of the cases above.
    return wstringWithFormat(L"%1.1f", double(v) * 10.0);
}

void fxTimeModeler::reset() {
    // The write position can stay where it is, since a cleared line reads as silence from
    // anywhere.
    for (auto& ch : m_ch) {
        ch.line.clear();
        ch.fbLine.clear();
    }
}

void fxTimeModeler::onSampleRateChanged() {
    m_iWrite = 0;
    for (auto& ch : m_ch) ch.baseCopy = 0.f;
    reset();
    // Index order still ends up consistent: the tap times are first set from the old base, then
    // knob 32 applies the time knob, which sets them again from the new one. Likewise the feedback
    // limit from knob 34 is replaced once knob 39 has set the filters for the new rate.
    for (int i = 0; i < kNumKnobs; ++i) applyKnob(i, param(i));
}

// A new tempo moves the base and the tap times but keeps the lines' contents, so the repeats
// already recorded go on sounding.
void fxTimeModeler::onBpmChanged() { applyKnob(kTimeKnob, param(kTimeKnob)); }

// Linear interpolation between the two samples around the read point. With the write position at
// 10 and a delay of 3.25, the point is 6.75, so the result is 0.25 of sample 6 plus 0.75 of sample
// 7. The delay must not exceed the line length, because the position is wrapped only once.
float fxTimeModeler::readLine(const AutoBuffer& line, double delay) const {
    double p = double(m_iWrite) - delay;
    if (p < 0.0) p += double(m_iLen);
    int i0 = int(std::floor(p));
    double f = p - double(i0);
    // A tiny negative position plus the length can round up to the length itself, which is the
    // same place as index 0.
    if (i0 >= m_iLen) {
        i0 = 0;
        f = 0.0;
    }
    if (i0 < 0) i0 = 0;
    const int i1 = i0 + 1 >= m_iLen ? 0 : i0 + 1;
    return float((1.0 - f) * double(line[i0]) + f * double(line[i1]));
}

// One sample of the whole loop, every read through readLine.
void fxTimeModeler::stepSerial(int i, int nch, bool stereo, float* const* outs) {
    float taps[2][kTaps] = {};
    float fbRead[2] = {};
    const int w = m_iWrite;
    for (int ch = 0; ch < nch; ++ch) {
        Channel& C = m_ch[ch];
        C.baseCopy = m_fBaseSamples;
        // What is stored is the previous sample's output, so one trip round the loop takes the
        // base time plus one sample.
        C.fbLine[w] = m_fFeedback * C.last;
        float x = C.inLP.tick(C.inCopy[i]);
        C.inHP.HPF_Process(&x, &x, 1);
        // Written before the taps are read, so that a tap time below one sample finds the current
        // input here and not the oldest sample in the line.
        C.line[w] = DelayFx::flush(x);
        for (int k = 0; k < kTaps; ++k)
            taps[ch][k] = m_fTapOn[k] >= 0.5f ? readLine(C.line, m_fTapTime[k]) * m_fTapLevel[k] : 0.f;
        fbRead[ch] = readLine(C.fbLine, C.baseCopy);
    }
    // Moved only after both channels have read, since they share the position.
    if (++m_iWrite >= m_iLen) m_iWrite = 0;
    float mix[2];
    if (!stereo) {
        mix[0] = fbRead[0];
        for (int k = 0; k < kTaps; ++k) mix[0] += taps[0][k];
    } else {
        mix[0] = fbRead[0];
        mix[1] = fbRead[1];
        for (int k = 0; k < kTaps; ++k) {
            // Panning shifts signal across rather than dropping it: at 0.5 each channel stays on
            // its side, at 0.25 the left gets its own tap plus half of the right one, and at 0 the
            // left gets both. The two outputs together hold the full sum of both taps at every
            // setting.
            const float pan = m_fTapPan[k];
            const float a = pan < 0.5f ? 2.f * pan : 1.f;
            const float b = pan < 0.5f ? 1.f : 1.f - 2.f * (pan - 0.5f);
            mix[0] += b * taps[0][k] + (1.f - a) * taps[1][k];
            mix[1] += a * taps[1][k] + (1.f - b) * taps[0][k];
        }
    }
    for (int ch = 0; ch < nch; ++ch) {
        Channel& C = m_ch[ch];
        float y = C.outLP.tick(mix[ch]);
        C.outHP.HPF_Process(&y, &y, 1);
        y = DelayFx::flush(y);
        // Taken before the shelves and the wet gain, so neither affects the repeats.
        C.last = y;
        outs[ch][i] = y;
    }
}

namespace {
// readLine's interpolation when the delay stays put: with the write position an integer below
// 2^22 and the delay a float of at least 1, w - delay is exact in double, so its fraction is the
// same at every sample and its whole part steps by one.
struct FixedRead {
    int back = 0; // i0 = w - back, wrapped
    double g = 1.0, f = 0.0;
};

// Splits a constant delay into whole steps back and interpolation weights. For w = 10 and a delay
// of 3.25, the point 6.75 gives back = 4, f = 0.75 and g = 0.25. With w = 2 in a line of 100, the
// point wraps to 98.75 and back is again 4.
FixedRead fixedRead(int w, int len, double delay) {
    double p = double(w) - delay;
    if (p < 0.0) p += double(len);
    const int i0 = int(std::floor(p));
    FixedRead r;
    r.f = p - double(i0);
    r.g = 1.0 - r.f;
    r.back = w - i0 < 0 ? w - i0 + len : w - i0;
    return r;
}

// Looked up once at start-up. lerpRun4 is built with AVX instructions, so it must not be called
// when this is false.
const bool g_avx = lanes::hasAvx();

// float(g * a[t] + f * a[t + 1]) * level four at a time, the same operations per lane (a level
// of 1 leaves the product as it is); returns how many it made.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__((target("avx"))) int lerpRun4(const float* a, double g, double f, float level, float* out, int n) {
    typedef double D4 __attribute__((vector_size(32)));
    typedef float F4 __attribute__((vector_size(16)));
    const D4 gv = D4{} + g, fv = D4{} + f;
    const F4 lv = F4{} + level;
    int t = 0;
    // Each step reads five floats, up to a[t + 4], so the caller must have n + 1 readable values
    // at a. The memcpy loads and stores allow any alignment.
    for (; t + 4 <= n; t += 4) {
        F4 x0, x1;
        std::memcpy(&x0, a + t, sizeof x0);
        std::memcpy(&x1, a + t + 1, sizeof x1);
        const D4 y = gv * __builtin_convertvector(x0, D4) + fv * __builtin_convertvector(x1, D4);
        const F4 v = __builtin_convertvector(y, F4) * lv;
        std::memcpy(out + t, &v, sizeof v);
    }
    // A multiple of four; the caller finishes the remaining samples one by one.
    return t;
}
#pragma GCC diagnostic pop

// out[i] = float(g * line[i0] + f * line[i1]) * level along n samples from i0 = start, wrapping.
void readRun(const float* line, int len, int start, const FixedRead& r, float level, bool scaled, float* out, int n) {
    int j = start;
    int i = 0;
    while (i < n) {
        // Stops short of the last index so that a[t + 1] stays inside the line. For a length of
        // 100, a start of 97 and n = 5, this makes two samples, the block below makes the one
        // between index 99 and index 0, and the next pass makes the last two.
        const int run = std::min(n - i, len - 1 - j);
        const float* a = line + j;
        int t = g_avx ? lerpRun4(a, r.g, r.f, scaled ? level : 1.f, out + i, run) : 0;
        if (scaled)
            for (; t < run; ++t) out[i + t] = float(r.g * double(a[t]) + r.f * double(a[t + 1])) * level;
        else
            for (; t < run; ++t) out[i + t] = float(r.g * double(a[t]) + r.f * double(a[t + 1]));
        i += run;
        j += run;
        // The one pair that straddles the end of the line. A start at the last index comes
        // straight here, because its run is empty.
        if (i < n && j == len - 1) {
            const float y = float(r.g * double(line[len - 1]) + r.f * double(line[0]));
            out[i++] = scaled ? y * level : y;
            j = 0;
        }
    }
}
} // namespace

// Samples i .. i + m of the loop with every read taken along a run: the inputs of the run go
// into the line first, then the reads, then the output filters with the feedback writes. It
// returns m, 0 when the run would change a read: a tap must not reach a sample of the run
// written after it (nor one overwritten by it), and the feedback read must reach back before
// the run.
int fxTimeModeler::runFixed(int i, int rem, int nch, bool stereo, float* const* outs) {
    constexpr int kRun = 64;
    const int len = m_iLen, w = m_iWrite;
    FixedRead tap[kTaps];
    int maxBack = 0;
    for (int k = 0; k < kTaps; ++k) {
        // A tap that is off is never read, so it must not shorten the run.
        if (m_fTapOn[k] < 0.5f) continue;
        tap[k] = fixedRead(w, len, m_fTapTime[k]);
        maxBack = std::max(maxBack, tap[k].back);
    }
    const FixedRead fb = fixedRead(w, len, m_fBaseSamples);
    // The feedback writes come after all the reads, so even the newer sample of the last pair must
    // lie before w, hence back - 1: a base of 10.5 samples has back = 11 and allows 10 samples.
    // The last term keeps the inputs written first from overwriting the oldest sample a tap still
    // needs. A base of exactly one sample gives 0 and leaves the work to stepSerial.
    const int m = std::min({rem, kRun, fb.back - 1, len - maxBack - 1});
    if (m < 1) return 0;

    float mix[2][kRun], t[2][kRun];
    // The inputs into the lines.
    if (nch == 2) {
        Channel &A = m_ch[0], &B = m_ch[1];
        // The high-pass states advance in local copies, and keep must put them back or the next
        // run would start from old memory.
        FiltOnePole::HpRun ha = A.inHP.hpRun(), hb = B.inHP.hpRun();
        int j = w;
        for (int s = 0; s < m; ++s) {
            const float xa = ha(A.inLP.tick(A.inCopy[i + s]));
            const float xb = hb(B.inLP.tick(B.inCopy[i + s]));
            A.line[j] = DelayFx::flush(xa);
            B.line[j] = DelayFx::flush(xb);
            if (++j >= len) j = 0;
        }
        A.inHP.keep(ha);
        B.inHP.keep(hb);
    } else {
        Channel& A = m_ch[0];
        FiltOnePole::HpRun ha = A.inHP.hpRun();
        int j = w;
        for (int s = 0; s < m; ++s) {
            A.line[j] = DelayFx::flush(ha(A.inLP.tick(A.inCopy[i + s])));
            if (++j >= len) j = 0;
        }
        A.inHP.keep(ha);
    }
    // Counts from w, the position at the start of the run, which is why m_iWrite is left alone
    // until the end.
    const auto startOf = [&](int back) { return w - back < 0 ? w - back + len : w - back; };
    for (int ch = 0; ch < nch; ++ch) {
        m_ch[ch].baseCopy = m_fBaseSamples;
        // This fills mix rather than adding to it, so it has to come before the taps. It also
        // keeps stepSerial's order of summing, on which the float rounding depends.
        readRun(m_ch[ch].fbLine.data, len, startOf(fb.back), fb, 1.f, false, mix[ch], m);
    }
    for (int k = 0; k < kTaps; ++k) {
        const bool on = m_fTapOn[k] >= 0.5f;
        if (on)
            for (int ch = 0; ch < nch; ++ch)
                readRun(m_ch[ch].line.data, len, startOf(tap[k].back), tap[k], m_fTapLevel[k], true, t[ch], m);
        if (!stereo) {
            if (on)
                for (int s = 0; s < m; ++s) mix[0][s] += t[0][s];
            else
                for (int s = 0; s < m; ++s) mix[0][s] += 0.f;
            continue;
        }
        // The same pan law as in stepSerial, with the weights worked out once for the run.
        const float pan = m_fTapPan[k];
        const float a = pan < 0.5f ? 2.f * pan : 1.f;
        const float b = pan < 0.5f ? 1.f : 1.f - 2.f * (pan - 0.5f);
        const float oma = 1.f - a, omb = 1.f - b;
        if (on) {
            for (int s = 0; s < m; ++s) {
                const float t0 = t[0][s], t1 = t[1][s];
                mix[0][s] += b * t0 + oma * t1;
                mix[1][s] += a * t1 + omb * t0;
            }
        } else {
            // A silent tap still adds its zero, as it does in stepSerial, so that even the sign of
            // a zero sum comes out the same.
            const float z0 = b * 0.f + oma * 0.f, z1 = a * 0.f + omb * 0.f;
            for (int s = 0; s < m; ++s) {
                mix[0][s] += z0;
                mix[1][s] += z1;
            }
        }
    }
    // The output filters and the feedback writes, both channels' recursions side by side.
    const float g = m_fFeedback;
    if (nch == 2) {
        Channel &A = m_ch[0], &B = m_ch[1];
        FiltOnePole::HpRun ha = A.outHP.hpRun(), hb = B.outHP.hpRun();
        float la = A.last, lb = B.last;
        int j = w;
        for (int s = 0; s < m; ++s) {
            // Uses the output of the sample before, as stepSerial does, so la and lb must be
            // updated only after both writes.
            A.fbLine[j] = g * la;
            B.fbLine[j] = g * lb;
            la = DelayFx::flush(ha(A.outLP.tick(mix[0][s])));
            lb = DelayFx::flush(hb(B.outLP.tick(mix[1][s])));
            outs[0][i + s] = la;
            outs[1][i + s] = lb;
            if (++j >= len) j = 0;
        }
        A.outHP.keep(ha);
        B.outHP.keep(hb);
        A.last = la;
        B.last = lb;
    } else {
        Channel& A = m_ch[0];
        FiltOnePole::HpRun ha = A.outHP.hpRun();
        float la = A.last;
        int j = w;
        for (int s = 0; s < m; ++s) {
            A.fbLine[j] = g * la;
            la = DelayFx::flush(ha(A.outLP.tick(mix[0][s])));
            outs[0][i + s] = la;
            if (++j >= len) j = 0;
        }
        A.outHP.keep(ha);
        A.last = la;
    }
    // One subtraction is enough, since m is always shorter than the line.
    m_iWrite = w + m >= len ? w + m - len : w + m;
    return m;
}

void fxTimeModeler::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int c = p.iChannels;
        if (c < 1 || p.iSamples <= 0) return;
        // Channels beyond the second are neither read nor written here.
        const bool stereo = c >= 2;
        const int nch = stereo ? 2 : 1;
        // Runs need every sounding tap at least a sample back and the positions exact in double.
        bool runs = s_fixedReads && m_iLen < (1 << 22) && std::isfinite(m_fBaseSamples) && m_fBaseSamples >= 1.f;
        // The comparison is negated so that a time that is not a number also rules the runs out. A
        // single sounding tap shorter than one sample sends the whole call through stepSerial.
        for (int k = 0; k < kTaps; ++k)
            if (m_fTapOn[k] >= 0.5f && !(m_fTapTime[k] >= 1.f && m_fTapTime[k] <= float(m_iLen - 2))) runs = false;
        for (int pos = 0; pos < p.iSamples; pos += DSPLib::kMaxBlockSize) {
            const int n = std::min(DSPLib::kMaxBlockSize, p.iSamples - pos);
            // The input is copied first because it is needed again for the dry signal, by which
            // time the output may have overwritten it if both use the same buffer.
            for (int ch = 0; ch < nch; ++ch) std::copy(p.ppIn[ch] + pos, p.ppIn[ch] + pos + n, m_ch[ch].inCopy.data);
            float* outs[2] = {m_outL.data, m_outR.data};
            // Both paths leave the same state behind, so they can alternate within a block. With
            // long enough delays, 150 samples are done as runs of 64, 64 and 22.
            for (int i = 0; i < n;) {
                const int m = runs ? runFixed(i, n - i, nch, stereo, outs) : 0;
                if (m > 0) {
                    i += m;
                } else {
                    stepSerial(i, nch, stereo, outs);
                    ++i;
                }
            }
            // The shelves, as each filter's process computes them; in stereo in two lanes.
            {
                const FiltBiquad* const fa[2] = {&m_ch[0].highShelf, &m_ch[0].lowShelf};
                const FiltBiquad* const fb[2] = {&m_ch[1].highShelf, &m_ch[1].lowShelf};
                // The shelves' memories live in the channel, in the same order as the filter
                // pointers above; swapping one list without the other would give each filter the
                // other's history.
                BiquadLanes::Memory* const ma[2] = {&m_ch[0].shelfMemory[0], &m_ch[0].shelfMemory[1]};
                BiquadLanes::Memory* const mb[2] = {&m_ch[1].shelfMemory[0], &m_ch[1].shelfMemory[1]};
                if (stereo)
                    BiquadLanes::run2<2>(fa, ma, fb, mb, outs[0], outs[1], n);
                else
                    BiquadLanes::run<2>(fa, ma, outs[0], outs[0], n);
            }
            for (int ch = 0; ch < nch; ++ch) {
                Channel& C = m_ch[ch];
                float* y = p.ppOut[ch] + pos;
                // The dry signal stays at full level; the mix knob only scales what is added to
                // it.
                for (int i = 0; i < n; ++i) y[i] = C.inCopy[i] + m_fWet * DelayFx::flush(outs[ch][i]);
            }
        }
    });
}

OV_REGISTER_FX(fxTimeModeler);
