/*
 * Turns the category files and amp folders of two amp designers into two sections of the amp list
 * document. A rebuild reads each category file, drops entries whose folder has gone and loads the
 * amps' files into one store per generation. Modification times decide what is read again, and a
 * section is written anew only when its scan reports a change. The cab tables are filled once at
 * construction and consulted while a section is written. Stores, checkers and tables keep state
 * between calls without a lock here, so calls that change one object must not overlap.
 */
#include "presets/AmpListUpdater.h"

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "presets/ListFileUpdate.h"

#include <chrono>
#include <cmath>
#include <filesystem>

namespace ov {
namespace {

namespace fs = std::filesystem;
using json::member;
using json::str;

// A failure gives 0 instead of an exception, so 0 stands for "no time known" wherever times are
// compared.
int64_t modTimeMs(const std::string& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  if (ec) return 0;
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A number, string or boolean does not count as empty, so callers test for an array or object as
// well.
bool isEmptyConfig(const Json::Value& v) { return v.isNull() || ((v.isArray() || v.isObject()) && v.empty()); }

// Cab values are matched as whole thousandths, so small floating-point differences still find the
// same entry: 12.5 and 12.5000001 both give 12500. The range is tested before the cast because
// converting an out-of-range double to int32_t is undefined; such values and non-finite ones share
// the key INT32_MIN.
int32_t cabKey(double value) {
  const double k = std::round(value * 1000.0);
  if (!std::isfinite(k) || k > 2147483647.0 || k < -2147483648.0) return INT32_MIN;
  return int32_t(k);
}

// The category file as the designers keep it; null when it cannot be read or parsed.
Json::Value ReadCateConfig(const std::string& path) {
  Json::Value v;
  if (!ProductHelper::fileExistsAtPath(path)) return Json::Value();
  if (!ProductHelper::readJsonString(ZemaAmp2Helper::decryptCateJson(path), v)) return Json::Value();
  return v;
}

// An amp's folder under the designer's preset folder, or empty when the category's sub-folder
// or the id is not a safe name.
std::string ampFolder(const std::string& presets, const Json::Value& category, const Json::Value& amp) {
  const std::string sub = str(member(category, "category_path"));
  const std::string id = str(member(amp, "id"));
  // The id must pass as a single path component, while the sub-folder may span several and may
  // also be empty.
  if (!ProductHelper::isSafePathComponent(id)) return {};
  if (!sub.empty() && !ProductHelper::isSafeRelativePath(sub)) return {};
  return ProductHelper::pathConcatV2(presets, {sub, id});
}

// The result is a reference, so data has to outlive every use of it.
const Json::Value& blockItems(const Json::Value& data) {
  return member(member(member(data, "sigPath"), "blocks"), "items");
}

}  // namespace

void AmpListUpdater::CateConfigChecker::RemoveNonExistAmps(const std::string& configPath, Json::Value& config,
                                                           const std::string& presetFolder) {
  if (isEmptyConfig(config) || !(config.isArray() || config.isObject())) return;
  const int64_t now = modTimeMs(configPath);
  // An unchanged file skips the whole pass, leaving config exactly as it was read. The time starts
  // at 0, so the first call with a known file time does the work.
  if (now == time) return;
  bool removed = false;
  for (Json::Value& category : config) {
    if (!category.isObject() || !category.isMember("amps") || !category["amps"].isArray()) continue;
    Json::Value& amps = category["amps"];
    // Counts only amps whose folder was found, so their numbers have no gaps: with A, B and C
    // listed and B's folder gone, A gets 0 and C gets 1. Unresolved entries keep their own number
    // and use none up.
    int order = 0;
    Json::Value kept(Json::arrayValue);
    for (Json::Value& amp : amps) {
      const std::string folder = amp.isObject() ? ampFolder(presetFolder, category, amp) : std::string();
      if (folder.empty()) {
        // Not ours to judge: an entry we cannot resolve stays as the designer wrote it.
        kept.append(amp);
        continue;
      }
      if (isFolder(folder)) {
        amp["display_order"] = order++;
        kept.append(amp);
      } else {
        removed = true;
      }
    }
    amps.swap(kept);
  }
  // The category file is kept as plain JSON, which is also what the designers' reader accepts.
  if (removed && !ProductHelper::writeJsonToFile(config, configPath))
    OVLOG(2, "cannot write the category file %s", configPath.c_str());
  // The time is read again after the write; otherwise the file written here would look like an
  // outside change on the next cycle.
  time = modTimeMs(configPath);
}

AmpListUpdater::AmpListUpdater() {
  Json::Value list;
  const std::string path = ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "Config", "cabZa2List.json"});
  // Without a readable list both tables stay empty and CabDescription finds nothing to return.
  if (!ProductHelper::fileExistsAtPath(path) || !ProductHelper::readJsonFile(path, list)) return;
  json::forEachEntry(list, [&](const Json::Value& entry) {
    auto& table = str(member(entry, "type")) == "CAB_2_CELESTION" ? m_celestionCabs : m_cabs;
    json::forEachEntry(member(entry, "cabs"), [&](const Json::Value& cab) {
      const Json::Value& value = member(cab, "value");
      if (!value.isNumeric()) return;
      // Our generated lists name each cab; a list with descriptions gives those.
      const Json::Value& text = member(cab, "description").isString() ? member(cab, "description") : member(cab, "name");
      // When two entries of one table round to the same key, the later one wins.
      table[cabKey(value.asDouble())] = str(text);
    });
  });
}

