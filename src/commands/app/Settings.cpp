/*
 * Converts settings between the page's menu tree and a flat "group.name" map, and holds the
 * process-wide choice of server. mergeSettings lays stored values over the menu, and
 * flattenSettings produces the same keys from it. Services resolves the two base addresses: an
 * override wins, otherwise the current mode picks the address. The stored file feeds both the
 * overrides and the mode.
 */
#include "commands/app/Settings.h"

#include <atomic>
#include <mutex>

#include "app/JsonSafe.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"

namespace ov::commands {

namespace {
// A value the page stored that counts: a string, number or boolean with a non-empty text form.
bool usable(const Json::Value& v) {
  // False and 0 count, as their text forms are "false" and "0"; an empty string does not, so the
  // menu's default stays.
  return (v.isString() || v.isNumeric() || v.isBool()) && !v.asString().empty();
}
const char* monoText(int state) { return state == 1 ? "Left" : state == 2 ? "Right" : "Disable"; }
}  // namespace

Json::Value mergeSettings(const Json::Value& menuIn, const Json::Value& user, int monoStereo) {
  Json::Value menu = menuIn.isObject() ? menuIn : Json::Value(Json::objectValue);
  if (user.isObject()) {
    for (const auto& group : menu.getMemberNames()) {
      if (!menu[group].isObject() || !menu[group]["items"].isArray()) continue;
      Json::Value& items = menu[group]["items"];
      for (auto& item : items) {
        if (!item.isObject()) continue;
        // The item "API Base URL" in the group "Dev Settings" is looked up as "Dev Settings.API
        // Base URL".
        const std::string key = group + "." + json::str(json::member(item, "name"));
        const Json::Value& v = json::member(user, key.c_str());
        if (usable(v)) item["value"] = v;
      }
    }
  }
  for (const char* group : {"Settings", "Mono to Stereo"})
  {
    if (!menu[group].isObject()) menu[group] = Json::Value(Json::objectValue);
    if (!menu[group].isMember("items")) menu[group]["items"] = Json::Value();
  }
  // Runs after the merge, so the monoStereo argument wins over a stored value. With state 1 this
  // item becomes "Left", and in the group below the item named "Left" gets true and the others
  // false.
  if (menu["Settings"]["items"].isArray())
    for (auto& item : menu["Settings"]["items"])
      if (item.isObject() && json::str(json::member(item, "name")) == "Mono to Stereo") item["value"] = monoText(monoStereo);
  if (menu["Mono to Stereo"]["items"].isArray())
    for (auto& item : menu["Mono to Stereo"]["items"])
      if (item.isObject()) item["value"] = json::str(json::member(item, "name")) == monoText(monoStereo);
  return menu;
}

Json::Value flattenSettings(const Json::Value& menu) {
  // Stays null, not an empty object, when no item has a usable value.
  Json::Value flat;
  if (!menu.isObject()) return flat;
  for (const auto& group : menu.getMemberNames()) {
    const Json::Value& items = json::member(menu[group], "items");
    if (!items.isArray()) continue;
    for (const auto& item : items) {
      const Json::Value& v = json::member(item, "value");
      if (usable(v)) flat[group + "." + json::str(json::member(item, "name"))] = v;
    }
  }
  return flat;
}

PaymentMode serverModeOf(const Json::Value& menu) {
  const Json::Value& items = json::member(json::member(menu, "Dev Settings"), "items");
  if (!items.isArray()) return Production;
  for (const auto& item : items) {
    if (json::str(json::member(item, "name")) != kServerItem) continue;
    const std::string v = json::str(json::member(item, "value"));
    // An unknown or missing value falls back to Production, as does a menu without the item.
    return v == "Staging" ? Staging : v == "Test" ? Test : Production;
  }
  return Production;
}

namespace {
// The mode is atomic by itself, while the two strings need the lock; the getters return copies, so
// no reference outlives it.
std::atomic<int> gMode{Production};
std::mutex gOverrideLock;
std::string gApi, gUser;
bool isHttps(const std::string& u) { return u.rfind("https://", 0) == 0 && u.size() > 8; }
}  // namespace

PaymentMode Services::mode() { return PaymentMode(gMode.load()); }
void Services::setMode(PaymentMode mode) { gMode = mode; }
std::string Services::apiBase() {
  std::lock_guard<std::mutex> g(gOverrideLock);
  // An empty override means none, so overriding with an empty text brings back the address of the
  // current mode.
  return gApi.empty() ? ServerUrls::apiBase(mode()) : gApi;
}
std::string Services::userCenter() {
  std::lock_guard<std::mutex> g(gOverrideLock);
  return gUser.empty() ? ServerUrls::userCenter(mode()) : gUser;
}
void Services::overrideApiBase(std::string url) {
  std::lock_guard<std::mutex> g(gOverrideLock);
  gApi = std::move(url);
}
void Services::overrideUserCenter(std::string url) {
  std::lock_guard<std::mutex> g(gOverrideLock);
  gUser = std::move(url);
}
void Services::applyUserSettings(const Json::Value& flat) {
  const std::string api = json::str(json::member(flat, "Dev Settings.API Base URL"));
  const std::string user = json::str(json::member(flat, "Dev Settings.Account Base URL"));
  // An address that is not https is ignored and any earlier override stays in force.
  if (isHttps(api)) overrideApiBase(api);
  if (isHttps(user)) overrideUserCenter(user);
}

std::string Services::userSettingsFile() {
  return ProductHelper::pathConcatV2(ZemaZa2Helper().docPath(), {"settings.json"});
}

void Services::applyStoredSettings(const std::string& path) {
  std::string text;
  Json::Value user;
  // A file that cannot be read or is not a JSON object changes neither the mode nor the overrides.
  if (!ProductHelper::readFileAsData(path.empty() ? userSettingsFile() : path, text) || !json::parseQuiet(text, user) ||
      !user.isObject())
    return;
  applyUserSettings(user);
  const std::string server = json::str(json::member(user, (std::string("Dev Settings.") + kServerItem).c_str()));
  // Once a file has been read the mode is set in any case, so one without a server entry selects
  // Production.
  setMode(server == "Staging" ? Staging : server == "Test" ? Test : Production);
}

}  // namespace ov::commands
