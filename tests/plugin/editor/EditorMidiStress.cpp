// MIDI from the host (program changes that load presets, a controller bound to a knob, host
// automation) flows on the job worker while the message thread loads presets from the page,
// reads the MIDI map, takes and gives the focus and the page loads; then everything goes.
#include "app/AppTestSupport.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/editor/EditorTestSupport.h"
#include "plugin/editor/OVAudioEditor.h"
#include "sigpath/manager/standins/StandIns.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

// JUCE stays up until the process ends: its shutdown stops the timer thread by polling with
// sleeps, which ThreadSanitizer cannot see as a join, and static destructors would run under
// that thread. The process leaves with _Exit once the tests are done.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  new juce::ScopedJuceInitialiser_GUI;
  const int rc = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(rc);
}

TEST(EditorMidiStress, HostMidiAndPageCommandsRunTogether) {
  const char* src = std::getenv("OV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
  apptest::TempRoot root;
  setenv("OV_RESOURCES_DIR", (std::string(src) + "/resources").c_str(), 1);
  setenv("OV_PAGEHOST_HELPER", "0", 1);
  Json::Value map(Json::objectValue);
  map["enabled"] = true;
  for (int c = 1; c <= 16; ++c) map["listen_channels"].append(c);
  int pc = 5;
  for (const char* id : {"444EAE61-4A62-47F2-9888-E831A168182B", "9DE699D8-F544-4982-8718-12858F820300",
                         "4CC0FC14-263E-48C1-937A-F22709AA0C72"}) {
    Json::Value go;
    go["behavior"] = "preset.goto";
    go["preset_id"] = id;
    map["program_change"][std::to_string(pc++)].append(go);
  }
  apptest::spit(root.docs() / "OrVane" / "ZEMA_ZA2" / "midi.json", map.toStyledString());

  edtest::FakeWebview* view = nullptr;
  OVAudioEditor::setWebviewFactory([&view] {
    auto v = std::make_unique<edtest::FakeWebview>();
    view = v.get();
    return v;
  });
  auto proc = std::make_unique<OVAudioProcessor>();
  proc->prepareToPlay(48000, 256);
  std::unique_ptr<juce::AudioProcessorEditor> window(proc->createEditor());
  auto& editor = *dynamic_cast<OVAudioEditor*>(window->getChildComponent(0));
  edtest::pumpFor(150);
  ASSERT_NE(view, nullptr);
  const std::string knob = R"("effect_index": {"group": 0, "channel": 0, "index": 0}, "knob_index": 1)";
  editor.executeNativeCommand("MIDIControl.SetCcNumber", "{" + knob + R"(, "cc_number": 20})");
  editor.executeNativeCommand("MIDIControl.SetAutomationProgramNumber", "{" + knob + R"(, "program_number": 3})");

  std::atomic<bool> stop{false};
  std::thread host([&] {
    juce::AudioBuffer<float> buf(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; !stop && i < 400; ++i) {
      buf.clear();
      midi.clear();
      midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, i % 128), 0);
      if (i % 7 == 0) midi.addEvent(juce::MidiMessage::programChange(1, 5 + (i / 7) % 3), 8);
      proc->processBlock(buf, midi);
      proc->getParameters()[3]->setValueNotifyingHost(float(i % 100) / 100.f);
    }
  });
  for (int i = 0; i < 120; ++i) {
    editor.executeNativeCommand("RuvoPresets.LoadPresetByBankIdAndPresetId",
                                R"({"bank_id": )" + std::to_string(i % 3) + R"(, "preset_id": )" + std::to_string(i % 2) + "}");
    editor.executeNativeCommand("RuvoPresets.GetCurrentBankAndPresetName", "");
    editor.executeNativeCommand("MIDIControl.QueryGlobalSetting", "");
    if (i % 10 == 0) editor.focusGained(juce::Component::focusChangedDirectly);
    if (i % 10 == 5) editor.focusLost(juce::Component::focusChangedDirectly);
    if (i == 60) editor.onPageLoaded(view, view->url);  // behaviours hand their events to the page from here
    edtest::pumpFor(2);
  }
  stop = true;
  host.join();
  EXPECT_TRUE(editor.notifyThreadRunning());
  window.reset();
  proc.reset();
  OVAudioEditor::setWebviewFactory({});
  unsetenv("OV_PAGEHOST_HELPER");
}
