#pragma once
#include "midi/device/DevicePorts.h"
#include "midi/device/OVSysexHandler.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class KestCommandListener {
public:
    virtual ~KestCommandListener() = default;
    virtual void onReceiveKestCommand(const std::string& name, const int& value) = 0;
    virtual void onReceiveKestCommand(const std::string& name, const std::string& text) = 0;
};

class KestConnectionEventListener {
public:
    virtual ~KestConnectionEventListener() = default;
    virtual void onKestConnectStateChanged(bool connected) = 0;
};

// Builds gets and sets by category and turns the device's change reports into named values.
class KestCommandHandler {
public:
    class Impl : public OVHardwareCommandHandler {
    public:
        explicit Impl(OVSysexHandler::Clock clock = {});
        ~Impl() override;
        // False (nothing sent) for a category that has no get.
        bool RequestDeviceValue(ovsysex::CommandCategory category);
        // False (nothing sent) for a category without a set or a value outside 0..127: a value
        // byte carries seven bits and nothing else.
        bool SetDeviceValue(ovsysex::CommandCategory category, int value);
        void HandleCommandMessage(const ovsysex::MessagePacket& packet) override;
        void setListener(KestCommandListener* l);
        OVSysexHandler& sysex() { return *m_sysex; }

    private:
        std::unique_ptr<OVSysexHandler> m_sysex;
        std::mutex m_listenerLock; // the listener is set on the message thread, called on the MIDI thread
        KestCommandListener* m_listener = nullptr;
    };

    explicit KestCommandHandler(OVSysexHandler::Clock clock = {}) : m_impl(std::make_unique<Impl>(std::move(clock))) {}
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// Finds the device by its audio-device and MIDI-port names and opens its ports; tells the
// listener when it comes and goes. Its timer ticks on the message thread: every tick matches
// replies and time-outs, every discovery period runs a discovery step.
class KestConnectionHandler : private juce::Timer {
public:
    static const char* const k_kestDeviceName;  // "Orvane Kest"
    static const char* const k_kestDeviceName2; // "Orvane USB Audio Device"

    explicit KestConnectionHandler(IDevicePorts& ports, OVSysexHandler::Clock clock = {});
    ~KestConnectionHandler() override;

    // One discovery step (message thread).
    void discoveryStep();
    void start(int tickMs = 100, int discoveryEveryTicks = 20);
    void stop();

    bool isConnected() const { return m_connected.load(); }
    void setListener(KestConnectionEventListener* l);
    KestCommandHandler& commandHandler() { return m_command; }
    int midiInputIndex() const { return m_midiIn; }
    int midiOutputIndex() const { return m_midiOut; }

    // Whether the name holds one of the device names as a whole word, ignoring case.
    static bool isDeviceAudioName(const std::string& name);

private:
    void timerCallback() override;
    void setConnected(bool c);

    IDevicePorts& m_ports;
    KestCommandHandler m_command;
    std::atomic<bool> m_connected{false};
    std::mutex m_listenerLock;
    KestConnectionEventListener* m_listener = nullptr;
    int m_midiIn = -1, m_midiOut = -1;
    int m_ticks = 0, m_discoveryEvery = 20;
    // A format may tick the timer on a thread of its own while the owner stops and destroys the
    // handler on another: ticks run under this lock and do nothing once stopped.
    std::recursive_mutex m_tickLock;
    bool m_stopped = true;
};

// The device link of one processor: the ports and the connection handler.
class KestManager {
public:
    explicit KestManager(std::unique_ptr<IDevicePorts> ports = makeJuceDevicePorts(), OVSysexHandler::Clock clock = {});
    KestConnectionHandler& connection() { return *m_connection; }
    KestCommandHandler::Impl& commands() { return m_connection->commandHandler().impl(); }

private:
    std::unique_ptr<IDevicePorts> m_ports;
    std::unique_ptr<KestConnectionHandler> m_connection;
};
