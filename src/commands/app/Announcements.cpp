/*
 * Keeps the published announcements, the read marks and the pop-up switch in one JSON file, and
 * filters the list for a user. Nothing is cached between calls: each public operation on the state
 * takes m_lock, loads the file, and writes the whole state back if it changed something. The
 * private read and write take no lock themselves, so they must be called with it held. A new list
 * replaces only its own two members, which leaves marks and switch in place.
 */
#include "commands/app/Announcements.h"

#include <openssl/evp.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"

namespace ov::commands {

namespace {
// Compares without regard to case, for both ids and hex digests. The casts to unsigned char are
// needed because std::tolower is undefined for negative char values.
bool sameId(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
// Works byte by byte, so multi-byte UTF-8 becomes several escapes: "en_US" stays as it is, a space
// becomes "%20" and "é" becomes "%C3%A9".
std::string encodeQueryValue(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string o;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      o += char(c);
    } else {
      o += '%';
      o += hex[c >> 4];
      o += hex[c & 15];
    }
  }
  return o;
}
}  // namespace

std::string Announcements::resourceFor(const std::string& locale) {
  return "v3/public_announcement?pname=za2&locale=" + encodeQueryValue(locale) + "&ta_device=desktop";
}

std::string Announcements::md5Hex(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string o;
  // EVP_Digest reports the digest length in n. MD5 gives 16 bytes, and two digits per byte make 32
  // lowercase characters.
  for (unsigned i = 0; i < n; ++i) {
    o += hex[d[i] >> 4];
    o += hex[d[i] & 15];
  }
  return o;
}

bool Announcements::read(Json::Value& out) {
  // Out becomes an empty object before anything can fail, so a caller may ignore the return value
  // and still add members to it. The error_code overload below keeps a missing or unreachable file
  // from throwing.
  out = Json::Value(Json::objectValue);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(m_path, ec)) return false;
  std::string text;
  Json::Value v;
  if (!ProductHelper::readFileAsData(m_path, text) || !json::parseQuiet(text, v) || !v.isObject()) return false;
  out = v;
  return true;
}

bool Announcements::write(const Json::Value& state) {
  // Counted before the attempt, so a failed write is included.
  ++m_writes;
  if (ProductHelper::writeJsonToFile(state, m_path)) return true;
  OVLOG(OV_LOG_ERR, "Failed to write the announcement state file");
  return false;
}

Json::Value Announcements::update(const Json::Value& answer, int kind, const std::string& userId) {
  Json::Value result(Json::objectValue);
  // A null or empty answer returns before the lock and the file are touched, so the stored list
  // survives a failed fetch. An empty array additionally gets a null "pa_info" in the result.
  if (answer.isNull() || ((answer.isArray() || answer.isObject()) && answer.empty())) {
    result["is_success"] = false;
    if (answer.isArray()) result["pa_info"] = Json::Value();
    return result;
  }
  std::lock_guard<std::mutex> g(m_lock);
  Json::Value state;
  read(state);
  // The digest covers the re-serialized value, not the received bytes, so a body that differs only
  // in white space counts as unchanged and causes no write.
  const std::string styled = answer.toStyledString();
  OVLOG(OV_LOG_LOG, "public announcement info = %s", styled.c_str());
  const std::string digest = md5Hex(styled);
  if (!sameId(json::str(json::member(state, "md5_with_pa_info")), digest)) {
    state["pa_info"] = answer;
    state["md5_with_pa_info"] = digest;
    if (!write(state)) {
      result["is_success"] = false;
      return result;
    }
  }
  // A reference into state, so state must not be changed while the filters below use it.
  const Json::Value& stored = json::member(state, "pa_info");
  Json::Value list(Json::arrayValue);
  if (kind == 1 && stored.isArray()) {
    list = stored;
  } else if (kind == 2 && stored.isArray()) {
    // Unread means marked neither in the top-level list nor in this user's own list. With "a" in
    // the first and "B" in the second, items a, b and c leave only c, since ids match without
    // regard to case.
    std::vector<std::string> readIds;
    for (const Json::Value* marks : {&json::member(state, "pa_info_read"),
                                     &json::member(json::member(json::member(state, "current_user"), userId.c_str()),
                                                   "pa_info_read")})
      if (marks->isArray())
        for (const auto& id : *marks) readIds.push_back(json::str(id));
    for (const auto& item : stored) {
      const std::string id = json::str(json::member(item, "_id"));
      bool seen = false;
      for (const auto& r : readIds) seen = seen || sameId(r, id);
      if (!seen) list.append(item);
    }
  }
  // A kind other than 1 or 2 still succeeds, with an empty array.
  result["pa_info"] = list;
  result["is_success"] = true;
  return result;
}

bool Announcements::setRead(const std::string& paId, const std::string& userId) {
  std::lock_guard<std::mutex> g(m_lock);
  Json::Value state;
  if (!read(state)) return true;  // nothing to mark in
  OVLOG(OV_LOG_LOG, "paInfoAndSetting= %s", state.toStyledString().c_str());
  // Each level is forced to the expected type before it is indexed, because JsonCpp refuses a
  // member lookup on a text or a number. The references then point into state, so the append below
  // changes what write stores.
  if (!state["current_user"].isObject()) state["current_user"] = Json::Value(Json::objectValue);
  Json::Value& user = state["current_user"][userId];
  if (!user.isObject()) user = Json::Value(Json::objectValue);
  Json::Value& marks = user["pa_info_read"];
  if (!marks.isArray()) marks = Json::Value(Json::arrayValue);
  // Marking twice is harmless: an id already present, in whatever case, answers true without
  // another write.
  for (const auto& m : marks)
    if (sameId(json::str(m), paId)) return true;
  marks.append(paId);
  return write(state);
}

bool Announcements::setPopUp(bool enable) {
  std::lock_guard<std::mutex> g(m_lock);
  Json::Value state;
  // A failed read is ignored here, unlike in setRead: the switch is then stored in a fresh state
  // that holds nothing else.
  read(state);
  state["pa_popup_enable"] = enable;
  return write(state);
}

// The pop-up is on unless the file clearly says otherwise. A missing file, a missing or empty
// value and a text all give true; only a stored false or a numeric 0 gives false.
bool Announcements::popUp() {
  std::lock_guard<std::mutex> g(m_lock);
  Json::Value state;
  if (!read(state)) return true;
  const Json::Value& v = json::member(state, "pa_popup_enable");
  if (v.isNull() || ((v.isArray() || v.isObject()) && v.empty())) return true;
  if (v.isBool()) return v.asBool();
  if (v.isNumeric()) return v.asDouble() != 0.0;
  return true;
}

}  // namespace ov::commands
