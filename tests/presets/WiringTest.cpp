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
