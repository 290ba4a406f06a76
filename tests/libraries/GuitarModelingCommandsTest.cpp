// The "GuitarModeling" instrument, profile and preset commands on a block double.
#include <gtest/gtest.h>

#include "libraries/GuitarModelingLists.h"
#include "libraries/GuitarModelingNativeCommandHandler.h"
#include "libraries/LibrariesTestSupport.h"
#include "support/Eventually.h"

namespace {

namespace fs = std::filesystem;
using namespace ov::libraries;

// The effect's binary channels as the guitar-modelling effect offers them: 75 channels of 2048
// floats, channel c filled with the value c; 15 parameters.
class BlockDouble : public IGuitarModelingBlock {
public:
  int paramCount() override { return 15; }
  float paramValue(int i) override { return params[size_t(i)]; }
  void setParam(int i, float v) override { params[size_t(i)] = v; }
  // 2048 floats of 4 bytes make 8192 bytes. A channel outside 0 to 74 has size 0, which stands for
  // no data.
  int getBinaryDataSize(int ch) override { return ch >= 0 && ch <= 74 ? 8192 : 0; }
  // Notes the channel before filling the buffer, so a test can check which channels were read and
  // in what order. Because the fill is the channel number, the first sample of a stored profile
  // tells where it came from: 14.0 means channel 14.
  bool getBinaryData(int ch, float* buf, int bytes) override {
    read.push_back(ch);
    for (int i = 0; i < bytes / 4; ++i) buf[i] = float(ch);
    return true;
  }
  // Records the call before judging it, so refused loads show up in the list too. Acceptance needs
  // a channel from 0 to 2 and the full 8192 bytes. An empty buffer is noted as -1, which no
  // channel's fill can equal.
  bool setBinaryData(int ch, const float* data, int bytes) override {
    loaded.emplace_back(ch, bytes > 0 ? data[0] : -1.0f);
    return ch >= 0 && ch <= 2 && bytes == 8192;
  }
  void setReady() override { ready = true; }
  std::array<float, 15> params{};
  std::vector<int> read;
  std::vector<std::pair<int, float>> loaded;
  bool ready = false;
};

// Runs commands through the real handler and manager against the block double. The handler holds
// pointers to the manager and the block, so it is declared after both and destroyed before them.
// Tests look at the JSON answer, the manager, the files on disk and what the block recorded.
class GuitarModelingCommands : public ::testing::Test {
protected:
  // Gives each parameter its own value, so that a preset restoring the wrong index would show:
  // parameter 1 starts at 0.05, parameter 14 at 0.7.
  GuitarModelingCommands() : handler(&mgr, &block) {
    for (int i = 0; i < 15; ++i) block.params[size_t(i)] = 0.05f * float(i);
  }
  // The handler writes its answer into the local result through the context, so the value is
  // complete when processCommand returns. A command that sets nothing yields null.
  Json::Value run(const std::string& cmd, const std::string& params = "{}") {
    Json::Value p, result;
    ProductHelper::readJsonString(params, p);
    NativeContext ctx{nullptr, nullptr, nullptr, cmd, p, result};
    handler.processCommand(ctx);
    return result;
  }
  fs::path file(const std::string& name) const {
    return fs::path(ZemaZa2Helper().docModulePresets()) / "zema.guitarmodeling" / name;
  }
  // Builds an array for whole-value comparison, so both the order and the number of entries count.
  static Json::Value ints(std::initializer_list<int> v) {
    Json::Value a(Json::arrayValue);
    for (int x : v) a.append(x);
    return a;
  }
  // Takes the pickups as raw JSON object text, not as a quoted string. The id is read from the top
  // level of the answer, beside "data" and not inside it.
  std::string addInstrument(const std::string& pickups, int type = 1) {
    return run("AddInstrument", R"({"nickName":"Strat","type":)" + std::to_string(type) + R"(,"body":"ash","pickupList":)" +
                                    pickups + "}")["instrumentId"]
        .asString();
  }

