#include <gtest/gtest.h>

#include <regex>

#include "AppTestSupport.h"
#include "app/DebugMode.h"
#include "app/EncryptedLog.h"
#include "app/ZemaZa2Helper.h"

using namespace apptest;

TEST(LogRecord, FormatPerLevel) {
  struct Case { unsigned level; const char* tag; bool location; };
  const Case cases[] = {{1, "[INF]", true},   {2, "[ERR]", true},    {4, "[LOG]", true},
                        {8, "[CMD]", false},  {16, "[JSERR]", false}, {32, "[JSLOG]", false},
                        {64, "[FUNC_FLOW]", true}, {3, "", true}};
  MaskGuard all(0xFFFFFFFF);
  for (const auto& c : cases) {
    CaptureLogger cap;
    OVLogWithSrcLocation(c.level, "a/b/Foo", 12, "some %s", "text");
    ASSERT_EQ(cap.lines.size(), 1u) << c.level;
    const std::string& r = cap.lines[0];
    const std::string loc = c.location ? R"(\[Foo:12\] \[\d+:\d+\])" : "";
    const std::regex re(std::regex_replace(std::string(c.tag), std::regex(R"([\[\]])"), R"(\$&)") +
                        R"(\[\d\d-\d\d \d\d:\d\d:\d\d\.\d{1,3}\])" + loc + R"(some text \[END\*\]\n)");
    EXPECT_TRUE(std::regex_match(r, re)) << c.level << ": " << r;
  }
}

TEST(LogRecord, MillisecondsAreNotPadded) {
  char buf[256];
  const long long ms = juce::Time(2026, 4, 12, 13, 45, 10, 7).toMilliseconds();
  OVFormatLogRecord(2, "x/Foo", 12, ms, 77, "t", buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("[05-12 13:45:10.7][Foo:12] ["), std::string::npos) << buf;
  OVFormatLogRecord(8, "x/Foo", 12, ms + 63, 77, "t", buf, sizeof buf);
  EXPECT_EQ(std::string(buf), "[CMD][05-12 13:45:10.70]t [END*]\n");
}

TEST(LogRecord, MaskFiltersAndLongTextIsCut) {
  {
    MaskGuard def(18);
    CaptureLogger cap;
    OVLOG(4, "hidden");
    OVLOG(1, "hidden");
    EXPECT_TRUE(cap.lines.empty());
    OVLOG(2, "shown");
    OVLOG(3, "shown too");  // any enabled bit passes
    ASSERT_EQ(cap.lines.size(), 2u);
    EXPECT_EQ(cap.lines[1].rfind("[", 0), 0u);
    EXPECT_NE(cap.lines[1].rfind("[ERR]", 0), 0u);
  }
  MaskGuard errs(2);
  CaptureLogger cap;
  const std::string big(3000, 'x');
  OVLOG(2, "%s", big.c_str());
  ASSERT_EQ(cap.lines.size(), 1u);
  const std::string& r = cap.lines[0];
  const size_t start = r.find("] ");
  const size_t textStart = r.find(']', start + 2) + 1;
  EXPECT_EQ(r.size() - textStart, 2046u + std::string(" [END*]\n").size());
}

TEST(LogRecord, ScopeLoggerWritesEntryAndExitAtLevel64) {
  MaskGuard flow(64);
  CaptureLogger cap;
  { ScopeLogger s("p/Scope", 5, "fn"); }
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_NE(cap.lines[0].find("[Scope:5] "), std::string::npos);
  EXPECT_NE(cap.lines[0].find("--->\tfn [END*]"), std::string::npos);
  EXPECT_NE(cap.lines[1].find("<---\tfn [END*]"), std::string::npos);
}

class EncryptedLogTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { keys = new KeyPair(makeKeyPair()); }
  static void TearDownTestSuite() { delete keys; }
  static KeyPair* keys;
  TempRoot t;
};
KeyPair* EncryptedLogTest::keys = nullptr;

