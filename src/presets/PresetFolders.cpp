/*
 * Keeps the preset library in memory and on disk: a Bank holds its presets by id plus a separate
 * order, and each preset has a folder named by its id. Bank::load reads preset.json and lets each
 * Preset read its own meta.json; changes go back through the two saveMeta methods. Presets reach
 * their folder through callbacks into the bank that addPreset installs. The JSON helpers turn
 * missing or mistyped values into empty ones, so that a damaged field does not stop a load.
 */
#include "presets/PresetFolders.h"

#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/TextUtils.h"
#include "commands/ListFiles.h"

namespace ov {

namespace {

using detail::jbool;
using detail::jmember;
using detail::jstr;

const char* kPresetList = "preset.json";
const char* kMeta = "meta.json";

std::string std8(const juce::String& s) { return s.toStdString(); }

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------

size_t detail::hash<juce::Uuid>::operator()(const juce::Uuid& u) const noexcept {
  // Equal ids give equal text and so equal hashes. Each step multiplies by 101 and adds the
  // character, wrapping on overflow: 'a' then 'b' gives 97 * 101 + 98 = 9895.
  const std::string text = u.toDashedString().toLowerCase().toStdString();
  uint64_t h = 0;
  for (unsigned char c : text) h = h * 101 + c;
  return size_t(h);
}

const Json::Value& detail::jmember(const Json::Value& v, const char* key) {
  // One shared null value stands for anything missing, so a reference can be returned and nothing
  // is inserted into v. A found member lives only as long as v does.
  static const Json::Value none;
  const Json::Value* m = v.isObject() ? v.find(key, key + std::strlen(key)) : nullptr;
  return m ? *m : none;
}

juce::String detail::jstr(const Json::Value& v, const char* key) {
  const Json::Value& m = jmember(v, key);
  if (!m.isString()) return {};
  const std::string s = m.asString();
  if (!isValidUtf8(s)) {
    OVLOG(2, "library file: \"%s\" is not UTF-8, read as empty", key);
    return {};
  }
  return juce::String::fromUTF8(s.c_str());
}

bool detail::jbool(const Json::Value& v, const char* key) {
  const Json::Value& m = jmember(v, key);
  return m.isBool() && m.asBool();
}

// order is the position in the list, counted from 0; callers that append pass the current size.
Json::Value detail::bankEntry(const std::string& folder, const std::string& name, unsigned order, bool isFactory) {
  Json::Value e(Json::objectValue);
  e["bank_folder"] = folder;
  e["bank_name"] = name;
  e["display_order"] = Json::UInt(order);
  e["is_factory"] = isFactory;
  e["is_cloud"] = false;
  e["user_id"] = "";
  return e;
}

std::string detail::recoveredBankName(int n) { return "Recovered bank " + std::to_string(n); }

// ok tells a failed read from a file that really holds null or an empty value. Callers that must
// keep their old state on failure need it.
Json::Value detail::readAsJson(const juce::File& file, bool& ok) {
  ok = false;
  const std::string path = file.getFullPathName().toStdString();
  if (!file.existsAsFile()) {
    OVLOG(2, "file not exist. path = %s", path.c_str());
    return {};
  }
  std::string text;
  if (!ProductHelper::readFileAsData(path, text)) {
    OVLOG(2, "file not exist. path = %s", path.c_str());
    return {};
  }
  Json::Value v;
  Json::CharReaderBuilder b;
  b["allowComments"] = true;
  b["collectComments"] = false;
  std::string errs;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  bool parsed = false;
  // JsonCpp throws on input nested too deeply; caught here, that counts as an ordinary parse
  // failure.
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &v, &errs);
  } catch (const std::exception& e) {
    errs = e.what();
  }
  if (!parsed) {
    OVLOG(2, "%s %s", path.c_str(), errs.c_str());
    // Kept, not rewritten from a partial parse: the user can still recover it.
    commands::keepAside(path);
    return {};
  }
  ok = true;
  return v;
}

