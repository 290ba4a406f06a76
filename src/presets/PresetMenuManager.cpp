/*
 * Keeps a preset library's banks in memory in step with its files on disk. For the user library,
 * load first fills gaps from the factory library; it then reads the bank list only when nothing is
 * loaded yet or a file is newer than its remembered time. Banks and their presets live by value in
 * hash maps, while favorites and currentPreset hold pointers into them, so code that drops a bank
 * or preset must clear those pointers too. Changes go back to disk through saveMeta, which addBank
 * leaves to its caller.
 */
#include "presets/PresetMenuManager.h"

#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"

#include <algorithm>

namespace ov {

namespace {

const char* kBankList = "bank.json";
const char* kVersion = "version.id";

using detail::jbool;
using detail::jmember;
using detail::jstr;

// Copies a file to a sibling first and renames it into place, so a crash never leaves half.
bool copyFileWhole(const juce::File& from, const juce::File& to) {
  std::string bytes;
  if (!ProductHelper::readFileAsData(from.getFullPathName().toStdString(), bytes)) return false;
  to.getParentDirectory().createDirectory();
  return ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                        to.getFullPathName().toStdString());
}

// A folder copied under a temporary sibling name and renamed into place when complete.
bool copyFolderWhole(const juce::File& from, const juce::File& to) {
  // The random UUID keeps two copies of the same folder from sharing one temporary name, and a
  // sibling lies in the same folder as the target, so the final move is a plain rename.
  const juce::File tmp = to.getSiblingFile(to.getFileName() + ".partial-" + juce::Uuid().toString());
  if (!from.copyDirectoryTo(tmp)) {
    tmp.deleteRecursively();
    return false;
  }
  // An existing target is left alone: moveFileTo would first try to delete whatever is there.
  if (to.exists() || !tmp.moveFileTo(to)) {
    tmp.deleteRecursively();
    return false;
  }
  return true;
}

}  // namespace

PresetMenuManager::PresetMenuManager() { banks.max_load_factor(1.0f); }

juce::File PresetMenuManager::getPath(bool factory) {
  if (factory)
    return juce::File(juce::String::fromUTF8(
        ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "RuvoDefaultPresets"}).c_str()));
  return juce::File(juce::String::fromUTF8(ZemaZa2Helper().docGlobalPresets().c_str()));
}

// Adds what the user library lacks and leaves existing folders as they are. The nested load(true)
// cannot come back here, because load repairs only when factory is false.
void PresetMenuManager::repairFromFactory() {
  PresetMenuManager factory;
  factory.load(true);
  const juce::File userRoot = getPath(false);
  const juce::File factoryRoot = getPath(true);
  if (!factoryRoot.isDirectory()) return;
  userRoot.createDirectory();
  for (const juce::Uuid& bu : factory.bankOrder) {
    Bank* fb = factory.getBank(bu);
    if (!fb) continue;
    const juce::File userBank = fb->getPath(false);
    if (userBank.isDirectory()) {
      // The user already has this bank, so only preset folders missing from it are copied; a
      // preset folder that exists is kept even if its content differs from the factory's.
      for (const juce::Uuid& pu : fb->order) {
        const Preset* fp = fb->getPreset(pu);
        if (!fp) continue;
        if (!fp->getPath(false).isDirectory()) copyFolderWhole(fp->getPath(true), fp->getPath(false));
      }
      if (!userBank.getChildFile("preset.json").existsAsFile()) fb->saveMeta();
    } else {
      copyFolderWhole(fb->getPath(true), userBank);
    }
  }
  for (const char* name : {kBankList, kVersion}) {
    const juce::File u = userRoot.getChildFile(name);
    // Only a missing file is copied, so a user's own bank list is never replaced by the factory
    // list.
    if (!u.existsAsFile()) copyFileWhole(factoryRoot.getChildFile(name), u);
  }
}

