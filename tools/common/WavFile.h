#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovtools {

// Sample encodings we read and write.
enum class WavFormat { Pcm16, Pcm24, Pcm32, Float32 };

// Audio as floats, one vector per channel (all the same length).
struct WavData {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;

    int numChannels() const { return int(channels.size()); }
    size_t numFrames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Files are untrusted: every failure is reported through `error`, never by a crash or an exception.
// Mono and stereo only; PCM 16/24/32 and 32-bit float, plain or WAVE_FORMAT_EXTENSIBLE headers.
bool parseWav(const uint8_t* bytes, size_t size, WavData& out, std::string& error,
              WavFormat* formatOut = nullptr);
bool readWav(const std::string& path, WavData& out, std::string& error, WavFormat* formatOut = nullptr);

// Encodes; PCM is clipped to full scale, NaN is written as 0.
bool encodeWav(const WavData& in, WavFormat format, std::vector<uint8_t>& bytes, std::string& error);
// Writes to a temporary sibling and renames it over `path`; a failure leaves the old file.
bool writeWav(const std::string& path, const WavData& in, WavFormat format, std::string& error);

// "f32", "float", "s16", "s24", "s32" (and "pcm16" ...); false for anything else.
bool parseWavFormatName(const std::string& name, WavFormat& format);
const char* wavFormatName(WavFormat format);

// Largest file the reader accepts (keeps a hostile size field from exhausting memory).
inline constexpr size_t kMaxWavBytes = size_t(1) << 31;

} // namespace ovtools