Json::Value detail::readAsJson(const juce::File& file) {
  bool ok = false;
  return readAsJson(file, ok);
}

// Creates the parent folder first, so a new bank or preset can be saved without preparing it.
bool detail::save(const Json::Value& value, const juce::File& file) {
  const juce::File parent = file.getParentDirectory();
  if (!parent.isDirectory() && !parent.createDirectory()) return false;
  return ProductHelper::writeJsonToFile(value, file.getFullPathName().toStdString());
}

// Upper case with dashes is the form used for folder names and in the JSON files.
// recoverBankFolders compares names with it exactly, so changing it would orphan existing folders.
std::string toStdString(const juce::Uuid& uuid) { return uuid.toDashedString().toUpperCase().toStdString(); }

// Does not report bad input: "1g2" gives a first byte of 0x10, and the unpaired 2 is dropped. To
// learn whether a text is an id, convert it back and compare.
juce::Uuid toUuid(const std::string& text) {
  // Pairs of hex digits make the bytes in order; anything that is not a digit or letter is
  // skipped; a short text is filled with zero bytes.
  uint8_t bytes[16] = {};
  int n = 0, half = -1;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if ((c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z'))
      d = 0;  // a letter that is not hex counts as a digit of value 0, as the hex loader reads it
    else
      continue;
    if (half < 0) {
      half = d;
    } else {
      // The first digit of a pair is the high half: "4F" gives 4 * 16 + 15 = 79. Pairs after the
      // sixteenth are ignored.
      if (n < 16) bytes[n++] = uint8_t(half * 16 + d);
      half = -1;
    }
  }
  return juce::Uuid(bytes);
}

juce::Uuid toUuid(const Json::Value& value) { return value.isString() ? toUuid(value.asString()) : juce::Uuid::null(); }

// Missing, empty or non-string values become the epoch, not the current time.
juce::Time toTime(const Json::Value& value) {
  if (!value.isString()) return juce::Time(0);
  const std::string s = value.asString();
  if (s.empty()) return juce::Time(0);
  return juce::Time::fromISO8601(juce::String::fromUTF8(s.c_str()));
}

std::string toTimeText(const juce::Time& time) { return time.toISO8601(true).toStdString(); }

// A relative path gives an empty File, because juce::File expects absolute ones.
juce::File toFile(const std::string& path) {
  if (!juce::File::isAbsolutePath(juce::String::fromUTF8(path.c_str()))) return {};
  return juce::File(juce::String::fromUTF8(path.c_str()));
}

// 0 stands for a file that does not exist.
juce::int64 modTime(const juce::File& file) {
  if (!file.exists()) return 0;
  return file.getLastModificationTime().toMilliseconds();
}

// ---- preset ------------------------------------------------------------------------------------

juce::File Preset::getPath(bool factory) const {
  // A preset that was not added to a bank has no callback, and gets an empty File.
  return bankPath ? bankPath(factory).getChildFile(juce::String(toStdString(uuid))) : juce::File();
}

juce::File Preset::getFile(Category category, bool) const {
  // Indexed by the value of Category, so the two must keep the same order; the range check guards
  // casts from other integers.
  static const char* names[] = {"meta.json", "thumbnail.png", "data.json", "midi.json"};
  if (int(category) < 0 || int(category) > 3) {
    OVLOG(2, "unexpected preset file category");
    return {};
  }
  return getPath(false).getChildFile(names[int(category)]);
}

void Preset::load(bool factory) {
  const juce::File f = getPath(factory).getChildFile(kMeta);
  if (!f.existsAsFile()) return;
  bool ok = false;
  const Json::Value v = detail::readAsJson(f, ok);
  if (!ok) return;  // kept aside and logged; the preset keeps what it had
  // Replaces the name that Bank::load took from preset.json: when both files have one, meta.json
  // wins.
  name = jstr(v, "name");
  author = jstr(v, "author");
  isNew = jbool(v, "is_new");
  addTime = toTime(jmember(v, "add_time"));
  modifiedTime = toTime(jmember(v, "modified_time"));
  cloudId = jstr(v, "cloud_id");
  syncTime = jstr(v, "sync_time");
  metaTime = juce::Time(modTime(f));
}

// The two cloud fields are written only when set. load reads an absent key as empty, so the values
// survive a save and a load.
Json::Value Preset::getMeta() const {
  Json::Value m(Json::objectValue);
  m["name"] = std8(name);
  m["author"] = std8(author);
  m["is_new"] = isNew;
  m["add_time"] = toTimeText(addTime);
  m["modified_time"] = toTimeText(modifiedTime);
  if (cloudId.isNotEmpty()) m["cloud_id"] = std8(cloudId);
  if (syncTime.isNotEmpty()) m["sync_time"] = std8(syncTime);
  return m;
}

bool Preset::saveMeta() const { return detail::save(getMeta(), getFile(Meta)); }

// An unreadable image still gives a well-formed data URI, with nothing after the comma.
std::string Preset::getThumbnail() const {
  std::string bytes;
  if (!ProductHelper::readFileAsData(getFile(Thumbnail).getFullPathName().toStdString(), bytes)) {
    OVLOG(2, "cannot load thumbnail for preset: %s", toStdString(uuid).c_str());
    bytes.clear();
  }
  return "data:image/png;base64," +
         base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()));
}

