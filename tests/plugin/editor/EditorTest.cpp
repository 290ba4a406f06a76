// The editor without a window: registry, dispatch and built-ins, events to the page, page
// loading on the first tick, wrapper, teardown and the diagnostic pipe.
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "app/AppTestSupport.h"
#include "app/DebugMode.h"
#include "app/Log.h"
#include "app/PipeServer.h"
#include "plugin/editor/EditorTestSupport.h"
#include "plugin/editor/OVAudioEditor.h"
#include "plugin/editor/RefusedCommands.h"

namespace fs = std::filesystem;
using namespace edtest;

namespace {

// JUCE is brought up once before the first test and taken down after the last, so the tests share
// one message manager.
class JuceEnv : public ::testing::Environment {
public:
  void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { init.reset(); }
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
// Registration happens during static initialisation, before the tests start. googletest takes
// ownership of the object and deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new JuceEnv);

// Lines that reached the log while it lives (every level enabled).
struct LogLines {
  apptest::MaskGuard mask{0x7f};
  apptest::CaptureLogger cap;
  // Hands out a copy made under the logger's lock, so callers can search it while other threads go
  // on logging.
  std::vector<std::string> all() {
    const juce::ScopedLock g(cap.lock);
    return cap.lines;
  }
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  int count(const std::string& needle) {
    int n = 0;
    for (const auto& l : all()) n += l.find(needle) != std::string::npos;
    return n;
  }
  // Tag and text must be in the same line; an error tag in one line and the text in another do not
  // match.
  bool has(const std::string& tag, const std::string& text) {
    for (const auto& l : all())
      if (l.find(tag) != std::string::npos && l.find(text) != std::string::npos) return true;
    return false;
  }
  void clear() {
    const juce::ScopedLock g(cap.lock);
    cap.lines.clear();
  }
};

// Installs a factory that hands the editor a fake view and keeps a plain pointer to it. The editor
// owns the view, so the pointer is good only while the editor lives. The factory is static and
// captures this fixture, so TearDown must clear it, after the editor has gone.
struct EditorFixture : ::testing::Test {
  void SetUp() override {
    OVAudioEditor::setWebviewFactory([this] {
      auto v = std::make_unique<FakeWebview>();
      view = v.get();
      return v;
    });
  }
  void TearDown() override {
    editor.reset();
    OVAudioEditor::setWebviewFactory({});
  }
  // Points the editor at a debug file that no test here writes. The pipe tests use makeFromDocs()
  // instead, which leaves the editor to find debug.json in the documents folder.
  void make() { editor = std::make_unique<OVAudioEditor>(host, util::DebugModeManager((root.root / "none.json").string())); }
  // Calls the timer's work directly, so a test gets the effect of a tick without running the
  // message loop.
  void tick() { editor->timerCallback(); }
  std::string run(const std::string& cmd, const std::string& param = "") { return editor->executeNativeCommand(cmd, param); }

