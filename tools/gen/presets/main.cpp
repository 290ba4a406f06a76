// Writes the factory preset library "HTML/RuvoDefaultPresets" and the list files
// "HTML/Config/FxList.json", "AmpList.json" and "PedalList.json" from the effect registry.
//
// Usage: ov_gen_presets RESOURCES_DIR      (the repository's resources/ folder)
//
// The list files carry every available registry id, grouped by a category taken from the
// effect's class name; amps carry "storeCategory": "Amp", which the preset loader reads. The
// factory library is the table of rigs below: each rig is built in a live signal path and
// written by the engine's own serializer, so the documents are exactly what the product loads.
// Folder names are UUIDs derived from the bank and preset names, times are fixed: re-running the
// generator gives the same files.
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/ProductHelper.h"
#include "dsp/framework/FxRegistry.h"
#include "sigpath/IRuvoSigPath.h"
#include "sigpath/manager/AudioProcessorManager.h"
#include "sigpath/manager/standins/StandIns.h"

namespace {

namespace fs = std::filesystem;

const char* kListVersion = "1.4.0";
const char* kPresetVersion = "1.0.0";  // "version.id" of the factory library
const char* kTime = "2026-01-01T00:00:00.000Z";
const char* kDefaultPreset = "4F6AA75C-2606-4D99-A7B9-38FDF7557BC8";

struct Rig {
  const char* name;
  float bpm;
  std::vector<const char*> chain;  // in signal order, exactly one amp; "id:p=v,..." sets parameters
  const char* uuid = nullptr;      // a fixed UUID, else one derived from the name
};
struct BankDef {
  const char* name;
  std::vector<Rig> rigs;
};

// The factory library: three banks of rigs over registry ids. A final volume stage brings each
// rig's peak for the renderer's riff (--riff 1) below -3 dBFS, as measured with tools/render.
const std::vector<BankDef> kBanks = {
    {"Factory Clean",
     {{"Studio Crunch", 120, {"ZA2.TS9", "ZA2.EvhOlvek", "ZA2.EQ10", "ZA2.PingPongDelay", "ZA2.Volume:0=0.52"}, kDefaultPreset},
      {"Glass Clean", 96, {"ZA2.Compressor", "ZA2.TwinTaldo", "ZA2.ChorusStereo", "ZA2.63Spring", "ZA2.Volume:0=0.73"}},
      {"Jangle", 110, {"ZA2.JC120Tarn", "ZA2.EQ10", "ZA2.PingPongDelay", "ZA2.Volume:0=0.22"}}}},
    {"Factory Drive",
     {{"Screamer Lead", 128, {"ZA2.TS9", "ZA2.ENGLTarn", "ZA2.Delay", "ZA2.DigitalReverb"}},
      {"Flanged Rock", 124, {"ZA2.EVH117", "ZA2.EvhOlvek", "ZA2.EQ10", "ZA2.Volume:0=0.72"}},
      {"Fuzz Wall", 100, {"ZA2.NoiseGate", "ZA2.MarshallSupaFuzz", "ZA2.RectifierTaldo", "ZA2.Volume:0=0.58"}}}},
    {"Factory Ambient",
     {{"Tape Space", 90, {"ZA2.Compressor", "ZA2.TwinTaldo", "ZA2.DelayEchoTape", "ZA2.ReverbProRack", "ZA2.Volume:0=0.78"}},
      {"Tremolo Wash", 84, {"ZA2.JC120Tarn", "ZA2.TremoloStereo", "ZA2.SpringReverbHD", "ZA2.Volume:0=0.19"}}}},
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ov_gen_presets: %s\n", what.c_str());
  std::exit(1);
}

void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  if (!ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(text.data()), text.size(), p.string()))
    die("cannot write " + p.string());
}
void writeJson(const fs::path& p, const Json::Value& v) {
  fs::create_directories(p.parent_path());
  if (!ProductHelper::writeJsonToFile(v, p.string())) die("cannot write " + p.string());
}

