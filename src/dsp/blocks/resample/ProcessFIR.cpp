// ProcessFIR is a thin front of FirConvolver (src/platform/vdsp/FirConvolver.h).
#include "dsp/blocks/resample/ProcessFIR.h"
