/*
 * Serves two commands on the cabinet list: one returns it, the other sets a cabinet's favourite
 * mark. Both start from readCabList, which prefers the user's file over the bundle's, and both
 * save to the user's file alone. No list is held between calls, so each command sees what the last
 * successful write left. The list is an array of groups, each with a type and an array of cabs.
 */
#include "commands/CabNativeCommandHandler.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "commands/CommandParams.h"
#include "commands/ListFiles.h"
#include "platform/paths/Paths.h"

namespace ov::commands {
namespace {

using ov::json::member;

std::string configPath(const char* name) {
  return ProductHelper::pathConcatV2(ov::platform::bundleResourcesDir(), {"HTML", "Config", name});
}

// The user's copy when it reads, else the bundle's list. A broken copy is kept aside.
Json::Value readCabList() {
  Json::Value list;
  const std::string user = CabNativeCommandHandler::userListPath();
  switch (readListFile(user, list)) {
    case ListRead::Parsed:
      if (list.isArray()) return list;
      keepAside(user);
      break;
    case ListRead::Broken: keepAside(user); break;
    case ListRead::Missing: break;
  }
  // Callers iterate over the list and append to it, so whatever is not an array, including a
  // rejected user value still in list, ends up replaced.
  if (readListFile(CabNativeCommandHandler::bundleListPath(), list) != ListRead::Parsed || !list.isArray())
    list = Json::Value(Json::arrayValue);
  return list;
}

bool isType(const Json::Value& group, const std::string& type) {
  return member(group, "type").isString() && group["type"].asString() == type;
}

}  // namespace

CabNativeCommandHandler::CabNativeCommandHandler() {
  // The lambdas capture this, so the handler must stay at its address for as long as the commands
  // can be called.
  setCommands({{"GetAllCabList", [this](NativeContext& c) { GetAllCabList(c); }},
               {"SetFavoriteCab", [this](NativeContext& c) { SetFavoriteCab(c); }}});
}

std::string CabNativeCommandHandler::bundleListPath() { return configPath("cabZa2List.json"); }

std::string CabNativeCommandHandler::userListPath() { return ov::commands::userListPath("cabZa2List.json"); }

void CabNativeCommandHandler::GetAllCabList(NativeContext& ctx) {
  Json::Value list = readCabList();
  bool found = false;
  for (const auto& g : list)
    if (isType(g, "CAB_1")) {
      found = true;
      break;
    }
  // The extra group is saved along with the list, so the next call finds CAB_1 in the user's file
  // and skips this. A failed write is only logged; the caller still gets the full list.
  if (!found) {
    Json::Value amp1;
    if (readListFile(configPath("cabAmp1List.json"), amp1) == ListRead::Parsed && !amp1.isNull()) {
      list.append(amp1);
      if (!ProductHelper::writeJsonToFile(list, userListPath()))
        OVLOG(OV_LOG_ERR, "write fail. path = %s", userListPath().c_str());
    }
  }
  OVLOG(OV_LOG_LOG, "result = %s", list.toStyledString().c_str());
  ctx.result.swap(list);
}

void CabNativeCommandHandler::SetFavoriteCab(NativeContext& ctx) {
  auto type = text(field(ctx.params, "type"));
  auto uuid = text(field(ctx.params, "uuid"));
  auto on = flag(field(ctx.params, "isFavorite"));
  if (!type || !uuid || !on) return;
  Json::Value list = readCabList();
  bool done = false;
  for (auto& g : list) {
    // Stops at the first matching cabinet, even if a later group has the same type and uuid.
    if (done) break;
    if (!isType(g, *type) || !g["cabs"].isArray()) continue;
    for (auto& cab : g["cabs"])
      if (cab.isObject() && member(cab, "uuid").isString() && cab["uuid"].asString() == *uuid) {
        cab["isFavorite"] = *on;
        done = true;
        break;
      }
  }
  // Runs even when no cabinet matched, so a user without a file of their own gets a copy of the
  // bundle's list here.
  if (!ProductHelper::writeJsonToFile(list, userListPath()))
    OVLOG(OV_LOG_ERR, "write fail. path = %s", userListPath().c_str());
}

}  // namespace ov::commands
