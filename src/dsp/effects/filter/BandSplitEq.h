#pragma once

#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/ParamFx.h"

// Four complementary bands split by one-pole low-passes at 400, 1000 and 2500 Hz, each weighted,
// summed and levelled.
class fxGraphicalEQ7 : public ParamFx {
public:
    fxGraphicalEQ7();
    void onSampleRateChanged() override;
    // Outside its knobs the effect shows no text.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < 5) ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;
    // Clears the filter memories.
    void reset() override;
    void process(float** in, float** out, int samples) override;

protected:
    void onParameter(int index, float value) override;

private:
    static constexpr int kChunk = 4096;
    float m_fOutGain = 1.f;
    float m_fBand[4] = {1.f, 1.f, 1.f, 1.f};
    // Sized once for the largest block: band sum, three upper bands, three low-pass outputs.
    std::vector<float> m_sum, m_b1, m_b2, m_b3, m_l400, m_l1000, m_l2500;
    FiltOnePole m_lp400, m_lp1000, m_lp2500, m_unused;
};

// Dry signal mixed with steep low-pass and high-pass paths, weights smoothed once per block.
class fxEQAttack : public ParamFx {
public:
    fxEQAttack();
    void onSampleRateChanged() override;
    // Outside its knobs the effect shows no text.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < 3) ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;
    // Clears the filter memories and settles the weights at their targets.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    float dryWeight() const { return m_fDry; }

protected:
    void onParameter(int index, float value) override;

private:
    static constexpr int kChunk = 4096;
    float m_fLow = 0.f, m_fHigh = 0.f, m_fDry = 0.f;
    float m_fLowT = 0.f, m_fDryT = 0.f, m_fHighT = 0.f;
    FiltBiquad m_lp[3], m_hp[3];
    std::vector<float> m_low, m_high;
};

// Bass high-pass with its corner between 35 and 200 Hz, a tapered level and a fixed gain of 2.
class FxHpfPro : public ParamFx {
public:
    FxHpfPro();
    void onSampleRateChanged() override;
    // Outside its knobs the effect shows no text.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < 2) ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;
    // Clears the filter memory; the level keeps its glide.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    float levelGain() const { return m_taper.getGain(); }

protected:
    void onParameter(int index, float value) override;

private:
    FiltBiquad m_hp;
    Taper m_taper;
};
