/*
 * Keeps an impulse-response library as JSON lists on disk: one category list, plus one file list
 * inside each category's folder. A shared base loads, orders and saves entries, while the two
 * derived lists decide which loaded entries are acceptable. The manager maps folder names to file
 * lists and guards its calls with one recursive mutex, because they call each other.
 * loadInitDataFromFileSystem has to run first, since it sets the library path the other calls
 * build on. Edits change the entries in memory and are then saved, and a list file that failed to
 * parse is not overwritten. Adding, renaming and removing are refused for a factory library.
 */
#include "libraries/IrFileLibMgr.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"

namespace fs = std::filesystem;

using P = IrFileLibMgr::PropertyNames;

// These strings are keys and file names inside libraries already on disk, and some are also keys
// of the JSON handed to callers. Changing one makes existing entries look as if the field were
// missing.
const std::string P::IR_CATEGORY_NAME = "category_name";
const std::string P::IR_CATEGORY_FOLDER = "category_folder";
const std::string P::IR_DISPLAY_ORDER = "display_order";
const std::string P::IR_LIST_ROOT_NAME = "IRFile";
const std::string P::IR_FILE_NAME = "ir_name";
const std::string P::IR_FILE_UUID = "ir_uuid";
const std::string P::IR_IS_NEW = "is_new";
const std::string P::IR_LIBRARY_FOLDER_NAME = "ImpulseResponseLib";
const std::string P::IR_LIBRARY_BUNDLE_FOLDER_NAME = "BundleFactoryIRLib";
const std::string P::IR_LIBRARY_CATEGORY_LIST_FILE_NAME = "IrCategory.json";
const std::string P::IR_LIBRARY_IR_LIST_FILE_NAME = "IRList.json";
const std::string P::IR_LIBRARY_VERSION_FILE_NAME = "version.id";
const std::string P::PREVIOUS_IMPORT_IR_FOLDER_PATH = "previous_import_ir_folder_path";

namespace {

// Changes A to Z and leaves other bytes alone, so UTF-8 sequences survive and the result does not
// depend on the locale. "My Cabs" becomes "my cabs".
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Gives an empty string for a non-object entry, a missing key and a non-string value alike, so
// callers test one case. The object check comes first because Json::Value::find must not be called
// on an array or a scalar.
std::string text(const Json::Value& entry, const std::string& key) {
  if (!entry.isObject()) return {};
  const Json::Value* v = entry.find(key.data(), key.data() + key.size());
  return (v && v->isString()) ? v->asString() : std::string();
}

// A missing or non-numeric order sorts before every number.
std::optional<double> orderOf(const Json::Value& entry) {
  if (!entry.isObject()) return std::nullopt;
  const Json::Value* v = entry.find(P::IR_DISPLAY_ORDER.data(), P::IR_DISPLAY_ORDER.data() + P::IR_DISPLAY_ORDER.size());
  if (!v || !v->isNumeric()) return std::nullopt;
  return v->asDouble();
}

// A strict comparison in which a missing order is never greater and any number is greater than a
// missing one. Equal orders give false, so a newly loaded entry lands after those with the same
// order.
bool greater(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a) return false;
  if (!b) return true;
  return *a > *b;
}

// Reads an integer without the exceptions that asInt raises for unsuitable values. Missing or
// non-numeric values give 0.
int intOf(const Json::Value& entry, const std::string& key) {
  if (!entry.isObject()) return 0;
  const Json::Value* v = entry.find(key.data(), key.data() + key.size());
  if (!v) return 0;
  if (v->isInt()) return v->asInt();
  // An unsigned value above the int range is clamped: 3000000000 becomes 2147483647.
  if (v->isUInt()) return v->asUInt() > unsigned(INT32_MAX) ? INT32_MAX : int(v->asUInt());
  if (v->isDouble()) {
    const double d = v->asDouble();
    // Casting an out-of-range double to int is undefined, so the range is tested first. 2.7 gives
    // 2, 1e12 gives 0, and NaN fails both comparisons and gives 0.
    return (d > -2147483648.0 && d < 2147483647.0) ? int(d) : 0;
  }
  return 0;
}

