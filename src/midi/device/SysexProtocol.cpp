#include "midi/device/SysexProtocol.h"

#include <atomic>

namespace ovsysex {

namespace {
std::atomic<uint8_t> currentSequence{0};
}

uint8_t checksumOf(const MessagePacket& p) {
    unsigned sum = 0;
    for (size_t i = 1; i <= 22; ++i)
        if (i != 4) sum += p.bytes[i];
    return uint8_t((128u - (sum & 0x7Fu)) & 0x7Fu);
}

void sealChecksum(MessagePacket& p) { p.bytes[4] = checksumOf(p); }

bool parse(const uint8_t* data, size_t size, MessagePacket& out) {
    if (!data || size < kPacketSize) return false;
    if (data[0] != 0xF0 || data[1] != kProtocolId || data[23] != 0xF7) return false;
    unsigned sum = 0;
    for (size_t i = 1; i <= 22; ++i) {
        if (data[i] & 0x80) return false; // data bytes are 7-bit
        sum += data[i];
    }
    if (sum % 128 != 0) return false;
    for (size_t i = 0; i < kPacketSize; ++i) out.bytes[i] = data[i];
    return true;
}

namespace {
MessagePacket blank(CommandCategory c, uint8_t type, uint8_t seq) {
    MessagePacket p;
    p.bytes[0] = 0xF0;
    p.bytes[1] = kProtocolId;
    p.bytes[2] = uint8_t(c);
    p.bytes[3] = type;
    p.bytes[6] = seq & 0x07;
    p.bytes[23] = 0xF7;
    return p;
}
} // namespace

MessagePacket makeRequest(CommandCategory category, uint8_t sequence) {
    MessagePacket p = blank(category, 0x00, sequence);
    sealChecksum(p);
    return p;
}

MessagePacket makeSet(CommandCategory category, uint8_t value, uint8_t sequence) {
    MessagePacket p = blank(category, kTypeSet, sequence);
    p.bytes[5] = 1;
    p.bytes[7] = value & 0x7F;
    sealChecksum(p);
    return p;
}

MessagePacket makeAck(const MessagePacket& r) {
    MessagePacket p;
    p.bytes[0] = 0xF0;
    p.bytes[1] = r.bytes[1];
    p.bytes[2] = r.bytes[2];
    p.bytes[3] = uint8_t((r.bytes[3] & ~kTypeReply) ^ 0x60);
    p.bytes[6] = r.bytes[6];
    p.bytes[23] = 0xF7;
    sealChecksum(p);
    return p;
}

uint8_t nextSequence() {
    uint8_t cur = currentSequence.load();
    while (!currentSequence.compare_exchange_weak(cur, uint8_t((cur + 1) & ~0x08))) {
    }
    return cur;
}

void resetSequence() { currentSequence.store(0); }

const char* numberCategoryName(int c) {
    switch (c) {
    case kInputGain: return "inputGain";
    case kAutoGain: return "autoGain";
    case kTone: return "tone";
    case kDirectMonitorState: return "directMonitorState";
    case kCustomKnob: return "customKnob";
    case kOutputVolume: return "outputVolume";
    case kBrightness: return "brightness";
    default: return "";
    }
}

const char* textCategoryName(int c) {
    switch (c) {
    case kSerialNumber: return "serialNumber";
    case kFirmwareVersion: return "firmwareVersion";
    default: return "";
    }
}

bool canGet(int c) { return c == 0 || c == 2 || c == 3 || c == 5 || c == 6 || c == 125 || c == 126; }
bool canSet(int c) { return c == 0 || c == 1 || c == 2 || c == 3 || c == 5 || c == 6; }

} // namespace ovsysex
