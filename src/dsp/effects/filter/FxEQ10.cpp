/*
 * Builds a ten-band equaliser on GraphicEqBase and adds output level at index 10, a high-pass at
 * 11 and a low-pass at 12. applyExtra turns their values into a gain target or a corner frequency;
 * postProcess runs both filters and the gliding gain in place. text repeats applyExtra's formulas,
 * so a changed range has to be changed in both.
 */
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/filter/GraphicEqBase.h"

#include <cmath>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

// Ten octave bands with output level and a one-pole high-pass and low-pass.
class FxEQ10 : public GraphicEqBase {
public:
    FxEQ10() : GraphicEqBase(kBands, 10, 13, 30.f, 0.7f, false) {
        const float d[13] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.01f, 0.99f, 0.5f};
        const int order[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 10};
        applyDefaults(d, order, 13);
    }
    std::wstring paramText(int index, float value) const override { return text(index, value); }

protected:
    void applyExtra(int index, float v) override {
        // Level spans -12 to +12 dB and the high-pass 2 to 500 Hz. Any other index lands in the
        // last branch, which tunes the low-pass from 5000 to 30000 Hz.
        if (index == 10)
            m_fTarget = float(std::pow(10.f, (24.f * v - 12.f) / 20.f));
        else if (index == 11)
            m_hp.setHPF(498.f * v + 2.f);
        else
            m_lp.setLPF(25000.f * v + 5000.f);
    }
    void resetExtras() override {
        m_hp.clear();
        m_lp.clear();
        // Sets both corners again from the stored values after the clear; the gain glide is left
        // where it was.
        applyExtra(11, param(11));
        applyExtra(12, param(12));
    }
    void postProcess(float* y, int n) override {
        m_hp.HPF_Process(y, y, n);
        m_lp.LPF_Process(y, y, n);
        for (int i = 0; i < n; ++i) {
            // m_fGain starts at 0, so a new instance fades in towards its target.
            m_fGain += 0.01f * (m_fTarget - m_fGain);
            y[i] *= m_fGain;
        }
    }

private:
    std::wstring text(int index, float v) const {
        if (index >= 0 && index < 10)
            return signedDbText(30.f * v - 15.f);
        if (index == 10)
            return signedDbText(24.f * v - 12.f);
        if (index == 11) {
            const float f = 498.f * v + 2.f;
            // Decimals drop as the value grows: 0.01 reads 6.98Hz, 0.1 reads 51.8Hz and 1 reads
            // 500Hz.
            if (f < 10.f)
                return wstringWithFormat(L"%1.2fHz", double(f));
            if (f < 100.f)
                return wstringWithFormat(L"%1.1fHz", double(f));
            return wstringWithFormat(L"%1.0fHz", double(f));
        }
        if (index == 12) {
            const float f = 25000.f * v + 5000.f;
            if (f < 10000.f)
                return wstringWithFormat(L"%1.1fHz", double(f));
            return wstringWithFormat(L"%1.0fHz", double(f));
        }
        return ParamFx::paramText(index, v);
    }

    FiltOnePole m_hp, m_lp;
    float m_fGain = 0.f;
    float m_fTarget = 1.f;
    static constexpr Band kBands[10] = {{Kind::LowShelf, 30.f}, {Kind::Peak, 60.f},   {Kind::Peak, 120.f},
                                        {Kind::Peak, 250.f},    {Kind::Peak, 500.f},  {Kind::Peak, 1000.f},
                                        {Kind::Peak, 2000.f},   {Kind::Peak, 4000.f}, {Kind::Peak, 8000.f},
                                        {Kind::HighShelf, 16000.f}};
};

OV_REGISTER_FX(FxEQ10);