// A category name usable as its folder: the lower-cased name is one plain path component.
bool usableCategoryName(const std::string& name) { return ProductHelper::isSafePathComponent(lowerAscii(name)); }

}  // namespace

// ---- IrListFileSystem ----------------------------------------------------------------------

IrListFileSystem::IrListFileSystem(std::string fileName, std::string rootKey)
    : m_fileName(std::move(fileName)), m_rootKey(std::move(rootKey)) {
  // Gives the array ownership of the raw pointers put into it. Entries are created with new and
  // the code here has no matching delete.
  m_items.ownsItems = true;
  // Just a starting value: the manager sets its own library path on its lists before it loads or
  // saves them.
  m_strLibPath = ZemaZa2Helper().docIRWavLibs();
}

IrListFileSystem::~IrListFileSystem() { clearItems(); }

// Removes from the back so that the indexes still to be visited do not shift.
void IrListFileSystem::clearItems() {
  for (int i = count() - 1; i >= 0; --i) m_items.Remove(i);
}

std::string IrListFileSystem::fullPath() const { return ProductHelper::pathConcat(m_strLibPath, m_fileName); }

// Returns false both for a missing file and for one that cannot be used, but just the latter sets
// m_unreadable, which blocks later saves. Existing entries are cleared once the new root has been
// checked, so a failed reload leaves them in place.
bool IrListFileSystem::loadFromFileSystem() {
  const std::string path = fullPath();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  std::string data;
  Json::Value root;
  if (!ProductHelper::readFileAsData(path, data) || !ProductHelper::readJsonString(data, root)) {
    OVLOG(OV_LOG_ERR, "parse fail, the file is kept and not written: %s", path.c_str());
    m_unreadable = true;
    return false;
  }
  const Json::Value* list = root.isObject() ? root.find(m_rootKey.data(), m_rootKey.data() + m_rootKey.size()) : nullptr;
  if (!list || !list->isArray()) {
    OVLOG(OV_LOG_ERR, "wrong json format, the file is kept and not written: %s", path.c_str());
    m_unreadable = true;
    return false;
  }
  // A good parse lifts the write block left by an earlier failed one.
  m_unreadable = false;
  clearItems();
  for (const Json::Value& e : *list) {
    // A rejected entry is left out of memory, so the next save writes the list without it.
    if (!acceptLoaded(e)) continue;
    auto* entry = new Json::Value(e);
    const auto d = orderOf(*entry);
    const int c = count();
    int at = c;
    // An order at or above the number of entries loaded so far means the end of the list; a lower
    // one goes before the first entry with a greater order. With orders 0, 2, 1 in the file, 0 and
    // 2 are appended, then 1 is below the count of 2 and goes in at index 1, giving 0, 1, 2.
    if (d && *d < double(c)) {
      for (int i = 0; i < c; ++i)
        if (greater(orderOf(*m_items.at(i)), d)) {
          at = i;
          break;
        }
    } else if (!d && c > 0) {
      // A missing order sorts lowest: before the first entry that has one.
      for (int i = 0; i < c; ++i)
        if (orderOf(*m_items.at(i))) {
          // Entries without an order thus gather at the front and keep their order from the file.
          // If no entry has an order yet, the new one stays at the end.
          at = i;
          break;
        }
    }
    m_items.Insert(at, entry);
  }
  return true;
}

// Entries are copied in their current sequence, and their stored display orders are not
// renumbered. The result shares nothing with the list, so it can be used after the lock is
// released.
Json::Value IrListFileSystem::serializedToJson() {
  Json::Value root(Json::objectValue);
  Json::Value arr(Json::arrayValue);
  for (int i = 0; i < count(); ++i) arr.append(*m_items.at(i));
  root[m_rootKey] = arr;
  return root;
}

bool IrListFileSystem::updateListToFileSystem() {
  const std::string path = fullPath();
  if (m_unreadable) {
    OVLOG(OV_LOG_ERR, "list file does not parse, not overwritten: %s", path.c_str());
    return false;
  }
  std::error_code ec;
  // Creates the category folder, or the library folder, when it does not exist yet; addCategory
  // relies on this. The error code is not examined because the write that follows fails if the
  // folder is unavailable.
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!ProductHelper::writeJsonToFile(serializedToJson(), path)) {
    OVLOG(OV_LOG_ERR, "write fail. path = %s", path.c_str());
    return false;
  }
  return true;
}

