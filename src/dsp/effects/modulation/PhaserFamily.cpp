#include "dsp/effects/modulation/PhaserFamily.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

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

float FourStagePhaserBase::sample(modfx::PhaserChannel& c, float x, float fs) {
    float u;
    if (boostedFeedback())
        u = float(double(x * m_inputGain) + 1.15 * double(m_feedback) * double(c.last));
    else
        u = x * m_inputGain + m_feedback * c.last;
    const float s = lfo(c.counter, fs);
    ++c.counter;
    const float a = coefficientFor(s);
    m_coef = a;
    if (float(c.counter) * modfx::clampRate(m_rate, fs) >= fs) c.counter = 0;
    for (auto& st : c.stages) u = st.tick(u, a);
    c.last = u;
    return u;
}

void FourStagePhaserBase::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const int channels = (m_stereo && p.iChannels == 2) ? 2 : 1;
        const float fs = LibCommon::sampleRate;
        for (int ch = 0; ch < channels; ++ch) {
            const float* in = p.ppIn[ch];
            float* out = p.ppOut[ch];
            for (int i = 0; i < p.iSamples; ++i) out[i] = sample(m_ch[ch], in[i], fs);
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
