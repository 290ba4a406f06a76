/*
 * Converts between WAV bytes and float channels, and moves those bytes to and from disk. Parsing
 * walks the chunks until it has a format and a data chunk, checks the fields against each other,
 * and then decodes interleaved samples into one vector per channel. Encoding checks the audio,
 * writes a header whose sizes are computed beforehand, and appends the samples. The file functions
 * wrap these two: reading limits the file size before loading it, and writing goes through a
 * temporary file that is renamed at the end. Failures return false with a message in the error
 * string.
 */
#include "tools/common/WavFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ovtools {
namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
// Marks a header whose real tag sits in the first two bytes of the sub-format GUID.
constexpr uint16_t kTagExtensible = 0xFFFE;
// The tail shared by the KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT GUIDs (after the 2-byte tag).
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters.
// The caller must have checked that the bytes exist; the same goes for rd32.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void wr16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void wr32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Copies exactly four characters and leaves out the terminator, so the tag must be at least that
// long; hence the space in "fmt ".
void wrTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Returns false so that a caller can set the message and leave in one return statement.
bool fail(std::string& error, const std::string& msg) {
    error = msg;
    return false;
}

int bitsOf(WavFormat f) {
    switch (f) {
    case WavFormat::Pcm16: return 16;
    case WavFormat::Pcm24: return 24;
    case WavFormat::Pcm32: return 32;
    case WavFormat::Float32: return 32;
    }
    return 0;
}

} // namespace