// Carries the same fields as getMeta, but the name moves out of "meta" to the top level as
// preset_name.
Json::Value fe::toJson(const Preset& p) {
  Json::Value j(Json::objectValue);
  j["preset_uuid"] = toStdString(p.uuid);
  j["preset_name"] = std8(p.name);
  Json::Value m(Json::objectValue);
  m["author"] = std8(p.author);
  m["is_new"] = p.isNew;
  m["add_time"] = toTimeText(p.addTime);
  m["modified_time"] = toTimeText(p.modifiedTime);
  if (p.cloudId.isNotEmpty()) m["cloud_id"] = std8(p.cloudId);
  if (p.syncTime.isNotEmpty()) m["sync_time"] = std8(p.syncTime);
  j["meta"] = m;
  return j;
}

// ---- bank --------------------------------------------------------------------------------------

juce::File Bank::getPath(bool factory) const {
  return rootPath ? rootPath(factory).getChildFile(juce::String(toStdString(uuid))) : juce::File();
}

void Bank::load(bool factory) {
  const juce::File f = getPath(factory).getChildFile(kPresetList);
  if (!f.existsAsFile()) return;
  const Json::Value v = detail::readAsJson(f);
  const Json::Value& list = jmember(v, "RuvoPresets");
  // Checked before the clear below, so an unreadable list leaves the bank's presets as they were.
  if (!list.isArray()) return;
  presets.clear();
  order.clear();
  for (const Json::Value& e : list) {
    const juce::Uuid u = toUuid(jmember(e, "preset_uuid"));
    // The array position sets the order; display_order is not read. addPreset refuses a repeated
    // id or name, and for a refused name with a new id getPreset finds nothing, so that entry is
    // passed over.
    addPreset(u, jstr(e, "preset_name"));
    if (Preset* p = getPreset(u)) p->load(factory);
  }
  presetsTime = juce::Time(modTime(f));
}

bool Bank::hasPresetNamed(const juce::String& n) const {
  for (const auto& [k, p] : presets)
    if (p.name == n) return true;
  return false;
}

// Changes memory only; createPreset does the disk side. Ids and names are both unique within a
// bank, and names are compared exactly, including case.
bool Bank::addPreset(const juce::Uuid& u, const juce::String& n) {
  if (presets.count(u) || hasPresetNamed(n)) return false;
  Preset p;
  // Both callbacks hold this bank's address, so the bank must stay where it is while its presets
  // are in use.
  p.bankPath = [this](bool f) { return getPath(f); };
  p.saveBank = [this] { return saveMeta(); };
  p.uuid = u;
  p.name = n;
  // Defaults for a new preset; Bank::load then overwrites them from meta.json where one can be
  // read.
  p.isNew = true;
  p.addTime = p.modifiedTime = juce::Time::getCurrentTime();
  p.metaTime = juce::Time(0);
  presets.emplace(u, std::move(p));
  order.push_back(u);
  return true;
}