// Takes ownership of the entry and returns its index, or -1 for null.
int IrListFileSystem::add(Json::Value* entry) {
  if (!entry) return -1;
  m_items.PushBack(entry);
  return count() - 1;
}

void IrListFileSystem::remove(int index) {
  if (index < 0 || index >= count()) {
    OVLOG(OV_LOG_ERR, "over index. index = %d, count = %d", index, count());
    return;
  }
  m_items.Remove(index);
}

// ---- IrFileCategoryList --------------------------------------------------------------------

IrFileCategoryList::IrFileCategoryList()
    : IrListFileSystem(P::IR_LIBRARY_CATEGORY_LIST_FILE_NAME, IrFileLibMgr::kCategoryRootKey) {}

// The folder name is later joined to the library path, and removeCategory deletes that folder with
// its contents. A value such as "../x" must therefore not enter the list.
bool IrFileCategoryList::acceptLoaded(const Json::Value& e) const {
  if (!e.isObject()) return false;
  const std::string folder = text(e, P::IR_CATEGORY_FOLDER);
  // An empty folder has no list and so reaches no path; anything else must be one component.
  if (!folder.empty() && !ProductHelper::isSafePathComponent(folder)) {
    OVLOG(OV_LOG_ERR, "category folder is not a plain folder name, skipped: %s", folder.c_str());
    return false;
  }
  return true;
}

// Owns the entry from the call on, even when it returns -1, so a caller must not delete it
// afterwards. On success the result is the index where the entry was placed.
int IrFileCategoryList::add(Json::Value* entry) {
  if (!entry) {
    OVLOG(OV_LOG_ERR, "newEntry == nullptr !!!");
    return -1;
  }
  // Frees the entry on the early returns below; release hands it to the array once it has been
  // accepted.
  std::unique_ptr<Json::Value> owned(entry);
  const std::string name = text(*entry, P::IR_CATEGORY_NAME);
  if (name.empty()) {
    OVLOG(OV_LOG_ERR, "empty category_name: %s", name.c_str());
    return -1;
  }
  const std::string folder = text(*entry, P::IR_CATEGORY_FOLDER);
  if (folder.empty() || !ProductHelper::isSafePathComponent(folder)) {
    OVLOG(OV_LOG_ERR, "empty category_folder: %s", name.c_str());
    return -1;
  }
  const int d = intOf(*entry, P::IR_DISPLAY_ORDER);
  const int c = count();
  if (d < 0) OVLOG(OV_LOG_ERR, "wrong order: %d", d);
  // The display order doubles as the insert position. With three categories, order 1 inserts at
  // index 1, while 3 or -1 appends at index 3. A missing order reads as 0 and goes to the front.
  if (d >= 0 && d < c) {
    m_items.Insert(d, owned.release());
    return d;
  }
  m_items.PushBack(owned.release());
  return c;
}

// Ignores ASCII case because the folder is the lower-cased name: "Cabs" and "CABS" would both need
// the folder "cabs".
bool IrFileCategoryList::doesCategoryNameExist(const std::string& name) {
  const std::string n = lowerAscii(name);
  for (int i = 0; i < count(); ++i)
    if (lowerAscii(text(*item(i), P::IR_CATEGORY_NAME)) == n) return true;
  return false;
}