TEST_F(EncryptedLogTest, RecordsBecomeBlocksThatDecryptToTheText) {
  const juce::File f(juce::String((t.root / "l.log").string()));
  ov::EncryptedFileLogger lg(f, "hello", 0, keys->publicPem);
  ASSERT_TRUE(lg.hasKey());
  const auto afterWelcome = f.getSize();
  EXPECT_EQ(afterWelcome % 128, 0);
  std::string rec(299, 'r');
  rec += "\n";
  juce::Logger::setCurrentLogger(&lg);
  juce::Logger::writeToLog(juce::String(rec));
  juce::Logger::setCurrentLogger(nullptr);
  EXPECT_EQ(f.getSize() - afterWelcome, 384);
  std::string text;
  int bad = -1;
  ASSERT_TRUE(ov::decryptLogBytes(slurp(f.getFullPathName().toStdString()), keys->privatePem, text, &bad));
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(text.rfind("\r\n" + std::string(58, '*') + "\r\nhello\r\nLog started: ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - rec.size()), rec);
}

TEST_F(EncryptedLogTest, MultiByteTextSurvivesAndPaddingIsRandom) {
  const juce::File f(juce::String((t.root / "m.log").string()));
  ov::EncryptedFileLogger lg(f, "", 0, keys->publicPem);
  const auto start = f.getSize();
  std::string utf8;
  for (int i = 0; i < 60; ++i) utf8 += "\xE6\x9B\xB4";  // 180 bytes of 3-byte characters
  const juce::String s = juce::String::fromUTF8(utf8.c_str());
  juce::Logger::setCurrentLogger(&lg);
  juce::Logger::writeToLog(s);
  juce::Logger::writeToLog(s);
  juce::Logger::setCurrentLogger(nullptr);
  const std::string all = slurp(f.getFullPathName().toStdString());
  const std::string mine = all.substr(static_cast<size_t>(start));
  ASSERT_EQ(mine.size(), 4u * 128u);
  EXPECT_NE(mine.substr(0, 128), mine.substr(256, 128));
  std::string text;
  ASSERT_TRUE(ov::decryptLogBytes(mine, keys->privatePem, text));
  EXPECT_EQ(text, utf8 + utf8);
}

TEST_F(EncryptedLogTest, ProcessLoggerWritesEncryptedRecords) {
  util::DebugModeManager off((t.root / "none.json").string());
  MaskGuard def(18);
  auto lg = ov::openProductLog(off, keys->publicPem);
  OVLOG(2, "secret-free error line");
  ov::closeProductLog();
  const std::string bytes = slurp(lg->getLogFile().getFullPathName().toStdString());
  EXPECT_EQ(bytes.find("error line"), std::string::npos);
  std::string text;
  ASSERT_TRUE(ov::decryptLogBytes(bytes, keys->privatePem, text));
  EXPECT_NE(text.find("secret-free error line [END*]\n"), std::string::npos);
  EXPECT_EQ(gDebugOutputManager.logger(), nullptr);
}

TEST_F(EncryptedLogTest, RollOverAbove5MiB) {
  util::DebugModeManager off((t.root / "none.json").string());
  MaskGuard quiet(0);
  const fs::path dir = ZemaZa2Helper().logFolderPath();
  const fs::path log = dir / "zemafx2_logv2.log", backup = dir / "zemafx2_logv2_backup.log";
  struct Case { long long size; bool rolls; };
  for (const Case c : {Case{5242880, false}, Case{5242881, true}}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    spit(log, std::string(static_cast<size_t>(c.size), 'a'));
    auto lg = ov::openProductLog(off, keys->publicPem);
    ov::closeProductLog();
    lg.reset();
    EXPECT_EQ(fs::exists(backup), c.rolls) << c.size;
    if (c.rolls) {
      EXPECT_EQ(static_cast<long long>(fs::file_size(backup)), c.size);
      std::string text;
      ASSERT_TRUE(ov::decryptLogBytes(slurp(log), keys->privatePem, text));
      EXPECT_NE(text.find("Log started: "), std::string::npos);
    } else {
      EXPECT_GT(static_cast<long long>(fs::file_size(log)), c.size);  // appended to
      EXPECT_EQ(slurp(log).substr(0, 16), std::string(16, 'a'));
    }
  }
}

TEST_F(EncryptedLogTest, BuiltInKeyIsAPublic1024BitKey) {
  const std::string pem = juce::pub_rsa;
  EXPECT_EQ(pem.size(), 272u);
  EXPECT_EQ(pem.find("PRIVATE"), std::string::npos);
  ov::EncryptedFileLogger lg(juce::File(juce::String((t.root / "k.log").string())), "", 0);
  EXPECT_TRUE(lg.hasKey());
  EXPECT_EQ(lg.getLogFile().getSize() % 128, 0);
}

TEST(DebugMode, OnlyJsonTypesCount) {
  TempRoot t;
  struct Case { const char* json; bool log; bool ipc; std::string url; };
  const Case cases[] = {
      {R"({"DEBUG_LOG_ENABLE": true, "DEBUG_IPC_SERVER_ENABLE": true, "DEBUG_FE_INIT_URL": "http://127.0.0.1:1/"})",
       true, true, "http://127.0.0.1:1/"},
      {R"({"DEBUG_LOG_ENABLE": "true", "DEBUG_IPC_SERVER_ENABLE": 1, "DEBUG_FE_INIT_URL": 5})", false, false, ""},
      {"not json", false, false, ""},
  };
  MaskGuard quiet(0);
  for (const auto& c : cases) {
    spit(t.root / "debug.json", c.json);
    util::DebugModeManager m((t.root / "debug.json").string());
    EXPECT_EQ(m.logEnabled(), c.log) << c.json;
    EXPECT_EQ(m.ipcServerEnabled(), c.ipc) << c.json;
    EXPECT_EQ(m.feInitUrl(), c.url) << c.json;
  }
}

TEST(DebugMode, LogFlagWidensMaskToAllLevels) {
  TempRoot t;
  const KeyPair kp = makeKeyPair();
  spit(t.root / "on.json", R"({"DEBUG_LOG_ENABLE": true})");
  spit(t.root / "str.json", R"({"DEBUG_LOG_ENABLE": "true"})");
  {
    MaskGuard def(18);
    util::DebugModeManager m((t.root / "str.json").string());
    auto lg = ov::openProductLog(m, kp.publicPem);
    EXPECT_EQ(gDebugOutputManager.mask.load(), 18u);
    ov::closeProductLog();
  }
  MaskGuard def(18);
  util::DebugModeManager m((t.root / "on.json").string());
  auto lg = ov::openProductLog(m, kp.publicPem);
  EXPECT_EQ(gDebugOutputManager.mask.load(), 127u);
  ov::closeProductLog();
  gDebugOutputManager.echoToStderr = false;
}

// The console of a host is not private: records reach stderr only in debug mode, and once.
TEST(DebugMode, StderrCopyOnlyInDebugModeAndOnce) {
  TempRoot t;
  const KeyPair kp = makeKeyPair();
  spit(t.root / "on.json", R"({"DEBUG_LOG_ENABLE": true})");
  spit(t.root / "off.json", R"({"DEBUG_LOG_ENABLE": false})");
  MaskGuard def(18);
  auto countIn = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const char* file : {"off.json", "on.json"}) {
    util::DebugModeManager m((t.root / file).string());
    auto lg = ov::openProductLog(m, kp.publicPem);
    testing::internal::CaptureStderr();
    OVLOG(2, "secret-ish record");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countIn(err, "secret-ish record"), std::string(file) == "on.json" ? 1u : 0u) << file;
    ov::closeProductLog();
  }
  gDebugOutputManager.echoToStderr = false;
  testing::internal::CaptureStderr();
  OVLOG(2, "no logger at all");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
