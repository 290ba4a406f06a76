// A new plug-in instance on an empty product root loads the factory library and the default
// factory preset, plays it, and keeps it in the host state.
#include "app/AppTestSupport.h"
#include "app/ProductHelper.h"
#include "plugin/OVAudioProcessor.h"
#include "presets/RuvoSigPathModel.h"
#include "sigpath/manager/standins/StandIns.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

TEST(PluginInstance, LoadsTheDefaultFactoryPreset) {
  const char* src = std::getenv("OV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
  // Declared before the processor, and the processor lives in an inner block, so JUCE's message
  // system and the temporary root outlast it.
  juce::ScopedJuceInitialiser_GUI gui;
  apptest::TempRoot root;
  // Has to be set before the processor is constructed, because the state read right after
  // construction already names the factory preset.
  setenv("OV_RESOURCES_DIR", (std::string(src) + "/resources").c_str(), 1);
  {
    OVAudioProcessor proc;
    juce::MemoryBlock state;
    proc.getStateInformation(state);
    Json::Value doc;
    ASSERT_TRUE(ProductHelper::readJsonString(std::string(static_cast<const char*>(state.getData())), doc));
    const Json::Value& live = doc["appModel"]["project"]["ruvoSigPath"];
    EXPECT_EQ(live["currentPresetUuid"].asString(), RuvoSigPathModel::DEFAULT_PRESET_UUID);
    EXPECT_EQ(live["currentPresetName"].asString(), "Studio Crunch");
    EXPECT_TRUE(fs::exists(root.docs() / "OrVane" / "ZEMA_ZA2" / "GlobalPresets" / "bank.json"));

    proc.prepareToPlay(48000, 256);
    juce::AudioBuffer<float> buf(2, 256);
    juce::MidiBuffer midi;
    double energy = 0;
    // 200 blocks of 256 samples are 51200 per channel, about 1.07 seconds at 48 kHz. The sine's
    // phase runs on b * 256 + i, so it continues across block borders without clicks.
    for (int b = 0; b < 200; ++b) {
      for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 2; ++c) buf.setSample(c, i, float(0.1 * std::sin(2.0 * M_PI * 220.0 * (b * 256 + i) / 48000.0)));
      proc.processBlock(buf, midi);
      for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::isfinite(buf.getSample(0, i)));
        // Energy counts from block 101 on, about 0.54 seconds in, so a start-up transient alone
        // cannot pass the test.
        if (b > 100) energy += double(buf.getSample(0, i)) * buf.getSample(0, i);
      }
    }
    EXPECT_GT(energy, 0.0);
  }
}
