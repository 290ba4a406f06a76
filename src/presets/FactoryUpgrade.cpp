/*
 * Rebuilds the documents folder from the bundle while keeping a way back. runFactoryUpgrade writes
 * the lock, renames the old folder to the backup and fills a new one with the bundle's factory
 * banks; carryOver then merges the user's data from the backup. The two steps meet in the user
 * library's bank.json: the first writes it, the second reads it back and extends it. A failure
 * after the move goes through rollBack, and the lock is removed only once the upgrade has
 * succeeded or the old folder is in place. FactoryUpgradeWorker runs the sequence on its own
 * thread.
 */
#include "presets/FactoryUpgrade.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "commands/ListFiles.h"
#include "presets/PresetFolders.h"

#include <algorithm>
#include <filesystem>

namespace ov {

namespace {

namespace fs = std::filesystem;

const char* kGuitarModelingFolder = "zema.guitarmodeling";
const char* kIrFolder = "ImpulseResponseLib";

// Cleared on failure, so a partly read file never passes for a version text.
std::string readWhole(const std::string& path) {
  std::string s;
  if (!ProductHelper::readFileAsData(path, s)) s.clear();
  return s;
}

bool writeLock(const std::string& backup) {
  Json::Value v(Json::objectValue);
  v["backupPresetFolderPath"] = backup;
  std::string text = v.toStyledString();
  // The terminating zero is part of the file: text.size() below counts it.
  text.push_back('\0');
  const std::string lock = upgradeLockPath();
  std::error_code ec;
  fs::create_directories(fs::path(lock).parent_path(), ec);
  return ProductHelper::atomicWrite(lock, text.data(), text.size());
}

// A folder copied whole: into a temporary sibling, then renamed into place over a deleted
// destination.
bool copyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return false;
  // A sibling of the destination, so the closing rename stays within one directory; the UUID keeps
  // it apart from leftovers of earlier runs.
  const fs::path tmp = to.parent_path() / (to.filename().string() + ".partial-" + ProductHelper::getUUID());
  fs::create_directories(to.parent_path(), ec);
  fs::copy(from, tmp, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove_all(tmp, ec);
    return false;
  }
  // A rename onto a directory that has contents fails, so the old destination goes first. If it
  // could not be cleared, the rename reports the error.
  fs::remove_all(to, ec);
  fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove_all(tmp, ec);
    return false;
  }
  return true;
}

// Reads a bank list; one that does not parse is kept aside and counts as empty.
Json::Value readBankList(const std::string& path) {
  Json::Value v;
  // The result is always an object, so callers can index it without checking.
  if (!commands::readForUpdate(path, v) || !v.isObject()) v = Json::Value(Json::objectValue);
  return v;
}

// A missing flag, or one that is not a JSON boolean (1 or "true"), makes the entry a user bank:
// carryOver then copies it, and the factory loop in runFactoryUpgrade passes over it.
bool isFactoryEntry(const Json::Value& e) {
  const Json::Value& f = json::member(e, "is_factory");
  return f.isBool() && f.asBool();
}

// The entry's folder, when it is one safe path component.
bool bankFolderOf(const Json::Value& e, std::string& folder) {
  const Json::Value& f = json::member(e, "bank_folder");
  folder = f.isString() ? f.asString() : std::string();
  // The name is joined onto library paths, and copyTree deletes its destination. An absolute
  // right-hand side would replace the whole left side of an fs::path join, so the name is checked
  // before it is used.
  if (ProductHelper::isSafePathComponent(folder)) return true;
  OVLOG(2, "bank list entry with an unusable folder name refused: \"%s\"", folder.c_str());
  return false;
}

