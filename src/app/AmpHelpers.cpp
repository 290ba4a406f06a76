/*
 * Builds the folder paths of two amp products and looks up amps in the files below them. For the
 * second generation, cate.json lists categories with their amp ids; a lookup turns an id into a
 * category path, and docGlobalPresetItem joins the two into the amp's folder, whose meta.json
 * gives id and version. The first generation has no category step and looks for a folder named
 * after the id. The helpers keep no parsed data, so each lookup reads its file again and sees the
 * current state on disk.
 */
#include "app/AmpHelpers.h"

#include <filesystem>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "platform/paths/Paths.h"

using ov::json::forEachEntry;
using ov::json::member;
using ov::json::str;

const std::string ZemaAmp2Helper::COMPANY_NAME = "OrVane";
const std::string ZemaAmp2Helper::PRODUCT_NAME = "ZEMA_Amp2";

// ---- second generation -------------------------------------------------------------------------

std::string ZemaAmp2Helper::docPath() {
  return pathConcatV2(ov::platform::documentsDir(), {COMPANY_NAME, PRODUCT_NAME});
}
std::string ZemaAmp2Helper::cachePath() { return pathConcatV2(ov::platform::tempDir(), {PRODUCT_NAME, "Cache"}); }
std::string ZemaAmp2Helper::appDataPath() {
  return pathConcatV2(ov::platform::appDataDir(), {COMPANY_NAME, PRODUCT_NAME});
}
std::string ZemaAmp2Helper::logFolderPath() {
  return pathConcatV2(ov::platform::logDir(), {COMPANY_NAME, PRODUCT_NAME});
}
std::string ZemaAmp2Helper::docModulePresets() { return pathConcatV2(docPath(), {"ModulePresets"}); }
std::string ZemaAmp2Helper::docGlobalPresets() { return pathConcatV2(docPath(), {"GlobalPresets"}); }
std::string ZemaAmp2Helper::docQuickSnapPath(int index) {
  return pathConcatV2(docPath(), {"snap", std::to_string(index) + ".json"});
}

// The flag is ignored: passing true copies in the same way as false.
void ZemaAmp2Helper::setupBundleToDoc(bool) {
  // The user's designed amps are never replaced: only missing items are added.
  copyFolderAddingMissing(bundleFactoryDefaultAmps(), docGlobalPresets());
  copyFolderAddingMissing(bundleFactoryDefaultLocalPresets(), docModulePresets());
}

bool ZemaAmp2Helper::seedFactoryAmpsIfMissing() {
  ZemaAmp2Helper h;
  // The category file alone decides. If it exists, nothing is copied, even when amp folders are
  // absent. The copy goes to docPath(), one level above the tested folder, so the source must hold
  // its own GlobalPresets folder to supply that file.
  if (fileExistsAtPath(pathConcatV2(h.docGlobalPresets(), {"cate.json"}))) return false;
  copyFolderAddingMissing(pathConcatV2(bundlePath(), {"HTML", "Amp2FactoryPresets"}), h.docPath());
  return true;
}

std::string ZemaAmp2Helper::bundleFactoryDefaultAmps() {
  return pathConcatV2(bundlePath(), {"HTML", "FactoryDefaultAmps"});
}

std::string ZemaAmp2Helper::decryptCateJson(const std::string& path) {
  // The category file is kept as plain JSON text by this product; unreadable gives "".
  std::string bytes;
  if (!readFileAsData(path, bytes)) return {};
  return bytes;
}

std::map<std::string, std::string> ZemaAmp2Helper::getCategoryPathMap() {
  std::map<std::string, std::string> m;
  Json::Value root;
  if (!ov::json::parseQuiet(decryptCateJson(pathConcatV2(ZemaAmp2Helper().docGlobalPresets(), {"cate.json"})), root)) {
    OVLOG(2, "parse fail");
    // A failed parse can leave root partly filled; the reset keeps such remains out of the map.
    root = Json::Value();
  }
  forEachEntry(root, [&](const Json::Value& entry) {
    const std::string cat = str(member(entry, "category_path"));
    const Json::Value& amps = member(entry, "amps");
    if (!amps.isArray()) return;
    // emplace keeps the first entry for an id, so an amp listed under two categories maps to the
    // earlier one.
    for (Json::ArrayIndex i = 0; i < amps.size(); ++i) m.emplace(str(member(amps[i], "id")), cat);
  });
  return m;
}

std::string ZemaAmp2Helper::categoryPath(const std::string& ampId) {
  Json::Value root;
  if (!ov::json::parseQuiet(decryptCateJson(pathConcatV2(ZemaAmp2Helper().docPath(), {"GlobalPresets", "cate.json"})),
                            root)) {
    OVLOG(2, "read fail.");
    return {};
  }
  std::string found;
  forEachEntry(root, [&](const Json::Value& entry) {
    // The callback cannot end the iteration, so later entries are skipped by this test. A match
    // whose category path reads as empty leaves found empty, and the search goes on to the next
    // entry.
    if (!found.empty()) return;
    const Json::Value& amps = member(entry, "amps");
    if (!amps.isArray()) return;
    for (Json::ArrayIndex i = 0; i < amps.size(); ++i) {
      if (str(member(amps[i], "id")) == ampId) {
        found = str(member(entry, "category_path"));
        break;
      }
    }
  });
  return found;
}

std::string ZemaAmp2Helper::docGlobalPresetItem(const std::string& categoryPath, const std::string& ampId) {
  if (categoryPath.empty()) {
    OVLOG(2, "amp 2 category path is empty");
    return {};
  }
  // Both parts are checked before they are joined into a path. A refusal gives an empty string,
  // which callers must test before appending a file name, as isZemaAmpWithId does.
  if (!isSafeRelativePath(categoryPath) || !isSafePathComponent(ampId)) {
    OVLOG(2, "amp 2 path refused: %s / %s", categoryPath.c_str(), ampId.c_str());
    return {};
  }
  return pathConcatV2(ZemaAmp2Helper().docGlobalPresets(), {categoryPath, ampId});
}