Preset* Bank::getPreset(const juce::Uuid& u) {
  auto it = presets.find(u);
  if (it == presets.end()) {
    OVLOG(2, "cannot find preset: %s", toStdString(u).c_str());
    return nullptr;
  }
  return &it->second;
}

const Preset* Bank::getPreset(const juce::Uuid& u) const { return const_cast<Bank*>(this)->getPreset(u); }

Preset* Bank::getFirstPreset() {
  if (order.empty()) {
    OVLOG(2, "cannot get first preset from empty bank");
    return nullptr;
  }
  return getPreset(order.front());
}

bool Bank::saveMeta() {
  Json::Value list(Json::arrayValue);
  unsigned i = 0;
  for (const juce::Uuid& u : order) {
    auto it = presets.find(u);
    // i counts only the entries written, so an id without a preset leaves no gap: for A, a missing
    // B, and C, the positions are 0 and 1.
    if (it == presets.end()) continue;
    Json::Value e(Json::objectValue);
    e["display_order"] = i++;
    e["is_favorite"] = false;
    e["preset_name"] = std8(it->second.name);
    e["preset_uuid"] = toStdString(u);
    list.append(e);
  }
  Json::Value v(Json::objectValue);
  v["RuvoPresets"] = list;
  const juce::File f = getPath(false).getChildFile(kPresetList);
  const bool ok = detail::save(v, f);
  // Taken after the write, so it matches the file just saved.
  presetsTime = juce::Time(modTime(f));
  return ok;
}

// preset.json is saved last, so the list on disk names the preset only after its folder and
// meta.json exist.
bool Bank::createPreset(const juce::Uuid& u, const juce::String& n) {
  if (!addPreset(u, n)) return false;
  Preset& p = presets.at(u);
  const juce::File dir = p.getPath(false);
  // A folder already there is refused, not reused, so its files are not mixed with the new preset.
  if (dir.isDirectory()) return false;
  if (!dir.createDirectory()) return false;
  if (!p.saveMeta()) return false;
  return saveMeta();
}

bool Bank::removePreset(const juce::Uuid& u) {
  auto pos = std::find(order.begin(), order.end(), u);
  if (pos == order.end()) return false;
  order.erase(pos);
  auto it = presets.find(u);
  if (it == presets.end()) return false;
  const juce::File dir = it->second.getPath(false);
  // A folder that is already gone counts as deleted, and the entry can still be removed.
  if (dir.exists() && !dir.deleteRecursively()) return false;
  presets.erase(it);
  return saveMeta();
}

std::pair<bool, juce::Uuid> Bank::copyFrom(const Preset& src) {
  // A default-constructed juce::Uuid is a new random id, so the copy never shares its folder with
  // the source.
  const juce::Uuid u;
  // Copied before createPreset, which may be adding to the bank that holds src.
  const juce::File from = src.getPath(false);
  const juce::String srcName = src.name, srcAuthor = src.author;
  if (!createPreset(u, srcName)) return {false, u};
  Preset& p = presets.at(u);
  p.author = srcAuthor;
  p.modifiedTime = juce::Time::getCurrentTime();
  p.saveMeta();
  if (!from.isDirectory() || !from.copyDirectoryTo(p.getPath(false))) return {false, u};
  // The folder copy brought the source's meta.json over the new one, so this preset's own is
  // written again. It has the new times and no cloud id, because only name and author were taken
  // over.
  return {p.saveMeta(), u};
}

unsigned Bank::getPresetOrder(const juce::Uuid& u) const {
  for (unsigned i = 0; i < order.size(); ++i)
    if (order[i] == u) return i;
  OVLOG(2, "cannot find preset: %s", toStdString(u).c_str());
  // Not found gives the preset count, one past the last position when the order and the map agree,
  // so callers must check before using it as an index.
  return unsigned(presets.size());
}

}  // namespace ov
