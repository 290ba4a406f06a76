/*
 * Delivers a parameter change to the processor's listeners, or to a hook when one is set. The
 * setter and the reporter share that hook under one mutex.
 */
#include "commands/HostReport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

namespace ov::commands {
namespace {
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
std::function<void(juce::AudioProcessor*, int, float)>& hook() {
  static std::function<void(juce::AudioProcessor*, int, float)> h;
  return h;
}
}  // namespace

void setHostReportHook(std::function<void(juce::AudioProcessor*, int, float)> h) {
  std::lock_guard<std::mutex> g(hookMutex());
  hook() = std::move(h);
}

void reportToHost(juce::AudioProcessor* processor, int slot, float value) {
  {
    // Held while the hook runs, so a hook must not call back into either function here; it is
    // released before the processor's listeners are told.
    std::lock_guard<std::mutex> g(hookMutex());
    if (hook()) {
      hook()(processor, slot, value);
      return;
    }
  }
  if (!processor || slot < 0) return;
  const auto& params = processor->getParameters();
  if (slot >= params.size()) return;
  if (auto* p = params[slot]) p->sendValueChangedMessageToListeners(value);
}

}  // namespace ov::commands
