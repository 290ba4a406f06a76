#pragma once
// One bank and one preset of a preset library on disk, and the small JSON, order and text
// helpers they share. A library root holds one folder per bank (named by its UUID); a bank
// folder holds "preset.json" and one folder per preset ("meta.json", "data.json", "midi.json",
// "thumbnail.png").
#include <juce_core/juce_core.h>
#include <json/json.h>

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace ov {

namespace detail {

template <class T>
struct hash;
// The 64-bit hash of the UUID's lower-case dashed text.
template <>
struct hash<juce::Uuid> {
  size_t operator()(const juce::Uuid& u) const noexcept;
};

// Reads and parses a library file (comments allowed). A file that does not parse is renamed
// aside ("<name>.broken-<ms>") and logged, so that no later write replaces it silently; the
// result is then null. A missing file gives null.
Json::Value readAsJson(const juce::File& file);
// Like readAsJson; ok tells a parsed file from a missing or broken one.
Json::Value readAsJson(const juce::File& file, bool& ok);
// Styled JSON with CR LF line ends, written to a sibling and renamed over the target (parent
// folders created); false when anything failed, the old file then left as it was.
bool save(const Json::Value& value, const juce::File& file);

// A library file's member, text and switch by key: a missing key or another type reads as null,
// empty or false. Text that is not UTF-8 reads as empty and is logged: JUCE sizes its copy by the
// decoded text, so such bytes would overrun it.
const Json::Value& jmember(const Json::Value& v, const char* key);
juce::String jstr(const Json::Value& v, const char* key);
bool jbool(const Json::Value& v, const char* key);

// A bank list entry for a user or factory bank folder of the library, at position order.
Json::Value bankEntry(const std::string& folder, const std::string& name, unsigned order, bool isFactory);
// The name given to the n-th bank folder (from 1) found with no list entry.
std::string recoveredBankName(int n);

// Moves the element at from to to, the ones between shifting toward from. False, changing
// nothing, when either index is out of range or they are equal.
template <class Seq>
bool updateOrder(Seq& seq, unsigned from, unsigned to) {
  if (from >= seq.size() || to >= seq.size() || from == to) return false;
  auto v = seq[from];
  seq.erase(seq.begin() + from);
  seq.insert(seq.begin() + to, v);
  return true;
}

}  // namespace detail

std::string toStdString(const juce::Uuid& uuid);  // upper-case dashed
juce::Uuid toUuid(const std::string& text);       // dashes, case and short texts tolerated
juce::Uuid toUuid(const Json::Value& value);      // text values only; anything else: zero UUID
juce::Time toTime(const Json::Value& value);      // ISO 8601; anything unparsable: time 0
std::string toTimeText(const juce::Time& time);   // local ISO 8601 with milliseconds and offset
juce::File toFile(const std::string& path);
// Modification time in ms since 1970; 0 for a missing file.
juce::int64 modTime(const juce::File& file);

class Bank;

class Preset {
public:
  enum Category { Meta = 0, Thumbnail = 1, Data = 2, Midi = 3 };

  std::function<juce::File(bool)> bankPath;
  std::function<bool()> saveBank;
  juce::Uuid uuid;
  juce::String name;
  juce::String author;
  bool isNew = true;
  juce::Time addTime;
  juce::Time modifiedTime;
  juce::Time metaTime;
  juce::String cloudId;
  juce::String syncTime;

  juce::File getPath(bool factory) const;
  // The category's file in the user library's folder.
  juce::File getFile(Category category, bool factory = false) const;
  void load(bool factory);
  Json::Value getMeta() const;
  bool saveMeta() const;
  std::string getThumbnail() const;
};

class Bank {
public:
  using PresetMap = std::unordered_map<juce::Uuid, Preset, detail::hash<juce::Uuid>>;

  std::function<juce::File(bool)> rootPath;
  std::function<bool()> saveMenu;
  juce::Uuid uuid;
  bool isFactory = false;
  bool isCloud = false;
  juce::String name;
  juce::String userId;
  juce::Time presetsTime;
  juce::String cloudId;
  juce::String syncTime;
  PresetMap presets;
  std::deque<juce::Uuid> order;

  juce::File getPath(bool factory) const;
  void load(bool factory);
  bool addPreset(const juce::Uuid& uuid, const juce::String& name);
  Preset* getPreset(const juce::Uuid& uuid);
  const Preset* getPreset(const juce::Uuid& uuid) const;
  Preset* getFirstPreset();
  bool saveMeta();
  bool createPreset(const juce::Uuid& uuid, const juce::String& name);
  bool removePreset(const juce::Uuid& uuid);
  std::pair<bool, juce::Uuid> copyFrom(const Preset& src);
  unsigned getPresetOrder(const juce::Uuid& uuid) const;
  bool hasPresetNamed(const juce::String& name) const;
};

namespace fe {
// The page's form of a preset.
Json::Value toJson(const Preset& preset);
}  // namespace fe

}  // namespace ov
