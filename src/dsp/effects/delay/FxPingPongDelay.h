/*
 * Declares a stereo echo that keeps its state in pairs, one per side: target and current delay,
 * write position and last echo. Parameter changes set the targets, and process moves the current
 * values after them.
 */
#pragma once
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Two lines whose feedback crosses between left and right; one instance takes both channels.
class FxPingPongDelay : public ParamFx {
public:
    static constexpr double MAX_DELAY_SEC = 9.01;

    FxPingPongDelay();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;

    float targetDelay(int side) const { return side == 0 ? m_fTargetL : m_fTargetR; }
    int lineLength() const { return m_iLineLen; }
    int lineCapacity() const { return m_lineL.count; }

    static constexpr int kNumParams = 5;

protected:
    void onParameter(int index, float v) override { applyParameter(index, v); }
    std::wstring paramText(int index, float value) const override;

private:
    void applyParameter(int index, float v);
    // Maps the knob linearly from 10 ms at 0 to 400 ms at 1; 0.4 gives 166 ms.
    static double freeSeconds(float k) { return double(k) * 0.39 + 0.01; }
    float timeSamples(float k) const;

    float m_fTargetL = 0.f, m_fTargetR = 0.f;
    float m_fFeedback = 0.f;
    float m_fMix = 0.f;
    float m_fMixTarget = 0.f;
    AutoBuffer m_lineL, m_lineR;
    // The part of the allocated lines in use; it bounds both write positions and the delays.
    int m_iLineLen = 0;
    float m_fCurL = 0.f, m_fCurR = 0.f;
    int m_iWriteL = 0, m_iWriteR = 0;
    float m_fLastL = 0.f, m_fLastR = 0.f;
    float m_fSync = 1.f;
};
