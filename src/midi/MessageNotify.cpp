/*
 * Carries events from MIDI and automation producers to the page on a thread of its own. Producers
 * add messages or changed parameter numbers under the data lock and raise a flag; the thread
 * wakes, runs one delivery pass, then pauses so that bursts gather into the next pass. The sink is
 * called without the data lock held, so a slow page does not block producers. Two locks split the
 * work: the data lock guards the queues, the run lock guards the running flag and the pause.
 */
#include "midi/MessageNotify.h"

#include "app/Log.h"
#include "sigpath/IRuvoSigPath.h"

#include <chrono>
#include <pthread.h>

namespace ov::midi {

void MessageNotifyData::insertMessage(std::shared_ptr<OVMessage> message) {
    // Null messages are turned away here because delivery dereferences each one without a check.
    if (!message) return;
    std::lock_guard<std::mutex> g(m_lock);
    m_incoming.push_back(std::move(message));
    m_signalled = true;
    m_event.notify_all();
}

void MessageNotifyData::updateParam(const ov::FxIndex& position, int parameter, float) {
    std::lock_guard<std::mutex> g(m_lock);
    // The set drops repeats: three moves of parameter 4 on one effect before a pass leave a single
    // entry, so a fast knob cannot grow the queue.
    m_pending[position].insert(parameter);
    m_signalled = true;
    m_event.notify_all();
}

void MessageNotifyData::clear() {
    // The wake-up flag is left as it is, so the thread may still wake once; a pass with nothing
    // queued emits nothing.
    std::lock_guard<std::mutex> g(m_lock);
    m_incoming.clear();
    m_pending.clear();
}

void MessageNotifyData::signal() {
    std::lock_guard<std::mutex> g(m_lock);
    m_signalled = true;
    m_event.notify_all();
}

MessageNotifyThread::MessageNotifyThread(MessageNotifyData& data, ScriptSink sink, SigPathSource sigPath)
    : m_data(data), m_sink(std::move(sink)), m_sigPath(std::move(sigPath)) {}

// A std::thread destroyed while still joinable ends the program, so the join has to happen here.
MessageNotifyThread::~MessageNotifyThread() { stop(); }

void MessageNotifyThread::start() {
    std::lock_guard<std::mutex> g(m_runLock);
    // A second start while a thread exists does nothing. After stop() has joined, the thread is no
    // longer joinable and can be started again.
    if (m_thread.joinable()) return;
    m_running = true;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), "MessageNotifyThr"); // 15 characters at most
}

bool MessageNotifyThread::isRunning() const {
    std::lock_guard<std::mutex> g(m_runLock);
    return m_running;
}

// Must not be called from the sink: the sink runs on the notify thread, and a thread cannot join
// itself. The limit does not cut the wait short, it only decides the return value.
bool MessageNotifyThread::stop(int timeoutMs) {
    {
        // The lock is released before the join, because the thread takes it in isRunning() and in
        // its pause and could otherwise never finish.
        std::lock_guard<std::mutex> g(m_runLock);
        m_running = false;
        m_stopping = m_thread.joinable();
        m_pause.notify_all();
    }
    // The thread can be asleep in two places. The notification above ends the pause, and this
    // signal ends the wait for data.
    m_data.signal();
    if (!m_thread.joinable()) return true;
    // A pass in flight stops at its next message, so it ends well within the limit;
    // the join still waits for it, since the thread uses this object.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    m_thread.join();
    m_stopping = false;
    return std::chrono::steady_clock::now() <= deadline;
}

void MessageNotifyThread::emit(const std::string& event, const std::string& payload) {
    if (m_sink) m_sink(notifyScript(event, payload));
}

void MessageNotifyThread::run() {
    OVLOG(1, "start MessageNotifyThread..");
    for (;;) {
        if (!isRunning()) return;
        {
            std::unique_lock<std::mutex> g(m_data.m_lock);
            m_data.m_event.wait(g, [&] {
                return m_data.m_signalled || !m_data.m_incoming.empty() || !m_data.m_pending.empty();
            });
            m_data.m_signalled = false;
        }
        // Checked again because the wake-up may have come from stop() instead of from a producer.
        if (!isRunning()) return;
        deliverPass();
        std::unique_lock<std::mutex> g(m_runLock);
        // Events arriving during the pause are collected for the next pass. The condition also
        // covers a stop made before the wait began, which then returns at once.
        m_pause.wait_for(g, std::chrono::milliseconds(kPauseMs), [&] { return !m_running; });
        if (!m_running) return;
    }
}

void MessageNotifyThread::deliverPass() {
    {
        // The queue is moved out under the lock so that the sink can run after it is released.
        std::lock_guard<std::mutex> g(m_data.m_lock);
        while (!m_data.m_incoming.empty()) {
            m_delivery.push_back(std::move(m_data.m_incoming.front()));
            m_data.m_incoming.pop_front();
        }
        m_data.m_signalled = false;
    }
    std::string channel;
    while (!m_delivery.empty()) {
        // A stop ends the pass even with a long backlog: the page it was meant for is going
        // away, and the stop must not wait for thousands of queued texts.
        if (m_stopping.load(std::memory_order_relaxed)) {
            m_delivery.clear();
            return;
        }
        std::shared_ptr<OVMessage> m = std::move(m_delivery.front());
        m_delivery.pop_front();
        // Only the latest channel text survives. With channel A, message X, channel B queued, the
        // page gets X, then any parameter changes, then B.
        if (m->type() == OVMessage::kChannelSelect)
            channel = m->getData();
        else
            emit("MIDIControlTriggered", m->getData());
    }
    std::map<ov::FxIndex, std::set<int>, FxIndexLess> changes;
    {
        std::lock_guard<std::mutex> g(m_data.m_lock);
        // Taken after the messages went out, so changes made during their delivery are included in
        // this pass.
        changes.swap(m_data.m_pending);
    }
    if (!changes.empty())
        emit("audioProcessor.panelParamChanged", panelParams(m_sigPath ? m_sigPath() : nullptr, changes).toStyledString());
    if (!channel.empty()) emit("MIDIControlTriggered", channel);
}

Json::Value MessageNotifyThread::panelParams(ov::zema::IRuvoSigPath* sp,
                                             const std::map<ov::FxIndex, std::set<int>, FxIndexLess>& changes) {
    Json::Value out(Json::arrayValue);
    for (const auto& [pos, params] : changes) {
        Json::Value e(Json::objectValue);
        e["index"]["group"] = pos.group;
        e["index"]["channel"] = pos.channel;
        e["index"]["index"] = pos.index;
        // Without a signal path the entry is still produced, as inactive and with values of 0.
        e["active"] = sp ? sp->IsActive(pos) : false;
        Json::Value list(Json::arrayValue);
        const bool pedal = sp && sp->IsPedalPreset(pos);
        for (int p : params) {
            // Skipping 997 does not lose a power change: the entry is appended even with an empty
            // parameter list, and its "active" member carries the state.
            if (p == 997 || (p == 6 && pedal)) continue; // the power switch; a pedal preset's own knob
            Json::Value v(Json::objectValue);
            v["pid"] = p;
            v["value"] = double(sp ? sp->GetFxParameter(pos, p) : 0.f);
            list.append(v);
        }
        e["parameters"] = list;
        out.append(e);
    }
    return out;
}

} // namespace ov::midi
