#include "plugin/editor/RefusedCommands.h"

#include <array>
#include <string_view>

namespace ov::editor {

namespace {
// Whole names.
constexpr std::array<std::string_view, 1> kNames = {"ResetToFactoryDefault"};
// Handler keys refused whole (the social login).
constexpr std::array<std::string_view, 1> kKeys = {"Facebook"};
// Commands refused under any key: credentials, and the deletes and clears of presets, banks,
// favourites, quick snaps, module presets, impulse responses and their categories, and
// guitar-modelling instruments and presets.
constexpr std::array<std::string_view, 11> kCommands = {
    "GetAuthorizationToken", "UpdateCumuloCredentialAsync", "RemoveCumuloCredential",
    "DeletePreset",          "DeleteBank",                  "RemoveFromFavorByBankIdAndPresetId",
    "ClearQuickSnap",        "RemoveModulePreset",          "RemoveIrByUuid",
    "RemoveIRLoaderCategory", "DeleteInstrument",
};
}  // namespace

bool isRefusedOutsideCommand(const std::string& name) {
  for (auto n : kNames)
    if (name == n) return true;
  const size_t dot = name.find('.');
  const std::string_view key = dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(0, dot);
  for (auto k : kKeys)
    if (key == k) return true;
  if (dot == std::string::npos) return false;
  const std::string_view cmd = std::string_view(name).substr(dot + 1);
  for (auto c : kCommands)
    if (cmd == c) return true;
  return false;
}

}  // namespace ov::editor
