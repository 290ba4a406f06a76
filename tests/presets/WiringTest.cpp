// What the plug-in shell calls: the model factory, the connection, the handlers, the focus
// reload and the factory reset.
#include "PresetsTestSupport.h"
#include "model/AppModels.h"
#include "presets/PresetsWiring.h"
#include "presets/RuvoSigPathModel.h"

#include <gtest/gtest.h>

using namespace presetstest;

TEST(Wiring, ProjectGetsTheModelWhichLoadsTheDefaultPreset) {
  Root root;
  std::vector<BankSpec> banks = banksOf(2, 2);
  banks[0].presets.push_back({RuvoSigPathModel::DEFAULT_PRESET_UUID, "Default"});
  makeLibrary(root.factory(), banks, "1.0.0");
  ov::presets::installSigPathModelFactory();
  AppModel app;
  app.init();
  OVModel* live = app.project()->ruvoSigPath();
  ASSERT_NE(dynamic_cast<RuvoSigPathModel*>(live), nullptr);
  DocChain chain;
  int loaded = 0, bpm = 0;
  ASSERT_TRUE(ov::presets::connectSigPathModel(live, &chain, {[&] { ++bpm; }, [&] { ++loaded; }, nullptr}));
  EXPECT_EQ(chain.name(), "Default");
  EXPECT_EQ(bpm, 1);
  auto* m = dynamic_cast<RuvoSigPathModel*>(live);
  m->loadPresetByUuid(uid(101));
  EXPECT_EQ(loaded, 1);

  ov::presets::HandlerCollaborators c;
  c.model = live;
  EXPECT_NE(ov::presets::makeHandler("RuvoPresets", c), nullptr);
  EXPECT_NE(ov::presets::makeHandler("FX1PresetMigration", c), nullptr);
  EXPECT_EQ(ov::presets::makeHandler("Cab", c), nullptr);

  // A factory bank the user emptied comes back whole; the user's own bank stays.
  fs::remove_all(root.user() / uid(1) / uid(102));
  const fs::path list = root.user() / uid(1) / "preset.json";
  spit(list, "{\"RuvoPresets\": []}");
  fs::last_write_time(list, fs::last_write_time(list) + std::chrono::seconds(2));
  ov::presets::reloadUserMenu(live);
  EXPECT_TRUE(m->presetMenu.getBank(ov::toUuid(uid(1)))->presets.empty());
  EXPECT_TRUE(ov::presets::resetFactoryBanks(live));
  EXPECT_EQ(m->presetMenu.getBank(ov::toUuid(uid(1)))->presets.size(), 3u);
  EXPECT_TRUE(fs::exists(root.user() / uid(1) / uid(102) / "data.json"));
  EXPECT_NE(m->presetMenu.getPreset(ov::toUuid(uid(101))), nullptr);
  ProjectModel::ruvoSigPathFactory = nullptr;
}

// The factory reset: factory banks restored and reloaded, their favourites gone, a current
// factory preset reloaded from its restored files, a current user preset left alone, the quick
// snaps emptied and the factory version file copied.
TEST(Wiring, FactoryResetForgetsFactoryFavouritesAndEmptiesTheQuickSnaps) {
  Root root;
  makeLibrary(root.factory(), banksOf(2, 2), "1.0.7");
  ProjectModel::ruvoSigPathFactory = [] { return static_cast<OVModel*>(new RuvoSigPathModel()); };
  AppModel app;
  app.init();
  auto* m = dynamic_cast<RuvoSigPathModel*>(app.project()->ruvoSigPath());
  ASSERT_NE(m, nullptr);
  DocChain chain;
  ASSERT_TRUE(ov::presets::connectSigPathModel(m, &chain, {}));
  ov::PresetMenuManager& menu = m->presetMenu;
  ASSERT_TRUE(menu.addBank(ov::toUuid(uid(50)), "Mine", "", false, false, "", ""));
  ASSERT_TRUE(menu.getBank(ov::toUuid(uid(50)))->createPreset(ov::toUuid(uid(5001)), "Mine 1"));
  ASSERT_TRUE(menu.addPresetToFavorite(ov::toUuid(uid(101))));
  ASSERT_TRUE(menu.addPresetToFavorite(ov::toUuid(uid(5001))));
  ASSERT_TRUE(menu.addPresetToFavorite(ov::toUuid(uid(202))));

  // The current factory preset was edited in place; a snap is stored; the version is old.
  ASSERT_EQ(m->loadPresetByUuid(uid(201)), 0);
  spit(root.user() / uid(2) / uid(201) / "data.json", R"({"name": "edited", "bpm": 90})");
  ASSERT_TRUE(m->saveQuickSnap(3));
  spit(root.user() / "version.id", "0.9.0");
  const int loads = chain.loads;
  EXPECT_TRUE(ov::presets::resetFactoryBanks(m));

  ASSERT_NE(menu.currentPreset, nullptr);
  EXPECT_EQ(ov::toStdString(menu.currentPreset->uuid), uid(201));
  EXPECT_EQ(chain.loads, loads + 1);
  EXPECT_EQ(chain.name(), "Preset 1");
  ASSERT_EQ(menu.favorites.size(), 1u);
  EXPECT_EQ(ov::toStdString(menu.favorites[0].first), uid(5001));
  EXPECT_EQ(readJson(root.user() / "bank.json")["Favorites"].size(), 1u);
  EXPECT_EQ(slurp(root.user() / "version.id"), slurp(root.factory() / "version.id"));
  const Json::Value snaps = readJson(RuvoSigPathModel::quickSnapFilePath());
  ASSERT_EQ(snaps.size(), 8u);
  for (const auto& s : snaps) EXPECT_TRUE(s.isNull());
  EXPECT_TRUE(m->queryQuickSnapStatus().toStyledString().find("true") == std::string::npos);
  EXPECT_NE(menu.getBank(ov::toUuid(uid(50))), nullptr);

  // A current user preset stays current and is not reloaded.
  menu.setCurrentPreset(ov::toUuid(uid(5001)));
  const int before = chain.loads;
  EXPECT_TRUE(ov::presets::resetFactoryBanks(m));
  ASSERT_NE(menu.currentPreset, nullptr);
  EXPECT_EQ(ov::toStdString(menu.currentPreset->uuid), uid(5001));
  EXPECT_EQ(chain.loads, before);
  ProjectModel::ruvoSigPathFactory = nullptr;
}
