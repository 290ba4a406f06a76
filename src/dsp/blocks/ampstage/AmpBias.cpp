/*
 * Sets up the bias settings by giving their DC blocker 0.995.
 */
#include "dsp/blocks/ampstage/AmpBias.h"

AmpBias::AmpBias() { dcBlocker.DCBlockSet(0.995f); }
