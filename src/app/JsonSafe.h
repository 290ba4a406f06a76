#pragma once
// Type-checked reads of untrusted JSON: never throw, wrong types read as empty/0/null.
#include <json/json.h>

#include "app/TextUtils.h"

#include <string>

namespace ov::json {

inline const Json::Value& nullValue() {
  static const Json::Value v;
  return v;
}
inline const Json::Value& member(const Json::Value& v, const char* key) {
  if (!v.isObject()) return nullValue();
  const Json::Value* m = v.find(key, key + std::char_traits<char>::length(key));
  return m ? *m : nullValue();
}
inline const Json::Value& element(const Json::Value& v, Json::ArrayIndex i) {
  return (v.isArray() && i < v.size()) ? v[i] : nullValue();
}
inline std::string str(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isBool() || v.isNumeric()) return v.asString();
  return {};
}
inline int integer(const Json::Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isUInt() && v.asUInt() <= static_cast<unsigned>(INT32_MAX)) return static_cast<int>(v.asUInt());
  if (v.isDouble()) {
    const double d = v.asDouble();
    if (d > -2147483648.0 && d < 2147483647.0) return static_cast<int>(d);
  }
  if (v.isBool()) return v.asBool() ? 1 : 0;
  return 0;
}
inline double number(const Json::Value& v) { return v.isNumeric() ? v.asDouble() : 0.0; }
// Parses with comments allowed, any root, without logging; false on any error.
inline bool parseQuiet(const std::string& text, Json::Value& out) {
  out = Json::Value();
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  b["allowComments"] = true;
  b["strictRoot"] = false;
  b["stackLimit"] = 1000;
  std::string errs;
  try {
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    return r->parse(text.data(), text.data() + text.size(), &out, &errs);
  } catch (...) {
    out = Json::Value();
    return false;
  }
}
namespace detail {
// Whether a key, or with values also a text value, anywhere in v fails ok(text, length).
template <typename Ok>
bool anyTextFails(const Json::Value& v, bool values, const Ok& ok, int depth = 0) {
  if (depth > 1000) return false;
  if (v.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    return values && v.getString(&begin, &end) && !ok(begin, static_cast<size_t>(end - begin));
  }
  if (v.isObject()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const char* end = nullptr;
      const char* key = it.memberName(&end);
      if (key && end && !ok(key, static_cast<size_t>(end - key))) return true;
      if (anyTextFails(*it, values, ok, depth + 1)) return true;
    }
  } else if (v.isArray()) {
    for (const auto& e : v)
      if (anyTextFails(e, values, ok, depth + 1)) return true;
  }
  return false;
}
}  // namespace detail
// True when a key anywhere in the document holds a NUL byte or is not valid UTF-8. The styled
// writer cuts a key at its NUL and writes bytes that are not UTF-8 as replacement characters, so
// two such keys could collapse into one: a document with one is never saved.
inline bool hasUnwritableKey(const Json::Value& v) {
  return detail::anyTextFails(v, false, [](const char* key, size_t n) {
    return !std::char_traits<char>::find(key, n, '\0') && ov::isValidUtf8(key, n);
  });
}
// True when a key or a text value anywhere in the document is not valid UTF-8: text that would
// overrun a JUCE string built from it.
inline bool hasTextNotUtf8(const Json::Value& v) {
  return detail::anyTextFails(v, true, [](const char* text, size_t n) { return ov::isValidUtf8(text, n); });
}
// The entries of an array root in order, or the member values of an object root in key order.
template <typename F>
void forEachEntry(const Json::Value& root, F&& f) {
  if (root.isArray()) {
    for (Json::ArrayIndex i = 0; i < root.size(); ++i) f(root[i]);
  } else if (root.isObject()) {
    for (const auto& name : root.getMemberNames()) f(root[name]);
  }
}

}  // namespace ov::json
