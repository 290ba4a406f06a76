#pragma once
#include <atomic>
#include "engine/SigpathGroup.h"
#include "midi/OVMessage.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace ov::zema {
class IRuvoSigPath;
}

namespace ov::midi {

struct FxIndexLess {
    bool operator()(const ov::FxIndex& a, const ov::FxIndex& b) const {
        if (a.group != b.group) return a.group < b.group;
        if (a.channel != b.channel) return a.channel < b.channel;
        return a.index < b.index;
    }
};

// Where producers (MIDI jobs, automation) meet the notify thread: the incoming messages and the
// parameter changes since the last pass, coalesced per effect position and parameter number.
// One wake-up serves both: a flag under the data lock with a condition variable, reset by the
// waiter, so a signal given while the thread works is never lost.
class MessageNotifyData {
public:
    void insertMessage(std::shared_ptr<OVMessage> message);
    // The value is not kept: delivery reads the parameter's current value.
    void updateParam(const ov::FxIndex& position, int parameter, float value);
    void clear();
    void signal();

private:
    friend class MessageNotifyThread;
    std::mutex m_lock;
    std::condition_variable m_event;
    bool m_signalled = false;
    std::deque<std::shared_ptr<OVMessage>> m_incoming;
    std::map<ov::FxIndex, std::set<int>, FxIndexLess> m_pending;
};

// Delivers queued events to the page in passes at most every 70 ms: control messages in order,
// then one panel-parameter event, then the last channel selection of the pass.
class MessageNotifyThread {
public:
    using ScriptSink = std::function<void(const std::string& script)>;
    using SigPathSource = std::function<ov::zema::IRuvoSigPath*()>;
    static constexpr int kPauseMs = 70;

    MessageNotifyThread(MessageNotifyData& data, ScriptSink sink, SigPathSource sigPath);
    ~MessageNotifyThread(); // stops and joins

    void start();
    // Clears the running flag, wakes the thread and joins it; true when it ended within the limit.
    bool stop(int timeoutMs = 5000);
    bool isRunning() const;

    void emit(const std::string& event, const std::string& payload);
    // One delivery pass without waiting (the loop's body; tests drive it directly).
    void deliverPass();
    // The panel-parameter event for the given changes.
    static Json::Value panelParams(ov::zema::IRuvoSigPath* sigPath,
                                   const std::map<ov::FxIndex, std::set<int>, FxIndexLess>& changes);

private:
    void run();

    MessageNotifyData& m_data;
    ScriptSink m_sink;
    SigPathSource m_sigPath;
    std::deque<std::shared_ptr<OVMessage>> m_delivery;
    mutable std::mutex m_runLock;
    std::condition_variable m_pause;
    bool m_running = false;
    // Set by stop() while the thread runs: a pass in flight leaves at its next event.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

} // namespace ov::midi
