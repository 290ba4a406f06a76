/*
 * Mirrors three JSON files as lists of heap-allocated entries, which refer to one another by
 * instrument id. Loading parses a file, remembers its modification time and appends the entries;
 * writing serialises the whole list and remembers the new time, which is how a later check tells a
 * foreign change from the list's own write. A failed parse sets a flag that blocks writing until a
 * parse succeeds. The manager changes profiles and instruments together, and its temporary preset
 * is held in memory without being written here.
 */
#include "libraries/GuitarModelingLists.h"

#include <filesystem>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"

namespace fs = std::filesystem;

namespace ov::libraries {

using P = GuitarModelingMgr::PropertyNames;

// Saved files depend on these strings: after a change, data stored under the old text is no longer
// found.
const std::string P::INSTRUMENT_LIST_ROOT_NAME = "InstrumentList";
const std::string P::INSTRUMENT_UUID = "instrumentId";
const std::string P::INSTRUMENT_NICK_NAME = "nickName";
const std::string P::INSTRUMENT_TYPE = "type";
const std::string P::INSTRUMENT_BODY = "body";
const std::string P::INSTRUMENT_PICKUP_LIST = "pickupList";
const std::string P::INSTRUMENT_PROFILING_LIST = "profilingList";
const std::string P::INSTRUMENT_PROFILING_DATA_LIST_ROOT_NAME = "ProfilingDataList";
const std::string P::INSTRUMENT_PROFILING_BINARY_PARAM_NAME = "binaryParam";
const std::string P::INSTRUMENT_PROFILING_PARAM_DATA_ID = "id";
const std::string P::INSTRUMENT_PROFILING_PARAM_VALUE_ID = "value";
const std::string P::PRESET_FILE_LIST_ROOT_NAME = "GuitarModelingPresetList";
const std::string P::PRESET_UUID = "presetId";
const std::string P::PRESET_NAME = "presetName";
const std::string P::PRESET_PARAM_ROOT_NAME = "param";
const std::string P::PRESET_PICKUP_TYPE = "pickupType";
const std::string P::ENABLE_SKIP_INSTRUCTION_PAGE_STATUS = "skipInstructionPage";
const std::string P::MODULE_PRESET_FOLDER_NAME = "zema.guitarmodeling";

namespace {

const Json::Value& member(const Json::Value& v, const std::string& key) { return ov::json::member(v, key.c_str()); }
std::string text(const Json::Value& v, const std::string& key) { return ov::json::str(member(v, key)); }

}  // namespace

// ---- the file-backed list ------------------------------------------------------------------

GuitarModelingFileSystem::GuitarModelingFileSystem() { m_items.ownsItems = true; }
GuitarModelingFileSystem::~GuitarModelingFileSystem() { clear(); }

void GuitarModelingFileSystem::setFile(std::string fileName, std::string rootKey) {
  m_fileName = std::move(fileName);
  m_rootKey = std::move(rootKey);
}

// Pointers taken from at() or find() must not be used after this call, and so not after a reload
// either.
void GuitarModelingFileSystem::clear() {
  while (count() > 0) m_items.Remove(0);
}

std::string GuitarModelingFileSystem::path() const {
  std::string p = ZemaZa2Helper().docModulePresets();
  ProductHelper::appendBackslashToPath(p);
  p += P::MODULE_PRESET_FOLDER_NAME;
  ProductHelper::appendBackslashToPath(p);
  return p + m_fileName;
}

// A missing file gives 0, the same as the initial m_timeStamp, so a list that never had a file
// counts as unchanged.
int64_t GuitarModelingFileSystem::fileTime() const {
  std::error_code ec;
  const std::string p = path();
  if (!fs::exists(p, ec)) return 0;
  return juce::File(juce::String::fromUTF8(p.c_str())).getLastModificationTime().toMilliseconds();
}

// Reads the file under the read lock: the elements under the root key as an array.
bool GuitarModelingFileSystem::parse(Json::Value& array) {
  const std::string p = path();
  std::error_code ec;
  // A missing file leaves m_unreadable as it was, so on a first start writing stays allowed and
  // creates the file.
  if (!fs::exists(p, ec)) return false;
  const juce::ScopedReadLock g(m_lock);
  std::string data;
  Json::Value root;
  if (!ProductHelper::readFileAsData(p, data) || !ov::json::parseQuiet(data, root)) {
    OVLOG(OV_LOG_ERR, "%s %s", m_fileName.c_str(), "does not parse; it is kept and the list is left as it was");
    m_unreadable = true;
    return false;
  }
  // The flag and the time change only after a full parse. After a failure the old time stays, so
  // reloadChanged tries the file again as long as the two times differ.
  m_unreadable = false;
  m_timeStamp = fileTime();
  array = Json::Value(Json::arrayValue);
  const Json::Value& list = member(root, m_rootKey);
  // An object under the root key is read as its values; the next write stores them as an array.
  if (list.isArray() || list.isObject())
    for (const Json::Value& e : list) array.append(e);
  return true;
}

bool GuitarModelingFileSystem::loadFromFileSystem() {
  Json::Value array;
  if (!parse(array)) return false;
  for (const Json::Value& e : array) m_items.PushBack(new Json::Value(e));
  return true;
}

bool GuitarModelingFileSystem::reloadFromFileSystem() {
  Json::Value array;
  if (!parse(array)) return false;
  // The old entries go only once the new ones are parsed, so a failure cannot empty the list.
  clear();
  for (const Json::Value& e : array) m_items.PushBack(new Json::Value(e));
  return true;
}

// The entries are copied into the result, so changing it does not touch the list.
Json::Value GuitarModelingFileSystem::serializedToJson() {
  Json::Value root(Json::objectValue);
  root[m_rootKey] = Json::Value(Json::arrayValue);
  for (int i = 0; i < count(); ++i) root[m_rootKey].append(*at(i));
  return root;
}

bool GuitarModelingFileSystem::validateFileSystemTimeStamp() {
  const juce::ScopedReadLock g(m_lock);
  // Tests for equality, not for a newer time: a file replaced by an older copy counts as changed
  // too.
  return fileTime() == m_timeStamp;
}

bool GuitarModelingFileSystem::updateListToFileSystem() {
  const std::string p = path();
  if (m_unreadable) {
    OVLOG(OV_LOG_ERR, "%s %s", m_fileName.c_str(), "does not parse; not overwritten");
    return false;
  }
  const juce::ScopedWriteLock g(m_lock);
  std::error_code ec;
  // The first write may find no folder yet. An error here is not looked at, because the write
  // below then fails and is reported.
  fs::create_directories(fs::path(p).parent_path(), ec);
  const bool ok = ProductHelper::writeJsonToFile(serializedToJson(), p);
  // Taking the time of the file just written keeps reloadChanged from reading this write back.
  m_timeStamp = fileTime();
  if (!ok) OVLOG(OV_LOG_ERR, "write fail. path = %s", p.c_str());
  return ok;
}

// ---- lookups -------------------------------------------------------------------------------

Json::Value* InstrumentList::find(const std::string& instrumentId) {
  // Without this test an empty id would match an entry whose stored id is empty.
  if (instrumentId.empty()) return nullptr;
  for (int i = 0; i < count(); ++i)
    if (text(*at(i), P::INSTRUMENT_UUID) == instrumentId) return at(i);
  return nullptr;
}

std::string InstrumentList::GetNickName(const std::string& instrumentId) {
  Json::Value* e = find(instrumentId);
  return e ? text(*e, P::INSTRUMENT_NICK_NAME) : std::string();
}

Json::Value* ProfilingList::find(const std::string& instrumentId) {
  if (instrumentId.empty()) return nullptr;
  for (int i = 0; i < count(); ++i)
    if (text(*at(i), P::INSTRUMENT_UUID) == instrumentId) return at(i);
  return nullptr;
}

// Null means that the instrument, its parameters or the id was not found, so a stored null cannot
// be told from a missing one.
Json::Value ProfilingList::GetProfilingData(const std::string& instrumentId, int id) {
  Json::Value* set = find(instrumentId);
  if (!set) return Json::Value();
  const Json::Value& params = member(*set, P::INSTRUMENT_PROFILING_BINARY_PARAM_NAME);
  if (!params.isArray() && !params.isObject()) return Json::Value();
  // Profiles are found by their stored id, not by their place in the array.
  for (const Json::Value& e : params)
    if (ov::json::integer(member(e, P::INSTRUMENT_PROFILING_PARAM_DATA_ID)) == id)
      return member(e, P::INSTRUMENT_PROFILING_PARAM_VALUE_ID);
  return Json::Value();
}

void ProfilingList::RemoveProfilingData(const std::string& instrumentId, int id) {
  Json::Value* set = find(instrumentId);
  if (!set) return;
  Json::Value& params = (*set)[P::INSTRUMENT_PROFILING_BINARY_PARAM_NAME];
  if (!params.isArray()) return;
  for (Json::ArrayIndex i = 0; i < params.size(); ++i)
    if (ov::json::integer(member(params[i], P::INSTRUMENT_PROFILING_PARAM_DATA_ID)) == id) {
      // Only the first match goes, and the loop is left at once because the following indexes have
      // shifted. The file is written only when something was removed.
      Json::Value removed;
      params.removeIndex(i, &removed);
      updateListToFileSystem();
      return;
    }
}

// ---- the manager ---------------------------------------------------------------------------

GuitarModelingMgr::GuitarModelingMgr() {
  m_instrumentList.setFile("InstrumentList.json", P::INSTRUMENT_LIST_ROOT_NAME);
  m_profilingList.setFile("ProfilingList.json", P::INSTRUMENT_PROFILING_DATA_LIST_ROOT_NAME);
  m_presetList.setFile("PresetList.json", P::PRESET_FILE_LIST_ROOT_NAME);
}

// Meant for empty lists: loading appends, so a second call would double the entries.
void GuitarModelingMgr::loadAll() {
  m_instrumentList.loadFromFileSystem();
  m_profilingList.loadFromFileSystem();
  m_presetList.loadFromFileSystem();
}

// The casts give the three list types one common pointer type, which the braced list needs. A list
// whose time still matches keeps its entries and the pointers to them.
void GuitarModelingMgr::reloadChanged() {
  for (GuitarModelingFileSystem* l :
       {static_cast<GuitarModelingFileSystem*>(&m_instrumentList), static_cast<GuitarModelingFileSystem*>(&m_profilingList),
        static_cast<GuitarModelingFileSystem*>(&m_presetList)})
    if (!l->validateFileSystemTimeStamp()) l->reloadFromFileSystem();
}

// Replaces the value stored under id or appends a new one, writes the profile file, then enters
// the id in the instrument's own list. An instrument without a profile set is ignored, so the set
// has to be created first.
void GuitarModelingMgr::AddProfilingData(const std::string& instrumentId, int id, const Json::Value& data) {
  Json::Value* set = m_profilingList.find(instrumentId);
  if (!set) return;
  Json::Value& params = (*set)[P::INSTRUMENT_PROFILING_BINARY_PARAM_NAME];
  if (!params.isArray()) {
    // An object (or nothing) becomes the array of its values, in order.
    Json::Value arr(Json::arrayValue);
    if (params.isObject())
      for (const Json::Value& e : params) arr.append(e);
    // Built aside first, because turning params into an array straight away would destroy the
    // values still to be copied.
    params = arr;
  }
  bool replaced = false;
  for (Json::Value& e : params)
    if (ov::json::integer(member(e, P::INSTRUMENT_PROFILING_PARAM_DATA_ID)) == id && e.isObject()) {
      // Only an object can take a member, hence the isObject test in the condition above.
      e[P::INSTRUMENT_PROFILING_PARAM_VALUE_ID] = data;
      replaced = true;
      break;
    }
  if (!replaced) {
    Json::Value e(Json::objectValue);
    e[P::INSTRUMENT_PROFILING_PARAM_DATA_ID] = id;
    e[P::INSTRUMENT_PROFILING_PARAM_VALUE_ID] = data;
    params.append(e);
  }
  m_profilingList.updateListToFileSystem();
  // A profile with a negative id is stored but not entered in the instrument's list.
  if (id < 0) return;
  if (Json::Value* inst = m_instrumentList.find(instrumentId)) {
    Json::Value& ids = (*inst)[P::INSTRUMENT_PROFILING_LIST];
    if (!ids.isArray()) ids = Json::Value(Json::arrayValue);
    ids.append(id);
    m_instrumentList.updateListToFileSystem();
  }
}

// On a miss, out is overwritten with null; only an empty instrument id leaves it untouched.
bool GuitarModelingMgr::GetProfilingData(const std::string& instrumentId, int id, Json::Value& out) {
  if (instrumentId.empty()) return false;
  out = m_profilingList.GetProfilingData(instrumentId, id);
  return !out.isNull();
}

void GuitarModelingMgr::DeleteProfilingData(const std::string& instrumentId, int id) {
  if (!instrumentId.empty() && m_instrumentList.count() > 0) {
    bool removed = false;
    // Goes through all entries with this id, taking at most one occurrence from each, and writes
    // the file once after the loop if something changed.
    for (int i = 0; i < m_instrumentList.count(); ++i) {
      Json::Value& inst = *m_instrumentList.at(i);
      if (text(inst, P::INSTRUMENT_UUID) != instrumentId) continue;
      Json::Value& ids = inst[P::INSTRUMENT_PROFILING_LIST];
      if (!ids.isArray()) continue;
      for (Json::ArrayIndex k = 0; k < ids.size(); ++k)
        if (ids[k].isIntegral() && ids[k] == Json::Value(id)) {
          Json::Value gone;
          ids.removeIndex(k, &gone);
          removed = true;
          break;
        }
    }
    if (removed) m_instrumentList.updateListToFileSystem();
  }
  // Runs even when no instrument entry listed the id, so a profile left on its own is removed as
  // well.
  m_profilingList.RemoveProfilingData(instrumentId, id);
}

bool GuitarModelingMgr::SetTempPresetInfo(const std::string& presetId, const std::string& instrumentId, int pickupType,
                                          const Json::Value& param) {
  // A refused call leaves the earlier temporary preset in place.
  if (instrumentId.empty()) return false;
  if (!m_tempPreset.isObject()) m_tempPreset = Json::Value(Json::objectValue);
  m_tempPreset[P::PRESET_UUID] = presetId;
  m_tempPreset[P::INSTRUMENT_UUID] = instrumentId;
  m_tempPreset[P::PRESET_PICKUP_TYPE] = pickupType;
  m_tempPreset[P::PRESET_PARAM_ROOT_NAME] = param;
  return true;
}

void GuitarModelingMgr::InitTempPresetInfo(const Json::Value& param) {
  // Works only while no temporary preset exists, so a saved one is not replaced. It also needs an
  // instrument and a profile set.
  if (m_instrumentList.count() == 0 || m_profilingList.count() == 0 || !m_tempPreset.isNull()) return;
  const Json::Value& first = *m_instrumentList.at(0);
  const std::string instrumentId = text(first, P::INSTRUMENT_UUID);
  const Json::Value& ids = member(first, P::INSTRUMENT_PROFILING_LIST);
  // The first listed profile id is the pickup type: a list of 4, 1 gives 4, and an empty one gives
  // 0.
  const int pickupType = (ids.isArray() && !ids.empty()) ? ov::json::integer(ids[0]) : 0;
  std::string presetId;
  Json::Value presetParam;
  // The loop does not stop at a match, so the last preset of the instrument is the one taken.
  for (int i = 0; i < m_presetList.count(); ++i) {
    const Json::Value& p = *m_presetList.at(i);
    if (text(p, P::INSTRUMENT_UUID) != instrumentId) continue;
    presetId = text(p, P::PRESET_UUID);
    presetParam = member(p, P::PRESET_PARAM_ROOT_NAME);
  }
  // With no preset for the instrument, the caller's param is used under an empty preset id.
  if (!presetId.empty())
    SetTempPresetInfo(presetId, instrumentId, pickupType, presetParam);
  else
    SetTempPresetInfo("", instrumentId, pickupType, param);
}

}  // namespace ov::libraries
