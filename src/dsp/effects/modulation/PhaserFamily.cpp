#include "dsp/effects/modulation/PhaserFamily.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>

namespace {
// Common knob laws, in double and stored as float.
float rateLaw(double v) { return float(0.1 + 4.9 * v); }
float depthLaw(double v) { return float(-0.1 - 0.24999999999999997 * v); }
float feedbackLaw(double v) { return float(0.25 + 0.6 * v); }

const DSPLib::ParamSpec kPhaserParams[] = {DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.3f),
                                           DSPLib::knob(L"2", 1.0f), DSPLib::knob(L"3", 0.5f)};
const DSPLib::ParamSpec kOrangeParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.3f)};
// The shape switch keeps its own thresholds (0.4, 0.5, 0.6).
int shapeItem(float v) {
    switch (FxPhaserPro::shapeFor(v)) {
    case FxPhaserPro::RISE: return 1;
    case FxPhaserPro::FALL: return 2;
    case FxPhaserPro::STEP: return 3;
    default: return 0;
    }
}
const float kShapeValues[] = {0.f, 0.45f, 0.55f, 1.f};
const wchar_t* const kShapeText[] = {L"NORM", L"RISE", L"FALL", L"STEP"};
// The feedback last; the shape's default 0.3 always acted as NORM, its listed value 0.
const DSPLib::ParamSpec kProParams[] = {DSPLib::knob(L"0", 0.3f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.6f, 1),
                                        DSPLib::choice(L"3", 0.f, kShapeValues, kShapeText, 0, nullptr, shapeItem)};
const DSPLib::ParamSpec kMutronParams[] = {DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.3f)};
} // namespace

// ---- shared chain ----

// Clears the stages and restarts the sweep, so the sound after a reset repeats.
void FourStagePhaserBase::reset() {
    for (auto& c : m_ch) {
        c.clearStages();
        c.last = 0.f;
        c.counter = 0;
    }
}

float FourStagePhaserBase::lfo(int n, float fs) const {
    const float twoPi = LibCommon::twoPi;
    return std::sin(twoPi * modfx::clampRate(m_rate, fs) * float(n) / fs);
}

float FourStagePhaserBase::coefficientFor(float s) const {
    float a;
    if (m_doubleCoef)
        a = float((0.5 + 0.5 * double(s)) * double(m_depth) + double(kOffset));
    else
        a = (0.5f + 0.5f * s) * m_depth + kOffset;
    // The other models keep the break frequencies they have at 44100 Hz.
    return m_convert ? modfx::convertAllPass(a, LibCommon::sampleRate) : a;
}

// The sweep of n samples ahead: coefficients do not depend on the signal, so the sines go in one
// vector pass and the break-frequency conversion in lanes, each value as one sample at a time
// would compute it.
void FourStagePhaserBase::sweep(modfx::PhaserChannel& c, float* a, int n, float fs) {
    const float R = modfx::clampRate(m_rate, fs);
    if (sineLfo()) {
        const float twoPi = LibCommon::twoPi;
        for (int i = 0; i < n; ++i) {
            a[i] = twoPi * R * float(c.counter) / fs;
            ++c.counter;
            if (float(c.counter) * R >= fs) c.counter = 0;
        }
        sineblock::sin(a, a, n);
    } else {
        for (int i = 0; i < n; ++i) {
            a[i] = lfo(c.counter, fs);
            ++c.counter;
            if (float(c.counter) * R >= fs) c.counter = 0;
        }
    }
    const float depth = m_depth;
    if (m_doubleCoef) {
        const double dd = depth;
        for (int i = 0; i < n; ++i) a[i] = float((0.5 + 0.5 * double(a[i])) * dd + double(kOffset));
    } else {
        for (int i = 0; i < n; ++i) a[i] = (0.5f + 0.5f * a[i]) * depth + kOffset;
    }
    const float rate = LibCommon::sampleRate;
    if (!m_convert || rate == 44100.f) return;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        const T v = lanes::get<T>(a + i);
        const T k = (1.f - v) / (1.f + v) * rate / 44100.f;
        lanes::put(a + i, T((1.f - k) / (1.f + k)));
    });
}

// One chunk of one channel: the sweep first, then the stage chain (serial through the feedback).
void FourStagePhaserBase::run(modfx::PhaserChannel& c, const float* in, float* out, int n, float fs) {
    float a[sineblock::kChunk];
    sweep(c, a, n, fs);
    m_coef = a[n - 1];
    const bool boosted = boostedFeedback();
    const float g = m_inputGain, fb = m_feedback;
    const double fbBoost = 1.15 * double(fb);
    float last = c.last;
    for (int i = 0; i < n; ++i) {
        float u = boosted ? float(double(in[i] * g) + fbBoost * double(last)) : in[i] * g + fb * last;
        const float ai = a[i];
        for (auto& st : c.stages) u = st.tick(u, ai);
        last = u;
        out[i] = u;
    }
    c.last = last;
}

