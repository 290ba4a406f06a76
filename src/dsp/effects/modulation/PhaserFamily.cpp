#include "dsp/effects/modulation/PhaserFamily.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

// The paired chains, plain and (in a region built for AVX2 and FMA) fused.
namespace plainchain {
#define OV_ALLPASS_FUSED 0
#include "dsp/effects/modulation/AllPassPairKernel.inc"
#undef OV_ALLPASS_FUSED
} // namespace plainchain

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace fusedchain {
#define OV_ALLPASS_FUSED 1
#include "dsp/effects/modulation/AllPassPairKernel.inc"
#undef OV_ALLPASS_FUSED
} // namespace fusedchain
#pragma GCC pop_options

namespace modfx {
namespace {
const bool g_cpuFma = lanes::hasAvx2Fma();
bool g_fused = g_cpuFma;
} // namespace

bool fusedAllPass() { return g_fused; }
void setFusedAllPass(bool on) { g_fused = on && g_cpuFma; }

void phaserPair(const PhaserSide& s0, const PhaserSide& s1, int n) {
    if (g_fused)
        fusedchain::phaserPair(s0, s1, n);
    else
        plainchain::phaserPair(s0, s1, n);
}

void sweepAngles(int& counter, float twoPi, float rate, float fs, float* out, int n) {
    // float(c) * rate grows with c, so the wrap falls at one count: the least c >= 1 reaching fs.
    int top = std::max(1, int(std::min(fs / rate, 2.0e9f)));
    while (top > 1 && float(top - 1) * rate >= fs) --top;
    while (!(float(top) * rate >= fs)) ++top;
    int c = counter;
    int count[sineblock::kChunk];
    const float w = twoPi * rate;
    for (int pos = 0; pos < n; pos += sineblock::kChunk) {
        const int m = std::min(sineblock::kChunk, n - pos);
        for (int i = 0; i < m; ++i) {
            count[i] = c;
            c = c + 1 >= top ? 0 : c + 1;
        }
        float* o = out + pos;
        typedef int I4 __attribute__((vector_size(16)));
        int i = 0;
        for (; i + 4 <= m; i += 4) {
            I4 k;
            std::memcpy(&k, count + i, sizeof k);
            lanes::store(o + i, w * __builtin_convertvector(k, lanes::V4) / fs);
        }
        for (; i < m; ++i) o[i] = w * float(count[i]) / fs;
    }
    counter = c;
}

void convertAllPassBlock(float* a, int n, float fs) {
    if (fs == 44100.f) return;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        const T v = lanes::get<T>(a + i);
        const T k = (1.f - v) / (1.f + v) * fs / 44100.f;
        lanes::put(a + i, T((1.f - k) / (1.f + k)));
    });
}

void shapedPair(int stages, const ShapedSide& s0, const ShapedSide& s1, int n) {
    if (g_fused)
        fusedchain::shapedPair(stages, s0, s1, n);
    else
        plainchain::shapedPair(stages, s0, s1, n);
}
} // namespace modfx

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
        modfx::sweepAngles(c.counter, LibCommon::twoPi, R, fs, a, n);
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
    if (m_convert) modfx::convertAllPassBlock(a, n, LibCommon::sampleRate);
}

modfx::PhaserSide FourStagePhaserBase::side(modfx::PhaserChannel& c, const float* a, const float* in, float* out) const {
    return modfx::PhaserSide{&c, a, in, out, m_inputGain, m_feedback, 1.15 * double(m_feedback), boostedFeedback()};
}

// One chunk of one channel: the sweep first, then the stage chain (serial through the feedback).
// The chain runs as one lane of a pair; the other lane repeats it into a scratch copy.
void FourStagePhaserBase::run(modfx::PhaserChannel& c, const float* in, float* out, int n, float fs) {
    float a[sineblock::kChunk];
    float spare[sineblock::kChunk];
    sweep(c, a, n, fs);
    m_coef = a[n - 1];
    modfx::PhaserChannel copy = c;
    modfx::phaserPair(side(c, a, in, out), side(copy, a, in, spare), n);
}

// Both channels of a chunk in one pass: their chains are independent, so each waits on its own
// feedback only and the two overlap.
void FourStagePhaserBase::run2(const float* in0, const float* in1, float* out0, float* out1, int n, float fs) {
    float a0[sineblock::kChunk], a1[sineblock::kChunk];
    sweep(m_ch[0], a0, n, fs);
    sweep(m_ch[1], a1, n, fs);
    m_coef = a1[n - 1];
    modfx::phaserPair(side(m_ch[0], a0, in0, out0), side(m_ch[1], a1, in1, out1), n);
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

// The mono models' two instances (one per channel) in one pass, each with its own sweep, knobs
// and state, as two single runs would leave them.
bool FourStagePhaserBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& other = static_cast<FourStagePhaserBase&>(twin);
    if (m_stereo || mine.iSamples < 1 || mine.iSamples != theirs.iSamples) return false;
    const float fs = LibCommon::sampleRate;
    for (int pos = 0; pos < mine.iSamples; pos += sineblock::kChunk) {
        const int n = std::min(sineblock::kChunk, mine.iSamples - pos);
        float a0[sineblock::kChunk], a1[sineblock::kChunk];
        sweep(m_ch[0], a0, n, fs);
        other.sweep(other.m_ch[0], a1, n, fs);
        m_coef = a0[n - 1];
        other.m_coef = a1[n - 1];
        modfx::phaserPair(side(m_ch[0], a0, mine.ppIn[0] + pos, mine.ppOut[0] + pos),
                          other.side(other.m_ch[0], a1, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos), n);
    }
    return true;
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
