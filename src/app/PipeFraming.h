#pragma once
// The diagnostic pipe's framing: each message is a little-endian 32-bit header word
// (kPipeMessageHeader), a little-endian 32-bit payload length, then the payload. The decoder never
// reserves more than it has received and refuses a length above the cap before reading on.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ov::pipe {

inline constexpr std::uint32_t kFrameHeader = 0xf2b49e2c;
inline constexpr std::size_t kMaxFrameBytes = std::size_t(1) << 20;

// Header and length followed by the payload.
std::string encodeFrame(const std::string& payload);

class FrameDecoder {
public:
  enum class Result { NeedMore, Frame, BadHeader, TooLarge };
  explicit FrameDecoder(std::size_t maxPayload = kMaxFrameBytes) : max_(maxPayload) {}
  void feed(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next whole frame's payload, or why there is none. After BadHeader or TooLarge the stream
  // is out of step: a caller either drops the connection or calls resync().
  Result next(std::string& payload);
  // Drops bytes up to the next header word after the first byte (a shared channel carries whole
  // frames from several writers, so one bad frame need not lose the ones after it).
  void resync();
  std::size_t buffered() const { return buffer_.size(); }

private:
  std::string buffer_;
  std::size_t max_;
};

}  // namespace ov::pipe
