#include "dsp/effects/delay/fxThermae.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

float taper(float v) { return KnobLaw::taperQuarticAscending(v); }

struct Interval {
    double ratio;
    const wchar_t* name;
};
const Interval kIntervals[11] = {{1.0 / 4, L"- 2OCT"}, {1.0 / 3, L"- OCT+5th"}, {1.0 / 2, L"- OCT"}, {2.0 / 3, L"- 5th"},
                                 {3.0 / 4, L"- 4th"},  {1.0, L"OFF"},           {4.0 / 3, L"+ 4th"}, {3.0 / 2, L"+ 5th"},
                                 {2.0, L"+ OCT"},      {3.0, L"+ OCT+5th"},     {4.0, L"+ 2OCT"}};
const Interval& intervalFor(float v) {
    const double edges[10] = {0.09, 0.18, 0.27, 0.36, 0.45, 0.55, 0.64, 0.73, 0.82, 0.91};
    for (int i = 0; i < 10; ++i)
        if (double(v) < edges[i]) return kIntervals[i];
    return kIntervals[10];
}

double glideCurve(float v) {
    if (v < 0.25f) return 0.995 * (1.0 - 4.0 * v) + 0.005;
    if (v < 0.5f) return 0.0045 * (1.0 - 4.0 * (v - 0.25)) + 0.0005;
    if (v < 0.75f) return 0.00045 * (1.0 - 4.0 * (v - 0.5)) + 0.00005;
    return 0.00004 * (1.0 - 4.0 * (v - 0.75)) + 0.00001;
}

float clip(float w) {
    const float u = w - 0.2f;
    float a = std::fabs(u);
    if (a > 0.2f) a = 0.2f + 5.6234002f * (a - 0.2f) / (5.f * (a - 0.2f) + 5.f);
    return u < 0.f ? -a : a;
}

} // namespace

namespace {
int above(float v) { return v > 0.5f ? 1 : 0; }
DSPLib::ParamSpec onOff(const wchar_t* name, float def) { return DSPLib::choice(name, def, DSPLib::kOffOn, {}, 0, nullptr, above); }
const DSPLib::ParamSpec kParams[fxThermae::kNumKnobs] = {
    DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f), DSPLib::knob(L"3", 0.5f),
    DSPLib::knob(L"4", 0.f),  DSPLib::knob(L"5", 0.81f), onOff(L"6", 0.f),        DSPLib::knob(L"7", 0.5f),
    onOff(L"8", 0.f),         onOff(L"9", 1.f),          onOff(L"10", 1.f),
};
} // namespace

fxThermae::fxThermae() : ParamFx(kParams) {
    m_postHP.setHPF(25.f);
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, m_line.count);
    m_wetBuf.resizeTo(DSPLib::kMaxBlockSize);
    m_iWrite = 0;
    m_dDelay = 0.0;
    m_fTarget = 0.f;
    m_fLastFb = 0.f;
    m_fSync = 0.f;
    m_dR = 1.0;
    reset();
    m_iLfoCount = 0;
    m_fLfoRate = 0.08f;
    m_fLfoDepth = 0.f;
    applyDefaults();
    onSampleRateChanged();
}

void fxThermae::resetSequence() {
    const double T = m_fTarget, r0 = m_dR0, r1 = m_dR1;
    m_dR = 1.0;
    m_iCount = 0;
    std::fill(std::begin(m_P), std::end(m_P), 0.0);
    m_dCurR0 = r0;
    m_S1 = std::min(m_A / r0, m_A);
    m_S2 = std::min(m_B / r1, m_B);
    m_F = std::min(T / 2 * r0, T / 2);
    const double X = r0 < 1.0 ? T / 2 * r0 * r1 : T / 2;
    m_E = std::max(0.0, T - T / 2 * r0 - X);
}

