/*
 * Supplies seven bands to GraphicEqBase, starts each at 0.5 and shows its setting as a decibel
 * gain with one decimal.
 */
#include "dsp/effects/filter/GraphicEqBase.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

// Seven-band bass equaliser.
class FxBassEQ : public GraphicEqBase {
public:
    FxBassEQ() : GraphicEqBase(kBands, 7, 7, 30.f, 4.f, true) {
        const float d[7] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        applyDefaults(d, nullptr, 7);
    }
    std::wstring paramText(int index, float value) const override { return text(index, value); }

private:
    std::wstring text(int index, float v) const {
        // An index outside 0 to 6 falls back to the ParamFx text, so bandGainDb is asked only
        // about values that belong to a band.
        if (index < 0 || index >= 7)
            return ParamFx::paramText(index, v);
        return wstringWithFormat(L"%1.1fdB", double(bandGainDb(v)));
    }
    static constexpr Band kBands[7] = {{Kind::LowShelf, 50.f}, {Kind::Peak, 120.f}, {Kind::Peak, 400.f},
                                       {Kind::Peak, 500.f},    {Kind::Peak, 800.f}, {Kind::Peak, 4500.f},
                                       {Kind::HighShelf, 10000.f}};
};

OV_REGISTER_FX(FxBassEQ);