  libtest::Tree tree;
  GuitarModelingMgr mgr;
  BlockDouble block;
  GuitarModelingNativeCommandHandler handler;
};

// A pickup value of 0 means no default profile. Here neck 0.001 gives entry 3 from channel 9,
// bridge 0.002 gives entry 5 from channel 14, and the middle is skipped, so two channels are read.
TEST_F(GuitarModelingCommands, AddInstrumentStoresDefaultProfiles) {
  const Json::Value r =
      run("AddInstrument", R"({"nickName":"Strat","type":1,"body":"ash","pickupList":{"neck":0.001,"middle":0,"bridge":0.002}})");
  EXPECT_EQ(r["isSuccess"], true);
  EXPECT_EQ(r["data"]["profilingList"], ints({3, 5}));
  EXPECT_EQ(block.read, (std::vector<int>{9, 14}));
  const Json::Value stored = libtest::readJson(file("InstrumentList.json"))["InstrumentList"][0];
  EXPECT_EQ(stored["profilingList"], ints({3, 5}));
  EXPECT_EQ(stored["instrumentId"], r["instrumentId"]);
  Json::Value data;
  ASSERT_TRUE(mgr.GetProfilingData(r["instrumentId"].asString(), 5, data));
  EXPECT_EQ(data.size(), 2048u);
  EXPECT_EQ(data[0], 14.0);

  // An instrument without pickups is still added, but its profile list is null and not an empty
  // array.
  const Json::Value none = run("AddInstrument", R"({"nickName":"Strat","pickupList":{}})");
  EXPECT_EQ(none["isSuccess"], true);
  EXPECT_TRUE(none["data"]["profilingList"].isNull());
  EXPECT_EQ(run("GetInstrumentList").size(), 2u);
}

// The neck goes from 0.001 to 0, so its entry 3 must disappear. The bridge goes from 0.001 to
// 0.002, so its entry 5 must be replaced with data from another channel.
TEST_F(GuitarModelingCommands, SetInstrumentRenewsChangedPickups) {
  const std::string id = addInstrument(R"({"neck":0.001,"middle":0,"bridge":0.001})");
  const Json::Value r = run("SetInstrument", R"({"instrumentId":")" + id +
                                                 R"(","nickName":"Renamed","type":1,"pickupList":{"neck":0,"middle":0,"bridge":0.002}})");
  EXPECT_EQ(r["isSuccess"], true);
  EXPECT_EQ(r["data"]["profilingList"], ints({5}));
  EXPECT_EQ(mgr.m_instrumentList.GetNickName(id), "Renamed");
  Json::Value data;
  EXPECT_FALSE(mgr.GetProfilingData(id, 3, data));
  ASSERT_TRUE(mgr.GetProfilingData(id, 5, data));
  EXPECT_EQ(data[0], 14.0);  // the humbucker's channel
  EXPECT_EQ(run("SetInstrument", R"({"instrumentId":"unknown"})")["isSuccess"], false);
  EXPECT_EQ(run("DeleteInstrument", R"({"instrumentId":"unknown"})")["isSuccess"], false);
  EXPECT_EQ(run("DeleteInstrument", R"({"instrumentId":")" + id + R"("})")["isSuccess"], true);
  // Deleting the last instrument leaves an empty array, not null.
  EXPECT_EQ(run("GetInstrumentList"), Json::Value(Json::arrayValue));
}

// Pickup types 3, 4 and 5 are neck, middle and bridge. Learning for type 4 stores entry 1, apart
// from the default entries 3 to 5, and works although the middle has no default profile.
TEST_F(GuitarModelingCommands, ProfilingAndLoading) {
  const std::string id = addInstrument(R"({"neck":0,"middle":0,"bridge":0.002})");
  EXPECT_EQ(run("FinishProfiling", R"({"instrumentId":")" + id + R"(","pickupType":4})")["isSuccess"], true);
  Json::Value data;
  ASSERT_TRUE(mgr.GetProfilingData(id, 1, data));
  EXPECT_EQ(data[0], 1.0);  // the middle position's learned response
  EXPECT_EQ(run("LoadProfilingData", R"({"instrumentId":")" + id + R"(","pickupType":5})")["isSuccess"], true);
  ASSERT_FALSE(block.loaded.empty());
  // Type 5 goes to channel 2, that is 5 - 3. The sample 14 shows that the bridge's default profile
  // was sent, as nothing was learned for it.
  EXPECT_EQ(block.loaded.back(), std::make_pair(2, 14.0f));
  // The neck has neither a default nor a learned profile, so there is nothing to load.
  EXPECT_EQ(run("LoadProfilingData", R"({"instrumentId":")" + id + R"(","pickupType":3})")["isSuccess"], false);
}

