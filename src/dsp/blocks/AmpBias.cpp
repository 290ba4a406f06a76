/*
 * Sets up the bias holder by giving its DC blocker 0.995.
 */
#include "dsp/blocks/AmpBias.h"

AmpBias::AmpBias() { dcBlocker.DCBlockSet(0.995f); }
