// The favourite marks of a list section, by effect id; shared by the list-file merge and the amp
// list rebuild.
#include "app/JsonSafe.h"
#include "presets/ListFileUpdate.h"

namespace ov {

FavoriteMap GetFavoriteMapInList(const Json::Value& section, const char* listKey) {
  FavoriteMap map;
  if (!section.isArray()) return map;
  for (const Json::Value& cat : section) {
    const Json::Value& list = json::member(cat, listKey);
    if (!list.isArray()) continue;
    for (const Json::Value& e : list) {
      const Json::Value& fav = json::member(e, "isFavorite");
      map[json::str(json::member(e, "dspId"))] = fav.isBool() && fav.asBool();
    }
  }
  return map;
}

FavoriteMap GetFavoriteMapInAmpList(const Json::Value& section) { return GetFavoriteMapInList(section, "ampList"); }

}  // namespace ov
