// The sign-in window's protocol with the page helper, on a stand-in helper script, and the real
// helper's refusal of anything but https in sign-in mode.
#include "platform/webhost/LoginWindow.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempRoot.h"

namespace fs = std::filesystem;

namespace {

// Callbacks arrive through JUCE's message queue, so the test has to run the loop itself, in 10 ms
// slices. A timeout returns quietly and the caller's assertions decide; a condition that stays
// false makes this a fixed wait.
void pumpUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < end) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

// juce comes first among the members, so the message manager exists before the others and outlasts
// them.
struct LoginWindowTest : ::testing::Test {
  void SetUp() override {
    script = root.root / "fake-pagehost";
    std::ofstream(script) << "#!/bin/sh\n"
                             "read line\n"
                             "echo \"ARGS $*\" >> \"$0.log\"\n"
                             "echo 'PLUG 1'\n"  // not a sign-in report: ignored
                             "echo \"LOADED ${line#URL }\"\n"
                             "echo 'LOADED https://svc.test/done?token=abc'\n"
                             "while read cmd; do echo \"$cmd\" >> \"$0.log\"; [ \"$cmd\" = quit ] && exit 0; done\n";
    ::chmod(script.c_str(), 0700);
    setenv("OV_PAGEHOST_PATH", script.c_str(), 1);
    setenv("DISPLAY", ":ov-test", 0);  // only its presence counts; the stand-in shows nothing
  }
  // The variable belongs to the whole process, so leaving it set would point later tests at a
  // deleted script.
  void TearDown() override { unsetenv("OV_PAGEHOST_PATH"); }
  std::string log() {
    std::ifstream in(script.string() + ".log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  juce::ScopedJuceInitialiser_GUI juce;
  ovtest::TempRoot root;
  fs::path script;
};

}  // namespace

TEST_F(LoginWindowTest, ReportsLoadedPagesAndClosesOnce) {
  std::vector<std::string> loaded;
  int closed = 0;
  auto w = std::make_unique<ov::webhost::LoginWindow>(
      "https://svc.test/auth/x", [&](const std::string& u) { loaded.push_back(u); }, [&] { ++closed; });
  pumpUntil([&] { return loaded.size() >= 2; });
  ASSERT_EQ(loaded, (std::vector<std::string>{"https://svc.test/auth/x", "https://svc.test/done?token=abc"}));
  EXPECT_TRUE(w->running());
  w->setOpaque();
  w->toFront();
  w->close();
  pumpUntil([&] { return closed > 0; });
  EXPECT_EQ(closed, 1);
  const std::string l = log();
  EXPECT_NE(l.find("--login"), std::string::npos) << l;
  // The script never logs the address line it reads from its input, so the host name could reach
  // the log only through the arguments.
  EXPECT_EQ(l.find("svc.test"), std::string::npos) << "the address went through the argument list";
  EXPECT_NE(l.find("opaque\nfront\nquit\n"), std::string::npos) << l;
  w.reset();
  // A fixed wait gives a second closed report, from the destructor, time to show up.
  pumpUntil([] { return false; }, 50);
  EXPECT_EQ(closed, 1);
}

TEST_F(LoginWindowTest, NoCallbackAfterTheWindowIsGoneAndNoHelperMeansClosed) {
  int calls = 0;
  {
    ov::webhost::LoginWindow w("https://svc.test/a", [&](const std::string&) { ++calls; }, [&] { ++calls; });
  }  // destroyed before any queued report ran
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(calls, 0);

  // With the helper switched off, the window must still report closed, exactly once, or its owner
  // would wait forever.
  setenv("OV_PAGEHOST_HELPER", "0", 1);
  int closed = 0;
  ov::webhost::LoginWindow none("https://svc.test/a", [](const std::string&) {}, [&] { ++closed; });
  pumpUntil([&] { return closed > 0; });
  unsetenv("OV_PAGEHOST_HELPER");
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(none.running());
}

#ifdef OV_PAGEHOST_BINARY
TEST(PageHelper, SignInModeShowsHttpsPagesOnly) {
  for (const char* url : {"http://svc.test/login", "file:///etc/passwd", "javascript:alert(1)"}) {
    // The single quotes stop the shell from interpreting the parentheses in the javascript
    // address.
    const std::string cmd = std::string("'") + OV_PAGEHOST_BINARY + "' --login --url '" + url + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    // The exit status means something only after a normal exit, so a crash has to be ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(rc)) << url;
    EXPECT_EQ(WEXITSTATUS(rc), 2) << url;
  }
}
#endif
