/*
 * Runs the signal path of a two-stage tube preamp in steps that the caller strings together: input
 * blocker, up-sampling, first tube, inter-stage blocker, second tube, down-sampling, output
 * blocker. Everything between up and down works in place on the core's own work buffer at twice
 * the rate. Setters for tube, levels and volume only move gain targets; stepGains carries them
 * into the tubes. The pair functions take the same steps for two cores at once.
 */
#include "dsp/effects/amps_designer/DesignerTwoTube.h"

#include <cmath>

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/amps_designer/DesignerTubeLanes.h"
#include "dsp/framework/LibCommon.h"

namespace Designer {

namespace {
const PreampTube kTubes[] = {{0.f, 0, 0.f, 3.f, -3.f, 145.f, L"Tube Type: 12AX7"},
                             {0.001f, 1, -3.f, -3.f, 3.f, 245.f, L"Tube Type: 12AT7"},
                             {0.002f, 2, -6.f, -6.f, 3.f, 345.f, L"Tube Type: 12AU7"},
                             {0.003f, 3, -4.5f, -4.5f, 3.f, 295.f, L"Tube Type: 12AY7"},
                             {0.004f, 4, 0.f, 3.f, -3.f, 145.f, L"Tube Type: 12BH7"}};
float dbGain(double db) { return float(std::pow(10.0, db / 20.0)); }
} // namespace

// The match is exact, so k must be the same float as the table's literal; 0.0011 finds nothing.
const PreampTube* preampTubeFor(float k) {
    for (const PreampTube& t : kTubes)
        if (k == t.code) return &t;
    return nullptr;
}

TwoTubeCore::TwoTubeCore() {
    // Holds one block of at most kMaxBlockSize base-rate samples after doubling; up does not check
    // n against it.
    m_work.assign(size_t(DSPLib::kMaxBlockSize) * kFactor, 0.f);
    for (int s = 0; s < 2; ++s) {
        m_tube[s].setBias(0.1f);
        m_tube[s].poly4SetCurve(0);
        // 22 dB and 14 dB as linear gains, in force until stepGains first replaces them.
        m_tube[s].setPreGain(s == 0 ? 12.589254f : 5.0118723f);
        m_tube[s].setPostGain(1.f);
    }
    for (FiltOnePole& s : m_smooth) s.setSmoothCoeff(0.5f);
}

void TwoTubeCore::onSampleRateChanged(float outHz) {
    OversampleFrame::setFactor(m_aaUp, m_aaDown, kFactor);
    m_dcOut.DCBlockSetFc(outHz);
}

void TwoTubeCore::setTube(int stage, float k) {
    if (const PreampTube* t = preampTubeFor(k)) {
        m_tube[stage].poly4SetCurve(t->curve);
        if (stage == 0) {
            m_T1 = t->t1;
        } else {
            m_T2in = t->t2in;
            m_T2out = t->t2out;
            m_F = t->f;
        }
    }
    updateGains();
}

void TwoTubeCore::setBias(float k) {
    // k from 0 to 1 gives -0.15 to 0.35; the middle, 0.5, gives the constructor's 0.1.
    const float b = float((double(k) - 0.5) * 0.5 + 0.1);
    for (AudioNonLinearCurve& t : m_tube) {
        t.poly4UpdateDCtoTargetBias(b);
        t.setBias(b);
    }
}

void TwoTubeCore::setLowCut(float fc) {
    m_dcIn.DCBlockSetFc(fc);
    // Halved because this blocker runs at twice the rate, which doubles its corner: 20 Hz is set
    // as 10 and lands on 20 again.
    m_dcInter.DCBlockSetFc(float(double(fc) / 2.0));
}

// Volume feeds both pre-gains, so it changes the drive of each stage. With the default members the
// sums are -15, 0, 0 and 21 dB.
void TwoTubeCore::updateGains() {
    m_target[0] = dbGain(double(m_L[0]) + m_T1 + m_volume);
    m_target[1] = dbGain(double(m_L[1]) + m_T2in + m_volume);
    m_target[2] = dbGain(double(m_L[2]));
    m_target[3] = dbGain(double(m_L[3]) + m_T2out);
}

void TwoTubeCore::stepGains() {
    float s[4];
    for (int i = 0; i < 4; ++i) s[i] = m_smooth[i].processSmooth(m_target[i]);
    m_tube[0].setPreGain(s[0]);
    m_tube[1].setPreGain(s[1]);
    m_tube[0].setPostGain(s[2]);
    m_tube[1].setPostGain(s[3]);
}

float* TwoTubeCore::up(const float* x, int n) {
    float* w = m_work.data();
    OversampleFrame::up(m_aaUp, w, kFactor, x, n);
    return w;
}

void TwoTubeCore::down(float* out, int n) {
    downOnly(out, n);
    m_dcOut.DCBlockProcess(out, out, n);
}

void TwoTubeCore::downOnly(float* out, int n) { OversampleFrame::down(m_aaDown, m_work.data(), kFactor, out, n); }

// wa and wb point into each core's work buffer, so that core's next up-sampling overwrites them.
void TwoTubeCore::upPair(TwoTubeCore& a, const float* xa, float*& wa, TwoTubeCore& b, const float* xb, float*& wb,
                         int n) {
    wa = a.m_work.data();
    wb = b.m_work.data();
    OversampleFrame::upTwin(a.m_aaUp, wa, xa, b.m_aaUp, wb, xb, kFactor, n);
}

// Leaves the output blockers out; outputBlockPair must follow to match what down does.
void TwoTubeCore::downPair(TwoTubeCore& a, float* ya, TwoTubeCore& b, float* yb, int n) {
    OversampleFrame::downTwin(a.m_aaDown, a.m_work.data(), ya, b.m_aaDown, b.m_work.data(), yb, kFactor, n);
}

void TwoTubeCore::inputBlockPair(TwoTubeCore& a, float* xa, TwoTubeCore& b, float* xb, int n) {
    dcBlockPair(a.m_dcIn, xa, xa, b.m_dcIn, xb, xb, n);
}

void TwoTubeCore::tubePair(int stage, TwoTubeCore& a, float* wa, TwoTubeCore& b, float* wb, int n2) {
    poly4Pair(a.m_tube[stage], wa, b.m_tube[stage], wb, n2);
}

void TwoTubeCore::interStagePair(TwoTubeCore& a, float* wa, TwoTubeCore& b, float* wb, int n2) {
    dcBlockPair(a.m_dcInter, wa, wa, b.m_dcInter, wb, wb, n2);
}

void TwoTubeCore::outputBlockPair(TwoTubeCore& a, float* xa, TwoTubeCore& b, float* xb, int n) {
    dcBlockPair(a.m_dcOut, xa, xa, b.m_dcOut, xb, xb, n);
}

void TwoTubeCore::reset() {
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    m_dcIn.clearState();
    m_dcInter.clearState();
    m_dcOut.clearState();
    // The smoothers must sit on their targets before stepGains, which then hands the tubes the
    // final gains instead of a half-way step.
    for (int i = 0; i < 4; ++i) m_smooth[i].setSmoothState(m_target[i]);
    stepGains();
}

} // namespace Designer
