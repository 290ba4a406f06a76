/*
 * Supplies ten bands and an output level to GraphicEqBase. applyExtra sets a gain target that
 * postProcess approaches sample by sample, and text shows bands and level in decibels.
 */
#include "dsp/effects/filter/GraphicEqBase.h"

#include <cmath>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

// Ten-band equaliser voiced for metal guitar, ±10 dB per band, with output level.
class FxEQ10Korvex : public GraphicEqBase {
public:
    FxEQ10Korvex() : GraphicEqBase(kBands, 10, 11, 20.f, 2.f, false) {
        const float d[11] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        applyDefaults(d, nullptr, 11);
    }
    std::wstring paramText(int index, float value) const override { return text(index, value); }

protected:
    // The index is ignored because the level is the sole parameter beyond the bands. v = 1 gives
    // 10^(10/20), about 3.16.
    void applyExtra(int, float v) override { m_fTarget = float(std::pow(10.f, (20.f * v - 10.f) / 20.f)); }
    void postProcess(float* y, int n) override {
        for (int i = 0; i < n; ++i) {
            m_fGain += 0.01f * (m_fTarget - m_fGain);
            y[i] *= m_fGain;
        }
    }

private:
    std::wstring text(int index, float v) const {
        // Index 10 is the level, which shares the bands' -10 to +10 dB range, so one formula
        // serves all eleven.
        if (index < 0 || index > 10)
            return ParamFx::paramText(index, v);
        const float g = 20.f * v - 10.f;
        // The plus sign is written by hand and zero counts as positive, so 0.5 reads +0.00dB.
        return g >= 0.f ? wstringWithFormat(L"+%1.2fdB", double(g)) : wstringWithFormat(L"%1.1fdB", double(g));
    }

    float m_fGain = 0.f;
    float m_fTarget = 1.f;
    static constexpr Band kBands[10] = {{Kind::LowShelf, 30.f}, {Kind::Peak, 60.f},   {Kind::Peak, 80.f},
                                        {Kind::Peak, 120.f},    {Kind::Peak, 360.f},  {Kind::Peak, 800.f},
                                        {Kind::Peak, 2000.f},   {Kind::Peak, 3000.f}, {Kind::Peak, 6000.f},
                                        {Kind::HighShelf, 8000.f}};
};

OV_REGISTER_FX(FxEQ10Korvex);
