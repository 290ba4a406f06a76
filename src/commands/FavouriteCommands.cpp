// Favourite marks of effects, amps and pedals in the user's list files.
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "commands/CommandParams.h"
#include "commands/ListFiles.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"

namespace ov::commands {
namespace {

// Locates one item in a list file: product is the top-level member, category the name of an entry
// in its array, and dspId the item inside that entry.
struct FavouriteKey {
  std::string product, category, dspId;
};

std::optional<FavouriteKey> keyOf(const Json::Value& params) {
  auto product = text(field(params, "productName"));
  auto category = text(field(params, "category"));
  auto id = text(field(params, "dspId"));
  // The three members must be text. Only product has to be non-empty; an empty category or id is
  // kept and simply has to match an equal one in the file.
  if (!product || !category || !id || product->empty()) return std::nullopt;
  if (product->find('\0') != std::string::npos) return std::nullopt;  // never a key of a stored file
  return FavouriteKey{*product, *category, *id};
}

// The item the key names, or null; pedals search only the first category of that name.
Json::Value* findItem(Json::Value& doc, const FavouriteKey& key, const char* items, bool firstCategoryOnly) {
  if (!doc.isObject()) return nullptr;
  // Tested first because operator[] on a mutable value inserts a null member for a missing key,
  // which would change a document that is about to be written back.
  if (!doc.isMember(key.product)) return nullptr;
  Json::Value* section = &doc[key.product];
  if (!section->isArray()) return nullptr;
  for (Json::ArrayIndex c = 0; c < section->size(); ++c) {
    Json::Value& cat = (*section)[c];
    // Entries of another shape are skipped, not treated as errors, so one odd category does not
    // hide the items after it.
    if (!cat.isObject() || !field(cat, "category").isString() || cat["category"].asString() != key.category) continue;
    Json::Value* list = cat.isMember(items) ? &cat[items] : nullptr;
    if (list && list->isArray())
      for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
        Json::Value& item = (*list)[i];
        // The pointer leads into doc, so it is valid only while doc lives and its arrays are not
        // changed.
        if (item.isObject() && field(item, "dspId").isString() && item["dspId"].asString() == key.dspId) return &item;
      }
    // The category name matched but the item was not in it. Pedals stop here; effects and amps go
    // on, since a later category may bear the same name.
    if (firstCategoryOnly) return nullptr;
  }
  return nullptr;
}

}  // namespace

// Reads the list file, changes the one mark in memory and writes the whole document back. The key
// and the flag are checked before the file is opened, so a bad call cannot cause a rename or a
// write.
void RuvoSigPathNativeCommandHandler::setFavorite(NativeContext& ctx, const char* file, const char* items,
                                                  bool firstCategoryOnly) {
  auto key = keyOf(ctx.params);
  auto on = flag(field(ctx.params, "isFavorite"));
  if (!key || !on) return;
  const std::string path = userListPath(file);
  Json::Value doc;
  if (!readForUpdate(path, doc)) return;  // kept aside and logged; the command fails
  // A missing file leaves doc null and reads as success, so the update starts from an empty
  // object.
  if (!doc.isObject()) doc = Json::Value(Json::objectValue);
  if (Json::Value* item = findItem(doc, *key, items, firstCategoryOnly)) (*item)["isFavorite"] = *on;
  // Runs whether or not the item was found: for an unknown product the file gains that member with
  // a null value, and it is written in either case.
  if (!doc.isMember(key->product)) doc[key->product] = Json::Value();
  if (!ProductHelper::writeJsonToFile(doc, path)) OVLOG(OV_LOG_ERR, "write fail. path = %s", path.c_str());
}

// Answers true only for an item whose stored mark is the boolean true. A bad key, an unreadable
// file, an unknown item or a mark of another type gives false. It uses readListFile, so a broken
// file is not moved by a mere query.
void RuvoSigPathNativeCommandHandler::getFavorite(NativeContext& ctx, const char* file, const char* items,
                                                  bool firstCategoryOnly) {
  bool answer = false;
  if (auto key = keyOf(ctx.params)) {
    Json::Value doc;
    if (readListFile(userListPath(file), doc) == ListRead::Parsed)
      if (Json::Value* item = findItem(doc, *key, items, firstCategoryOnly))
        answer = field(*item, "isFavorite").isBool() && (*item)["isFavorite"].asBool();
  }
  ctx.result = answer;
}

void RuvoSigPathNativeCommandHandler::SetFxFavorite(NativeContext& ctx) { setFavorite(ctx, "FxList.json", "fxList", false); }
void RuvoSigPathNativeCommandHandler::GetFxFavorite(NativeContext& ctx) { getFavorite(ctx, "FxList.json", "fxList", false); }
void RuvoSigPathNativeCommandHandler::SetAmpFavorite(NativeContext& ctx) { setFavorite(ctx, "AmpList.json", "ampList", false); }
void RuvoSigPathNativeCommandHandler::GetAmpFavorite(NativeContext& ctx) { getFavorite(ctx, "AmpList.json", "ampList", false); }
// Pedal files keep their items under "list" and are searched in the first matching category only;
// the set and get commands must use the same arguments to reach the same item.
void RuvoSigPathNativeCommandHandler::SetPedalFavorite(NativeContext& ctx) { setFavorite(ctx, "PedalList.json", "list", true); }
void RuvoSigPathNativeCommandHandler::GetPedalFavorite(NativeContext& ctx) { getFavorite(ctx, "PedalList.json", "list", true); }

}  // namespace ov::commands
