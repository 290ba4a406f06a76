/*
 * Registers fxSansamp, whose class comes from the included header, with the effect registry.
 */
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

OV_REGISTER_FX(fxSansamp);
