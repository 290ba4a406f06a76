// Impulse responses from WAV files into stand-alone loaders, with the files the tests write.
#include <juce_audio_formats/juce_audio_formats.h>

#include "SigPathTestSupport.h"
#include "engine/CFxMidiDeco.h"
#include "support/WavBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace sigpathtest;
namespace fs = std::filesystem;

// Channel 0 is a ramp that repeats every 97 samples, from -0.5 at i % 97 == 0 through 0 at 48 to
// 0.5 at 96. Channel 1 is a constant -0.25, so samples taken from the right channel, or from a mix
// of both, can't match the ramp.
float sampleAt(int i, int channel) { return channel == 0 ? 0.5f * float((i % 97) - 48) / 48.0f : -0.25f; }

// The ASSERT macros return from this helper only, so the calling test runs on after a failure
// here. JUCE opens an existing file at its end, so a name may be written only once per directory.
void writeWav(const fs::path& file, int channels, int frames, double rate, int bits) {
    juce::WavAudioFormat wav;
    auto* out = new juce::FileOutputStream(juce::File(file.string()));
    ASSERT_TRUE(out->openedOk());
    // Once it is created, the writer owns the stream; its destruction at the end of this function
    // completes the file, which callers rely on when they load it straight afterwards.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(out, rate, unsigned(channels), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    juce::AudioBuffer<float> buf(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i) buf.setSample(c, i, sampleAt(i, c));
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buf, 0, frames));
}

class IRLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSigPathFxRegistered);
        refuseImpulseResponses(false);
        // The order fixes the positions the tests use: 0 is an ordinary effect, 1 an amp head, 2
        // the loader and 3 a cab that is no loader.
        uuids = rig.add({"Test.Scale", "ZA2.JTM45", "zema.IRLoader", "zema.cab2"});
        dir = rig.product.root / "irs";
        fs::create_directories(dir);
    }
    // The refusal switch isn't part of the fixture object, so it is put back here, which gtest
    // does even when an assertion has ended the test early.
    void TearDown() override { refuseImpulseResponses(false); }
    // Position 2 must hold a CFxMidiDeco, because the result of the cast is used at once to reach
    // the wrapped effect.
    CFx* loader() { return dynamic_cast<CFxMidiDeco*>(rig.path->GetFxFromSigPath(rig.at(0, 0, 2)))->wrapped().get(); }
    // Reads back 2048 floats, which are 8192 bytes. The buffer starts at 99 so that samples the
    // loader leaves unwritten show up as a mismatch and can't pass for zero fill.
    std::vector<float> dspSamples() {
        std::vector<float> v(2048, 99.0f);
        EXPECT_GT(loader()->getBinaryData(0, v.data(), 8192, 0), 0);
        return v;
    }
    Rig rig;
    std::vector<std::string> uuids;
    fs::path dir;
};

TEST_F(IRLoaderTest, MonoShortFileIsZeroFilledAndRecorded) {
    writeWav(dir / "short.wav", 1, 500, 48000.0, 24);
    LogCapture log;
    ASSERT_TRUE(rig.path->setIRLoaderInfo(rig.at(0, 0, 2), (dir / "short.wav").string()));
    const auto s = dspSamples();
    // One step of 24-bit audio is about 1.2e-7, well within the tolerance.
    for (int i = 0; i < 500; ++i) ASSERT_NEAR(s[size_t(i)], sampleAt(i, 0), 1e-6) << i;
    for (int i = 500; i < 2048; ++i) ASSERT_EQ(s[size_t(i)], 0.0f) << i;
    EXPECT_EQ(loader()->getParameter(8), 48000.0f);
    const Json::Value info = rig.path->DisplayInfoOfWavFile(rig.at(0, 0, 2));
    EXPECT_EQ(info["wavFileName"].asString(), "short.wav");
    EXPECT_TRUE(info["wavSampleRate"].isDouble());
    EXPECT_EQ(info["wavSampleRate"].asDouble(), 48000.0);
    EXPECT_EQ(info["wavBitDepth"].asUInt(), 24u);
    EXPECT_TRUE(log.contains("success to set impulse value to DSP, binaryDataSzie= 8192"));
    // sample_cnt is the filled length of 2048, not the 500 frames in the file.
    EXPECT_TRUE(log.contains("Success to load the wav file: short.wav, channels= 1, sample_cnt= 2048"));
}

TEST_F(IRLoaderTest, StereoGivesLeftAndLongFilesTheirStart) {
    struct Case { const char* name; int channels; int frames; int bits; };
    // 700 frames leave a tail to be zero-filled, while 3000 frames must be cut to the first 2048.
    // Both files go into the same loader without a reset between them.
    for (const Case& c : {Case{"stereo.wav", 2, 700, 16}, Case{"long.wav", 1, 3000, 32}}) {
        writeWav(dir / c.name, c.channels, c.frames, 44100.0, c.bits);
        ASSERT_TRUE(rig.path->setIRLoaderInfo(rig.at(0, 0, 2), (dir / c.name).string())) << c.name;
        const auto s = dspSamples();
        // A 16-bit sample may be off by one step, about 3.05e-5, so the tighter limit is kept for
        // the other depth.
        const double tol = c.bits == 16 ? 1.0 / 32768.0 : 1e-6;
        const int n = std::min(c.frames, 2048);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(s[size_t(i)], sampleAt(i, 0), tol) << c.name << " " << i;
        for (int i = n; i < 2048; ++i) ASSERT_EQ(s[size_t(i)], 0.0f);
        // A second load replaces the record.
        EXPECT_EQ(rig.path->DisplayInfoOfWavFile(rig.at(0, 0, 2))["wavFileName"].asString(), c.name);
        EXPECT_EQ(rig.path->DisplayInfoOfWavFile(rig.at(0, 0, 2))["wavBitDepth"].asUInt(), unsigned(c.bits));
    }
}

