#include "dsp/effects/delay/BbdDelayBase.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/effects/delay/DelayCommon.h"

#include <algorithm>
#include <cmath>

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

void BbdDelayBase::kernel(const float* in, float* out, int n) {
    const bool mm = m_model == Model::MemoryMan;
    const double k = m_model == Model::DM3 ? 0.001 : 0.00005;
    const double eps = mm ? 0.0001 : 0.00001;
    const float rate = LibCommon::sampleRate;
    const int L = m_iLineLen;
    float* line = m_line.data;
    float* wet = m_wet.data;

    if (!mm && m_iJitterCount == 0) m_fJitter = kJitterLo + (kJitterHi - kJitterLo) * m_random.next();
    if (!mm) m_iJitterCount = (m_iJitterCount + n) % DelayFx::kWobblePeriod;
    const double jitter = mm ? 0.0 : double(m_fJitter);

    for (int i = 0; i < n; ++i) {
        m_dDelay += (double(m_fTarget) + jitter - m_dDelay) * k;
        if (std::fabs(double(m_fTarget) - m_dDelay) < eps) m_dDelay = m_fTarget;

        float s = in[i] * m_fInGain + m_fFeedback * m_fLast;
        if (m_model == Model::DM3Zede2) {
            s = m_writeLP.tick(s);
            m_writeHP.HPF_Process(&s, &s, 1);
        }
        line[m_iWrite] = s;
        ++m_iWrite;

        double m = 0.0;
        if (mm) {
            m_fRate = float(double(m_fRate) + double(m_fRateTarget - m_fRate) * 0.01);
            m_fDepth = float(double(m_fDepth) + double(m_fDepthTarget - m_fDepth) * 0.0005);
            m = std::cos(double(m_iLfoCount) * (2.0 * double(LibCommon::pi) * double(m_fRate)) / double(rate)) * double(m_fDepth);
            ++m_iLfoCount;
            if (float(m_iLfoCount) * m_fRate >= rate) m_iLfoCount = 0;
        }
        if (m_iWrite >= L) m_iWrite = 0;

        // The read stays behind the write: a modulated delay below one sample would read the
        // oldest end of the line instead.
        const double delay = std::clamp(m_dDelay + m, 1.0, double(L - 2));
        const float y = DelayFx::readInterp(line, L, m_iWrite, delay);
        wet[i] = y * m_fLevel;
        m_fLast = DelayFx::flush(y);
        if (m_model == Model::DM3) {
            m_loopLP.process(&m_fLast, &m_fLast, 1);
            m_fLast = DelayFx::flush(m_fLast);
        }
    }
    for (auto& f : m_eq) f.process(wet, wet, n);
    for (int i = 0; i < n; ++i) out[i] = DelayFx::flush(wet[i]) + in[i];
}

void BbdDelayBase::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        int pos = 0;
        while (pos < samples) {
            int n = std::min(samples - pos, DSPLib::kMaxBlockSize);
            if (m_model != Model::MemoryMan) n = std::min(n, DelayFx::kWobblePeriod - m_iJitterCount);
            kernel(in[0] + pos, out[0] + pos, n);
            pos += n;
        }
    });
}
