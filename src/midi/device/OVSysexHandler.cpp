#include "midi/device/OVSysexHandler.h"

#include <algorithm>
#include <chrono>

OVSysexHandler::OVSysexHandler(Clock clock) : m_clock(std::move(clock)) {}

OVSysexHandler::~OVSysexHandler() {
    std::unique_ptr<IDeviceMidiInput> in;
    std::unique_ptr<IDeviceMidiOutput> out;
    {
        std::lock_guard<std::mutex> g(m_portLock);
        in = std::move(m_input);
        out = std::move(m_output);
    }
    if (in) in->stop(); // no input callback after this
    out.reset();
    in.reset();
}

int64_t OVSysexHandler::now() const {
    if (m_clock) return m_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void OVSysexHandler::addListener(OVHardwareCommandHandler* l) {
    std::lock_guard<std::mutex> g(m_listenerLock);
    if (l && std::find(m_listeners.begin(), m_listeners.end(), l) == m_listeners.end()) m_listeners.push_back(l);
}

void OVSysexHandler::removeListener(OVHardwareCommandHandler* l) {
    std::lock_guard<std::mutex> g(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
}

bool OVSysexHandler::portsOpen() const {
    std::lock_guard<std::mutex> g(m_portLock);
    return m_input && m_output;
}

void OVSysexHandler::send(const ovsysex::MessagePacket& p) {
    std::lock_guard<std::mutex> g(m_portLock);
    if (m_output) m_output->send(p.bytes.data(), p.bytes.size());
}

void OVSysexHandler::SendMessage(const ovsysex::MessagePacket& packet, OVMessageCallbackObj actions) {
    if (!portsOpen()) return;
    std::function<void()> replaced;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        auto it = m_pending.find(packet.sequence());
        if (it != m_pending.end()) {
            if (!it->second.timedOut) replaced = std::move(it->second.onTimeout);
            m_pending.erase(it);
        }
        // A reply still queued from before cannot answer the request sent now.
        m_replies.erase(std::remove(m_replies.begin(), m_replies.end(), int(packet.sequence())), m_replies.end());
        actions.deadlineMs = now() + kTimeoutMs;
        actions.timedOut = false;
        m_pending[packet.sequence()] = std::move(actions);
    }
    if (replaced) replaced();
    send(packet);
}

void OVSysexHandler::handleIncomingMidi(const uint8_t* data, size_t size) {
    if (!portsOpen()) return;
    ovsysex::MessagePacket p;
    if (!ovsysex::parse(data, size, p)) return;
    if (p.type() & ovsysex::kTypeReply) {
        std::lock_guard<std::mutex> g(m_pendingLock);
        if (m_replies.size() < 64) m_replies.push_back(p.sequence());
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_listenerLock);
        for (OVHardwareCommandHandler* l : m_listeners) l->HandleCommandMessage(p);
    }
    send(ovsysex::makeAck(p));
}

void OVSysexHandler::poll() {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        for (int seq : m_replies) {
            auto it = m_pending.find(seq);
            if (it == m_pending.end()) continue; // a reply nobody waits for
            if (it->second.onReply) actions.push_back(std::move(it->second.onReply));
            m_pending.erase(it);
        }
        m_replies.clear();
        const int64_t t = now();
        for (auto& [seq, e] : m_pending)
            if (!e.timedOut && t >= e.deadlineMs) {
                e.timedOut = true; // stays until replaced, answered or reconnected
                if (e.onTimeout) actions.push_back(e.onTimeout);
            }
    }
    for (auto& a : actions) a();
}

void OVSysexHandler::failAllPending() {
    std::map<int, OVMessageCallbackObj> taken;
    {
        std::lock_guard<std::mutex> g(m_pendingLock);
        taken.swap(m_pending);
        m_replies.clear();
    }
    // One that already timed out has had its time-out.
    for (auto& [seq, e] : taken)
        if (e.onTimeout && !e.timedOut) e.onTimeout();
}

size_t OVSysexHandler::pendingCount() const {
    std::lock_guard<std::mutex> g(m_pendingLock);
    return m_pending.size();
}

// Ports are replaced only on the message thread, which also calls this, so the input stays
// alive without the lock; stopping waits for a running callback, which takes the lock itself.
void OVSysexHandler::stopInput() {
    IDeviceMidiInput* in = nullptr;
    {
        std::lock_guard<std::mutex> g(m_portLock);
        in = m_input.get();
    }
    if (in) in->stop();
}

void OVSysexHandler::setPorts(std::unique_ptr<IDeviceMidiInput> in, std::unique_ptr<IDeviceMidiOutput> out) {
    std::unique_ptr<IDeviceMidiInput> oldIn;
    std::unique_ptr<IDeviceMidiOutput> oldOut;
    {
        std::lock_guard<std::mutex> g(m_portLock);
        oldIn = std::move(m_input);
        oldOut = std::move(m_output);
    }
    if (oldIn) oldIn->stop();
    oldOut.reset();
    oldIn.reset();
    IDeviceMidiInput* started = nullptr;
    {
        std::lock_guard<std::mutex> g(m_portLock);
        m_input = std::move(in);
        m_output = std::move(out);
        if (m_input && m_output) started = m_input.get();
    }
    if (started) started->start();
}