// Renames the folder on disk first and then records it in the category list. The caller still has
// to move the file list to its new key, as renameCategory does.
bool IrFileCategoryList::moveToNewCategory(int index, const std::string& newName) {
  if (index < 0 || index >= count()) {
    OVLOG(OV_LOG_ERR, "over index. index = %d, count = %d", index, count());
    return false;
  }
  if (newName.empty()) {
    OVLOG(OV_LOG_ERR, "category new name is empty !!");
    return false;
  }
  if (m_strLibPath.empty()) {
    OVLOG(OV_LOG_ERR, "m_strLibPath is empty !!");
    return false;
  }
  // The renamed entry is compared too, so a change of letter case alone, such as "cabs" to "Cabs",
  // is refused.
  if (doesCategoryNameExist(newName)) {
    OVLOG(OV_LOG_ERR, "Category name already exists: %s", newName.c_str());
    return false;
  }
  // Tested before the folder moves, since a list that cannot be saved could not record the new
  // folder name.
  if (!writable()) {
    OVLOG(OV_LOG_ERR, "category list does not parse, nothing renamed");
    return false;
  }
  const std::string newFolder = lowerAscii(newName);
  const std::string oldFolder = text(*item(index), P::IR_CATEGORY_FOLDER);
  if (!ProductHelper::isSafePathComponent(newFolder) || !ProductHelper::isSafePathComponent(oldFolder)) return false;
  const fs::path source = fs::path(m_strLibPath) / oldFolder;
  const fs::path target = fs::path(m_strLibPath) / newFolder;
  std::error_code ec;
  // symlink_status does not follow links: a link standing in for the source folder is refused
  // here, and a dangling link at the target counts as an existing name below.
  if (!fs::is_directory(fs::symlink_status(source, ec))) {
    OVLOG(OV_LOG_ERR, "directory not found: %s", source.c_str());
    return false;
  }
  // Another category's (or a stray) folder of that name is never merged into.
  if (fs::exists(fs::symlink_status(target, ec))) {
    OVLOG(OV_LOG_ERR, "fail to move to new dir: %s", target.c_str());
    return false;
  }
  // Both paths share one parent, so the audio files and IRList.json move along with the folder in
  // one step.
  fs::rename(source, target, ec);
  if (ec) {
    OVLOG(OV_LOG_ERR, "fail to move to new dir: %s", target.c_str());
    return false;
  }
  Json::Value* e = item(index);
  (*e)[P::IR_CATEGORY_FOLDER] = newFolder;
  (*e)[P::IR_CATEGORY_NAME] = newName;
  if (!updateListToFileSystem()) {
    // Put the folder back so that the files and the list agree.
    (*e)[P::IR_CATEGORY_FOLDER] = oldFolder;
    fs::rename(target, source, ec);
    return false;
  }
  return true;
}

// ---- IrFileList ----------------------------------------------------------------------------

IrFileList::IrFileList(std::string folderName)
    : IrListFileSystem(folderName + "/" + P::IR_LIBRARY_IR_LIST_FILE_NAME, P::IR_LIST_ROOT_NAME),
      m_folderName(std::move(folderName)) {}

// Redirects later loads and saves without touching the disk, so the folder itself must already
// have been moved. Both fields change together because m_fileName contains the folder, as in
// "cabs/IRList.json".
void IrFileList::setFolderName(const std::string& folder) {
  m_folderName = folder;
  m_fileName = folder + "/" + P::IR_LIBRARY_IR_LIST_FILE_NAME;
}

// Entries with no name are accepted, and path lookups give an empty path for them. Other names get
// joined to the category folder and so must be single components.
bool IrFileList::acceptLoaded(const Json::Value& e) const {
  if (!e.isObject()) return false;
  const std::string name = text(e, P::IR_FILE_NAME);
  if (!name.empty() && !ProductHelper::isSafePathComponent(name)) {
    OVLOG(OV_LOG_ERR, "ir_name is not a plain file name, skipped: %s", name.c_str());
    return false;
  }
  return true;
}

// Compares names exactly, including case, and returns the first match.
int IrFileList::indexOfName(const std::string& name) const {
  for (int i = 0; i < count(); ++i)
    if (text(*item(i), P::IR_FILE_NAME) == name) return i;
  return -1;
}

int IrFileList::indexOfUuid(const std::string& uuid) const {
  // Without this test an empty uuid would match the first entry that has none, because text
  // returns an empty string for it.
  if (uuid.empty()) return -1;
  for (int i = 0; i < count(); ++i)
    if (text(*item(i), P::IR_FILE_UUID) == uuid) return i;
  return -1;
}

// ---- IrFileLibMgr --------------------------------------------------------------------------

IrFileLibMgr::IrFileLibMgr() = default;
IrFileLibMgr::~IrFileLibMgr() { deleteLists(); }

void IrFileLibMgr::deleteLists() { m_lists.clear(); }

// Returns a borrowed pointer that is valid until the list is erased from m_lists, so use it while
// holding m_mutex. Null means an empty folder name or a category without a list.
IrFileList* IrFileLibMgr::listOf(const std::string& folder) {
  if (folder.empty()) return nullptr;
  auto it = m_lists.find(folder);
  return it == m_lists.end() ? nullptr : it->second.get();
}

