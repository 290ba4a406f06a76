#pragma once
// The settings menu: the shipped template merged with the user's flat settings file, the
// mono-to-stereo state of the engine, and the back-end server mode with its base addresses.
#include <json/json.h>

#include <string>

#include "app/ServerUrls.h"

namespace ov::commands {

// Name of the server item of group "Dev Settings".
inline constexpr const char* kServerItem = "Server";

// The template with the user's values (strings, numbers, booleans with non-empty text) applied
// and the engine's mono-to-stereo state (1 left, 2 right, else disabled) written over them.
Json::Value mergeSettings(const Json::Value& menu, const Json::Value& user, int monoStereo);
// The flat object "group.item" -> value of an edited menu; null when no item was usable.
Json::Value flattenSettings(const Json::Value& menu);
// "Staging" 1, "Test" 2, anything else 0.
PaymentMode serverModeOf(const Json::Value& menu);

// Process-wide server mode and the base addresses it selects. A base address may be replaced by
// a setting (tests put their loopback service here); overrides hold for every mode.
struct Services {
  static PaymentMode mode();
  static void setMode(PaymentMode mode);
  static std::string apiBase();
  static std::string userCenter();
  static void overrideApiBase(std::string url);
  static void overrideUserCenter(std::string url);
  // Reads "Dev Settings.API Base URL" and "Dev Settings.Account Base URL" of a flat settings
  // object; only https addresses are taken.
  static void applyUserSettings(const Json::Value& flat);
  // The addresses and the server mode ("Dev Settings.Server") of the user settings file at
  // path (the documents folder's "settings.json" when empty); a missing or broken file leaves
  // everything as it is.
  static void applyStoredSettings(const std::string& path = {});
  static std::string userSettingsFile();
};

}  // namespace ov::commands
