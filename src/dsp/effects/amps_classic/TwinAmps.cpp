/*
 * Gives four amp models their knob count and Voice record and registers them; the signal
 * processing is TwinAmpBase's, so the models differ here in nothing but those constructor
 * arguments.
 */
#include "dsp/effects/amps_classic/TwinAmps.h"
#include "dsp/framework/FxRegistry.h"

// Members: voice (kind, ZA2, master default, output gain).
ampTwin::ampTwin() : TwinAmpBase(5, Voice{Kind::Base, false, 0.f, 0.3f}) {}
ampTwinNewCtrl::ampTwinNewCtrl() : TwinAmpBase(5, Voice{Kind::NewCtrl, false, 0.5f, 0.3f}) {}
ampTwinTaldo::ampTwinTaldo() : TwinAmpBase(6, Voice{Kind::Taldo, false, 0.65f, 0.3f}) {}
ampTwinTaldoZA2::ampTwinTaldoZA2() : TwinAmpBase(10, Voice{Kind::Taldo, true, 0.5f, 4.f}) {}

OV_REGISTER_FX(ampTwin);
OV_REGISTER_FX(ampTwinNewCtrl);
OV_REGISTER_FX(ampTwinTaldo);
OV_REGISTER_FX(ampTwinTaldoZA2);
