#include "dsp/effects/delay/BbdDelayBase.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/effects/delay/DelayCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr uint32_t kJitterSeed = 0x5eed1u;
constexpr float kJitterLo = 8.82f, kJitterHi = 22.05f;

float taper(float v) { return KnobLaw::taperQuarticAscending(v); }
} // namespace

namespace {
int syncItem(float v) { return DelayFx::isFreeTime(v) ? 1 : 0; }
int freeItem(float v) { return v > 0.5f ? 1 : 0; }
// Level, gain, feedback, modulation rate and depth, time, sync; first applied 0, 1, 2, 5, 3, 4, 6.
const DSPLib::ParamSpec kMemoryMan[7] = {
    DSPLib::knob(L"0", 0.6f, 0),  DSPLib::knob(L"1", 0.5f, 1), DSPLib::knob(L"2", 0.6f, 2),
    DSPLib::knob(L"3", 0.25f, 4), DSPLib::knob(L"4", 0.5f, 5), DSPLib::knob(L"5", 0.6f, 3),
    DSPLib::choice(L"6", 1.f, DSPLib::kOffOn, {}, 6, nullptr, syncItem),
};
// Time, level, feedback, free-time switch; first applied 1, 2, 0, 3.
const DSPLib::ParamSpec kDm3[4] = {
    DSPLib::knob(L"0", 0.75f, 2), DSPLib::knob(L"1", 0.6f, 0), DSPLib::knob(L"2", 0.6f, 1),
    DSPLib::choice(L"3", 0.f, DSPLib::kOffOn, {}, 3, nullptr, freeItem),
};
} // namespace

BbdDelayBase::BbdDelayBase(Model model)
    : ParamFx(model == Model::MemoryMan ? std::span<const DSPLib::ParamSpec>(kMemoryMan)
                                        : std::span<const DSPLib::ParamSpec>(kDm3)),
      m_model(model), m_iNumKnobs(model == Model::MemoryMan ? 7 : 4) {
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, m_line.count);
    m_wet.resizeTo(DSPLib::kMaxBlockSize);
    m_random.seed(kJitterSeed);
    if (model == Model::MemoryMan) {
        m_fSwitch = 1.f;
        onSampleRateChanged();
    } else {
        m_fSwitch = 0.f;
    }
    applyDefaults();
    onSampleRateChanged();
}

// MemoryMan: "sync" switch, free from 0.5 up. DM3: "free time" switch, free above 0.5.
bool BbdDelayBase::freeTime(float sw) const { return m_model == Model::MemoryMan ? DelayFx::isFreeTime(sw) : sw > 0.5f; }
bool BbdDelayBase::freeTime() const { return freeTime(m_fSwitch); }

double BbdDelayBase::freeSeconds(float v) const {
    switch (m_model) {
    case Model::MemoryMan: return double(v) * 0.999 + 0.001;
    case Model::DM3: return double(taper(v)) * 0.28 + 0.02;
    case Model::DM3Zede2: return double(taper(v)) * 0.57 + 0.03;
    }
    return 0.0;
}

float BbdDelayBase::targetFor(float v) const {
    const float rate = dspRate();
    const float t = freeTime() ? DelayFx::freeSamples(freeSeconds(v), rate) : DelayFx::tempoSamples(v, m_fBpm, rate);
    // Room for the modulation depth on top.
    return DelayFx::limitDelay(t, m_iLineLen - int(0.002f * rate) - 4);
}