  apptest::TempRoot root;
  FakeHost host;
  FakeWebview* view = nullptr;
  std::unique_ptr<OVAudioEditor> editor;
};

}  // namespace

// Of the 14 known keys, only those the host has a handler for are registered, plus Native, which
// needs none from the host. The handler is in place before make(), and the registry is checked
// without a tick in between.
TEST_F(EditorFixture, RegistryHoldsTheKeysThatHaveHandlers) {
  host.handlers["RuvoSigPath"] = [] {
    auto h = std::make_unique<TableHandler>();
    // Echoes what it was given, so the reply shows both the split of the name and the parsed
    // parameters: RuvoSigPath.GetFx with index "3" gives fx:GetFx:3.
    h->add("GetFx", [](NativeContext& c) { c.result = "fx:" + c.command + ":" + c.params["index"].asString(); });
    h->add("Throw", [](NativeContext&) { throw std::runtime_error("boom"); });
    h->add("ThrowOther", [](NativeContext&) { throw 42; });
    return h;
  };
  make();
  const auto& keys = OVAudioEditor::handlerKeys();
  EXPECT_EQ(keys.size(), 14u);
  // A set drops duplicates, so the same size means that no key is listed twice.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 14u);
  EXPECT_EQ(editor->registeredKeys(), (std::vector<std::string>{"Native", "RuvoSigPath"}));
  EXPECT_EQ(editor->getWidth(), 860);
  EXPECT_EQ(editor->getHeight(), 650);

  LogLines log;
  // Replies are JSON text ended by a newline, which is why a string result comes back inside
  // quotes.
  EXPECT_EQ(run("RuvoSigPath.GetFx", "{\"index\": \"3\"}"), "\"fx:GetFx:3\"\n");
  // A handler that throws gives null and a log line; the process lives.
  EXPECT_EQ(run("RuvoSigPath.Throw"), "null\n");
  // An int is not a std::exception, so a handler for that type alone would let this one through.
  EXPECT_EQ(run("RuvoSigPath.ThrowOther"), "null\n");
  EXPECT_TRUE(log.has("[ERR]", "cmd failed. RuvoSigPath.Throw: boom"));
  // Text that is not UTF-8, as a value or as a key, is refused before any handler sees it.
  for (const char* param : {"{\"index\": \"3\xf4\"}", "{\"index\": [\"\xc3\"]}", "{\"\xff\": 1, \"index\": \"3\"}"}) {
    // Cleared for each case, so that the log line of an earlier refusal cannot satisfy the check
    // below. The bad byte sits in a plain value, inside an array and in a member name, so the
    // check has to look at nested values and at keys too.
    log.clear();
    EXPECT_EQ(run("RuvoSigPath.GetFx", param), "null\n") << param;
    EXPECT_TRUE(log.has("[ERR]", "cmd refused, its parameters hold text that is not UTF-8. cmd = RuvoSigPath.GetFx"));
  }
  // The bytes c3 a9 are valid UTF-8 for U+00E9, so the handler runs. The reply writes the
  // character as an escape and stays plain ASCII.
  EXPECT_EQ(run("RuvoSigPath.GetFx", "{\"index\": \"caf\xc3\xa9\"}"), "\"fx:GetFx:caf\\u00e9\"\n");
  // A key that no subsystem serves yet is not registered: built-ins, then "un-handle".
  EXPECT_EQ(run("RuvoPresets.GetBanksList"), "null\n");
  EXPECT_TRUE(log.has("[ERR]", "un-handle cmd = RuvoPresets.GetBanksList"));
}

// Runs before any tick, so there is no view, and ReloadWebView must still answer. Every row of the
// table replies null; what tells the paths apart is the log. A known key with an unknown command
// gives "cmd not found", while a name that leads to no handler gives "un-handle".
TEST_F(EditorFixture, DispatchAndBuiltIns) {
  make();
  LogLines log;
  struct Case {
    std::string cmd, param, reply;
    std::vector<std::pair<std::string, std::string>> logged;  // tag, text
    std::vector<std::string> absent;
  };
  // Console.Log takes its tag from the type: the two JS types have tags of their own, a missing or
  // null type falls back to the plain log, and an unknown string logs nothing. It must also stay
  // out of the "!!! cmd" trace, as the first and last of its rows check. The name ".DSP" has an
  // empty key, so it does not reach DSP.
  const std::vector<Case> cases = {
      {"Native.NoSuch", "", "null\n", {{"[ERR]", "cmd not found. NoSuch"}, {"[CMD]", "!!! cmd = Native.NoSuch"}}, {"un-handle"}},
      {"", "", "null\n", {{"[ERR]", "un-handle cmd = "}}, {}},
      {"NoDot", "", "null\n", {{"[ERR]", "un-handle cmd = NoDot"}}, {}},
      {".DSP", "", "null\n", {{"[ERR]", "un-handle cmd = .DSP"}}, {}},
      {"Standalone.IsInputValid", "", "null\n", {{"[ERR]", "un-handle cmd = Standalone.IsInputValid"}}, {"!!! cmd"}},
      {"Console.Log", "{\"type\":\"JS_OV_ERR\",\"message\":\"x-err\"}", "null\n", {{"[JSERR]", "x-err"}}, {"!!! cmd"}},
      {"Console.Log", "{\"type\":\"JS_OV_LOG\",\"message\":\"x-log\"}", "null\n", {{"[JSLOG]", "x-log"}}, {}},
      {"Console.Log", "{\"type\":\"other\",\"message\":\"x-other\"}", "null\n", {}, {"x-other"}},
      {"Console.Log", "{\"message\":\"x-none\"}", "null\n", {{"[LOG]", "x-none"}}, {}},
      {"Console.Log", "{\"type\":null,\"message\":\"x-null\"}", "null\n", {{"[LOG]", "x-null"}}, {}},
      {"Console.Log", "not json", "null\n", {}, {"!!! cmd"}},
      {"Event.forwardJSKeycode", "{\"keycode\":32}", "null\n", {}, {"un-handle"}},
      {"ReloadWebView", "", "null\n", {}, {"un-handle"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.param);
    // Each row must find its own lines, and the absent texts must not be left over from the row
    // before.
    log.clear();
    EXPECT_EQ(run(c.cmd, c.param), c.reply);
    for (const auto& [tag, text] : c.logged) EXPECT_TRUE(log.has(tag, text)) << tag << " " << text;
    for (const auto& a : c.absent) EXPECT_EQ(log.count(a), 0) << a;
  }
  // "DSP.getInfo": exactly four keys.
  Json::Value info;
  ASSERT_TRUE(Json::Reader().parse(run("DSP.getInfo"), info));
  EXPECT_EQ(info.getMemberNames(), (std::vector<std::string>{"date", "revision", "run_mode", "time"}));
  EXPECT_EQ(info["run_mode"].asString(), "plugin");
  EXPECT_FALSE(info["date"].asString().empty());
  // Output levels: silence reads -72 clamped, minus 12; a stereo bus is not mono.
  Json::Value out;
  ASSERT_TRUE(Json::Reader().parse(run("OutputStage.GetMaxVolumeValue"), out));
  EXPECT_EQ(out["left"].asDouble(), -84.0);
  EXPECT_EQ(out["right"].asDouble(), -84.0);
  EXPECT_FALSE(out["isMono"].asBool());
  // Native commands.
  EXPECT_EQ(run("Native.CurrentSampleRate"), "48000.0\n");
  EXPECT_EQ(run("Native.Is64bitCpuArch"), "true\n");
  EXPECT_EQ(run("Native.Open", "{\"url\":\"file:///etc/passwd\"}"), "false\n");
  EXPECT_EQ(run("Native.Open", "{\"url\":\"javascript:alert(1)\"}"), "false\n");
}

// Follows the view from nothing to shown: the editor starts without one, the first timer tick
// creates it hidden and gives it the start page, and only the page's own command makes it visible.
// Later ticks keep the same view and just repaint it.
TEST_F(EditorFixture, FirstTickCreatesTheHiddenViewLaterTicksRepaint) {
  make();
  EXPECT_EQ(editor->webview(), nullptr);
  editor->notifyWebview("early", Json::Value(1));  // no view yet: nothing to send to
  ASSERT_TRUE(pumpUntil([&] { return view != nullptr; }));  // the 50 ms timer fires on the message thread
  EXPECT_EQ(view->created, 1);
  EXPECT_EQ(view->del, editor.get());
  EXPECT_FALSE(view->visible);
  EXPECT_EQ(view->url.rfind("file://", 0), 0u);
  EXPECT_NE(view->url.find("/HTML/index.html"), std::string::npos);
  // The "early" event was dropped, not kept: the new view has been sent no script.
  EXPECT_TRUE(view->taken().empty());
  tick();
  EXPECT_EQ(view->created, 1);
  EXPECT_EQ(view->repaints, 1);
  // The page shows itself once ready.
  run("Native.WebviewInited");
  EXPECT_TRUE(view->visible);
  run("ReloadWebView");
  EXPECT_EQ(view->reloads, 1);
  // The view follows the size of the editor.
  editor->setSize(900, 700);
  EXPECT_EQ(view->width, 900);
  // The command number is passed on to the view unchanged.
  editor->handleCommandMessage(0x1004);
  EXPECT_EQ(view->commands, (std::vector<int>{0x1004}));
}

TEST_F(EditorFixture, EventsToThePage) {
  make();
  tick();
  ASSERT_NE(view, nullptr);
  Json::Value arr1(Json::arrayValue);
  arr1.append(1);
  // Null, an empty object and an empty array count as no data, and the argument is left out.
  // Values that are merely false in script, such as 0, false and the empty string, are still sent,
  // so the test for "no data" must not be a test for truth.
  const std::vector<std::pair<Json::Value, std::string>> cases = {
      {Json::Value(), "Native.onNativeNotify(\"ev\")"},
      {Json::Value(Json::objectValue), "Native.onNativeNotify(\"ev\")"},
      {Json::Value(Json::arrayValue), "Native.onNativeNotify(\"ev\")"},
      {Json::Value(0), "Native.onNativeNotify(\"ev\",0)"},
      {Json::Value(false), "Native.onNativeNotify(\"ev\",false)"},
      {Json::Value(""), "Native.onNativeNotify(\"ev\",\"\")"},
      {arr1, "Native.onNativeNotify(\"ev\",[1])"},
  };
  for (const auto& [v, want] : cases) editor->notifyWebview("ev", v);
  editor->notifyBpmChanged(120.f);
  editor->notifyBpmChanged(98.5f);
  editor->notifyWebview("it's \"x\"", Json::Value());
  editor->resolvePromise("p'1", "{\"a\":1}");
  editor->resolvePromise("p2", "not json");
  const auto s = view->taken();
  // Seven table cases and the five calls after them make twelve scripts in the order of the calls,
  // so the single ones start at index 7.
  ASSERT_EQ(s.size(), cases.size() + 5);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(s[i], cases[i].second);
  // A whole tempo is written without a fraction, while 98.5 keeps its own.
  EXPECT_EQ(s[7], "Native.onNativeNotify(\"audioProcessor.BpmDidChanged\",120)");
  EXPECT_EQ(s[8], "Native.onNativeNotify(\"audioProcessor.BpmDidChanged\",98.5)");
  // Names are put inside double quotes, so a double quote in the name has to be escaped and an
  // apostrophe does not.
  EXPECT_EQ(s[9], "Native.onNativeNotify(\"it's \\\"x\\\"\")");
  // A promise result that parses as JSON goes in as a value; other text goes in as a quoted
  // string, so the script stays valid either way.
  EXPECT_EQ(s[10], "Native.resolve(\"p'1\", {\"a\":1})");
  EXPECT_EQ(s[11], "Native.resolve(\"p2\", \"not json\")");
}

// Covers two routes to the page. A learned controller is reported at once and needs only a view,
// while queued messages and parameter changes need a loaded page and leave through the notify
// thread.
TEST_F(EditorFixture, MidiLearnAndQueuedMessagesWaitForThePage) {
  make();
  // The editor installs both callbacks in the host when it is constructed; the test calls them as
  // the host would.
  ASSERT_TRUE(host.learn && host.notify);
  host.learn(juce::MidiMessage::controllerEvent(1, 74, 10));  // no view: only ends learning
  EXPECT_EQ(host.learnEnded, 1);
  tick();
  host.learn(juce::MidiMessage::controllerEvent(1, 74, 10));
  EXPECT_EQ(host.learnEnded, 2);
  // The page is told the controller number, 74, and not its value, 10.
  EXPECT_EQ(view->taken().back(), "Native.onNativeNotify(\"MIDIControl.MIDILearnReceived\", 74)");

  auto msg = [](const std::string& name) { return ov::midi::OVMessageFactory::createMessage(name, Json::Value()); };
  EXPECT_FALSE(editor->acceptsPageEvents());
  editor->insertMessage(msg("before load"));
  host.notify(7, 64);  // applied, not reported
  EXPECT_EQ(host.midiApplied, 1);
  editor->onPageLoaded(view, "x");
  EXPECT_TRUE(editor->pageLoaded());
  // The page's load starts the notify thread.
  EXPECT_TRUE(editor->notifyThreadRunning());
  EXPECT_TRUE(editor->acceptsPageEvents());
  editor->insertMessage(msg("after load"));
  host.notify(7, 127);
  // The notify thread sends the queued message no later than the parameter change.
  std::vector<std::string> s;
  // The scripts are sent from another thread, so the test polls for the parameter change instead
  // of looking once.
  EXPECT_TRUE(pollFor([&] {
    s = view->taken();
    return std::count_if(s.begin(), s.end(), [](const std::string& x) { return x.find("panelParamChanged") != std::string::npos; }) > 0;
  }));
  // The name is searched with its quotes, so a longer name that contains it does not count.
  auto sent = [&s](const std::string& name) {
    return std::count_if(s.begin(), s.end(), [&](const std::string& x) {
      return x.rfind("Native.onNativeNotify(\"MIDIControlTriggered\"", 0) == 0 && x.find("\"" + name + "\"") != std::string::npos;
    });
  };
  // A message inserted before the load is discarded, not delivered late. In the same way the first
  // host.notify leaves no trace, which is why exactly one parameter change is counted below.
  EXPECT_EQ(sent("before load"), 0);
  EXPECT_EQ(sent("after load"), 1);
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& x) { return x.find("panelParamChanged") != std::string::npos; }), 1);
}

