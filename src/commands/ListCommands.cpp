// The catalogues the page picks blocks from: the effect list, the amp list with the user's
// designed amps, and the pedal list with the user's designed pedals.
#include <filesystem>
#include <map>

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "app/ProductHelper.h"
#include "commands/CommandParams.h"
#include "commands/ListFiles.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"

namespace ov::commands {
namespace {

using ov::json::forEachEntry;
using ov::json::member;
using ov::json::str;

// Entries of the new section take the stored entry of the same id (its favourite mark).
void keepStored(Json::Value& fresh, const Json::Value& stored, const char* items) {
  // Indexes the stored items by id across all categories, so an item that moved to another
  // category still finds its entry. When an id occurs twice, the later one wins.
  std::map<std::string, Json::Value> byId;
  forEachEntry(stored, [&](const Json::Value& c) {
    forEachEntry(member(c, items), [&](const Json::Value& e) {
      if (member(e, "dspId").isString()) byId[member(e, "dspId").asString()] = e;
    });
  });
  for (auto& c : fresh)
    if (c.isObject() && c[items].isArray())
      for (auto& e : c[items]) {
        auto it = byId.find(str(member(e, "dspId")));
        // The whole stored entry replaces the fresh one, including its displayName and
        // subcategory, not just isFavorite.
        if (it != byId.end() && it->second.isObject()) e = it->second;
      }
}

}  // namespace

// Flattens the categories into one object keyed by dspId. An unreadable file answers null.
void RuvoSigPathNativeCommandHandler::GetAvailableFxs(NativeContext& ctx) {
  const std::string path = userListPath("FxList.json");
  Json::Value doc;
  if (readListFile(path, doc) != ListRead::Parsed) {
    OVLOG(OV_LOG_ERR, "Failed to read %s", path.c_str());
    ctx.result = Json::Value();
    return;
  }
  Json::Value answer;
  forEachEntry(member(doc, "ZEMA_FX_2"), [&](const Json::Value& cat) {
    forEachEntry(member(cat, "fxList"), [&](const Json::Value& e) {
      const Json::Value& preset = member(e, "isPresetFormat");
      // Only an explicit true leaves the entry out; an entry without the flag, or with one of
      // another type, is kept.
      if (preset.isBool() && preset.asBool()) return;
      if (!member(e, "dspId").isString()) return;
      // The same id in two categories leaves the later entry. If no entry qualifies, answer stays
      // null and does not become an empty object.
      answer[member(e, "dspId").asString()] = e;
    });
  });
  ctx.result.swap(answer);
}

void RuvoSigPathNativeCommandHandler::GetAllFxList(NativeContext& ctx) {
  Json::Value doc;
  // A missing or broken file answers {"ZEMA_FX_2": null}, so the page finds that member either
  // way. The file itself is neither written nor renamed here.
  if (readListFile(userListPath("FxList.json"), doc) != ListRead::Parsed || !doc.isObject())
    doc = Json::Value(Json::objectValue);
  if (!doc.isMember("ZEMA_FX_2")) doc["ZEMA_FX_2"] = Json::Value();
  ctx.result.swap(doc);
}

// Brings the stored list up to date from the user's designed amps, then answers with what the file
// holds.
void RuvoSigPathNativeCommandHandler::GetAllAmpList(NativeContext& ctx) {
  const std::string path = userListPath("AmpList.json");
  Json::Value doc;
  const ListRead read = readListFile(path, doc);
  // Moved before the rebuild, so that a later write to the same path cannot replace the user's
  // broken file.
  if (read == ListRead::Broken) keepAside(path);
  const bool readable = read == ListRead::Parsed && doc.isObject();
  // A copy, because rebuild edits doc in place and the comparison below needs the state before it.
  // For a missing or broken file both values are null, so nothing is written from doc.
  const Json::Value before = readable ? doc : Json::Value();
  // The designers' files are checked on every call; the list is written only when a section
  // was rebuilt into something new.
  if (m_ampListUpdater->rebuild(readable ? &doc : nullptr) && doc != before &&
      !ProductHelper::writeJsonToFile(doc, path))
    OVLOG(OV_LOG_ERR, "write fail. path = %s", path.c_str());
  Json::Value answer;
  // Read again from disk instead of using doc, so after a failed write the page sees what is
  // really stored.
  if (readListFile(path, answer) != ListRead::Parsed || !answer.isObject()) answer = Json::Value(Json::objectValue);
  if (!answer.isMember("ZEMA_FX_2")) answer["ZEMA_FX_2"] = Json::Value();
  ctx.result.swap(answer);
}

// Builds the list afresh from the banks of the three pedal types, carries over stored entries by
// id, then writes and returns it. The stored file serves only as the source of those entries.
void RuvoSigPathNativeCommandHandler::GetAllPedalList(NativeContext& ctx) {
  const std::string path = userListPath("PedalList.json");
  Json::Value stored;
  // Unlike the favourite commands, this one goes on after a broken file, because the list can be
  // rebuilt from the banks; the old entries are then not carried over.
  if (!readForUpdate(path, stored)) stored = Json::Value();  // a broken file is kept aside
  Json::Value groups(Json::arrayValue);
  const std::string root = ZemaDistortionHelper().docPath();
  for (const char* type : {"Distortion", "Delay", "Modulation"}) {
    const std::string presets = ProductHelper::pathConcatV2(root, {type, "GlobalPresets"});
    const std::string bankFile = ProductHelper::pathConcatV2(presets, {"bank.json"});
    Json::Value list(Json::arrayValue);
    Json::Value banks;
    const ListRead read = readListFile(bankFile, banks);
    // A type without a bank file still gets a group with an empty list, since it may just have no
    // designs yet. A bank file that does not parse leaves the type out through the continue: with
    // Delay broken, only Distortion and Modulation are appended.
    if (read == ListRead::Missing) {
      OVLOG(OV_LOG_ERR, "bank.json doesn't exist: %s", bankFile.c_str());
    } else if (read == ListRead::Broken || !member(banks, "PedalBanks").isArray()) {
      OVLOG(OV_LOG_ERR, "Fail to parse: %s", bankFile.c_str());
      continue;
    } else {
      for (const auto& bank : banks["PedalBanks"]) {
        const std::string bankName = str(member(bank, "bank_name"));
        const std::string folder = str(member(bank, "bank_folder"));
        // The folder name is read from a file and becomes part of a path, so it must be a single
        // path component before it is joined.
        if (!ProductHelper::isSafePathComponent(folder)) continue;
        const std::string presetFile = ProductHelper::pathConcatV2(presets, {folder, "preset.json"});
        Json::Value doc;
        const ListRead r = readListFile(presetFile, doc);
        // A missing or broken preset file costs only its own bank; the other banks of the type are
        // still listed.
        if (r == ListRead::Missing) {
          OVLOG(OV_LOG_ERR, "preset.json doesn't exist: %s", presetFile.c_str());
          continue;
        }
        if (r == ListRead::Broken || !member(doc, "PedalPresets").isArray()) {
          OVLOG(OV_LOG_ERR, "Fail to parse: %s", presetFile.c_str());
          continue;
        }
        for (const auto& preset : doc["PedalPresets"]) {
          Json::Value e(Json::objectValue);
          e["category"] = type;
          e["displayName"] = str(member(preset, "preset_name"));
          e["dspId"] = str(member(preset, "preset_uuid"));
          // The starting value; keepStored replaces the entry if the stored list already has its
          // id.
          e["isFavorite"] = false;
          e["subcategory"] = bankName;
          list.append(e);
        }
      }
    }
    Json::Value group(Json::objectValue);
    group["list"] = list;
    group["category"] = type;
    groups.append(group);
  }
  Json::Value fresh(Json::objectValue);
  // Empty only when all three types were left out; the member is then absent, not an empty array.
  if (!groups.empty()) {
    keepStored(groups, member(stored, "ZEMA_PEDAL"), "list");
    fresh["ZEMA_PEDAL"] = groups;
  }
  if (!ProductHelper::writeJsonToFile(fresh, path)) OVLOG(OV_LOG_ERR, "write fail. path = %s", path.c_str());
  // The swap comes after the write because it leaves fresh holding the old result.
  ctx.result.swap(fresh);
}

}  // namespace ov::commands
