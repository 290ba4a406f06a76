// The reverb engines without a registry id join the sweep through their harness ids.
#include "dsp/effects/reverb/ReverbEngineHarness.h"

namespace {
const bool kReverbEngines = reverb::registerEngineHarnessIds();
} // namespace
