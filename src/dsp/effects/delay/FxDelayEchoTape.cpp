/*
 * Registers the TapeEchoBase(false) echo as an effect, adding no processing.
 */
#include "dsp/effects/delay/FxDelayEchoTape.h"

#include "dsp/framework/FxRegistry.h"

OV_REGISTER_FX(FxDelayEchoTape);
