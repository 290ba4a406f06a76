#pragma once
// The two-triode core the designer's preamps share: two biased poly4 tube stages at twice the
// rate with their tube codes, the level structure (stage levels, volume, tube offsets) with its
// per-block gain smoothing, the oversampling and the three DC blockers.
#include <vector>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltOnePole.h"

namespace Designer {

struct PreampTube {
    float code;
    int curve;
    float t1, t2in, t2out, f;
    const wchar_t* text;
};
// The tube of an exact code, or null.
const PreampTube* preampTubeFor(float k);

class TwoTubeCore {
public:
    static constexpr int kFactor = 2;
    TwoTubeCore();

    // Rate-dependent parts: anti-alias filters and the fixed output blocker (at `outHz`).
    void onSampleRateChanged(float outHz);
    // A tube code for stage 0 or 1; another value keeps the tube. Recomputes the gains.
    void setTube(int stage, float k);
    void setBias(float k);
    void setLevels(float l1, float l2, float l3, float l4) {
        m_L[0] = l1, m_L[1] = l2, m_L[2] = l3, m_L[3] = l4;
        updateGains();
    }
    void setVolumeDb(float v) {
        m_volume = v;
        updateGains();
    }
    // The input and inter-stage blockers at fc Hz (the inter-stage one runs at twice the rate).
    void setLowCut(float fc);
    float secondTubeScale() const { return m_F; }

    // Once per block: the stage gains step half way to their targets.
    void stepGains();
    // The input blocker in place at the base rate.
    void inputBlock(float* x, int n) { m_dcIn.DCBlockProcess(x, x, n); }
    // Up-samples x into the work buffer through the first anti-alias FIR; returns it (2n).
    float* up(const float* x, int n);
    void tube(int stage, float* w, int n2) { m_tube[stage].vDSP_poly4BiasProcess(w, w, n2); }
    // tube of two cores (two channels) side by side, as each core's own call.
    static void tubePair(int stage, TwoTubeCore& a, float* wa, TwoTubeCore& b, float* wb, int n2);
    void interStage(float* w, int n2) { m_dcInter.DCBlockProcess(w, w, n2); }
    // The second anti-alias FIR, down-sampling into out and the output blocker.
    void down(float* out, int n);
    // down without the output blocker.
    void downOnly(float* out, int n);
    // up and downOnly of two cores (two channels) together, each core's bits as its own call.
    static void upPair(TwoTubeCore& a, const float* xa, float*& wa, TwoTubeCore& b, const float* xb, float*& wb, int n);
    static void downPair(TwoTubeCore& a, float* ya, TwoTubeCore& b, float* yb, int n);
    // The blockers of two cores (two channels) side by side, as each core's own call.
    static void inputBlockPair(TwoTubeCore& a, float* xa, TwoTubeCore& b, float* xb, int n);
    static void interStagePair(TwoTubeCore& a, float* wa, TwoTubeCore& b, float* wb, int n2);
    static void outputBlockPair(TwoTubeCore& a, float* xa, TwoTubeCore& b, float* xb, int n);
    // The first half of both cores' tube path: input blockers, up-sampling, first tube and the
    // inter-stage blockers; wa and wb get the work buffers (2n).
    static void frontPair(TwoTubeCore& a, float* xa, float*& wa, TwoTubeCore& b, float* xb, float*& wb, int n) {
        inputBlockPair(a, xa, b, xb, n);
        upPair(a, xa, wa, b, xb, wb, n);
        tubePair(0, a, wa, b, wb, n * kFactor);
        interStagePair(a, wa, b, wb, n * kFactor);
    }
    // Clears every history and lands the stage gains on their targets.
    void reset();

private:
    void updateGains();
    AudioNonLinearCurve m_tube[2];
    FiltAliasing m_aaUp, m_aaDown;
    FiltOnePole m_dcIn, m_dcInter, m_dcOut;
    float m_L[4] = {-15.f, -3.f, 0.f, 24.f};
    float m_volume = 0.f, m_T1 = 0.f, m_T2in = 3.f, m_T2out = -3.f, m_F = 245.f;
    float m_target[4] = {};
    FiltOnePole m_smooth[4];
    std::vector<float> m_work;
};

} // namespace Designer
