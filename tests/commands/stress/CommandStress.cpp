// Commands from other threads: parameter writes handed to the message thread while the page edits
// the path there, and icon workers racing the handler's teardown.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>
#include <vector>

#include "commands/CommandsTestSupport.h"

namespace {

using commandstest::at;
using commandstest::Rig;

TEST(CommandStress, WritesFromWorkersRunOnTheMessageThreadBetweenPageEdits) {
  Rig r;
  r.path.add("ZA2.Drive");
  r.path.automation[{"ZA2.Drive", 1}] = 2;
  constexpr int kWorkers = 4, kWrites = 50;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kWrites; ++i) {
        Json::Value p(Json::objectValue);
        p["index"] = at(0, 0, 0);
        p["id"] = "1";
        p["value"] = (w * kWrites + i) / 1000.0;
        r.run("SetFxParameter", p);
      }
      ++finished;
    });
  // The page's own commands run here, on the message thread, while the writes arrive.
  Json::Value insert(Json::objectValue);
  insert["index"] = at(0, 0, 1);
  insert["info"]["descriptor"] = "ZA2.Delay";
  for (int i = 0; finished < kWorkers && i < 5000; ++i) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    if (i % 50 == 0) r.run("GetActiveBlocks");
    if (i == 10) r.run("InsertFx", insert);
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(finished, kWorkers);
  EXPECT_EQ(r.host.taken().size(), size_t(kWorkers * kWrites));
}

TEST(CommandStress, IconWorkersFinishBeforeTheHandlerGoes) {
  for (int round = 0; round < 20; ++round) {
    commandstest::RecordingWebview view;
    auto editor = std::make_shared<commandstest::RecordingEditor>(view);
    {
      ov::commands::RuvoSigPathNativeCommandHandler h;
      h.editor = editor;
      h.ampIconSource = [](const std::string& id) { return "icon-" + id; };
      for (int i = 0; i < 8; ++i) {
        Json::Value p(Json::objectValue);
        p["promiseId"] = std::to_string(i);
        p["dspId"] = "A";
        Json::Value result;
        NativeContext ctx{nullptr, nullptr, &view, "GetAmpIcon", p, result};
        h.processCommand(ctx);
      }
    }  // the destructor joins every worker
    EXPECT_LE(view.taken().size(), 8u);
  }
}

}  // namespace
