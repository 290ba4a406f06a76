#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The amp designer's standard power amp: a driver triode into a pair of power tubes, single
// ended or push-pull at twice the rate, after a master taper and a presence network, with a
// topology-dependent sag and two resonance peaks.
class zemaPoweramp : public ParamFx {
public:
    static constexpr int kNumParams = 15;
    zemaPoweramp();

    // A power switch starts the stage afresh: filter histories cleared, glides at their targets.
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

    // Probes for tests.
    float topologyDriverOffset() const { return m_s0; }
    float smoothedBias() const { return m_b; }
    int powerCurve() const { return m_curve; }

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void updateGains();
    void kernel(const float* in, float* out, int n);
    // kernel up to the filters after the output level.
    void front(const float* in, float* out, int n);
    void frontPair(zemaPoweramp& twin, const float* inA, float* a, const float* inB, float* b, int n);
    // front's parts around the DC blockers: the sag and gains, master to the driver at the
    // higher rate (into m_a), and the power tubes back down to out.
    void stepGains(int n);
    void driver(float* out, int n);
    // driver less its curve.
    void driverUp(float* out, int n);
    // driverUp's base-rate part, in place on out.
    void driverIn(float* out, int n);
    void power(float* out, int n);
    // power without the way down (m_a holds the tubes' output).
    void powerTubes(int n);

    AudioNonLinearCurve m_driver, m_power[2];
    int m_curve = 2;
    FiltAliasing m_aaUp, m_aaDown;
    AutoBuffer m_a, m_b2;
    Taper m_master;
    GainKnob m_presence;
    const float (*m_table)[5] = nullptr;
    FiltOnePole m_dcIn, m_dcInter, m_dcOut;
    Designer::GlidingPeak m_resLow, m_resHigh;
    FiltBiquad m_vintage;
    int m_factor = 2;

    float m_D = 0.f, m_V5 = 0.f, m_V7 = 0.f;
    float m_Pa = 0.f, m_Pb = 0.f, m_Qa = 0.f, m_Qb = 0.f, m_Ra = 0.f, m_Rb = 0.f;
    float m_T0 = -3.f, m_T1 = 14.f, m_s0 = 0.f, m_s1 = 0.f;
    float m_G = 1.f, m_g = 0.4f;
    float m_scaleLow = 6.f, m_scaleHigh = 2.f, m_resGainLow = 0.f, m_resGainHigh = 0.f;
    float m_B = 0.1f, m_b = 0.f;
    Designer::Every32 m_steps;
    Designer::CachedDbGain m_db[5];
    bool m_gainsStale = true; // until the first updateGains
};