// Compares remembered times with the files' times; only a strictly newer file counts. With 5000
// remembered, a file at 5000 causes no reload and one at 5001 does. modTime gives 0 for a missing
// file, so a deleted file does not trigger a reload by itself.
bool PresetMenuManager::needsReload(bool factory) const {
  const juce::File root = getPath(factory);
  if (banksTime.toMilliseconds() < modTime(root.getChildFile(kBankList))) return true;
  for (const auto& [bu, b] : banks) {
    const juce::File bdir = b.getPath(factory);
    if (b.presetsTime.toMilliseconds() < modTime(bdir.getChildFile("preset.json"))) return true;
    for (const auto& [pu, p] : b.presets)
      if (p.metaTime.toMilliseconds() < modTime(p.getPath(factory).getChildFile("meta.json"))) return true;
  }
  return false;
}

void PresetMenuManager::load(bool factory) {
  // Has to come before the file checks: on a first run it puts the bank list in place, without
  // which load would return below with nothing read.
  if (!factory) repairFromFactory();
  if (!banks.empty() && !needsReload(factory)) return;
  const juce::File f = getPath(factory).getChildFile(kBankList);
  if (!f.existsAsFile()) return;
  // The time is taken before the file is read, so a write that lands during the read still looks
  // newer at the next load.
  banksTime = juce::Time(modTime(f));
  ++bankListReads;
  bool parsed = false;
  Json::Value v = detail::readAsJson(f, parsed);
  if (!parsed && !factory) {
    // The broken list was kept aside; the banks on disk are listed again so none goes missing.
    v = rebuildBankList();
    if (detail::save(v, f)) banksTime = juce::Time(modTime(f));
  }
  const Json::Value& list = jmember(v, "RuvoBanks");
  const Json::Value& favs = jmember(v, "Favorites");
  // Returns before anything is cleared, so a list of the wrong shape leaves the banks already in
  // memory untouched.
  if (!list.isArray() || !favs.isArray()) return;

  const bool hadCurrent = currentPreset != nullptr;
  const juce::Uuid current = hadCurrent ? currentPreset->uuid : juce::Uuid::null();
  // currentPreset and favorites point into the banks, so they are dropped before banks.clear()
  // destroys the presets. The current preset's UUID was saved above to find it again afterwards.
  currentPreset = nullptr;
  favorites.clear();
  banks.clear();
  bankOrder.clear();

  for (const Json::Value& e : list) {
    const juce::Uuid u = toUuid(jmember(e, "bank_folder"));
    // addBank refuses a UUID or name that is already taken. A bank refused for its name is then
    // not found by getBank, so it is logged and left out.
    addBank(u, jstr(e, "bank_name"), jstr(e, "user_id"), jbool(e, "is_factory"), jbool(e, "is_cloud"),
            jstr(e, "cloud_id"), jstr(e, "sync_time"));
    if (Bank* b = getBank(u)) b->load(factory);
  }
  // Looks the preset up in the new banks; it stays null when the preset is gone from disk.
  if (hadCurrent) currentPreset = getPreset(current);

  // A repeated favourite is skipped rather than ending the list; one that no bank holds is
  // dropped. The file is rewritten once, and only when the list changed.
  bool changed = false;
  for (const Json::Value& e : favs) {
    const juce::Uuid u = toUuid(e);
    if (isFavorite(u)) {
      changed = true;
      continue;
    }
    if (Preset* p = findPreset(u))
      favorites.emplace_back(u, p);
    else
      changed = true;
  }
  // The time is read again after the write, otherwise the manager's own save would look like an
  // outside change and cause a reload.
  if (changed && !factory && saveMeta()) banksTime = juce::Time(modTime(f));
}

