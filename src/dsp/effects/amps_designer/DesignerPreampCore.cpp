/*
 * Holds the control side of a two-stage tube preamp: it turns a tube choice, a stage row and level
 * terms into four gains for two curves, and sets their bias and the DC blockers' corners. The
 * setters for tube, row and levels only store decibel terms. Nothing is heard until updateGains
 * turns these into linear targets and stepGains or snapGains then hands the gains to the curves.
 */
#include "dsp/effects/amps_designer/DesignerPreampCore.h"

#include <cmath>

#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Per tube: stage-1 input and output terms, stage-2 input and output terms (dB).
constexpr float kTubeTerms[DesignerPreampCore::kTubeCount][4] = {
    {0.f, 0.f, 3.f, -3.f}, {-3.f, 0.f, -3.f, 3.f}, {-6.f, 0.f, -6.f, 3.f}, {-4.5f, 0.f, -4.5f, 3.f}, {0.f, 0.f, 3.f, -3.f},
};
// Columns run stage-1 input, stage-2 input, stage-1 output, stage-2 output (dB), unlike the tube
// table, which pairs input and output per stage.
constexpr float kStageRows[6][4] = {
    {-15, -3, 0, 24}, {-3, -3, 0, 16}, {6, 6, 0, 5}, {16, 16, 0, 1}, {24, 24, 0, -2}, {30, 30, 0, -5},
};
} // namespace

DesignerPreampCore::DesignerPreampCore(float smoothStep) {
    m_work.resizeTo(DSPLib::kMaxBlockSize * kFactor);
    for (AudioNonLinearCurve& c : m_curve) {
        c.setBias(0.1f);
        c.poly4SetCurve(0);
        // The curve gains, smoothers' targets and smoothed values start at zero, so updateGains
        // must run before the first stepGains or snapGains.
        c.setPreGain(0.f);
        c.setPostGain(0.f);
    }
    for (FiltOnePole& s : m_smooth) s.setSmoothCoeff(smoothStep);
}

void DesignerPreampCore::setUpRate(float dcIn, float dcOut) {
    m_aaUp.setUpSampleFactor(kFactor);
    m_aaDown.setUpSampleFactor(kFactor);
    setDcCorners(dcIn);
    m_dcOut.DCBlockSetFc(dcOut);
}

void DesignerPreampCore::setDcCorners(float dcIn) {
    m_dcIn.DCBlockSetFc(dcIn);
    m_dcMid.DCBlockSetFc(float(double(dcIn) / kFactor));
}

void DesignerPreampCore::setTube(int stage, int tube) {
    // A bad index leaves the stage's tube, curve and terms as they were.
    if (stage < 0 || stage > 1 || tube < 0 || tube >= kTubeCount) return;
    m_tube[stage] = tube;
    m_curve[stage].poly4SetCurve(tube);
    if (stage == 0) {
        m_t1a = kTubeTerms[tube][0];
        m_t1b = kTubeTerms[tube][1];
    } else {
        m_t2a = kTubeTerms[tube][2];
        m_t2b = kTubeTerms[tube][3];
    }
}

void DesignerPreampCore::setStageRow(int row) {
    // Out-of-range rows are clamped, not refused: 0 loads row 1 and 9 loads row 6.
    row = row < 1 ? 1 : (row > 6 ? 6 : row);
    std::copy(kStageRows[row - 1], kStageRows[row - 1] + 4, m_stage);
}

void DesignerPreampCore::setLevels(float toStage1, float toStage2, float afterStage2) {
    m_levelA = toStage1;
    m_levelB = toStage2;
    m_levelC = afterStage2;
}

// Adding decibels multiplies the gains. With the default members, stage 2's input is 16 + 0 + 3 =
// 19 dB, about 8.91, and its output 1 - 3 + 0 = -2 dB, about 0.79.
void DesignerPreampCore::updateGains() {
    m_target[0] = Designer::dbGain(double(m_stage[0]) + m_levelA + m_t1a);
    m_target[1] = Designer::dbGain(double(m_stage[1]) + m_levelB + m_t2a);
    m_target[2] = Designer::dbGain(double(m_stage[2]) + m_t1b);
    m_target[3] = Designer::dbGain(double(m_stage[3]) + m_t2b + m_levelC);
}

void DesignerPreampCore::setBiasKnob(float v) {
    // Knob values 0, 0.5 and 1 give -0.15, 0.1 and 0.35; the middle one matches the constructor's
    // bias. The knob is not clamped here.
    m_bias = float((double(v) - 0.5) * 0.5 + 0.1);
    for (AudioNonLinearCurve& c : m_curve) {
        c.poly4UpdateDCtoTargetBias(m_bias);
        c.setBias(m_bias);
    }
}

void DesignerPreampCore::stepGains() {
    // Each call moves the glide one step, so how often it is called sets the glide's speed.
    for (int k = 0; k < 4; ++k) m_smoothed[k] = m_smooth[k].processSmooth(m_target[k]);
    m_curve[0].setPreGain(m_smoothed[0]);
    m_curve[1].setPreGain(m_smoothed[1]);
    m_curve[0].setPostGain(m_smoothed[2]);
    m_curve[1].setPostGain(m_smoothed[3]);
}

void DesignerPreampCore::snapGains() {
    // With each smoother already at its target, the step below has no distance to cover and just
    // loads the curves.
    for (int k = 0; k < 4; ++k) m_smooth[k].setSmoothState(m_target[k]);
    stepGains();
}

// The gain smoothers are left alone, so a glide in progress carries on; snapGains ends it.
void DesignerPreampCore::clearState() {
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    for (FiltOnePole* f : {&m_dcIn, &m_dcMid, &m_dcOut}) f->clearState();
}

std::wstring DesignerPreampCore::tubeText(int tube) {
    return wstringWithFormat(L"Tube Type: %ls", AudioNonLinearCurve::preampTubeName(tube));
}
