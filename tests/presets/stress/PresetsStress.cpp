// The preset commands on one thread while another (the processor's job worker) switches
// presets, saves and reads the host state, and sends controllers: the model's lock keeps them
// apart. Rerun under ThreadSanitizer by the test script.
#include "../PresetsTestSupport.h"
#include "commands/CommandsTestSupport.h"
#include "presets/RuvoPresetsNativeCommandHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace presetstest;

namespace {

// A chain double whose document is guarded, since the model lets callers on several threads in.
class LockedChain : public DocChain {
public:
  std::mutex m;
  bool loadPresetFromString(const std::string& text, float& bpm) override {
    std::lock_guard<std::mutex> g(m);
    return DocChain::loadPresetFromString(text, bpm);
  }
  std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const override {
    std::lock_guard<std::mutex> g(const_cast<std::mutex&>(m));
    return DocChain::SerializeToString(name, version, bpm);
  }
};

}  // namespace

TEST(PresetsStress, CommandsAgainstTheJobThread) {
  Root root;
  makeLibrary(root.factory(), banksOf(3, 4), "1.0.0");
  LockedChain chain;
  RuvoSigPathModel model;
  model.init();
  model.ruvoChain = &chain;
  model.presetMenu.load(false);
  RuvoPresetsNativeCommandHandler handler;
  handler.m_ruvoSigPathModel = &model;
  commandstest::RecordingWebview view;

  std::atomic<bool> stop{false};
  std::thread job([&] {
    int i = 0;
    while (!stop) {
      model.loadPresetByUuid(uid(100 * (1 + i % 3) + 1 + i % 4));
      model.serializeToJson();
      model.ProcessMidi(7, 64.f, nullptr);
      ++i;
    }
  });
  auto call = [&](const std::string& cmd, const std::string& params) {
    Json::Value p = parse(params), r(Json::objectValue);
    NativeContext ctx{nullptr, nullptr, &view, cmd, p, r};
    handler.processCommand(ctx);
    return r;
  };
  for (int i = 0; i < 60; ++i) {
    call("LoadPresetByBankIdAndPresetId", R"({"preset_id": 1, "bank_id": 2})");
    call("SaveQuickSnap", R"({"index": 1})");
    call("AddToFavorByBankIdAndPresetId", R"({"preset_id": 0, "bank_id": 0})");
    call("RemoveFromFavorByBankIdAndPresetId", R"({"preset_id": 0, "bank_id": 0})");
    call("GetBanksList", "{}");
    call("SavePreset", "{}");
    call("GetCurrentBankAndPresetName", "{}");
  }
  stop = true;
  job.join();
  EXPECT_EQ(model.presetMenu.bankOrder.size(), 3u);
}
