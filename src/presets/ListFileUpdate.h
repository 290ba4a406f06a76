#pragma once
// The effect and amp list files: the user's working copies in the documents folder follow the
// bundle's copies when a newer one ships, keeping the user's favourites by effect id, and the
// preset renames that older user lists call for run first.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ov {

struct ListVersion {
  uint64_t major = 0, minor = 0, patch = 0;
};

// "1.2.3" -> {1, 2, 3}; empty or missing pieces read as 0.
ListVersion parseVersion(const std::string& text);
// Numeric, component by component: 1.1.0 is newer than 1.0.3.
bool isOlder(const ListVersion& a, const ListVersion& b);

extern const ListVersion kRenameWarmTapeEchoVersion;  // 1.0.3
extern const ListVersion kRename5153AMPsVersion;      // 1.0.6

using FavoriteMap = std::unordered_map<std::string, bool>;
// dspId -> isFavorite over a section's category entries and their list under listKey.
FavoriteMap GetFavoriteMapInList(const Json::Value& section, const char* listKey);
FavoriteMap GetFavoriteMapInAmpList(const Json::Value& section);

// Brings one list file up to date; listKey is "fxList" or "ampList". Returns true when the
// user copy was rewritten.
bool updateListFile(const std::string& fileName, const char* listKey);
// The whole start-up step: renames and merge for "FxList.json", then for "AmpList.json".
void updateListFilesAndRenames();

}  // namespace ov
