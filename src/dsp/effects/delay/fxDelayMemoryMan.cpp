/*
 * Passes fxDelayMemoryMan to the effect registration macro and nothing more.
 */
#include "dsp/effects/delay/BbdDelayBase.h"
#include "dsp/framework/FxRegistry.h"

OV_REGISTER_FX(fxDelayMemoryMan);
