// The live signal-path model: list files and renames at construction, loads, host state,
// preview and quick snaps.
#include "PresetsTestSupport.h"
#include "presets/ListFileUpdate.h"
#include "presets/PresetRenames.h"
#include "presets/RuvoSigPathModel.h"

#include <gtest/gtest.h>

using namespace presetstest;

namespace {

// One effect in one category, under "ZEMA_FX_2" and the given list key. Since only the version and
// the favorite flag vary, those two tell which file an entry in a merged list came from.
Json::Value listFile(const std::string& version, const std::string& key, bool favorite) {
  Json::Value v;
  v["version"] = version;
  Json::Value e;
  e["dspId"] = "ZA2.TS9";
  e["isFavorite"] = favorite;
  Json::Value cat;
  cat["category"] = "Drive";
  cat[key].append(e);
  v["ZEMA_FX_2"].append(cat);
  return v;
}

Json::Value embeddedDelay(const std::string& id) {
  Json::Value e;
  e["EmbeddedType"] = "ZemaPedal_Delay";
  e["metaData"]["id"] = id;
  e["metaData"]["displayName"] = "Old";
  e["metaData"]["description"] = "old";
  return e;
}

// The rename matches on this id: embedded entries carrying it become "Analog Wave Delay", while
// one with another id keeps its name.
const char* kEchoId = "4D5F968C-F806-4017-AB03-7A678FC29715";

}  // namespace

// Every test starts with a two-bank factory library and no user library. Tests about list files
// and renames write user files first and then construct a bare model or call the update function;
// the others use makeModel, which attaches the chain double and loads the menu. The chain is a
// fixture member shared by all models of a test, and it outlives them because the model keeps only
// a plain pointer to it.
class ModelTest : public ::testing::Test {
protected:
  Root root;
  DocChain chain;
  void SetUp() override { makeLibrary(root.factory(), banksOf(2, 3), "1.0.0"); }
  // Passing false leaves the menu unloaded, so the model has no current preset.
  std::unique_ptr<RuvoSigPathModel> makeModel(bool load = true) {
    auto m = std::make_unique<RuvoSigPathModel>();
    m->init();
    m->ruvoChain = &chain;
    if (load) m->presetMenu.load(false);
    return m;
  }
  fs::path dataOf(int bank, int preset) const { return root.user() / uid(bank) / uid(preset) / "data.json"; }
};

TEST_F(ModelTest, VersionsCompareNumerically) {
  // Together with the 1.0.3 case below, this pins the limit: 1.0.2 is older than the rename
  // version, 1.0.3 is not.
  EXPECT_TRUE(ov::isOlder(ov::parseVersion("1.0.2"), ov::kRenameWarmTapeEchoVersion));
  EXPECT_TRUE(ov::isOlder(ov::parseVersion("0.9.9"), ov::kRenameWarmTapeEchoVersion));
  EXPECT_FALSE(ov::isOlder(ov::parseVersion("1.1.0"), ov::kRenameWarmTapeEchoVersion));
  EXPECT_FALSE(ov::isOlder(ov::parseVersion("1.1.3"), ov::kRenameWarmTapeEchoVersion));
  EXPECT_FALSE(ov::isOlder(ov::parseVersion("1.0.3"), ov::kRenameWarmTapeEchoVersion));
  // Compared as text, "1.10.0" would sort before "1.9.9", because '1' comes before '9'.
  EXPECT_TRUE(ov::isOlder(ov::parseVersion("1.9.9"), ov::parseVersion("1.10.0")));
  // An empty version text is accepted and ranks below 0.0.1.
  EXPECT_TRUE(ov::isOlder(ov::parseVersion(""), ov::parseVersion("0.0.1")));
}

TEST_F(ModelTest, RenameRunsOnlyForUserListsOlderThanItsVersion) {
  struct Case {
    std::string userVersion;
    bool renamed;
  } cases[] = {{"1.0.2", true}, {"0.9.9", true}, {"1.1.0", false}, {"1.1.3", false}};
  for (const Case& c : cases) {
    // The library is written anew in each round; otherwise a name changed in the first round would
    // still be there when a later round expects "Old".
    makeLibrary(root.user(), banksOf(1, 1), "1.0.0");
    Json::Value doc;
    doc["embedded"].append(embeddedDelay(kEchoId));
    // The same id twice, so a rename that stopped at the first match would fail.
    doc["embedded"].append(embeddedDelay(kEchoId));
    doc["embedded"].append(embeddedDelay("other"));
    writeJson(dataOf(1, 101), doc);
    writeJson(root.doc() / "FxList.json", listFile(c.userVersion, "fxList", false));
    // The amp list is kept far ahead, which leaves the effect list's version as the one thing that
    // varies between rounds.
    writeJson(root.doc() / "AmpList.json", listFile("9.9.9", "ampList", false));
    // Constructing the model is enough to trigger the rename; neither init nor a menu load is
    // needed.
    RuvoSigPathModel m;
    const Json::Value after = readJson(dataOf(1, 101))["embedded"];
    EXPECT_EQ(after[0]["metaData"]["displayName"].asString() == "Analog Wave Delay", c.renamed) << c.userVersion;
    EXPECT_EQ(after[1]["metaData"]["displayName"].asString() == "Analog Wave Delay", c.renamed) << c.userVersion;
    EXPECT_EQ(after[2]["metaData"]["displayName"].asString(), "Old");
  }
}

