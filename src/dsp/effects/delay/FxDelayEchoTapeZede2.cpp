/*
 * Registers the TapeEchoBase(true) echo as an effect, adding no processing.
 */
#include "dsp/effects/delay/FxDelayEchoTapeZede2.h"

#include "dsp/framework/FxRegistry.h"

OV_REGISTER_FX(FxDelayEchoTapeZede2);
