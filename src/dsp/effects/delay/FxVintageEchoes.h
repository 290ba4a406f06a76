#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The first vintage echoes: an interpolated feedback delay whose time wanders a few samples at
// random, with a fixed four-band colour on the echoes (the loop takes them before it).
class VintageEchoBase : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 6.01;

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;

    float targetDelay() const { return m_fTargetDelay; }
    float currentDelay() const { return m_fCurDelay; }
    float feedbackGain() const { return m_fFeedback; }
    int lineLength() const { return m_iLineLen; }

protected:
    struct Layout {
        int time, sync, feedback, level, tone; // tone < 0: none
        bool syncHighIsTempo;                  // tempo from 0.5 up (else: from 0.5 down)
        double freeLo, freeSpan;               // seconds: lo + span x taper(k)
        float feedbackScale;
        float jitterHi;
    };
    VintageEchoBase(std::span<const DSPLib::ParamSpec> table, const Layout& layout);

    bool tempoSynced() const;
    void startAtTarget() { m_fCurDelay = m_fTargetDelay; }
    float timeSamples(float k) const;
    // Jitter and colour; the first model can switch both off.
    virtual bool coloured() const { return true; }
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;

private:
    void designColour();
    void kernel(const float* in, float* out, int n);

    Layout m_layout;
    float m_fEchoLevel = 0.f;
    float m_fFeedback = 0.f;
    int m_iWritePos = 0;
    float m_fCurDelay = 0.f;
    float m_fTargetDelay = 0.f;
    float m_fLastEcho = 0.f;
    float m_fJitter = 0.f;
    int m_iGrid = 0;
    DelayFx::WobbleRandom m_random;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    FiltBiquad m_eq[4];
    FiltOnePole m_tone;
    AutoBuffer m_echo;
};

// Time, feedback, level, sync and a switch for the wander and the colour.
class FxDelayTaldo : public VintageEchoBase {
public:
    FxDelayTaldo();

protected:
    bool coloured() const override;
};

// Feedback, level, tone, time and sync; always wandering and coloured.
class FxDelayRE201 : public VintageEchoBase {
public:
    FxDelayRE201();
};

// Short times (20 to 300 ms): time, level, feedback and sync.
class FxDelayDM2 : public VintageEchoBase {
public:
    FxDelayDM2();
};
