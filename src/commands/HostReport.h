#pragma once
// Telling the host that an automated parameter changed.
#include <functional>

namespace juce { class AudioProcessor; }

namespace ov::commands {

// Reports value for host parameter slot of processor (nothing for a slot it lacks).
void reportToHost(juce::AudioProcessor* processor, int slot, float value);
// Tests and the console watch the reports here instead (empty: the processor is told).
void setHostReportHook(std::function<void(juce::AudioProcessor*, int, float)> hook);

}  // namespace ov::commands
