#pragma once
// The power-amp design the designer's blues, bass and glassy power amps share: a driver triode
// into a pair of power tubes, single ended or push-pull at twice the rate, a master taper, DC
// blockers, the topology sag offsets, the bias and output-level glides and two resonance peaks.
// Each stage adds its own knobs and filters around that core.
#include <span>
#include <vector>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/ParamFx.h"

namespace Designer {
struct PowerTube {
    float code;
    int curve;
    float p, q, ra, rb;
    const wchar_t* text;
};
// The power tube of an exact code, or null (texts and curves paired as the stages play them).
const PowerTube* powerTubeFor(float k);
std::wstring powerTubeText(float k);
} // namespace Designer

class DesignerPowerBase : public ParamFx {
public:
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

    // Probes for tests.
    float sagDriver() const { return m_s0; }
    float sagPower() const { return m_s1; }

protected:
    struct Gains {
        double driver, in1, in2, out1, out2; // dB
    };
    DesignerPowerBase(std::span<const DSPLib::ParamSpec> table, bool glidePerBlock, double levelGlide);
    void setPowerTube(float k);
    void setDriverCurve(int curve);
    void setTopology(float t0, float t1, float g) {
        m_T0 = t0, m_T1 = t1, m_G = g;
    }
    void setBias(float k) { m_B = float((double(k) - 0.5) * 0.5 + 0.1); }
    void updateGains();
    // The stage's own parts.
    virtual Gains gains() const = 0;
    virtual bool pushPull() const = 0;
    virtual void beforeTubes(float* out, int n) = 0; // after the master, at the base rate
    virtual void afterTubes(float* out, int n) = 0;  // after the output level
    // The two of the twin pass (twin is the same stage), as this one's then the twin's; a
    // stage may run their filters side by side.
    virtual void beforeTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) {
        beforeTubes(a, n);
        twin.beforeTubes(b, n);
    }
    virtual void afterTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) {
        afterTubes(a, n);
        twin.afterTubes(b, n);
    }
    virtual void clearOwn() = 0;
    virtual void designOwn() = 0; // fixed filters at the current rate

    const Designer::PowerTube* m_tube = nullptr;
    float m_Pa = 0.f, m_Pb = 0.f, m_Qa = 0.f, m_Qb = 0.f, m_Ra = 0.f, m_Rb = 0.f;
    float m_s0 = 0.f, m_s1 = 0.f;
    Taper m_master;
    Designer::GlidingPeak m_resLow, m_resHigh;

private:
    void kernel(const float* in, float* out, int n);
    // kernel's parts: up to the master, and from the tubes to the output level.
    void front(const float* in, float* out, int n);
    void tubes(float* out, int n);
    // Their parts around the DC blockers: the sag and gains, the driver at twice the rate (into
    // m_a), and the power tubes back down to out.
    void stepGains(int n);
    void driver(const float* out, int n);
    void power(float* out, int n);
    // power without the way down (m_a holds the tubes' output).
    void powerTubes(int n);
    AudioNonLinearCurve m_driver, m_power[2];
    FiltAliasing m_aaUp, m_aaDown;
    std::vector<float> m_a, m_b;
    FiltOnePole m_dcIn, m_dcInter, m_dcOut;
    float m_T0 = -3.f, m_T1 = 14.f, m_G = 1.f, m_g = 0.4f, m_B = 0.1f, m_b0 = 0.f;
    bool m_perBlock;
    double m_levelGlide;
    Designer::Every32 m_steps;
    Designer::CachedDbGain m_db[5];
    bool m_gainsStale = true; // until the first updateGains
};