// Two presets may share a name; the id tells them apart, and the list keeps the order in which
// they were saved.
TEST_F(GuitarModelingCommands, Presets) {
  const std::string id = addInstrument(R"({"neck":0.001,"middle":0,"bridge":0})");
  const Json::Value a = run("SaveAsPreset", R"({"presetName":"Same","instrumentId":")" + id + R"(","pickupType":3})");
  const Json::Value b = run("SaveAsPreset", R"({"presetName":"Same","instrumentId":")" + id + R"(","pickupType":3})");
  EXPECT_EQ(a["isSuccess"], true);
  EXPECT_NE(a["presetId"], b["presetId"]);
  const Json::Value list = run("GetPresetList");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["presetId"], b["presetId"]);
  EXPECT_EQ(list[0]["nickName"], "Strat");
  // The stored parameters must be in index order with ids 0 to 14.
  for (const auto& preset : libtest::readJson(file("PresetList.json"))["GuitarModelingPresetList"]) {
    ASSERT_EQ(preset["param"].size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(preset["param"][i]["id"], i);
  }

  // Saving over an unknown id must leave the file the same byte for byte.
  const std::string before = apptest::slurp(file("PresetList.json"));
  EXPECT_EQ(run("SavePreset", R"({"presetId":"unknown","presetName":"X"})")["isSuccess"], false);
  EXPECT_EQ(apptest::slurp(file("PresetList.json")), before);

  // Only the first preset is saved again with 0.9. The second keeps 0.05, which the load below
  // relies on to show that the two do not share parameters.
  block.params[1] = 0.9f;
  EXPECT_EQ(run("SavePreset", R"({"presetId":")" + a["presetId"].asString() + R"(","presetName":"New","instrumentId":"gone","pickupType":3})")["isSuccess"], true);
  // An instrument id that matches nothing does not stop the save; the nickname becomes empty.
  EXPECT_EQ((*mgr.m_presetList.at(0))["nickName"], "");
  // Loading brings the parameters back and hands the profile to its position's channel.
  block.params[1] = 0.1f;
  EXPECT_EQ(run("LoadPreset", R"({"presetId":")" + b["presetId"].asString() + R"("})")["isSuccess"], true);
  EXPECT_FLOAT_EQ(block.params[1], 0.05f);
  EXPECT_EQ(block.loaded.back().first, 0);
  EXPECT_EQ(run("LoadPreset", R"({"presetId":"missing"})")["isSuccess"], false);
  // The requested id becomes the current one even though its load failed.
  EXPECT_EQ(run("GetCurrentPreset")["presetId"], "missing");
  EXPECT_EQ(run("DeletePreset", R"({"presetId":")" + b["presetId"].asString() + R"("})")["isSuccess"], true);
  EXPECT_EQ(run("GetPresetList").size(), 1u);
}

TEST_F(GuitarModelingCommands, TemporaryPreset) {
  // Compares the whole answer, so before any save there must be no "data" member either.
  EXPECT_EQ(run("LoadTempPreset"), Json::Value(libtest::readJsonText(R"({"isSuccess":false})")));
  EXPECT_EQ(run("SaveTempPreset", R"({"instrumentId":""})")["isSuccess"], false);
  EXPECT_FALSE(block.ready);
  const std::string id = addInstrument(R"({"neck":0.002})");
  EXPECT_EQ(run("SaveTempPreset", R"({"presetId":"P","instrumentId":")" + id + R"(","pickupType":3})")["isSuccess"], true);
  EXPECT_TRUE(block.ready);
  const Json::Value r = run("LoadTempPreset");
  EXPECT_EQ(r["isSuccess"], true);
  EXPECT_EQ(r["data"]["presetId"], "P");
  EXPECT_EQ(r["data"]["pickupType"], 3);
}

