// The documents the model tree and the preset library read from outside, one kind per input (its
// first byte picks which, the rest is the input; several files are split at NUL bytes):
//   0 a host state's app model: what loads saves, and that loads into a fresh model and saves
//     to the same document;
//   1 an older amp document and its version ("version\n" then the document): a migration that
//     throws is reported as null, one that does not returns a document that saves and reads back;
//   2 the bundle's and the user's list files: a rewritten user copy is valid JSON, one not
//     rewritten is as it was (or kept aside when it did not parse);
//   3 the amp designer's category file, an amp's data and meta and the cab list: the category
//     file stays as it was or is valid JSON, the amp list stays an object;
//   4 the factory and the user bank lists for the factory upgrade: the bundle is never changed, a
//     failed upgrade leaves the documents folder as it was, a finished one writes a valid bank list;
//   5 a cloud download request and a document to upload: a refused request leaves the library
//     as it was, a saved one writes the document given and a valid meta file;
//   6 a preset document, its bank's preset list and the bank list, under an older user list: a
//     renamed document keeps its members and stays JSON, one that does not read is kept aside.
// The thumbnail address of a download is never a fetchable one: no network is used.
#include "FuzzDriver.h"

#include "PresetsTestSupport.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "app/AmpHelpers.h"
#include "model/AppModels.h"
#include "model/Amp2BlockMigrator.h"
#include "model/Amp2PresetMigrator.h"
#include "plugin/AppRigModel.h"
#include "presets/AmpListUpdater.h"
#include "presets/CloudHttp.h"
#include "presets/FactoryUpgrade.h"
#include "presets/ListFileUpdate.h"
#include "presets/RuvoSigPathModel.h"

#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

std::vector<std::string> split(const std::string& s, size_t parts) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() + 1 < parts) {
    const size_t nul = s.find('\0', at);
    if (nul == std::string::npos) break;
    out.push_back(s.substr(at, nul - at));
    at = nul + 1;
  }
  out.push_back(at <= s.size() ? s.substr(at) : std::string());
  out.resize(parts);
  return out;
}

Tree snapshot(const fs::path& root) {
  Tree t;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return t;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root, ec).string();
    t[rel] = it->is_regular_file(ec) ? presetstest::slurp(it->path()) : std::string("<dir>");
  }
  return t;
}

std::string firstDifference(const Tree& a, const Tree& b) {
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end()) return "gone: " + k;
    if (it->second != v) return "changed: " + k;
  }
  for (const auto& [k, v] : b)
    if (!a.count(k)) return "added: " + k;
  return {};
}

bool parses(const std::string& text, Json::Value* out = nullptr) {
  Json::Value v;
  const bool ok = ov::json::parseQuiet(text, v);
  if (out) *out = v;
  return ok;
}

// Bumped whenever a kind clears the product's folders, so that the kinds that keep a library
// on disk build theirs again.
int gEpoch = 0;

void clear(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  ++gEpoch;
}

struct Fixture;
Fixture& fixture();

struct Fixture {
  Fixture() {
    gDebugOutputManager.mask = 0;  // a run makes millions of log lines
    ov::cloud::setApiBaseOverride("http://0.0.0.0/");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fixture().root.root, ec);
    });
  }
  presetstest::Root root;
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // lives to exit, so that its folder stays while models do
  return *f;
}

// ---- 0: the host state's app model ----

struct Rig {
  presetstest::DocChain chain;
  ov::plugin::AppRigModel model;
  Rig() {
    model.init();
    model.attachLivePath(&chain);
  }
};

void hostState(const std::string& text) {
  Fixture& f = fixture();
  static int library = -1;
  if (library != gEpoch) {
    clear(f.root.home());
    clear(f.root.factory());
    presetstest::makeLibrary(f.root.factory(), presetstest::banksOf(1, 2), "1.0.0");
    library = gEpoch;
  }
  Json::Value doc;
  if (!parses(text, &doc)) return;
  if (doc.isObject() && doc.isMember("appModel")) doc = doc["appModel"];
  std::string first;
  {
    Rig a;
    a.model.readAppModelFile(text);  // the app model file the standalone keeps
    if (!a.model.deserializeJson(doc)) return;
    const Json::Value saved = a.model.serializeForHostState();
    first = ProductHelper::styledJson(saved);
    if (!parses(first)) ovfuzz::finding("a restored app model saves to a text that does not read back");
  }
  Json::Value back;
  parses(first, &back);
  // Without a current preset only the tempo and the global settings are kept (by design), and a
  // fresh model restoring that loads its default preset.
  if (!ov::json::member(ov::json::member(ov::json::member(back, "project"), "ruvoSigPath"), "currentPresetUuid").isString())
    return;
  Rig b;
  if (!b.model.deserializeJson(back)) ovfuzz::finding("a saved app model is refused");
  const std::string second = ProductHelper::styledJson(b.model.serializeForHostState());
  if (second != first) {
    std::fprintf(stderr, "--- saved ---\n%s\n--- then ---\n%s\n", first.c_str(), second.c_str());
    ovfuzz::finding("a saved app model changes when restored and saved again");
  }
}