void IrFileLibMgr::loadInitDataFromFileSystem(bool isFactory) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  m_isFactory = isFactory;
  if (isFactory) {
    m_libPath = ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", P::IR_LIBRARY_BUNDLE_FOLDER_NAME});
  } else {
    std::string doc = ZemaZa2Helper().docPath();
    ProductHelper::appendBackslashToPath(doc);
    m_libPath = doc + P::IR_LIBRARY_FOLDER_NAME;
  }
  deleteLists();
  m_categoryList.m_strLibPath = m_libPath;
  m_categoryList.loadFromFileSystem();
  for (int i = 0; i < m_categoryList.count(); ++i) {
    const std::string folder = text(*m_categoryList.item(i), P::IR_CATEGORY_FOLDER);
    // Such a category still appears in the category list and keeps its index, but has no file
    // list.
    if (folder.empty()) continue;
    auto list = std::make_unique<IrFileList>(folder);
    list->m_strLibPath = m_libPath;
    // The result is not needed: when the category has no list file yet, an empty list is
    // registered and files can be added to it.
    list->loadFromFileSystem();
    m_lists[folder] = std::move(list);
  }
}

int IrFileLibMgr::categoryCount() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_categoryList.count();
}

std::string IrFileLibMgr::categoryFolder(int index) {
  // The mutex has to be recursive because other methods call this one while already holding it.
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  // A bad index becomes an empty folder name, which listOf turns into null, so callers handle both
  // with one check.
  if (index < 0 || index >= m_categoryList.count()) return {};
  return text(*m_categoryList.item(index), P::IR_CATEGORY_FOLDER);
}

std::string IrFileLibMgr::libraryPath() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  return m_libPath;
}

// A name's position in the array is the category index that the other calls expect.
Json::Value IrFileLibMgr::getIrCategoryList() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  Json::Value arr(Json::arrayValue);
  for (int i = 0; i < m_categoryList.count(); ++i) arr.append(text(*m_categoryList.item(i), P::IR_CATEGORY_NAME));
  return arr;
}

Json::Value IrFileLibMgr::getIrFileList(int index) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  IrFileList* list = listOf(categoryFolder(index));
  // A null value means there is no such list; an existing category without files gives an empty
  // array instead.
  if (!list) return Json::Value();
  Json::Value result = list->serializedToJson()[P::IR_LIST_ROOT_NAME];
  OVLOG(OV_LOG_LOG, "IrFileLibMgr::getIrFileList= %s", ProductHelper::styledJson(result).c_str());
  return result;
}

bool IrFileLibMgr::updateListToFileSystem(int index) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  IrFileList* list = listOf(categoryFolder(index));
  if (!list) {
    OVLOG(OV_LOG_ERR, "pIrFileList is null.");
    return false;
  }
  return list->updateListToFileSystem();
}

// Registers file names in a category without copying the files themselves. Returns the number of
// names added, or -2 if the library is a factory one, the category has no list or the list is not
// writable.
int IrFileLibMgr::AddMultipleFile(int index, const juce::Array<juce::File>& files) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  const std::string folder = categoryFolder(index);
  IrFileList* list = m_isFactory ? nullptr : listOf(folder);
  if (!list || !list->writable()) {
    OVLOG(OV_LOG_LOG, "IrFileLibMgr::AddMultipleFile failed, FolderName: %s does not exist", folder.c_str());
    return -2;
  }
  std::vector<std::string> kept;
  for (const juce::File& f : files) {
    const std::string name = f.getFileName().toStdString();
    if (!ProductHelper::isSafePathComponent(name)) continue;
    int last = -1;
    // The last entry of that name decides. If it has a uuid, the file counts as present and is
    // skipped; an entry without one does not block the import.
    for (int i = 0; i < list->count(); ++i)
      if (text(*list->item(i), P::IR_FILE_NAME) == name) last = i;
    if (last >= 0 && !text(*list->item(last), P::IR_FILE_UUID).empty()) {
      OVLOG(OV_LOG_ERR, "IrFileLibMgr::AddMultipleFile(), ir file name: [%s] already exists, skip to insert", name.c_str());
      continue;
    }
    kept.push_back(name);
  }
  // The order is the count before the push, so two files added to a list of four get 4 and 5. The
  // new mark stays until markSeen clears it.
  for (const std::string& name : kept) {
    auto* e = new Json::Value(Json::objectValue);
    (*e)[P::IR_FILE_NAME] = name;
    (*e)[P::IR_FILE_UUID] = ProductHelper::getUUID();
    (*e)[P::IR_IS_NEW] = true;
    (*e)[P::IR_DISPLAY_ORDER] = list->count();
    list->m_items.PushBack(e);
  }
  // One save covers the whole batch, and nothing is written when no name was added.
  if (!kept.empty()) list->updateListToFileSystem();
  return int(kept.size());
}

