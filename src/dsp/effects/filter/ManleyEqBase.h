#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

// Two-section program equaliser of the passive boost/cut kind: per section a low boost and a
// low cut shelf at one switched frequency, a high boost peak with bandwidth and a high cut
// shelf. A link switch makes each section follow the other. Channel 0 runs the first section,
// channel 1 the second.
class ManleyEqBase : public ParamFx {
public:
    void onSampleRateChanged() override;
    // Clears the filter memories; the design is kept.
    void reset() override;
    void process(const ProcessParam& p) override;
    void process(float**, float**, int) override {}
    void capability(FxCapability& cap) override { cap.mode = 2; }

    // Probes, section 0 or 1.
    float lowHz(int s) const { return m_fLowHz[s]; }
    float highBoostHz(int s) const { return m_fBoostHz[s]; }
    float highCutHz(int s) const { return m_fCutHz[s]; }

    static float lowTable(float v);
    static float boostTable(float v);
    static float cutTable(float v);

protected:
    explicit ManleyEqBase(bool zede2);
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void designLowBoost(int s);
    void designLowCut(int s);
    void designPeak(int s);
    void designHighCut(int s);
    void apply(int index);

    bool m_bZede2;
    FiltBiquad m_lowBoost[2], m_lowCut[2];
    float m_fLowHz[2] = {120.f, 120.f}, m_fBoostHz[2] = {16000.f, 16000.f}, m_fCutHz[2] = {20000.f, 20000.f};
    FiltBiquad m_peak[2], m_highCut[2];
    float m_fLink = 0.f;
    bool m_bMirror = false;
};

class fxManleyPultecEQ : public ManleyEqBase {
public:
    fxManleyPultecEQ();
};

class fxManleyPultecEQZede2 : public ManleyEqBase {
public:
    fxManleyPultecEQZede2();
};
