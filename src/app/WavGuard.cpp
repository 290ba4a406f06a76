#include "app/WavGuard.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace ov {

namespace {

constexpr int chunkName(const char (&s)[5]) {
  return int(uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
             uint32_t(uint8_t(s[3])) << 24);
}

// The reader's sample buffer: it reads 5760 / bytesPerFrame frames a step, none for a wider frame.
constexpr int kReaderBufferBytes = 480 * 3 * 4;

// The chunk types the reader reads into; at any other type with no length it stops.
bool knownType(int t) {
  for (int k : {chunkName("fmt "), chunkName("data"), chunkName("bext"), chunkName("smpl"), chunkName("inst"),
                chunkName("INST"), chunkName("cue "), chunkName("axml"), chunkName("iXML"), chunkName("LIST"),
                chunkName("acid"), chunkName("Trkn")})
    if (t == k) return true;
  return false;
}

// One format chunk, read as the reader reads it.
bool formatSafe(juce::InputStream& in) {
  in.readShort();  // format tag
  const int channels = in.readShort();
  const int rate = in.readInt();
  const int bytesPerSec = in.readInt();
  in.skipNextBytes(2);
  const unsigned bits = unsigned(int(in.readShort()));
  if (rate <= 0 || channels <= 0) return false;
  const long long frame = bits > 64 ? (long long)bytesPerSec / rate : (long long)channels * bits / 8;
  return frame <= kReaderBufferBytes;
}

bool walk(juce::InputStream& in) {
  uint64_t end = 0;
  bool rf64 = false;
  const int first = in.readInt();
  if (first == chunkName("RF64")) {
    in.skipNextBytes(4);
    rf64 = true;
  } else if (first == chunkName("RIFF")) {
    const uint64_t len = uint32_t(in.readInt());
    end = len + uint64_t(in.getPosition());
  } else {
    return true;
  }
  const juce::int64 riffStart = in.getPosition();
  if (in.readInt() != chunkName("WAVE")) return true;
  juce::int64 dataLength = 0;
  if (rf64 && in.readInt() == chunkName("ds64")) {
    const uint32_t length = uint32_t(in.readInt());
    if (length < 28) return true;
    const juce::int64 chunkEnd = in.getPosition() + juce::int64(length) + juce::int64(length & 1);
    end = uint64_t(in.readInt64()) + uint64_t(riffStart);
    dataLength = in.readInt64();
    in.setPosition(chunkEnd);
  }
  const juce::int64 total = in.getTotalLength();
  // Every step moves on by at least a chunk header, so the walk ends with the bytes.
  while (uint64_t(in.getPosition()) < end && !in.isExhausted()) {
    const int type = in.readInt();
    const uint32_t length = uint32_t(in.readInt());
    const juce::int64 at = in.getPosition();
    juce::int64 chunkEnd = at + juce::int64(length) + juce::int64(length & 1);
    if (type == chunkName("fmt ")) {
      if (!formatSafe(in)) return false;
    } else if (type == chunkName("data") && rf64 && dataLength > 0) {
      // The length the reader takes from the RF64 header, held to the bytes there are.
      const juce::int64 d = juce::jmin(dataLength, total >= 0 ? total : juce::int64(1) << 40);
      chunkEnd = at + d + (d & 1);
    } else if (!knownType(type) && chunkEnd <= at) {
      break;
    }
    in.setPosition(chunkEnd);
  }
  return true;
}

}  // namespace

bool wavFormatSafeToOpen(juce::InputStream& in) {
  const juce::int64 start = in.getPosition();
  const bool safe = walk(in);
  in.setPosition(start);
  return safe;
}

}  // namespace ov
