#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/effects/modulation/VibeFamily.h"
#include "dsp/framework/ParamFx.h"

// The short single-voice choruses: one swept tap per channel around a 2.1 ms base delay, added
// on top of the unattenuated input. The input is written before the tap reads it.
class ShortChorusBase : public ParamFx {
public:
    void onSampleRateChanged() override;
    void reset() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    float baseDelay() const { return m_base; }
    float rateTarget() const { return m_line[0].rateTarget; }
    float depthTarget() const { return m_line[0].depthTarget; }

protected:
    explicit ShortChorusBase(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) {}
    void onParameter(int index, float) override { apply(index); }
    virtual void apply(int index) = 0;
    // One sample of channel c's line swept by sign x LFO; glides and LFO advance on line g.
    float tap(int c, int g, float x, float sign, bool advance, float S);
    void setRate(float hz);
    void setDepth(float samples);

    static constexpr float kMaxDepth = 0.002f;
    float m_mix = 0.5f;
    float m_base = 0.f; // samples
    modfx::ChorusGroup m_line[2];
    float m_lfo[2] = {1.f, 1.f};
};

// Two lines swept against each other (when the block has two channels), a body EQ on the output.
class FxChorusTaldo : public ShortChorusBase {
public:
    static constexpr int kNumParams = 4;
    FxChorusTaldo();
    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool bodyEq() const { return m_voicing > 0.5f; }

protected:
    void apply(int index) override;
    std::wstring paramText(int index, float value) const override;

private:
    float m_voicing = 0.8f;
    VibeVoicing m_body[2];
};

// As the above with a tone low-pass on the output instead of the body EQ.
class FxChorusAnalog : public ShortChorusBase {
public:
    static constexpr int kNumParams = 4;
    FxChorusAnalog();
    void reset() override;
    void process(const ProcessParam& p) override;
    float toneHz() const { return m_toneHz; }

protected:
    void apply(int index) override;

private:
    float m_toneHz = 6900.f;
    FiltOnePole m_tone[2];
};

// Fixed mix 0.6, a High/Low depth switch. Each channel runs through its own line and voice, as a
// second instance would.
class FxChorusCloner : public ShortChorusBase {
public:
    static constexpr int kNumParams = 2;
    static constexpr float kFixedMix = 0.6f;
    FxChorusCloner();
    void process(const ProcessParam& p) override;

protected:
    void apply(int index) override;
    std::wstring paramText(int index, float value) const override;
};
