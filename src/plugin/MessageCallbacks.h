#pragma once
#include <atomic>
#include <functional>
#include <memory>

namespace ov::plugin {

// A coalesced update and a timer, both called on the message thread, for an owner that may be
// destroyed on another thread: LV2 on Linux runs its message loop on a thread of the wrapper's
// own while the host destroys the instance on its own thread. JUCE's AsyncUpdater and Timer may
// still be entered for an object that thread has just destroyed; here the parts JUCE calls into
// live until the message thread has let go of them.
class MessageCallbacks {
public:
    MessageCallbacks(std::function<void()> onUpdate, std::function<void()> onTimer);
    ~MessageCallbacks(); // close()
    MessageCallbacks(const MessageCallbacks&) = delete;
    MessageCallbacks& operator=(const MessageCallbacks&) = delete;

    // Any thread, no allocation; calls made before the update runs become one.
    void triggerUpdate();
    void startTimerHz(int hz);
    void stopTimer();
    // Waits for a call already running; no call starts after it, and triggers and timer starts
    // from then on do nothing. Idempotent. Call it once no other thread triggers any more.
    void close();

private:
    struct Core;
    const std::shared_ptr<Core> m_core; // never reset while the owner lives: triggers read it
    std::atomic<bool> m_closed{false};
};

} // namespace ov::plugin