// ---- 1: migration ----

void migration(const std::string& input) {
  const size_t nl = input.find('\n');
  const std::string version = input.substr(0, nl);
  Json::Value doc;
  if (!parses(nl == std::string::npos ? std::string() : input.substr(nl + 1), &doc)) return;
  const Json::Value original = doc;
  static const auto migrator = ZemaAmp2::PresetMigratorFactory().Create();
  bool threw = false;
  Json::Value migrated;
  try {
    migrated = migrator->Migrate(version, doc);
  } catch (const std::exception&) {
    threw = true;
  }
  if (!(doc == original)) ovfuzz::finding("a migration changed the document it was given");
  const Json::Value r = migrator->MigrateAndReturnNullIfExcept(version, doc);
  if (threw && !r.isNull()) ovfuzz::finding("a migration that threw is not reported as null");
  if (!threw && !(r == (migrated.isNull() ? doc : migrated))) ovfuzz::finding("a migration gave two answers");
  if (!threw && !parses(ProductHelper::styledJson(r))) ovfuzz::finding("a migrated document does not read back");
  // Each block migrator alone, as the chain would call it after any other.
  static const std::vector<std::shared_ptr<ZemaAmp2::BlockMigrator>> blocks = {
      std::make_shared<ZemaAmp2::EQBlockMigrator>(),          std::make_shared<ZemaAmp2::Cab2BlockMigrator>(),
      std::make_shared<ZemaAmp2::CabAMCombineBlockMigrator>(), std::make_shared<ZemaAmp2::ReverbBlockMigratorFX>(),
      std::make_shared<ZemaAmp2::NoisegateBlockMigratorFX>(),  std::make_shared<ZemaAmp2::IRLoaderBlockMigrator>(),
      std::make_shared<ZemaAmp2::TransformerBlockMigrator>(),  std::make_shared<ZemaAmp2::ToneMatchingBlockMigrator>()};
  for (const auto& m : blocks) {
    Json::Value copy = original;
    try {
      (void)m->Migrate(version, copy);
    } catch (const std::exception&) {
    }
  }
}

// ---- 2: the list files ----

void listFiles(const std::string& input) {
  Fixture& f = fixture();
  const auto parts = split(input, 2);
  const bool amps = !input.empty() && (input[0] & 1);
  const char* name = amps ? "AmpList.json" : "FxList.json";
  const fs::path user = f.root.doc() / name;
  clear(f.root.doc());
  presetstest::spit(f.root.config() / name, parts[0]);
  presetstest::spit(user, parts[1]);
  (void)ov::parseVersion(parts[0]);
  Json::Value b;
  if (parses(parts[0], &b)) (void)ov::GetFavoriteMapInList(ov::json::member(b, "ZEMA_FX_2"), amps ? "ampList" : "fxList");
  const Tree before = snapshot(f.root.doc());
  const bool wrote = ov::updateListFile(name, amps ? "ampList" : "fxList");
  const std::string after = presetstest::slurp(user);
  Json::Value d;
  if (wrote && (!parses(after, &d) || !d.isObject())) ovfuzz::finding("a rewritten list file is not a JSON object");
  if (!wrote) {
    const Tree now = snapshot(f.root.doc());
    if (now == before) return;
    // A user copy that did not parse is kept aside, byte for byte.
    bool kept = false;
    for (const auto& [k, v] : now)
      if (k.rfind(std::string(name) + ".broken-", 0) == 0 && v == parts[1]) kept = true;
    if (parses(parts[1]) || !kept || now.count(name)) ovfuzz::finding("a list file not rewritten changed on disk");
  }
}

// ---- 6: the preset renames an older user list calls for ----

void renames(const std::string& input) {
  Fixture& f = fixture();
  const auto parts = split(input, 3);
  clear(f.root.doc());
  const fs::path data = f.root.user() / "B1" / "P1" / "data.json";
  presetstest::spit(f.root.user() / "bank.json", parts[2]);
  presetstest::spit(f.root.user() / "B1" / "preset.json", parts[1]);
  presetstest::spit(data, parts[0]);
  presetstest::spit(f.root.doc() / "FxList.json", "{\"version\": \"1.0.0\"}");
  presetstest::spit(f.root.doc() / "AmpList.json", "{\"version\": \"1.0.0\"}");
  ov::updateListFilesAndRenames();
  const std::string after = presetstest::slurp(data);
  if (after == parts[0]) return;
  Json::Value before, now;
  if (!fs::exists(data)) {
    if (parses(parts[0])) ovfuzz::finding("a preset document that reads was taken away by a rename");
    return;
  }
  if (!parses(parts[0], &before) || !parses(after, &now) || !now.isObject())
    ovfuzz::finding("a renamed preset document is not a JSON object");
  if (now.getMemberNames() != before.getMemberNames()) ovfuzz::finding("a rename changed a document's members");
}

