// Imports and rescans on the handler's workers while commands edit the same user library.
#include <gtest/gtest.h>

#include "libraries/IRLoaderNativeCommandHandler.h"
#include "libraries/IrFileLibMgr.h"
#include "libraries/LibrariesTestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(IrLibraryStress, WorkersAndCommandsShareTheLibrary) {
  libtest::Tree tree;
  IrFileLibMgr factory, user;
  factory.loadInitDataFromFileSystem(true);
  user.loadInitDataFromFileSystem(false);
  libtest::Scripts scripts;
  IRLoaderNativeCommandHandler::Services s;
  s.postScript = [&](const std::string& x) { scripts.add(x); };
  // The handler holds pointers to both stores, and its callback refers to scripts, so all three
  // are declared before it and outlive it.
  auto handler = std::make_unique<IRLoaderNativeCommandHandler>(&factory, &user, s);
  // Returns what the command answers at once. Imports and rescans may still be going on in a
  // worker at that point, which is how the following commands come to overlap with them.
  auto run = [&](const std::string& cmd, const Json::Value& params) {
    Json::Value result;
    NativeContext ctx{nullptr, nullptr, nullptr, cmd, params, result};
    handler->processCommand(ctx);
    return result;
  };
  Json::Value add(Json::objectValue);
  add["categoryName"] = "Target";
  // The index is used through every round, which works because later categories are added behind
  // this one and none is removed.
  const int target = run("AddIRLoaderCategory", add)["category_idx"].asInt();
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) {
    const fs::path p = tree.root / "chosen" / ("s" + std::to_string(i) + ".wav");
    libtest::writeWav(p, {});
    files.push_back(p.string());
  }
  for (int round = 0; round < 6; ++round) {
    Json::Value imp(Json::objectValue);
    imp["category_idx"] = target;
    for (const auto& f : files) imp["filesPath"].append(f);
    run("parseIrFileAndImport", imp);
    run("refreshAllIrFileList", Json::Value(Json::objectValue));
    Json::Value a(Json::objectValue);
    a["categoryName"] = "Extra" + std::to_string(round);
    run("AddIRLoaderCategory", a);
    Json::Value l(Json::objectValue);
    l["index"] = target;
    run("GetIRFileListByCategory", l);
    run("GetIRLoaderCategory", Json::Value(Json::objectValue));
  }
  // The list is complete only after the workers have ended; reading it earlier could miss files of
  // an import still under way.
  handler->joinWorkers();
  // Six imports of the same eight files: no name was chosen twice.
  std::set<std::string> names;
  // insert reports false for a name already present. With 6 rounds of 8 files, 48 distinct names
  // show that no import was lost and that none reused a name.
  for (const auto& e : user.getIrFileList(target)) EXPECT_TRUE(names.insert(e["ir_name"].asString()).second);
  EXPECT_EQ(names.size(), 48u);
  handler.reset();
}

}  // namespace

#include "libraries/GuitarModelingLists.h"
#include "libraries/GuitarModelingNativeCommandHandler.h"

namespace {

// A block in which just the realtime values change; the remaining calls give fixed answers, so the
// test exercises the monitor alone.
class RealtimeBlock : public ov::libraries::IGuitarModelingBlock {
public:
  int paramCount() override { return 15; }
  float paramValue(int) override { return 0.0f; }
  void setParam(int, float) override {}
  int getBinaryDataSize(int) override { return 0; }
  bool getBinaryData(int, float*, int) override { return false; }
  bool setBinaryData(int, const float*, int) override { return false; }
  int realtimeDataSize(int) override { return 4; }
  // level is atomic because the monitor reads it while the audio thread stores to it. Adding the
  // id gives different ids different values.
  void getRealtimeData(int id, float* buf, int) override { *buf = level.load() + float(id); }
  std::atomic<float> level{0.0f};
};

// The input monitor started, stopped and torn down while the "audio thread" writes the values.
TEST(GuitarModelingStress, MonitorStartsAndStopsBesideTheAudioThread) {
  libtest::Tree tree;
  ov::libraries::GuitarModelingMgr mgr;
  RealtimeBlock block;
  libtest::Scripts scripts;
  std::atomic<bool> run{true};
  std::thread audio([&] {
    while (run.load()) block.level.store(block.level.load() + 1.0f);
  });
  // A new handler per round, destroyed at the end of the round while mgr, block and scripts live
  // on.
  for (int round = 0; round < 20; ++round) {
    ov::libraries::GuitarModelingNativeCommandHandler::Services s;
    s.postScript = [&](const std::string& x) { scripts.add(x); };
    ov::libraries::GuitarModelingNativeCommandHandler h(&mgr, &block, s);
    Json::Value p(Json::objectValue), r;
    NativeContext start{nullptr, nullptr, nullptr, "StartMonitorInputSound", p, r};
    h.processCommand(start);
    // Odd rounds stop the monitor by command; even rounds leave it running, so the handler's
    // destructor has to end it. Twenty rounds try each way ten times.
    if (round % 2) {
      NativeContext stop{nullptr, nullptr, nullptr, "StopMonitorInputSound", p, r};
      h.processCommand(stop);
    }
  }
  run = false;
  // The flag must be cleared before the join, or the loop would not end; a std::thread destroyed
  // while still joinable terminates the program.
  audio.join();
  // There is no value to compare: the test passes by getting here without a crash or a hang.
  SUCCEED();
}

}  // namespace
