// Migration of the earlier generation's presets with a stand-in converter.
#include "PresetsTestSupport.h"
#include "presets/PresetMenuManager.h"
#include "presets/PresetMigration.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace presetstest;

// Each test gets a temporary root with a two-bank user library made from the factory set, plus an
// older library holding banks 71 and 72 with three presets each. Tests talk to the handler only by
// command name and JSON, except the last one, which drives its state object directly. Start
// returns while the converter still runs, so a test polls GetProgress until status 4 (finished) or
// -1 (failed). Stop brings the status back to 0.
class MigrationTest : public ::testing::Test {
protected:
  Root root;
  std::unique_ptr<PresetMigrationNativeCommandHandler> handler;
  // Counts calls of the reloadMenu hook: one after a merge, none when nothing was installed.
  int reloads = 0;

  void SetUp() override {
    const char* src = std::getenv("OV_SOURCE_DIR");
    // The variable must name the source tree, because the converter script is copied from there. A
    // fatal failure here skips the test body, but TearDown still runs, so it has to cope with a
    // handler that is still null.
    ASSERT_NE(src, nullptr);
    const fs::path tool = root.root / "bin" / "converter";
    fs::create_directories(tool.parent_path());
    fs::copy_file(fs::path(src) / "tests" / "presets" / "fake_converter.py", tool);
    // The handler starts the copy as a program, so the owner needs the execute bit whatever mode
    // the source file has.
    fs::permissions(tool, fs::perms::owner_all);
    PresetMigrationHelper::setToolPathOverride(tool.string());
    makeLibrary(root.factory(), banksOf(2, 2), "1.0.0");
    ov::PresetMenuManager user;
    user.load(false);
    // Preset 101 is the first of bank 1. This favorite is there to show that a later merge
    // rewrites the bank list without dropping it.
    user.addPresetToFavorite(ov::toUuid(uid(101)));
    // The earlier generation's library: two banks of three presets.
    makeLibrary(root.docs() / "ZEMA_FX" / "Presets", banksOf(2, 3, 70), "0.1");
    // The state is built apart from the handler so that the reload hook is in place before the
    // handler takes ownership. Later access goes through handler->state().
    auto state = std::make_unique<PresetMigrationNativeCommandHandler::PresetMigrationImp>();
    state->reloadMenu = [this] { ++reloads; };
    handler = std::make_unique<PresetMigrationNativeCommandHandler>(std::move(state));
    handler->reveal = [](const std::string&) {};
  }
  void TearDown() override {
    // The handler goes first, while the tool path and the environment it worked with are still in
    // place. Both of those outlive the fixture, so a mode left set would change the converter's
    // behaviour in the next test.
    handler.reset();
    PresetMigrationHelper::setToolPathOverride("");
    unsetenv("FAKE_CONVERTER_MODE");
  }
  Json::Value call(const std::string& cmd, const Json::Value& params = Json::Value(Json::objectValue)) {
    Json::Value result(Json::objectValue);
    // The handler gets only the command name, the parameters and the result to fill. What it has
    // written when processCommand returns is what the caller sees.
    NativeContext ctx{nullptr, nullptr, nullptr, cmd, params, result};
    handler->processCommand(ctx);
    return result;
  }
  Json::Value startBank(int n) {
    Json::Value p;
    p["banks"].append(Json::Value(Json::objectValue));
    p["banks"][0]["id"] = uid(n);
    // A source path the page has no say in. The successful run checks that the converter's input
    // holds the system's path instead of this one.
    p["src"] = "/etc";
    return call("Start", p);
  }
  int waitForEnd() {
    // 99 is none of the status values checked here, so a run that never ends fails the caller's
    // comparison instead of passing as a result.
    int s = 99;
    return ovtest::eventually([&] {
             s = call("GetProgress")["status"].asInt();
             return s == 4 || s == -1;
           }, std::chrono::milliseconds(20))
               ? s
               : 99;
  }
};