// ---- 3: the amp list ----

void ampList(const std::string& input) {
  Fixture& f = fixture();
  const auto parts = split(input, 5);
  const fs::path presets = ZemaAmp2Helper().docGlobalPresets();
  clear(ZemaAmp2Helper().docPath());
  clear(ZemaAmpHelper().docPath());
  const fs::path cate = presets / "cate.json";
  presetstest::spit(cate, parts[0]);
  presetstest::spit(presets / "Crunch" / "A1" / "data.json", parts[1]);
  presetstest::spit(presets / "Crunch" / "A1" / "meta.json", parts[2]);
  fs::create_directories(presets / "Clean" / "A2");
  presetstest::spit(f.root.config() / "cabZa2List.json", parts[3]);
  Json::Value doc;
  if (!parses(parts[4], &doc) || !doc.isObject()) doc = Json::Value(Json::objectValue);
  ov::AmpListUpdater u;
  Json::Value data;
  if (parses(parts[1], &data)) {
    (void)ov::AmpListUpdater::HasToneMatching(data);
    (void)u.CabDescription(data);
  }
  (void)u.rebuild(&doc);
  if (!doc.isObject()) ovfuzz::finding("the amp list is no longer an object");
  if (!parses(ProductHelper::styledJson(doc))) ovfuzz::finding("the amp list does not read back");
  const std::string after = presetstest::slurp(cate);
  if (after != parts[0] && !parses(after)) ovfuzz::finding("a rewritten category file is not JSON");
}

// ---- 4: the factory upgrade ----

void factoryUpgrade(const std::string& input) {
  Fixture& f = fixture();
  const auto parts = split(input, 3);
  clear(f.root.home());
  clear(f.root.factory());
  presetstest::spit(f.root.factory() / "bank.json", parts[0]);
  presetstest::spit(f.root.factory() / "version.id", "2.0.0");
  presetstest::spit(f.root.factory() / "F1" / "preset.json", "{\"RuvoPresets\": []}");
  presetstest::spit(f.root.user() / "bank.json", parts[1]);
  presetstest::spit(f.root.user() / "version.id", "1.0.0");
  presetstest::spit(f.root.user() / "U1" / "preset.json", "{\"RuvoPresets\": []}");
  presetstest::spit(f.root.doc() / "settings.json", parts[2]);
  const Tree before = snapshot(f.root.doc());
  const Tree bundle = snapshot(f.root.res);
  const bool ok = ov::runFactoryUpgrade();
  std::error_code ec;
  if (snapshot(f.root.res) != bundle) ovfuzz::finding("an upgrade changed the bundle");
  if (!ok) {
    const std::string d = firstDifference(before, snapshot(f.root.doc()));
    if (!d.empty()) {
      std::fprintf(stderr, "%s\n", d.c_str());
      ovfuzz::finding("a failed upgrade changed the documents folder");
    }
    return;
  }
  Json::Value list;
  if (!parses(presetstest::slurp(f.root.user() / "bank.json"), &list) || !list.isObject() ||
      !ov::json::member(list, "RuvoBanks").isArray())
    ovfuzz::finding("an upgrade wrote a bank list without its banks");
  if (fs::exists(ov::upgradeLockPath(), ec)) ovfuzz::finding("a finished upgrade left its lock");
}

// ---- 5: the cloud exchange ----

struct Cloud {
  presetstest::DocChain chain;
  std::unique_ptr<RuvoSigPathModel> model;
  int uses = 0;
  int epoch = -1;
  void reset() {
    Fixture& f = fixture();
    model.reset();
    clear(f.root.home());
    clear(f.root.factory());
    presetstest::makeLibrary(f.root.factory(), presetstest::banksOf(2, 2), "1.0.0");
    model = std::make_unique<RuvoSigPathModel>();
    model->init();
    model->presetMenu.load(false);
    // In the library's own layout, so that a list written again is byte for byte the same.
    for (const juce::Uuid& b : model->presetMenu.bankOrder)
      if (ov::Bank* bank = model->presetMenu.getBank(b)) bank->saveMeta();
    uses = 0;
    epoch = gEpoch;
  }
};