// A name-derived version-4-shaped UUID (FNV-1a of the name, twice).
std::string uuidOf(const std::string& name) {
  uint64_t a = 1469598103934665603ull, b = 1099511628211ull ^ 0x9e3779b97f4a7c15ull;
  for (unsigned char c : name) {
    a = (a ^ c) * 1099511628211ull;
    b = (b ^ c) * 1469598103934665603ull + 0x632be59bd9b4e019ull;
  }
  char s[40];
  std::snprintf(s, sizeof s, "%08X-%04X-4%03X-%04X-%012llX", unsigned(a >> 32), unsigned(a >> 16) & 0xFFFF,
                unsigned(a) & 0xFFF, 0x8000 | (unsigned(b >> 48) & 0x3FFF), (unsigned long long)(b & 0xFFFFFFFFFFFFull));
  return s;
}

bool isAmp(const std::string& id) { return DSPLib::ClassOfFx(id).rfind("amp", 0) == 0; }

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower((unsigned char)c));
  return s;
}

// A category from the effect's class name.
std::string categoryOf(const std::string& id) {
  const std::string c = lower(DSPLib::ClassOfFx(id) + " " + id);
  struct Rule {
    const char* key;
    const char* category;
  } rules[] = {{"wah", "Filter"},       {"envelope", "Filter"}, {"mutron", "Filter"},  {"qtron", "Filter"},
               {"delay", "Delay"},      {"echo", "Delay"},      {"memoryman", "Delay"}, {"timemodeler", "Delay"},
               {"reverb", "Reverb"},    {"revb", "Reverb"},     {"spring", "Reverb"},  {"verb", "Reverb"},
               {"nebula", "Reverb"},    {"chorus", "Modulation"}, {"flang", "Modulation"}, {"phaser", "Modulation"},
               {"vibe", "Modulation"},  {"leslie", "Modulation"}, {"rotary", "Modulation"}, {"trem", "Modulation"},
               {"evh117", "Modulation"}, {"octav", "Pitch"},    {"comp", "Dynamics"},  {"la2a", "Dynamics"},
               {"squasher", "Dynamics"}, {"gate", "Dynamics"},  {"noise", "Dynamics"}, {"humreduct", "Dynamics"},
               {"autogain", "Dynamics"}, {"eq", "EQ"},           {"fuzz", "Drive"},     {"drive", "Drive"},
               {"dist", "Drive"},       {"boost", "Drive"},     {"ts9", "Drive"},      {"ocd", "Drive"},
               {"klon", "Drive"},       {"crayon", "Drive"},    {"shred", "Drive"},    {"dsone", "Drive"},
               {"glory", "Drive"},      {"panther", "Drive"},   {"superbolt", "Drive"}, {"strike", "Drive"},
               {"decimator", "Dynamics"}, {"space", "Drive"}};
  for (const Rule& r : rules)
    if (c.find(r.key) != std::string::npos) return r.category;
  return "Utility";
}

// Routing blocks are parts of the path, not effects the user picks.
bool isRouting(const std::string& id) {
  return id.find("Splitter") != std::string::npos || id.find("Mixer") != std::string::npos ||
         id.find("MiddleFx") != std::string::npos;
}

std::string displayNameOf(const std::string& id) {
  const auto dot = id.find('.');
  return dot == std::string::npos ? id : id.substr(dot + 1);
}

Json::Value section(const std::map<std::string, std::vector<std::string>>& byCategory, const char* listKey,
                    bool amps) {
  Json::Value s(Json::arrayValue);
  for (const auto& [cat, ids] : byCategory) {
    Json::Value c(Json::objectValue);
    c["category"] = cat;
    c[listKey] = Json::Value(Json::arrayValue);
    for (const auto& id : ids) {
      Json::Value e(Json::objectValue);
      e["dspId"] = id;
      e["displayName"] = displayNameOf(id);
      e["isFavorite"] = false;
      if (amps)
        e["storeCategory"] = "Amp";
      else
        e["isPresetFormat"] = false;
      c[listKey].append(e);
    }
    s.append(c);
  }
  return s;
}

