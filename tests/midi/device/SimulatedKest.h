#pragma once
// A simulated device of ours behind the device-port interface: answers gets and sets with a
// reply and a change report, can be silent, plugged, unplugged and moved in the port lists.
// What it sends is queued and handed to the plug-in by deliver(), standing in for the MIDI thread.
#include "midi/device/DevicePorts.h"
#include "midi/device/SysexProtocol.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kesttest {

class SimulatedKest : public IDevicePorts {
public:
    bool plugged = false;
    bool midiPresent = true;
    bool silent = false;
    bool failOutputOpen = false;
    std::string audioName = "Orvane Kest";
    std::string midiName = "Orvane Kest";
    int position = 0; // of the device in the MIDI port lists
    std::map<int, int> values{{0, 40}, {2, 64}, {3, 1}, {5, 100}, {6, 10}};
    std::string serial = "OVK-0001";

    std::vector<ovsysex::MessagePacket> received; // every packet the plug-in sent, in order
    std::vector<ovsysex::MessagePacket> acks;
    int opens = 0;

    std::vector<std::string> audioInputNames() override { return audio(); }
    std::vector<std::string> audioOutputNames() override { return audio(); }
    std::vector<std::string> midiInputNames() override { return midi(); }
    std::vector<std::string> midiOutputNames() override { return midi(); }

    std::unique_ptr<IDeviceMidiInput> openInput(int pos, IMidiByteReceiver* r) override;
    std::unique_ptr<IDeviceMidiOutput> openOutput(int pos) override;

    // Sends raw bytes from the device.
    void emit(const std::vector<uint8_t>& bytes);
    // The device reports a changed value (type 0x50) with the given sequence number.
    void report(int category, int value, uint8_t sequence = 2);
    void reportText(int category, const std::string& text, int count = -1, uint8_t sequence = 4);
    // Hands every queued device packet to the started input; returns how many.
    int deliver();

    void onPacket(const uint8_t* data, size_t size);
    IMidiByteReceiver* receiver = nullptr;
    bool started = false;

private:
    std::vector<std::string> audio() const;
    std::vector<std::string> midi() const;
    std::deque<std::vector<uint8_t>> m_outbox;
};

std::vector<uint8_t> bytesOf(const ovsysex::MessagePacket& p);

} // namespace kesttest
