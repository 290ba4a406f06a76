#include "dsp/effects/modulation/PhaserFamily.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Common knob laws, in double and stored as float.
float rateLaw(double v) { return float(0.1 + 4.9 * v); }
float depthLaw(double v) { return float(-0.1 - 0.24999999999999997 * v); }
float feedbackLaw(double v) { return float(0.25 + 0.6 * v); }
} // namespace

// ---- shared chain ----

void FourStagePhaserBase::setParameter(int index, float value) {
    if (index < 0 || index >= m_numParams) return;
    if (!modfx::acceptKnob(m_knobs[index], value)) return;
    apply(index);
}

float FourStagePhaserBase::getParameter(int index) {
    return (index >= 0 && index < m_numParams) ? m_knobs[index] : 0.f;
}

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
    // Every model keeps the break frequencies it has at 44100 Hz.
    return modfx::convertAllPass(a, LibCommon::sampleRate);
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

FxPhaser::FxPhaser() : FourStagePhaserBase(4, false, true) {
    const float defaults[] = {0.6f, 0.3f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        m_knobs[i] = defaults[i];
        apply(i);
    }
}

void FxPhaser::apply(int index) {
    const double v = m_knobs[index];
    switch (index) {
    case 0: m_feedback = feedbackLaw(v); break;
    case 1: m_rate = rateLaw(v); break;
    case 2: m_depth = depthLaw(v); break;
    default: break; // knob 3 is only stored
    }
}

// ---- FxOrangePhaser ----

FxOrangePhaser::FxOrangePhaser() : FourStagePhaserBase(2, true, true) {
    m_knobs[0] = 0.5f;
    m_knobs[1] = 0.3f;
    m_knobs[2] = 1.0f; // input gain
    m_knobs[3] = 0.5f;
    m_inputGain = m_knobs[2];
    m_feedback = 0.6f;
    apply(0);
    apply(1);
}

void FxOrangePhaser::apply(int index) {
    const double v = m_knobs[index];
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

FxPhaserPro::FxPhaserPro() : FourStagePhaserBase(4, true, false) {
    const float defaults[] = {0.3f, 0.6f, 0.6f, 0.3f};
    for (int i : {0, 1, 3}) {
        m_knobs[i] = defaults[i];
        apply(i);
    }
    setParameter(2, defaults[2]);
}

int FxPhaserPro::shapeFor(float v) {
    if (!(v >= 0.4f)) return NORM;
    if (v < 0.5f) return RISE;
    if (v < 0.6f) return FALL;
    return STEP;
}

void FxPhaserPro::apply(int index) {
    const double v = m_knobs[index];
    switch (index) {
    case 0: {
        const float r = float(1.10445688471751 * v * v * v * v - 0.250596548961738 * v * v * v +
                              0.015714188195984 * v * v + 0.104723672082216 * v);
        m_rate = float(1.0 + 9.0 * double(r));
        break;
    }
    case 1: m_depth = depthLaw(v); break;
    case 2: m_feedback = feedbackLaw(v); break;
    case 3: m_shape = shapeFor(m_knobs[3]); break;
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

std::wstring FxPhaserPro::getParameterText(int index) { return getParameterText(index, getParameter(index)); }

std::wstring FxPhaserPro::getParameterText(int index, float value) {
    if (index == 3) {
        switch (shapeFor(value)) {
        case RISE: return L"RISE";
        case FALL: return L"FALL";
        case STEP: return L"STEP";
        default: return L"NORM";
        }
    }
    return wstringWithFormat(L"%1.1f", double(DSPLib::clampParam(value)) * 10.0);
}

ParameterTypeAndValueList FxPhaserPro::getParameterTypeAndValueList(int index) {
    if (index == 3) return ParameterTypeAndValueList{1, {0.f, 0.45f, 0.55f, 1.f}};
    return ParameterTypeAndValueList{0, {0.f, 1.f}};
}

// ---- fxMutronPhaserII ----

fxMutronPhaserII::fxMutronPhaserII() : FourStagePhaserBase(3, false, false) {
    const float defaults[] = {0.6f, 0.6f, 0.3f};
    for (int i = 0; i < 3; ++i) {
        m_knobs[i] = defaults[i];
        apply(i);
    }
    m_knobs[3] = 1.0f; // input gain
    m_inputGain = m_knobs[3];
}

void fxMutronPhaserII::apply(int index) {
    const double v = m_knobs[index];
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
