// The import rules for WAV files, on files the tests write.
#include <gtest/gtest.h>

#include "libraries/LibrariesTestSupport.h"
#include "libraries/OVWaveFileErrorHandler.h"
#include "support/WavBytes.h"

namespace {

using libtest::WavShape;
namespace fs = std::filesystem;

// One checker serves all files of a test, so the code and message of a check must not depend on
// the file before it.
class WavChecks : public ::testing::Test {
protected:
  // Writing the same name again replaces the file, which lets the loops below reuse one name for
  // many shapes.
  juce::File write(const std::string& name, const WavShape& s = {}) {
    const auto p = tree.root / "in" / name;
    libtest::writeWav(p, s);
    return juce::File(juce::String::fromUTF8(p.c_str()));
  }
  juce::File writeBytes(const std::string& name, const std::string& bytes) {
    const auto p = tree.root / "in" / name;
    apptest::spit(p, bytes);
    return juce::File(juce::String::fromUTF8(p.c_str()));
  }
  libtest::Tree tree;
  OVWaveFileErrorHandler checker;
};

TEST_F(WavChecks, NamesAndExtensions) {
  struct Case {
    std::string name;
    int code;
  };
  // The length limit counts the name without its extension: 20 letters pass and 21 give code 2.
  // Plus, comma and the two UTF-8 bytes of an accented letter give 3. The extension is compared
  // without regard to case, and ".wav" with nothing before it passes.
  const std::vector<Case> cases = {
      {std::string(20, 'a') + ".wav", 0},
      {std::string(21, 'a') + ".wav", 2},
      {"Room A-1_(2) v.3.wav", 0},
      {"a+b.wav", 3},
      {"a,b.wav", 3},
      {"caf\xc3\xa9.wav", 3},
      {"upper.WAV", 0},
      {"mixed.Wav", 0},
      {"long.wave", 4},
      {"noext", 4},
      {".wav", 0},
  };
  for (const auto& c : cases) {
    const juce::File f = write(c.name);
    EXPECT_EQ(checker.checkFile(f), c.code == 0) << c.name;
    EXPECT_EQ(checker.m_errorCode, c.code) << c.name;
  }
}

TEST_F(WavChecks, MissingFileFailsFirst) {
  // The path breaks several rules at once, with a plus, a comma and the extension .wave, yet code
  // 1 comes back because existence is tested before the name.
  const juce::File f(juce::String::fromUTF8((tree.root / "nothing" / "a+b,c.wave").c_str()));
  EXPECT_FALSE(checker.checkFile(f));
  EXPECT_EQ(checker.m_errorCode, 1);
  EXPECT_EQ(checker.m_errorMessage, "file not exist.");
}

TEST_F(WavChecks, ContentRules) {
  struct Case {
    const char* what;
    WavShape shape;
    int code;
  };
  // Length is judged in whole milliseconds, rounded down, with 50000 still allowed. At 44100 Hz,
  // 2205044 frames last 50000.998 ms and count as 50000; one frame more lasts 50001.02 ms and
  // gives code 9.
  const std::vector<Case> cases = {
      {"22050 Hz", {22050, 16, 1, 1000}, 6},
      {"44100 Hz at 50000 ms", {44100, 16, 1, 2205044}, 0},
      {"44100 Hz at 50001 ms", {44100, 16, 1, 2205045}, 9},
      {"96000 Hz 16-bit 6 channels 10 s", {96000, 16, 6, 960000}, 0},
      {"88200 Hz 8-bit", {88200, 8, 2, 100}, 0},
      {"48000 Hz 32-bit", {48000, 32, 1, 100}, 0},
  };
  for (const auto& c : cases) {
    const juce::File f = write("content.wav", c.shape);
    EXPECT_EQ(checker.checkFile(f), c.code == 0) << c.what;
    EXPECT_EQ(checker.m_errorCode, c.code) << c.what;
  }
}

TEST_F(WavChecks, NotAudioAndHostileBytes) {
  std::string header = apptest::slurp(write("good.wav").getFullPathName().toStdString());
  // 44 bytes are the complete header without a single sample; bytes 40 to 43 hold the size of the
  // data chunk.
  std::string hugeChunk = header.substr(0, 44);
  hugeChunk[40] = hugeChunk[41] = hugeChunk[42] = hugeChunk[43] = char(0xff);  // data size 4 GiB
  // The cut falls right after the size field of the format chunk, bytes 16 to 19. Setting three of
  // them makes the chunk claim 0x00ffffff bytes, 16777215, with none following.
  std::string hugeFmt = header.substr(0, 20);
  hugeFmt[16] = hugeFmt[17] = hugeFmt[18] = char(0xff);
  // Format fields the file reader trusts: a rate of -1 beside a byte rate of INT_MIN traps its
  // division; a frame wider than its buffer made each later read loop for ever.
  const auto withFormat = [](int channels, uint32_t rate, uint32_t byteRate, int bits) {
    return ovtest::wavWithFormat(channels, rate, byteRate, bits, 64);
  };
  // Whatever is wrong with the structure, the outcome is the same code 5 and message, so callers
  // see one kind of failure for a file that cannot be read as WAV.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"trap.wav", withFormat(1, 0xffffffffu, 0x80000000u, 65)},
      {"wideframe.wav", withFormat(2000, 48000, 48000u * 8000u, 32)},
      {"negchannels.wav", withFormat(0xffff, 48000, 96000, 16)},
      {"text.wav", "just some text, not audio\n"},
      {"empty.wav", ""},
      {"truncated.wav", header.substr(0, 30)},
      {"hugefmt.wav", hugeFmt},
  };
  for (const auto& [name, bytes] : files) {
    EXPECT_FALSE(checker.checkFile(writeBytes(name, bytes))) << name;
    EXPECT_EQ(checker.m_errorCode, 5) << name;
    EXPECT_EQ(checker.m_errorMessage, "file format fail.") << name;
  }
  // A data chunk that claims more than the file holds opens, and is judged by its claim.
  EXPECT_FALSE(checker.checkFile(writeBytes("hugedata.wav", hugeChunk)));
  EXPECT_NE(checker.m_errorCode, 0);
  // A folder named like a WAV opens no stream.
  fs::create_directories(tree.root / "in" / "folder.wav");
  // The folder exists and its name satisfies the name rules, so the check gets as far as opening
  // it and fails there.
  EXPECT_FALSE(checker.checkFile(juce::File(juce::String::fromUTF8((tree.root / "in" / "folder.wav").c_str()))));
  EXPECT_EQ(checker.m_errorCode, 5);
}