double fxThermae::sequenceStep() {
    const double fc = m_iCount;
    const double k = m_dGlide;
    auto move = [&](double target) { m_dR += k * (target - m_dR); };
    double x;
    bool last = false;
    if (fc < m_S1) {
        move(m_dCurR0);
        x = (m_dR - 1.0) * fc;
        m_P[0] = m_P[1] = x;
    } else if (fc < m_A) {
        move(1.0);
        x = (m_dR - 1.0) * (fc - m_S1) + m_P[0];
        m_P[1] = x;
    } else if (fc < m_A + m_S2) {
        move(m_dR0 < 1.0 ? m_dR1 * m_dR0 : m_dR1);
        x = (m_dR - 1.0) * (fc - m_A) + m_P[1];
        m_P[2] = m_P[3] = m_P[4] = x;
    } else if (fc < m_A + m_B) {
        move(1.0);
        x = (m_dR - 1.0) * (fc - m_A - m_S2) + m_P[2];
        m_P[3] = x;
    } else if (fc < m_A + m_B + m_E) {
        move(1.0);
        x = (m_dR - 1.0) * (fc - m_A - m_B) + m_P[3];
        m_P[4] = x;
    } else if (fc < m_A + m_B + m_E + m_F) {
        move(1.0 / m_dR0);
        x = (m_dR - 1.0) * (fc - m_A - m_B) + m_P[4];
        m_P[5] = x;
    } else {
        move(1.0 / (m_dR1 * m_dR0));
        x = (m_dR - 1.0) * (fc - m_A - m_B - m_E - m_F) + m_P[5];
        last = true;
    }
    ++m_iCount;
    if (last && double(m_iCount) >= m_A + m_B + double(m_fTarget)) {
        m_iCount = 0;
        std::fill(std::begin(m_P), std::end(m_P), 0.0);
        m_dCurR0 = m_dR0;
        x = 0.0;
    }
    return x;
}

float fxThermae::targetFor(float v) const {
    const float rate = dspRate();
    const double T = synced() ? double(rate) * double(DelayBPM::getBPMTime(v, m_fBpm))
                              : double(rate) * (double(taper(v)) * 1.17 + 0.03);
    return DelayFx::limitDelay(float(T), m_iLineLen);
}

void fxThermae::applyKnob(int index, float v) {
    const float rate = dspRate();
    switch (index) {
    case 0: {
        m_fTarget = targetFor(v);
        for (int i : {6, 8, 4, 9}) applyKnob(i, param(i));
        break;
    }
    case 1:
        if (v < 0.75f) {
            m_fDry = 1.f;
            m_fWet = taper(v / 0.75f);
        } else {
            m_fWet = 1.f;
            m_fDry = float(1.0 - 4.0 * (double(v) - 0.75));
        }
        break;
    case 2: m_tone.setLP(0.f, 1000.f + 11000.f * taper(v), 0.7f); break;
    case 3: m_fFeedback = float(1.1 * double(taper(v))); break; // the clipper bounds the loop
    case 4: m_dGlide = glideCurve(v); break;
    case 5:
        m_dR0 = intervalFor(v).ratio;
        m_dCurR0 = m_dR0;
        resetSequence();
        break;
    case 7:
        m_dR1 = intervalFor(v).ratio;
        resetSequence();
        break;
    case 6:
        m_A = v > 0.5f ? m_fTarget / 2.0 : m_fTarget;
        resetSequence();
        break;
    case 8:
        m_B = v > 0.5f ? m_fTarget / 2.0 : m_fTarget;
        resetSequence();
        break;
    case 9:
        m_fLfoRateTarget = 1.f;
        m_fLfoDepthTarget = rate * 0.002f * 0.8f;
        break;
    case 10:
        m_fSync = v;
        applyKnob(0, param(0));
        break;
    default: break;
    }
}

// The time shows what the knob gives (the delay it sets, in ms, or its tempo division).
std::wstring fxThermae::paramText(int index, float v) const {
    switch (index) {
    case 0:
        if (synced()) return DelayBPM::getBPMName(v);
        return wstringWithFormat(L"%1.0fms", double(targetFor(v) / dspRate() * 1000.f));
    case 5:
    case 7: return intervalFor(v).name;
    case 6:
    case 8: return v > 0.5f ? L"0.5X" : L"1.0X";
    case 9:
    case 10: return v > 0.5f ? L"ON" : L"OFF";
    default: return wstringWithFormat(L"%1.1f", double(v) * 10.0);
    }
}


// The sequence and the sweep restart too, so a power cycle always plays the same way.
void fxThermae::reset() {
    m_line.clear();
    m_fLastFb = 0.f;
    m_iLfoCount = 0;
    m_writeLP.clearBuffer();
    m_tone.clearBuffer();
    m_preHP.clear();
    m_postHP.clear();
    m_preHP.setHPF(150.f);
    settlePostHighPass();
    resetSequence();
}

