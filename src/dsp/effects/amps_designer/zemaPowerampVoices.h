#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/amps_designer/DesignerPowerBase.h"

// Blues power amp: two topologies, a driver tube choice, a treble shelf with a shift, a tweed
// mid boost, a drive/output balance and a three-way voicing.
class zemaPowerampBlues : public DesignerPowerBase {
public:
    zemaPowerampBlues();

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    Gains gains() const override;
    bool pushPull() const override { return !(param(0) < 0.5f); }
    void beforeTubes(float* out, int n) override;
    void afterTubes(float* out, int n) override;
    void beforeTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) override;
    void afterTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) override;
    void clearOwn() override;
    void designOwn() override;
    float m_V5 = 0.f, m_Xin = 0.f, m_Xout = 0.f, m_shift = 0.f, m_res = 0.f;
    FiltBiquad m_treble, m_tweed, m_focus, m_voiceLow, m_voiceHigh, m_highCut;
};

// Bass power amp: four topologies, a mid contour, a quieter presence network and slower glides.
class zemaPowerampBass : public DesignerPowerBase {
public:
    zemaPowerampBass();

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    Gains gains() const override;
    bool pushPull() const override { return !(param(0) < 0.0015f); }
    void beforeTubes(float* out, int n) override;
    void afterTubes(float* out, int n) override;
    void afterTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) override;
    void clearOwn() override;
    void designOwn() override;
    float m_Xin = 0.f, m_Xout = 0.f, m_scaleLow = 6.f, m_scaleHigh = 2.f;
    GainKnob m_presence;
    FiltBiquad m_contour, m_vintage;
};

// Glassy power amp: three topologies, a fixed driver and fixed resonance depths.
class zemaPowerampGlassy : public DesignerPowerBase {
public:
    zemaPowerampGlassy();

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    Gains gains() const override;
    bool pushPull() const override { return !(double(param(1)) < 0.7); }
    void beforeTubes(float* out, int n) override;
    void afterTubes(float* out, int n) override;
    void afterTubesPair(DesignerPowerBase& twin, float* a, float* b, int n) override;
    void clearOwn() override;
    void designOwn() override;
    float m_Xin = 0.f, m_Xout = 0.f;
    GainKnob m_presence;
    FiltBiquad m_vintage;
};