TEST_F(GuitarModelingCommands, MalformedParametersAnswerTheFailureValue) {
  for (const char* cmd : {"AddInstrument", "SetInstrument", "DeleteInstrument", "FinishProfiling", "LoadProfilingData",
                          "SavePreset", "SaveAsPreset", "LoadPreset", "DeletePreset", "SaveTempPreset"}) {
    // Each field has the wrong JSON kind or a number far out of range. What is checked is the
    // shape of the answer, an object with a boolean, and not which boolean it is.
    const Json::Value r = run(cmd, R"({"instrumentId":{"a":1},"presetId":[1],"pickupType":"x","type":1e300,
                                       "pickupList":{"neck":"x","bridge":1e308},"presetName":{}})");
    EXPECT_TRUE(r.isObject()) << cmd;
    EXPECT_TRUE(r["isSuccess"].isBool()) << cmd;
  }
  // A list file that does not parse stays as it is; the other lists still work.
  apptest::spit(file("PresetList.json"), "{ broken");
  // A second manager reads the same folder, so it meets the broken preset list while the
  // instrument list is intact.
  GuitarModelingMgr fresh;
  fresh.loadAll();
  GuitarModelingNativeCommandHandler h(&fresh, &block);
  Json::Value p(Json::objectValue), result;
  p["presetName"] = "x";
  NativeContext ctx{nullptr, nullptr, nullptr, "SaveAsPreset", p, result};
  h.processCommand(ctx);
  EXPECT_EQ(result["isSuccess"], false);
  EXPECT_EQ(apptest::slurp(file("PresetList.json")), "{ broken");
  // Equal counts show that the instruments were loaded despite the broken neighbour.
  EXPECT_EQ(fresh.m_instrumentList.count(), mgr.m_instrumentList.count());
}

}  // namespace

