// The real processor's createEditor: one page editor for the processor's life, a new wrapper
// per host window around it, and the editor goes with the processor.
#include "app/AppTestSupport.h"
#include "platform/webhost/PageHostWebview.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/editor/BrowserDriver.h"
#include "plugin/editor/EditorTestSupport.h"
#include "plugin/editor/OVAudioEditor.h"
#include "presets/RuvoSigPathModel.h"
#include "sigpath/manager/standins/StandIns.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {
class JuceEnv : public ::testing::Environment {
public:
  void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { init.reset(); }
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new JuceEnv);

// Factory presets of the shipped library (resources/HTML/RuvoDefaultPresets).
const char* const kStudioCrunch = "4F6AA75C-2606-4D99-A7B9-38FDF7557BC8";
const char* const kScreamerLead = "444EAE61-4A62-47F2-9888-E831A168182B";
const char* const kFlangedRock = "9DE699D8-F544-4982-8718-12858F820300";
const char* const kFuzzWall = "4CC0FC14-263E-48C1-937A-F22709AA0C72";

// A plug-in instance on an empty product root with the shipped resources, and a global MIDI map
// whose program changes 5 to 7 go to three factory presets (their bank ids are stale: the
// preset id alone finds them).
class RealProcessor : public ::testing::Test {
protected:
  void SetUp() override {
    const char* src = std::getenv("OV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    // The blocks the factory presets name.
    ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
    setenv("OV_RESOURCES_DIR", (std::string(src) + "/resources").c_str(), 1);
    setenv("OV_PAGEHOST_HELPER", "0", 1);
    Json::Value map(Json::objectValue);
    map["enabled"] = true;
    for (int c = 1; c <= 16; ++c) map["listen_channels"].append(c);
    int pc = 5;
    for (const char* id : {kScreamerLead, kFlangedRock, kFuzzWall}) {
      Json::Value go;
      go["behavior"] = "preset.goto";
      go["bank_id"] = "stale";
      go["preset_id"] = id;
      map["program_change"][std::to_string(pc++)].append(go);
    }
    apptest::spit(root.docs() / "OrVane" / "ZEMA_ZA2" / "midi.json", map.toStyledString());
    proc = std::make_unique<OVAudioProcessor>();
    proc->prepareToPlay(48000, 256);
  }
  void TearDown() override {
    proc.reset();
    unsetenv("OV_PAGEHOST_HELPER");
  }
  // A program change on channel 1 through the host's block.
  void programChange(int program) {
    juce::AudioBuffer<float> buf(2, 256);
    buf.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::programChange(1, program), 0);
    std::lock_guard<std::mutex> g(audio);
    proc->processBlock(buf, midi);
  }
  std::string currentPresetUuid() {
    auto* m = dynamic_cast<RuvoSigPathModel*>(proc->model().sigPathModel());
    if (!m) return {};
    std::lock_guard<std::recursive_mutex> g(m->mutex());
    return m->presetMenu.currentPreset ? ov::toStdString(m->presetMenu.currentPreset->uuid) : std::string();
  }
  bool waitForPreset(const std::string& uuid, int ms = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (juce::String(currentPresetUuid()).equalsIgnoreCase(juce::String(uuid))) return true;
      if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        edtest::pumpFor(10);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  OVAudioEditor& editorOf(juce::AudioProcessorEditor& wrapper) {
    return *dynamic_cast<OVAudioEditor*>(wrapper.getChildComponent(0));
  }

  apptest::TempRoot root;
  std::unique_ptr<OVAudioProcessor> proc;
  std::mutex audio;
};
}  // namespace

TEST(ProcessorEditor, WindowsWrapTheOneEditor) {
  apptest::TempRoot root;
  setenv("OV_PAGEHOST_HELPER", "0", 1);
  auto proc = std::make_unique<OVAudioProcessor>();
  std::unique_ptr<juce::AudioProcessorEditor> first(proc->createEditor());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getWidth(), OVAudioEditor::kWidth);
  EXPECT_EQ(first->getHeight(), OVAudioEditor::kHeight);
  ASSERT_EQ(first->getNumChildComponents(), 1);
  auto* editor = dynamic_cast<OVAudioEditor*>(first->getChildComponent(0));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(edtest::pumpUntil([&] { return editor->webview() != nullptr; }));  // the first tick creates the page
  IWebview* view = editor->webview();
  EXPECT_EQ(editor->executeNativeCommand("Native.CurrentSampleRate", ""),
            juce::String(double(OVAudioProcessor::currentSampleRate.load()), 1).toStdString() + "\n");
  first.reset();  // closing the window deletes only the wrapper
  std::unique_ptr<juce::AudioProcessorEditor> second(proc->createEditor());
  ASSERT_EQ(second->getNumChildComponents(), 1);
  EXPECT_EQ(second->getChildComponent(0), editor);
  EXPECT_EQ(editor->webview(), view);  // the same page, not reloaded
  second.reset();
  proc.reset();  // the editor goes with the processor
  unsetenv("OV_PAGEHOST_HELPER");
}

