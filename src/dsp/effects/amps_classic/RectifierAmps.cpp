/*
 * Defines four Rectifier models as settings of one base class, which does the audio work, and
 * registers each as an effect.
 */
#include "dsp/effects/amps_classic/RectifierAmps.h"
#include "dsp/framework/FxRegistry.h"

// Members: voice (kind, ZA2, master default, output gain).
ampRectifier::ampRectifier() : RectifierAmpBase(7, Voice{Kind::Base, false, 0.7f, 1.f}) {}
ampRectifierNewCtrl::ampRectifierNewCtrl() : RectifierAmpBase(5, Voice{Kind::NewCtrl, false, 0.7f, 1.f}) {}
ampRectifierTaldo::ampRectifierTaldo() : RectifierAmpBase(8, Voice{Kind::Taldo, false, 0.6f, 1.f}) {}
// Knobs 8 to 11 exist only here, the first three switching sections.
ampRectifierTaldoZA2::ampRectifierTaldoZA2() : RectifierAmpBase(12, Voice{Kind::Taldo, true, 0.5f, 6.f}) {}

OV_REGISTER_FX(ampRectifier);
OV_REGISTER_FX(ampRectifierNewCtrl);
OV_REGISTER_FX(ampRectifierTaldo);
OV_REGISTER_FX(ampRectifierTaldoZA2);
