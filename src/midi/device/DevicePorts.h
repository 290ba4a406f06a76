#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the device link needs of the system's audio devices and MIDI ports. The product uses
// JUCE's MIDI ports and audio device list; tests use a simulated device.
class IMidiByteReceiver {
public:
    virtual ~IMidiByteReceiver() = default;
    // One whole MIDI message, on the port's own thread.
    virtual void handleIncomingMidi(const uint8_t* data, size_t size) = 0;
};

class IDeviceMidiInput {
public:
    virtual ~IDeviceMidiInput() = default;
    virtual void start() = 0;
    // After stop returns, the receiver is not called again.
    virtual void stop() = 0;
};

class IDeviceMidiOutput {
public:
    virtual ~IDeviceMidiOutput() = default;
    virtual void send(const uint8_t* data, size_t size) = 0;
};

class IDevicePorts {
public:
    virtual ~IDevicePorts() = default;
    virtual std::vector<std::string> audioInputNames() = 0;
    virtual std::vector<std::string> audioOutputNames() = 0;
    virtual std::vector<std::string> midiInputNames() = 0;
    virtual std::vector<std::string> midiOutputNames() = 0;
    // Null when the port at that position cannot be opened (or is no longer listed).
    virtual std::unique_ptr<IDeviceMidiInput> openInput(int position, IMidiByteReceiver* receiver) = 0;
    virtual std::unique_ptr<IDeviceMidiOutput> openOutput(int position) = 0;
};

// JUCE's MIDI ports and a scan of every audio device type; opens no audio device.
std::unique_ptr<IDevicePorts> makeJuceDevicePorts();
