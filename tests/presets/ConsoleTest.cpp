// The preset commands through the command console: the whole processor, editor and live path on
// a temporary root with the shipped factory library.
#include "app/AppTestSupport.h"
#include "support/ConsoleSession.h"

#include <gtest/gtest.h>
#include <json/json.h>


namespace {

// The answers of one console session, in order (a command's scripts are skipped).
std::vector<Json::Value> run(const std::string& root, const std::vector<std::pair<std::string, std::string>>& commands) {
  std::string cmd = "OV_RESOURCES_DIR='" OV_SOURCE_RESOURCES "' '" OV_CONSOLE "' --root '" + root + "'";
  for (const auto& [name, params] : commands) cmd += " " + name + " '" + params + "'";
  return ovtest::consoleAnswers(cmd);
}

}  // namespace

TEST(PresetConsole, LibraryCommandsOnTheWholePlugin) {
  apptest::TempRoot root;
  const auto a = run(root.home().string(),
                     {{"RuvoPresets.GetBanksList", "null"},
                      {"RuvoPresets.LoadPresetByBankIdAndPresetId", R"({"preset_id": 1, "bank_id": 1})"},
                      {"RuvoPresets.GetCurrentBankAndPresetName", "null"},
                      {"RuvoPresets.SaveAsPreset", R"({"bank_id": 0, "new_name": "Jangle"})"},
                      {"RuvoPresets.SaveAsPreset", R"({"bank_id": 0, "new_name": "Mine"})"},
                      {"RuvoPresets.AddToFavorByBankIdAndPresetId", R"({"preset_id": 3, "bank_id": 0})"},
                      {"RuvoPresets.GetFavoritesList", "null"},
                      {"RuvoPresets.SaveQuickSnap", R"({"index": 2})"},
                      {"RuvoPresets.LoadQuickSnap", R"({"index": 8})"},
                      {"RuvoPresets.QueryQuickSnapStatus", "null"},
                      {"RuvoPresets.DeletePreset", R"({"preset_id": 3, "bank_id": 0})"},
                      {"RuvoPresets.GetCurrentBankAndPresetName", "null"},
                      {"RuvoPresets.GetFavoritesList", "null"}});
  ASSERT_EQ(a.size(), 13u);
  EXPECT_EQ(a[0]["RuvoBanks"].size(), 3u);
  EXPECT_EQ(a[1]["result"].asInt(), 0);
  EXPECT_EQ(a[2]["presetName"].asString(), "Flanged Rock");
  EXPECT_EQ(a[3]["result"].asInt(), -1);
  EXPECT_FALSE(a[3].isMember("preset_uuid"));
  EXPECT_EQ(a[4]["result"].asInt(), 1);
  EXPECT_TRUE(a[5]["result"].asBool());
  ASSERT_EQ(a[6]["Favorites"].size(), 1u);
  EXPECT_EQ(a[6]["Favorites"][0]["preset_name"].asString(), "Mine");
  EXPECT_FALSE(a[8]["result"].asBool());
  ASSERT_TRUE(a[9].isArray());
  EXPECT_TRUE(a[9][2].asBool());
  EXPECT_TRUE(a[10]["result"].asBool());
  // "Mine" was current: its bank's first preset took its place.
  EXPECT_EQ(a[11]["presetName"].asString(), "Studio Crunch");
  EXPECT_EQ(a[12]["Favorites"].size(), 0u);
}
