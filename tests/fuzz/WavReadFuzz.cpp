// The WAV reader over any bytes: a refusal always says why, and what it reads has one or two
// channels of equal length at a positive rate, encodes in its own format and reads back the same
// shape.
#include "FuzzDriver.h"

#include <cmath>

#include "tools/common/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ovtools::WavData wav;
  std::string error;
  ovtools::WavFormat format{};
  if (!ovtools::parseWav(data, size, wav, error, &format)) {
    if (error.empty()) ovfuzz::finding("a refusal without a reason");
    return 0;
  }
  if (wav.numChannels() < 1 || wav.numChannels() > 2) ovfuzz::finding("a channel count outside 1..2");
  if (wav.sampleRate <= 0) ovfuzz::finding("a rate that is not positive");
  for (const auto& c : wav.channels)
    if (c.size() != wav.numFrames()) ovfuzz::finding("channels of different lengths");
  if (format != ovtools::WavFormat::Float32)
    for (const auto& c : wav.channels)
      for (float s : c)
        if (!std::isfinite(s) || std::fabs(s) > 1.0f) ovfuzz::finding("a PCM sample outside full scale");
  std::vector<uint8_t> bytes;
  if (!ovtools::encodeWav(wav, format, bytes, error)) ovfuzz::finding("what was read does not encode");
  ovtools::WavData back;
  ovtools::WavFormat backFormat{};
  if (!ovtools::parseWav(bytes.data(), bytes.size(), back, error, &backFormat)) ovfuzz::finding("an encoded file does not read");
  if (backFormat != format || back.sampleRate != wav.sampleRate || back.numChannels() != wav.numChannels() ||
      back.numFrames() != wav.numFrames())
    ovfuzz::finding("an encoded file reads back in another shape");
  return 0;
}

OV_FUZZ_MAIN("wav_read_fuzz", (ovfuzz::Tokens{"RIFF", "WAVE", "fmt ", "data", "LIST", "fact", std::string("\x01\x00", 2),
                                              std::string("\x03\x00", 2), std::string("\xfe\xff", 2),
                                              std::string("\x10\x00\x00\x00", 4), std::string("\x44\xac\x00\x00", 4)}))