TEST_F(ModelTest, NewerBundleListIsMergedKeepingFavoritesAndOlderIsNot) {
  writeJson(root.config() / "FxList.json", listFile("1.0.9", "fxList", false));
  writeJson(root.doc() / "FxList.json", listFile("1.1.0", "fxList", true));
  EXPECT_FALSE(ov::updateListFile("FxList.json", "fxList"));
  EXPECT_EQ(readJson(root.doc() / "FxList.json")["version"].asString(), "1.1.0");

  // The bundle's entry is not a favorite, so the flag found after the merge can only come from the
  // user's copy, while the version comes from the bundle.
  writeJson(root.config() / "FxList.json", listFile("1.2.0", "fxList", false));
  EXPECT_TRUE(ov::updateListFile("FxList.json", "fxList"));
  const Json::Value d = readJson(root.doc() / "FxList.json");
  EXPECT_EQ(d["version"].asString(), "1.2.0");
  EXPECT_TRUE(d["ZEMA_FX_2"][0]["fxList"][0]["isFavorite"].asBool());
  EXPECT_TRUE(d.isMember("ZEMA_FX_2_timestamp"));

  // First start: the user copy is made from the bundle, stamped with the epoch.
  fs::remove(root.doc() / "FxList.json");
  EXPECT_TRUE(ov::updateListFile("FxList.json", "fxList"));
  EXPECT_EQ(ov::toTime(readJson(root.doc() / "FxList.json")["ZEMA_FX_2_timestamp"]).toMilliseconds(), 0);
}

TEST_F(ModelTest, VisitSkipsUnsafeFolderNamesAndSplitsIntoTasks) {
  makeLibrary(root.user(), banksOf(1, 3), "1.0.0");
  Json::Value bj = readJson(root.user() / "bank.json");
  Json::Value bad;
  bad["bank_folder"] = "..";
  bj["RuvoBanks"].append(bad);
  writeJson(root.user() / "bank.json", bj);
  Json::Value pj = readJson(root.user() / uid(1) / "preset.json");
  Json::Value badPreset;
  badPreset["preset_uuid"] = "../../x";
  pj["RuvoPresets"].append(badPreset);
  writeJson(root.user() / uid(1) / "preset.json", pj);
  // The callback may run in several tasks at once, so the vector needs a lock. Reading it unlocked
  // afterwards relies on the visit returning only when its tasks are done.
  std::mutex m;
  std::vector<std::string> seen;
  ov::VisitPresetFolderListFromDocWith([&](std::string p) {
    std::lock_guard<std::mutex> g(m);
    seen.push_back(p);
  });
  // Bank 1 has three good presets; the bank named ".." and the preset named "../../x" add nothing.
  EXPECT_EQ(seen.size(), 3u);
  for (const auto& p : seen) EXPECT_EQ(p.find(".."), std::string::npos);
}

TEST_F(ModelTest, DefaultPresetIsLoadedAndHostStateRoundTrips) {
  // The default preset's UUID is one of the factory presets.
  std::vector<BankSpec> banks = banksOf(2, 3);
  // The default preset becomes the fourth of the second bank, so it cannot be found just by taking
  // the first preset.
  banks[1].presets.push_back({RuvoSigPathModel::DEFAULT_PRESET_UUID, "Default"});
  makeLibrary(root.factory(), banks, "1.0.0");
  auto m = makeModel();
  int bpmCalls = 0;
  // Installed before the load, so that exactly one call per loaded preset can be checked.
  m->bpmChangedCallback = [&] { ++bpmCalls; };
  m->loadDefaultPreset();
  ASSERT_NE(m->presetMenu.currentPreset, nullptr);
  EXPECT_EQ(chain.name(), "Default");
  EXPECT_EQ(bpmCalls, 1);

  ASSERT_EQ(m->loadPresetByUuid(uid(102)), 0);
  EXPECT_EQ(chain.name(), "Preset 2");
  // makeLibrary raises its counter before writing the tempo, so the second preset of a bank gets
  // 100 + 2 = 102.
  EXPECT_FLOAT_EQ(m->getBpm(), 102.f);
  // An unknown preset loads nothing and keeps the current one.
  EXPECT_EQ(m->loadPresetByUuid(uid(999)), -1);
  EXPECT_EQ(ov::toStdString(m->presetMenu.currentPreset->uuid), uid(102));

  const Json::Value state = m->serializeToJson();
  EXPECT_EQ(state["currentPresetUuid"].asString(), uid(102));
  // Both models share the one chain, so the restored model is judged by its own menu and not by
  // the chain's name.
  auto restored = makeModel();
  restored->deserializeJson(state);
  ASSERT_NE(restored->presetMenu.currentPreset, nullptr);
  EXPECT_EQ(ov::toStdString(restored->presetMenu.currentPreset->uuid), uid(102));

  // No current preset: only the global settings and the tempo travel.
  auto empty = makeModel(false);
  const Json::Value bare = empty->serializeToJson();
  EXPECT_EQ(bare.getMemberNames(), (std::vector<std::string>{"bpm", "globalSettings"}));
}