TEST_F(RealProcessor, MidiPresetGotoLoadsWithoutAnEditorAndBeforeThePageLoaded) {
  ASSERT_TRUE(waitForPreset(kStudioCrunch)) << currentPresetUuid();
  programChange(5);  // no editor: the behaviour loads the preset itself
  EXPECT_TRUE(waitForPreset(kScreamerLead)) << currentPresetUuid();
  std::unique_ptr<juce::AudioProcessorEditor> window(proc->createEditor());
  OVAudioEditor& editor = editorOf(*window);
  // The first tick creates the page host; no page has loaded.
  ASSERT_TRUE(edtest::pumpUntil([&] { return editor.webview() != nullptr; }));
  EXPECT_FALSE(editor.acceptsPageEvents());
  programChange(6);  // an editor without a page: loaded natively, not dropped
  EXPECT_TRUE(waitForPreset(kFlangedRock)) << currentPresetUuid();
  Json::Value current;
  ASSERT_TRUE(Json::Reader().parse(editor.executeNativeCommand("RuvoPresets.GetCurrentBankAndPresetName", ""), current));
  EXPECT_EQ(current["presetName"].asString(), "Flanged Rock");
}

TEST_F(RealProcessor, MidiAndDeviceHandlersAnswerThroughTheDispatch) {
  std::unique_ptr<juce::AudioProcessorEditor> window(proc->createEditor());
  OVAudioEditor& editor = editorOf(*window);
  EXPECT_TRUE(editor.hasHandler("MIDIControl"));
  EXPECT_TRUE(editor.hasHandler("Kest"));
  EXPECT_TRUE(editor.hasHandler("Facebook"));  // the social login's sign-in window
  auto run = [&](const std::string& cmd, const std::string& param) {
    Json::Value v;
    Json::Reader().parse(editor.executeNativeCommand(cmd, param), v);
    return v;
  };
  // The map the processor loaded is the one the commands edit.
  const Json::Value global = run("MIDIControl.QueryGlobalSetting", "");
  EXPECT_TRUE(global["enabled"].asBool());
  EXPECT_EQ(global["program_change"]["5"][0]["preset_id"].asString(), kScreamerLead);
  run("MIDIControl.SelectChannel", "[3, 1, 3, 17]");
  Json::Value want(Json::arrayValue);
  want.append(1);
  want.append(3);
  EXPECT_EQ(run("MIDIControl.QueryGlobalSetting", "")["listen_channels"], want);
  // A program change on channel 2 is no longer heard.
  juce::AudioBuffer<float> buf(2, 256);
  buf.clear();
  juce::MidiBuffer midi;
  midi.addEvent(juce::MidiMessage::programChange(2, 5), 0);
  proc->processBlock(buf, midi);
  EXPECT_FALSE(waitForPreset(kScreamerLead, 300));

  // No device is plugged in here; the link answers and refuses bad values.
  EXPECT_EQ(run("Kest.GetConnectState", ""), Json::Value(false));
  EXPECT_EQ(run("Kest.ForceUseKestAudioDevice", ""), Json::Value(false));
  EXPECT_EQ(editor.executeNativeCommand("Kest.SetInputGain", "\"x\""), "null\n");
  EXPECT_EQ(editor.executeNativeCommand("Kest.NoSuch", ""), "null\n");
}

