/*
 * Passes fxDelayEchoplexZede2 to the effect registration macro and nothing more.
 */
#include "dsp/effects/delay/EchoplexBase.h"
#include "dsp/framework/FxRegistry.h"

OV_REGISTER_FX(fxDelayEchoplexZede2);
