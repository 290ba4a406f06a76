#pragma once
#include <algorithm>
#include <string>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/LibCommon.h"

// The tube pair that the first designer engine's metal, crunch and glassy preamps share: two
// poly4 triode curves run at twice the rate, with staged decibel gains smoothed once per
// block, a bias that moves both operating points (each curve stays zero at its bias, so
// silence stays silent), and DC blockers around the oversampled section.
class DesignerPreampCore {
public:
    static constexpr int kFactor = 2;
    static constexpr int kTubeCount = 5;

    explicit DesignerPreampCore(float smoothStep);

    // Per-rate set-up: anti-alias filters for factor 2, DC blockers at fc (the middle one at
    // fc / 2, acting at fc in the oversampled section) and out.
    void setUpRate(float dcIn, float dcOut);
    void setDcCorners(float dcIn); // input and middle blockers only

    // Loads tube 0..4 into stage 0 or 1 with its decibel terms.
    void setTube(int stage, int tube);
    int tube(int stage) const { return m_tube[stage]; }
    // Stage-table row 1..6.
    void setStageRow(int row);
    // Level terms added to stage 1's input, stage 2's input and stage 2's output (dB).
    void setLevels(float toStage1, float toStage2, float afterStage2);
    void updateGains();
    // Bias knob v: b = (v - 0.5) * 0.5 + 0.1.
    void setBiasKnob(float v);
    float bias() const { return m_bias; }
    float target(int k) const { return m_target[k]; }
    float smoothed(int k) const { return m_smoothed[k]; }

    // One smoothing step; the gains go to the curves.
    void stepGains();
    // Ends the glides at their targets (a reset stage starts as a settled one).
    void snapGains();
    // Clears every signal memory: DC blockers and anti-alias histories.
    void clearState();
    void dcIn(float* x, int n) { m_dcIn.DCBlockProcess(x, x, n); }
    void dcOut(float* x, int n) { m_dcOut.DCBlockProcess(x, x, n); }

    // Upsamples n samples of x, runs stage 1, the middle blocker, then `middle` (on the raised
    // buffer), then `second` (stage 2 or a replacement), and brings the result back into x.
    // n is at most DSPLib::kMaxBlockSize.
    template <class Middle, class Second>
    void runOversampled(float* x, int n, Middle&& middle, Second&& second) {
        const int n2 = n * kFactor;
        float* w = m_work.data;
        OversampleFrame::up(m_aaUp, w, kFactor, x, n);
        curve(0, w, n2);
        m_dcMid.DCBlockProcess(w, w, n2);
        middle(w, n2);
        second(w, n2);
        OversampleFrame::down(m_aaDown, w, kFactor, x, n);
    }
    void stage2(float* w, int n2) { curve(1, w, n2); }

    // The tube text of a tube knob: its choice, or the stage's current tube when it picks none.
    static std::wstring tubeText(int tube);

private:
    // A curve, less what it gives for a zero sample: the re-zeroed curve keeps a rounding
    // residue at its bias, which the stage gains would lift to an audible offset step.
    void curve(int k, float* w, int n2) {
        m_curve[k].vDSP_poly4BiasProcess(w, w, n2);
        const float z = m_curve[k].poly4BiasValue(0.f);
        if (z != 0.f)
            for (int i = 0; i < n2; ++i) w[i] -= z;
    }

    AudioNonLinearCurve m_curve[2];
    int m_tube[2] = {0, 0};
    FiltAliasing m_aaUp, m_aaDown;
    FiltOnePole m_dcIn, m_dcMid, m_dcOut;
    AutoBuffer m_work;
    float m_stage[4] = {16.f, 16.f, 0.f, 1.f};
    float m_levelA = 0.f, m_levelB = 0.f, m_levelC = 0.f;
    float m_t1a = 0.f, m_t1b = 0.f, m_t2a = 3.f, m_t2b = -3.f;
    float m_target[4] = {};
    FiltOnePole m_smooth[4];
    float m_smoothed[4] = {};
    float m_bias = 0.1f;
};

namespace Designer {
// The threshold form of a tube knob: 0, 0.001 .. 0.004 pick tubes 0..4 (halfway thresholds);
// -1 for a value that picks none.
inline int tubeByThreshold(float v, int count = DesignerPreampCore::kTubeCount) {
    for (int i = 0; i < count; ++i)
        if (v < float(0.0005 + 0.001 * i)) return i; // single precision: 0.0045 picks none
    return -1;
}
// The exact form: only 0, 0.001 .. 0.004 (single-precision equality) pick a tube.
inline int tubeByExactValue(float v, int count = DesignerPreampCore::kTubeCount) {
    static constexpr float kCodes[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f};
    for (int i = 0; i < count; ++i)
        if (v == kCodes[i]) return i;
    return -1;
}
// a * v + b in double precision, stored as float.
inline float lin(double a, float v, double b) { return float(a * double(v) + b); }
// Runs a block in pieces that end on the boundaries of a fixed control span counted across
// blocks, calling `step` at the start of every span: values that move once per span then move
// alike whatever the host's block length.
template <int Span>
class ControlClock {
public:
    template <class Step, class Body>
    void run(int n, Step&& step, Body&& body) {
        int pos = 0;
        while (pos < n) {
            if (m_phase == 0) step();
            const int m = std::min(n - pos, Span - m_phase);
            body(pos, m);
            m_phase = (m_phase + m) % Span;
            pos += m;
        }
    }
    void reset() { m_phase = 0; }
    int phase() const { return m_phase; }

private:
    int m_phase = 0;
};

// Splits a block into pieces no longer than the largest block the work buffers hold.
template <class F>
inline void inChunks(int n, F&& f) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize) f(pos, std::min(n - pos, DSPLib::kMaxBlockSize));
}
} // namespace Designer