TEST_F(IRLoaderTest, BadFilesChangeNothing) {
    // A good load comes first, so that an unchanged loader can be told from one that never held
    // any data.
    writeWav(dir / "good.wav", 1, 100, 48000.0, 24);
    ASSERT_TRUE(rig.path->setIRLoaderInfo(rig.at(0, 0, 2), (dir / "good.wav").string()));
    const auto before = dspSamples();
    const Json::Value info = rig.path->DisplayInfoOfWavFile(rig.at(0, 0, 2));

    fs::create_directories(dir / "folder.wav");
    std::ofstream(dir / "text.wav") << "this is no wave file at all, only words\n";
    std::ofstream(dir / "empty.wav");
    {
        // A header and nothing else: a truncated file.
        std::ifstream in(dir / "good.wav", std::ios::binary);
        std::vector<char> head(44);
        in.read(head.data(), 44);
        // Only 30 of the 44 bytes read are written.
        std::ofstream(dir / "cut.wav", std::ios::binary).write(head.data(), 30);
        // Format fields the file reader trusts: a rate of -1 beside a byte rate of INT_MIN
        // trapped its division; a frame wider than its buffer made the read loop for ever.
        const auto withFormat = [&](const char* name, int channels, uint32_t rate, uint32_t byteRate, int bits) {
            std::ofstream(dir / name, std::ios::binary) << ovtest::wavWithFormat(channels, rate, byteRate, bits, 16000);
        };
        withFormat("trap.wav", 1, 0xffffffffu, 0x80000000u, 65);
        // 2000 channels of 4 bytes make a frame of 8000 bytes, so the byte rate agrees with the
        // other fields and only the size of the frame is unusual.
        withFormat("wide.wav", 2000, 48000, 48000u * 8000u, 32);
    }
    for (const std::string& p : {(dir / "folder.wav").string(), std::string(), (dir / "text.wav").string(),
                                (dir / "empty.wav").string(), (dir / "cut.wav").string(), (dir / "none.wav").string(),
                                (dir / "trap.wav").string(), (dir / "wide.wav").string()}) {
        // The good file is not loaded again between the cases, so each one must leave the state
        // intact for the next.
        EXPECT_FALSE(rig.path->setIRLoaderInfo(rig.at(0, 0, 2), p)) << p;
        EXPECT_EQ(dspSamples(), before) << p;
        EXPECT_EQ(loader()->getParameter(8), 48000.0f) << p;
        EXPECT_EQ(rig.path->DisplayInfoOfWavFile(rig.at(0, 0, 2)), info) << p;
    }
}

// Both files hold the same samples, as sampleAt doesn't depend on the rate. Only the rate and the
// file name can show that something of the second file was taken over.
TEST_F(IRLoaderTest, RefusedDataKeepsRecordAndRate) {
    writeWav(dir / "a.wav", 1, 100, 48000.0, 24);
    writeWav(dir / "b.wav", 1, 100, 96000.0, 24);
    ASSERT_TRUE(rig.path->setIRLoaderInfo(rig.at(0, 0, 2), (dir / "a.wav").string()));
    refuseImpulseResponses(true);
    EXPECT_FALSE(rig.path->setIRLoaderInfo(rig.at(0, 0, 2), (dir / "b.wav").string()));
    EXPECT_EQ(loader()->getParameter(8), 48000.0f);
    EXPECT_EQ(rig.path->DisplayInfoOfWavFile(rig.at(0, 0, 2))["wavFileName"].asString(), "a.wav");
}

TEST_F(IRLoaderTest, OtherBlocksAreNoLoaders) {
    writeWav(dir / "a.wav", 1, 100, 48000.0, 24);
    LogCapture log;
    // A stand-alone cab that is no loader, an ordinary effect, a pack head, a place past the end.
    for (int i : {3, 0, 1, 9}) {
        EXPECT_FALSE(rig.path->setIRLoaderInfo(rig.at(0, 0, i), (dir / "a.wav").string())) << i;
        EXPECT_TRUE(rig.path->DisplayInfoOfWavFile(rig.at(0, 0, i)).isNull()) << i;
    }
    EXPECT_TRUE(log.contains("[ERR] Expect an ir loader"));
    // Position 2 is the loader that accepts files in the other tests, yet this lookup answers null
    // for it. A null here therefore doesn't mean that setIRLoaderInfo would fail.
    EXPECT_EQ(rig.path->getIRLoaderBlock(rig.at(0, 0, 2)), nullptr);
    EXPECT_FALSE(rig.path->HasIRLoaderAmpOnSigPath());
}

} // namespace
