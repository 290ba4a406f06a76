/*
 * Declares a stage whose knob handler writes targets and derived values that the per-sample kernel
 * then follows. The const helpers map a knob value to its physical value for both the handler and
 * the text display, so a changed law shows in both.
 */
#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/dynamics/Limiter.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The designer's power-supply and output-transformer stage: a rectifier sag compressor (hard
// knee for solid state, soft knee for a tube), the transformer's colouring, and a limiter on
// the 1.86-4.64 kHz band only.
class zemaTransformer : public ParamFx {
public:
    static constexpr int kNumParams = 11;
    zemaTransformer();

    void reset() override;
    void process(float** in, float** out, int frames) override;
    void onSampleRateChanged() override;
    // Has to agree with getRealtimeData(), which accepts only id 0 with exactly these 4 bytes.
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }
    bool getRealtimeData(int id, void* data, int size) override;

    // Probes for tests.
    float ratio() const { return m_R; }
    float attackSeconds() const { return m_attack; }
    float releaseSeconds() const { return m_release; }
    float thresholdDb() const { return m_thrDb; }
    float gainFactor() const { return m_gainFactor; }

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    float ratioFor(float k) const;
    float attackFor(float k) const;
    float releaseFor(float k) const;
    float thresholdFor(float k) const;
    void updateMakeupGain();
    void setupLimiter();
    void kernel(const float* in, float* out, int n);

    float m_offsetDb = 0.f, m_rectFactor = 1.f;
    // The gliding values start at 0, so without a reset() the first block fades in.
    float m_inTarget = 1.f, m_in = 0.f, m_outTarget = 1.f, m_out = 0.f;
    // The threshold as a linear level, in dB, and gliding in dB.
    float m_thr = 1.f, m_thrDb = 0.f, m_thrSmoothDb = 0.f;
    float m_kneeW = 0.f, m_kneeLo = 0.f, m_kneeHi = 0.f;
    float m_R = 1.f, m_range = 1.5f;
    // These limits are in milliseconds, while the attack and release below are in seconds.
    float m_atkMin = 0.01f, m_atkSpan = 135.f, m_relMin = 10.f, m_relSpan = 340.f;
    float m_attack = 0.f, m_attackCoef = 1.f, m_release = 0.f, m_releaseCoef = 1.f;
    float m_env = 0.f, m_lastDb = -96.f, m_kneeDb = 0.f, m_gainFactor = 1.f;
    float m_makeup = 1.f, m_makeupSmoothed = 0.f;
    FiltOnePole m_makeupSmooth;
    FiltBiquad m_peak, m_shelf;
    Limiter m_limiter;
    FiltBiquad m_bandHp, m_bandLp;
    AutoBuffer m_band, m_rest;
};