bool AmpListUpdater::LoadAmpPreset(AmpMap& amps, const std::string& ampId, const std::string& folder) {
  if (folder.empty() || !isFolder(folder)) return false;
  auto loadOne = [&](FileID id, const char* name) {
    const std::string path = ProductHelper::pathConcatV2(folder, {name});
    const int64_t t = modTimeMs(path);
    auto amp = amps.find(ampId);
    if (amp != amps.end()) {
      auto f = amp->second.find(id);
      // Data and meta are timed separately, so an edit to one does not reread the other.
      if (f != amp->second.end() && f->second.modTime == t) return false;
    }
    Json::Value v;
    if (!ProductHelper::fileExistsAtPath(path) || !ProductHelper::readJsonFile(path, v)) return false;
    // The amp's entry is created only once a file has been parsed, so an amp with no readable file
    // never enters the store. A failed read stores no time either, which means it is tried again
    // on the next cycle.
    amps[ampId][id] = AmpPresetFile{std::move(v), t, path};
    return true;
  };
  // Two separate statements, because joining the calls with || would skip the meta file whenever
  // the data file was read.
  const bool data = loadOne(FileID::Data, "data.json");
  const bool meta = loadOne(FileID::Meta, "meta.json");
  return data || meta;
}

bool AmpListUpdater::HasToneMatching(const Json::Value& data) {
  const Json::Value& items = blockItems(data);
  if (!items.isArray() && !items.isObject()) return false;
  for (const Json::Value& item : items) {
    if (str(member(item, "id")) != "zema.toneMatching") continue;
    const Json::Value& active = member(item, "isActive");
    // An inactive block ends the search with false, even if another block follows. A missing or
    // non-boolean "isActive" counts as active.
    if (active.isBool() && !active.asBool()) return false;
    const Json::Value& params = member(item, "params");
    if (!params.isArray()) continue;
    for (const Json::Value& p : params) {
      const Json::Value& pid = member(p, "id");
      if (!pid.isNumeric()) continue;
      const int id = json::integer(pid);
      // Only parameter 0 and parameters 101 to 104 are examined. One non-zero number in any of
      // their arrays is enough, compared as float, so a value too small for a float counts as
      // zero.
      if (id != 0 && (id < 101 || id > 104)) continue;
      const Json::Value& value = member(p, "value");
      if (!value.isArray()) continue;
      for (const Json::Value& x : value)
        if (x.isNumeric() && !(float(x.asDouble()) == 0.0f)) return true;
    }
  }
  return false;
}