// Builds the path from the lists alone and does not check that the file exists. An unknown uuid
// gives an empty string.
std::string IrFileLibMgr::getIrFileFullPathByUuid(const std::string& uuid) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  std::string result;
  if (uuid.empty()) return result;
  for (int c = 0; c < m_categoryList.count(); ++c) {
    const std::string folder = categoryFolder(c);
    IrFileList* list = listOf(folder);
    if (!list) {
      OVLOG(OV_LOG_ERR, "pIrFileList is nullptr: %s", folder.c_str());
      continue;
    }
    const int i = list->indexOfUuid(uuid);
    if (i < 0) continue;
    const std::string name = text(*list->item(i), P::IR_FILE_NAME);
    result = name.empty() ? std::string() : ProductHelper::pathConcatV2(m_libPath, {folder, name});
  }
  return result;
}

// The search goes on after a match, so a later category wins: with "a.wav" in categories 0 and 2,
// the selection ends on category 2. When nothing matches, the previous selection stays.
bool IrFileLibMgr::setCurrentIrFileIndexInfoByFileName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  bool found = false;
  for (int c = 0; c < m_categoryList.count(); ++c) {
    const std::string folder = categoryFolder(c);
    IrFileList* list = listOf(folder);
    if (!list) {
      OVLOG(OV_LOG_ERR, "pIrFileList is nullptr, folderName: %s,", folder.c_str());
      continue;
    }
    const int i = list->indexOfName(name);
    if (i < 0) continue;
    m_currentCategory = c;
    m_currentUuid = text(*list->item(i), P::IR_FILE_UUID);
    m_currentName = name;
    found = true;
  }
  return found;
}

Json::Value IrFileLibMgr::getCurrentIrFileIndexInfo() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  Json::Value r(Json::objectValue);
  r[P::IR_FILE_NAME] = m_currentName;
  r[P::IR_FILE_UUID] = m_currentUuid;
  r["category_idx"] = m_currentCategory;
  return r;
}

// Stops at the first match and saves that category's list. True means the entry was found.
bool IrFileLibMgr::markSeen(const std::string& uuid) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  for (int c = 0; c < m_categoryList.count(); ++c) {
    const std::string folder = categoryFolder(c);
    IrFileList* list = listOf(folder);
    if (!list) {
      OVLOG(OV_LOG_ERR, "pIrFileList is nullptr, folderName: %s,", folder.c_str());
      continue;
    }
    const int i = list->indexOfUuid(uuid);
    if (i < 0) continue;
    (*list->item(i))[P::IR_IS_NEW] = false;
    list->updateListToFileSystem();
    return true;
  }
  OVLOG(OV_LOG_ERR, "ir not found: %s", uuid.c_str());
  return false;
}

// Changes the selection in memory and saves nothing; when it returns false the earlier selection
// is kept.
bool IrFileLibMgr::setCurrentByUuid(const std::string& uuid) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  for (int c = 0; c < m_categoryList.count(); ++c) {
    const std::string folder = categoryFolder(c);
    IrFileList* list = listOf(folder);
    if (!list) {
      OVLOG(OV_LOG_ERR, "pIrFileList is nullptr, folderName: %s,", folder.c_str());
      return false;
    }
    const int i = list->indexOfUuid(uuid);
    if (i < 0) continue;
    m_currentCategory = c;
    m_currentUuid = uuid;
    m_currentName = text(*list->item(i), P::IR_FILE_NAME);
    return true;
  }
  return false;
}

