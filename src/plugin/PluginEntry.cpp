// The plug-in client asks for the processor through this.
#include "plugin/OVAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new OVAudioProcessor(); }