bool parseWav(const uint8_t* bytes, size_t size, WavData& out, std::string& error, WavFormat* formatOut) {
    // Cleared before the first check, so each failure below leaves the caller with no channels
    // instead of old audio.
    out = WavData{};
    if (!bytes || size < 12) return fail(error, "not a WAV file: shorter than a RIFF header");
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return fail(error, "not a WAV file: no RIFF/WAVE header");

    bool haveFmt = false, haveData = false;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    size_t dataPos = 0, dataSize = 0;

    // The RIFF size field is often wrong in the wild; the chunks themselves are trusted only as
    // far as the bytes we actually have.
    size_t pos = 12;
    // Requires a whole 8-byte chunk header, which also keeps size - body from wrapping below zero.
    while (pos + 8 <= size) {
        const uint8_t* ch = bytes + pos;
        // Comes from the file and can be as large as 4294967295, so it has to be compared with
        // avail before it is used to read or to move on.
        const size_t len = rd32(ch + 4);
        const size_t body = pos + 8;
        const size_t avail = size - body;
        // The first format chunk wins; a later one is skipped like an unknown chunk. The data
        // chunk is treated the same way.
        if (std::memcmp(ch, "fmt ", 4) == 0 && !haveFmt) {
            if (len > avail) return fail(error, "truncated WAV file: the format chunk runs past the end");
            if (len < 16) return fail(error, "malformed WAV file: format chunk shorter than 16 bytes");
            const uint8_t* f = bytes + body;
            tag = rd16(f);
            channels = rd16(f + 2);
            rate = rd32(f + 4);
            blockAlign = rd16(f + 12);
            bits = rd16(f + 14);
            if (tag == kTagExtensible) {
                // The length test comes first: it makes sure that the field at offset 16 and the
                // GUID at 24 to 39 are present before they are read.
                if (len < 40 || rd16(f + 16) < 22)
                    return fail(error, "malformed WAV file: extensible format chunk too short");
                const uint8_t* guid = f + 24;
                if (std::memcmp(guid + 2, kSubtypeTail, sizeof kSubtypeTail) != 0)
                    return fail(error, "unsupported WAV sub-format (not PCM or float)");
                // From here on an extensible header is handled like a plain one, because the
                // checks below see just the real tag.
                tag = rd16(guid);
            }
            haveFmt = true;
        } else if (std::memcmp(ch, "data", 4) == 0 && !haveData) {
            if (len > avail)
                return fail(error, "truncated WAV file: the data chunk holds " + std::to_string(len) +
                                       " bytes but only " + std::to_string(avail) + " follow");
            dataPos = body;
            dataSize = len;
            haveData = true;
        } else if (len > avail) {
            if (haveFmt && haveData) break; // trailing junk after the audio: ignore it
            return fail(error, "truncated WAV file: a chunk runs past the end");
        }
        // Both flags are tested, not the order, so a data chunk placed before the format chunk is
        // accepted. Anything after the second of them is not looked at.
        if (haveFmt && haveData) break;
        // A chunk of 3 bytes moves on by 4. Since len fits in the remaining bytes here, pos ends
        // at most one byte past the end, and the loop condition then stops.
        pos = body + len + (len & 1); // chunks are padded to even length
    }
    if (!haveFmt) return fail(error, "malformed WAV file: no format chunk");
    if (!haveData) return fail(error, "malformed WAV file: no data chunk");

    if (channels < 1 || channels > 2)
        return fail(error, "unsupported WAV file: " + std::to_string(channels) +
                               " channels (only mono and stereo are read)");
    // The upper limit also guarantees that the rate fits the int it is converted to below.
    if (rate < 1 || rate > 1000000) return fail(error, "malformed WAV file: sample rate " + std::to_string(rate));
    WavFormat fmt;
    if (tag == kTagPcm && bits == 16) fmt = WavFormat::Pcm16;
    else if (tag == kTagPcm && bits == 24) fmt = WavFormat::Pcm24;
    else if (tag == kTagPcm && bits == 32) fmt = WavFormat::Pcm32;
    else if (tag == kTagFloat && bits == 32) fmt = WavFormat::Float32;
    else
        return fail(error, "unsupported WAV encoding: format tag " + std::to_string(tag) + ", " +
                               std::to_string(bits) + " bits (PCM 16/24/32 and float 32 are read)");
    const size_t bytesPerSample = size_t(bits / 8);
    // Beyond consistency, this guards the division below: there is at least one channel and at
    // least 2 bytes per sample, so a block align that passes cannot be 0.
    if (blockAlign != bytesPerSample * channels)
        return fail(error, "malformed WAV file: block align " + std::to_string(blockAlign) + " does not match " +
                               std::to_string(channels) + " x " + std::to_string(bits) + " bits");

    // With 16-bit stereo a frame is 4 bytes, so 10 data bytes give 2 frames and the last 2 bytes
    // are ignored.
    const size_t frames = dataSize / blockAlign; // a partial last frame is dropped
    out.sampleRate = int(rate);
    // The frame count was checked against the bytes at hand, so a false size field cannot cause a
    // huge allocation. 16-bit audio takes twice its file size as floats.
    out.channels.assign(channels, std::vector<float>(frames));
    const uint8_t* d = bytes + dataPos;
    for (size_t i = 0; i < frames; ++i) {
        // The samples are interleaved, so d advances once per sample and runs through the channels
        // of a frame before the next frame.
        for (size_t c = 0; c < channels; ++c, d += bytesPerSample) {
            float v = 0.f;
            switch (fmt) {
            case WavFormat::Pcm16: v = float(int16_t(rd16(d))) / 32768.f; break;
            case WavFormat::Pcm24: {
                int32_t s = int32_t(uint32_t(d[0]) | (uint32_t(d[1]) << 8) | (uint32_t(d[2]) << 16));
                // Extends the sign from bit 23: 0xFFFFFF is 16777215, and subtracting 16777216
                // gives -1.
                if (s & 0x800000) s -= 0x1000000;
                v = float(s) / 8388608.f;
                break;
            }
            case WavFormat::Pcm32: v = float(double(int32_t(rd32(d))) / 2147483648.0); break;
            case WavFormat::Float32: {
                // Copies the bit pattern without converting it, so NaN and infinity from a float
                // file reach the caller.
                const uint32_t u = rd32(d);
                std::memcpy(&v, &u, 4);
                break;
            }
            }
            out.channels[c][i] = v;
        }
    }
    // Set on success alone; after a failure the caller's variable keeps its earlier value.
    if (formatOut) *formatOut = fmt;
    error.clear();
    return true;
}

