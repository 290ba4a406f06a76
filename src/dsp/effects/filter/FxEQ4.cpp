#include "dsp/effects/filter/GraphicEqBase.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

// Four-band pedal equaliser.
class FxEQ4 : public GraphicEqBase {
public:
    FxEQ4() : GraphicEqBase(kBands, 4, 4, 30.f, 0.7f, false) {
        const float d[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        applyDefaults(d, nullptr, 4);
    }
    std::wstring getParameterText(int index) override {
        if (index < 0 || index >= 4)
            return FxCommon::getParameterText(index);
        return signedDbText(bandGainDb(m_fKnobs[index]));
    }
    std::wstring getParameterText(int index, float value) override {
        if (index < 0 || index >= 4)
            return FxCommon::getParameterText(index, value);
        return wstringWithFormat(L"%1.1fdB", double(bandGainDb(DSPLib::clampParam(value))));
    }

private:
    static constexpr Band kBands[4] = {
        {Kind::LowShelf, 150.f}, {Kind::Peak, 400.f}, {Kind::Peak, 1500.f}, {Kind::HighShelf, 3000.f}};
};

OV_REGISTER_FX(FxEQ4);
