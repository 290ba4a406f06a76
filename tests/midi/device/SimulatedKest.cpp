/*
 * Plays the device's side of the link. Packets sent to the output are parsed, recorded and
 * answered into an outbox, and deliver() later passes the outbox to the receiver that was given
 * when the input was opened. No answer arrives in the middle of a send, so a test decides when the
 * plug-in hears back. The port objects refer to the simulator and change its state, even on
 * destruction, so it must outlive them.
 */
#include "SimulatedKest.h"

namespace kesttest {

std::vector<uint8_t> bytesOf(const ovsysex::MessagePacket& p) { return {p.bytes.begin(), p.bytes.end()}; }

namespace {
class SimInput : public IDeviceMidiInput {
public:
    explicit SimInput(SimulatedKest& d) : dev(d) {}
    ~SimInput() override { stop(); }
    void start() override { dev.started = true; }
    void stop() override { dev.started = false; }
    SimulatedKest& dev;
};
class SimOutput : public IDeviceMidiOutput {
public:
    explicit SimOutput(SimulatedKest& d) : dev(d) {}
    void send(const uint8_t* data, size_t size) override { dev.onPacket(data, size); }
    SimulatedKest& dev;
};
} // namespace

std::vector<std::string> SimulatedKest::audio() const {
    std::vector<std::string> n = {"Built-in Audio Analog Stereo"};
    if (plugged) n.push_back(audioName);
    return n;
}

std::vector<std::string> SimulatedKest::midi() const {
    std::vector<std::string> n;
    // Puts as many other ports first as the position says, so the device's list index equals
    // position, which is what the open calls compare with.
    for (int i = 0; i < position; ++i) n.push_back("Midi Through Port-" + std::to_string(i));
    if (plugged && midiPresent) n.push_back(midiName);
    n.push_back("Some Keyboard");
    return n;
}

std::unique_ptr<IDeviceMidiInput> SimulatedKest::openInput(int pos, IMidiByteReceiver* r) {
    // Counts attempts, including those that fail.
    ++opens;
    if (!plugged || pos != position) return nullptr;
    receiver = r;
    return std::make_unique<SimInput>(*this);
}

std::unique_ptr<IDeviceMidiOutput> SimulatedKest::openOutput(int pos) {
    if (!plugged || pos != position || failOutputOpen) return nullptr;
    return std::make_unique<SimOutput>(*this);
}

void SimulatedKest::onPacket(const uint8_t* data, size_t size) {
    ovsysex::MessagePacket p;
    if (!ovsysex::parse(data, size, p)) return;
    received.push_back(p);
    const uint8_t type = p.type();
    // A packet with the reply bit answers something the device sent. It is kept in both lists and
    // not answered, or the two sides would acknowledge each other without end.
    if (type & ovsysex::kTypeReply) {
        acks.push_back(p);
        return;
    }
    // Silence begins after the packet is recorded, so tests can still count what was sent.
    if (silent) return;
    ovsysex::MessagePacket reply = p;
    reply.bytes[3] = uint8_t(type | ovsysex::kTypeReply);
    ovsysex::sealChecksum(reply);
    m_outbox.push_back(bytesOf(reply));
    // Stored before the report is built, so a set is reported with its new value. A category
    // without a stored value gets just the reply.
    if (type & ovsysex::kTypeSet) values[p.category()] = p.value();
    if (p.category() == ovsysex::kSerialNumber)
        reportText(p.category(), serial);
    else if (values.count(p.category()))
        report(p.category(), values[p.category()]);
}

void SimulatedKest::emit(const std::vector<uint8_t>& bytes) { m_outbox.push_back(bytes); }

void SimulatedKest::report(int category, int value, uint8_t sequence) {
    ovsysex::MessagePacket p;
    p.bytes = {0xF0, 0x15, uint8_t(category), 0x50, 0, 1, sequence, uint8_t(value & 0x7F)};
    p.bytes[23] = 0xF7;
    ovsysex::sealChecksum(p);
    m_outbox.push_back(bytesOf(p));
}

void SimulatedKest::reportText(int category, const std::string& text, int count, uint8_t sequence) {
    ovsysex::MessagePacket p;
    p.bytes[0] = 0xF0;
    p.bytes[1] = 0x15;
    p.bytes[2] = uint8_t(category);
    p.bytes[3] = 0x50;
    // A count given by the caller may exceed the text, to test a false length.
    p.bytes[5] = uint8_t(count < 0 ? text.size() : size_t(count));
    p.bytes[6] = sequence;
    for (size_t i = 0; i < text.size() && i < 16; ++i) p.bytes[7 + i] = uint8_t(text[i] & 0x7F);
    p.bytes[23] = 0xF7;
    ovsysex::sealChecksum(p);
    m_outbox.push_back(bytesOf(p));
}

int SimulatedKest::deliver() {
    int n = 0;
    while (!m_outbox.empty()) {
        // Taken out of the queue before the call, because the receiver may send in turn and so add
        // to the queue.
        auto b = std::move(m_outbox.front());
        m_outbox.pop_front();
        if (started && receiver) {
            receiver->handleIncomingMidi(b.data(), b.size());
            ++n;
        }
    }
    return n;
}

} // namespace kesttest
