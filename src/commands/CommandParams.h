#pragma once
// Reading command parameters from the page: never throws, and tells a value that is there and
// usable from one that is missing, of the wrong type or not finite.
#include <json/json.h>

#include <optional>
#include <string>

#include "engine/SigpathGroup.h"

namespace ov::zema { class IRuvoSigPath; }

namespace ov::commands {

// An integral JSON number that fits a 32-bit signed int (an int, an unsigned below 2^31, or a
// real without fraction in range); nothing otherwise.
std::optional<int> integral(const Json::Value& v);
// The JSON library's lenient int reading for whole values: ints, whole reals in range, bools;
// missing or null is 0. Nothing for text, fractions, NaN, objects and arrays.
std::optional<int> lenientInt(const Json::Value& v);
// A finite number; nothing for any other value (NaN, text, missing).
std::optional<double> finiteNumber(const Json::Value& v);
// A finite number that fits a float.
std::optional<float> finiteFloat(const Json::Value& v);
// A boolean (true/false, or a number as non-zero); missing or null reads false; nothing otherwise.
std::optional<bool> lenientBool(const Json::Value& v);
// Text; missing or null reads ""; numbers and bools are not text here.
std::optional<std::string> lenientText(const Json::Value& v);
// A value the command writes must be there: a JSON boolean, or text.
std::optional<bool> flag(const Json::Value& v);
std::optional<std::string> text(const Json::Value& v);
// C-library style decimal reading of text (leading blanks, sign, digits); a number is read as
// its JSON text first. Missing or null is 0; objects and arrays are refused.
std::optional<int> decimalId(const Json::Value& v);

// A block position: "group" counts only when integral, otherwise 0; "channel" and "index" read
// as ints (missing 0). Nothing for a non-object or members of the wrong type.
std::optional<ov::FxIndex> fxIndex(const Json::Value& v);
// The position under key of params.
std::optional<ov::FxIndex> fxIndexAt(const Json::Value& params, const char* key);

// Whether a position names a block of the live path (atEnd: also the place after the last one,
// where an insert appends).
bool addressesBlock(ov::zema::IRuvoSigPath& path, const ov::FxIndex& at, bool atEnd = false);

// The member of an object; null for a missing key or a non-object.
const Json::Value& field(const Json::Value& params, const char* key);

}  // namespace ov::commands
