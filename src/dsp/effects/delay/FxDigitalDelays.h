#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The first digital delays: five plain 0..1 knobs each, a line of 6.01 s (at 44.1 kHz and above
// at any higher rate) and a time free in milliseconds or synced to the tempo by knob 4.
class FirstDelayBase : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 6.01;
    static constexpr int kNumParams = 5;

    void reset() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;

    float targetDelay() const { return m_fTargetDelay; }
    float currentDelay() const { return m_fCurDelay; }
    int lineLength() const { return m_iLineLen; }
    int lineCapacity() const { return m_line.count; }

protected:
    FirstDelayBase(std::span<const DSPLib::ParamSpec> table, int timeIndex);
    // Follows a new rate: line length, cleared line, positions inside it.
    void followRate();
    float limited(float samples) const;
    bool freeTime() const;
    std::wstring msText(float samples) const;
    virtual void kernel(const float* in, float* out, int n) = 0;
    // Control work on the fixed 256-sample grid (a sweep step), so nothing follows the host block.
    virtual void controlStep() {}

    int m_iTimeIndex;
    float m_fEchoLevel = 0.f;
    float m_fFeedback = 0.f;
    int m_iWritePos = 0;
    float m_fCurDelay = 0.f;
    float m_fTargetDelay = 0.f;
    float m_fLastEcho = 0.f;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    int m_iGrid = 0;
};

// Feedback echo with four millisecond ranges and an interpolated read.
class FxDelayMono : public FirstDelayBase {
public:
    FxDelayMono();
    void onSampleRateChanged() override;
    int range() const { return m_iRange; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;
    void kernel(const float* in, float* out, int n) override;

private:
    float timeSamples(float k) const;
    int m_iRange = 0;
};

// Feedback echo whose echoes pass a band-pass sweeping slowly between 500 Hz and a top frequency.
class FxDelayEchoFilt : public FirstDelayBase {
public:
    FxDelayEchoFilt();
    void reset() override;
    void onSampleRateChanged() override;
    // Centre of the band-pass now (Hz), for tests.
    float centre() const { return m_fCentre; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;
    void kernel(const float* in, float* out, int n) override;
    void controlStep() override;

private:
    float timeSamples(float k) const;
    float m_fTop = 3600.f;
    float m_fCentre = 500.f;
    int m_iSweep = 0;
    int m_iSweepLen = 441;
    FiltBiquad m_band;
    AutoBuffer m_echo;
};

// Three equally spaced read heads; the knob picks one of four head pairs or all three.
class FxDelayMultiHead : public FirstDelayBase {
public:
    FxDelayMultiHead();
    void onSampleRateChanged() override;
    int headMode() const { return m_iMode; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;
    void kernel(const float* in, float* out, int n) override;

private:
    float timeSamples(float k) const;
    int m_iMode = 0;
};
