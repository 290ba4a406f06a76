#include "app/PipeFraming.h"

namespace ov::pipe {
namespace {

void putWord(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t getWord(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::string encodeFrame(const std::string& payload) {
  std::string out;
  out.reserve(payload.size() + 8);
  putWord(out, kFrameHeader);
  putWord(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

FrameDecoder::Result FrameDecoder::next(std::string& payload) {
  if (buffer_.size() < 4) return Result::NeedMore;
  if (getWord(buffer_, 0) != kFrameHeader) return Result::BadHeader;
  if (buffer_.size() < 8) return Result::NeedMore;
  const std::size_t length = getWord(buffer_, 4);
  if (length > max_) return Result::TooLarge;
  if (buffer_.size() - 8 < length) return Result::NeedMore;
  payload.assign(buffer_, 8, length);
  buffer_.erase(0, 8 + length);
  return Result::Frame;
}

void FrameDecoder::resync() {
  std::string magic;
  putWord(magic, kFrameHeader);
  std::size_t at = buffer_.find(magic, 1);
  if (at == std::string::npos) {
    // Keep a tail that may be the start of the next header.
    at = buffer_.size();
    for (std::size_t keep = 3; keep > 0; --keep)
      if (buffer_.size() > keep && buffer_.compare(buffer_.size() - keep, keep, magic, 0, keep) == 0) {
        at = buffer_.size() - keep;
        break;
      }
  }
  buffer_.erase(0, at);
}

}  // namespace ov::pipe