// Puts the backup back by rename; the lock goes only when the old folder is in place again.
bool rollBack(const fs::path& doc, const fs::path& backup) {
  std::error_code ec;
  // Without a backup the current documents folder may be the sole copy, so nothing is touched.
  if (!fs::is_directory(backup, ec)) return false;
  const fs::path trash = doc.parent_path() / ("ZEMA_ZA2_FAILED_UPGRADE-" + ProductHelper::getUUID());
  // The new folder is moved aside, not deleted, because a rename is quick and can be checked; the
  // long delete waits until the old folder is back.
  if (fs::exists(doc, ec)) {
    fs::rename(doc, trash, ec);
    if (ec) {
      OVLOG(2, "roll back: cannot move the new documents folder aside: %s", ec.message().c_str());
      return false;
    }
  }
  fs::rename(backup, doc, ec);
  if (ec) {
    OVLOG(2, "roll back: cannot put the backup back: %s", ec.message().c_str());
    return false;
  }
  // Clean-up only: leftovers here do not change the result, since the old folder is already in
  // place.
  fs::remove_all(trash, ec);
  return true;
}

// The bank folders under from that newList does not hold, copied to userRoot and listed under the
// names the menu gives banks it finds without a list.
bool recoverBankFolders(const fs::path& from, const fs::path& userRoot, Json::Value& newList, bool& changed) {
  std::vector<std::string> folders;
  std::error_code ec;
  for (const auto& d : fs::directory_iterator(from, ec)) {
    std::error_code e2;
    const std::string folder = d.path().filename().string();
    // toUuid makes an id out of any text, so only the round trip shows that the name is one. "abc"
    // gives AB followed by zeros, which differs from "abc" and is passed over; a lower-case id is
    // passed over too.
    if (!d.is_directory(e2) || toStdString(toUuid(folder)) != folder) continue;
    if (fs::is_regular_file(d.path() / "preset.json", e2)) folders.push_back(folder);
  }
  // Directory iteration has no fixed order; sorting makes the numbered names come out the same for
  // the same folders.
  std::sort(folders.begin(), folders.end());
  int n = 0;
  for (const std::string& folder : folders) {
    bool listed = false;
    // Factory banks are already in newList at this point, so their old copies in the backup are
    // not brought over.
    for (const Json::Value& e : newList["RuvoBanks"]) listed = listed || json::member(e, "bank_folder") == Json::Value(folder);
    if (listed) continue;
    if (!copyTree(from / folder, userRoot / folder)) return false;
    // The size is taken before the append and gives the next position: with three banks listed as
    // 0 to 2, the first recovered one gets 3 and the number 1 in its name.
    newList["RuvoBanks"].append(
        detail::bankEntry(folder, detail::recoveredBankName(++n), newList["RuvoBanks"].size(), false));
    changed = true;
  }
  OVLOG(2, "the old bank list lists no banks: %d bank folders carried over from the backup", n);
  return true;
}