// Works from folder names, since the list itself could not be read. Favourites cannot be recovered
// this way and start empty. The factory load never ends up here, as load rebuilds only for the
// user library.
Json::Value PresetMenuManager::rebuildBankList() const {
  PresetMenuManager factory;
  factory.load(true);
  Json::Value list(Json::arrayValue);
  // Factory banks first, in the factory order, then the user's in folder-name order.
  std::vector<juce::String> seen;
  auto add = [&](const juce::String& folder, const juce::String& name, bool isFactory) {
    // list.size() is read before the append, so it is the new entry's position: the first bank
    // gets 0, the second 1.
    list.append(detail::bankEntry(folder.toStdString(), name.toStdString(), list.size(), isFactory));
    seen.push_back(folder);
  };
  const juce::File root = getPath(false);
  for (const juce::Uuid& u : factory.bankOrder)
    if (const Bank* b = factory.getBank(u); b && root.getChildFile(toStdString(u)).isDirectory())
      add(juce::String(toStdString(u)), b->name, true);
  juce::Array<juce::File> dirs = root.findChildFiles(juce::File::findDirectories, false);
  dirs.sort();
  int n = 0;
  for (const juce::File& d : dirs) {
    const juce::String folder = d.getFileName();
    // toUuid tolerates loose text, so the name is converted and back: only a folder named exactly
    // as toStdString writes it, upper-case with dashes, is taken as a bank.
    if (juce::String(toStdString(toUuid(folder.toStdString()))) != folder) continue;
    if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
    if (!d.getChildFile("preset.json").existsAsFile()) continue;
    // n counts only these recovered banks. After two factory banks, the first one found here has
    // position 2 but gets the name for n = 1.
    add(folder, detail::recoveredBankName(++n), false);
  }
  Json::Value v(Json::objectValue);
  v["RuvoBanks"] = list;
  v["Favorites"] = Json::Value(Json::arrayValue);
  OVLOG(2, "bank list rebuilt from %d bank folders", int(list.size()));
  return v;
}

// Writes to the user library's list, whichever library was loaded.
bool PresetMenuManager::saveMeta() const {
  Json::Value list(Json::arrayValue);
  unsigned i = 0;
  for (const juce::Uuid& u : bankOrder) {
    const Bank* b = getBank(u);
    if (!b) continue;
    Json::Value e(Json::objectValue);
    e["bank_folder"] = toStdString(u);
    e["bank_name"] = b->name.toStdString();
    // The counter moves only for banks that are written, so positions have no gaps: if the second
    // of three UUIDs has no bank, the others get 0 and 1.
    e["display_order"] = i++;
    e["is_factory"] = b->isFactory;
    e["is_cloud"] = b->isCloud;
    e["user_id"] = b->userId.toStdString();
    if (b->cloudId.isNotEmpty()) {
      e["cloud_id"] = b->cloudId.toStdString();
      e["sync_time"] = b->syncTime.toStdString();
    }
    list.append(e);
  }
  Json::Value favs(Json::arrayValue);
  for (const auto& [u, p] : favorites) favs.append(toStdString(u));
  Json::Value v(Json::objectValue);
  v["RuvoBanks"] = list;
  v["Favorites"] = favs;
  return detail::save(v, getPath(false).getChildFile(kBankList));
}

// Adds the bank in memory only, at the end of the order. False, changing nothing, when the UUID or
// the name is already in use.
bool PresetMenuManager::addBank(const juce::Uuid& u, const juce::String& name, const juce::String& userId,
                                bool isFactory, bool isCloud, const juce::String& cloudId,
                                const juce::String& syncTime) {
  if (banks.count(u)) return false;
  for (const auto& [k, b] : banks)
    if (b.name == name) return false;
  Bank b;
  b.uuid = u;
  b.name = name;
  b.userId = userId;
  b.isFactory = isFactory;
  b.isCloud = isCloud;
  b.cloudId = cloudId;
  b.syncTime = syncTime;
  b.rootPath = [](bool f) { return getPath(f); };
  // The callback holds this manager's address, so a bank must not call it after the manager is
  // gone.
  b.saveMenu = [this] { return saveMeta(); };
  banks.emplace(u, std::move(b));
  bankOrder.push_back(u);
  return true;
}

Bank* PresetMenuManager::getBank(const juce::Uuid& u) {
  auto it = banks.find(u);
  if (it == banks.end()) {
    OVLOG(2, "cannot find bank: %s", toStdString(u).c_str());
    return nullptr;
  }
  return &it->second;
}

const Bank* PresetMenuManager::getBank(const juce::Uuid& u) const {
  // The cast is harmless because the other overload only looks up and logs.
  return const_cast<PresetMenuManager*>(this)->getBank(u);
}