void BbdDelayBase::applyKnob(int index, float v) {
    const float rate = dspRate();
    if (index == timeKnob()) {
        m_fTarget = targetFor(v);
        return;
    }
    if (index == switchKnob()) {
        m_fSwitch = v;
        applyKnob(timeKnob(), param(timeKnob()));
        return;
    }
    if (m_model == Model::MemoryMan) {
        switch (index) {
        case 0: m_fLevel = v; break;
        case 1: m_fInGain = std::pow(10.f, (30.f * v - 15.f) / 20.f); break;
        case 2: m_fFeedback = std::min(v, DelayFx::kMaxLinearFeedback); break;
        case 3: m_fRateTarget = float(double(taper(v)) * 9.9 + 0.1); break;
        case 4: m_fDepthTarget = rate * 0.002f * v; break;
        default: break;
        }
    } else {
        switch (index) {
        case 1: m_fLevel = taper(v); break;
        case 2: m_fFeedback = float(0.85 * double(v)); break;
        default: break;
        }
    }
}

std::wstring BbdDelayBase::msText(float ms) const {
    if (m_model == Model::DM3Zede2 && ms > 599.f) ms = 600.f;
    return wstringWithFormat(L"%1.0fms", double(ms));
}

// The time shows what the knob gives (the delay it sets, in ms, or its tempo division).
std::wstring BbdDelayBase::paramText(int index, float v) const {
    if (index == timeKnob()) {
        if (!freeTime()) return DelayBPM::getBPMName(v);
        return msText(targetFor(v) / dspRate() * 1000.f);
    }
    if (index == switchKnob()) {
        if (m_model == Model::MemoryMan) return DelayFx::syncText(v);
        return freeTime(v) ? L"ON" : L"OFF";
    }
    return ParamFx::paramText(index, v);
}

void BbdDelayBase::designFilters() {
    if (m_model == Model::MemoryMan) {
        m_eq[0].setHP(0.f, 80.f, 1.24f);
        m_eq[3].setPK(-2.69f, 1600.f, 1.f);
    } else {
        m_eq[0].setHP(0.f, 100.f, 1.f);
        m_eq[3].setLP(0.f, 4000.f, 1.f);
    }
    m_eq[1].setPK(-4.05f, 251.f, 1.f);
    m_eq[2].setPK(1.92f, 774.f, 0.38f);
    if (m_model == Model::DM3) m_loopLP.setLPF(3000.f);
    if (m_model == Model::DM3Zede2) {
        m_writeLP.setLP(0.f, 1400.f, 0.8f);
        m_writeHP.setHPF(150.f);
    }
}

// Filters and the jitter sequence start over as well, so a power cycle always sounds the same.
void BbdDelayBase::reset() {
    m_line.clear();
    m_fLast = 0.f;
    for (auto& f : m_eq) f.clearBuffer();
    m_writeLP.clearBuffer();
    m_loopLP.clear();
    m_writeHP.clear();
    designFilters();
    m_random.seed(kJitterSeed);
    m_iJitterCount = 0;
    m_fJitter = 0.f;
    // The line starts at its set time and the modulation from its start, as in a fresh pedal.
    m_iWrite = 0;
    m_dDelay = m_fTarget;
    m_fRate = m_fRateTarget;
    m_fDepth = m_fDepthTarget;
    m_iLfoCount = 0;
}

void BbdDelayBase::onSampleRateChanged() {
    const float rate = dspRate();
    LineSizing::resizeForRate(m_line, m_iLineLen, m_iWrite, max_dly_time_sec, rate);
    designFilters();
    if (m_model == Model::MemoryMan) {
        for (int i : {0, 2, 5, 3, 4}) applyKnob(i, param(i));
    } else {
        for (int i : {1, 2, 0, 3}) applyKnob(i, param(i));
    }
}

void BbdDelayBase::onBpmChanged() {
    if (m_model == Model::DM3) {
        applyKnob(0, param(0));
        return;
    }
    m_line.clear();
    applyKnob(timeKnob(), param(timeKnob()));
    m_dDelay = m_fTarget;
}

