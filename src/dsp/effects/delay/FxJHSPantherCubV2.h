/*
 * Holds the state of a delay as pairs of targets, which knob changes set, and current values,
 * which the audio loop moves toward them. The lamp is the one value published through an atomic
 * for readers outside the audio code; the probes return plain fields.
 */
#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <atomic>

// Analog-style delay with a saturating, gated loop, tone shelf, note ratios, an optional
// chorus on the echoes, a dry/wet blend with boost and a lamp blinking at the repeat rate.
class FxJHSPantherCubV2 : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;
    static constexpr int kNumKnobs = 9;

    FxJHSPantherCubV2();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    bool getRealtimeData(int id, void* dst, int size) override;
    // Matches the single float that getRealtimeData writes for id 0.
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    // Probes for owners and tests.
    float targetDelay() const { return m_fTarget; }
    float feedbackGain() const { return m_fFeedback; }
    float dryTarget() const { return m_fDryTarget; }
    float wetTarget() const { return m_fWetTarget; }
    float volumeTarget() const { return m_fVolTarget; }

protected:
    // Forwards to applyKnob, which the class also calls itself to derive settings again after a
    // rate, tempo or ratio change.
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;
    // The delay in samples that time knob value v sets.
    float targetFor(float v) const;

private:
    void applyKnob(int index, float v);
    void designFilters();
    void updateEQFilt();
    void settleWriteHighPass();
    float slowWave();
    void kernel(const float* in, float* out, int n);

    float m_fVolTarget = 0.f, m_fVol = 0.f, m_fDryTarget = 0.f, m_fDry = 0.f, m_fWetTarget = 0.f, m_fWet = 0.f;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    int m_iWrite = 0;
    // In samples, except m_fLast, the latest echo, which feeds the next write.
    float m_fDelay = 0.f, m_fTarget = 0.f, m_fLast = 0.f;
    float m_fJitter = 0.f;
    int m_iGrid = 0;
    DelayFx::WobbleRandom m_random;
    int m_iRatio = 0;
    float m_fFeedback = 0.f;
    FiltBiquad m_inLP, m_w1, m_w2, m_w3, m_w4;
    float m_fGate = 0.f, m_fGateCoef = 0.f;
    // The first works inside the loop before the write, the second on the echoes read from it.
    FiltOnePole m_writeHP, m_outHP;
    FiltBiquad m_tone, m_o1, m_o2, m_o3;
    float m_fEq = 0.f;
    bool m_bMod = false, m_bFast = false;
    LFO m_lfo;
    AutoBuffer m_chorus;
    int m_iChorusLen = 1, m_iChorusWrite = 0;
    float m_fBase = 0.f, m_fDepth = 0.f, m_fScale = 0.f;
    // Phase and smoothed output of slowWave, used only at the slow speed.
    int m_iSlowCount = 0;
    double m_dSlow = 0.0;
    float m_fLampRate = 0.f;
    int m_iLampCount = 0;
    std::atomic<float> m_fLamp{0.f};
    // Scratch for one kernel call: dry copy, echoes, filtered input and LFO.
    AutoBuffer m_a, m_b, m_c, m_d;
};