// Needs the bank.json that runFactoryUpgrade has just written under userRoot, and adds to it.
// False makes the caller roll back, so it is kept for losses the upgrade must not accept; a listed
// bank whose folder is missing is merely logged.
bool carryOver(const fs::path& doc, const fs::path& backup, const fs::path& userRoot) {
  const fs::path oldListPath = backup / "GlobalPresets" / "bank.json";
  OVLOG(4, "%s", oldListPath.string().c_str());
  const Json::Value oldList = readBankList(oldListPath.string());
  Json::Value newList = readBankList((userRoot / "bank.json").string());
  if (!newList["RuvoBanks"].isArray()) newList["RuvoBanks"] = Json::Value(Json::arrayValue);
  bool changed = false;
  const Json::Value& oldBanks = json::member(oldList, "RuvoBanks");
  // An empty array counts as a readable list with no user banks; only a missing or non-array value
  // leads to recovery by folder.
  if (oldBanks.isArray()) {
    for (const Json::Value& e : oldBanks) {
      if (isFactoryEntry(e)) continue;
      std::string folder;
      if (!bankFolderOf(e, folder)) continue;
      const fs::path from = backup / "GlobalPresets" / folder;
      std::error_code ec;
      if (!fs::is_directory(from, ec)) {
        OVLOG(2, "user bank folder missing in the backup: %s", from.string().c_str());
        continue;
      }
      // The folder is copied before its entry is added, so the saved list does not name a bank
      // whose copy failed.
      if (!copyTree(from, userRoot / folder)) return false;
      Json::Value* found = nullptr;
      for (Json::Value& n : newList["RuvoBanks"])
        if (json::member(n, "bank_folder") == Json::Value(folder)) {
          found = &n;
          break;
        }
      // The folder is listed already, either by a new factory bank or by an earlier entry of the
      // old list. The entry stays single and takes the user's bank name.
      if (found) {
        if (json::member(*found, "bank_name") != json::member(e, "bank_name")) {
          (*found)["bank_name"] = json::member(e, "bank_name");
          changed = true;
        }
      } else {
        Json::Value entry = e;
        // The old position may clash with the new factory banks, so the bank goes to the end: with
        // four banks listed it gets 4. The entry's other fields are kept.
        entry["display_order"] = Json::UInt(newList["RuvoBanks"].size());
        newList["RuvoBanks"].append(entry);
        changed = true;
      }
    }
  } else if (!recoverBankFolders(backup / "GlobalPresets", userRoot, newList, changed)) {
    // The old list does not read (it was kept aside): the user's banks come over from their
    // folders, so that none goes missing from the new library.
    return false;
  }
  const Json::Value& favs = json::member(oldList, "Favorites");
  if (favs.isArray() && !favs.empty()) {
    newList["Favorites"] = favs;
    changed = true;
  }
  if (!newList["Favorites"].isArray()) newList["Favorites"] = Json::Value(Json::arrayValue);
  // Without a change the file written by runFactoryUpgrade already holds this content.
  if (changed && !ProductHelper::writeJsonToFile(newList, (userRoot / "bank.json").string())) return false;

  ZemaZa2Helper h;
  // The results are not looked at: copyTree also returns false when the backup has no such folder,
  // and that must not end the upgrade.
  copyTree(backup / "ModulePresets" / kGuitarModelingFolder, fs::path(h.docModulePresets()) / kGuitarModelingFolder);
  copyTree(backup / kIrFolder, fs::path(h.docIRWavLibs()));

  std::error_code ec;
  // Brings back the files at the top level of the backup, over files of the same name in the new
  // folder. Subfolders are not entered; those to keep were copied above.
  for (const auto& entry : fs::directory_iterator(backup, ec)) {
    std::error_code e2;
    if (!entry.is_regular_file(e2)) continue;
    std::string bytes;
    if (!ProductHelper::readFileAsData(entry.path().string(), bytes) ||
        !ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                        (doc / entry.path().filename()).string()))
      return false;
  }
  // ec is set when the backup could not be opened. The loop then runs zero times, which would
  // otherwise look like success.
  return !ec;
}

}  // namespace

std::string upgradeLockPath() {
  std::string p = ZemaZa2Helper().appDataPath();
  ProductHelper::appendBackslashToPath(p);
  return p + ZemaZa2Helper::UPGRADE_LOCK_FILE;
}

std::string userPresetVersion() {
  return readWhole(ProductHelper::pathConcatV2(ZemaZa2Helper().docGlobalPresets(), {"version.id"}));
}

std::string bundlePresetVersion() {
  return readWhole(ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "RuvoDefaultPresets", "version.id"}));
}