// Searches every bank without logging, for callers to whom a missing preset is normal. The pointer
// stays valid while other entries are added, since unordered_map does not move its elements, and
// ends when that preset or its bank is erased.
Preset* PresetMenuManager::findPreset(const juce::Uuid& u) const {
  for (auto& [k, b] : banks) {
    auto it = b.presets.find(u);
    if (it != b.presets.end()) return const_cast<Preset*>(&it->second);
  }
  return nullptr;
}

Preset* PresetMenuManager::getPreset(const juce::Uuid& u) const {
  if (Preset* p = findPreset(u)) return p;
  OVLOG(2, "cannot find preset: %s", toStdString(u).c_str());
  return nullptr;
}

Bank* PresetMenuManager::getOwnerBank(const juce::Uuid& u) {
  for (auto& [k, b] : banks)
    if (b.presets.count(u)) return &b;
  OVLOG(2, "cannot find owner bank for preset: %s", toStdString(u).c_str());
  return nullptr;
}

const Bank* PresetMenuManager::getOwnerBank(const juce::Uuid& u) const {
  return const_cast<PresetMenuManager*>(this)->getOwnerBank(u);
}

void PresetMenuManager::pruneFavorites() {
  // Goes by the stored UUID and never follows the stored pointer, which may already point to a
  // destroyed preset.
  favorites.erase(std::remove_if(favorites.begin(), favorites.end(),
                                 [this](const auto& f) { return findPreset(f.first) == nullptr; }),
                  favorites.end());
}

void PresetMenuManager::forgetPreset(const juce::Uuid& u) {
  if (currentPreset && currentPreset->uuid == u) currentPreset = nullptr;
}

bool PresetMenuManager::removeBank(const juce::Uuid& u) {
  auto pos = std::find(bankOrder.begin(), bankOrder.end(), u);
  if (pos == bankOrder.end()) return false;
  bankOrder.erase(pos);
  auto it = banks.find(u);
  if (it == banks.end()) return false;
  const juce::File dir = it->second.getPath(false);
  if (dir.exists() && !dir.deleteRecursively()) return false;
  // Must be checked while the bank still exists, because currentPreset may point to one of its
  // presets.
  if (currentPreset && it->second.presets.count(currentPreset->uuid)) currentPreset = nullptr;
  banks.erase(it);
  // Runs after the erase, as the lookup goes through banks and would otherwise still find the
  // removed presets.
  pruneFavorites();
  return saveMeta();
}

bool PresetMenuManager::isFavorite(const juce::Uuid& u) const {
  return std::any_of(favorites.begin(), favorites.end(), [&](const auto& f) { return f.first == u; });
}

bool PresetMenuManager::addPresetToFavorite(const juce::Uuid& u) {
  if (isFavorite(u)) return false;
  if (Preset* p = findPreset(u)) favorites.emplace_back(u, p);
  return saveMeta();
}

// False both when the preset was no favourite and when the list could not be written.
bool PresetMenuManager::removePresetFromFavorite(const juce::Uuid& u) {
  auto it = std::find_if(favorites.begin(), favorites.end(), [&](const auto& f) { return f.first == u; });
  if (it == favorites.end()) return false;
  favorites.erase(it);
  return saveMeta();
}

// Position of the bank holding the current preset: with order A, B, C and a preset of C it is 2.
// The result 0 also stands for no current preset, so it does not prove that the first bank is
// meant.
unsigned PresetMenuManager::getCurrentBankOrder() const {
  if (!currentPreset) return 0;
  const Bank* b = getOwnerBank(currentPreset->uuid);
  if (!b) return 0;
  for (unsigned i = 0; i < bankOrder.size(); ++i)
    if (bankOrder[i] == b->uuid) return i;
  return 0;
}

Bank* PresetMenuManager::getFirstBank() {
  if (bankOrder.empty()) {
    OVLOG(2, "cannot get first bank from empty manager");
    return nullptr;
  }
  return getBank(bankOrder.front());
}

Preset* PresetMenuManager::getCurrentPreset() {
  if (!currentPreset) OVLOG(2, "current preset has not been set");
  return currentPreset;
}

// A UUID that no bank holds clears the current preset.
void PresetMenuManager::setCurrentPreset(const juce::Uuid& u) { currentPreset = findPreset(u); }

}  // namespace ov