// The clipper's offset is a constant the post high-pass removes; start it settled on that
// constant, so a reset does not record a thump.
void fxThermae::settlePostHighPass() {
    m_postHP.clear();
    m_postHP.setHPF(25.f);
    float v = clip(0.f);
    m_postHP.HPF_Process(&v, &v, 1);
    m_postHP.setSmoothState(0.f);
}

void fxThermae::onSampleRateChanged() {
    const float rate = LibCommon::sampleRate;
    m_iLineLen = LineSizing::lengthAtRate(m_iLineLen, max_dly_time_sec, rate, m_line.count);
    LineSizing::restart(m_line, m_iWrite, m_iLineLen, false);
    m_writeLP.setLP(0.f, 1400.f, 0.8f);
    m_preHP.setHPF(150.f);
    m_postHP.setHPF(25.f);
    settlePostHighPass();
    m_dLfoBase = double(rate) * 0.003;
    for (int i = 0; i < kNumKnobs; ++i) applyKnob(i, param(i));
    // The line starts empty at the new rate: no glide from the old rate's sample count.
    m_dDelay = m_fTarget;
}

void fxThermae::onBpmChanged() {
    m_line.clear();
    applyKnob(0, param(0));
    m_dDelay = m_fTarget;
}

namespace {
// Positions outside the written history read as silence.
inline float readAt(const float* line, int L, int w, double pos) {
    if (pos >= double(w) || pos + double(L) < 0.0) return 0.f;
    if (pos < 0.0) pos += double(L);
    int j = DelayFx::floorIndex(pos);
    if (j >= L) j -= L;
    return line[std::clamp(j, 0, L - 1)];
}

template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

// The second tap's LFO for the next m samples: it never hears the loop, so it runs ahead and
// its cosines overlap instead of waiting on the feedback path. Off, its sweep is not worked out
// (the tap ignores it) but its state moves on.
void fxThermae::stepLfo(double* mod, int m, bool modulated) {
    const float rate = LibCommon::sampleRate;
    for (int j = 0; j < m; ++j) {
        m_fLfoRate = float(double(m_fLfoRate) + double(m_fLfoRateTarget - m_fLfoRate) * 0.01);
        m_fLfoDepth = float(double(m_fLfoDepth) + double(m_fLfoDepthTarget - m_fLfoDepth) * 0.0005);
        mod[j] = modulated ? std::cos(2.0 * M_PI * double(m_fLfoRate) * double(m_iLfoCount) / double(rate)) * double(m_fLfoDepth) + m_dLfoBase
                           : 0.0;
        ++m_iLfoCount;
        if (float(m_iLfoCount) * m_fLfoRate >= rate) m_iLfoCount = 0;
    }
}

// Every input of stepLfo bit for bit: the other's steps would be these.
bool fxThermae::lfoMatches(const fxThermae& o) const {
    return sameBits(m_fLfoRate, o.m_fLfoRate) && sameBits(m_fLfoRateTarget, o.m_fLfoRateTarget) &&
           sameBits(m_fLfoDepth, o.m_fLfoDepth) && sameBits(m_fLfoDepthTarget, o.m_fLfoDepthTarget) &&
           sameBits(m_dLfoBase, o.m_dLfoBase) && m_iLfoCount == o.m_iLfoCount && modulated() == o.modulated();
}

void fxThermae::takeLfo(const fxThermae& o) {
    m_fLfoRate = o.m_fLfoRate;
    m_fLfoDepth = o.m_fLfoDepth;
    m_iLfoCount = o.m_iLfoCount;
}

// One instance's loop with the values it carries in locals: the line and block stores could
// alias the members, which would put each recursion through memory on every sample.
struct fxThermae::Loop {
    fxThermae& fx;
    float* line;
    float* wet;
    int L, w;
    float fb, lastFb, target;
    double delay, offset;
    // The write low-pass's tick() arithmetic, term for term.
    float b0, b1, b2, a1, a2;
    FiltBiquad::Run lpMem; // only its memory
    double s1, s2;
    FiltOnePole::HpRun pre, post;

    explicit Loop(fxThermae& f)
        : fx(f), line(f.m_line.data), wet(f.m_wetBuf.data), L(f.m_iLineLen), w(f.m_iWrite), fb(f.m_fFeedback),
          lastFb(f.m_fLastFb), target(f.m_fTarget), delay(f.m_dDelay), offset(f.m_dOffset), b0(f.m_writeLP.getB0()),
          b1(f.m_writeLP.getB1()), b2(f.m_writeLP.getB2()), a1(f.m_writeLP.getA1()), a2(f.m_writeLP.getA2()),
          lpMem(f.m_writeLP.run()), s1(lpMem.y1), s2(lpMem.y2), pre(f.m_preHP.hpRun()), post(f.m_postHP.hpRun()) {}

