// The factory upgrade: carry-over of user banks and settings, roll-back, the lock file and
// hostile bank lists.
#include "PresetsTestSupport.h"
#include "presets/FactoryUpgrade.h"
#include "presets/PresetMenuManager.h"
#include "sigpath/manager/AudioProcessorManager.h"

#include <gtest/gtest.h>

#include <map>

using namespace presetstest;

namespace {

// Every file below root with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are relative to the root, so a tree can be compared after it was moved away and back. The
  // map sorts them, which makes the result independent of directory order. Empty folders are not
  // recorded.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = slurp(e.path());
  return out;
}

}  // namespace

// Every test starts with a bundle at 2.0.0 and a user library at 1.0.0 that shares its five
// factory banks and adds user banks 51 and 52. Tests damage one of the two sides, run the upgrade
// or the restore, and then look at the files on disk, often through a freshly loaded menu as well.
class UpgradeTest : public ::testing::Test {
protected:
  Root root;
  void SetUp() override {
    makeLibrary(root.factory(), banksOf(5, 2), "2.0.0");
    // The user library: an older factory set, two user banks and favourites.
    std::vector<BankSpec> user = banksOf(5, 1);
    for (BankSpec b : banksOf(2, 2, 50)) {
      b.factory = false;
      user.push_back(b);
    }
    // One favorite lies in user bank 51 and one in factory bank 1, so both kinds must survive.
    makeLibrary(root.user(), user, "1.0.0", {uid(5101), uid(101)});
    spit(root.doc() / ".quick_snap", "[]");
  // The length is given because the text holds a zero byte; without it the string would end after
  // "a".
  spit(root.doc() / ".binary_setting", std::string("a\0b", 3));
    spit(root.doc() / "ModulePresets" / "zema.guitarmodeling" / "g.json", "{}");
    spit(root.doc() / "ModulePresets" / "Other" / "o.json", "{}");
  }
};

TEST_F(UpgradeTest, SuccessKeepsUserBanksFavoritesAndSettings) {
  ASSERT_TRUE(ov::runFactoryUpgrade());
  const Json::Value list = readJson(root.user() / "bank.json");
  // Five factory banks at 0 to 4, then the two user banks at 5 and 6.
  ASSERT_EQ(list["RuvoBanks"].size(), 7u);
  EXPECT_EQ(list["RuvoBanks"][5]["bank_folder"].asString(), uid(51));
  EXPECT_EQ(list["RuvoBanks"][5]["display_order"].asUInt(), 5u);
  EXPECT_EQ(list["RuvoBanks"][6]["display_order"].asUInt(), 6u);
  EXPECT_EQ(list["Favorites"].size(), 2u);
  EXPECT_EQ(slurp(root.user() / "version.id"), "2.0.0");
  // Fresh factory banks hold the bundle's presets; user banks and settings came back.
  EXPECT_TRUE(fs::exists(root.user() / uid(1) / uid(102)));
  EXPECT_TRUE(fs::exists(root.user() / uid(52) / uid(5202) / "data.json"));
  EXPECT_TRUE(fs::exists(root.doc() / ".quick_snap"));
  EXPECT_EQ(slurp(root.doc() / ".binary_setting"), std::string("a\0b", 3));
  EXPECT_TRUE(fs::exists(root.doc() / "ModulePresets" / "zema.guitarmodeling" / "g.json"));
  EXPECT_FALSE(fs::exists(ov::upgradeLockPath()));
  EXPECT_EQ(ov::userPresetVersion(), ov::bundlePresetVersion());

  ov::PresetMenuManager menu;
  menu.load(false);
  EXPECT_EQ(menu.bankOrder.size(), 7u);
  EXPECT_EQ(menu.favorites.size(), 2u);
}

TEST_F(UpgradeTest, FailedUpgradeRollsBackByteForByte) {
  const auto before = snapshot(root.doc());
  // Without its version file the bundle cannot be installed. The file lies outside the compared
  // folder, so removing it does not disturb the snapshot.
  fs::remove(root.factory() / "version.id");
  EXPECT_FALSE(ov::runFactoryUpgrade());
  EXPECT_EQ(snapshot(root.doc()), before);
  EXPECT_FALSE(fs::exists(ov::upgradeLockPath()));
  // Backups are made beside the user folder, so leftovers are looked for in its parent.
  for (const auto& e : fs::directory_iterator(root.doc().parent_path()))
    EXPECT_EQ(e.path().filename().string().find("FAILED_UPGRADE"), std::string::npos);
}