// Drops the list entry and saves the list, but leaves the audio file on disk to the caller.
bool IrFileLibMgr::removeEntryByUuid(const std::string& uuid) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  if (m_isFactory) return false;
  for (int c = 0; c < m_categoryList.count(); ++c) {
    const std::string folder = categoryFolder(c);
    IrFileList* list = listOf(folder);
    if (!list) {
      OVLOG(OV_LOG_ERR, "pIrFileList is nullptr, folderName: %s,", folder.c_str());
      continue;
    }
    const int i = list->indexOfUuid(uuid);
    if (i < 0) continue;
    list->remove(i);
    list->updateListToFileSystem();
    return true;
  }
  OVLOG(OV_LOG_ERR, "ir not found: %s", uuid.c_str());
  return false;
}

// Returns the new category's index, or -1 with the in-memory category list as it was before. The
// category list is saved before the file list is created, so a failed save leaves no folder for
// the new category.
int IrFileLibMgr::addCategory(const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  if (name.empty()) {
    OVLOG(OV_LOG_ERR, "categoryName is empty !!!");
    return -1;
  }
  if (m_isFactory || !usableCategoryName(name)) {
    OVLOG(OV_LOG_ERR, "category name is not a plain folder name: %s", name.c_str());
    return -1;
  }
  if (m_categoryList.doesCategoryNameExist(name)) {
    OVLOG(OV_LOG_ERR, "Category name already exists: %s", name.c_str());
    return -1;
  }
  if (!m_categoryList.writable()) {
    OVLOG(OV_LOG_ERR, "category list does not parse, no category added");
    return -1;
  }
  const std::string folder = lowerAscii(name);
  Json::Value entry(Json::objectValue);
  entry[P::IR_CATEGORY_FOLDER] = folder;
  entry[P::IR_CATEGORY_NAME] = name;
  // An order equal to the count makes add append: with three categories the new one gets index 3.
  entry[P::IR_DISPLAY_ORDER] = m_categoryList.count();
  const int index = m_categoryList.add(new Json::Value(entry));
  if (index < 0) return -1;
  if (!m_categoryList.updateListToFileSystem()) {
    m_categoryList.remove(index);
    return -1;
  }
  auto list = std::make_unique<IrFileList>(folder);
  list->m_strLibPath = m_libPath;
  IrFileList* raw = list.get();
  m_lists[folder] = std::move(list);
  // Writes an empty list file, and this save also creates the category's folder.
  raw->updateListToFileSystem();
  return index;
}

bool IrFileLibMgr::renameCategory(int index, const std::string& newName) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  const int n = m_categoryList.count();
  if (index < 0 || index >= n) {
    OVLOG(OV_LOG_ERR, "Invalid categoryIndex = %d, count = %d", index, n);
    return false;
  }
  if (newName.empty()) {
    OVLOG(OV_LOG_ERR, "category new name is empty !!");
    return false;
  }
  if (m_isFactory || !usableCategoryName(newName)) return false;
  if (m_categoryList.doesCategoryNameExist(newName)) {
    OVLOG(OV_LOG_ERR, "Category name already exists: %s", newName.c_str());
    return false;
  }
  const std::string oldFolder = categoryFolder(index);
  // Checked before anything moves, so a failure leaves folder and files as they were.
  IrFileList* list = listOf(oldFolder);
  if (!list) {
    OVLOG(OV_LOG_ERR, "pIrFileList is nullptr, oldFolderName: %s", oldFolder.c_str());
    return false;
  }
  if (!m_categoryList.moveToNewCategory(index, newName)) {
    OVLOG(OV_LOG_ERR, "Fail to m_categoryList.moveToNewCategory !!");
    return false;
  }
  const std::string newFolder = lowerAscii(newName);
  // The list object moves to the new key with its entries, so no reload is needed. It is taken out
  // before the erase, which would otherwise destroy it.
  auto owned = std::move(m_lists[oldFolder]);
  m_lists.erase(oldFolder);
  owned->setFolderName(newFolder);
  m_lists[newFolder] = std::move(owned);
  return true;
}

