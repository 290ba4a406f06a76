#pragma once
#include "dsp/blocks/DelayBPM.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/FxCommon.h"

// Squared-cosine tremolo kernel shared by the mono tremolos: gain 1 - mix + mix x depth x cos^2,
// the counter restarting once per rate period (so the pulses come at twice the rate).
class SquaredCosTremoloBase : public FxCommon {
public:
    static constexpr int kNumParams = 3;

    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    // An explicit reset restarts the wave so a run after it repeats exactly; the reset of a
    // power switch keeps the free-running wave.
    void reset() override {
        if (!m_bResetPending) m_counter = 0;
    }
    void process(const ProcessParam& p) override;
    int getNumParameters() override { return kNumParams; }

    float rateTarget() const { return m_rateTarget; }
    float depthTarget() const { return m_depthTarget; }
    float mix() const { return m_mix; }

protected:
    virtual void apply(int index) = 0;

    float m_knobs[kNumParams] = {};
    float m_outGain = 1.f;
    float m_mix = 0.6f;
    float m_rate = 5.f;
    float m_depth = 0.5f;
    int m_counter = 0;
    float m_rateTarget = 5.f;
    float m_depthTarget = 0.5f;
};

class FxTremolo : public SquaredCosTremoloBase {
public:
    FxTremolo();
protected:
    void apply(int index) override;
};

// Depth, rate and a tempo-sync switch; the synced rate runs backwards over the note table.
class SyncedTremoloBase : public SquaredCosTremoloBase {
public:
    std::wstring getParameterText(int index) override { return getParameterText(index, getParameter(index)); }
    std::wstring getParameterText(int index, float value) override;
    void onBpmChanged() override { apply(1); }
    bool synced() const { return m_sync > 0.5f; }

protected:
    void apply(int index) override;
    virtual float freeRate(float v) const = 0;
    void init();
    float m_sync = 0.f;
    DelayBPM m_bpm;
};

class FxTremoloTremulator : public SyncedTremoloBase {
public:
    FxTremoloTremulator() { init(); }
protected:
    float freeRate(float v) const override;
};

class FxDemeterTremulatorTremolo : public SyncedTremoloBase {
public:
    FxDemeterTremulatorTremolo() { init(); }
    ParameterTypeAndValueList getParameterTypeAndValueList(int index) override;
protected:
    float freeRate(float v) const override;
};

// Stereo tremolo: a cosine morphing into a triangle before squaring, and an output level.
class FxTremoloStereo : public FxCommon {
public:
    static constexpr int kNumParams = 4;
    FxTremoloStereo();
    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    void reset() override {
        if (!m_bResetPending) m_counter = 0;
    }
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    int getNumParameters() override { return kNumParams; }

    float rateTarget() const { return m_rateTarget; }
    float gainTarget() const { return m_gainTarget; }

private:
    void apply(int index);

    float m_knobs[kNumParams] = {};
    float m_gain = 0.f;
    float m_gainTarget = 1.f;
    float m_mix = 0.6f;
    float m_rate = 5.f;
    float m_depth = 0.5f;
    float m_mod = 0.f;
    float m_shape = 0.f;
    int m_counter = 0;
    float m_rateTarget = 5.f;
    float m_depthTarget = 0.5f;
};