std::string AmpListUpdater::CabDescription(const Json::Value& data) const {
  if (!member(data, "sigPath").isObject()) return {};
  // Starting value when no cab block supplies a number; it is looked up like any other, under key
  // -1000.
  double value = -1.0;
  bool celestion = false;
  const Json::Value& items = blockItems(data);
  if (items.isArray() || items.isObject())
    for (const Json::Value& item : items) {
      const std::string id = str(member(item, "id"));
      // Matches by prefix, so every block whose id begins with "zema.cab" takes part. With
      // several, the last numeric value wins, while one "zema.cab2celestion" block is enough to
      // select the Celestion table.
      if (id.rfind("zema.cab", 0) != 0) continue;
      if (id == "zema.cab2celestion") celestion = true;
      const Json::Value& params = member(item, "params");
      if (!params.isArray()) continue;
      for (const Json::Value& p : params)
        if (member(p, "id").isNumeric() && json::integer(member(p, "id")) == 0) {
          if (member(p, "value").isNumeric()) value = member(p, "value").asDouble();
          // Only the first parameter with id 0 is considered, whether or not its value is a
          // number.
          break;
        }
    }
  const auto& table = celestion ? m_celestionCabs : m_cabs;
  auto it = table.find(cabKey(value));
  return it == table.end() ? std::string() : it->second;
}

void AmpListUpdater::UpdateAmpList(const Store& store, Json::Value& section) const {
  // Favourites are taken from the old section first, since the swap at the end discards it.
  const FavoriteMap favourites = GetFavoriteMapInAmpList(section);
  Json::Value result(Json::arrayValue);
  // Store and AmpMap are ordered maps, so categories and amps come out sorted by name and id, not
  // by "display_order".
  for (const auto& [category, amps] : store) {
    Json::Value cat(Json::objectValue);
    cat["category"] = category;
    Json::Value list(Json::arrayValue);
    for (const auto& [id, files] : amps) {
      auto data = files.find(FileID::Data);
      auto meta = files.find(FileID::Meta);
      const Json::Value& d = data == files.end() ? json::nullValue() : data->second.json;
      const Json::Value& m = meta == files.end() ? json::nullValue() : meta->second.json;
      Json::Value e(Json::objectValue);
      e["category"] = category;
      e["displayName"] = str(member(m, "displayName"));
      e["dspId"] = id;
      auto fav = favourites.find(id);
      e["isFavorite"] = fav != favourites.end() && fav->second;
      e["hasToneMatching"] = HasToneMatching(d);
      e["cabDescription"] = CabDescription(d);
      list.append(e);
    }
    cat["ampList"] = list;
    result.append(cat);
  }
  section.swap(result);
}

bool AmpListUpdater::scan(const std::string& configPath, const std::string& presetFolder, CateConfigChecker& checker,
                          Store& store) {
  Json::Value config = ReadCateConfig(configPath);
  checker.RemoveNonExistAmps(configPath, config, presetFolder);
  // An empty or unreadable file empties the store and reports a change, so the section is rebuilt
  // as an empty list.
  if (isEmptyConfig(config) || !(config.isArray() || config.isObject())) {
    store.clear();
    return true;
  }
  bool changed = false;
  for (const Json::Value& category : config) {
    if (!category.isObject()) continue;
    // Categories with the same name share one entry, and their amps are merged.
    AmpMap& amps = store[str(member(category, "category"))];
    const Json::Value& list = member(category, "amps");
    if (!list.isArray()) continue;
    for (const Json::Value& amp : list) {
      if (!amp.isObject()) continue;
      const std::string folder = ampFolder(presetFolder, category, amp);
      if (folder.empty()) continue;
      // The call stands on the right of |= so it runs for every amp, even after a change has been
      // seen.
      changed |= LoadAmpPreset(amps, str(member(amp, "id")), folder);
    }
  }
  return changed;
}

bool AmpListUpdater::rebuild(Json::Value* doc) {
  ZemaAmpHelper first;
  ZemaAmp2Helper second;
  // Both generations are scanned before doc is looked at. A call without a document therefore
  // refreshes the stores but returns false.
  const bool firstChanged = scan(ProductHelper::pathConcatV2(first.docPath(), {"cate.idx"}), first.docGlobalPresets(),
                                 m_firstChecker, m_first);
  const bool secondChanged = scan(ProductHelper::pathConcatV2(second.docPath(), {"GlobalPresets", "cate.json"}),
                                  second.docGlobalPresets(), m_secondChecker, m_second);
  if (!doc || !doc->isObject()) return false;
  if (firstChanged) UpdateAmpList(m_first, (*doc)["ZEMA_AMP"]);
  if (secondChanged) UpdateAmpList(m_second, (*doc)["ZEMA_AMP_2"]);
  return firstChanged || secondChanged;
}

}  // namespace ov
