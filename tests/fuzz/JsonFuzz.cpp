// The type-checked JSON helpers over any text: parsing never throws, every typed read of every
// node is defined, text checked as UTF-8 converts without loss, and a document the writer takes
// (no key holds a NUL or bytes that are not UTF-8) saves to a text that reads back and saves to
// the same text (a read-and-save never changes it).
#include "FuzzDriver.h"

#include <juce_core/juce_core.h>

#include "app/JsonSafe.h"
#include "app/ProductHelper.h"
#include "app/TextUtils.h"

namespace {

void checkText(const std::string& s) {
  if (!ov::isValidUtf8(s)) return;
  const juce::String j = juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
  if (s.find('\0') == std::string::npos && j.toStdString() != s) ovfuzz::finding("checked UTF-8 changed on conversion");
}

void walk(const Json::Value& v, int depth) {
  if (depth > 64) return;
  (void)ov::json::integer(v);
  (void)ov::json::number(v);
  checkText(ov::json::str(v));
  if (v.isObject()) {
    for (const auto& k : v.getMemberNames()) {
      checkText(k);
      walk(ov::json::member(v, k.c_str()), depth + 1);
    }
  } else if (v.isArray()) {
    for (Json::ArrayIndex i = 0; i < v.size() && i < 256; ++i) walk(ov::json::element(v, i), depth + 1);
    (void)ov::json::element(v, v.size());
  }
  ov::json::forEachEntry(v, [](const Json::Value&) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkText(text);
  Json::Value v;
  if (!ov::json::parseQuiet(text, v)) return 0;
  Json::Value strict;
  (void)ProductHelper::readJsonString(text, strict);
  walk(v, 0);
  if (ov::json::hasUnwritableKey(v)) return 0;
  const std::string saved = ProductHelper::styledJson(v);
  Json::Value back;
  if (!ov::json::parseQuiet(saved, back)) ovfuzz::finding("a saved document does not read back");
  if (ProductHelper::styledJson(back) != saved) ovfuzz::finding("a document changes when read and saved again");
  if (back.size() != v.size() || back.type() != v.type()) ovfuzz::finding("a saved document lost members");
  return 0;
}

OV_FUZZ_MAIN("json_fuzz", (ovfuzz::Tokens{"{", "}", "[", "]", ",", ":", "null", "true", "false", "-0", "1e309", "-1e309",
                                          "9223372036854775808", "18446744073709551616", "-9223372036854775809", "0.1",
                                          "\"\\u0000\"", "\"\\ud800\"", "\"\\udc00\\ud800\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"",
                                          "\"\xf4\x90\x80\x80\"", "/*", "*/", "//", "\"a\":", "\"\\u0000k\":1"}))