TEST_F(MigrationTest, SuccessfulRunMergesItsBanksIntoTheLibrary) {
  EXPECT_EQ(call("GetBankList")["banks"].size(), 2u);
  startBank(71);
  ASSERT_EQ(waitForEnd(), 4);
  const Json::Value progress = call("GetProgress");
  EXPECT_EQ(progress["migratedPresetAmount"].asInt(), 3);
  EXPECT_EQ(progress["progress"].asInt(), 100);
  const Json::Value list = readJson(root.user() / "bank.json");
  // The two banks already in the library plus the migrated one, which is appended and therefore
  // found at index 2.
  ASSERT_EQ(list["RuvoBanks"].size(), 3u);
  EXPECT_EQ(list["RuvoBanks"][2]["bank_folder"].asString(), uid(71));
  EXPECT_EQ(list["Favorites"].size(), 1u);
  EXPECT_EQ(reloads, 1);
  // The system's paths replace the page's in the converter's input.
  EXPECT_EQ(readJson(PresetMigrationHelper::MigrationInputPath())["src"].asString(),
            PresetMigrationHelper::MigrationSrcPath());
  // A fresh manager reads the library from disk, so this checks the installed files and not
  // something the handler keeps in memory.
  ov::PresetMenuManager menu;
  menu.load(false);
  EXPECT_EQ(menu.bankOrder.size(), 3u);
  EXPECT_EQ(menu.getBank(ov::toUuid(uid(71)))->presets.size(), 3u);
  EXPECT_TRUE(call("GetReport").isMember("success"));
  // A second start before a stop does nothing.
  startBank(72);
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 4);
  // Stop both resets the status and removes the working folder, which is why the converter's input
  // is read before this point.
  call("Stop");
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 0);
  EXPECT_FALSE(fs::exists(PresetMigrationHelper::MigrationRootPath()));
}

TEST_F(MigrationTest, FailedCrashedOrReportlessRunsInstallNothing) {
  // The list is compared as raw bytes, so even a rewrite with the same content but another layout
  // would show up.
  const std::string before = slurp(root.user() / "bank.json");
  for (const char* mode : {"fail", "crash", "noreport"}) {
    // Set before Start, since a child process takes its environment at launch.
    setenv("FAKE_CONVERTER_MODE", mode, 1);
    startBank(71);
    EXPECT_EQ(waitForEnd(), -1) << mode;
    EXPECT_EQ(slurp(root.user() / "bank.json"), before) << mode;
    EXPECT_FALSE(fs::exists(root.user() / uid(71))) << mode;
    // A Start is ignored until the last run is stopped. Without this call the next mode would
    // never run, and waitForEnd would pass on the -1 left by the previous one.
    call("Stop");
  }
  EXPECT_EQ(reloads, 0);
}

TEST_F(MigrationTest, StopKillsARunningConverterAndInstallsNothing) {
  const std::string before = slurp(root.user() / "bank.json");
  setenv("FAKE_CONVERTER_MODE", "hang", 1);
  startBank(71);
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 1);
  // Gives the converter time to be up and hanging, so that Stop has to end a live process and not
  // one that is just being launched.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = std::chrono::steady_clock::now();
  call("Stop");
  // The hanging converter does not end by itself; the limit proves that Stop does not wait for it
  // to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 0);
  EXPECT_EQ(slurp(root.user() / "bank.json"), before);
  EXPECT_FALSE(fs::exists(root.user() / uid(71)));
}

TEST_F(MigrationTest, NothingToMigrateAndMissingOrRelativeTool) {
  // With no banks the run is over before Start returns, so the status is read once without
  // polling.
  call("Start", Json::Value(Json::objectValue));
  const Json::Value p = call("GetProgress");
  EXPECT_EQ(p["status"].asInt(), 4);
  EXPECT_EQ(p["totalPresetAmount"].asInt(), 0);
  // Back to 0, so that the 0 expected at the end means the last Start was refused and is not
  // hidden by the old 4.
  call("Stop");
  PresetMigrationHelper::setToolPathOverride("bin/converter");  // not absolute: ignored
  EXPECT_EQ(PresetMigrationHelper::MigrationToolPath().front(), '/');
  // An absolute path is accepted as the override, but no file is there, so Start leaves the status
  // at 0.
  PresetMigrationHelper::setToolPathOverride((root.root / "nothing").string());
  startBank(71);
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 0);
}

