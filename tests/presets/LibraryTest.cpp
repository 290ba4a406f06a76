// Banks, presets and the preset menu on disk.
#include "PresetsTestSupport.h"
#include "presets/PresetMenuManager.h"

#include <gtest/gtest.h>

using namespace presetstest;

namespace {

// Writes each number as a letter, 0 as a, so the order 1, 2, 0 reads b, c, a.
std::vector<std::string> orderOf(const std::deque<int>& d) {
  std::vector<std::string> out;
  for (int v : d) out.push_back(std::string(1, char('a' + v)));
  return out;
}

}  // namespace

// The element is taken out and put in at the target, not swapped: moving 0 to 2 turns a, b, c into
// b, c, a, where a swap would give c, b, a. Equal positions and a source past the end return false
// and leave the order as it was.
TEST(PresetFolders, UpdateOrderMovesOneElement) {
  struct Case {
    unsigned from, to;
    bool ok;
    std::vector<std::string> want;
  } cases[] = {{0, 2, true, {"b", "c", "a"}}, {2, 0, true, {"c", "a", "b"}}, {1, 1, false, {"a", "b", "c"}},
               {3, 0, false, {"a", "b", "c"}}};
  for (const Case& c : cases) {
    std::deque<int> d{0, 1, 2};
    EXPECT_EQ(ov::detail::updateOrder(d, c.from, c.to), c.ok);
    EXPECT_EQ(orderOf(d), c.want) << c.from << "->" << c.to;
  }
}

TEST(PresetFolders, TextFormsOfUuidsAndTimes) {
  // Input may come without hyphens and in lower case; output has hyphens and upper case.
  const juce::Uuid u = ov::toUuid(std::string("4f6aa75c26064d99a7b938fdf7557bc8"));
  EXPECT_EQ(ov::toStdString(u), "4F6AA75C-2606-4D99-A7B9-38FDF7557BC8");
  EXPECT_EQ(ov::toUuid(std::string("4F6AA75C-2606-4D99-A7B9-38FDF7557BC8")), u);
  EXPECT_TRUE(ov::toUuid(std::string("")).isNull());
  // A JSON value that is not text gives the null uuid instead of failing.
  EXPECT_TRUE(ov::toUuid(Json::Value(3)).isNull());

  // 14:07:09 at +08:00 is 06:07:09 UTC. juce::Time counts months from 0, so 2 is March, and its
  // last argument, false, selects UTC.
  const juce::Time t = ov::toTime(Json::Value("2024-03-05T14:07:09.123+08:00"));
  EXPECT_EQ(t.toMilliseconds(), juce::Time(2024, 2, 5, 6, 7, 9, 123, false).toMilliseconds());
  // A date without a time means midnight UTC, not local midnight.
  EXPECT_EQ(ov::toTime(Json::Value("2024-03-05")).toMilliseconds(),
            juce::Time(2024, 2, 5, 0, 0, 0, 0, false).toMilliseconds());
  // Text that is no date, and a null value, both give time 0.
  EXPECT_EQ(ov::toTime(Json::Value("yesterday")).toMilliseconds(), 0);
  EXPECT_EQ(ov::toTime(Json::Value()).toMilliseconds(), 0);
  // What is written reads back to the same moment.
  const juce::Time now(juce::Time::currentTimeMillis());
  EXPECT_EQ(ov::toTime(Json::Value(ov::toTimeText(now))).toMilliseconds(), now.toMilliseconds());
}

// The factory library has three banks of three presets at version 2.0.0. SetUp does not load the
// menu, so a test can first place its own user library or damage a file.
class LibraryTest : public ::testing::Test {
protected:
  Root root;
  ov::PresetMenuManager menu;
  void SetUp() override { makeLibrary(root.factory(), banksOf(3, 3), "2.0.0"); }
};

TEST_F(LibraryTest, FirstLoadCopiesTheFactoryLibraryInItsOrder) {
  menu.load(false);
  ASSERT_EQ(menu.bankOrder.size(), 3u);
  for (int b = 0; b < 3; ++b) {
    // Bank position b holds uid(b + 1), and the folder checked below is that bank's third preset:
    // 103, 203 and 303.
    EXPECT_EQ(ov::toStdString(menu.bankOrder[size_t(b)]), uid(b + 1));
    EXPECT_TRUE(fs::is_directory(root.user() / uid(b + 1) / uid((b + 1) * 100 + 3)));
  }
  EXPECT_EQ(slurp(root.user() / "version.id"), "2.0.0");
  EXPECT_TRUE(fs::exists(root.user() / "bank.json"));
  const ov::Bank* b = menu.getBank(ov::toUuid(uid(2)));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->presets.at(b->order[0]).author, juce::String("factory"));
  // Presets copied from the factory are not marked as new; PresetLifecycle shows that a copy made
  // with copyFrom is.
  EXPECT_FALSE(b->presets.at(b->order[0]).isNew);
}