    void keep() {
        fx.m_iWrite = w;
        fx.m_fLastFb = lastFb;
        fx.m_dDelay = delay;
        fx.m_dOffset = offset;
        lpMem.y1 = s1;
        lpMem.y2 = s2;
        fx.m_writeLP.keep(lpMem);
        fx.m_preHP.keep(pre);
        fx.m_postHP.keep(post);
    }

    // Samples i0 .. i0 + m - 1 of the block, with the sweep stepLfo gave for them.
    [[gnu::always_inline]] inline void run(const float* in, const double* mod, int i0, int m) {
        for (int j = 0; j < m; ++j) {
            const int i = i0 + j;
            offset = fx.sequenceStep();
            const double d2 = delay + (double(target) - delay) * 5e-5;
            delay = std::fabs(double(target) - d2) < 1e-5 ? double(target) : d2;

            const float x = in[i] + fb * lastFb;
            const float y = float(double(b0 * x) + s1);
            s1 = s2 + double(b1 * x) - double(a1) * y;
            s2 = double(b2 * x) - double(a2) * y;
            const float v = post(clip(pre(y)));
            line[w] = DelayFx::flush(v);
            if (++w >= L) w = 0;

            const double p = double(w) - delay + offset;
            const double q = p - mod[j];
            const float yq = readAt(line, L, w, q);
            const float yp = readAt(line, L, w, p);
            lastFb = yp;
            wet[i] = float(0.6 * double(yp) + 0.4 * double(yq));
        }
    }

    void finish(const float* in, float* out, int n) {
        fx.m_tone.process(wet, wet, n);
        const float dry = fx.m_fDry, gain = fx.m_fWet;
        for (int i = 0; i < n; ++i) out[i] = dry * in[i] + gain * DelayFx::flush(wet[i]);
    }
};

// One block of this instance, or (twin not null) of both instances of a stereo holder, as two
// single calls would leave them; while their LFOs match bit for bit, one set of cosines serves both.
void fxThermae::kernel(fxThermae* twin, const float* in0, float* out0, const float* in1, float* out1, int n) {
    constexpr int kRun = 64;
    double mod[kRun];
    const bool modA = modulated();
    Loop a(*this);
    if (!twin) {
        for (int i0 = 0; i0 < n; i0 += kRun) {
            const int m = std::min(kRun, n - i0);
            stepLfo(mod, m, modA);
            a.run(in0, mod, i0, m);
        }
        a.keep();
        a.finish(in0, out0, n);
        return;
    }
    const bool modB = twin->modulated();
    Loop b(*twin);
    double mod1[kRun];
    for (int i0 = 0; i0 < n; i0 += kRun) {
        const int m = std::min(kRun, n - i0);
        const bool shared = twin->lfoMatches(*this);
        stepLfo(mod, m, modA);
        if (shared) twin->takeLfo(*this);
        else twin->stepLfo(mod1, m, modB);
        a.run(in0, mod, i0, m);
        b.run(in1, shared ? mod : mod1, i0, m);
    }
    a.keep();
    b.keep();
    a.finish(in0, out0, n);
    b.finish(in1, out1, n);
}

void fxThermae::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize) {
            const int n = std::min(DSPLib::kMaxBlockSize, samples - pos);
            kernel(nullptr, in[0] + pos, out[0] + pos, nullptr, nullptr, n);
        }
    });
}

// Both channels' instances block by block, each as its own process call would leave it (the
// holder asks only while both are steady on, with no fade to run).
bool fxThermae::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    const int samples = mine.iSamples;
    const auto usable = [](const ProcessParam& p) { return p.ppIn && p.ppOut && p.ppIn[0] && p.ppOut[0]; };
    if (samples <= 0 || theirs.iSamples != samples || !usable(mine) || !usable(theirs)) return false;
    auto& other = static_cast<fxThermae&>(twin);
    for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(DSPLib::kMaxBlockSize, samples - pos);
        kernel(&other, mine.ppIn[0] + pos, mine.ppOut[0] + pos, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos, n);
    }
    return true;
}

OV_REGISTER_FX(fxThermae);