// Embedded amps of a converted preset go through the amp-preset migrator chain; the amp's cab
// settings move into the preset's amp-cab entry, inside a dual path too.
TEST_F(MigrationTest, EmbeddedAmpsAreUpgradedAndTheirCabMovesIntoTheAmpCab) {
  // Eight blocks, among them one without "params" and one with an empty list. The cab and IRLoader
  // blocks carry array values, which must not appear as arrays in the amp-cab entry later.
  const Json::Value oldAmp = parse(R"({"sigPath": {"blocks": {"items": [
      {"id": "zema.preamp", "params": [{"id": 0, "value": 0.5}]},
      {"id": "zema.eq", "params": [{"id": 0, "value": 0}, {"id": 1, "value": 1.0}]},
      {"id": "zema.poweramp", "params": [{"id": 0, "value": 0.5}]},
      {"id": "zema.transformer", "params": [{"id": 9, "value": 0.5}]},
      {"id": "zema.cab", "params": [{"id": 0, "value": 0.001}, {"id": 7, "value": [1, 2]}]},
      {"id": "zema.IRLoader", "params": [{"id": 8, "value": [0.5, 0.25]}]},
      {"id": "zema.reverb"},
      {"id": "zema.mic", "params": []}]}}})");
  auto* state = handler->state();
  // The chain is run directly first, giving the expected document that the embedded amp is
  // compared with after OnMigration.
  const Json::Value upgraded = state->migrator("0.0", oldAmp);
  ASSERT_EQ(upgraded["sigPath"]["blocks"]["items"].size(), 8u) << upgraded.toStyledString();

  // The converter's output: one bank, a preset with the amp in the second branch of a dual
  // path, and one whose embedded amp the chain cannot read.
  const fs::path temp = PresetMigrationHelper::MigrationTempPath();
  writeJson(temp / "bank.json", parse("{\"RuvoBanks\": [{\"bank_folder\": \"" + uid(90) + "\", \"bank_name\": \"Old\"}]}"));
  writeJson(temp / uid(90) / "preset.json", parse("{\"RuvoPresets\": [{\"preset_uuid\": \"" + uid(91) +
                                                   "\", \"preset_name\": \"Dual\"}, {\"preset_uuid\": \"" + uid(92) +
                                                   "\", \"preset_name\": \"Broken\"}]}"));
  // The amp head and the amp cab share the id "M1" with the embedded entry, which ties them
  // together. The cab starts with an empty "param", so whatever is found there later was moved in.
  Json::Value dual = parse(R"({"sigPath": [{"sigPath": [{"sigPaths": [{"Fx": []},
      {"Fx": [{"AmpType": "AmpHead", "id": "M1"}, {"AmpType": "AmpCab", "id": "M1", "param": []}]}]}]}],
      "embedded": [{"id": "M1"}]})");
  dual["embedded"][0]["ampData"] = oldAmp;
  writeJson(temp / uid(90) / uid(91) / "data.json", dual);
  Json::Value broken = dual;
  // Only the amp differs from the good preset: "items" is a number where the chain needs an array.
  broken["embedded"][0]["ampData"] = parse(R"({"sigPath": {"blocks": {"items": 5}}})");
  writeJson(temp / uid(90) / uid(92) / "data.json", broken);
  const fs::path report = PresetMigrationHelper::MigrationReportPath() + "/r.json";
  // Neither list names a preset yet, so the names "Dual" and "Broken" found later were added by
  // OnMigration.
  writeJson(report, parse(R"({"success": [{"bank_id": "x"}], "failed": []})"));
  state->lastReportPath = report.string();
  state->totalPresetAmount = 2;
  // The state is set by hand as if the converter had just delivered its output, so OnMigration
  // runs here without any process. It leaves status 3 and progress 90, short of the finished 4 and
  // 100.
  state->status = 2;
  state->OnMigration();
  EXPECT_EQ(state->status.load(), 3);
  EXPECT_EQ(state->progress.load(), 90);

  const Json::Value done = readJson(temp / uid(90) / uid(91) / "data.json");
  EXPECT_EQ(done["embedded"][0]["ampData"], upgraded);
  // Index 1 of "sigPaths" is the second branch, and index 1 of its "Fx" is the amp cab behind the
  // head.
  const Json::Value& cab = done["sigPath"][0]["sigPath"][0]["sigPaths"][1]["Fx"][1]["param"];
  ASSERT_TRUE(cab.isArray());
  for (const auto& p : cab) EXPECT_FALSE(p["value"].isArray()) << cab.toStyledString();
  // The loop above passes on an empty array without checking anything, so this line makes sure
  // there was something to check.
  EXPECT_FALSE(cab.empty());
  // The failed preset stays as converted and the report lists it under its bank.
  EXPECT_EQ(readJson(temp / uid(90) / uid(92) / "data.json"), broken);
  const Json::Value r = readJson(report);
  ASSERT_EQ(r["failed"].size(), 1u);
  EXPECT_EQ(r["failed"][0]["presets"][0], "Broken");
  EXPECT_EQ(r["failed"][0]["category"], "ZemaZA2");
  ASSERT_EQ(r["success"].size(), 1u);
  EXPECT_EQ(r["success"][0]["presets"][0], "Dual");
}
