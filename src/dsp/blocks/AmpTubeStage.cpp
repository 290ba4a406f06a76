#include "dsp/blocks/AmpTubeStage.h"