// A load reported while there is no view must not start the thread, as there is nothing to send
// to. Once a tick has made the view, initMessageNotifyThread() starts it even without a page load.
TEST_F(EditorFixture, NotifyThreadStartsWithThePageAndStopsAtTeardown) {
  make();
  editor->onPageLoaded(nullptr, "x");  // no web view yet: nothing starts
  EXPECT_FALSE(editor->notifyThreadRunning());
  EXPECT_FALSE(editor->acceptsPageEvents());
  tick();
  editor->initMessageNotifyThread();
  EXPECT_TRUE(editor->notifyThreadRunning());
  // A steady stream of parameter changes keeps the thread busy while the editor goes.
  for (int i = 0; i < 50; ++i) host.notify(7, i);
  // Five seconds is an upper bound on teardown: the destructor has to stop the thread while
  // changes may still be waiting, not hang on it.
  const auto t0 = std::chrono::steady_clock::now();
  editor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5000));
}

// The wrapper is the window around an editor it does not own. It takes the editor as its child,
// passes its size on, and lets go of it when destroyed, leaving the editor usable.
TEST_F(EditorFixture, WrapperComesAndGoesTheEditorStays) {
  make();
  LogLines log;
  // The second round shows that the same editor can be put into a new window after the first has
  // closed.
  for (int i = 0; i < 2; ++i) {
    auto w = std::make_unique<OVAudioEditorWrapper>(host.proc, *editor);
    EXPECT_EQ(w->getWidth(), 860);
    EXPECT_EQ(editor->getParentComponent(), w.get());
    w->setSize(1000, 700);
    EXPECT_EQ(editor->getWidth(), 1000);
    w.reset();
    EXPECT_EQ(editor->getParentComponent(), nullptr);
  }
  EXPECT_EQ(log.count("OVAudioEditorWrapper constructor"), 2);
  EXPECT_EQ(log.count("OVAudioEditorWrapper destructor"), 2);
  // The registry is unchanged by the windows: Native alone, since this host offers no handlers.
  EXPECT_EQ(editor->registeredKeys().size(), 1u);
  // Teardown clears what other threads call into.
  editor.reset();
  EXPECT_FALSE(host.learn);
  EXPECT_FALSE(host.notify);
}

