// The editor's page in headless Chromium, driven by chromedriver: processor double and editor
// without a window, the real page server, the page of resources/HTML.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/AppTestSupport.h"
#include "app/DebugMode.h"
#include "platform/webhost/PageHostWebview.h"
#include "plugin/editor/BrowserDriver.h"
#include "plugin/editor/EditorTestSupport.h"
#include "plugin/editor/OVAudioEditor.h"

namespace fs = std::filesystem;
using namespace edtest;

namespace {

class JuceEnv : public ::testing::Environment {
public:
  void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { init.reset(); }
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new JuceEnv);

class BrowserFixture : public ::testing::Test {
protected:
  void SetUp() override {
    driverPath = firstExisting({"/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver"});
    browserPath = firstExisting({"/usr/lib/chromium/chromium", "/usr/bin/chromium"});
    if (driverPath.empty() || browserPath.empty()) GTEST_SKIP() << "chromium or chromedriver missing (scripts/setup.sh)";
    // The bundle's page plus two pages of the test: one under a folder with a space, one
    // outside the page folder.
    const char* src = std::getenv("OV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    fs::copy(fs::path(src) / "resources" / "HTML" / "index.html", root.res / "HTML" / "index.html");
    fs::copy(fs::path(src) / "resources" / "HTML" / "js", root.res / "HTML" / "js", fs::copy_options::recursive);
    fs::copy(fs::path(src) / "resources" / "HTML" / "css", root.res / "HTML" / "css", fs::copy_options::recursive);
    apptest::spit(root.res / "HTML" / "a b" / "space.html",
                  "<html><head><title>space</title></head><body>spaced</body></html>");
    apptest::spit(root.res / "outside.txt", "OUTSIDE-SECRET");
    setenv("OV_PAGEHOST_HELPER", "0", 1);
    editor = std::make_unique<OVAudioEditor>(host, util::DebugModeManager((root.root / "none.json").string()));
    pumpFor(150);  // first tick: web view and page server
    view = dynamic_cast<ov::webhost::PageHostWebview*>(editor->webview());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->server(), nullptr);
  }
  void TearDown() override {
    editor.reset();
    unsetenv("OV_PAGEHOST_HELPER");
  }

  apptest::TempRoot root;
  FakeHost host;
  std::unique_ptr<OVAudioEditor> editor;
  ov::webhost::PageHostWebview* view = nullptr;
  std::string driverPath, browserPath;
};

}  // namespace

