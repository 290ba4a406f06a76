/*
 * Drives the WAV encoder and parser against each other, and the parser against headers built or
 * damaged by hand. Synthetic stereo audio is encoded to bytes in memory, optionally altered, then
 * parsed, and the samples, format or error text are checked. Two parameterised suites cover the
 * sample formats and the damaged headers, while a seeded random run looks for inputs that break
 * the parser's promises. The last part goes through real files in a temporary folder, to check
 * that a failed write leaves the earlier file readable.
 */
#include "tools/common/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace ovtools;

namespace {

// The two channels differ in amplitude, frequency and phase, so swapped or wrongly interleaved
// channels fail the comparison. Peaks stay at 0.8 and 0.5, which keeps PCM clipping out of the
// round-trip tests.
WavData makeStereo(size_t frames, int rate = 48000) {
    WavData d;
    d.sampleRate = rate;
    d.channels.assign(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        d.channels[0][i] = float(0.8 * std::sin(0.01 * double(i)));
        d.channels[1][i] = float(-0.5 * std::cos(0.03 * double(i)));
    }
    return d;
}

// Uses EXPECT because the ASSERT macros need a function returning void; after a failed encode the
// test goes on with whatever bytes came back.
std::vector<uint8_t> encode(const WavData& d, WavFormat f) {
    std::vector<uint8_t> b;
    std::string err;
    EXPECT_TRUE(encodeWav(d, f, b, err)) << err;
    return b;
}

// Overwrites four bytes in place, low byte first as WAV stores them. The vector must already reach
// at + 4, since nothing is appended and the index is not checked.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The tolerance is the largest absolute difference accepted for one sample after encoding and
// parsing.
struct FormatCase {
    WavFormat format;
    float tolerance;
};

class WavRoundTrip : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WavRoundTrip, KeepsSamplesWithinQuantisation) {
    const auto [format, tol] = GetParam();
    for (int channels : {1, 2}) {
        WavData d = makeStereo(1001, 44100);
        // For one channel this drops the second vector and leaves the first as it was.
        d.channels.resize(size_t(channels));
        WavData back;
        std::string err;
        WavFormat got;
        const auto bytes = encode(d, format);
        // ASSERT rather than EXPECT: the checks below index into the result, which has no channels
        // after a failed parse.
        ASSERT_TRUE(parseWav(bytes.data(), bytes.size(), back, err, &got)) << err;
        EXPECT_EQ(got, format);
        EXPECT_EQ(back.sampleRate, 44100);
        ASSERT_EQ(back.numChannels(), channels);
        ASSERT_EQ(back.numFrames(), 1001u);
        for (int c = 0; c < channels; ++c)
            for (size_t i = 0; i < 1001; ++i) ASSERT_NEAR(back.channels[size_t(c)][i], d.channels[size_t(c)][i], tol);
    }
}

// Tolerances follow the step size: 1/32768 for 16 bits and 1/8388608 for 24 bits, while rounding
// costs about half a step. A 32-bit integer is finer than a float can hold, so 1e-7 covers float
// rounding. Float32 copies the bits, hence 0.
INSTANTIATE_TEST_SUITE_P(Formats, WavRoundTrip,
                         ::testing::Values(FormatCase{WavFormat::Pcm16, 1.f / 32768.f},
                                           FormatCase{WavFormat::Pcm24, 1.f / 8388608.f},
                                           FormatCase{WavFormat::Pcm32, 1e-7f}, FormatCase{WavFormat::Float32, 0.f}));

TEST(WavFile, PcmClipsFullScaleAndWritesNanAsZero) {
    WavData d;
    d.sampleRate = 48000;
    d.channels = {{2.f, -2.f, 1.f, -1.f, std::nanf("")}};
    for (auto f : {WavFormat::Pcm16, WavFormat::Pcm24, WavFormat::Pcm32}) {
        const auto b = encode(d, f);
        WavData back;
        std::string err;
        ASSERT_TRUE(parseWav(b.data(), b.size(), back, err)) << err;
        // Positive full scale has no exact code: 16-bit stores 32767, which reads back as 0.99997.
        // Negative full scale does have one, -32768 / 32768 = -1, so the checks on -1 are tighter.
        EXPECT_NEAR(back.channels[0][0], 1.f, 1e-4f);
        EXPECT_FLOAT_EQ(back.channels[0][1], -1.f);
        EXPECT_NEAR(back.channels[0][2], 1.f, 1e-4f);
        EXPECT_FLOAT_EQ(back.channels[0][3], -1.f);
        EXPECT_EQ(back.channels[0][4], 0.f);
    }
}

