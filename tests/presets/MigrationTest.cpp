// Migration of the earlier generation's presets with a stand-in converter.
#include "PresetsTestSupport.h"
#include "presets/PresetMenuManager.h"
#include "presets/PresetMigration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace presetstest;

class MigrationTest : public ::testing::Test {
protected:
  Root root;
  std::unique_ptr<PresetMigrationNativeCommandHandler> handler;
  int reloads = 0;

  void SetUp() override {
    const char* src = std::getenv("OV_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const fs::path tool = root.root / "bin" / "converter";
    fs::create_directories(tool.parent_path());
    fs::copy_file(fs::path(src) / "tests" / "presets" / "fake_converter.py", tool);
    fs::permissions(tool, fs::perms::owner_all);
    PresetMigrationHelper::setToolPathOverride(tool.string());
    makeLibrary(root.factory(), banksOf(2, 2), "1.0.0");
    ov::PresetMenuManager user;
    user.load(false);
    user.addPresetToFavorite(ov::toUuid(uid(101)));
    // The earlier generation's library: two banks of three presets.
    makeLibrary(root.docs() / "ZEMA_FX" / "Presets", banksOf(2, 3, 70), "0.1");
    auto state = std::make_unique<PresetMigrationNativeCommandHandler::PresetMigrationImp>();
    state->reloadMenu = [this] { ++reloads; };
    handler = std::make_unique<PresetMigrationNativeCommandHandler>(std::move(state));
    handler->reveal = [](const std::string&) {};
  }
  void TearDown() override {
    handler.reset();
    PresetMigrationHelper::setToolPathOverride("");
    unsetenv("FAKE_CONVERTER_MODE");
  }
  Json::Value call(const std::string& cmd, const Json::Value& params = Json::Value(Json::objectValue)) {
    Json::Value result(Json::objectValue);
    NativeContext ctx{nullptr, nullptr, nullptr, cmd, params, result};
    handler->processCommand(ctx);
    return result;
  }
  Json::Value startBank(int n) {
    Json::Value p;
    p["banks"].append(Json::Value(Json::objectValue));
    p["banks"][0]["id"] = uid(n);
    p["src"] = "/etc";
    return call("Start", p);
  }
  int waitForEnd() {
    for (int i = 0; i < 300; ++i) {
      const int s = call("GetProgress")["status"].asInt();
      if (s == 4 || s == -1) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 99;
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
  ASSERT_EQ(list["RuvoBanks"].size(), 3u);
  EXPECT_EQ(list["RuvoBanks"][2]["bank_folder"].asString(), uid(71));
  EXPECT_EQ(list["Favorites"].size(), 1u);
  EXPECT_EQ(reloads, 1);
  // The system's paths replace the page's in the converter's input.
  EXPECT_EQ(readJson(PresetMigrationHelper::MigrationInputPath())["src"].asString(),
            PresetMigrationHelper::MigrationSrcPath());
  ov::PresetMenuManager menu;
  menu.load(false);
  EXPECT_EQ(menu.bankOrder.size(), 3u);
  EXPECT_EQ(menu.getBank(ov::toUuid(uid(71)))->presets.size(), 3u);
  EXPECT_TRUE(call("GetReport").isMember("success"));
  // A second start before a stop does nothing.
  startBank(72);
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 4);
  call("Stop");
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 0);
  EXPECT_FALSE(fs::exists(PresetMigrationHelper::MigrationRootPath()));
}

TEST_F(MigrationTest, FailedCrashedOrReportlessRunsInstallNothing) {
  const std::string before = slurp(root.user() / "bank.json");
  for (const char* mode : {"fail", "crash", "noreport"}) {
    setenv("FAKE_CONVERTER_MODE", mode, 1);
    startBank(71);
    EXPECT_EQ(waitForEnd(), -1) << mode;
    EXPECT_EQ(slurp(root.user() / "bank.json"), before) << mode;
    EXPECT_FALSE(fs::exists(root.user() / uid(71))) << mode;
    call("Stop");
  }
  EXPECT_EQ(reloads, 0);
}

TEST_F(MigrationTest, StopKillsARunningConverterAndInstallsNothing) {
  const std::string before = slurp(root.user() / "bank.json");
  setenv("FAKE_CONVERTER_MODE", "hang", 1);
  startBank(71);
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = std::chrono::steady_clock::now();
  call("Stop");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 0);
  EXPECT_EQ(slurp(root.user() / "bank.json"), before);
  EXPECT_FALSE(fs::exists(root.user() / uid(71)));
}

TEST_F(MigrationTest, NothingToMigrateAndMissingOrRelativeTool) {
  call("Start", Json::Value(Json::objectValue));
  const Json::Value p = call("GetProgress");
  EXPECT_EQ(p["status"].asInt(), 4);
  EXPECT_EQ(p["totalPresetAmount"].asInt(), 0);
  call("Stop");
  PresetMigrationHelper::setToolPathOverride("bin/converter");  // not absolute: ignored
  EXPECT_EQ(PresetMigrationHelper::MigrationToolPath().front(), '/');
  PresetMigrationHelper::setToolPathOverride((root.root / "nothing").string());
  startBank(71);
  EXPECT_EQ(call("GetProgress")["status"].asInt(), 0);
}
