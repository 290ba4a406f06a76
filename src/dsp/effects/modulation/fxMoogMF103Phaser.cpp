#include "dsp/effects/modulation/fxMoogMF103Phaser.h"

#include "dsp/blocks/lfo/SineBlock.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

void fxMoogMF103Phaser::shape(const float* in, int n) {
    float drive = m_driveSmooth;
    if (float(double(drive) + double(m_drive - drive) * 0.01) == drive) {
        // A glide whose step no longer moves it stays where it is: one gain for the block.
        for (int i = 0; i < n; ++i) m_work[i] = in[i] * drive;
    } else {
        for (int i = 0; i < n; ++i) {
            drive = float(double(drive) + double(m_drive - drive) * 0.01);
            m_work[i] = in[i] * drive;
        }
    }
    m_driveSmooth = drive;
    m_hp.HPF_Process(m_work, m_work, n);
    m_curve.vDSP_poly4BiasProcess(m_work, m_work, n);
}

// shape() of both sides, their drives and high-passes in one loop so that the two recursions
// overlap.
void fxMoogMF103Phaser::shapePair(fxMoogMF103Phaser& o, const float* in0, const float* in1, int n) {
    float d0 = m_driveSmooth, d1 = o.m_driveSmooth;
    const float t0 = m_drive, t1 = o.m_drive;
    FiltOnePole::HpRun hp0 = m_hp.hpRun(), hp1 = o.m_hp.hpRun();
    const auto step = [](float d, float t) { return float(double(d) + double(t - d) * 0.01); };
    if (step(d0, t0) == d0 && step(d1, t1) == d1) {
        for (int i = 0; i < n; ++i) {
            m_work[i] = hp0(in0[i] * d0);
            o.m_work[i] = hp1(in1[i] * d1);
        }
    } else {
        // A settled glide steps onto itself, so both may step every sample.
        for (int i = 0; i < n; ++i) {
            d0 = step(d0, t0);
            d1 = step(d1, t1);
            m_work[i] = hp0(in0[i] * d0);
            o.m_work[i] = hp1(in1[i] * d1);
        }
    }
    m_driveSmooth = d0;
    o.m_driveSmooth = d1;
    m_hp.keep(hp0);
    o.m_hp.keep(hp1);
    m_curve.vDSP_poly4BiasProcess(m_work, m_work, n);
    o.m_curve.vDSP_poly4BiasProcess(o.m_work, o.m_work, n);
}

// The sweep's coefficients do not depend on the signal: the angles, their sines in one vector
// pass, then the coefficients, out of the way of the stage chain (serial through the feedback).
void fxMoogMF103Phaser::sweep(int n) {
    const float fs = LibCommon::sampleRate;
    const float rate = modfx::clampRate(m_rate, fs);
    modfx::sweepAngles(m_counter, LibCommon::twoPi, rate, fs, m_coefBlock, n);
    sineblock::sin(m_coefBlock, m_coefBlock, n);
    const float depth = m_depth, offset = m_offset;
    for (int i = 0; i < n; ++i) m_coefBlock[i] = float(0.5 + 0.5 * double(m_coefBlock[i])) * depth + offset;
    modfx::convertAllPassBlock(m_coefBlock, n, fs);
    m_coef = m_coefBlock[n - 1];
}

bool fxMoogMF103Phaser::sameSweep(const fxMoogMF103Phaser& o) const {
    const float mine[] = {m_rate, m_depth, m_offset}, theirs[] = {o.m_rate, o.m_depth, o.m_offset};
    return m_counter == o.m_counter && std::memcmp(mine, theirs, sizeof mine) == 0;
}

modfx::ShapedSide fxMoogMF103Phaser::side(const float* a, float* out) {
    return modfx::ShapedSide{m_stage, &m_last, &m_levelSmooth, m_level, m_feedback, m_work, a, out};
}

// One block: the chain as one lane of a pair whose other lane repeats it into scratch copies.
void fxMoogMF103Phaser::run(const float* in, float* out, int n) {
    shape(in, n);
    sweep(n);
    modfx::AllPassStage mem[12];
    std::copy(std::begin(m_stage), std::end(m_stage), mem);
    float last = m_last, level = m_levelSmooth;
    float spare[kBlock];
    const modfx::ShapedSide copy{mem, &last, &level, m_level, m_feedback, m_work, m_coefBlock, spare};
    modfx::shapedPair(stages(), side(m_coefBlock, out), copy, n);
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

// The two instances of a stereo holder (one per channel) in one pass, each with its own knobs,
// sweep and state, as two single runs would leave them. Two sweeps from the same knobs and
// position are the same numbers (they never see the signal): then one is made and both read it.
bool fxMoogMF103Phaser::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& other = static_cast<fxMoogMF103Phaser&>(twin);
    if (stages() != other.stages() || mine.iSamples < 1 || mine.iSamples != theirs.iSamples) return false;
    for (int pos = 0; pos < mine.iSamples; pos += kBlock) {
        const int n = std::min(kBlock, mine.iSamples - pos);
        shapePair(other, mine.ppIn[0] + pos, theirs.ppIn[0] + pos, n);
        const bool shared = sameSweep(other);
        sweep(n);
        if (shared) {
            other.m_counter = m_counter;
            other.m_coef = m_coef;
        } else {
            other.sweep(n);
        }
        const float* theirCoefs = shared ? m_coefBlock : other.m_coefBlock;
        modfx::shapedPair(stages(), side(m_coefBlock, mine.ppOut[0] + pos), other.side(theirCoefs, theirs.ppOut[0] + pos), n);
    }
    return true;
}

OV_REGISTER_FX(fxMoogMF103Phaser);
