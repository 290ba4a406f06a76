#include "dsp/effects/modulation/fxMoogMF103Phaser.h"

#include "dsp/blocks/lfo/SineBlock.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {
int atHalf(float v) { return v >= 0.5f ? 1 : 0; }
const wchar_t* const kRangeText[] = {L"LO", L"HI"};
const wchar_t* const kStageText[] = {L"6-Stage", L"12-Stage"};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::choice(L"1", 0.f, DSPLib::kOffOn, kRangeText, 0, nullptr, atHalf),
    DSPLib::knob(L"2", 0.6f),
    DSPLib::knob(L"3", 0.f),
    DSPLib::knob(L"4", 0.5f),
    DSPLib::knob(L"5", 0.6f),
    DSPLib::choice(L"6", 0.f, DSPLib::kOffOn, kStageText, 0, nullptr, atHalf),
    DSPLib::knob(L"7", 0.6f)};
} // namespace

fxMoogMF103Phaser::fxMoogMF103Phaser() : ParamFx(kParams) {
    reset();
    m_offset = -0.6f;
    m_levelSmooth = 1.f;
    m_driveSmooth = 0.f;
    m_curve.setPoly4Bias(0.5f, 2.f, 0.f, -0.4534f, 0.4966f, 0.35f, -1.3f, -1.1f, 1.8f, 2.166f);
    m_hp.setHPF(20.f);
    applyDefaults();
    onSampleRateChanged();
}

float fxMoogMF103Phaser::rateFor(float v, bool high) {
    const float p = 0.14453630f * v * v * v * v + 0.16335705f * v * v * v + 0.31467932f * v * v + 0.37623838f * v;
    if (high) return p * 249.f + 1.f;
    return float(double(p) * 2.49 + 0.01);
}

void fxMoogMF103Phaser::onParameter(int index, float v) {
    const double d = v;
    switch (index) {
    case 0: m_depth = float(-0.1 - 0.24999999999999997 * d); break;
    case 1:
        m_range = v;
        m_rate = rateFor(param(2), m_range >= 0.5f);
        break;
    case 2: m_rate = rateFor(v, m_range >= 0.5f); break;
    case 3: m_drive = std::pow(10.f, (15.f * v - 5.f) / 20.f); break;
    case 4: m_level = std::pow(10.f, (24.f * v - 12.f) / 20.f); break;
    case 5: m_offset = float(-0.4 - 0.2 * d); break;
    case 6: m_stages = v; break;
    case 7: m_feedback = float(0.25 + 0.6 * d); break;
    default: break;
    }
}

std::wstring fxMoogMF103Phaser::paramText(int index, float v) const {
    if (index == 2) {
        const float hz = rateFor(v, m_range >= 0.5f);
        return wstringWithFormat(hz < 10.f ? L"%1.2fHz" : hz < 100.f ? L"%1.1fHz" : L"%1.0fHz", double(hz));
    }
    return ParamFx::paramText(index, v);
}

void fxMoogMF103Phaser::onSampleRateChanged() {
    reset();
    m_hp.setHPF(20.f);
}

// A power cycle gives a fresh phaser: empty stages and filter, the sweep at its start and
// every glide on its target.
void fxMoogMF103Phaser::reset() {
    for (auto& s : m_stage) s = modfx::AllPassStage{};
    m_counter = 0;
    m_last = 0.f;
    m_levelSmooth = m_level;
    m_driveSmooth = m_drive;
    m_hp.clearState();
}

void fxMoogMF103Phaser::run(const float* in, float* out, int n) {
    const float fs = LibCommon::sampleRate;
    const float twoPi = LibCommon::twoPi;
    for (int i = 0; i < n; ++i) {
        m_driveSmooth = float(double(m_driveSmooth) + double(m_drive - m_driveSmooth) * 0.01);
        m_work[i] = in[i] * m_driveSmooth;
    }
    m_hp.HPF_Process(m_work, m_work, n);
    m_curve.poly4BiasProcess(m_work, m_work, n);
    const int count = stages();
    const float rate = modfx::clampRate(m_rate, fs);
    // The sweep's coefficients first: they do not depend on the signal, and out of the way the
    // stage chain (serial through the feedback) runs without waiting on them.
    // The angles, their sines in one vector pass, then the coefficients.
    for (int i = 0; i < n; ++i) {
        m_coefBlock[i] = twoPi * rate * float(m_counter) / fs;
        ++m_counter;
        if (float(m_counter) * rate >= fs) m_counter = 0;
    }
    sineblock::sin(m_coefBlock, m_coefBlock, n);
    for (int i = 0; i < n; ++i) {
        const float s = m_coefBlock[i];
        m_coefBlock[i] = modfx::convertAllPass(float(0.5 + 0.5 * double(s)) * m_depth + m_offset, fs);
    }
    m_coef = m_coefBlock[n - 1];
    for (int i = 0; i < n; ++i) {
        m_levelSmooth = float(double(m_levelSmooth) + double(m_level - m_levelSmooth) * 0.01);
        const float a = m_coefBlock[i];
        float u = m_work[i] * m_levelSmooth + m_feedback * m_last;
        for (int k = 0; k < count; ++k) u = m_stage[k].tick(u, a);
        m_last = u;
        out[i] = m_levelSmooth * u;
    }
}

void fxMoogMF103Phaser::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        for (int pos = 0; pos < p.iSamples; pos += kBlock) {
            const int n = std::min(kBlock, p.iSamples - pos);
            run(p.ppIn[0] + pos, p.ppOut[0] + pos, n);
        }
    });
}

OV_REGISTER_FX(fxMoogMF103Phaser);
