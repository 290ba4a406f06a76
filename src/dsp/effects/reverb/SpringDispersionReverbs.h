#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/reverb/SpringDispersion.h"
#include "dsp/framework/ParamFx.h"

// Three-knob spring on one dispersion engine for all channels: the engine hears the average
// of the inputs and adds its wet signal to each channel's own input.
class Fx63Spring : public ParamFx {
public:
    static constexpr int kNumParams = 3;
    Fx63Spring();

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override { m_engine.clear(); }
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    const springrevb& engine() const { return m_engine; }

protected:
    void onParameter(int index, float value) override;

private:
    void voice();
    springrevb m_engine;
};

// Two dispersion springs, one per channel, each with six knobs, a low cut and an output meter;
// a link makes either spring follow the other.
class fxRCM2RDualSpring : public ParamFx {
public:
    static constexpr int kNumParams = 13;
    static constexpr float kMeterFloorDb = -20.f;
    static constexpr float kMeterCeilDb = 3.f;
    fxRCM2RDualSpring();

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* data, int size) override;
    int realtimeDataSize(int id) override { return (id == 0 || id == 1) ? int(sizeof(float)) : 0; }

    const springrevb& spring(int which) const { return which ? m_b : m_a; }
    // Springs of the count knob (2, 3 or 4) for a knob value.
    static int springCount(float v);

protected:
    void onParameter(int index, float value) override;

private:
    void voice(springrevb& e);
    void kernel(const ProcessParam& p);

    springrevb m_a, m_b;
    FiltBiquad m_lowCut[2];
    bool m_guard = true;
    int m_meterCount = 0;
    float m_peak[2] = {1e-5f, 1e-5f};
    float m_level[2] = {0.f, 0.f};
};
