#pragma once
#include "midi/device/DevicePorts.h"
#include "midi/device/SysexProtocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class OVHardwareCommandHandler {
public:
    virtual ~OVHardwareCommandHandler() = default;
    virtual void HandleCommandMessage(const ovsysex::MessagePacket& packet) = 0;
};

// One outstanding request's actions and its time-out (2500 ms after sending).
struct OVMessageCallbackObj {
    std::function<void()> onReply;
    std::function<void()> onTimeout;
    int64_t deadlineMs = 0;
    bool timedOut = false;
};

// Speaks the protocol on the device's ports. Replies arrive on the MIDI input thread and are
// queued; they are matched, and time-outs fire, on the message thread in poll(), so an entry is
// never touched by two threads at once. Packets the device starts are handed to the listeners
// and acknowledged on the input thread.
class OVSysexHandler : public IMidiByteReceiver {
public:
    static constexpr int64_t kTimeoutMs = 2500;
    using Clock = std::function<int64_t()>;

    explicit OVSysexHandler(Clock clock = {});
    ~OVSysexHandler() override;

    void addListener(OVHardwareCommandHandler* l);
    void removeListener(OVHardwareCommandHandler* l);

    // Dropped (the actions never run) while the ports are not open.
    void SendMessage(const ovsysex::MessagePacket& packet, OVMessageCallbackObj actions);
    void handleIncomingMidi(const uint8_t* data, size_t size) override;
    // Message thread: match queued replies, run due time-outs.
    void poll();

    // Replaces the ports (closing the old ones) and starts the input when both are open.
    void setPorts(std::unique_ptr<IDeviceMidiInput> in, std::unique_ptr<IDeviceMidiOutput> out);
    void stopInput();
    bool portsOpen() const;
    // Every pending request's time-out not yet run runs, in sequence order, and the table is emptied.
    void failAllPending();
    size_t pendingCount() const;
    int64_t now() const;

private:
    void send(const ovsysex::MessagePacket& p);

    Clock m_clock;
    mutable std::mutex m_pendingLock;
    std::map<int, OVMessageCallbackObj> m_pending;
    std::deque<int> m_replies; // sequence numbers of replies not yet matched
    std::mutex m_listenerLock;  // spans every listener call
    std::vector<OVHardwareCommandHandler*> m_listeners;
    mutable std::mutex m_portLock;
    std::unique_ptr<IDeviceMidiInput> m_input;
    std::unique_ptr<IDeviceMidiOutput> m_output;
};
