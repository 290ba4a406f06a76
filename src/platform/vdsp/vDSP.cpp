#include "platform/vdsp/vDSP.h"
