#pragma once
// A temporary product root with a small factory library in the bundle's resources, and a live
// chain double whose documents are plain JSON with a "name" and a "bpm".
#include "app/AppTestSupport.h"
#include "app/ProductHelper.h"
#include "support/NullSigPath.h"
#include "presets/PresetFolders.h"

#include <json/json.h>

#include <string>
#include <vector>

namespace presetstest {

namespace fs = std::filesystem;
using apptest::slurp;
using apptest::spit;

inline Json::Value parse(const std::string& text) {
  Json::Value v;
  ProductHelper::readJsonString(text, v);
  return v;
}
inline Json::Value readJson(const fs::path& p) { return parse(slurp(p)); }
inline void writeJson(const fs::path& p, const Json::Value& v) { spit(p, v.toStyledString()); }

// Upper-case dashed UUID text made from a small number, so tests can name presets and banks.
inline std::string uid(int n) {
  char b[40];
  std::snprintf(b, sizeof b, "%08X-0000-4000-8000-%012X", n, n);
  return b;
}

struct PresetSpec {
  std::string uuid, name;
};
struct BankSpec {
  std::string uuid, name;
  std::vector<PresetSpec> presets;
  bool factory = true;
};

// A library root: "bank.json", "version.id" and every bank with "preset.json" and its presets
// ("meta.json", "data.json" with the preset's name and a bpm, "midi.json").
inline void makeLibrary(const fs::path& root, const std::vector<BankSpec>& banks, const std::string& version = "1.0.0",
                        const std::vector<std::string>& favorites = {}) {
  Json::Value list(Json::arrayValue);
  unsigned order = 0;
  for (const BankSpec& b : banks) {
    Json::Value e;
    e["bank_folder"] = b.uuid;
    e["bank_name"] = b.name;
    e["display_order"] = order++;
    e["is_factory"] = b.factory;
    e["is_cloud"] = false;
    e["user_id"] = "";
    list.append(e);
    Json::Value presets(Json::arrayValue);
    unsigned po = 0;
    for (const PresetSpec& p : b.presets) {
      Json::Value pe;
      pe["preset_uuid"] = p.uuid;
      pe["preset_name"] = p.name;
      pe["display_order"] = po++;
      pe["is_favorite"] = false;
      presets.append(pe);
      Json::Value meta;
      meta["name"] = p.name;
      meta["author"] = "factory";
      meta["is_new"] = false;
      meta["add_time"] = "2024-01-01T00:00:00.000Z";
      meta["modified_time"] = "2024-01-01T00:00:00.000Z";
      writeJson(root / b.uuid / p.uuid / "meta.json", meta);
      Json::Value data;
      data["name"] = p.name;
      data["bpm"] = 100 + int(po);
      writeJson(root / b.uuid / p.uuid / "data.json", data);
      writeJson(root / b.uuid / p.uuid / "midi.json", Json::Value(Json::objectValue));
    }
    Json::Value pj;
    pj["RuvoPresets"] = presets;
    writeJson(root / b.uuid / "preset.json", pj);
  }
  Json::Value bj;
  bj["RuvoBanks"] = list;
  bj["Favorites"] = Json::Value(Json::arrayValue);
  for (const auto& f : favorites) bj["Favorites"].append(f);
  writeJson(root / "bank.json", bj);
  spit(root / "version.id", version);
}

// Banks 1..nBanks with nPresets presets each: bank b holds presets b*100+1 ...
inline std::vector<BankSpec> banksOf(int nBanks, int nPresets, int base = 0) {
  std::vector<BankSpec> out;
  for (int b = 1; b <= nBanks; ++b) {
    BankSpec bank{uid(base + b), "Bank " + std::to_string(base + b), {}};
    for (int p = 1; p <= nPresets; ++p)
      bank.presets.push_back({uid((base + b) * 100 + p), "Preset " + std::to_string(p)});
    out.push_back(bank);
  }
  return out;
}

struct Root : apptest::TempRoot {
  fs::path factory() const { return res / "HTML" / "RuvoDefaultPresets"; }
  fs::path doc() const { return docs() / "OrVane" / "ZEMA_ZA2"; }
  fs::path user() const { return doc() / "GlobalPresets"; }
  fs::path config() const { return res / "HTML" / "Config"; }
};

// The live chain double: a document is any JSON object; its "bpm" is the tempo.
class DocChain : public commandstest::NullSigPath {
public:
  std::string doc = "{\"name\":\"init\",\"bpm\":120}";
  int loads = 0;
  bool failSerialize = false;  // the chain cannot be written (an empty document)
  Json::Value midi, globals;
  bool loadPresetFromString(const std::string& text, float& bpm) override {
    Json::Value v;
    if (!ProductHelper::readJsonString(text, v) || !v.isObject()) return false;
    doc = text;
    ++loads;
    if (v["bpm"].isNumeric()) bpm = v["bpm"].asFloat();
    return true;
  }
  bool loadPreset(const std::string& path, float& bpm) override {
    std::string text;
    if (!ProductHelper::readFileAsData(path, text)) return false;
    return loadPresetFromString(text, bpm);
  }
  std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const override {
    if (failSerialize) return {};
    Json::Value v = parse(doc);
    v["name"] = name;
    v["version"] = version;
    v["bpm"] = bpm;
    return v.toStyledString();
  }
  bool SerializeToPresetFile(const std::string& path, const std::string& name, const std::string& version,
                             float bpm) override {
    return ProductHelper::writeDataToFile(SerializeToString(name, version, bpm), path);
  }
  void DeserializeMidiData(const Json::Value& data) override { midi = data; }
  Json::Value SerializeMidiData() override { return midi; }
  bool SetAllGloableSettings(Json::Value settings) override {
    globals = settings;
    return true;
  }
  Json::Value GetAllGloableSettings() const override { return globals; }
  std::string name() const { return parse(doc)["name"].asString(); }
};

}  // namespace presetstest