bool readWav(const std::string& path, WavData& out, std::string& error, WavFormat* formatOut) {
    out = WavData{};
    std::error_code ec;
    // Folders, missing paths and devices stop here. The error_code overloads are used because the
    // plain ones throw.
    if (!std::filesystem::is_regular_file(path, ec)) return fail(error, "cannot read " + path + ": not a file");
    const auto fileSize = std::filesystem::file_size(path, ec);
    if (ec) return fail(error, "cannot read " + path + ": " + ec.message());
    // Has to come before the buffer is allocated, since the buffer takes the full file size.
    if (fileSize > kMaxWavBytes) return fail(error, "cannot read " + path + ": file too large");
    std::ifstream f(path, std::ios::binary);
    if (!f) return fail(error, "cannot open " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
    // An empty file skips the read and is refused by parseWav as too short. A file that shrank
    // after its size was taken fails here.
    if (!bytes.empty() && !f.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return fail(error, "cannot read " + path);
    if (!parseWav(bytes.data(), bytes.size(), out, error, formatOut)) {
        // Puts the path in front, since parseWav knows just the bytes.
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool encodeWav(const WavData& in, WavFormat format, std::vector<uint8_t>& b, std::string& error) {
    b.clear();
    const int nch = in.numChannels();
    if (nch < 1 || nch > 2) return fail(error, "only mono and stereo WAV files are written");
    if (in.sampleRate < 1) return fail(error, "invalid sample rate " + std::to_string(in.sampleRate));
    const size_t frames = in.numFrames();
    // The sample loop uses one frame count for all channels, so a shorter one would be read past
    // its end.
    for (const auto& c : in.channels)
        if (c.size() != frames) return fail(error, "channels differ in length");
    const int bits = bitsOf(format);
    const size_t bps = size_t(bits / 8);
    // Computed in 64 bits so that long audio reaches the size check below without wrapping.
    const uint64_t dataBytes = uint64_t(frames) * bps * uint64_t(nch);
    const bool isFloat = format == WavFormat::Float32;
    // Counts what follows the RIFF size field: the WAVE tag, the chunk headers and the chunk
    // bodies. For PCM that is 36, so 64 stereo frames of 16 bits store 36 + 256 = 292 in a file of
    // 300 bytes. The terms must match the writes below; float has a longer format chunk and an
    // extra fact chunk.
    const uint64_t headerBytes = isFloat ? 4 + 8 + 18 + 8 + 4 + 8 : 4 + 8 + 16 + 8;
    if (dataBytes + headerBytes > 0xFFFFFFF0ull) return fail(error, "audio too long for a WAV file");

    b.reserve(size_t(dataBytes + headerBytes + 8));
    wrTag(b, "RIFF");
    wr32(b, uint32_t(headerBytes + dataBytes));
    wrTag(b, "WAVE");
    wrTag(b, "fmt ");
    wr32(b, isFloat ? 18 : 16);
    wr16(b, isFloat ? kTagFloat : kTagPcm);
    wr16(b, uint16_t(nch));
    wr32(b, uint32_t(in.sampleRate));
    // Bytes per second: 48000 Hz in 16-bit stereo gives 48000 * 4 = 192000.
    wr32(b, uint32_t(in.sampleRate) * uint32_t(bps * nch));
    wr16(b, uint16_t(bps * nch));
    wr16(b, uint16_t(bits));
    if (isFloat) {
        wr16(b, 0); // cbSize
        wrTag(b, "fact");
        wr32(b, 4);
        wr32(b, uint32_t(frames));
    }
    wrTag(b, "data");
    wr32(b, uint32_t(dataBytes));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < nch; ++c) {
            float v = in.channels[size_t(c)][i];
            // Applies to float output too. Infinity is left alone there, while the PCM clipping
            // below turns it into full scale.
            if (std::isnan(v)) v = 0.f;
            if (isFloat) {
                uint32_t u;
                std::memcpy(&u, &v, 4);
                wr32(b, u);
                continue;
            }
            const double x = std::fmax(-1.0, std::fmin(1.0, double(v)));
            if (format == WavFormat::Pcm16) {
                // The scale matches the reader's divisor, so 0.5 becomes 16384 and reads back as
                // 0.5. 1.0 would give 32768, which does not fit in 16 bits, so it is capped at
                // 32767; -1.0 fits as -32768. The 24- and 32-bit branches work the same way.
                wr16(b, uint16_t(int16_t(std::lround(std::fmin(x * 32768.0, 32767.0)))));
            } else if (format == WavFormat::Pcm24) {
                const int32_t s = int32_t(std::lround(std::fmin(x * 8388608.0, 8388607.0)));
                b.push_back(uint8_t(s));
                b.push_back(uint8_t(s >> 8));
                b.push_back(uint8_t(s >> 16));
            } else {
                wr32(b, uint32_t(int32_t(std::llround(std::fmin(x * 2147483648.0, 2147483647.0)))));
            }
        }
    }
    error.clear();
    return true;
}

bool writeWav(const std::string& path, const WavData& in, WavFormat format, std::string& error) {
    std::vector<uint8_t> bytes;
    // Encodes fully in memory first, so audio that is refused creates no file at all.
    if (!encodeWav(in, format, bytes, error)) return false;
    // An unpredictable sibling name (mkstemp), so nobody can plant a file or link there first.
    const std::filesystem::path target(path);
    // The temporary file has to share the target's folder, because a rename does not work across
    // file systems. A bare file name has no parent path, hence ".".
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // mkstemp needs the six X at the end and overwrites them in place, so tmp holds the real name
    // afterwards. Cutting the name to 200 keeps it at 212 characters with the added dot and
    // suffix, below the usual limit of 255.
    std::string tmp = (dir / ("." + target.filename().string().substr(0, 200) + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return fail(error, "cannot create a temporary file beside " + path);
    // The mask can be read just by setting it, so it is set to 0 and put back at once. mkstemp
    // creates the file with access for its owner alone; the fchmod gives it the usual rights, such
    // as 0644 for a mask of 022.
    const mode_t mask = ::umask(0);  // the tools are single-threaded here
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < bytes.size()) {
        // May accept fewer bytes than asked, so the loop carries on from done. An interrupted call
        // is repeated, and other errors remove the temporary file.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            std::remove(tmp.c_str());
            return fail(error, "cannot write " + tmp);
        }
        done += size_t(n);
    }
    // Some file systems report a write error as late as close, so the result is checked before the
    // old file is replaced.
    if (::close(fd) != 0) {
        std::remove(tmp.c_str());
        return fail(error, "cannot write " + tmp);
    }
    std::error_code ec;
    // Replaces an existing target in one step, so a reader sees either the old file or the
    // complete new one.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return fail(error, "cannot rename " + tmp + " to " + path + ": " + ec.message());
    }
    error.clear();
    return true;
}

// Names are matched exactly, in lower case. An unknown name leaves format unchanged.
bool parseWavFormatName(const std::string& n, WavFormat& format) {
    if (n == "f32" || n == "float" || n == "float32") format = WavFormat::Float32;
    else if (n == "s16" || n == "pcm16") format = WavFormat::Pcm16;
    else if (n == "s24" || n == "pcm24") format = WavFormat::Pcm24;
    else if (n == "s32" || n == "pcm32") format = WavFormat::Pcm32;
    else return false;
    return true;
}

// The four names returned for the enum values are also accepted by parseWavFormatName, so a
// printed name can be read back. They are string literals, and the caller must not free them.
const char* wavFormatName(WavFormat format) {
    switch (format) {
    case WavFormat::Pcm16: return "s16";
    case WavFormat::Pcm24: return "s24";
    case WavFormat::Pcm32: return "s32";
    case WavFormat::Float32: return "f32";
    }
    return "?";
}

} // namespace ovtools
