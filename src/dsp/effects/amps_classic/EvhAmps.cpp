/*
 * Defines the concrete models by knob count and Voice alone, since the base constructor already
 * applies defaults, then registers them: 7 knobs, or 11 with three section switches and an inert
 * one.
 */
#include "dsp/effects/amps_classic/EvhAmps.h"
#include "dsp/framework/FxRegistry.h"

// Members: voice (person-named, ZA2, master default, output gain).
ampEVH::ampEVH() : EvhAmpBase(7, Voice{false, false, 0.7f, 3.f}) {}
ampEVHOlvek::ampEVHOlvek() : EvhAmpBase(7, Voice{true, false, 0.7f, 3.f}) {}
ampEvhOlvekZA2::ampEvhOlvekZA2() : EvhAmpBase(11, Voice{true, true, 0.5f, 24.f}) {}

OV_REGISTER_FX(ampEVH);
OV_REGISTER_FX(ampEVHOlvek);
OV_REGISTER_FX(ampEvhOlvekZA2);
