#include "dsp/blocks/ampstage/AmpTubeStage.h"
