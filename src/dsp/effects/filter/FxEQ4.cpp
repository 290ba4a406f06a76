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
    // Both texts in the signed decibel form the display shows.
    std::wstring paramText(int, float value) const override { return signedDbText(bandGainDb(value)); }

private:
    static constexpr Band kBands[4] = {
        {Kind::LowShelf, 150.f}, {Kind::Peak, 400.f}, {Kind::Peak, 1500.f}, {Kind::HighShelf, 3000.f}};
};

OV_REGISTER_FX(FxEQ4);