namespace {
template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

// The MemoryMan's LFO for the next m samples: it never hears the loop, so it runs ahead and its
// cosines overlap instead of waiting on the feedback path.
void BbdDelayBase::stepLfo(double* mod, int m) {
    const float rate = LibCommon::sampleRate;
    for (int j = 0; j < m; ++j) {
        m_fRate = float(double(m_fRate) + double(m_fRateTarget - m_fRate) * 0.01);
        m_fDepth = float(double(m_fDepth) + double(m_fDepthTarget - m_fDepth) * 0.0005);
        mod[j] = std::cos(double(m_iLfoCount) * (2.0 * double(LibCommon::pi) * double(m_fRate)) / double(rate)) * double(m_fDepth);
        ++m_iLfoCount;
        if (float(m_iLfoCount) * m_fRate >= rate) m_iLfoCount = 0;
    }
}

// Every input of stepLfo bit for bit: the other's steps would be these.
bool BbdDelayBase::lfoMatches(const BbdDelayBase& o) const {
    return sameBits(m_fRate, o.m_fRate) && sameBits(m_fRateTarget, o.m_fRateTarget) && sameBits(m_fDepth, o.m_fDepth) &&
           sameBits(m_fDepthTarget, o.m_fDepthTarget) && m_iLfoCount == o.m_iLfoCount;
}

void BbdDelayBase::takeLfo(const BbdDelayBase& o) {
    m_fRate = o.m_fRate;
    m_fDepth = o.m_fDepth;
    m_iLfoCount = o.m_iLfoCount;
}

// One instance's loop with the values it carries in locals: the line and block stores could
// alias the members, which would put each recursion through memory on every sample.
struct BbdDelayBase::Loop {
    BbdDelayBase& fx;
    float* line;
    float* wet;
    int L, w;
    double k, eps, jitter, delay, maxDelay;
    float target, inGain, feedback, level, last;
    DelayFx::TickRun writeLP;
    FiltOnePole::HpRun writeHP;
    float loopB0, loopA1, loopY; // FiltOnePole::process's recursion, term for term

    Loop(BbdDelayBase& f, double jit)
        : fx(f), line(f.m_line.data), wet(f.m_wet.data), L(f.m_iLineLen), w(f.m_iWrite),
          k(f.m_model == Model::DM3 ? 0.001 : 0.00005), eps(f.m_model == Model::MemoryMan ? 0.0001 : 0.00001),
          jitter(jit), delay(f.m_dDelay), maxDelay(double(f.m_iLineLen - 2)), target(f.m_fTarget),
          inGain(f.m_fInGain), feedback(f.m_fFeedback), level(f.m_fLevel), last(f.m_fLast),
          writeLP(DelayFx::TickRun::of(f.m_writeLP)), writeHP(f.m_writeHP.hpRun()), loopB0(f.m_loopLP.getB0()),
          loopA1(f.m_loopLP.getA1()), loopY(f.m_loopLP.getState()) {}

    void keep() {
        fx.m_iWrite = w;
        fx.m_dDelay = delay;
        fx.m_fLast = last;
        if (fx.m_model == Model::DM3Zede2) {
            writeLP.keep(fx.m_writeLP);
            fx.m_writeHP.keep(writeHP);
        }
        if (fx.m_model == Model::DM3) fx.m_loopLP.setSmoothState(loopY); // its output memory
    }

    // Samples i0 .. i0 + m - 1 of the block (mod: the LFO's offsets, MemoryMan only).
    template <Model M>
    [[gnu::always_inline]] inline void run(const float* in, const double* mod, int i0, int m) {
        for (int j = 0; j < m; ++j) {
            const int i = i0 + j;
            delay += (double(target) + jitter - delay) * k;
            if (std::fabs(double(target) - delay) < eps) delay = target;
            float s = in[i] * inGain + feedback * last;
            if (M == Model::DM3Zede2) s = writeHP(writeLP(s));
            line[w] = s;
            if (++w >= L) w = 0;
            // The read stays behind the write: a modulated delay below one sample would read
            // the oldest end of the line instead.
            const double d = std::clamp(delay + (M == Model::MemoryMan ? mod[j] : 0.0), 1.0, maxDelay);
            const float y = DelayFx::readInterp(line, L, w, d);
            wet[i] = y * level;
            last = DelayFx::flush(y);
            if (M == Model::DM3) {
                loopY = loopB0 * last - loopA1 * loopY;
                last = DelayFx::flush(loopY);
            }
        }
    }

