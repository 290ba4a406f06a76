/*
 * Defines the three JC120 models purely by knob count and Voice settings, and registers each; all
 * processing stays in JC120AmpBase.
 */
#include "dsp/effects/amps_classic/JC120Amps.h"
#include "dsp/framework/FxRegistry.h"

// Members: voice (person-named, ZA2, output gain).
ampJC120::ampJC120() : JC120AmpBase(5, Voice{false, false, 0.9f}) {}
ampJC120Tarn::ampJC120Tarn() : JC120AmpBase(5, Voice{true, false, 0.9f}) {}
ampJC120TarnZA2::ampJC120TarnZA2() : JC120AmpBase(9, Voice{true, true, 8.f}) {}

OV_REGISTER_FX(ampJC120);
OV_REGISTER_FX(ampJC120Tarn);
OV_REGISTER_FX(ampJC120TarnZA2);
