#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The device's system-exclusive packets: 24 bytes, F0 15 category type checksum count sequence
// value/text[16] F7, bytes 1..22 summing to 0 modulo 128.
namespace ovsysex {

enum CommandCategory : uint8_t {
    kInputGain = 0,
    kAutoGain = 1,
    kTone = 2,
    kDirectMonitorState = 3,
    kCustomKnob = 4,
    kOutputVolume = 5,
    kBrightness = 6,
    kSerialNumber = 125,
    kFirmwareVersion = 126,
};

constexpr size_t kPacketSize = 24;
constexpr uint8_t kProtocolId = 0x15;
constexpr uint8_t kTypeSet = 0x10;
constexpr uint8_t kTypeReply = 0x20;
constexpr uint8_t kTypeReport = 0x50;
constexpr int kTextRoom = 16;

struct MessagePacket {
    std::array<uint8_t, kPacketSize> bytes{};

    uint8_t category() const { return bytes[2]; }
    uint8_t type() const { return bytes[3]; }
    uint8_t count() const { return bytes[5]; }
    uint8_t sequence() const { return bytes[6]; }
    uint8_t value() const { return bytes[7]; }
};

uint8_t checksumOf(const MessagePacket& p);
void sealChecksum(MessagePacket& p);
// A whole, well-formed packet of this protocol: at least 24 bytes, F0, 15, F7 at 23, checksum.
bool parse(const uint8_t* data, size_t size, MessagePacket& out);
MessagePacket makeRequest(CommandCategory category, uint8_t sequence);
MessagePacket makeSet(CommandCategory category, uint8_t value, uint8_t sequence);
MessagePacket makeAck(const MessagePacket& received);

// The process-wide sequence counter: 0..7, then 0 again.
uint8_t nextSequence();
void resetSequence();

// The listener's name of a number-valued (0..6) or text-valued (125, 126) category; empty else.
const char* numberCategoryName(int category);
const char* textCategoryName(int category);
bool canGet(int category);
bool canSet(int category);

} // namespace ovsysex