// Both channels of a chunk in one loop: their chains are independent, so each waits on its own
// feedback only and the two overlap. The same operations per channel as run().
void FourStagePhaserBase::run2(const float* in0, const float* in1, float* out0, float* out1, int n, float fs) {
    float a0[sineblock::kChunk], a1[sineblock::kChunk];
    modfx::PhaserChannel& c0 = m_ch[0];
    modfx::PhaserChannel& c1 = m_ch[1];
    sweep(c0, a0, n, fs);
    sweep(c1, a1, n, fs);
    m_coef = a1[n - 1];
    const bool boosted = boostedFeedback();
    const float g = m_inputGain, fb = m_feedback;
    const double fbBoost = 1.15 * double(fb);
    modfx::AllPassStage s0[4], s1[4];
    for (int k = 0; k < 4; ++k) {
        s0[k] = c0.stages[k];
        s1[k] = c1.stages[k];
    }
    float last0 = c0.last, last1 = c1.last;
    for (int i = 0; i < n; ++i) {
        float u0, u1;
        if (boosted) {
            u0 = float(double(in0[i] * g) + fbBoost * double(last0));
            u1 = float(double(in1[i] * g) + fbBoost * double(last1));
        } else {
            u0 = in0[i] * g + fb * last0;
            u1 = in1[i] * g + fb * last1;
        }
        const float b0 = a0[i], b1 = a1[i];
        for (int k = 0; k < 4; ++k) {
            u0 = s0[k].tick(u0, b0);
            u1 = s1[k].tick(u1, b1);
        }
        last0 = u0;
        last1 = u1;
        out0[i] = u0;
        out1[i] = u1;
    }
    for (int k = 0; k < 4; ++k) {
        c0.stages[k] = s0[k];
        c1.stages[k] = s1[k];
    }
    c0.last = last0;
    c1.last = last1;
}

void FourStagePhaserBase::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const int channels = (m_stereo && p.iChannels == 2) ? 2 : 1;
        const float fs = LibCommon::sampleRate;
        for (int pos = 0; pos < p.iSamples; pos += sineblock::kChunk) {
            const int n = std::min(sineblock::kChunk, p.iSamples - pos);
            if (channels == 2)
                run2(p.ppIn[0] + pos, p.ppIn[1] + pos, p.ppOut[0] + pos, p.ppOut[1] + pos, n, fs);
            else
                run(m_ch[0], p.ppIn[0] + pos, p.ppOut[0] + pos, n, fs);
        }
    });
}

// ---- FxPhaser ----

FxPhaser::FxPhaser() : FourStagePhaserBase(kPhaserParams, false, true) {
    m_convert = false;
    applyDefaults();
}

void FxPhaser::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_feedback = feedbackLaw(v); break;
    case 1: m_rate = rateLaw(v); break;
    case 2: m_depth = depthLaw(v); break;
    default: break; // knob 3 is only stored
    }
}

// ---- FxOrangePhaser ----

FxOrangePhaser::FxOrangePhaser() : FourStagePhaserBase(kOrangeParams, true, true) {
    m_inputGain = 1.f;
    m_feedback = 0.6f;
    applyDefaults();
}

void FxOrangePhaser::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: {
        const float q = float(-2.17069664375595 * v * v * v * v + 6.50488331731685 * v * v * v -
                              7.55416888963009 * v * v + 4.21980554357958 * v);
        m_depth = depthLaw(q);
        break;
    }
    case 1: m_rate = rateLaw(v); break;
    default: break;
    }
}

// ---- FxPhaserPro ----

FxPhaserPro::FxPhaserPro() : FourStagePhaserBase(kProParams, true, false) { applyDefaults(); }

int FxPhaserPro::shapeFor(float v) {
    if (!(v >= 0.4f)) return NORM;
    if (v < 0.5f) return RISE;
    if (v < 0.6f) return FALL;
    return STEP;
}

void FxPhaserPro::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: {
        const float r = float(1.10445688471751 * v * v * v * v - 0.250596548961738 * v * v * v +
                              0.015714188195984 * v * v + 0.104723672082216 * v);
        m_rate = float(1.0 + 9.0 * double(r));
        break;
    }
    case 1: m_depth = depthLaw(v); break;
    case 2: m_feedback = feedbackLaw(v); break;
    case 3: m_shape = shapeFor(param(3)); break;
    default: break;
    }
}

float FxPhaserPro::lfo(int n, float fs) const {
    const float R = modfx::clampRate(m_rate, fs);
    switch (m_shape) {
    case RISE:
    case FALL: {
        int P = int(fs / R);
        if (P < 2) P = 2;
        int T = int(float(P) * (m_shape == FALL ? 0.9f : 0.1f));
        if (T < 1) T = 1;
        if (T >= P) T = P - 1;
        const int k = n % P;
        const float g = k < T ? float(k % T) / float(T) : 1.f - float((k - T) % (P - T)) / float(P - T);
        return 2.f * g - 1.f;
    }
    case STEP: {
        const float h = fs / (2.f * R);
        int per = int(h + h);
        if (per < 1) per = 1;
        const float tri = (h - std::fabs(float(n % per) - h)) * (2.f / h) - 1.f;
        return std::round(tri * -3.f) / 3.f;
    }
    default: return FourStagePhaserBase::lfo(n, fs);
    }
}

// ---- fxMutronPhaserII ----

fxMutronPhaserII::fxMutronPhaserII() : FourStagePhaserBase(kMutronParams, false, false) {
    m_inputGain = 1.f;
    applyDefaults();
}

void fxMutronPhaserII::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_feedback = feedbackLaw(v); break;
    case 1: m_depth = depthLaw(v); break;
    case 2: m_rate = rateLaw(v); break;
    default: break;
    }
}

OV_REGISTER_FX(FxPhaser);
OV_REGISTER_FX(FxOrangePhaser);
OV_REGISTER_FX(FxPhaserPro);
OV_REGISTER_FX(fxMutronPhaserII);
