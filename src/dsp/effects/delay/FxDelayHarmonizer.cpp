#include "dsp/effects/delay/FxDelayHarmonizer.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

const FxDelayHarmonizer::ScaleEntry FxDelayHarmonizer::s_ScaleTypeDatabase[24] = {
    {0, L"C Maj", 0, 0},        {1, L"C Min", 0, 1},         {2, L"C#/Db Maj", 1, 0},   {3, L"C#/Db Min", 1, 1},
    {4, L"D Maj", 2, 0},        {5, L"D Min", 2, 1},         {6, L"D#/Eb Maj", 3, 0},   {7, L"D#/Eb Min", 3, 1},
    {8, L"E Maj", 4, 0},        {9, L"E Min", 4, 1},         {10, L"F Maj", 5, 0},      {11, L"F Min", 5, 1},
    {12, L"F#/Gb Maj", 6, 0},   {13, L"F#/Gb Min", 6, 1},    {14, L"G Maj", 7, 0},      {15, L"G Min", 7, 1},
    {16, L"G#/Ab Maj", 8, 0},   {17, L"G#/Ab Min", 8, 1},    {18, L"A Maj", 9, 0},      {19, L"A Min", 9, 1},
    {20, L"A#/Bb Maj", 10, 0},  {21, L"A#/Bb Min", 10, 1},   {22, L"B Maj", 11, 0},     {23, L"B Min", 11, 1},
};