    void finish(const float* in, float* out, int n) {
        FiltBiquad* const eq[4] = {&fx.m_eq[0], &fx.m_eq[1], &fx.m_eq[2], &fx.m_eq[3]};
        FiltBiquad::processCascade(eq, 4, wet, wet, n);
        for (int i = 0; i < n; ++i) out[i] = DelayFx::flush(wet[i]) + in[i];
    }
};

// One block of this instance, or (twin not null, MemoryMan only) of both instances of a stereo
// holder, as two single calls would leave them; while their LFOs match bit for bit, one set of
// cosines serves both.
void BbdDelayBase::kernel(BbdDelayBase* twin, const float* in0, float* out0, const float* in1, float* out1, int n) {
    constexpr int kRun = 64;
    double mod[kRun];
    if (m_model != Model::MemoryMan) {
        if (m_iJitterCount == 0) m_fJitter = kJitterLo + (kJitterHi - kJitterLo) * m_random.next();
        m_iJitterCount = (m_iJitterCount + n) % DelayFx::kWobblePeriod;
        Loop a(*this, double(m_fJitter));
        if (m_model == Model::DM3) a.run<Model::DM3>(in0, mod, 0, n);
        else a.run<Model::DM3Zede2>(in0, mod, 0, n);
        a.keep();
        a.finish(in0, out0, n);
        return;
    }
    Loop a(*this, 0.0);
    if (!twin) {
        for (int i0 = 0; i0 < n; i0 += kRun) {
            const int m = std::min(kRun, n - i0);
            stepLfo(mod, m);
            a.run<Model::MemoryMan>(in0, mod, i0, m);
        }
        a.keep();
        a.finish(in0, out0, n);
        return;
    }
    Loop b(*twin, 0.0);
    double mod1[kRun];
    for (int i0 = 0; i0 < n; i0 += kRun) {
        const int m = std::min(kRun, n - i0);
        const bool shared = twin->lfoMatches(*this);
        stepLfo(mod, m);
        if (shared) twin->takeLfo(*this);
        else twin->stepLfo(mod1, m);
        a.run<Model::MemoryMan>(in0, mod, i0, m);
        b.run<Model::MemoryMan>(in1, shared ? mod : mod1, i0, m);
    }
    a.keep();
    b.keep();
    a.finish(in0, out0, n);
    b.finish(in1, out1, n);
}

void BbdDelayBase::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        int pos = 0;
        while (pos < samples) {
            int n = std::min(samples - pos, DSPLib::kMaxBlockSize);
            if (m_model != Model::MemoryMan) n = std::min(n, DelayFx::kWobblePeriod - m_iJitterCount);
            kernel(nullptr, in[0] + pos, out[0] + pos, nullptr, nullptr, n);
            pos += n;
        }
    });
}

// Both channels' instances of a MemoryMan block by block, each as its own process call would
// leave it (the holder asks only while both are steady on, with no fade to run).
bool BbdDelayBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    const int samples = mine.iSamples;
    const auto usable = [](const ProcessParam& p) { return p.ppIn && p.ppOut && p.ppIn[0] && p.ppOut[0]; };
    auto& other = static_cast<BbdDelayBase&>(twin);
    if (m_model != Model::MemoryMan || other.m_model != Model::MemoryMan || samples <= 0 ||
        theirs.iSamples != samples || !usable(mine) || !usable(theirs))
        return false;
    for (int pos = 0; pos < samples; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(DSPLib::kMaxBlockSize, samples - pos);
        kernel(&other, mine.ppIn[0] + pos, mine.ppOut[0] + pos, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos, n);
    }
    return true;
}