TEST_F(BrowserFixture, PageBridgeEventsAndRefusals) {
  const std::string start = view->url();
  const std::string base = view->server()->baseUrl();
  EXPECT_EQ(start.rfind("http://127.0.0.1:", 0), 0u);
  pumpWhile([&] {
    Driver d(driverPath, browserPath, root.root / "profile");
    ASSERT_TRUE(d.ok()) << "no browser session";
    d.go(start);
    ASSERT_TRUE(d.waitFor("document.readyState === 'complete' && document.getElementById('status').textContent === 'connected'"));
    for (int i = 0; i < 500 && !editor->pageLoaded(); ++i) ::usleep(10000);
    EXPECT_TRUE(editor->pageLoaded());
    // The page showed itself through "Native.WebviewInited".
    EXPECT_TRUE(d.waitFor("getComputedStyle(document.documentElement).visibility === 'visible'"));
    EXPECT_TRUE(view->visible());

    // Synchronous command: the reply is the return value of the call itself.
    const Json::Value info = d.exec("var t = ObjCCallBack.nativeCommand('DSP.getInfo'); return JSON.parse(t);");
    EXPECT_EQ(info.getMemberNames(), (std::vector<std::string>{"date", "revision", "run_mode", "time"}));
    EXPECT_EQ(d.exec("return ObjCCallBack.nativeCommand('Native.NoSuch', '');").asString(), "null\n");
    EXPECT_EQ(d.exec("return ObjCCallBack.nativeCommand('Native.CurrentSampleRate');").asString(), "48000.0\n");
    EXPECT_EQ(d.exec("return typeof hostType + ':' + hostType;").asString(), "string:MacPlugin");

    // 1000 scripts from a worker thread arrive in order.
    d.exec("window.__seq = []; return 0;");
    std::thread worker([&] {
      for (int i = 0; i < 1000; ++i) view->evaluateScript("window.__seq.push(" + std::to_string(i) + ")");
    });
    worker.join();
    EXPECT_TRUE(d.waitFor("window.__seq.length === 1000", 20000));
    EXPECT_TRUE(d.exec("return window.__seq.every(function (v, i) { return v === i; });").asBool());

    // Events reach Native with their data intact.
    editor->showAlertMessage("it's \"quoted\" </script>");
    editor->notifyBpmChanged(98.5f);
    editor->notifyWebview("custom", Json::Value(Json::objectValue));
    EXPECT_TRUE(d.waitFor("Native.events.some(function (e) { return e.name === 'custom'; })"));
    EXPECT_EQ(d.exec("return Native.events.filter(function (e) { return e.name === 'ShowAlertMessage'; })[0].data.message;").asString(),
              "it's \"quoted\" </script>");
    EXPECT_EQ(d.exec("return document.getElementById('alert-text').textContent;").asString(), "it's \"quoted\" </script>");
    EXPECT_EQ(d.exec("return Native.events.filter(function (e) { return e.name === 'audioProcessor.BpmDidChanged'; })[0].data;").asDouble(), 98.5);
    EXPECT_EQ(d.exec("return Native.events.filter(function (e) { return e.name === 'custom'; })[0].argc;").asInt(), 1);

    // Refusals seen from the page: another secret gets 403.
    EXPECT_EQ(d.exec("var x = new XMLHttpRequest(); x.open('GET', '/" + std::string(view->server()->secret().size(), '0') +
                     "/index.html', false); x.send(); return x.status;").asInt(), 403);

    // A path with a space is served; traversal out of the page folder is not.
    d.go(base + "a%20b/space.html");
    EXPECT_TRUE(d.waitFor("document.title === 'space'"));
    // This document never says "WebviewInited" but the view is visible already.
    for (const char* bad : {"../outside.txt", "%2e%2e/outside.txt", "a%20b/%2e%2e/%2e%2e/outside.txt", "..%2foutside.txt"}) {
      d.go(base + bad);
      ::usleep(100000);
      EXPECT_EQ(d.exec("return document.documentElement.outerHTML.indexOf('OUTSIDE-SECRET');").asInt(), -1) << bad;
    }

    // A page outside the start location has no bridge, and what it sends runs nothing.
    const uint64_t ran = view->server()->commandsRun();
    const uint64_t refused = view->server()->requestsRefused();
    d.go("data:text/html,<title>outside</title><p>x</p>");
    EXPECT_TRUE(d.waitFor("document.title === 'outside'"));
    EXPECT_EQ(d.exec("return typeof ObjCCallBack;").asString(), "undefined");
    d.exec("fetch('" + base + "__bridge/command', {method: 'POST', mode: 'no-cors', body: 'cmd=Native.WebviewInited'})"
           ".catch(function () {}); return 0;");
    // The browser may block the request itself (loopback from an opaque origin); if it gets
    // through, the server refuses it.
    ::usleep(500000);
    EXPECT_GE(view->server()->requestsRefused(), refused);
    EXPECT_EQ(view->server()->commandsRun(), ran);
  });
}

TEST_F(BrowserFixture, PageStaysHiddenUntilItSaysItIsReady) {
  pumpWhile([&] {
    Driver d(driverPath, browserPath, root.root / "profile2");
    ASSERT_TRUE(d.ok());
    d.go(view->server()->baseUrl() + "a%20b/space.html");
    ASSERT_TRUE(d.waitFor("document.title === 'space' && typeof ObjCCallBack === 'object'"));
    EXPECT_EQ(d.exec("return getComputedStyle(document.documentElement).visibility;").asString(), "hidden");
    EXPECT_EQ(d.exec("return ObjCCallBack.nativeCommand('Native.WebviewInited', '');").asString(), "null\n");
    EXPECT_TRUE(d.waitFor("getComputedStyle(document.documentElement).visibility === 'visible'"));
  });
}

TEST_F(BrowserFixture, APartThatFailsToRenderLeavesThePageShown) {
  // Answers of the wrong shape: the preset part cannot render them.
  host.handlers["RuvoPresets"] = [] {
    auto h = std::make_unique<TableHandler>();
    h->add("GetBanksList", [](NativeContext& c) {
      c.result["RuvoBanks"].append(Json::Value());
      c.result["RuvoBanks"].append(7);
    });
    h->add("GetCurrentBankAndPresetName", [](NativeContext& c) { c.result = "not an object"; });
    return h;
  };
  editor.reset();
  editor = std::make_unique<OVAudioEditor>(host, util::DebugModeManager((root.root / "none.json").string()));
  pumpFor(150);
  view = dynamic_cast<ov::webhost::PageHostWebview*>(editor->webview());
  ASSERT_NE(view, nullptr);
  pumpWhile([&] {
    Driver d(driverPath, browserPath, root.root / "profile3");
    ASSERT_TRUE(d.ok());
    d.go(view->url());
    EXPECT_TRUE(d.waitFor("getComputedStyle(document.documentElement).visibility === 'visible'"));
    EXPECT_EQ(d.exec("return document.getElementById('status').textContent;").asString(), "connected");
    EXPECT_EQ(d.exec("return document.getElementById('sigpath').textContent;").asString(), "no signal path yet");
  });
}