void cloud(const std::string& input) {
  static Cloud* c = new Cloud();
  if (!c->model || ++c->uses > 64 || c->epoch != gEpoch) c->reset();
  Fixture& f = fixture();
  const auto parts = split(input, 3);
  (void)c->model->getUploadPreset("", parts[1], parts[2]);
  Json::Value request;
  if (!parses(parts[0], &request)) return;
  if (request.isObject() && request.isMember("preset_thumbnail") && ov::cloud::allowedUrl(ov::json::str(request["preset_thumbnail"])))
    request["preset_thumbnail"] = "ftp://nowhere/";
  const Tree before = snapshot(f.root.user());
  const Json::Value r = c->model->saveDownloadPreset(request, !input.empty() && (input[0] & 1));
  const int code = ov::json::integer(ov::json::member(r, "returnCode"));
  const Tree after = snapshot(f.root.user());
  if (code != 1 && code != -5) {
    const std::string d = firstDifference(before, after);
    if (!d.empty()) {
      std::fprintf(stderr, "%s (code %d)\n", d.c_str(), code);
      ovfuzz::finding("a refused download changed the library");
    }
    return;
  }
  ov::Preset* p = nullptr;
  for (const juce::Uuid& b : c->model->presetMenu.bankOrder)
    if (ov::Bank* bank = c->model->presetMenu.getBank(b)) {
      auto it = bank->presets.find(ov::toUuid(ov::json::str(ov::json::member(r, "preset_uuid"))));
      if (it != bank->presets.end()) p = &it->second;
    }
  if (!p) ovfuzz::finding("a saved download is not in the library");
  const Json::Value& document = request["preset_data"];
  if (!document.isString() || presetstest::slurp(p->getFile(ov::Preset::Data).getFullPathName().toStdString()) != document.asString())
    ovfuzz::finding("a saved download does not hold the document given");
  Json::Value meta;
  if (!parses(presetstest::slurp(p->getFile(ov::Preset::Meta).getFullPathName().toStdString()), &meta) || !meta.isObject())
    ovfuzz::finding("a saved download's meta file is not a JSON object");
  // The library's own files (not the document, which is the server's text as it came).
  for (const auto& [k, v] : after)
    if (fs::path(k).filename() != "data.json" && fs::path(k).extension() == ".json" && !parses(v)) {
      std::fprintf(stderr, "%s\n", k.c_str());
      ovfuzz::finding("a saved download wrote a list that is not JSON");
    }
}

// Inputs run of each kind, shown at exit so that a run's share of each is known.
long gRuns[7] = {};

void summary() {
  std::fprintf(stderr, "model_docs_fuzz: inputs by kind: host %ld, migration %ld, lists %ld, amp list %ld, upgrade %ld, "
               "cloud %ld, renames %ld\n", gRuns[0], gRuns[1], gRuns[2], gRuns[3], gRuns[4], gRuns[5], gRuns[6]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool once = [] { return std::atexit(summary) == 0; }();
  (void)once;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  ++gRuns[data[0] % 7];
  switch (data[0] % 7) {
  case 0: hostState(rest); break;
  case 1: migration(rest); break;
  case 2: listFiles(rest); break;
  case 3: ampList(rest); break;
  case 4: factoryUpgrade(rest); break;
  case 5: cloud(rest); break;
  default: renames(rest); break;
  }
  return 0;
}

OV_FUZZ_MAIN("model_docs_fuzz",
             (ovfuzz::Tokens{"{", "}", "[", "]", ",", ":", "null", "true", "false", "-1", "0", "1e309", "2147483648", "0.5",
                             "\"\"", "\"id\"", "\"value\"", "\"params\"", "\"items\"", "\"blocks\"", "\"sigPath\"",
                             "\"version\"", "\"ZEMA_FX_2\"", "\"fxList\"", "\"ampList\"", "\"dspId\"", "\"isFavorite\"",
                             "\"amps\"", "\"category_path\"", "\"RuvoBanks\"", "\"Favorites\"", "\"bank_folder\"",
                             "\"is_factory\"", "\"bank_id\"", "\"preset_name\"", "\"preset_data\"", "\"preset_meta\"",
                             "\"project\"", "\"bottomBar\"", "\"ruvoSigPath\"", "\"presetData\"", "\"currentPresetUuid\"",
                             "\"guitarModeling\"", "\"inputLevel\"", "\"level\"", "\"scenes\"", "\"slot\"", "\"..\"",
                             "\"a/b\"", "1.0.3", "1.0.6", "\"embedded\"", "\"metaData\"", "\"EmbeddedType\"", "\"ampId\"",
                             "\"preset_uuid\"", "\"ZemaPedal_Delay\"", "99999999999999999999.1.1", "\n", std::string(1, '\0')}))
