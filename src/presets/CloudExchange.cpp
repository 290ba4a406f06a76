// The cloud exchange operations of the live signal-path model.
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/TextUtils.h"
#include "presets/CloudHttp.h"
#include "presets/RuvoSigPathModel.h"

#include <map>

using ov::json::member;

namespace {

constexpr long kThumbnailTimeoutMs = 10000;
constexpr long kUploadTimeoutMs = 5000;
// 8u << 20 is 8,388,608 bytes, the largest thumbnail accepted.
constexpr size_t kThumbnailMaxBytes = 8u << 20;

// Entry -99 must stay in the table: getSaveDownloadPresetResult fetches it with at(), which throws
// if it is missing, for any code not listed here.
const std::map<int, const char*>& messages() {
  static const std::map<int, const char*> m = {
      {1, "Preset save succeeded."},
      {-1, "Preset file name already exists."},
      {-2, "Failed to write preset files."},
      {-3, "Failed to open image stream."},
      {-4, "Failed to initialize curl."},
      {-5, "Failed to download thumbnail."},
      {-6, "Bank ID is missing."},
      {-7, "Cloud ID is missing."},
      {-99, "Unknown error occured."}};
  return m;
}

// Reads a field of outside JSON. Anything but a string becomes empty text, where asString() would
// throw on an array or object.
std::string text(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

}  // namespace

Json::Value RuvoSigPathModel::getSaveDownloadPresetResult(int code, const std::string& uuid) {
  Json::Value r(Json::objectValue);
  r["returnCode"] = code;
  auto it = messages().find(code);
  r["errorMessage"] = it != messages().end() ? it->second : messages().at(-99);
  r["preset_uuid"] = uuid;
  return r;
}

// Finds a free name by counting up from the number the name already ends in. "Lead" becomes
// "Lead(2)" and "Lead(4)" becomes "Lead(5)", each moving on while the bank has a preset of that
// name.
std::string RuvoSigPathModel::numberedName(const ov::Bank& bank, const std::string& name) {
  const juce::String t = juce::String::fromUTF8(name.c_str()).trim();
  long long n = 1;
  std::string stem = name;
  if (t.endsWith(")")) {
    const auto o = name.rfind('('), c = name.rfind(')');
    // The opening bracket must not be the first character, so a name such as "(3)" is kept whole
    // as the stem and gives "(3)(2)".
    if (o != std::string::npos && o > 0 && c != std::string::npos && o < c) {
      const std::string digits = name.substr(o + 1, c - o - 1);
      // At most nine digits are accepted, so std::stoll cannot overflow. A longer run is treated
      // as part of the name.
      bool all = digits.size() < 10;
      for (char ch : digits) all = all && ch >= '0' && ch <= '9';
      if (all) {
        // Empty brackets count as 0, so "Lead()" is followed by "Lead(1)".
        n = digits.empty() ? 0 : std::stoll(digits);
        stem = name.substr(0, o);
      }
    }
  }
  for (;;) {
    const std::string candidate = stem + "(" + std::to_string(n + 1) + ")";
    if (!bank.hasPresetNamed(juce::String::fromUTF8(candidate.c_str()))) return candidate;
    ++n;
  }
}

Json::Value RuvoSigPathModel::saveDownloadPreset(const Json::Value& request, bool renameOnConflict) {
  // The mutex is recursive because the overload called at the end locks it again on the same
  // thread.
  std::lock_guard<std::recursive_mutex> g(mutex());
  if (!request.isObject() || !request.isMember("bank_id")) return getSaveDownloadPresetResult(-6, "");
  const Json::Value& id = request["bank_id"];
  ov::Bank* bank = nullptr;
  // A number is a position in bankOrder, not an identity, while text is taken as the bank's uuid.
  // The bound keeps the value within 32 bits before it becomes an index.
  if ((id.isUInt() || (id.isInt() && id.asInt() >= 0)) && id.asUInt64() <= 4294967295ull) {
    const auto pos = size_t(id.asUInt64());
    if (pos < presetMenu.bankOrder.size()) bank = presetMenu.getBank(presetMenu.bankOrder[pos]);
  } else if (id.isDouble() && id.asDouble() >= 0 && id.asDouble() == double(Json::UInt64(id.asDouble()))) {
    // A whole number sent as a real is accepted too: 2.0 selects position 2, while 2.5 does not
    // reach this line.
    const auto pos = size_t(id.asDouble());
    if (pos < presetMenu.bankOrder.size()) bank = presetMenu.getBank(presetMenu.bankOrder[pos]);
  } else {
    bank = presetMenu.getBank(ov::toUuid(text(id)));
  }
  if (!bank) return getSaveDownloadPresetResult(-6, "");
  std::string name = text(member(request, "preset_name"));
  // The name becomes JUCE text, which bytes that are not UTF-8 would overrun.
  if (!ov::isValidUtf8(name)) {
    OVLOG(2, "download refused, the preset name is not UTF-8");
    return getSaveDownloadPresetResult(-2, "");
  }
  // Without renameOnConflict the name goes on unchanged, and a refusal by createPreset is answered
  // with -1.
  if (renameOnConflict && bank->hasPresetNamed(juce::String::fromUTF8(name.c_str()))) name = numberedName(*bank, name);
  return saveDownloadPreset(bank, name, text(member(request, "preset_data")), member(request, "preset_meta"),
                            text(member(request, "preset_thumbnail")));
}

Json::Value RuvoSigPathModel::saveDownloadPreset(ov::Bank* bank, const std::string& name, const std::string& document,
                                                 const Json::Value& meta, const std::string& thumbnailUrl) {
  std::lock_guard<std::recursive_mutex> g(mutex());
  if (!bank) return getSaveDownloadPresetResult(-6, "");
  if (!ov::isValidUtf8(name)) return getSaveDownloadPresetResult(-2, "");
  // An answer without a document would make a preset that never loads.
  if (document.empty()) {
    OVLOG(2, "download refused, no preset document");
    return getSaveDownloadPresetResult(-2, "");
  }
  // A default-constructed juce::Uuid is random, so the preset gets a new identity here, and this
  // is the uuid the caller receives.
  const juce::Uuid u;
  if (!bank->createPreset(u, juce::String::fromUTF8(name.c_str()))) return getSaveDownloadPresetResult(-1, "");
  ov::Preset& p = bank->presets.at(u);
  // The downloaded meta is outside input: only its known fields are kept, the name is ours.
  Json::Value m = meta.isObject() ? meta : Json::Value(Json::objectValue);
  // Written after the copy so that it replaces any name in the downloaded meta, which may differ
  // once the preset was renamed to something like "Lead(2)".
  m["name"] = name;
  // The meta file is attempted only after the document was written; failure of either leads to the
  // removal below.
  const bool wrote = ProductHelper::writeDataToFile(document, p.getFile(ov::Preset::Data).getFullPathName().toStdString()) &&
                     ov::detail::save(m, p.getFile(ov::Preset::Meta));
  if (!wrote) {
    // The preset made for it goes again: a failed download leaves nothing in the bank.
    bank->removePreset(u);
    return getSaveDownloadPresetResult(-2, "");
  }
  // Loading comes after both files are on disk, and the bank's own meta is saved only for a preset
  // that is staying.
  p.load(false);
  bank->saveMeta();
  const std::string thumb = p.getFile(ov::Preset::Thumbnail).getFullPathName().toStdString();
  if (!ov::cloud::downloadToFile(thumbnailUrl, thumb, kThumbnailTimeoutMs, kThumbnailMaxBytes)) {
    ProductHelper::removeItemAtPath(thumb);
    // A missing thumbnail does not undo the preset. The result is -5 but still carries the uuid,
    // so callers must not read every negative code as "nothing saved".
    return getSaveDownloadPresetResult(-5, ov::toStdString(u));
  }
  return getSaveDownloadPresetResult(1, ov::toStdString(u));
}

// Returns the address the server gave the image, or empty text for any failure: the post, a reply
// without "http" in it, JSON that does not parse, or an "image_url" that is not a string.
std::string RuvoSigPathModel::uploadImage(const std::string& imagePath, const std::string& token) {
  std::string reply;
  std::string base = ov::cloud::apiBase();
  ProductHelper::appendBackslashToPath(base);
  if (!ov::cloud::postImage(base + "image/", imagePath, token, reply, kUploadTimeoutMs)) return {};
  OVLOG(4, "Image upload ok");
  if (reply.find("http") == std::string::npos) return {};
  Json::Value v;
  if (!ProductHelper::readJsonString(reply, v)) return {};
  return text(member(v, "image_url"));
}

// Lists the scene slots in document order, with the array position as "slot_index". A document
// without a slot array gives an empty array, not null.
Json::Value RuvoSigPathModel::slotNames(const Json::Value& doc) {
  Json::Value out(Json::arrayValue);
  const Json::Value& slots = member(member(doc, "scenes"), "slot");
  if (!slots.isArray()) return out;
  for (Json::ArrayIndex i = 0; i < slots.size(); ++i) {
    Json::Value e(Json::objectValue);
    e["slot_index"] = int(i);
    e["slot_name"] = member(slots[i], "slotName");
    out.append(e);
  }
  return out;
}

Json::Value RuvoSigPathModel::getUploadPreset(const std::string& token, const std::string& document,
                                              const std::string& meta) {
  std::lock_guard<std::recursive_mutex> g(mutex());
  // Without a live chain the image uploads are skipped and the answer is built from the arguments
  // alone.
  if (ruvoChain) {
    std::string first, second;
    ruvoChain->GetAmpBackgroundImgPath(first, second);
    // Remembers the address of each path for this call, so an image shared by several pedals or
    // amps is sent once. Failures are not remembered, so a later use of the same path tries again.
    std::map<std::string, std::string> uploaded;
    auto upload = [&](const std::string& path) {
      auto it = uploaded.find(path);
      if (it != uploaded.end()) return it->second;
      const std::string url = uploadImage(path, token);
      if (!url.empty()) uploaded[path] = url;
      return url;
    };
    std::string url1 = first.empty() ? std::string() : upload(first);
    // When both amps use the same image the first result is reused, even if it is empty, so a
    // failed upload is not repeated here.
    std::string url2 = second == first ? url1 : (second.empty() ? std::string() : upload(second));
    ruvoChain->SetAmpBackgroundImgUrl(url1, url2);
    for (const auto& [pos, path] : ruvoChain->GetAllDistPedalBackgroundImgPathOnSigPath()) {
      std::string url = upload(path);
      if (url.empty()) continue;
      ov::FxIndex idx{};
      // The position key is three numbers split by colons: "0:1:3" gives group 0, channel 1, index
      // 3. A key that does not yield all three is skipped.
      if (std::sscanf(pos.c_str(), "%d:%d:%d", &idx.group, &idx.channel, &idx.index) != 3) continue;
      ruvoChain->SetDistBackgroundImgUrl(idx, url);
    }
  }
  Json::Value r(Json::objectValue);
  r["preset_data"] = document;
  r["preset_meta"] = meta;
  r["preset_version"] = kDocumentVersion;
  Json::Value doc;
  // A document that does not parse still gives an empty array, so the field is present either way.
  r["all_slot_name"] = ProductHelper::readJsonString(document, doc) ? slotNames(doc) : Json::Value(Json::arrayValue);
  return r;
}
