// The diagnostic pipe's framing and the messages it carries: bytes arrive in chunks of any size
// (the first input byte chooses it), frames come out whole, a bad header or an oversized length is
// refused before anything is reserved, and the payloads go through the same field reads the
// server does. A decoded payload re-encodes to the bytes it came from.
#include "FuzzDriver.h"

#include "app/JsonSafe.h"
#include "app/PipeFraming.h"
#include "app/PipeServer.h"
#include "app/TextUtils.h"

namespace {

void readMessage(const std::string& payload) {
  const std::string text = payload.substr(0, payload.find('\0'));
  Json::Value v;
  if (!ov::json::parseQuiet(text, v)) return;
  namespace C = ov::ControlPayload;
  const std::string sid = ov::json::str(ov::json::member(v, C::SessionIDField));
  const std::string cmd = ov::json::str(ov::json::member(v, C::CommandField));
  const Json::Value& name = ov::json::member(v, C::ClientPipeNameField);
  if (name.isString() && ov::isValidUtf8(name.asString())) {
    const std::string n = name.asString();
    const juce::String s = juce::String::fromUTF8(n.data(), static_cast<int>(n.size()));
    if (s.toStdString() != n.substr(0, n.find('\0'))) ovfuzz::finding("a checked name changed on conversion");
  }
  (void)sid;
  (void)cmd;
  (void)ov::json::str(ov::json::member(v, C::MessageFiled));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  // A small cap as well as the real one, so that the limit is reached often.
  const size_t cap = (data[0] & 0x80) ? ov::pipe::kMaxFrameBytes : 256;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const size_t n = size - 1;
  ov::pipe::FrameDecoder d(cap);
  size_t fed = 0, consumed = 0;
  std::string payload;
  for (size_t at = 0; at < n; at += chunk) {
    const size_t len = std::min(chunk, n - at);
    d.feed(bytes + at, len);
    fed += len;
    for (;;) {
      const size_t before = d.buffered();
      const auto r = d.next(payload);
      if (r == ov::pipe::FrameDecoder::Result::NeedMore) break;
      if (r == ov::pipe::FrameDecoder::Result::Frame) {
        if (payload.size() > cap) ovfuzz::finding("a frame above the cap came out");
        const std::string again = ov::pipe::encodeFrame(payload);
        if (before - d.buffered() != again.size() ||
            std::string(bytes + consumed, again.size()) != again)
          ovfuzz::finding("a frame does not re-encode to its bytes");
        consumed += again.size();
        readMessage(payload);
        continue;
      }
      d.resync();
      if (d.buffered() >= before) ovfuzz::finding("resync made no progress");
      consumed += before - d.buffered();
    }
    if (d.buffered() > cap + 8 + chunk) ovfuzz::finding("the decoder holds more than one frame's worth");
    if (consumed + d.buffered() != fed) ovfuzz::finding("bytes were lost or invented");
  }
  return 0;
}

OV_FUZZ_MAIN("pipe_frame_fuzz", (ovfuzz::Tokens{std::string("\x2c\x9e\xb4\xf2", 4), "{\"SID\": \"a\", \"Msg\": \"x\"}",
                                                 "\"Command\": \"Req\"", "\"ClientPipeName\": \"client-\xc0\x80\"",
                                                 std::string("\0\0\0\0", 4), std::string("\xff\xff\xff\x7f", 4)}))
