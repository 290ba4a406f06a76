#pragma once
#include "dsp/blocks/FiltBiquad.h"
#include "dsp/blocks/Resample.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Lo-fi block without an id: low-pass, stretch each block down to a lower rate's length and
// back, low-pass again. Owners embed it and switch it on themselves.
class FxSampleRateChanger : public ParamFx {
public:
    static constexpr int kNumParams = 1;
    // The reduced block of the largest host block when the rate in force is above the host
    // rate (44100 Hz in force at a 32000 Hz host).
    static constexpr int kMaxReduced = 4096 * 44100 / 32000 + 2;

    FxSampleRateChanger();
    ~FxSampleRateChanger() override = default;

    void onSampleRateChanged() override;
    void reset() override {}
    void process(const ProcessParam& p) override;

    float targetRate() const { return m_target; }
    float rateInForce() const { return m_rate; }
    int lastReducedCount() const { return m_lastReduced; }
    float filterCutoff() const { return float(0.45 * double(m_rate) + 1000.0); }

    static float bandRate(float v);

protected:
    void onParameter(int, float v) override { m_target = bandRate(v); }

private:
    void designFilters(float rate);
    void runBlock(float* in, float* out, int n);

    Resample m_down, m_up;
    float m_reduced[kMaxReduced] = {};
    float m_copy[kMaxReduced] = {};
    float m_target = 44100.f;
    float m_rate = 44100.f;
    FiltBiquad m_lp[4];
    int m_lastReduced = 0;
    float m_hold = 0.f;
};
