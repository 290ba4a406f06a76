// The plug-in client asks for the processor through this.
#include "plugin/OVAudioProcessor.h"
#include "sigpath/manager/standins/StandIns.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    // Keeps the pass-through registrations for engine effects whose families are not built yet
    // (the engine cannot be assembled without them).
    if (!ov::standins::kEngineStandInsRegistered) return nullptr;
    return new OVAudioProcessor();
}
