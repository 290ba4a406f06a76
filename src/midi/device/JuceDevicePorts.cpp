// The system's MIDI ports and audio device names through JUCE.
#include "midi/device/DevicePorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace {

// Passes messages from a JUCE input port to the receiver, which it does not own and which must
// outlive it. start and stop use the port unchecked, so they need ok() to be true.
class JuceInput : public IDeviceMidiInput, private juce::MidiInputCallback {
public:
    JuceInput(const juce::String& id, IMidiByteReceiver* r) : m_receiver(r) { m_port = juce::MidiInput::openDevice(id, this); }
    ~JuceInput() override {
        // The port is null when opening failed, and openInput destroys such an object too.
        if (m_port) m_port->stop();
    }
    bool ok() const { return m_port != nullptr; }
    void start() override { m_port->start(); }
    void stop() override { m_port->stop(); }

private:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& m) override {
        // The bytes belong to the message and are valid only during this call, so a receiver must
        // copy what it keeps.
        m_receiver->handleIncomingMidi(m.getRawData(), size_t(m.getRawDataSize()));
    }
    IMidiByteReceiver* m_receiver;
    std::unique_ptr<juce::MidiInput> m_port;
};

class JuceOutput : public IDeviceMidiOutput {
public:
    explicit JuceOutput(const juce::String& id) : m_port(juce::MidiOutput::openDevice(id)) {}
    bool ok() const { return m_port != nullptr; }
    void send(const uint8_t* data, size_t size) override {
        // The MidiMessage is built from the bytes as one message, so the caller passes exactly one
        // per call.
        m_port->sendMessageNow(juce::MidiMessage(data, int(size)));
    }

private:
    std::unique_ptr<juce::MidiOutput> m_port;
};

// Keeps the order of the list, so an index into the names is the position that openInput and
// openOutput expect while the ports stay the same.
std::vector<std::string> names(const juce::Array<juce::MidiDeviceInfo>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.name.toStdString());
    return out;
}

class JuceDevicePorts : public IDevicePorts {
public:
    std::vector<std::string> audioInputNames() override { return audioNames(true); }
    std::vector<std::string> audioOutputNames() override { return audioNames(false); }
    std::vector<std::string> midiInputNames() override { return names(juce::MidiInput::getAvailableDevices()); }
    std::vector<std::string> midiOutputNames() override { return names(juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<IDeviceMidiInput> openInput(int position, IMidiByteReceiver* receiver) override {
        const auto list = juce::MidiInput::getAvailableDevices();
        // The position is looked up in a list taken just now: with two ports, 0 and 1 select one,
        // while -1 and 2 are out of range.
        const juce::String id = position >= 0 && position < list.size() ? list[position].identifier : juce::String();
        auto in = std::make_unique<JuceInput>(id, receiver);
        if (!in->ok()) return nullptr;
        return in;
    }
    std::unique_ptr<IDeviceMidiOutput> openOutput(int position) override {
        const auto list = juce::MidiOutput::getAvailableDevices();
        const juce::String id = position >= 0 && position < list.size() ? list[position].identifier : juce::String();
        auto out = std::make_unique<JuceOutput>(id);
        if (!out->ok()) return nullptr;
        return out;
    }

private:
    // A temporary device manager whose types each scan once; no device is opened.
    static std::vector<std::string> audioNames(bool input) {
        std::vector<std::string> out;
        juce::AudioDeviceManager manager;
        juce::OwnedArray<juce::AudioIODeviceType> types;
        manager.createAudioDeviceTypes(types);
        for (auto* t : types) {
            // JUCE requires a scan before a type can be asked for its device names. The names of
            // all types go into one list, so a device offered by two types can appear twice.
            t->scanForDevices();
            for (const auto& n : t->getDeviceNames(input)) out.push_back(n.toStdString());
        }
        return out;
    }
};

} // namespace

std::unique_ptr<IDevicePorts> makeJuceDevicePorts() { return std::make_unique<JuceDevicePorts>(); }
