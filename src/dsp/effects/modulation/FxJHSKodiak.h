#pragma once
#include "dsp/framework/ParamFx.h"

// Tremolo with four gain shapes (stepped sine, a rhythm played from envelope tables, sloped
// square, ramp), a tapered rate with subdivisions or tempo sync, and a level indicator.
class FxJHSKodiak : public ParamFx {
public:
    enum Shape { Sine, Rhythmic, Square, Ramp };
    enum Subdivision { Quarter, Eighth, Triplet, Sixteenth };

    FxJHSKodiak();
    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }
    void onBpmChanged() override {}

    float rateTarget() const { return m_rateTarget; }
    float volumeTarget() const { return m_volTarget; }
    int shape() const { return m_shape; }
    int subdivision() const { return m_sub; }
    float wetGain() const { return m_m; }
    // Free-mode rate of a knob value, before the subdivision.
    static float freeRate(float v);
    // Sine and square levels: the nearer of the neighbouring steps, the lower on a tie.
    static float stepLevel(float c);

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    float rateFor(float v) const;
    float generate(float fs);

    int m_shape = Sine;
    int m_sub = Eighth;
    double m_vol = 0.0;
    float m_volTarget = 1.f;
    float m_mix = 0.f;
    float m_mixTarget = 0.65f;
    float m_m = 0.f;
    float m_c = 0.f;
    float m_coef = 0.f;
    float m_min = 0.4f;
    float m_max = 1.2f;
    int m_n = 0;
    double m_rate = 0.0;
    float m_rateTarget = 1.6266667f;
    int m_k = 0;
    int m_j = 0;
    float m_ramp = 0.f;
    float m_rampStep = 1.f / 512.f;
    float m_sync = 0.f;
    float m_level = 0.f;
};
