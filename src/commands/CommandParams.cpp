/*
 * Reads loosely typed page values into optionals, so a handler can refuse a call before it touches
 * the signal path. The strict readers, integral and finiteNumber, decide what counts as a number;
 * the lenient ones add answers for null and booleans on top of them. fxIndex builds a block
 * position from these readings, and addressesBlock then checks that position against the live
 * path, so a handler needs both steps in that order.
 */
#include "commands/CommandParams.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/JsonSafe.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {

const Json::Value& field(const Json::Value& params, const char* key) { return ov::json::member(params, key); }

std::optional<int> integral(const Json::Value& v) {
  if (v.isInt()) return v.asInt();
  // Reached by whole values above the int range that still fit 32 unsigned bits: 3000000000
  // arrives here and is refused.
  if (v.isUInt()) {
    if (v.asUInt64() <= static_cast<Json::UInt64>(std::numeric_limits<int>::max())) return static_cast<int>(v.asUInt64());
    return std::nullopt;
  }
  if (v.isInt64() || v.isUInt64()) return std::nullopt;
  if (v.isDouble()) {
    const double d = v.asDouble();
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) return static_cast<int>(d);
  }
  return std::nullopt;
}

std::optional<int> lenientInt(const Json::Value& v) {
  if (v.isNull()) return 0;
  if (v.isBool()) return v.asBool() ? 1 : 0;
  return integral(v);
}

std::optional<double> finiteNumber(const Json::Value& v) {
  if (!v.isNumeric() || v.isBool()) return std::nullopt;
  const double d = v.asDouble();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<float> finiteFloat(const Json::Value& v) {
  auto d = finiteNumber(v);
  // A finite double can still be too large for a float: 1e39 passes finiteNumber and is refused
  // here, before the narrowing.
  if (!d || std::fabs(*d) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(*d);
}

std::optional<bool> lenientBool(const Json::Value& v) {
  if (v.isNull()) return false;
  if (v.isBool()) return v.asBool();
  if (auto d = finiteNumber(v)) return *d != 0.0;
  return std::nullopt;
}

std::optional<std::string> lenientText(const Json::Value& v) {
  if (v.isNull()) return std::string();
  if (v.isString()) return v.asString();
  return std::nullopt;
}

std::optional<bool> flag(const Json::Value& v) {
  if (v.isBool()) return v.asBool();
  return std::nullopt;
}

std::optional<std::string> text(const Json::Value& v) {
  if (v.isString()) return v.asString();
  return std::nullopt;
}

std::optional<int> decimalId(const Json::Value& v) {
  std::string text;
  if (v.isNull()) return 0;
  if (v.isString()) text = v.asString();
  else if (v.isBool()) return std::nullopt;
  else if (auto i = integral(v)) return *i;
  else if (v.isNumeric()) return std::nullopt;  // a fraction or a number out of range names no parameter
  else return std::nullopt;
  // atoi without its undefined overflow: leading blanks, a sign, then digits.
  size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) ++p;
  // The sign and digits are read up to the first other character: "-12abc" gives -12, and text
  // without leading digits gives 0.
  bool neg = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) neg = text[p++] == '-';
  long long n = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
    n = n * 10 + (text[p] - '0');
    // Checked after each digit, so n cannot overflow however long the text is. The limit applies
    // to the magnitude before the sign.
    if (n > std::numeric_limits<int>::max()) return std::nullopt;
  }
  return static_cast<int>(neg ? -n : n);
}

std::optional<ov::FxIndex> fxIndex(const Json::Value& v) {
  if (!v.isObject()) return std::nullopt;
  ov::FxIndex at;
  // A group of the wrong type falls back to 0, while a bad channel or index refuses the whole
  // position: group 1.5 reads as 0, index 1.5 gives nothing.
  at.group = integral(field(v, "group")).value_or(0);
  auto channel = lenientInt(field(v, "channel"));
  auto index = lenientInt(field(v, "index"));
  if (!channel || !index) return std::nullopt;
  at.channel = *channel;
  at.index = *index;
  return at;
}

std::optional<ov::FxIndex> fxIndexAt(const Json::Value& params, const char* key) {
  return fxIndex(field(params, key));
}

bool addressesBlock(ov::zema::IRuvoSigPath& path, const ov::FxIndex& at, bool atEnd) {
  if (at.group < 0 || at.channel < 0 || at.channel > 1 || at.index < 0) return false;
  if (at.group >= path.GetGroupSize()) return false;
  const int n = path.GetFxSize(at.group, at.channel);
  if (n < 0) return false;
  // With three blocks in the channel, index 2 passes either way and index 3 passes only with
  // atEnd.
  return atEnd ? at.index <= n : at.index < n;
}

}  // namespace ov::commands