TEST(WavFile, ReadsExtensibleHeaderAndSkipsUnknownChunks) {
    // fmt as WAVE_FORMAT_EXTENSIBLE (float), a LIST chunk of odd size before data.
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    auto add = [&](std::initializer_list<uint8_t> v) { b.insert(b.end(), v); };
    add({'f', 'm', 't', ' ', 40, 0, 0, 0});
    // The tag field holds the extensible marker, so the parser has to take the real tag, 3 for
    // float, from the first two bytes of the GUID that the next call appends.
    add({0xFE, 0xFF, 1, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 32, 0, 22, 0, 32, 0, 4, 0, 0, 0});
    add({3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    // The size says 3 but a pad byte follows. A parser that moved on by 3 instead of 4 would look
    // for the data chunk one byte too early.
    add({'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    add({'d', 'a', 't', 'a', 8, 0, 0, 0});
    const float samples[2] = {0.25f, -0.75f};
    const auto* p = reinterpret_cast<const uint8_t*>(samples);
    b.insert(b.end(), p, p + 8);
    // Filled in last, when the length is known; the 8 bytes of the tag and the size field itself
    // do not count.
    put32(b, 4, uint32_t(b.size() - 8));
    WavData d;
    std::string err;
    WavFormat f;
    ASSERT_TRUE(parseWav(b.data(), b.size(), d, err, &f)) << err;
    EXPECT_EQ(f, WavFormat::Float32);
    EXPECT_EQ(d.sampleRate, 48000);
    ASSERT_EQ(d.numFrames(), 2u);
    EXPECT_EQ(d.channels[0][0], 0.25f);
    EXPECT_EQ(d.channels[0][1], -0.75f);
}

// Header offsets of our own 16-bit PCM file: fmt body at 20, data size at 40, samples from 44.
struct HostileCase {
    // Becomes the test's name suffix, so it has to be unique in the table and use just letters and
    // digits.
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*mutate)(std::vector<uint8_t>&);
    const char* expect; // a word the error must contain
};

// Entries damage one spot of a valid file, so the error can be tied to that field. Offset 16 is
// the format chunk's size, 22 the channels, 24 the rate, 32 the block align, 34 the bits, and 12
// and 36 the chunk tags. Changing a tag turns that chunk into an unknown one that is skipped,
// which is how NoData and NoFmt reach the checks after the chunk loop.
const HostileCase kHostile[] = {
    {"Empty", [](std::vector<uint8_t>& b) { b.clear(); }, "not a WAV"},
    {"NotRiff", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "not a WAV"},
    {"CutInHeader", [](std::vector<uint8_t>& b) { b.resize(30); }, "truncated"},
    {"CutInData", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, "truncated"},
    {"HugeDataSize", [](std::vector<uint8_t>& b) { put32(b, 40, 0xFFFFFFF0u); }, "truncated"},
    {"HugeFmtSize", [](std::vector<uint8_t>& b) { put32(b, 16, 0x7FFFFFFFu); }, "truncated"},
    {"ShortFmt", [](std::vector<uint8_t>& b) { put32(b, 16, 8); }, "format chunk"},
    {"ZeroChannels", [](std::vector<uint8_t>& b) { put16(b, 22, 0); }, "channels"},
    {"SixChannels", [](std::vector<uint8_t>& b) { put16(b, 22, 6); }, "channels"},
    {"ZeroRate", [](std::vector<uint8_t>& b) { put32(b, 24, 0); }, "sample rate"},
    {"EightBit", [](std::vector<uint8_t>& b) { put16(b, 34, 8); }, "unsupported"},
    {"OddBits", [](std::vector<uint8_t>& b) { put16(b, 34, 17); }, "unsupported"},
    {"AlawTag", [](std::vector<uint8_t>& b) { put16(b, 20, 6); }, "unsupported"},
    {"BadBlockAlign", [](std::vector<uint8_t>& b) { put16(b, 32, 0); }, "block align"},
    {"NoData", [](std::vector<uint8_t>& b) { b[36] = 'x'; }, "data"},
    {"NoFmt", [](std::vector<uint8_t>& b) { b[12] = 'x'; }, "format"},
};

class WavHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(WavHostile, FailsWithClearError) {
    // 64 stereo frames of 16 bits give 256 data bytes, so cutting 10 bytes stays inside the data
    // chunk.
    WavData d = makeStereo(64);
    auto b = encode(d, WavFormat::Pcm16);
    GetParam().mutate(b);
    WavData out;
    std::string err;
    EXPECT_FALSE(parseWav(b.data(), b.size(), out, err));
    EXPECT_NE(err.find(GetParam().expect), std::string::npos) << err;
    // A failed parse must leave no channels behind, so a caller that ignores the result does not
    // pick up half-read audio.
    EXPECT_EQ(out.numChannels(), 0);
}

INSTANTIATE_TEST_SUITE_P(Headers, WavHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WavFile, RandomGarbageNeverCrashes) {
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    const auto good = encode(makeStereo(32), WavFormat::Pcm24);
    for (int round = 0; round < 2000; ++round) {
        auto b = good;
        const int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips; ++i) b[rng() % b.size()] = uint8_t(rng());
        // About a third of the rounds also cut the file; the new size is below the old one and may
        // be 0.
        if (rng() % 3 == 0) b.resize(rng() % b.size());
        WavData out;
        std::string err;
        // Damage may hit sample bytes alone and leave a valid file, so both outcomes are accepted.
        // What is checked is that a failure has a message and a success has channels of equal
        // length.
        if (!parseWav(b.data(), b.size(), out, err)) {
            EXPECT_FALSE(err.empty());
        } else {
            ASSERT_GE(out.numChannels(), 1);
            for (const auto& ch : out.channels) EXPECT_EQ(ch.size(), out.numFrames());
        }
    }
}

TEST(WavFile, FileRoundTripAndErrors) {
    // The process id keeps test runs that overlap in time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("ov_wav_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.wav").string();
    std::string err;
    ASSERT_TRUE(writeWav(path, makeStereo(100), WavFormat::Pcm24, err)) << err;
    WavData back;
    ASSERT_TRUE(readWav(path, back, err)) << err;
    EXPECT_EQ(back.numFrames(), 100u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    EXPECT_FALSE(readWav((dir / "missing.wav").string(), back, err));
    EXPECT_NE(err.find("missing.wav"), std::string::npos);
    EXPECT_FALSE(readWav(dir.string(), back, err)); // a folder

    // A failed write (no such folder) reports failure; an existing file stays as it was.
    EXPECT_FALSE(writeWav((dir / "nope" / "b.wav").string(), makeStereo(4), WavFormat::Float32, err));
    // Three channels are refused by the encoder, before a temporary file is created, so this
    // covers a different failure from the missing folder above.
    WavData three;
    three.sampleRate = 48000;
    three.channels.assign(3, std::vector<float>(4));
    EXPECT_FALSE(writeWav(path, three, WavFormat::Float32, err));
    ASSERT_TRUE(readWav(path, back, err)) << err;
    EXPECT_EQ(back.numFrames(), 100u);

    std::filesystem::remove_all(dir);
}

TEST(WavFile, FormatNames) {
    WavFormat f;
    EXPECT_TRUE(parseWavFormatName("s24", f));
    EXPECT_EQ(f, WavFormat::Pcm24);
    EXPECT_TRUE(parseWavFormatName("f32", f));
    EXPECT_EQ(f, WavFormat::Float32);
    EXPECT_FALSE(parseWavFormatName("mp3", f));
}

} // namespace
