#include "plugin/MessageCallbacks.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace ov::plugin {

struct MessageCallbacks::Core : juce::AsyncUpdater, juce::Timer {
    std::mutex lock;
    std::function<void()> onUpdate, onTimer; // empty once closed

    void handleAsyncUpdate() override {
        const std::lock_guard<std::mutex> hold(lock);
        if (onUpdate) onUpdate();
    }
    void timerCallback() override {
        const std::lock_guard<std::mutex> hold(lock);
        if (onTimer) onTimer();
    }
};

MessageCallbacks::MessageCallbacks(std::function<void()> onUpdate, std::function<void()> onTimer)
    : m_core(std::make_shared<Core>()) {
    m_core->onUpdate = std::move(onUpdate);
    m_core->onTimer = std::move(onTimer);
}

MessageCallbacks::~MessageCallbacks() { close(); }

void MessageCallbacks::triggerUpdate() {
    if (!m_closed.load(std::memory_order_acquire)) m_core->triggerAsyncUpdate();
}

void MessageCallbacks::startTimerHz(int hz) {
    if (!m_closed.load(std::memory_order_acquire)) m_core->startTimerHz(hz);
}

void MessageCallbacks::stopTimer() {
    m_core->stopTimer();
}

void MessageCallbacks::close() {
    if (m_closed.exchange(true, std::memory_order_acq_rel)) return;
    {
        const std::lock_guard<std::mutex> hold(m_core->lock);
        m_core->onUpdate = nullptr;
        m_core->onTimer = nullptr;
    }
    m_core->cancelPendingUpdate();
    m_core->stopTimer();
    // Off the message thread a reference goes there too, so that the core outlives whatever JUCE
    // has queued or is delivering for it; without a message loop nothing can be in flight.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
        !juce::MessageManager::existsAndIsCurrentThread()) {
        std::shared_ptr<Core> core = m_core;
        juce::MessageManager::callAsync([core] {});
    }
}

} // namespace ov::plugin
