/*
 * Defines the concrete models, each just a knob count, a Voice and a master default, and registers
 * them as effects.
 */
#include "dsp/effects/amps_classic/EnglAmps.h"
#include "dsp/framework/FxRegistry.h"

// Members of the ENGL lineage: voice (tarn, six-rate, cabinet, rate-scaled cabinet, ZA2, output gain).
ampENGL::ampENGL() : EnglAmpBase(6, Voice{false, false, 32, false, false, 1.5f}) { applyModelDefaults(0.7f); }
ampENGLOlvek::ampENGLOlvek() : EnglAmpBase(6, Voice{false, true, 20, true, false, 1.5f}) { applyModelDefaults(0.7f); }
ampENGLTarn::ampENGLTarn() : EnglAmpBase(7, Voice{true, true, 12, true, false, 1.5f}) { applyModelDefaults(0.7f); }
// The knob count must cover what the voice reads: 6 model knobs, 3 section switches and 1 inert
// knob make 10; tarn has 7 model knobs, hence 11.
ampENGLOlvekZA2::ampENGLOlvekZA2() : EnglAmpBase(10, Voice{false, true, 20, true, true, 14.f}) {
    applyModelDefaults(0.5f);
}
ampENGLTarnZA2::ampENGLTarnZA2() : EnglAmpBase(11, Voice{true, true, 12, true, true, 6.f}) { applyModelDefaults(0.5f); }

OV_REGISTER_FX(ampENGL);
OV_REGISTER_FX(ampENGLOlvek);
OV_REGISTER_FX(ampENGLTarn);
OV_REGISTER_FX(ampENGLOlvekZA2);
OV_REGISTER_FX(ampENGLTarnZA2);
