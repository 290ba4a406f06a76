#pragma once
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Eight-tap rhythmic delay: taps placed within one bar (straight or triplet grid) or a fixed
// 2 or 4 s length, each with level, pan and switch; the whole pattern repeats through a
// feedback line every base time.
class fxTimeModeler : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 6.0;
    static constexpr int kNumKnobs = 40;
    static constexpr int kTaps = 8;

    fxTimeModeler();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;

    // Probes for owners and tests.
    int timeMode() const { return m_iMode; }
    float baseMs() const { return m_fBaseMs; }
    float baseSamples() const { return m_fBaseSamples; }
    float tapSamples(int k) const { return m_fTapTime[k]; }
    float feedbackGain() const { return m_fFeedback; }
    float wetLevel() const { return m_fWet; }
    // Off: every sample through the per-sample loop (tests compare the two).
    static inline bool s_fixedReads = true;

private:
    struct Channel {
        AutoBuffer line, fbLine;
        float last = 0.f;
        AutoBuffer inCopy;
        FiltBiquad inLP, outLP, highShelf, lowShelf;
        FiltOnePole inHP, outHP;
        float baseCopy = 0.f;
        // The shelves' memories (high, low), run through BiquadLanes.
        BiquadLanes::Memory shelfMemory[2];
    };
    void applyKnob(int index, float v);
    void applyFeedback();
    int grid(float v) const;
    std::wstring text(int index, float v) const;
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override { return text(index, value); }
    float readLine(const AutoBuffer& line, double delay) const;
    void stepSerial(int i, int nch, bool stereo, float* const* outs);
    int runFixed(int i, int rem, int nch, bool stereo, float* const* outs);

    int m_iMode = 0;
    float m_fBaseMs = 0.f, m_fBaseSamples = 0.f;
    float m_fTapTime[kTaps] = {}, m_fTapLevel[kTaps] = {}, m_fTapPan[kTaps] = {}, m_fTapOn[kTaps] = {};
    float m_fFeedbackKnob = 0.f, m_fFeedback = 0.f, m_fWet = 0.f;
    Channel m_ch[2];
    int m_iLen = 0;
    int m_iWrite = 0;
    AutoBuffer m_outL, m_outR;
};