Json::Value ZemaAmp2Helper::metaOfAmp(const std::string& ampFolder) {
  const std::string path = pathConcatV2(ampFolder, {"meta.json"});
  if (!fileExistsAtPath(path)) {
    OVLOG(2, "path not exist. %s", ampFolder.c_str());
    return {};
  }
  Json::Value v;
  if (!ov::json::parseQuiet(dataWithContentsOfFile(path), v)) {
    OVLOG(2, "parse fail");
    return {};
  }
  return v;
}

std::string ZemaAmp2Helper::idOfZemaAmpInPack(const std::string& ampFolder) {
  // Held in a local because id below may refer into it; a temporary would be gone by the time id
  // is read.
  const Json::Value meta = metaOfAmp(ampFolder);
  const Json::Value& id = member(meta, "id");
  if (!id.isString()) {
    OVLOG(2, "id not exist");
    return {};
  }
  return id.asString();
}

std::string ZemaAmp2Helper::versionOfZemaAmp(const std::string& ampFolder) {
  const Json::Value meta = metaOfAmp(ampFolder);
  const Json::Value& v = member(meta, "version");
  if (!v.isString()) {
    OVLOG(2, "version not exist.");
    // A missing or non-string version, or unreadable metadata, gives this text rather than an
    // empty string, unlike the first-generation lookup.
    return "-1.0";
  }
  return v.asString();
}

// Searches the category file shipped in the bundle, not the user's copy, so an amp the user added
// does not count. An unreadable file gives false.
bool ZemaAmp2Helper::isBundleFxAmp(const std::string& ampId) {
  Json::Value root;
  if (!readJsonFile(pathConcatV2(bundleFactoryDefaultAmps(), {"cate.json"}), root)) return false;
  bool hit = false;
  forEachEntry(root, [&](const Json::Value& entry) {
    if (hit) return;
    forEachEntry(member(entry, "amps"), [&](const Json::Value& amp) { hit = hit || str(member(amp, "id")) == ampId; });
  });
  return hit;
}

// True only if the id is in the user's category file, its folder path is accepted and the named
// file exists in that folder. An amp with an empty category path therefore gives false.
bool ZemaAmp2Helper::isZemaAmpWithId(const std::string& ampId, const std::string& fileName) {
  const auto m = getCategoryPathMap();
  auto it = m.find(ampId);
  if (it == m.end()) return false;
  if (!isSafePathComponent(fileName)) return false;
  const std::string folder = docGlobalPresetItem(it->second, ampId);
  if (folder.empty()) return false;
  return fileExistsAtPath(pathConcat(folder, fileName));
}

std::string ZemaAmp2Helper::createLegalIrFileName(const std::string& fileName) {
  // The lenient decoder would turn an overlong "/" or "." into a real one.
  if (!ov::isValidUtf8(fileName)) {
    OVLOG(2, "IR file name is not valid UTF-8");
    return {};
  }
  const std::wstring w = utf8toWStr(fileName);
  const long n = static_cast<long>(w.size());
  // The limit of 24 counts wide characters, extension included, not UTF-8 bytes. A name of 30
  // characters ending in ".wav" has its dot at 26, so e is 4, keep is 20, and the result is the
  // first 20 characters plus ".wav".
  if (n <= 24) return fileName;
  const size_t dot = w.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) return fileName;
  const long e = n - static_cast<long>(dot);
  const long keep = 24 - e;
  // The test on keep matters for a very long extension: a negative value cast to size_t would
  // become huge and substr would return the whole name.
  std::wstring r = keep > 0 ? w.substr(0, static_cast<size_t>(keep)) : std::wstring();
  r += w.substr(dot);
  std::string out;
  wstrToUtf8(out, r);
  return out;
}

// ---- first generation --------------------------------------------------------------------------

std::string ZemaAmpHelper::docPath() { return pathConcatV2(ov::platform::documentsDir(), {"Zema"}); }
std::string ZemaAmpHelper::docGlobalPresets() { return pathConcatV2(docPath(), {"GlobalPresets"}); }
std::string ZemaAmpHelper::bundleFactoryDefaultAmps() {
  return pathConcatV2(bundlePath(), {"HTML", "FactoryDefaultAmps"});
}

// The bundle is searched before the user's folder, so a bundled amp wins when both hold the same
// id.
std::string ZemaAmpHelper::folderOfZemaAmp(const std::string& ampId) {
  if (!isSafePathComponent(ampId)) {
    OVLOG(2, "not found");
    return {};
  }
  for (const std::string& base : {bundleFactoryDefaultAmps(), ZemaAmpHelper().docGlobalPresets()}) {
    const std::string p = pathConcatV2(base, {ampId});
    if (fileExistsAtPath(p)) return p;
  }
  OVLOG(2, "not found");
  return {};
}

// A missing file gives a null value without a log line, unlike metaOfAmp.
Json::Value ZemaAmpHelper::metaDictionaryOfAmpPack(const std::string& ampFolder) {
  const std::string path = pathConcatV2(ampFolder, {"meta.json"});
  if (!fileExistsAtPath(path)) return {};
  std::string text;
  readFileAsData(path, text);
  Json::Value v;
  ov::json::parseQuiet(text, v);
  return v;
}

std::string ZemaAmpHelper::versionOfZemaAmpInPack(const std::string& ampFolder) {
  // The temporary metadata lives until the end of this full expression, so str still reads valid
  // data.
  return str(member(metaDictionaryOfAmpPack(ampFolder), "version"));
}