TEST_F(WavChecks, PassAfterFailureClearsCodeAndMessage) {
  // One file fails on its rate and the other on its length, so the reset is tried after two
  // different rules, each time on the same checker.
  for (const WavShape& bad : {WavShape{22050, 16, 1, 100}, WavShape{44100, 16, 1, 2205045}}) {
    EXPECT_FALSE(checker.checkFile(write("bad.wav", bad)));
    EXPECT_TRUE(checker.checkFile(write("good.wav")));
    EXPECT_EQ(checker.m_errorCode, 0);
    EXPECT_EQ(checker.m_errorMessage, "");
  }
}

TEST_F(WavChecks, ShortenedNameIsHeldToEveryOtherRule) {
  const juce::File wrongRate = write(std::string(30, 'x') + ".wav", {22050, 16, 1, 100});
  EXPECT_FALSE(checker.checkFile(wrongRate));
  // Checking stops at the first broken rule: the 30-letter name gives 2 and hides the wrong rate.
  EXPECT_EQ(checker.m_errorCode, 2);
  // checkFileAs judges the name it is given but reads the content of the file itself, so with an
  // allowed 20-letter name the rate of 22050 Hz comes to light as code 6.
  EXPECT_FALSE(checker.checkFileAs(wrongRate, std::string(20, 'x') + ".wav"));
  EXPECT_EQ(checker.m_errorCode, 6);
  const juce::File good = write(std::string(30, 'y') + ".wav");
  EXPECT_TRUE(checker.checkFileAs(good, std::string(20, 'y') + ".wav"));
}

}  // namespace
