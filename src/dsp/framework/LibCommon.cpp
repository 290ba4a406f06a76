/*
 * Defines the per-thread rate and channel state and maps host rates to DSP rates.
 */
#include "dsp/framework/LibCommon.h"

constinit thread_local float LibCommon::sampleRate = 44100.f;
namespace DSPLib {
constinit thread_local int ChannelScope::s_channel = 0;
constinit thread_local int ChannelScope::s_made = 0;
}
const float LibCommon::pi = 3.1415927f;
const float LibCommon::twoPi = 6.2831855f;

namespace DSPLib {
// Needs an exact match: 48000 stays 48000, while 96001 gives 44100.
float dspRateFor(double hostRate) {
    for (float r : kSupportedRates)
        if (double(r) == hostRate) return r;
    return 44100.f;
}
} // namespace DSPLib