void writeListFiles(const fs::path& config) {
  std::map<std::string, std::vector<std::string>> fx, amps, pedals;
  for (const std::string& id : DSPLib::GetFxIds()) {
    // Only the plug-in's own ids; the older families' ids stay out of its lists.
    if (id.rfind("ZA2.", 0) != 0 || !DSPLib::IsFxAvailable(id) || isRouting(id)) continue;
    if (isAmp(id)) {
      amps["Amp"].push_back(id);
      continue;
    }
    const std::string cat = categoryOf(id);
    fx[cat].push_back(id);
    if (cat == "Drive" || cat == "Modulation" || cat == "Delay" || cat == "Filter") pedals[cat].push_back(id);
  }
  auto file = [](Json::Value s) {
    Json::Value v(Json::objectValue);
    v["version"] = kListVersion;
    v["ZEMA_FX_2"] = std::move(s);
    return v;
  };
  writeJson(config / "FxList.json", file(section(fx, "fxList", false)));
  writeJson(config / "AmpList.json", file(section(amps, "ampList", true)));
  writeJson(config / "PedalList.json", file(section(pedals, "list", false)));
}

std::string thumbnailPng(const std::string& seed) {
  const juce::uint32 h = juce::uint32(std::hash<std::string>{}(seed) & 0xFFFFFFu);
  juce::Image img(juce::Image::ARGB, 64, 40, true);
  juce::Graphics g(img);
  g.fillAll(juce::Colour(0xFF000000u | h));
  g.setColour(juce::Colours::white.withAlpha(0.6f));
  g.fillRoundedRectangle(8.f, 12.f, 48.f, 16.f, 4.f);
  juce::MemoryOutputStream out;
  juce::PNGImageFormat().writeImageToStream(img, out);
  return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

Json::Value rigDocument(const Rig& rig) {
  Json::Value doc(Json::objectValue);
  doc["bpm"] = rig.bpm;
  Json::Value list(Json::arrayValue);
  int k = 0;
  for (const char* entry : rig.chain) {
    // "id" or "id:p=v,p=v" (parameter index = value 0..1).
    const std::string s = entry;
    const std::string id = s.substr(0, s.find(':'));
    if (!DSPLib::IsFxAvailable(id)) die(std::string("rig \"") + rig.name + "\" uses an unavailable id " + id);
    Json::Value e(Json::objectValue);
    e["dspId"] = id;
    e["id"] = uuidOf(std::string(rig.name) + "/" + std::to_string(k++));
    e["active"] = true;
    e["param"] = Json::Value(Json::arrayValue);
    if (s.find(':') != std::string::npos) {
      std::string rest = s.substr(s.find(':') + 1);
      while (!rest.empty()) {
        const std::string item = rest.substr(0, rest.find(','));
        rest = rest.find(',') == std::string::npos ? std::string() : rest.substr(rest.find(',') + 1);
        const auto eq = item.find('=');
        if (eq == std::string::npos) die("bad parameter " + item + " in rig " + rig.name);
        Json::Value p(Json::objectValue);
        p["id"] = std::stoi(item.substr(0, eq));
        p["value"] = std::stod(item.substr(eq + 1));
        e["param"].append(p);
      }
    }
    if (isAmp(id)) e["AmpType"] = "PackAmpHead";
    list.append(e);
  }
  doc["sigPath"] = list;
  return doc;
}

void writeLibrary(const fs::path& resources, ov::zema::IRuvoSigPath& path) {
  const fs::path root = resources / "HTML" / "RuvoDefaultPresets";
  std::error_code ec;
  fs::remove_all(root, ec);
  Json::Value banks(Json::arrayValue);
  unsigned bankOrder = 0;
  for (const BankDef& bank : kBanks) {
    const std::string bankUuid = uuidOf(std::string("bank/") + bank.name);
    Json::Value presets(Json::arrayValue);
    unsigned order = 0;
    for (const Rig& rig : bank.rigs) {
      const std::string uuid = rig.uuid ? rig.uuid : uuidOf(std::string("preset/") + bank.name + "/" + rig.name);
      float bpm = 120.f;
      if (!path.loadPresetFromString(rigDocument(rig).toStyledString(), bpm))
        die(std::string("rig \"") + rig.name + "\" does not load");
      const std::string text = path.SerializeToString(rig.name, "1.8", rig.bpm);
      Json::Value doc;
      if (!ProductHelper::readJsonString(text, doc)) die(std::string("rig \"") + rig.name + "\" does not serialize");
      const fs::path dir = root / bankUuid / uuid;
      writeJson(dir / "data.json", doc);
      writeJson(dir / "midi.json", path.SerializeMidiData());
      Json::Value meta(Json::objectValue);
      meta["name"] = rig.name;
      meta["author"] = "OrVane";
      meta["is_new"] = false;
      meta["add_time"] = kTime;
      meta["modified_time"] = kTime;
      writeJson(dir / "meta.json", meta);
      writeText(dir / "thumbnail.png", thumbnailPng(uuid));
      Json::Value e(Json::objectValue);
      e["display_order"] = order++;
      e["is_favorite"] = false;
      e["preset_name"] = rig.name;
      e["preset_uuid"] = uuid;
      presets.append(e);
    }
    Json::Value pj(Json::objectValue);
    pj["RuvoPresets"] = presets;
    writeJson(root / bankUuid / "preset.json", pj);
    Json::Value b(Json::objectValue);
    b["bank_folder"] = bankUuid;
    b["bank_name"] = bank.name;
    b["display_order"] = bankOrder++;
    b["is_factory"] = true;
    b["is_cloud"] = false;
    b["user_id"] = "";
    banks.append(b);
  }
  Json::Value bj(Json::objectValue);
  bj["RuvoBanks"] = banks;
  bj["Favorites"] = Json::Value(Json::arrayValue);
  writeJson(root / "bank.json", bj);
  writeText(root / "version.id", kPresetVersion);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die("usage: ov_gen_presets RESOURCES_DIR");
  // The guitar-modelling block of the engine is a pass-through here; it holds no preset data.
  if (!ov::standins::kEngineStandInsRegistered) die("the engine stand-ins are missing");
  const fs::path resources = fs::absolute(argv[1]);
  if (!fs::is_directory(resources / "HTML")) die(resources.string() + " has no HTML folder");
  writeListFiles(resources / "HTML" / "Config");

  // The engine runs in a temporary root whose documents folder holds the new amp list.
  char tmpl[] = "/tmp/ov_gen_presets_XXXXXX";
  const char* tmp = mkdtemp(tmpl);
  if (!tmp) die("cannot make a temporary folder");
  const fs::path home = fs::path(tmp);
  setenv("OV_ROOT", home.c_str(), 1);
  setenv("OV_RESOURCES_DIR", resources.c_str(), 1);
  const fs::path docs = home / "Documents" / "OrVane" / "ZEMA_ZA2";
  fs::create_directories(docs);
  fs::copy_file(resources / "HTML" / "Config" / "AmpList.json", docs / "AmpList.json");
  {
    juce::ScopedJuceInitialiser_GUI juce;
    ov::zema::AudioProcessorManagerImpl engine(48000.f);
    if (!engine.ruvoSigPath()) die("the engine has no live path");
    writeLibrary(resources, *engine.ruvoSigPath());
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  std::printf("wrote the list files and %zu factory banks\n", kBanks.size());
  return 0;
}