namespace {

constexpr double kVoiceGlide = 0.001;
constexpr double kMixGlide = 0.01;

const wchar_t* const kBpmNames[] = {L"BPM OFF", L"BPM ON"};
const float kOffsets[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f};
const wchar_t* const kOffsetNames[] = {L"-1", L"-3/4", L"-1/2", L"-1/4", L"+0", L"+1/4", L"+1/2", L"+3/4", L"+1"};
const float kOffsetFraction[] = {-1.f, -0.75f, -0.5f, -0.25f, 0.f, 0.25f, 0.5f, 0.75f, 1.f};
const wchar_t* const kScaleNames[] = {L"Major", L"Minor"};
const float kKeys[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f, 0.009f, 0.010f, 0.011f};
const float kIntervals[] = {0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f};
const wchar_t* const kIntervalNames[] = {L"-8", L"-7", L"-6", L"-5", L"-4", L"-3", L"-2", L"0",
                                         L"+2", L"+3", L"+4", L"+5", L"+6", L"+7", L"+8"};
const float kOctaves[] = {0.f, 0.5f, 1.f};
const wchar_t* const kOctaveNames[] = {L"-1", L"0", L"+1"};

// The four voices' lines in vector lanes where the processor has AVX2: per lane the same float
// and double operations as DelayFx::readInterp and the glides of the plain loop below (no fused
// forms: the target has no FMA), so the results are those of the plain loop bit for bit.
typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef int I4 __attribute__((vector_size(16)));
typedef long long L4 __attribute__((vector_size(32)));

const bool g_avx2 = lanes::hasAvx2();

struct VoiceLanes {
    float level[4], delay[4], last[4], levelTarget[4];
    double target[4];
    int write[4];
    float* line[4];
    const float* buf[4];
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V> __attribute__((always_inline)) inline V vload(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> __attribute__((always_inline)) inline void vstore(void* p, const V& v) { std::memcpy(p, &v, sizeof v); }

__attribute__((target("avx2"))) void runVoicesAvx2(VoiceLanes& s, float feedback, int L, float* wet, int n) {
    F4 level = vload<F4>(s.level), delay = vload<F4>(s.delay), last = vload<F4>(s.last);
    const D4 levelTarget = __builtin_convertvector(vload<F4>(s.levelTarget), D4);
    const D4 target = vload<D4>(s.target);
    const D4 glide = D4{} + kVoiceGlide, zero = D4{}, hi = D4{} + double(L - 2), len = D4{} + double(L);
    const F4 tiny = F4{} + 1e-25f, fzero = F4{};
    int w[4] = {s.write[0], s.write[1], s.write[2], s.write[3]};
    for (int i = 0; i < n; ++i) {
        const F4 b = {s.buf[0][i], s.buf[1][i], s.buf[2][i], s.buf[3][i]};
        const F4 in = b + feedback * last;
        const D4 ld = __builtin_convertvector(level, D4);
        F4 lv = __builtin_convertvector(ld + (levelTarget - ld) * glide, F4);
        const F4 mag = (F4)((I4)lv & 0x7fffffff);
        level = mag < tiny ? fzero : lv;
        const D4 dd = __builtin_convertvector(delay, D4);
        delay = __builtin_convertvector(dd + (target - dd) * glide, F4);
        for (int k = 0; k < 4; ++k) {
            s.line[k][w[k]] = in[k];
            if (++w[k] >= L) w[k] = 0;
        }
        // readInterp on four lanes: clamp, position behind the write, floor, fraction.
        D4 d = __builtin_convertvector(delay, D4);
        d = d < zero ? zero : (hi < d ? hi : d);
        D4 r = D4{double(w[0]), double(w[1]), double(w[2]), double(w[3])} - d;
        r = r < zero ? r + len : r;
        I4 j = __builtin_convertvector(r, I4);
        const D4 jd = __builtin_convertvector(j, D4);
        const I4 down = __builtin_convertvector((L4)(jd > r), I4) & (j != (I4{} + INT_MIN));
        j = j + down; // down is -1 where the truncation lay above
        double a[4], c[4];
        D4 f;
        for (int k = 0; k < 4; ++k) {
            int jk = j[k];
            double fk;
            if (jk >= L) {
                jk = 0;
                fk = 0.0;
            } else {
                if (jk < 0) jk = 0;
                fk = r[k] - double(jk);
            }
            int j1 = jk + 1;
            if (j1 >= L) j1 = 0;
            a[k] = double(s.line[k][jk]);
            c[k] = double(s.line[k][j1]);
            f[k] = fk;
        }
        const D4 y = vload<D4>(a) * (1.0 - f) + vload<D4>(c) * f;
        const F4 yf = __builtin_convertvector(y, F4);
        const F4 ym = (F4)((I4)yf & 0x7fffffff);
        last = ym < tiny ? fzero : yf;
        const F4 p = level * last;
        float sum = 0.f;
        sum += p[0];
        sum += p[1];
        sum += p[2];
        sum += p[3];
        wet[i] = sum;
    }
    vstore(s.level, level);
    vstore(s.delay, delay);
    vstore(s.last, last);
    for (int k = 0; k < 4; ++k) s.write[k] = w[k];
}
#pragma GCC diagnostic pop

// flush(float(a[i] * g + a[i + 1] * f)) in double, i < n: DelayFx::readInterp's sum for reads n
// consecutive samples apart with one fraction.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__((target("avx2"))) int lerpRun4(const float* a, double g, double f, float* out, int n) {
    int i = 0;
    const D4 gv = D4{} + g, fv = D4{} + f;
    const F4 tiny = F4{} + 1e-25f, fzero = F4{};
    for (; i + 4 <= n; i += 4) {
        const D4 y = __builtin_convertvector(vload<F4>(a + i), D4) * gv + __builtin_convertvector(vload<F4>(a + i + 1), D4) * fv;
        const F4 yf = __builtin_convertvector(y, F4);
        const F4 ym = (F4)((I4)yf & 0x7fffffff);
        vstore(out + i, ym < tiny ? fzero : yf);
    }
    return i;
}
#pragma GCC diagnostic pop

void lerpRun(const float* a, double g, double f, float* out, int n) {
    int i = g_avx2 ? lerpRun4(a, g, f, out, n) : 0;
    for (; i < n; ++i) out[i] = DelayFx::flush(float(double(a[i]) * g + double(a[i + 1]) * f));
}

// The same chunk when every voice's level and delay have settled (a glide step leaves them as
// they are, so every later step does too). A read then reaches d samples back, d fixed, so it
// meets no sample written fewer than d - 1 samples before: each voice goes in runs of
// int(d) - 2 samples, the run's reads first, then its writes with their feedback, and the sum in
// voice order at the end. With d fixed, a read position w - d (wrapped into the line) is exact in
// double (w below 2^20, d a float of at least 3), so its fraction is the same at every sample and
// its whole part steps by one: the reads are DelayFx::readInterp's with one fraction, along
// the line. False (nothing done) when the conditions fail.
bool runVoicesSettled(VoiceLanes& s, float feedback, int L, float* wet, int n) {
    constexpr int kMax = FxDelayHarmonizer::kChunk;
    if (n > kMax || L < 4 || L > (1 << 20)) return false;
    double d[4], frac[4];
    int first[4];
    for (int k = 0; k < 4; ++k) {
        const float lv = DelayFx::flush(float(double(s.level[k]) + (double(s.levelTarget[k]) - double(s.level[k])) * kVoiceGlide));
        const float dv = float(double(s.delay[k]) + (s.target[k] - double(s.delay[k])) * kVoiceGlide);
        if (std::memcmp(&lv, &s.level[k], sizeof lv) != 0 || std::memcmp(&dv, &s.delay[k], sizeof dv) != 0) return false;
        d[k] = std::clamp(double(s.delay[k]), 0.0, double(L - 2));
        if (!(d[k] >= 3.0)) return false;
        // The first read's position and fraction, as readInterp finds them.
        const int w1 = s.write[k] + 1 >= L ? 0 : s.write[k] + 1;
        double r = double(w1) - d[k];
        if (r < 0.0) r += double(L);
        first[k] = DelayFx::floorIndex(r);
        if (first[k] < 0 || first[k] >= L) return false;
        frac[k] = r - double(first[k]);
    }
    float last[4][kMax];
    for (int k = 0; k < 4; ++k) {
        float* line = s.line[k];
        const float* b = s.buf[k];
        const int run = std::min(n, int(d[k]) - 2);
        int j = first[k];
        const double f = frac[k], g = 1.0 - f;
        int ww = s.write[k];
        float prev = s.last[k];
        for (int i0 = 0; i0 < n; i0 += run) {
            const int i1 = std::min(n, i0 + run);
            for (int i = i0; i < i1;) {
                if (j == L - 1) {
                    // The read's second sample is the line's first.
                    last[k][i++] = DelayFx::flush(float(double(line[j]) * g + double(line[0]) * f));
                    j = 0;
                    continue;
                }
                const int m = std::min(i1 - i, L - 1 - j);
                lerpRun(line + j, g, f, last[k] + i, m);
                i += m;
                j += m;
            }
            for (int i = i0; i < i1; ++i) {
                line[ww] = b[i] + feedback * prev;
                if (++ww >= L) ww = 0;
                prev = last[k][i];
            }
        }
        s.write[k] = ww;
        s.last[k] = prev;
    }
    const float l0 = s.level[0], l1 = s.level[1], l2 = s.level[2], l3 = s.level[3];
    for (int i = 0; i < n; ++i) {
        float sum = 0.f;
        sum += l0 * last[0][i];
        sum += l1 * last[1][i];
        sum += l2 * last[2][i];
        sum += l3 * last[3][i];
        wet[i] = sum;
    }
    return true;
}

int minorItem(float v) { return v > 0.5f ? 1 : 0; }
int octaveItem(float v) { return v < 0.333f ? 0 : (v < 0.666f ? 1 : 2); }
std::wstring zeroText(float) { return L"0"; }
std::wstring mixText(float v) { return wstringWithFormat(L"%1.0f%%", double(v) * 100.0); }

// Scale steps of an interval knob value: x = 2 (v - 0.5), |x| x 10 rounded, 2..8 or unison.
int intervalFor(float v) {
    const float x = float((double(v) - 0.5) * 2.0);
    int n = int(std::round(std::fabs(x) * 10.f));
    if (n < 2 || n > 8) n = 0;
    return x >= 0.f ? n : -n;
}

using DSPLib::choice;
using DSPLib::knob;
constexpr DSPLib::ParamSpec voiceLevel(const wchar_t* name, float def) { return knob(name, def); }

// First applied: 0 to 6, 8 to 19, then 7.
const DSPLib::ParamSpec kParams[FxDelayHarmonizer::kNumParams] = {
    choice(L"0", 0.f, DSPLib::kOffOn, kBpmNames),
    knob(L"1", 0.f),
    choice(L"2", 0.004f, kOffsets, kOffsetNames),
    knob(L"3", 0.f),
    knob(L"4", 0.5f, 0, mixText),
    choice(L"5", 0.f, DSPLib::kOffOn, kScaleNames, 0, nullptr, minorItem),
    choice(L"6", 0.f, kKeys),
    choice(L"7", 0.f, DSPLib::kItems8, {}, 1, zeroText),
    voiceLevel(L"8", 1.f),
    choice(L"9", 0.65f, kIntervals, kIntervalNames),
    choice(L"10", 0.5f, kOctaves, kOctaveNames, 0, nullptr, octaveItem),
    voiceLevel(L"11", 0.f),
    choice(L"12", 0.5f, kIntervals, kIntervalNames),
    choice(L"13", 0.5f, kOctaves, kOctaveNames, 0, nullptr, octaveItem),
    voiceLevel(L"14", 0.f),
    choice(L"15", 0.5f, kIntervals, kIntervalNames),
    choice(L"16", 0.5f, kOctaves, kOctaveNames, 0, nullptr, octaveItem),
    voiceLevel(L"17", 0.f),
    choice(L"18", 0.5f, kIntervals, kIntervalNames),
    choice(L"19", 0.5f, kOctaves, kOctaveNames, 0, nullptr, octaveItem),
};

} // namespace

FxDelayHarmonizer::FxDelayHarmonizer() : ParamFx(kParams) {
    const int capacity = DelayFx::capacityFor(max_dly_time_sec);
    for (auto& v : m_voice) {
        v.line.resizeTo(capacity);
        v.buf.resizeTo(kChunk);
    }
    m_in.resizeTo(kChunk);
    m_wet.resizeTo(kChunk);
    for (int k = 0; k < kVoices; ++k) {
        m_shift[k] = std::make_unique<PvPitchShiftWhammy>();
        m_shift[k]->setHarmonizerMode(k == 0 ? 0 : 1); // the first detects, the others follow
    }
    m_analysis = std::make_unique<pv::SharedAnalysis>();
    for (int k = 0; k < kVoices; ++k) m_shift[k]->shareAnalysis(m_analysis.get(), k == 0);
    onSampleRateChanged();
    m_fTime = float(0.001 * double(dspRate()));
    for (int k = 0; k < kVoices; ++k) m_voice[k].tap = m_voice[k].delay = m_fTime * float(k + 1) * 0.25f;
    applyDefaults();
}

float FxDelayHarmonizer::timeFor(float v) const {
    const double rate = dspRate();
    double t;
    if (synced()) {
        t = rate * double(DelayBPM::getBPMTime(v, m_fBpm));
    } else {
        const float c = std::clamp(-1.8343599f * v * v + 2.1152706f * v + 0.9410628f * v * v * v - 0.2210745f * v * v * v * v, 0.f, 1.f);
        t = rate * (0.001 + 0.999 * double(c));
    }
    // The farthest tap (the whole time) and voice 1's offset stay inside the line.
    return DelayFx::limitDelay(float(t), m_iLineLen - 2);
}

void FxDelayHarmonizer::applyHarmony(int k) {
    partShifters(k);
    m_shift[k]->setHarmonizer(m_iKey, m_iScale, m_voice[k].interval, m_voice[k].octave, 0.f);
}

void FxDelayHarmonizer::onParameter(int index, float v) {
    switch (index) {
    case 0:
        onParameter(1, param(1));
        break;
    case 1:
        m_fTime = timeFor(v);
        for (int k = 0; k < kVoices; ++k) m_voice[k].tap = m_fTime * float(k + 1) * 0.25f;
        onParameter(2, param(2));
        break;
    case 2: {
        const int n = choice(2);
        const float off = 0.25f * m_fTime * kOffsetFraction[n] * 0.999f;
        m_voice[0].offset = m_voice[2].offset = off;
        m_voice[1].offset = m_voice[3].offset = 0.f;
        break;
    }
    case 3: {
        const float fb = 0.31467932f * v * v + 0.37623838f * v + 0.16335705f * v * v * v + 0.1445363f * v * v * v * v;
        // Nothing clips in the loop: it stays below unity.
        m_fFeedback = std::min(fb, DelayFx::kMaxLinearFeedback);
        break;
    }
    case 4:
        if (v <= 0.5f) {
            m_fDryTarget = 1.f;
            m_fWetTarget = 2.f * v;
        } else {
            m_fWetTarget = 1.f;
            m_fDryTarget = 1.f - 2.f * (v - 0.5f);
        }
        break;
    case 5:
        for (auto& s : m_shift) s->setSampleRate(dspRate());
        resetShifters();
        onParameter(6, param(6));
        mirrorShifters();
        break;
    case 6: {
        const int i = choice(5) + 2 * choice(6);
        m_iKey = i <= 23 ? s_ScaleTypeDatabase[i].key : 0;
        m_iScale = i <= 23 ? s_ScaleTypeDatabase[i].scale : 0;
        for (int k = 0; k < kVoices; ++k) applyHarmony(k);
        break;
    }
    case 8:
    case 11:
    case 14:
    case 17: m_voice[(index - 8) / 3].levelTarget = v; break;
    case 9:
    case 12:
    case 15:
    case 18: {
        const int k = (index - 9) / 3;
        m_voice[k].interval = intervalFor(v);
        applyHarmony(k);
        break;
    }
    case 10:
    case 13:
    case 16:
    case 19: {
        const int k = (index - 10) / 3;
        m_voice[k].octave = choice(index) - 1;
        applyHarmony(k);
        break;
    }
    default: break;
    }
}

std::wstring FxDelayHarmonizer::paramText(int index, float v) const {
    if (index == 1) {
        if (synced()) return DelayBPM::getBPMName(v);
        return wstringWithFormat(L"%1.0f ms", double(timeFor(v)) / double(dspRate()) * 1000.0);
    }
    if (index == 6) {
        int key = DSPLib::switchIndex(spec(6), v);
        return s_ScaleTypeDatabase[std::clamp(2 * key + choice(5), 0, 23)].name;
    }
    return ParamFx::paramText(index, v);
}

// Lines and shifters start over; the smoothed gains, levels and delays carry on.
void FxDelayHarmonizer::reset() {
    for (auto& v : m_voice) {
        v.line.clear();
        v.last = 0.f;
    }
    // The shifters also start again from their set interval, not from the last note detected.
    resetShifters();
    for (int k = 0; k < kVoices; ++k) {
        m_shift[k]->setHarmonizerSlaveFreq(0.f);
        applyHarmony(k);
    }
    mirrorShifters();
    m_in.clear();
    m_wet.clear();
    m_iFill = 0;
}

void FxDelayHarmonizer::mirrorShifters() {
    // Called right after every shifter was reset and given its settings: followers (the first
    // voice detects, the others follow its frequency) with the same settings then stand in the
    // same state, and stay in it while their settings agree, being given the same samples.
    for (int& l : m_lead) l = -1;
    if (!s_mirrorVoices) return;
    for (int k = 2; k < kVoices; ++k)
        for (int j = 1; j < k; ++j)
            if (m_lead[j] < 0 && sameHarmony(j, k)) {
                m_lead[k] = j;
                break;
            }
}

void FxDelayHarmonizer::partShifters(int k) {
    // A voice that stands in for others: the first of those whose settings no longer agree takes
    // its state and stands in for the rest of them.
    int heir = -1;
    for (int j = 0; j < kVoices; ++j) {
        if (j == k || m_lead[j] != k || sameHarmony(j, k)) continue;
        if (heir < 0) {
            m_shift[j]->copyStateFrom(*m_shift[k]);
            m_lead[j] = -1;
            heir = j;
        } else {
            m_lead[j] = heir;
        }
    }
    const int lead = m_lead[k];
    if (lead >= 0 && !sameHarmony(lead, k)) {
        m_shift[k]->copyStateFrom(*m_shift[lead]);
        m_lead[k] = -1;
    }
}

void FxDelayHarmonizer::resetShifters() {
    for (auto& s : m_shift) s->reset();
    m_rateIn.prepare(m_shift[0]->getSampleRate());
}

void FxDelayHarmonizer::onSampleRateChanged() {
    m_iLineLen = DelayFx::heldLength(max_dly_time_sec, dspRate(), m_voice[0].line.count);
    for (auto& v : m_voice)
        if (v.write >= m_iLineLen) v.write = 0;
    for (auto& s : m_shift) s->setSampleRate(dspRate());
    reset();
}

// The lines start empty at the new rate, so the voices start at the new times instead of gliding
// there from the old rate's sample counts.
void FxDelayHarmonizer::fxOnSampleRateChanged() {
    ParamFx::fxOnSampleRateChanged();
    for (auto& v : m_voice) v.delay = v.tap + v.offset;
}

void FxDelayHarmonizer::onBpmChanged() {
    for (int i : {0, 1, 2}) onParameter(i, param(i));
}

void FxDelayHarmonizer::runChunk() {
    const int L = m_iLineLen;
    float* wet = m_wet.data;
    float master = 0.f;
    int m = 0;
    const float* x = m_rateIn.convert(m_in.data, kChunk, m);
    for (int k = 0; k < kVoices; ++k) {
        if (k > 0) m_shift[k]->setHarmonizerSlaveFreq(master);
        if (m_lead[k] >= 0) continue; // its lead's output, below
        m_shift[k]->processConverted(x, m, m_voice[k].buf.data, kChunk);
        if (k == 0) master = m_shift[0]->getHarmonizerMasterFreq();
    }
    // The voices side by side, their states in locals: four independent chains per sample, each
    // voice added to the wet sum in voice order as before.
    float level[kVoices], delay[kVoices], last[kVoices], levelTarget[kVoices];
    double target[kVoices];
    int write[kVoices];
    float* line[kVoices];
    const float* buf[kVoices];
    for (int k = 0; k < kVoices; ++k) {
        const Voice& v = m_voice[k];
        level[k] = v.level;
        delay[k] = v.delay;
        last[k] = v.last;
        levelTarget[k] = v.levelTarget;
        target[k] = double(v.tap) + double(v.offset);
        write[k] = v.write;
        line[k] = v.line.data;
        buf[k] = m_voice[shifterSource(k)].buf.data;
    }
    const float feedback = m_fFeedback;
    if (kVoices == 4) {
        VoiceLanes s;
        for (int k = 0; k < kVoices; ++k) {
            s.level[k] = level[k];
            s.delay[k] = delay[k];
            s.last[k] = last[k];
            s.levelTarget[k] = levelTarget[k];
            s.target[k] = target[k];
            s.write[k] = write[k];
            s.line[k] = line[k];
            s.buf[k] = buf[k];
        }
        bool done = s_settledRuns && runVoicesSettled(s, feedback, L, wet, kChunk);
        m_settledChunks += done ? 1 : 0;
        if (!done && g_avx2) {
            runVoicesAvx2(s, feedback, L, wet, kChunk);
            done = true;
        }
        if (done) {
            for (int k = 0; k < kVoices; ++k) {
                Voice& v = m_voice[k];
                v.level = s.level[k];
                v.delay = s.delay[k];
                v.last = s.last[k];
                v.write = s.write[k];
            }
            return;
        }
    }
    for (int i = 0; i < kChunk; ++i) {
        float sum = 0.f;
        for (int k = 0; k < kVoices; ++k) {
            // Repeats go round unshifted: the shift lies before the line, outside the loop.
            const float in = buf[k][i] + feedback * last[k];
            level[k] = DelayFx::flush(float(double(level[k]) + (double(levelTarget[k]) - double(level[k])) * kVoiceGlide));
            delay[k] = float(double(delay[k]) + (target[k] - double(delay[k])) * kVoiceGlide);
            line[k][write[k]] = in;
            if (++write[k] >= L) write[k] = 0;
            const float y = DelayFx::readInterp(line[k], L, write[k], std::clamp(double(delay[k]), 0.0, double(L - 2)));
            last[k] = DelayFx::flush(y);
            sum += level[k] * last[k];
        }
        wet[i] = sum;
    }
    for (int k = 0; k < kVoices; ++k) {
        Voice& v = m_voice[k];
        v.level = level[k];
        v.delay = delay[k];
        v.last = last[k];
        v.write = write[k];
    }
}

void FxDelayHarmonizer::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int n = p.iSamples;
        const bool stereo = p.iChannels >= 2;
        const float* l = p.ppIn[0];
        const float* r = stereo ? p.ppIn[1] : nullptr;
        float* ol = p.ppOut[0];
        float* orr = stereo ? p.ppOut[1] : nullptr;
        float* in = m_in.data;
        const float* wet = m_wet.data;
        // A stretch up to the chunk's end at a time (its wet samples are the chunk before's, so
        // the chunk runs after them). The mix glides a step a sample until a step leaves both
        // gains as they were, bit for bit: every later step does too, so from there on the
        // stretch shares them.
        const auto mixOne = [&](int i, float dry, float wetGain) __attribute__((always_inline)) {
            const float xl = l[i];
            const float xr = stereo ? r[i] : 0.f;
            in[m_iFill] = stereo ? 0.5f * (xl + xr) : xl;
            const float w = wet[m_iFill];
            ++m_iFill;
            ol[i] = dry * xl + wetGain * w;
            if (stereo) orr[i] = dry * xr + wetGain * w;
        };
        for (int i = 0; i < n;) {
            const int end = i + std::min(n - i, kChunk - m_iFill);
            while (i < end) {
                const float wetGain = float(double(m_fWet) + (double(m_fWetTarget) - double(m_fWet)) * kMixGlide);
                const float dry = float(double(m_fDry) + (double(m_fDryTarget) - double(m_fDry)) * kMixGlide);
                const bool settled = std::memcmp(&wetGain, &m_fWet, sizeof wetGain) == 0 &&
                                     std::memcmp(&dry, &m_fDry, sizeof dry) == 0;
                m_fWet = wetGain;
                m_fDry = dry;
                mixOne(i++, dry, wetGain);
                if (settled) break;
            }
            const float dry = m_fDry, wetGain = m_fWet;
            for (; i < end; ++i) mixOne(i, dry, wetGain);
            if (m_iFill == kChunk) {
                runChunk();
                m_iFill = 0;
            }
        }
    });
}

OV_REGISTER_FX(FxDelayHarmonizer);
