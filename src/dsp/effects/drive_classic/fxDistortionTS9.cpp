#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 1.f),
};
} // namespace

// Drive 0.9 P(k) + 0.1 on the type-1 polynomial, curve pre-gain 1, level 1.2 k on the default
// taper (1.4866159 at the top).
fxDistortionTS9::fxDistortionTS9() : FxTS9(kParams, 1.f, DriveClassic::firstGenDriveGain, false) {}

OV_REGISTER_FX(fxDistortionTS9);