TEST_F(ModelTest, PreviewNeedsABackupAndASecondPreviewKeepsTheFirst) {
  auto m = makeModel();
  ASSERT_EQ(m->loadPresetByUuid(uid(101)), 0);
  ASSERT_TRUE(m->startPreview("{\"name\":\"cloud A\",\"bpm\":90}"));
  // If this call took a new backup, it would save "cloud A", and stopping would return to tempo 90
  // instead of 101.
  ASSERT_TRUE(m->startPreview("{\"name\":\"cloud B\",\"bpm\":91}"));
  EXPECT_EQ(chain.name(), "cloud B");
  // The host state keeps the chain from before the preview; the preview goes on.
  EXPECT_FLOAT_EQ(float(parse(m->serializeToJson()["presetData"].asString())["bpm"].asDouble()), 101.f);
  // Asking for the host state must not end the preview or put the old chain back.
  EXPECT_EQ(chain.name(), "cloud B");
  m->stopPreview();
  EXPECT_NE(chain.name(), "cloud B");
  EXPECT_FLOAT_EQ(m->getBpm(), 101.f);  // the chain of "Preset 1", saved before the first preview
  EXPECT_FALSE(m->isPreviewing());

  // No chain to back up: the preview does not start and the chain stays.
  RuvoSigPathModel noChain;
  // This model never got a chain, so there is nothing to save and startPreview refuses.
  EXPECT_FALSE(noChain.startPreview("{}"));
  EXPECT_FALSE(noChain.isPreviewing());
}

TEST_F(ModelTest, QuickSnapsKeepStoredSlotsAndEmptyScenes) {
  Json::Value stored(Json::arrayValue);
  // Slots are JSON documents stored as text inside an array of eight; an unused slot is null.
  for (int i = 0; i < 8; ++i) stored.append(i == 5 ? Json::Value("{\"name\":\"five\"}") : Json::Value());
  writeJson(RuvoSigPathModel::quickSnapFilePath(), stored);

  chain.doc = "{\"name\":\"live\",\"scenes\":{\"latestEditedSceneSlot\":2,\"slot\":[{\"slotName\":\"a\"}]},\"x\":1}";
  auto m = makeModel();
  // A save before the first status query keeps slot 5 from the store.
  ASSERT_TRUE(m->saveQuickSnap(3));
  const Json::Value file = readJson(RuvoSigPathModel::quickSnapFilePath());
  ASSERT_EQ(file.size(), 8u);
  EXPECT_TRUE(file[5].isString());
  // The slot holds text, so it is parsed a second time. The live chain's scenes are emptied in the
  // snap (slot index 2 becomes -1), while other members such as "x" are kept.
  const Json::Value snap = parse(file[3].asString());
  EXPECT_EQ(snap["scenes"]["latestEditedSceneSlot"].asInt(), -1);
  EXPECT_EQ(snap["scenes"]["slot"].size(), 0u);
  EXPECT_EQ(snap["x"].asInt(), 1);

  const Json::Value status = m->queryQuickSnapStatus();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(status[i].asBool(), i == 3 || i == 5) << i;

  // Valid slots are 0 to 7. A refused load on either side of that range must leave quickSnapLoaded
  // untouched.
  EXPECT_FALSE(m->loadQuickSnap(8));
  EXPECT_FALSE(m->loadQuickSnap(-1));
  EXPECT_FALSE(m->quickSnapLoaded);
  EXPECT_TRUE(m->loadQuickSnap(5));
  EXPECT_TRUE(m->quickSnapLoaded);
  EXPECT_EQ(chain.name(), "five");
  // Slot 9 is out of range, yet the call still drops the loaded flag.
  m->clearQuickSnap(9);
  EXPECT_FALSE(m->quickSnapLoaded);
  m->clearQuickSnap(5);
  // The cleared slot is written to the file as null at once, so the later slots keep their
  // positions.
  EXPECT_TRUE(readJson(RuvoSigPathModel::quickSnapFilePath())[5].isNull());
}