TEST_F(UpgradeTest, LockNamingABackupIsRestoredAtTheNextStart) {
  const auto before = snapshot(root.doc());
  // What a process killed right after the move leaves: the lock and the backup.
  const fs::path backup = root.doc().parent_path() / "ZEMA_ZA2_BACKUP-1234";
  Json::Value lock;
  lock["backupPresetFolderPath"] = backup.string();
  std::string text = lock.toStyledString();
  // The lock text ends in a zero byte, which the reader has to accept after the JSON.
  text.push_back('\0');
  spit(ov::upgradeLockPath(), text);
  fs::rename(root.doc(), backup);
  // A half-made library stands where the old one was. The restore must replace it completely,
  // since the final comparison covers every file.
  fs::create_directories(root.user());
  spit(root.user() / "bank.json", "{\"RuvoBanks\":[],\"Favorites\":[]}");
  ov::zema::AudioProcessorManagerImpl::restoreFactoryPresetUpgrade();
  EXPECT_EQ(snapshot(root.doc()), before);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(fs::exists(ov::upgradeLockPath()));
}

TEST_F(UpgradeTest, ABundleListThatDoesNotParseStaysInTheBundle) {
  spit(root.factory() / "bank.json", "{\"RuvoBanks\": [");
  // Taken after the damage, so the test asks that the upgrade leaves the bundle exactly as it
  // found it. The upgrade's own result is not checked.
  const auto bundle = snapshot(root.res);
  ov::runFactoryUpgrade();
  EXPECT_EQ(snapshot(root.res), bundle);
}

TEST_F(UpgradeTest, AnOldListThatDoesNotParseLosesNoUserBank) {
  spit(root.user() / "bank.json", "{\"RuvoBanks\": [");
  ASSERT_TRUE(ov::runFactoryUpgrade());
  const Json::Value list = readJson(root.user() / "bank.json");
  ASSERT_EQ(list["RuvoBanks"].size(), 7u);
  EXPECT_EQ(list["RuvoBanks"][5]["bank_folder"].asString(), uid(51));
  // Bank names were kept in the list that can no longer be read, so bank 52, the second user bank,
  // comes back under a numbered name.
  EXPECT_EQ(list["RuvoBanks"][6]["bank_name"].asString(), "Recovered bank 2");
  EXPECT_FALSE(list["RuvoBanks"][6]["is_factory"].asBool());
  EXPECT_TRUE(fs::exists(root.user() / uid(52) / uid(5202) / "data.json"));
  ov::PresetMenuManager menu;
  menu.load(false);
  EXPECT_EQ(menu.bankOrder.size(), 7u);
}

TEST_F(UpgradeTest, UnusableBankFoldersAreRefusedWithTheLibraryIntact) {
  for (const char* bad : {"..", "a/b", ""}) {
    for (const fs::path& listPath : {root.user() / "bank.json", root.factory() / "bank.json"}) {
      Json::Value list = readJson(listPath);
      Json::Value e;
      e["bank_folder"] = bad;
      e["bank_name"] = std::string("bad ") + bad;
      // The flag fits the list the entry is added to, so only the folder name sets the bad entry
      // apart.
      e["is_factory"] = listPath == root.factory() / "bank.json";
      list["RuvoBanks"].append(e);
      writeJson(listPath, list);
    }
  }
  ASSERT_TRUE(ov::runFactoryUpgrade());
  EXPECT_TRUE(fs::exists(root.factory() / "bank.json"));
  EXPECT_TRUE(fs::exists(root.user() / uid(51) / "preset.json"));
  // The factory library lies directly in "HTML", so a folder named ".." would lead here.
  EXPECT_TRUE(fs::exists(root.res / "HTML"));
  ov::PresetMenuManager menu;
  menu.load(false);
  // Three bad entries in each list add nothing: the count stays at five factory banks plus two
  // user banks.
  EXPECT_EQ(menu.bankOrder.size(), 7u);
}
