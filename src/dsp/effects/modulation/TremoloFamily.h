#pragma once
#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Squared-cosine tremolo kernel shared by the mono tremolos: gain 1 - mix + mix x depth x cos^2,
// the counter restarting once per rate period (so the pulses come at twice the rate).
class SquaredCosTremoloBase : public ParamFx {
public:
    // An explicit reset restarts the wave so a run after it repeats exactly; the reset of a
    // power switch keeps the free-running wave.
    void reset() override {
        if (!m_bResetPending) m_counter = 0;
    }
    void process(const ProcessParam& p) override;

    float rateTarget() const { return m_rateTarget; }
    float depthTarget() const { return m_depthTarget; }
    float mix() const { return m_mix; }

protected:
    explicit SquaredCosTremoloBase(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) {}
    void onParameter(int index, float) override { apply(index); }
    virtual void apply(int index) = 0;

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
    void onBpmChanged() override { apply(1); }
    bool synced() const { return m_sync > 0.5f; }

protected:
    explicit SyncedTremoloBase(std::span<const DSPLib::ParamSpec> table) : SquaredCosTremoloBase(table) {}
    void apply(int index) override;
    std::wstring paramText(int index, float v) const override;
    virtual float freeRate(float v) const = 0;
    void init();
    float m_sync = 0.f;
    DelayBPM m_bpm;
};

class FxTremoloTremulator : public SyncedTremoloBase {
public:
    FxTremoloTremulator();
protected:
    float freeRate(float v) const override;
};

class FxDemeterTremulatorTremolo : public SyncedTremoloBase {
public:
    FxDemeterTremulatorTremolo();
protected:
    float freeRate(float v) const override;
};

// Stereo tremolo: a cosine morphing into a triangle before squaring, and an output level.
class FxTremoloStereo : public ParamFx {
public:
    FxTremoloStereo();
    void reset() override {
        if (!m_bResetPending) m_counter = 0;
    }
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    float rateTarget() const { return m_rateTarget; }
    float gainTarget() const { return m_gainTarget; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);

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
