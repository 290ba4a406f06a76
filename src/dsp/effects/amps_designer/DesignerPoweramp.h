#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_designer/DesignerPreampCore.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The first designer engine's power amps: a master taper and a three-band presence knob in
// front of a driver triode and a pair of power tubes at twice the rate, wired single-ended or
// push-pull, then a switchable high shelf and depth and presence peaks. The metal and crunch
// stages are one design with their own knob layouts and laws.
class DesignerPoweramp : public ParamFx {
public:
    enum class Kind { Metal, Crunch };
    static constexpr int kSpan = 32; // topology gains, bias and peaks move once per span
    static constexpr int kPowerTubes = 6;

    using FxCommon::process;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    // Clears every signal memory and ends the glides; the knobs stay.
    void reset() override;
    // An index outside the table has no text.
    std::wstring getParameterText(int index) override {
        return index >= 0 && index < getNumParameters() ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;
    void onSampleRateChanged() override;

    // Probes for tests.
    bool pushPull() const { return m_pushPull; }
    int powerTubeRow() const { return m_row; }
    int driverTube() const { return m_driver; }
    float depthDb() const { return m_depthAmount; }
    float presenceDb() const { return m_presAmount; }
    float outputGain() const { return m_outGain; }
    float smoothedBias() const { return m_bias; }

protected:
    DesignerPoweramp(Kind kind, std::span<const DSPLib::ParamSpec> table);
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float v) const override;

private:
    void setTopology(float v);
    void setPowerRow(int row);
    void updateGain();
    void step();
    void kernel(const float* in, float* out, int n);
    void kernelPair(DesignerPoweramp& twin, const float* inA, float* a, const float* inB, float* b, int n);
    // kernel's parts around the DC blockers: master and presence up to the driver at twice the
    // rate (into m_work1), and the power tubes back down to out.
    void driver(float* out, int n);
    // driver's parts around its curve: up to twice the rate, and the residue taken off.
    void driverUp(float* out, int n);
    // driverUp's base-rate part, in place on out.
    void driverIn(float* out, int n);
    void driverRezero(int n);
    void power(float* out, int n);
    // power without the way down (m_work1 holds the tubes' output).
    void powerTubes(int n);
    bool shelfOn() const;

    Kind m_kind;
    float m_knob[13] = {};
    Designer::ControlClock<kSpan> m_clock;
    AudioNonLinearCurve m_driverCurve, m_curveB, m_curveC;
    int m_driver = 0;
    int m_row = 0;
    FiltAliasing m_aaUp, m_aaDown;
    AutoBuffer m_work1, m_work2;
    FiltOnePole m_dcIn, m_dcMid, m_dcOut;
    Taper m_master;
    GainKnob m_presence;
    const float (*m_table)[5] = nullptr;
    FiltBiquad m_shelf, m_depthPeak, m_presPeak;
    float m_depthPeakDb = 0.f, m_presPeakDb = 0.f; // the peaks' gliding gains
    // step sets the curves' gains and designs the peaks only when what they come from moved,
    // or after anything else may have touched them (a knob, a rate, a reset).
    bool m_stepStale = true;
    bool m_pushPull = false;
    float m_T0 = -5.f, m_T1 = 12.f, m_s0 = 0.f, m_s1 = 0.f;
    float m_offDepth = 0.f, m_offPres = 0.f, m_offB = 0.f, m_offC = 0.f, m_postB = 0.f, m_postC = 0.f;
    float m_D = 0.f, m_P = 0.f;
    float m_depthRange = 4.5f, m_presRange = 3.f;
    float m_depthAmount = 0.f, m_presAmount = 0.f;
    float m_outTarget = 1.f, m_outGain = 0.4f;
    float m_biasTarget = 0.f, m_bias = 0.f;
};

class zemaPowerampMetal : public DesignerPoweramp {
public:
    static constexpr int kNumParams = 11;
    zemaPowerampMetal();
};

class zemaPowerampCrunch : public DesignerPoweramp {
public:
    static constexpr int kNumParams = 13;
    zemaPowerampCrunch();
};
