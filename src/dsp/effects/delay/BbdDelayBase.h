#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Bucket-brigade style delay: one fractional line with feedback, then a fixed equalizer on the
// echoes; the dry input is added at unity. The models differ in glide, jitter or modulation,
// the filters in the loop and the equalizer.
class BbdDelayBase : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;
    enum class Model { MemoryMan, DM3, DM3Zede2 };

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    // Probes for owners and tests.
    float targetDelay() const { return m_fTarget; }
    double currentDelay() const { return m_dDelay; }
    float feedbackGain() const { return m_fFeedback; }
    int lineLength() const { return m_iLineLen; }

protected:
    explicit BbdDelayBase(Model model);
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;
    // The delay in samples that time knob value v sets.
    float targetFor(float v) const;

private:
    int timeKnob() const { return m_model == Model::MemoryMan ? 5 : 0; }
    int switchKnob() const { return m_model == Model::MemoryMan ? 6 : 3; }
    bool freeTime() const;
    bool freeTime(float sw) const;
    double freeSeconds(float v) const;
    void applyKnob(int index, float v);
    void designFilters();
    std::wstring msText(float ms) const;
    struct Loop;
    void stepLfo(double* mod, int m);
    bool lfoMatches(const BbdDelayBase& o) const;
    void takeLfo(const BbdDelayBase& o);
    void kernel(BbdDelayBase* twin, const float* in0, float* out0, const float* in1, float* out1, int n);

    const Model m_model;
    const int m_iNumKnobs;
    float m_fInGain = 1.f, m_fFeedback = 0.f, m_fLevel = 0.f;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    int m_iWrite = 0;
    double m_dDelay = 0.0; // double: a slow glide in float stalls short of long targets
    float m_fTarget = 0.f;
    float m_fLast = 0.f;
    float m_fSwitch = 0.f;
    FiltBiquad m_eq[4];
    FiltOnePole m_loopLP;   // older DM3: on the repeats
    FiltBiquad m_writeLP;   // newer DM3: on every written value
    FiltOnePole m_writeHP;
    // MemoryMan modulation.
    float m_fRateTarget = 0.f, m_fRate = 0.f;
    float m_fDepthTarget = 0.f, m_fDepth = 0.f;
    int m_iLfoCount = 0;
    // DM3 jitter, redrawn on a fixed sample grid.
    float m_fJitter = 0.f;
    int m_iJitterCount = 0;
    DelayFx::WobbleRandom m_random;
    AutoBuffer m_wet;
};

class fxDelayMemoryMan : public BbdDelayBase {
public:
    fxDelayMemoryMan() : BbdDelayBase(Model::MemoryMan) {}
};

class FxDelayDM3 : public BbdDelayBase {
public:
    FxDelayDM3() : BbdDelayBase(Model::DM3) {}
};

class FxDelayDM3Zede2 : public BbdDelayBase {
public:
    FxDelayDM3Zede2() : BbdDelayBase(Model::DM3Zede2) {}
};
