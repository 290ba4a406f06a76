#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/routing/RoutingFxBase.h"
#include "dsp/framework/AutoBuffer.h"

// One stereo input to two stereo paths: by signal (route), by frequency (highs to the first
// path, lows to the second) or by level (loud to the first path, quiet to the second).
// Outputs: [0] first left, [1] first right, [2] second left, [3] second right.
class fxSplitter : public RoutingFxBase {
public:
    fxSplitter();
    // One input per channel, four path outputs.
    int inputCount(int channels) const override { return channels; }

    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    int mode() const { return m_iMode; }
    int route() const { return m_iRoute; }
    float crossoverHz() const { return m_fCrossoverHz; }
    float crossfade() const { return m_fCrossfade; }

    static float crossoverFor(float x);

protected:
    void onParameter(int index, float value) override;

private:
    void computeCoefs();
    void designCrossover();
    void kernel(float** in, float** out, int C, int n);
    int m_iMode = 0;
    int m_iRoute = 0;
    float m_fCrossoverHz = 100.f;
    float m_fThreshold = 0.001f;
    float m_fThresholdDb = -60.f;
    FiltBiquad m_hp[2];
    FiltBiquad m_lp[2];
    float m_fCrossfade = 0.5f;
    float m_fEnvelope = 0.5f;
    float m_fLastLevel = 0.f;
    float m_fAttackTime = 0.02f;
    float m_fReleaseTime = 0.2f;
    float m_fCrossfadeTime = 0.5f;
    float m_fReleaseCoef = 0.f;
    float m_fAttackCoef = 0.f;
    float m_fCrossfadeStep = 0.f;
    // Copies of the input, so that any aliasing of inputs and outputs is safe.
    AutoBuffer m_scratch[2];
};
