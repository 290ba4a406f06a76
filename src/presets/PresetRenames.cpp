/*
 * Gives amps and pedals embedded in saved presets a new display name and description. One function
 * walks the bank list and each bank's preset list to collect preset folders, and a second runs a
 * caller's visitor over those folders in parallel. The two Replace functions each work on one such
 * folder, so either can serve as the visitor, and both go through one helper that takes a matching
 * rule and the new texts.
 */
#include "presets/PresetRenames.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "commands/ListFiles.h"

#include <future>

namespace ov {

namespace {

using ov::json::member;

// Rewrites "metaData" of every matching "embedded" entry; the file is written once, and only
// when something changed. A document that does not parse is kept aside, never rewritten.
void rename(const std::string& folder, const std::function<bool(const Json::Value&)>& matches,
            const char* displayName, const char* description) {
  const std::string path = ProductHelper::pathConcatV2(folder, {"data.json"});
  Json::Value doc;
  if (!commands::readForUpdate(path, doc) || !doc.isObject()) return;
  if (!doc.isMember("embedded") || !doc["embedded"].isArray()) return;
  Json::Value* embedded = &doc["embedded"];
  bool changed = false;
  for (Json::Value& e : *embedded) {
    if (!e.isObject() || !matches(e)) continue;
    Json::Value& meta = e["metaData"];
    if (!meta.isObject()) continue;
    meta["displayName"] = displayName;
    meta["description"] = description;
    changed = true;
  }
  if (changed && !ProductHelper::writeJsonToFile(doc, path)) OVLOG(2, "cannot write %s", path.c_str());
}

}  // namespace

// An unreadable bank list gives an empty result, while a bank with a missing or unreadable preset
// list is passed over and the walk goes on with the next one.
std::vector<std::string> presetFolderListFromDoc() {
  std::vector<std::string> out;
  const std::string root = ZemaZa2Helper().docGlobalPresets();
  Json::Value banks;
  if (!commands::readForUpdate(ProductHelper::pathConcatV2(root, {"bank.json"}), banks)) return out;
  const Json::Value& list = member(banks, "RuvoBanks");
  if (!list.isArray()) return out;
  for (const Json::Value& b : list) {
    const std::string bankFolder = ov::json::str(member(b, "bank_folder"));
    if (!ProductHelper::isSafePathComponent(bankFolder)) continue;
    const std::string bankPath = ProductHelper::pathConcatV2(root, {bankFolder});
    const std::string presetList = ProductHelper::pathConcatV2(bankPath, {"preset.json"});
    if (!ProductHelper::fileExistsAtPath(presetList)) continue;
    Json::Value presets;
    if (!commands::readForUpdate(presetList, presets)) continue;
    const Json::Value& entries = member(presets, "RuvoPresets");
    if (!entries.isArray()) continue;
    for (const Json::Value& p : entries) {
      const std::string id = ov::json::str(member(p, "preset_uuid"));
      if (ProductHelper::isSafePathComponent(id)) out.push_back(ProductHelper::pathConcatV2(bankPath, {id}));
    }
  }
  return out;
}

void VisitPresetFolderListFromDocWith(std::function<void(std::string)> visitor) {
  const std::vector<std::string> paths = presetFolderListFromDoc();
  const size_t n = paths.size();
  std::vector<std::future<void>> tasks;
  for (size_t k = 0; k < 4; ++k) {
    // Splits the paths into four adjoining ranges that cover each index once: 10 paths give 0-2,
    // 2-5, 5-7 and 7-10, end excluded. With 2 paths two of the ranges are empty and start no task.
    const size_t from = n * k / 4, to = n * (k + 1) / 4;
    if (from == to) continue;
    // The visitor runs on several threads at once, so whatever its copies share must stand
    // concurrent calls.
    tasks.push_back(std::async(std::launch::async, [visitor, &paths, from, to] {
      for (size_t i = from; i < to; ++i) visitor(paths[i]);
    }));
  }
  // get() also rethrows an exception from a visitor. The futures come from std::async, so their
  // destructors still wait for the other tasks before paths goes away.
  for (auto& t : tasks) t.get();
}

void ReplaceWarmTapeEcho(const std::string& folder) {
  rename(
      folder,
      [](const Json::Value& e) {
        return member(e, "EmbeddedType") == Json::Value("ZemaPedal_Delay") &&
               member(member(e, "metaData"), "id") == Json::Value("4D5F968C-F806-4017-AB03-7A678FC29715");
      },
      "Analog Wave Delay", "description for Analog Wave Delay");
}

void ReplaceInsane5153(const std::string& folder) {
  rename(
      folder,
      [](const Json::Value& e) {
        // This amp is told by its own ampId, not by an id inside metaData as the delay pedal is.
        return member(e, "EmbeddedType") == Json::Value("ZemaAmp2") &&
               member(e, "ampId") == Json::Value("C77BF509-8F60-822C-4FD2-0AD0F5093BBA");
      },
      "'04 Insane V2", "description for Insane V2");
}

}  // namespace ov
