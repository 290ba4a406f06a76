/*
 * Carries newer effect and amp lists from the bundle into the user's copies. For each file
 * mergeFile reads both lists, compares their versions, runs a preset rename if the user's version
 * is below a given limit, and then replaces the section while putting the user's favourite marks
 * back. The rename depends on the user's old version, so it has to come before that version is
 * overwritten.
 */
#include "presets/ListFileUpdate.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "commands/ListFiles.h"
#include "presets/PresetFolders.h"
#include "presets/PresetRenames.h"

#include <juce_core/juce_core.h>

#include <tuple>

namespace ov {

const ListVersion kRenameWarmTapeEchoVersion{1, 0, 3};
const ListVersion kRename5153AMPsVersion{1, 0, 6};

// Characters between the digits and the next dot are skipped: "1.2-b.3" gives {1, 2, 3}, while
// "v1.2" gives {0, 2, 0} because its first piece does not start with a digit.
ListVersion parseVersion(const std::string& text) {
  ListVersion v;
  uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  size_t i = 0;
  for (int k = 0; k < 3 && i <= text.size(); ++k) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Once the value reaches 1000000000, further digits are dropped, so a long run cannot
      // overflow.
      if (n < 1000000000ULL) n = n * 10 + uint64_t(text[i] - '0');
      ++i;
    }
    *parts[k] = n;
    while (i < text.size() && text[i] != '.') ++i;
    ++i;
  }
  return v;
}

bool isOlder(const ListVersion& a, const ListVersion& b) {
  return std::tie(a.major, a.minor, a.patch) < std::tie(b.major, b.minor, b.patch);
}

namespace {

void mergeFile(const std::string& fileName, const char* listKey, const ListVersion* renameBelow,
               void (*renameFn)(const std::string&), bool& wrote) {
  wrote = false;
  const std::string bundle = ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "Config", fileName});
  std::string userPath = ZemaZa2Helper().docPath();
  ProductHelper::appendBackslashToPath(userPath);
  userPath += fileName;

  Json::Value B, D;
  if (ProductHelper::fileExistsAtPath(bundle) && !ProductHelper::readJsonFile(bundle, B)) B = Json::Value();
  // A user copy that does not parse is kept aside; the update then works from an empty one.
  commands::readForUpdate(userPath, D);
  if (!D.isObject()) D = Json::Value(Json::objectValue);
  if (!B.isObject()) B = Json::Value(Json::objectValue);
  const ListVersion vB = parseVersion(json::str(json::member(B, "version")));
  const ListVersion vD = parseVersion(json::str(json::member(D, "version")));

  // Judged by the user's version alone, so it runs even when the bundle has nothing newer. A
  // missing or unreadable user list counts as 0.0.0 and gets the rename too.
  if (renameBelow && isOlder(vD, *renameBelow)) VisitPresetFolderListFromDocWith(renameFn);
  // A missing bundle list also reads as 0.0.0, so nothing is older than it and the user's copy
  // stays untouched.
  if (!isOlder(vD, vB)) return;

  const FavoriteMap favs = GetFavoriteMapInList(json::member(D, "ZEMA_FX_2"), listKey);
  Json::Value section = json::member(B, "ZEMA_FX_2");
  if (section.isArray()) {
    for (Json::Value& cat : section) {
      if (!cat.isObject()) continue;
      if (!cat.isMember(listKey) || !cat[listKey].isArray()) continue;
      Json::Value* list = &cat[listKey];
      for (Json::Value& e : *list) {
        if (!e.isObject()) continue;
        auto it = favs.find(json::str(json::member(e, "dspId")));
        // Effects the user's list does not know keep the bundle's own mark.
        if (it != favs.end()) e["isFavorite"] = it->second;
      }
    }
  }
  // Read before the write below changes it; 0 when there is no user file yet.
  const juce::int64 before = modTime(juce::File(juce::String::fromUTF8(userPath.c_str())));
  // Only these three keys are replaced; others in the user's file survive.
  D["ZEMA_FX_2"] = section;
  D["version"] = json::member(B, "version");
  D["ZEMA_FX_2_timestamp"] = toTimeText(juce::Time(before));
  wrote = ProductHelper::writeJsonToFile(D, userPath);
  if (!wrote) OVLOG(2, "cannot write %s", userPath.c_str());
}

}  // namespace

bool updateListFile(const std::string& fileName, const char* listKey) {
  bool wrote = false;
  mergeFile(fileName, listKey, nullptr, nullptr, wrote);
  return wrote;
}

void updateListFilesAndRenames() {
  bool wrote = false;
  mergeFile("FxList.json", "fxList", &kRenameWarmTapeEchoVersion, &ReplaceWarmTapeEcho, wrote);
  mergeFile("AmpList.json", "ampList", &kRename5153AMPsVersion, &ReplaceInsane5153, wrote);
}

}  // namespace ov
