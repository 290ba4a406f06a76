#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Feedback echo with a high-shelf tone on the repeats; time free (1..1000 ms) or tempo-synced.
class FxDelayBasic : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;

    FxDelayBasic();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;

    // Probes for owners and tests.
    float targetDelay() const { return m_fTargetDelay; }
    float currentDelay() const { return m_fCurDelay; }
    int lineLength() const { return m_iLineLen; }
    int lineCapacity() const { return m_line.count; }

    static constexpr int kNumParams = 5;

protected:
    void onParameter(int index, float v) override { applyParameter(index, v); }
    std::wstring paramText(int index, float value) const override;

private:
    void applyParameter(int index, float v);
    double freeSeconds(float k) const { return double(k) * 0.999 + 0.001; }
    float timeSamples(float k) const;
    std::wstring msText(float ms) const;
    void kernel(const float* in, float* out, int n);

    float m_fInputGain = 1.f;
    float m_fEchoLevel = 0.f;
    float m_fFeedback = 0.f;
    int m_iWritePos = 0;
    float m_fSync = 1.f;
    float m_fCurDelay = 0.f;
    float m_fTargetDelay = 0.f;
    float m_fLastEcho = 0.f;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    FiltBiquad m_tone;
    AutoBuffer m_echo; // echoes of one sub-block, so in-place calls keep the dry input
};
