/*
 * Runs a function on the message thread through a posted callback while the caller waits on an
 * event in a shared State, which lives until both sides have let go of it.
 */
#include "platform/webhost/MessageThreadCall.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace ov::webhost {

bool callOnMessageThread(std::function<void()> fn, int timeoutMs, const std::function<bool()>& cancelled) {
  if (juce::MessageManager::existsAndIsCurrentThread()) {
    fn();
    return true;
  }
  struct State {
    std::function<void()> fn;
    juce::WaitableEvent done;
    std::atomic<bool> abandoned{false};
  };
  auto state = std::make_shared<State>();
  state->fn = std::move(fn);
  if (juce::MessageManager::getInstanceWithoutCreating() == nullptr) return false;
  if (!juce::MessageManager::callAsync([state] {
        if (state->abandoned) return;
        state->fn();
        state->done.signal();
      }))
    return false;
  const auto start = juce::Time::getMillisecondCounter();
  for (;;) {
    if (state->done.wait(10)) return true;
    if (cancelled && cancelled()) break;
    if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= static_cast<juce::uint32>(timeoutMs)) break;
  }
  state->abandoned = true;
  // A last look at the event: fn may have finished between the final wait and the setting of
  // abandoned, and then it counts as run.
  return state->done.wait(0);
}

}  // namespace ov::webhost
