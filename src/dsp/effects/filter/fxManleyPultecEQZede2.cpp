/*
 * Registers fxManleyPultecEQZede2 as an effect; no behaviour is defined here.
 */
#include "dsp/effects/filter/ManleyEqBase.h"
#include "dsp/framework/FxRegistry.h"

OV_REGISTER_FX(fxManleyPultecEQZede2);