// The page of the real processor in headless Chromium: the preset list comes from the preset
// library's handler, a click loads a preset, and MIDI "preset.goto" reaches the page, which
// loads it; the notify thread lives from page load to the editor's teardown.
TEST_F(RealProcessor, PagePresetListClickAndMidiPresetGoto) {
  const std::string driverPath = edtest::firstExisting({"/usr/bin/chromedriver", "/usr/lib/chromium/chromedriver"});
  const std::string browserPath = edtest::firstExisting({"/usr/lib/chromium/chromium", "/usr/bin/chromium"});
  if (driverPath.empty() || browserPath.empty()) GTEST_SKIP() << "chromium or chromedriver missing (scripts/setup.sh)";
  std::unique_ptr<juce::AudioProcessorEditor> window(proc->createEditor());
  OVAudioEditor& editor = editorOf(*window);
  ASSERT_TRUE(edtest::pumpUntil([&] { return editor.webview() != nullptr; }));
  auto* view = dynamic_cast<ov::webhost::PageHostWebview*>(editor.webview());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(editor.notifyThreadRunning());
  edtest::pumpWhile([&] {
    edtest::Driver d(driverPath, browserPath, root.root / "profile");
    ASSERT_TRUE(d.ok()) << "no browser session";
    d.go(view->url());
    ASSERT_TRUE(d.waitFor("getComputedStyle(document.documentElement).visibility === 'visible'"));
    EXPECT_TRUE(edtest::pollFor([&] { return editor.pageLoaded(); }));
    EXPECT_TRUE(editor.notifyThreadRunning());
    EXPECT_TRUE(editor.acceptsPageEvents());

    // The three factory banks, the current one chosen, its presets listed, the current marked.
    ASSERT_TRUE(d.waitFor("document.querySelectorAll('#presets li').length === 3"));
    EXPECT_EQ(d.exec("return Array.prototype.map.call(document.querySelectorAll('#banks option'), "
                     "function (o) { return o.textContent; }).join('|');").asString(),
              "Factory Clean|Factory Drive|Factory Ambient");
    EXPECT_EQ(d.exec("return Array.prototype.map.call(document.querySelectorAll('#presets li'), "
                     "function (o) { return o.textContent; }).join('|');").asString(),
              "Studio Crunch|Glass Clean|Jangle");
    EXPECT_EQ(d.exec("return document.querySelector('#presets li.current').textContent;").asString(), "Studio Crunch");

    // Another bank, then a click on its second preset.
    d.exec("var s = document.getElementById('banks'); s.value = '1'; s.onchange(); return 0;");
    EXPECT_EQ(d.exec("return document.querySelectorAll('#presets li')[1].textContent;").asString(), "Flanged Rock");
    d.exec("document.querySelectorAll('#presets li')[1].click(); return 0;");
    EXPECT_TRUE(waitForPreset(kFlangedRock)) << currentPresetUuid();
    EXPECT_TRUE(d.waitFor("document.querySelector('#presets li.current') && "
                          "document.querySelector('#presets li.current').textContent === 'Flanged Rock'"));

    // MIDI "preset.goto" with the page loaded: the page gets the event and loads the preset.
    programChange(7);
    EXPECT_TRUE(waitForPreset(kFuzzWall)) << currentPresetUuid();
    EXPECT_TRUE(d.waitFor("Native.events.some(function (e) { return e.name === 'MIDIControlTriggered' && "
                          "e.data.behavior === 'preset.goto'; })"));
    EXPECT_TRUE(d.waitFor("document.querySelector('#presets li.current') && "
                          "document.querySelector('#presets li.current').textContent === 'Fuzz Wall'"));
  });
  window.reset();
  const auto t0 = std::chrono::steady_clock::now();
  proc.reset();  // the notify thread stops before the page host goes
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// MIDI learn through the real MIDI processor: the first controller of the window reaches the
// page and closes the window; events of behaviours reach the page once it has loaded.
TEST_F(RealProcessor, MidiLearnAndBehaviourEventsReachThePage) {
  edtest::FakeWebview* view = nullptr;
  OVAudioEditor::setWebviewFactory([&view] {
    auto v = std::make_unique<edtest::FakeWebview>();
    view = v.get();
    return v;
  });
  std::unique_ptr<juce::AudioProcessorEditor> window(proc->createEditor());
  OVAudioEditor& editor = editorOf(*window);
  ASSERT_TRUE(edtest::pumpUntil([&] { return view != nullptr; }));  // the first tick creates the page
  editor.onPageLoaded(view, view->url);
  EXPECT_TRUE(editor.notifyThreadRunning());
  auto block = [&](const juce::MidiMessage& m) {
    juce::AudioBuffer<float> buf(2, 256);
    buf.clear();
    juce::MidiBuffer midi;
    midi.addEvent(m, 0);
    proc->processBlock(buf, midi);
  };
  auto waitForScript = [&](const std::string& part) {
    return edtest::pumpUntil([&] {
      for (const auto& s : view->taken())
        if (s.find(part) != std::string::npos) return true;
      return false;
    });
  };
  editor.executeNativeCommand("MIDIControl.StartMIDILearn", "");
  block(juce::MidiMessage::controllerEvent(1, 74, 10));
  EXPECT_TRUE(waitForScript("Native.onNativeNotify(\"MIDIControl.MIDILearnReceived\", 74)"));
  // The window is closed: a program change acts again, and with the page loaded the page is
  // told to load the preset.
  block(juce::MidiMessage::programChange(1, 5));
  EXPECT_TRUE(waitForScript("\"MIDIControlTriggered\",{ behavior: \"preset.goto\""));
  EXPECT_TRUE(waitForScript(kScreamerLead));

  // A controller and a host automation slot bound to a knob of the first effect: the knob's
  // changes reach the page.
  auto panelEvents = [&] {
    int n = 0;
    for (const auto& s : view->taken()) n += s.find("audioProcessor.panelParamChanged") != std::string::npos;
    return n;
  };
  const std::string first = R"("effect_index": {"group": 0, "channel": 0, "index": 0}, "knob_index": 1)";
  editor.executeNativeCommand("MIDIControl.SetCcNumber", "{" + first + R"(, "cc_number": 20})");
  ASSERT_EQ(editor.executeNativeCommand("MIDIControl.SetAutomationProgramNumber", "{" + first + R"(, "program_number": 3})"),
            "true\n");
  const int before = panelEvents();
  block(juce::MidiMessage::controllerEvent(1, 20, 100));
  edtest::pumpUntil([&] { return panelEvents() != before; });
  EXPECT_GT(panelEvents(), before);
  const int afterCc = panelEvents();
  proc->getParameters()[3]->setValueNotifyingHost(0.25f);
  edtest::pumpUntil([&] { return panelEvents() != afterCc; });
  EXPECT_GT(panelEvents(), afterCc);
  window.reset();
  proc.reset();
  OVAudioEditor::setWebviewFactory({});
}

// The MIDI map follows the file between instances: a map changed on disk is read again when the
// editor gains the focus (and the page closes its settings), a map changed here is written when
// it loses the focus, and an unchanged one is neither read nor written.
TEST_F(RealProcessor, MidiMapIsReloadedAtFocusAndSavedWhenFocusIsLost) {
  edtest::FakeWebview* view = nullptr;
  OVAudioEditor::setWebviewFactory([&view] {
    auto v = std::make_unique<edtest::FakeWebview>();
    view = v.get();
    return v;
  });
  std::unique_ptr<juce::AudioProcessorEditor> window(proc->createEditor());
  OVAudioEditor& editor = editorOf(*window);
  ASSERT_TRUE(edtest::pumpUntil([&] { return view != nullptr; }));  // the first tick creates the page
  auto closes = [&] {
    int n = 0;
    for (const auto& s : view->taken()) n += s == "Native.onNativeNotify(\"closeSetting\")";
    return n;
  };
  auto query = [&] {
    Json::Value v;
    Json::Reader().parse(editor.executeNativeCommand("MIDIControl.QueryGlobalSetting", ""), v);
    return v;
  };
  const fs::path file = root.docs() / "OrVane" / "ZEMA_ZA2" / "midi.json";
  editor.focusGained(juce::Component::focusChangedDirectly);
  EXPECT_EQ(closes(), 0);
  const std::string written = apptest::slurp(file);
  editor.focusLost(juce::Component::focusChangedDirectly);
  EXPECT_EQ(apptest::slurp(file), written);  // nothing changed: not written

  // Another instance rewrote the file.
  Json::Value other = query();
  other["listen_channels"] = Json::Value(Json::arrayValue);
  other["listen_channels"].append(9);
  apptest::spit(file, other.toStyledString());
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
  editor.focusGained(juce::Component::focusChangedDirectly);
  EXPECT_EQ(closes(), 1);
  EXPECT_EQ(query()["listen_channels"], other["listen_channels"]);

  // Changed here: written when the focus goes, and not read back at the next focus.
  editor.executeNativeCommand("MIDIControl.SelectChannel", "[4]");
  editor.focusLost(juce::Component::focusChangedDirectly);
  Json::Value saved;
  ASSERT_TRUE(Json::Reader().parse(apptest::slurp(file), saved));
  EXPECT_EQ(saved["listen_channels"], query()["listen_channels"]);
  EXPECT_EQ(saved["listen_channels"][0].asInt(), 4);
  editor.focusGained(juce::Component::focusChangedDirectly);
  EXPECT_EQ(closes(), 1);
  window.reset();
  proc.reset();
  OVAudioEditor::setWebviewFactory({});
}