// The expected path lies in the temporary documents folder, so the root has to exist before the
// path is asked for.
TEST(EditorPaths, SettingsFileIsInTheDocumentsFolder) {
  apptest::TempRoot root;
  EXPECT_EQ(OVAudioEditor::settingsJsonPathInDoc(), (root.docs() / "OrVane" / "ZEMA_ZA2" / "settings.json").string());
}

TEST(EditorStartUrl, OnlyFileAndLoopbackPagesGetTheBridge) {
  // The decision rests on the real host, not on a loopback name appearing somewhere in the text.
  // The name may be just the start of a longer host, the user part before an @, or a fragment
  // after a #, and each of these is turned down. A file address that names a host is turned down
  // as well, and so are other schemes, even with a loopback host.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"file:///home/u/page/index.html", true},  {"http://127.0.0.1:8080/", true},
      {"http://localhost:3000/index.html", true}, {"https://[::1]:8443/x", true},
      {"http://127.0.0.1", true},                  {"https://example.com/", false},
      {"http://127.0.0.1.evil.com/", false},       {"http://localhost@evil.com/", false},
      {"http://evil.com#127.0.0.1", false},        {"file://host/share/index.html", false},
      {"javascript:alert(1)", false},              {"data:text/html,x", false},
      {"ftp://127.0.0.1/", false},                 {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(OVAudioEditor::isAcceptableStartUrl(url), ok) << url;
}

TEST(EditorPipe, CleaningSteps) {
  using S = OVAudioEditor::OVIPCServer;
  // Text outside the braces goes, and so do line breaks, both real ones and those written as an
  // escape. Escaped quotes lose their backslash, so the result may no longer be JSON: say \"hi\"
  // ends up with bare quotes inside the string. Without an opening brace followed by a closing one
  // the result is empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"prefix {\"cmd\":\"DSP.getInfo\"}\n", "{\"cmd\":\"DSP.getInfo\"}"},
      {"{\"cmd\":\"a\\nb\"}", "{\"cmd\":\"ab\"}"},
      {"{\"cmd\":\"a\\\\nb\"}", "{\"cmd\":\"ab\"}"},  // an escaped backslash before n still reads as a line break
      {"{\"cmd\":\"say \\\"hi\\\"\"}", "{\"cmd\":\"say \"hi\"\"}"},
      {"{\n\"cmd\":\n\"x\"}", "{\"cmd\":\"x\"}"},
      {"no braces", ""},
      {"} before {", ""},
      {"{ open only", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(S::clean(in), want) << in;
}

TEST(EditorPipe, RefusedCommandTable) {
  for (const char* n : {"ResetToFactoryDefault", "AudioProcessorManager.GetAuthorizationToken",
                        "X.UpdateCumuloCredentialAsync", "X.RemoveCumuloCredential", "Facebook.Login",
                        "RuvoPresets.DeletePreset", "RuvoPresets.DeleteBank", "RuvoPresets.RemoveFromFavorByBankIdAndPresetId",
                        "RuvoPresets.ClearQuickSnap", "RuvoSigPath.RemoveModulePreset", "IRLoader.RemoveIrByUuid",
                        "IRLoader.RemoveIRLoaderCategory", "GuitarModeling.DeleteInstrument", "GuitarModeling.DeletePreset"})
    EXPECT_TRUE(ov::editor::isRefusedOutsideCommand(n)) << n;
  // Names are matched whole: RuvoPresets.DeletePreset is refused, but the same command without its
  // key, or with a letter added, is not.
  for (const char* n : {"DSP.getInfo", "", "RuvoSigPath.GetFx", "DeletePreset", "Native.Open", "RuvoPresets.DeletePresetX"})
    EXPECT_FALSE(ov::editor::isRefusedOutsideCommand(n)) << n;
}

namespace {

// Lets the debug file in the temporary documents folder decide whether the editor has a pipe.
// writeDebug() has to come before makeFromDocs(), as the tests look for the pipe right after
// construction.
struct PipeFixture : EditorFixture {
  void writeDebug(const std::string& json) { apptest::spit(root.docs() / "OrVane" / "ZEMA_ZA2" / "debug.json", json); }
  void makeFromDocs() { editor = std::make_unique<OVAudioEditor>(host); }
  // Maps each regular file under the root to its content. Comparing two of these maps shows files
  // that were added, removed or changed, but not new empty folders.
  std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> m;
    for (auto& e : fs::recursive_directory_iterator(root.root))
      if (e.is_regular_file()) m[e.path().string()] = apptest::slurp(e.path());
    return m;
  }
};

}  // namespace

// Only the JSON boolean true turns the pipe on; the string "true" counts as off, just like a
// missing file.
TEST_F(PipeFixture, NoDebugFileOrAStringTrueMeansNoPipe) {
  LogLines log;
  makeFromDocs();
  EXPECT_FALSE(editor->hasPipeServer());
  editor.reset();
  writeDebug("{\"DEBUG_IPC_SERVER_ENABLE\": \"true\"}");
  makeFromDocs();
  EXPECT_FALSE(editor->hasPipeServer());
  EXPECT_EQ(log.count("create pipe"), 0);
}

// Sends requests from a client while the message thread pumps, because that thread is the one that
// runs them; a client that waited on it without pumping would get no answer.
TEST_F(PipeFixture, PipeRunsCommandsOnTheMessageThread) {
  // The debug file lives where the documents folder of this root puts it.
  writeDebug("{\"DEBUG_IPC_SERVER_ENABLE\": true}");
  LogLines log;
  makeFromDocs();
  ASSERT_TRUE(editor->hasPipeServer());
  ASSERT_TRUE(editor->pipeListening());
  EXPECT_EQ(log.count("create pipe success."), 1);
  // Closing and reopening the window does not create a second pipe.
  { OVAudioEditorWrapper w(host.proc, *editor); }
  { OVAudioEditorWrapper w(host.proc, *editor); }
  EXPECT_EQ(log.count("create pipe success."), 1);

  // Taken after the editor is up, so files written during its start do not show as changes.
  const auto before = snapshot();
  pumpWhile([&] {
    ov::OVIPCPipeClient c(60000);  // a loaded machine may be slow to answer; the server's limit holds
    ASSERT_TRUE(c.open());
    // Every request, even a refused or unreadable one, must be answered with JSON, so the outcome
    // is read from "result". The checks are EXPECT and not ASSERT because an ASSERT returns
    // without a value, which this lambda cannot do.
    auto ask = [&](const std::string& req) {
      std::string reply;
      EXPECT_TRUE(c.request(req, reply)) << req;
      Json::Value v;
      EXPECT_TRUE(Json::Reader().parse(reply, v)) << reply;
      return v;
    };
    Json::Value info = ask("junk before {\"cmd\":\"DSP.getInfo\"} and after\n");
    EXPECT_EQ(info["result"].getMemberNames(), (std::vector<std::string>{"date", "revision", "run_mode", "time"}));
    // Cleaning strips the backslashes, the quotes inside the string then break the JSON, and the
    // parse fails. The next request parses but has no cmd, so it is dispatched with an empty name
    // and ends as "un-handle".
    EXPECT_TRUE(ask("{\"cmd\":\"say \\\"x\\\"\"}")["result"].isNull());
    EXPECT_TRUE(ask("{\"param\":{}}")["result"].isNull());
    EXPECT_TRUE(ask("no braces")["result"].isNull());
    for (const char* refused : {"ResetToFactoryDefault", "RuvoPresets.DeletePreset", "Facebook.Login",
                                "AudioProcessorManager.GetAuthorizationToken", "IRLoader.RemoveIrByUuid"})
      EXPECT_TRUE(ask(std::string("{\"cmd\":\"") + refused + "\",\"param\":{\"bankId\":\"x\"}}")["result"].isNull());
  });
  // The logged message is the cleaned text: the words around the braces and the newline are gone.
  EXPECT_TRUE(log.has("[LOG]", "OnReceived, message = {\"cmd\":\"DSP.getInfo\"}"));
  EXPECT_TRUE(log.has("[ERR]", "error, parse failed"));
  EXPECT_TRUE(log.has("[ERR]", "un-handle cmd = "));
  EXPECT_TRUE(log.has("[ERR]", "refused over the pipe: ResetToFactoryDefault"));
  // None of the requests, the refused deletions and the reset included, touched a file under the
  // root.
  EXPECT_EQ(snapshot(), before);
}

// Destroys the editor while a client's request is queued for the message thread, which is the very
// thread running the destructor. The queued request must be let go there, or both sides would wait
// for each other.
TEST_F(PipeFixture, DestroyingTheEditorReleasesAWaitingRequest) {
  writeDebug("{\"DEBUG_IPC_SERVER_ENABLE\": true}");
  makeFromDocs();
  ASSERT_TRUE(editor->pipeListening());
  LogLines log;
  std::atomic<bool> sent{false}, answered{false};
  std::string reply;
  std::thread client([&] {
    ov::OVIPCPipeClient c(5000);
    // If the connection fails, sent stays false, the poll below runs out and the test fails
    // instead of hanging.
    if (!c.open()) return;
    sent = true;
    answered = c.request("{\"cmd\":\"DSP.getInfo\"}", reply);
  });
  // The client's connect is served off the message thread; from here on the message thread
  // stays busy (it does not pump), so the request waits for it.
  const bool opened = pollFor([&] { return sent.load(); });
  const bool queued = opened && pollFor([&] { return editor->pipeWaitingRequests() > 0; });
  // A failed ASSERT returns from the test, and destroying a std::thread that is still joinable
  // ends the process. So the client is joined first when the checks below are going to fail.
  if (!queued) client.join();
  ASSERT_TRUE(opened);
  ASSERT_TRUE(queued);
  // The request has been counted as waiting but has not been run yet.
  EXPECT_EQ(log.count("OnReceived, message = {\"cmd\":\"DSP.getInfo\"}"), 0);
  const auto t0 = std::chrono::steady_clock::now();
  editor.reset();
  const auto took = std::chrono::steady_clock::now() - t0;
  client.join();
  // The limit is half of the client's own 5000 ms timeout, so passing means that the teardown did
  // not just sit until the client gave up.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST_F(PipeFixture, PipeClientToolGetsTheDspInfo) {
  const char* bin = std::getenv("OV_BINARY_DIR");
  const fs::path tool = bin ? fs::path(bin) / "tools" / "pipeclient" / "ov_pipeclient" : fs::path();
  // An unset variable leaves the path empty, so the test is skipped in that case as well as when
  // the tool is not there.
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "ov_pipeclient not built";
  writeDebug("{\"DEBUG_IPC_SERVER_ENABLE\": true}");
  makeFromDocs();
  ASSERT_TRUE(editor->pipeListening());
  std::string out;
  // Stays -1 when the tool cannot be started, so the check after the pumping fails.
  int rc = -1;
  pumpWhile([&] {
    // A generous limit: a loaded machine may be slow to start the tool and to answer.
    FILE* p = popen(("'" + tool.string() + "' --timeout 60000 DSP.getInfo 2>/dev/null").c_str(), "r");
    if (!p) return;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose gives the wait status of the shell, and 0 means a normal exit with code 0.
    rc = pclose(p);
  });
  EXPECT_EQ(rc, 0) << out;
  Json::Value v;
  ASSERT_TRUE(Json::Reader().parse(out, v)) << out;
  EXPECT_EQ(v["result"].getMemberNames(), (std::vector<std::string>{"date", "revision", "run_mode", "time"}));
}