bool IrFileLibMgr::removeCategory(int index) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  const int n = m_categoryList.count();
  if (index < 0 || index >= n) {
    OVLOG(OV_LOG_ERR, "Invalid categoryIndex = %d, count = %d", index, n);
    return false;
  }
  // If the category list cannot be saved, the removal could not be recorded, so nothing is
  // deleted.
  if (m_isFactory || !m_categoryList.writable()) return false;
  // Copied before the removal, after which the same index refers to the next category.
  const std::string folder = categoryFolder(index);
  m_categoryList.remove(index);
  auto it = m_lists.find(folder);
  if (it != m_lists.end()) {
    std::unique_ptr<IrFileList> list = std::move(it->second);
    m_lists.erase(it);
    // The folder is one plain component below the library (checked when it was loaded or made).
    const fs::path dir = fs::path(list->fullPath()).parent_path();
    std::error_code ec;
    // The link itself is examined, not its target, so a folder replaced by a link is not passed to
    // remove_all. For a real folder the audio files go too, without passing through the trash.
    if (ProductHelper::isSafePathComponent(folder) && fs::is_directory(fs::symlink_status(dir, ec))) {
      fs::remove_all(dir, ec);
      OVLOG(OV_LOG_LOG, "Remove base folder: %s", dir.c_str());
    } else {
      OVLOG(OV_LOG_ERR, "no base folder: %s", list->fullPath().c_str());
    }
  } else {
    OVLOG(OV_LOG_ERR, "pIrFileList is nullptr: %s", folder.c_str());
  }
  m_categoryList.updateListToFileSystem();
  return true;
}

// Changes memory alone; updateListToFileSystem with the same index stores the result. An unknown
// name is ignored.
void IrFileLibMgr::removeIrFileByName(int index, const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  const std::string folder = categoryFolder(index);
  IrFileList* list = listOf(folder);
  if (!list) {
    OVLOG(OV_LOG_ERR, "pIrFileList is nullptr, folderName: %s,", folder.c_str());
    return;
  }
  const int i = list->indexOfName(fileName);
  if (i >= 0) list->remove(i);
}

// Works in two steps: it restores a missing category list file, then drops categories whose folder
// is gone from disk.
void IrFileLibMgr::syncCategoriesWithDisk() {
  std::lock_guard<std::recursive_mutex> g(m_mutex);
  if (m_isFactory || m_libPath.empty()) return;
  std::error_code ec;
  const fs::path catFile = fs::path(m_libPath) / P::IR_LIBRARY_CATEGORY_LIST_FILE_NAME;
  if (!fs::is_regular_file(catFile, ec)) {
    // Categories already in memory take precedence over the bundled defaults and are written out
    // again.
    if (m_categoryList.count() > 0) {
      m_categoryList.updateListToFileSystem();
    } else {
      const std::string defaults = ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", kDefaultLibraryFolder});
      // The default folders are copied before the list is loaded, so the pruning below finds them
      // on disk.
      ProductHelper::copySubfolders(defaults, m_libPath, false);
      ProductHelper::copyItemAtPath(ProductHelper::pathConcat(defaults, P::IR_LIBRARY_CATEGORY_LIST_FILE_NAME), catFile.string());
      ProductHelper::copyItemAtPath(ProductHelper::pathConcat(defaults, P::IR_LIBRARY_VERSION_FILE_NAME),
                                    (fs::path(m_libPath) / P::IR_LIBRARY_VERSION_FILE_NAME).string());
      m_categoryList.loadFromFileSystem();
    }
  }
  bool pruned = false;
  // Runs backwards so that a removal does not shift the entries still to be checked.
  for (int i = m_categoryList.count() - 1; i >= 0; --i) {
    const std::string folder = categoryFolder(i);
    // Unlike the checks before a rename or removal, this one follows links, so a category whose
    // folder is a link to a directory is kept. A category with an empty folder name is dropped.
    if (!folder.empty() && fs::is_directory(fs::path(m_libPath) / folder, ec)) continue;
    m_categoryList.remove(i);
    // Another category naming the same folder keeps the list.
    bool shared = false;
    for (int j = 0; j < m_categoryList.count(); ++j)
      if (categoryFolder(j) == folder) shared = true;
    if (!shared) m_lists.erase(folder);
    pruned = true;
  }
  if (pruned) m_categoryList.updateListToFileSystem();
}