TEST_F(LibraryTest, ListAndMetaTextThatIsNotUtf8ReadsAsEmpty) {
  // A lone continuation byte ends JUCE's count early, so its copy would overrun.
  const std::string bad = "\x80 and a long tail";
  std::string list = slurp(root.factory() / "bank.json");
  // "Bank 2" is six bytes long, hence the 6. The damage is done in the factory library before the
  // first load, so it reaches the user library through the copy.
  list.replace(list.find("Bank 2"), 6, bad);
  spit(root.factory() / "bank.json", list);
  spit(root.factory() / uid(2) / uid(202) / "meta.json", "{\"name\": \"Preset 2\", \"author\": \"" + bad + "\"}");
  menu.load(false);
  const ov::Bank* b = menu.getBank(ov::toUuid(uid(2)));
  ASSERT_NE(b, nullptr);
  // Just the bad text reads as empty. The bank still loads, and the preset below keeps its valid
  // name beside the unreadable author from the same file.
  EXPECT_TRUE(b->name.isEmpty());
  const ov::Preset* p = b->getPreset(ov::toUuid(uid(202)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, juce::String("Preset 2"));
  EXPECT_TRUE(p->author.isEmpty());
}

TEST_F(LibraryTest, UnchangedLibraryIsReadOnceAndTouchedMetaRebuildsKeepingCurrent) {
  menu.load(false);
  menu.load(false);
  // The second load found nothing changed on disk and did not read the bank list again.
  EXPECT_EQ(menu.bankListReads, 1);
  menu.setCurrentPreset(ov::toUuid(uid(202)));
  ASSERT_NE(menu.currentPreset, nullptr);
  const fs::path meta = root.user() / uid(2) / uid(202) / "meta.json";
  // Five seconds is more than the coarsest usual file time step, so the change is seen on any file
  // system.
  fs::last_write_time(meta, fs::last_write_time(meta) + std::chrono::seconds(5));
  menu.load(false);
  EXPECT_EQ(menu.bankListReads, 2);
  ASSERT_NE(menu.currentPreset, nullptr);
  // The load read the library anew, so the current preset is checked by its uuid and not by
  // comparing the old pointer.
  EXPECT_EQ(ov::toStdString(menu.currentPreset->uuid), uid(202));
}

TEST_F(LibraryTest, DeletedFactoryPresetComesBackAndMissingPresetListIsRewritten) {
  menu.load(false);
  fs::remove_all(root.user() / uid(1) / uid(102));
  fs::remove(root.user() / uid(3) / "preset.json");
  // A second menu has no memory of the first load, so what it finds comes from the disk.
  ov::PresetMenuManager again;
  again.load(false);
  EXPECT_TRUE(fs::exists(root.user() / uid(1) / uid(102) / "data.json"));
  // The rewritten list names all three presets of the bank, whose folders were still there.
  EXPECT_EQ(readJson(root.user() / uid(3) / "preset.json")["RuvoPresets"].size(), 3u);
}

TEST_F(LibraryTest, FavoritesSkipDuplicatesAndDropUnknownPresets) {
  // The stored list has five entries: 101 comes twice and 999 is in no bank. What remains is 101,
  // 202, 303, in the stored order.
  makeLibrary(root.user(), banksOf(3, 3), "2.0.0", {uid(101), uid(202), uid(101), uid(999), uid(303)});
  menu.load(false);
  ASSERT_EQ(menu.favorites.size(), 3u);
  EXPECT_EQ(ov::toStdString(menu.favorites[0].first), uid(101));
  EXPECT_EQ(ov::toStdString(menu.favorites[1].first), uid(202));
  EXPECT_EQ(ov::toStdString(menu.favorites[2].first), uid(303));
  const Json::Value stored = readJson(root.user() / "bank.json")["Favorites"];
  ASSERT_EQ(stored.size(), 3u);
  // The repaired list was written once, and the next load needs no rebuild.
  menu.load(false);
  // One read in two loads shows that the menu's own repair write is not mistaken for an outside
  // change.
  EXPECT_EQ(menu.bankListReads, 1);
}

TEST_F(LibraryTest, BankListWithoutFavoritesIsNotLoaded) {
  // The user library has two banks and the factory three, so the empty result below shows that
  // neither was loaded.
  makeLibrary(root.user(), banksOf(2, 1), "2.0.0");
  Json::Value bj = readJson(root.user() / "bank.json");
  bj.removeMember("Favorites");
  writeJson(root.user() / "bank.json", bj);
  menu.load(false);
  EXPECT_TRUE(menu.banks.empty());
}

TEST_F(LibraryTest, BrokenFilesAreKeptAsideAndTheRestLoads) {
  menu.load(false);
  const fs::path meta = root.user() / uid(1) / uid(101) / "meta.json";
  // The text stops inside a string, as a write cut off halfway would leave it.
  spit(meta, "{ \"name\": \"half");
  const fs::path presetList = root.user() / uid(2) / "preset.json";
  spit(presetList, "{ nope");
  ov::PresetMenuManager fresh;
  fresh.load(false);
  ASSERT_EQ(fresh.bankOrder.size(), 3u);
  // The broken meta is kept beside, never rewritten; the preset keeps its listed name.
  bool aside = false;
  for (const auto& e : fs::directory_iterator(meta.parent_path()))
    aside |= e.path().filename().string().rfind("meta.json.broken-", 0) == 0;
  EXPECT_TRUE(aside);
  EXPECT_NE(fresh.getPreset(ov::toUuid(uid(101))), nullptr);
  // Preset 301 is in bank 3, whose files were not touched, so damage in banks 1 and 2 must not
  // spread to it.
  EXPECT_NE(fresh.getPreset(ov::toUuid(uid(301))), nullptr);
}

TEST_F(LibraryTest, BankListFilesAreStyledWithCrLf) {
  menu.load(false);
  ov::Bank* b = menu.getBank(ov::toUuid(uid(1)));
  // Moving position 0 to 2 gives 102, 103, 101, the order checked in the file below.
  ASSERT_TRUE(ov::detail::updateOrder(b->order, 0, 2));
  ASSERT_TRUE(b->saveMeta());
  const std::string text = slurp(root.user() / uid(1) / "preset.json");
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  // No blank lines: two line feeds never follow each other directly.
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  const Json::Value v = parse(text)["RuvoPresets"];
  EXPECT_EQ(v[0]["preset_uuid"].asString(), uid(102));
  EXPECT_EQ(v[2]["preset_uuid"].asString(), uid(101));
  // The display_order is the position after the move, so 101 is now stored with 2.
  EXPECT_EQ(v[2]["display_order"].asUInt(), 2u);
  EXPECT_FALSE(v[0]["is_favorite"].asBool());
  // Members are written in alphabetical order, so display_order stands before preset_uuid.
  EXPECT_LT(text.find("display_order"), text.find("preset_uuid"));
}

TEST_F(LibraryTest, PresetLifecycle) {
  menu.load(false);
  ov::Bank* b = menu.getBank(ov::toUuid(uid(1)));
  ov::Bank* other = menu.getBank(ov::toUuid(uid(2)));
  // copyFrom into its own bank is refused by name; into another bank it copies the files.
  ov::Preset& src = b->presets.at(b->order[0]);
  // Changed in memory to a name the other bank does not have. In its own bank the source itself
  // holds the name, so the copy there is refused.
  src.name = "Unique";
  EXPECT_FALSE(b->copyFrom(src).first);
  auto [ok, u] = other->copyFrom(src);
  ASSERT_TRUE(ok);
  const ov::Preset& copy = other->presets.at(u);
  EXPECT_EQ(copy.name, src.name);
  EXPECT_TRUE(copy.isNew);
  EXPECT_TRUE(fs::exists(root.user() / uid(2) / ov::toStdString(u) / "data.json"));
  const Json::Value meta = readJson(root.user() / uid(2) / ov::toStdString(u) / "meta.json");
  // The copy keeps the original's author, but its stored meta marks it as new.
  EXPECT_EQ(meta["author"].asString(), "factory");
  EXPECT_TRUE(meta["is_new"].asBool());

  // createPreset refuses an existing folder but keeps the preset in the order.
  const juce::Uuid taken = ov::toUuid(uid(555));
  // The folder is made beforehand to put the uuid in use on disk while the bank does not know it.
  fs::create_directories(root.user() / uid(1) / uid(555));
  EXPECT_FALSE(b->createPreset(taken, "new"));
  EXPECT_EQ(b->order.back(), taken);

  EXPECT_FALSE(b->removePreset(ov::toUuid(uid(999))));
  EXPECT_TRUE(b->removePreset(ov::toUuid(uid(102))));
  EXPECT_FALSE(fs::exists(root.user() / uid(1) / uid(102)));
  // A preset that is not in the bank gets the number of presets as its position, one past the last
  // valid index, so callers must check the value before using it.
  EXPECT_EQ(b->getPresetOrder(ov::toUuid(uid(102))), unsigned(b->presets.size()));
}

TEST_F(LibraryTest, ThumbnailAndPageForm) {
  menu.load(false);
  ov::Preset* p = menu.getPreset(ov::toUuid(uid(101)));
  ASSERT_NE(p, nullptr);
  // Without a thumbnail file the result is the bare data prefix with nothing after it.
  EXPECT_EQ(p->getThumbnail(), "data:image/png;base64,");
  spit(root.user() / uid(1) / uid(101) / "thumbnail.png", "abc");
  // YWJj is the base64 form of abc. The file was written after the load, so the image is read when
  // asked for and not kept from the load.
  EXPECT_EQ(p->getThumbnail(), "data:image/png;base64,YWJj");
  const Json::Value j = ov::fe::toJson(*p);
  EXPECT_EQ(j["preset_uuid"].asString(), uid(101));
  // The page form leaves the name out of meta, and leaves out cloud_id for a preset that has none.
  EXPECT_FALSE(j["meta"].isMember("name"));
  EXPECT_FALSE(j["meta"].isMember("cloud_id"));
}

TEST_F(LibraryTest, UnknownPresetIsNoneAndRemovedBankTakesItsFavorites) {
  menu.load(false);
  menu.setCurrentPreset(ov::toUuid(uid(101)));
  EXPECT_EQ(menu.getPreset(ov::toUuid(uid(999))), nullptr);
  EXPECT_TRUE(menu.addPresetToFavorite(ov::toUuid(uid(101))));
  EXPECT_FALSE(menu.addPresetToFavorite(ov::toUuid(uid(101))));
  // An unknown preset answers true but adds nothing, so the size below stays 1; the repeat above
  // answers false.
  EXPECT_TRUE(menu.addPresetToFavorite(ov::toUuid(uid(999))));
  EXPECT_EQ(menu.favorites.size(), 1u);
  EXPECT_TRUE(menu.removeBank(ov::toUuid(uid(1))));
  EXPECT_TRUE(menu.favorites.empty());
  // The current preset was in the removed bank, so the pointer has to become null or it would
  // point to a destroyed object.
  EXPECT_EQ(menu.currentPreset, nullptr);
  EXPECT_FALSE(fs::exists(root.user() / uid(1)));
  // Removal deletes the user's copy of the bank and leaves the factory folder in place.
  EXPECT_TRUE(fs::exists(root.factory() / uid(1)));
  // Names differing in case are different banks.
  EXPECT_TRUE(menu.addBank(juce::Uuid(), "bank 2", "", false, false, "", ""));
  EXPECT_FALSE(menu.addBank(juce::Uuid(), "Bank 2", "", false, false, "", ""));
}

TEST_F(LibraryTest, CloudBankFieldsAreWrittenOnlyWithACloudId) {
  menu.load(false);
  menu.getBank(ov::toUuid(uid(1)))->cloudId = "c1";
  // The two banks are opposites: the first has a cloud id and no sync time set, the second a sync
  // time without a cloud id. The first gets a sync_time member all the same, and the second's is
  // dropped.
  menu.getBank(ov::toUuid(uid(2)))->syncTime = "t2";
  ASSERT_TRUE(menu.saveMeta());
  const Json::Value v = readJson(root.user() / "bank.json")["RuvoBanks"];
  EXPECT_EQ(v[0]["cloud_id"].asString(), "c1");
  EXPECT_TRUE(v[0].isMember("sync_time"));
  EXPECT_FALSE(v[1].isMember("sync_time"));
}

TEST_F(LibraryTest, BrokenBankListIsKeptAsideAndRebuiltFromTheFolders) {
  std::vector<BankSpec> user = banksOf(3, 3);
  // This bank is in the user library alone, so after the list breaks it can come back only from
  // its own folder. With the three others that makes four.
  user.push_back({uid(77), "Mine", {{uid(7701), "My Preset"}}, false});
  makeLibrary(root.user(), user, "2.0.0");
  spit(root.user() / "bank.json", "{ \"RuvoBanks\": [ broken");
  menu.load(false);
  ASSERT_EQ(menu.bankOrder.size(), 4u);
  EXPECT_NE(menu.getPreset(ov::toUuid(uid(7701))), nullptr);
  EXPECT_EQ(menu.getBank(ov::toUuid(uid(1)))->name, juce::String("Bank 1"));
  bool aside = false;
  for (const auto& e : fs::directory_iterator(root.user()))
    aside |= e.path().filename().string().rfind("bank.json.broken-", 0) == 0;
  EXPECT_TRUE(aside);
  // A new menu loads the library again from disk, so the rebuilt result has to hold beyond the
  // menu that made it.
  ov::PresetMenuManager again;
  again.load(false);
  EXPECT_EQ(again.bankOrder.size(), 4u);
}