namespace {

// The realtime side of the effect: level status 2, check flag 1, a settable input peak.
class LiveBlock : public BlockDouble {
public:
  // Ids 0 to 6 hold one 4-byte float each. Any other id has size 0, and the command then answers
  // 0.0, as the test with id 9 expects.
  int realtimeDataSize(int id) override { return id >= 0 && id <= 6 ? 4 : 0; }
  void getRealtimeData(int id, float* buf, int) override { *buf = id == 2 ? 2.0f : id == 6 ? 1.0f : 0.0f; }
  float inputPeak() override { return peak; }
  bool isReady() override { return ready; }
  float peak = 0.0f;
};

// Adds the script and bypass callbacks to the handler. They write into members of this fixture, so
// the handler is declared last: it is destroyed first, while the lists it may still write to
// exist.
class GuitarModelingLive : public ::testing::Test {
protected:
  GuitarModelingLive() {
    GuitarModelingNativeCommandHandler::Services s;
    s.postScript = [this](const std::string& x) { scripts.add(x); };
    s.setRigBypass = [this](bool b) { bypass.push_back(b); };
    handler = std::make_unique<GuitarModelingNativeCommandHandler>(&mgr, &block, s);
  }
  Json::Value run(const std::string& cmd, const std::string& params = "{}") {
    Json::Value p = libtest::readJsonText(params), result;
    NativeContext ctx{nullptr, nullptr, nullptr, cmd, p, result};
    handler->processCommand(ctx);
    return result;
  }
  libtest::Tree tree;
  GuitarModelingMgr mgr;
  LiveBlock block;
  libtest::Scripts scripts;
  std::vector<bool> bypass;
  std::unique_ptr<GuitarModelingNativeCommandHandler> handler;
};

TEST_F(GuitarModelingLive, TableHasEveryCommand) { EXPECT_EQ(handler->commandCount(), 23u); }

TEST_F(GuitarModelingLive, ParametersAndTheLearningBypass) {
  EXPECT_EQ(run("IsFxParameterReady"), false);
  // Parameter 0 switches the rig bypass on at 0.25 and 0.5. The close values fit cutting to two
  // decimals, not rounding: 0.2599 counts as 0.25, but 0.2499 as 0.24.
  const std::vector<std::pair<double, bool>> learn = {{0.25, true}, {0.5, true}, {0.2599, true}, {0.2499, false},
                                                       {0.0, false}, {0.75, false}, {1.0, false}};
  for (const auto& [v, expected] : learn) {
    run("SetFxParameter", R"({"index":0,"value":)" + std::to_string(v) + "}");
    ASSERT_FALSE(bypass.empty());
    EXPECT_EQ(bypass.back(), expected) << v;
  }
  const size_t calls = bypass.size();
  run("SetFxParameter", R"({"index":1,"value":0.7})");
  EXPECT_EQ(bypass.size(), calls);
  EXPECT_FLOAT_EQ(block.params[1], 0.7f);
  // Parameter 2 accepts a pickup type and stores its position: 4 becomes 1 and 3 becomes 0, while
  // 2.5 passes through unchanged.
  for (const auto& [v, expected] : std::vector<std::pair<double, float>>{{4, 1.0f}, {3, 0.0f}, {2.5, 2.5f}}) {
    run("SetFxParameter", R"({"index":2,"value":)" + std::to_string(v) + "}");
    EXPECT_FLOAT_EQ(block.params[2], expected) << v;
  }
  run("SetFxParameter", R"({"index":2,"value":"x"})");
  EXPECT_FLOAT_EQ(block.params[2], 2.5f);
  // The block stores floats, so the answer is 0.7f widened to double, which is not equal to the
  // double 0.7.
  EXPECT_DOUBLE_EQ(run("GetFxParameter", R"({"index":1})").asDouble(), double(0.7f));
  EXPECT_EQ(run("GetRealTimeData", R"({"index":2})"), 2.0);
  EXPECT_EQ(run("GetRealTimeData", R"({"index":9})"), 0.0);
}

TEST_F(GuitarModelingLive, WaveformPeakToTwoDecimals) {
  // 0.125 is exact in binary, so it is a true tie and shows that halves go up, to 0.13.
  for (const auto& [peak, expected] : std::vector<std::pair<float, float>>{{0.123f, 0.12f}, {0.125f, 0.13f}, {0.0049f, 0.0f}, {1.0f, 1.0f}}) {
    block.peak = peak;
    EXPECT_EQ(run("GetWaveformData")["value"].asDouble(), double(expected)) << peak;
  }
}

// Stopping succeeds even when nothing runs, whereas a second start is refused. Scripts arrive
// asynchronously, so the test waits for one before stopping.
TEST_F(GuitarModelingLive, InputMonitor) {
  EXPECT_EQ(run("StopMonitorInputSound"), true);
  EXPECT_EQ(run("StartMonitorInputSound"), true);
  EXPECT_EQ(run("StartMonitorInputSound"), false);
  ovtest::eventually([&] { return !scripts.get().empty(); });
  EXPECT_EQ(run("StopMonitorInputSound"), true);
  const auto all = scripts.get();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].rfind("Native.onNativeNotify('onWaveformFeedbackStatus',", 0), 0u);
  // The flag comes from realtime id 6 and the level from id 2. The match includes the spaces
  // around the colon, so it depends on the JSON writer's layout.
  EXPECT_NE(all[0].find("\"input_check_flag\" : 1"), std::string::npos);
  EXPECT_NE(all[0].find("\"input_level_status\" : 2"), std::string::npos);
  EXPECT_EQ(run("StartMonitorInputSound"), true);
  handler.reset();  // stops and joins the running monitor
}

TEST_F(GuitarModelingLive, SkipInstructionPage) {
  EXPECT_EQ(run("GetSkipInstructionPage")["enable"], false);
  const fs::path settings = fs::path(ZemaZa2Helper().docPath()) / ".ovzemafx2_user_setting";
  // The file holds a foreign key first, to show that setting the flag keeps the other settings.
  apptest::spit(settings, R"({"other": 7})");
  EXPECT_EQ(run("SetSkipInstructionPage", R"({"enable":true})")["isSuccess"], true);
  EXPECT_EQ(run("GetSkipInstructionPage")["enable"], true);
  EXPECT_EQ(libtest::readJson(settings)["other"], 7);
  // An unreadable settings file is neither replaced nor repaired: the set fails, the text stays,
  // and reading falls back to false.
  apptest::spit(settings, "{ not json");
  EXPECT_EQ(run("SetSkipInstructionPage", R"({"enable":false})")["isSuccess"], false);
  EXPECT_EQ(apptest::slurp(settings), "{ not json");
  EXPECT_EQ(run("GetSkipInstructionPage")["enable"], false);
}

}  // namespace
