#pragma once
// A PCM WAV file's bytes with the format fields given as they are, however wrong: for the checks
// that must refuse what the file reader would trust.
#include <cstdint>
#include <string>

namespace ovtest {

inline std::string wavWithFormat(int channels, uint32_t rate, uint32_t byteRate, int bits, size_t dataBytes) {
    std::string b = "RIFF....WAVEfmt ";
    const auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += char(v >> (8 * i) & 0xff);
    };
    put(16, 4), put(1, 2), put(uint32_t(channels), 2), put(rate, 4), put(byteRate, 4), put(4, 2);
    put(uint32_t(bits), 2);
    b += "data", put(uint32_t(dataBytes), 4), b += std::string(dataBytes, '\0');
    for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = char((b.size() - 8) >> (8 * i) & 0xff);
    return b;
}

} // namespace ovtest