bool runFactoryUpgrade() {
  ZemaZa2Helper h;
  const fs::path doc = fs::path(h.docPath());
  const fs::path backup = fs::path(h.docBackupPath());
  const fs::path factoryRoot = fs::path(ProductHelper::bundlePath()) / "HTML" / "RuvoDefaultPresets";
  const fs::path userRoot = fs::path(h.docGlobalPresets());
  std::error_code ec;

  // The lock names the backup before the move: a crash right after the move finds it.
  if (!writeLock(backup.string())) {
    OVLOG(2, "Fail to write the upgrade lock: %s", upgradeLockPath().c_str());
    return false;
  }
  fs::rename(doc, backup, ec);
  if (ec) {
    OVLOG(2, "Fail to move current preset folder to backup folder: %s", backup.string().c_str());
    // The old folder has not moved, so there is nothing for the next start to restore.
    fs::remove(upgradeLockPath(), ec);
    return false;
  }

  h.setupBundleToDoc(false);
  fs::create_directories(userRoot, ec);
  // The bundle's list is only read: one that does not parse stays where it is and lists nothing.
  Json::Value factoryList;
  if (commands::readListFile((factoryRoot / "bank.json").string(), factoryList) == commands::ListRead::Broken)
    OVLOG(2, "the bundle's bank list does not parse: %s", (factoryRoot / "bank.json").string().c_str());
  if (!factoryList.isObject()) factoryList = Json::Value(Json::objectValue);
  // Starts from nothing and takes factory entries alone; user banks and favourites are added by
  // carryOver.
  Json::Value newList(Json::objectValue);
  newList["RuvoBanks"] = Json::Value(Json::arrayValue);
  newList["Favorites"] = Json::Value(Json::arrayValue);
  bool banksOk = true;
  const Json::Value& fb = json::member(factoryList, "RuvoBanks");
  if (fb.isArray()) {
    for (const Json::Value& e : fb) {
      if (!isFactoryEntry(e)) continue;
      std::string folder;
      if (!bankFolderOf(e, folder)) continue;
      if (!copyTree(factoryRoot / folder, userRoot / folder)) {
        banksOk = false;
        break;
      }
      newList["RuvoBanks"].append(e);
    }
  }
  // Must be on disk before carryOver runs, which reads it back from there.
  const bool listOk = ProductHelper::writeJsonToFile(newList, (userRoot / "bank.json").string());
  std::string version;
  // Copied byte for byte, so that userPresetVersion and bundlePresetVersion return equal texts
  // after the upgrade.
  const bool versionOk = ProductHelper::readFileAsData((factoryRoot / "version.id").string(), version) &&
                         ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(version.data()),
                                                        version.size(), (userRoot / "version.id").string());

  bool ok = false;
  if (!banksOk || !listOk || !versionOk) {
    OVLOG(2, "Fail to upgrade factory preset from bundle !!!");
  } else if (!carryOver(doc, backup, userRoot)) {
    OVLOG(2, "Fail to restore custom bank and user config from backup folder: %s", backup.string().c_str());
  } else {
    ok = true;
  }
  if (!ok) {
    // The lock stays when the old folder could not be put back: the next start restores it.
    if (rollBack(doc, backup)) fs::remove(upgradeLockPath(), ec);
    return false;
  }
  // Removed last: until here, an interrupted run still has its lock. The backup folder itself is
  // left where it is.
  fs::remove(upgradeLockPath(), ec);
  return true;
}

FactoryUpgradeWorker::~FactoryUpgradeWorker() {
  // The thread uses this object, and destroying a joinable std::thread ends the program.
  if (m_thread.joinable()) m_thread.join();
}

bool FactoryUpgradeWorker::start(std::function<void(bool)> done) {
  // The exchange tests and claims in one step, so of two callers at once only one goes on.
  if (m_running.exchange(true)) return false;
  // A finished thread stays joinable until joined, and assigning over a joinable std::thread calls
  // std::terminate.
  if (m_thread.joinable()) m_thread.join();
  m_thread = std::thread([this, done = std::move(done)] {
    const bool ok = runFactoryUpgrade();
    if (done) done(ok);
    // Cleared after done has returned, so a start from inside done gets false. done must not call
    // join either: the thread would wait for itself.
    m_running = false;
  });
  return true;
}

bool FactoryUpgradeWorker::running() const { return m_running; }

// m_thread has no lock of its own, so start, join and the destructor must not overlap on different
// threads.
void FactoryUpgradeWorker::join() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace ov
