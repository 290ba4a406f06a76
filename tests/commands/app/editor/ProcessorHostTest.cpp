// The application commands on the real processor: tempo, tuner, output mute, channels and icons
// reach the processor's engine and models.
#include "app/AppTestSupport.h"
#include "plugin/ManagerEngine.h"
#include "sigpath/manager/AudioProcessorManager.h"
#include "sigpath/manager/standins/StandIns.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/editor/EditorTestSupport.h"
#include "plugin/editor/OVAudioEditor.h"
#include "commands/app/Settings.h"
#include "presets/CloudHttp.h"
#include "presets/RuvoSigPathModel.h"

#include <gtest/gtest.h>

namespace {
class JuceEnv : public ::testing::Environment {
public:
  void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { init.reset(); }
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new JuceEnv);

Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}
}  // namespace

TEST(ProcessorAppHost, CommandsReachTheEngineAndTheModels) {
  ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
  apptest::TempRoot root;
  setenv("OV_PAGEHOST_HELPER", "0", 1);
  auto proc = std::make_unique<OVAudioProcessor>();
  auto* engine = dynamic_cast<ov::plugin::ManagerEngine*>(&proc->engine());
  ASSERT_NE(engine, nullptr) << "the processor runs the audio-processor manager";
  std::unique_ptr<juce::AudioProcessorEditor> window(proc->createEditor());
  ASSERT_NE(window, nullptr);
  auto* editor = dynamic_cast<OVAudioEditor*>(window->getChildComponent(0));
  ASSERT_NE(editor, nullptr);
  auto run = [&](const std::string& cmd, const std::string& params = "{}") {
    return parse(editor->executeNativeCommand("AudioProcessorManager." + cmd, params));
  };

  // Tempo with the global flag clear: the preset keeps 20, the engine runs at its floor of 40.
  run("SetCurrentBpmStatus", R"({"isGlobal": false})");
  EXPECT_EQ(run("GetCurrentBpmStatus"), Json::Value(false));
  run("SetBpm", R"({"bpm": 20})");
  EXPECT_DOUBLE_EQ(run("GetBpm").asDouble(), 20.0);
  EXPECT_DOUBLE_EQ(proc->model().presetBpm(), 20.0);
  EXPECT_DOUBLE_EQ(engine->getBpm(), 40.0);
  // A preset that brings its own tempo drives the engine while the flag is clear.
  auto* live = dynamic_cast<RuvoSigPathModel*>(proc->model().sigPathModel());
  ASSERT_NE(live, nullptr);
  live->setBpm(90.f);
  EXPECT_DOUBLE_EQ(engine->getBpm(), 90.0);
  EXPECT_DOUBLE_EQ(run("GetBpm").asDouble(), 90.0);
  run("SetBpm", R"({"bpm": 20})");
  // With the flag set the global tempo moves and the preset's stays.
  run("SetCurrentBpmStatus", R"({"isGlobal": true})");
  run("SetBpm", R"({"bpm": 133})");
  EXPECT_DOUBLE_EQ(proc->bpm(), 133.0);
  EXPECT_DOUBLE_EQ(proc->model().presetBpm(), 20.0);
  EXPECT_DOUBLE_EQ(engine->getBpm(), 133.0);
  live->setBpm(100.f);
  EXPECT_DOUBLE_EQ(engine->getBpm(), 133.0);

  // Tuner and output.
  EXPECT_EQ(run("isTunerOn"), Json::Value(false));
  run("tunerOn");
  EXPECT_EQ(run("isTunerOn"), Json::Value(true));
  EXPECT_TRUE(engine->manager().isTunerOn());
  EXPECT_EQ(run("tunerGetMuteStatus"), Json::Value(true));
  run("tunerToggleMuteOutput");
  EXPECT_EQ(run("tunerGetMuteStatus"), Json::Value(false));
  EXPECT_TRUE(run("tunerGetCent").isDouble());
  EXPECT_TRUE(run("tunerGetKey").isString());
  run("tunerOff");
  EXPECT_FALSE(engine->manager().isTunerOn());
  EXPECT_EQ(run("ChannelNum").asInt(), engine->manager().getChannelNum());
  run("SetOutputMuteState", R"({"enable": true})");
  EXPECT_TRUE(engine->getMuteState());
  run("SetOutputMuteState", R"({"enable": false})");
  EXPECT_FALSE(engine->getMuteState());

  // Icons and amp folders: a first-generation amp with its picture.
  const auto folder = root.docs() / "Zema" / "GlobalPresets" / "A1";
  apptest::spit(folder / "icon.png", "PNG");
  EXPECT_EQ(run("pathOfAmp", R"({"id": "A1"})").asString(), folder.string());
  EXPECT_EQ(run("DataUrlOfAmpIcon", R"({"ampType": "ZemaAmp1", "id": "A1"})").asString(),
            "data:image/png;base64," + juce::Base64::toBase64("PNG").toStdString());
  EXPECT_EQ(run("DataUrlOfAmpIcon", R"({"ampType": "ZemaAmp2", "id": "nothing"})").asString(), "");
  EXPECT_EQ(run("DataUrlOfZemaPedalIcon", R"({"id": "nothing"})").asString(), "");

  window.reset();
  proc.reset();
  unsetenv("OV_PAGEHOST_HELPER");
}

// The server the user chose in the settings holds from the processor's start, for the preset
// cloud exchange as well; the mapping is exact ("staging" is production).
TEST(ProcessorAppHost, TheStoredServerModeIsAppliedAtStartUp) {
  ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
  struct Case {
    const char* value;
    ov::PaymentMode mode;
  } cases[] = {{"Staging", ov::Staging}, {"Test", ov::Test}, {"staging", ov::Production}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    apptest::TempRoot root;
    ov::commands::Services::setMode(ov::Production);
    Json::Value settings;
    settings["Dev Settings.Server"] = c.value;
    apptest::spit(ov::commands::Services::userSettingsFile(), settings.toStyledString());
    auto proc = std::make_unique<OVAudioProcessor>();
    EXPECT_EQ(ov::commands::Services::mode(), c.mode);
    EXPECT_EQ(ov::cloud::apiBase(), ov::ServerUrls::apiBase(c.mode));
    proc.reset();
  }
  ov::commands::Services::setMode(ov::Production);
}
