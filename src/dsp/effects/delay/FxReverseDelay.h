#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Plays the most recent stretch of input backwards in cross-faded segments of about half the
// delay time, with feedback and a low-pass tone on the reversed signal.
class FxReverseDelay : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;

    FxReverseDelay();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;

    float targetDelay() const { return m_fTargetDelay; }
    int lineLength() const { return m_iLineLen; }
    int lineCapacity() const { return m_line.count; }

    static constexpr int kNumParams = 5;

protected:
    FxReverseDelay(std::span<const DSPLib::ParamSpec> table, double lineSeconds, double glide);
    void onParameter(int index, float v) override { applyParameter(index, v); }
    std::wstring paramText(int index, float value) const override;
    void applyParameter(int index, float v);

private:
    static double freeSeconds(float k) { return double(k) * 0.9 + 0.1; }
    float timeSamples(float k) const;
    void restartPositions();
    void kernel(const float* in, float* out, int n);

    float m_fEchoLevel = 0.f;
    float m_fFeedback = 0.f;
    int m_iWritePos = 0;
    int m_iReadPos = 0;
    float m_fCurDelay = 0.f;
    float m_fTargetDelay = 0.f;
    float m_fLastEcho = 0.f;
    FiltOnePole m_tone;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    bool m_bCrossFade = false;
    int m_iFadeIn = 0;
    int m_iFadeOut = 0;
    int m_iIncoming = 0;
    int m_iLastDistance = 0;
    float m_fSync = 1.f;
    AutoBuffer m_echo;
    double m_dLineSeconds;
    double m_dGlide;
};

// The first reverse delay: the same kernel and knobs with plain 0..1 value lists, a 6.01 s line
// and a faster glide; a tempo change glides a synced time without clearing the line.
class FxDelayReverse : public FxReverseDelay {
public:
    static constexpr double max_dly_time_sec = 6.01;
    FxDelayReverse();
    void onBpmChanged() override;
};
