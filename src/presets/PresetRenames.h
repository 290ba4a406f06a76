#pragma once
// Renames applied to the amp and pedal copies stored inside user presets when the user's list
// files are older than the version that renamed them.
#include <functional>
#include <string>
#include <vector>

namespace ov {

// Every preset folder of the user library, in bank and preset order. Bank folders and preset
// ids that are not one safe path component are skipped.
std::vector<std::string> presetFolderListFromDoc();
// Calls the visitor once per preset folder, on up to four tasks, and returns when all ended.
void VisitPresetFolderListFromDocWith(std::function<void(std::string)> visitor);

void ReplaceWarmTapeEcho(const std::string& presetFolder);
void ReplaceInsane5153(const std::string& presetFolder);

}  // namespace ov
