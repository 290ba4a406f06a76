// Sequences of the page's signal-path commands against the command tests' rig (a fake live path,
// the undo history and a temporary product root). The first byte shapes the starting rig; then
// each step is a byte that picks the command and one byte per member it reads, which picks the
// member's value from a small dictionary: positions of the rig as it is now, one past the end,
// the position of an earlier step (stale after a removal), -1, huge, the wrong type; real and
// wrong effect ids and preset names, names with "../", and so on. After every step:
//   - the document saves as JSON, loads into a fresh model and saves the same;
//   - a command that answers its failure value (or an undo that answers false) leaves the
//     document and the files of the root as they were; a query leaves the document as it was,
//     and so does an edit at a position that names no block (stale, one past the end, broken);
//   - the history takes an entry only as a new edit, of the document before and after it, and
//     holds at most eleven; whenever it moves, the page hears its counts.
// At the end every entry is undone and redone again: each step loads the document of that entry.
#include "FuzzDriver.h"

#include "commands/CommandsTestSupport.h"
#include "commands/FakeSigPath.h"

#include "app/Log.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using commandstest::Rig;
using H = ov::commands::RuvoSigPathNativeCommandHandler;

// Members each command reads ("@pos" is a position spread over the parameters themselves).
const std::map<std::string, std::vector<std::string>>& membersOf() {
  // The order of the members in a row is the order in which paramsOf() spends input bytes, so
  // reordering a row changes what an already saved input replays. A command without a row runs
  // with null parameters and takes no bytes. The key "index:int" stands for a member "index" that
  // holds a plain number instead of a position object.
  static const std::map<std::string, std::vector<std::string>> m = {
      {"GetCurrentModIdOfZEMAPedal", {"index"}},
      {"GetCurrentDelay1IdOfZEMAPedal", {"index"}},
      {"GetDspParameterOfZEMAPedal", {"index", "blockId", "paramIndex"}},
      {"SetDspParameterOfZEMAPedal", {"index", "blockId", "paramIndex", "value"}},
      {"BackgroundImgUrlOfZemaPedal", {"index"}},
      {"DataUrlOfZemaPedalIcon", {"index"}},
      {"BackgroundImgUrlOfDistPedal", {"index"}},
      {"DataUrlOfDistPedalIcon", {"index"}},
      {"MetaOfDistPedal", {"index"}},
      {"PanelOfZemaPedal", {"index"}},
      {"PanelOfDistPedal", {"index"}},
      {"GetBinaryData", {"index"}},
      {"DisplayInfoOfWavFile", {"index"}},
      {"GetAmpCabType", {"index"}},
      {"DataUrlOfAmpIcon", {"index"}},
      {"BackgroundImgUrlOfAmp", {"index"}},
      {"MetaOfAmp", {"index"}},
      {"PanelOfAmp", {"index"}},
      {"SwitchOutputSettingScenarioType", {"type"}},
      {"ToggleOutputSettingStatus", {"enabled"}},
      {"SetOutputSettingAmpModuleStatus", {"index:int", "active"}},
      {"SetGlobalEQEnable", {"enabled"}},
      {"SetGlobalEQParam", {"id", "value"}},
      {"GetOutputSettingScenarioStatusByType", {"type"}},
      {"ChangeAmpCabModule", {"index", "from", "to"}},
      {"SetAmpCabParam", {"index", "id", "value"}},
      {"GetAmpCabParams", {"index"}},
      {"GetAmpIcon", {"promiseId", "dspId"}},
      {"GetAmp2Icon", {"promiseId", "dspId"}},
      {"SetMixerParams", {"id", "value"}},
      {"SetSplitterParams", {"id", "value"}},
      {"GetAmpCabParameterText", {"index", "id"}},
      {"GetFxRealTimeData", {"index", "id"}},
      {"GetFxParameterText", {"index", "id"}},
      {"SetFxParameter", {"index", "id", "value"}},
      {"ToggleDualPath", {"selected_path"}},
      {"SelectChannel", {"channel"}},
      {"ReplaceFx", {"index", "info"}},
      {"SelectFx", {"index"}},
      {"GetFx", {"index"}},
      {"RemoveFx", {"index"}},
      {"GetAmpCabRealTimeData", {"index", "id", "cabType"}},
      {"InsertFx", {"index", "info"}},
      {"GetAmpParameter", {"index", "id", "pid"}},
      {"EnableAutoTakeUndoRedoSnapshot", {"enable"}},
      {"SetFxFavorite", {"productName", "category", "dspId", "isFavorite"}},
      {"GetFxFavorite", {"productName", "category", "dspId"}},
      {"SetAmpFavorite", {"productName", "category", "dspId", "isFavorite"}},
      {"GetAmpFavorite", {"productName", "category", "dspId"}},
      {"SetPedalFavorite", {"productName", "category", "dspId", "isFavorite"}},
      {"GetPedalFavorite", {"productName", "category", "dspId"}},
      {"ReplaceAmp", {"ampHeadIndex", "ampCabIndex", "info"}},
      {"LoadScene", {"slotIndex"}},
      {"GetSceneName", {"slotIndex"}},
      {"SetSplitterParamsForScene", {"slotIndex", "fxIndex", "id", "value"}},
      {"SetMixerParamsForScene", {"slotIndex", "fxIndex", "id", "value"}},
      {"SetAmpCabParamForScene", {"slotIndex", "fxIndex", "id", "value"}},
      {"SetFxParameterForScene", {"slotIndex", "fxIndex", "id", "value"}},
      {"DeactiveFxForScene", {"slotIndex", "fxIndex"}},
      {"ActiveFxForScene", {"slotIndex", "fxIndex"}},
      {"RenameScene", {"slotIndex", "name"}},
      {"ClearScene", {"slotIndex"}},
      {"ResetFxParameterForScene", {"fxIndex"}},
      {"GetSigpathObjType", {"index"}},
      {"GetModulePresetList", {"dspId"}},
      {"SaveModulePreset", {"index"}},
      {"SaveAsModulePreset", {"index", "NewName"}},
      {"LoadModulePreset", {"index", "dspId", "ModulePresetName"}},
      {"RemoveModulePreset", {"dspId", "ModulePresetName"}},
      {"RenameModulePreset", {"dspId", "oldModulePresetName", "newModulePresetName"}},
      {"IsParametersEqualToModulePreset", {"index", "ModulePresetName"}},
      {"GetModulePresetData", {"dspId", "ModulePresetName"}},
      {"WillChangeAmpCab", {"headIndex", "cabIndex"}},
      {"GetDspParameters", {"dspID"}},
      {"SetAmpLinkStatus", {"@pos", "link"}},
      {"GetAmpLinkStatus", {"@pos"}},
  };
  return m;
}

// The edits, picked more often than the rest of the catalogue.
const std::vector<std::string> kEdits = {"InsertFx",  "InsertFx",     "RemoveFx",         "ReplaceFx",
                                         "ReplaceAmp", "RepositionItem", "ToggleDualPath", "ClearSigpath",
                                         "Undo",      "Undo",         "Redo",             "SetFxParameter",
                                         "LoadModulePreset", "SaveAsModulePreset", "RenameModulePreset",
                                         "WillChangeAmpCab", "NotifyAmpCabChanged", "EnableAutoTakeUndoRedoSnapshot"};

// Four fixed ids come first, then a spread over the registry. The stride 1 + size/8 gives at most
// eight more: with 100 registered ids it is 13, so indexes 0, 13, ... 91 are taken and the list
// ends at twelve. A sampled id may repeat a fixed one.
std::vector<std::string> effectIds() {
  std::vector<std::string> ids = {"ZA2.Drive", "ZA2.NoiseGate", "PackAmpHead", "PackAmpCab"};
  const auto all = DSPLib::GetFxIds();
  for (size_t i = 0; i < all.size() && ids.size() < 12; i += 1 + all.size() / 8) ids.push_back(all[i]);
  return ids;
}

// Reads the fuzzer's buffer without owning it. Past the end next() keeps answering 0, so a step
// cut short by the end of the input still completes, with the first choice of whatever it was
// picking.
class Bytes {
public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool empty() const { return at_ >= n_; }
  uint8_t next() { return at_ < n_ ? d_[at_++] : 0; }

private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

// Snapshot of a tree as path to contents, so two calls can be compared with ==. Directories are
// recorded with a marker, which makes a folder left behind show up as a difference even when it is
// empty.
std::map<std::string, std::string> files(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // A separate error code: a failed query on one entry must not set ec, which would end the walk
    // early and leave the rest of the tree out of the snapshot.
    std::error_code fec;
    out[it->path().string()] = it->is_regular_file(fec) ? apptest::slurp(it->path()) : std::string("<dir>");
  }
  return out;
}

// OV_FUZZ_TRACE=1 prints each step of a replayed input.
bool trace() {
  // Looked up once per process. Presence is what counts, so any value of the variable turns the
  // trace on.
  static const bool on = std::getenv("OV_FUZZ_TRACE") != nullptr;
  return on;
}

std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Decides by prefix: rfind(p, 0) can match at position 0 alone. A command whose name starts this
// way is held to leaving the document untouched, so a new editing command must not begin with one
// of these words.
bool isQuery(const std::string& name) {
  for (const char* p : {"Get", "Is", "Dump", "Display", "Meta", "Panel", "BackgroundImg", "DataUrl"})
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

// Tells whether an answer is the command's failure value. A false result means "not known to have
// failed", and step() then skips the checks that a failure changes nothing.
bool answersFailure(const std::string& name, const Json::Value& got) {
  if (name == "Undo" || name == "Redo") return got == Json::Value(false);
  const Json::Value want = H::failureValue(name);
  if (want.isNull()) return false;  // a failure the page cannot tell from success
  // Error objects are matched on the code -1 alone, so the message text may differ from the one in
  // the failure value.
  if (want.isObject() && want.isMember("errorMsg")) return got.isObject() && got["errorCode"] == Json::Value(-1);
  return got == want;
}

// The test's own copy of a history entry: the document before and after the edit. An empty "after"
// means that the resulting document is not known yet, as with WillChangeAmpCab until
// NotifyAmpCabChanged follows.
struct Entry {
  std::string before, after, name;
};

// Drives one input: setUp() first, since it takes the first byte and records the starting
// document, then run(). undo_ and redo_ mirror the manager's stacks entry for entry, so the
// expected document of an undo or redo comes from the test and not from the code under test.
class Sequence {
public:
  explicit Sequence(Bytes& in) : in_(in) {}

  void setUp() {
    // The bits of the shape byte: the low three give the number of blocks modulo 6, bit 3 the dual
    // path, bit 4 an extra block, bits 5 and 6 the scene count. For 0x2b that is three blocks,
    // dual path on, no extra block and one scene.
    const uint8_t shape = in_.next();
    static const char* starts[] = {"ZA2.Drive", "PackAmpHead", "PackAmpCab", "ZA2.Delay", "ZA2.Reverb"};
    for (int i = 0; i < (shape & 7) % 6; ++i) r_.path.add(starts[i % 5]);
    if (shape & 8) r_.path.ToggleDualPath(ov::zema::DualPathNone);
    // Placed straight into the groups after the dual-path switch, so it lands at the end of
    // whichever channel is last by then.
    if (shape & 16) r_.path.groups.back().back().push_back(commandstest::Block{"ZA2.Chorus", "", "u", "", true, false, {}});
    r_.path.sceneCount = (shape >> 5) & 3;
    r_.path.automation[{"ZA2.Drive", 0}] = 3;
    r_.path.automation[{"ZA2.Drive", 997}] = 4;  // the power switch
    r_.path.mixerAutomation[1] = 5;
    r_.path.splitterAutomation[1] = 6;
    r_.path.changes = 0;
    const fs::path docs = r_.docs();
    // The names written here and below are the ones value() offers, so the favorite and module
    // preset commands can hit existing entries as well as miss.
    apptest::spit(docs / "FxList.json",
                  R"({"ZEMA_FX_2":[{"category":"Drive","fxList":[{"dspId":"ZA2.Drive","isFavorite":false}]}]})");
    apptest::spit(docs / "PedalList.json", R"({"ZEMA_PEDAL":[{"category":"Distortion","list":[{"dspId":"P1"}]}]})");
    apptest::spit(docs / "ModulePresets" / "ZA2.Drive" / "Clean.json", R"({"param":[{"id":0,"value":0.75}]})");
    // Well-formed JSON whose parameter id is a string, so loading it gets past the parser and
    // meets the wrong type inside.
    apptest::spit(docs / "ModulePresets" / "ZA2.Drive" / "Bad.json", R"({"param":[{"id":"x","value":1}]})");
    apptest::spit(docs / "ModulePresets" / "PackAmpHead" / "Lead.json", R"({"param":[{"id":1,"value":0.5}]})");
    // The baseline has to be taken after the rig is complete: step() compares against current_,
    // and unwind() expects to come back to first_. It is checked here because step() checks a
    // document only when it changes.
    first_ = current_ = doc();
    checkDocument(first_);
  }

  void run() {
    // At most 64 steps are run, however long the input is. The unwinding follows in either case,
    // also for an input that held nothing but the shape byte.
    int steps = 0;
    while (!in_.empty() && steps++ < 64) step();
    unwind();
  }

private:
  std::string doc() { return r_.model.serializeSigPathDataToString(); }

  // Loads the text into a model with its own fake path, so the rig under test is not disturbed.
  // The comparison is of text, so the order of members and the formatting of numbers must survive
  // the round trip too.
  void checkDocument(const std::string& text) {
    Json::Value v;
    if (text.empty() || !Json::Reader().parse(text, v) || !v.isObject()) ovfuzz::finding("the document does not save as JSON");
    commandstest::FakeSigPath fresh;
    ov::commands::LiveSigPathModel model(&fresh);
    if (!model.deserializeSigPathDataFromString(text)) ovfuzz::finding("the document does not load into a fresh model");
    if (model.serializeSigPathDataToString() != text) ovfuzz::finding("the document loaded again saves differently");
  }

  // ---- values ----

  // A position: one of the rig's blocks (a second byte picks which), one past a channel's end,
  // an earlier step's, or broken.
  Json::Value position() {
    // The low four bits choose the kind of position, bits 4 and 5 the group, bits 6 and 7 the
    // channel. With two groups of two channels, 0x53 is kind 3 in group 1, channel 1; a following
    // byte 7 in a channel of three blocks then gives index 1.
    const uint8_t b = in_.next();
    auto& groups = r_.path.groups;
    const int g = groups.empty() ? 0 : int(((b >> 4) & 3) % groups.size());
    const int channels = groups.empty() ? 1 : int(groups[size_t(g)].size());
    const int c = channels ? int((b >> 6) % channels) : 0;
    const int n = groups.empty() || channels == 0 ? 0 : int(groups[size_t(g)][size_t(c)].size());
    switch (b & 15) {
    // Six of the sixteen kinds try for a real block. In an empty channel the index is 0, which
    // names no block, and misplaced() treats it so.
    case 0: case 1: case 2: case 3: case 4: case 5: {
      const uint8_t i = in_.next();
      return last_ = commandstest::at(g, c, n ? int(i % n) : 0);
    }
    // The place after the last block: valid for an insert, but naming no block for a removal or a
    // replacement.
    case 6: return last_ = commandstest::at(g, c, n);
    case 7: case 8: return last_;  // maybe stale
    case 9: return commandstest::at(g, c, -1);
    case 10: return commandstest::at(g, 2, 0);
    case 11: return commandstest::at(int(groups.size()), 0, 0);
    case 12: {
      Json::Value v = commandstest::at(g, c, 0);
      // This is 2 to the power of 32, which does not fit an int. Code that cut it down to 32 bits
      // would get 0 and edit the first block instead of refusing.
      v["index"] = 4294967296.0;
      return v;
    }
    case 13: return Json::Value("0");
    case 14: {
      Json::Value v(Json::objectValue);
      v["index"] = n ? n - 1 : 0;  // group and channel missing read 0
      return v;
    }
    // An empty object is not a broken position: addresses() reads the missing members as 0, so it
    // names the first block if there is one.
    default: return Json::Value(Json::objectValue);
    }
  }

  // Always takes one byte. The first value is the one chosen when the input has run out, and a
  // value listed twice is picked more often. Changing the order or length of a list changes what
  // saved inputs mean.
  Json::Value pick(std::initializer_list<Json::Value> values) {
    const uint8_t b = in_.next();
    const std::vector<Json::Value> v(values);
    return v[b % v.size()];
  }

  // An insert's or a replacement's block: an effect id (or a wrong one), then a byte of flags.
  Json::Value info() {
    // Both bytes are read before any branch. With twelve ids, b modulo 15 gives a listed id for 0
    // to 11, an unknown one for 12, an empty one for 13 and a number for 14. Flags from 0xf0 up
    // replace the whole object by a value of another type.
    const uint8_t b = in_.next();
    const uint8_t flags = in_.next();
    if (flags >= 0xf0) return pick({Json::Value("x"), Json::Value(Json::arrayValue), Json::Value(5)});
    Json::Value i(Json::objectValue);
    const size_t k = b % (ids_.size() + 3);
    if (k < ids_.size()) i["descriptor"] = ids_[k];
    else if (k == ids_.size()) i["descriptor"] = "No.Such";
    else if (k == ids_.size() + 1) i["descriptor"] = "";
    else i["descriptor"] = 5;
    if (flags & 1) i["ampId"] = (flags & 2) ? Json::Value(3) : Json::Value("ZA2.BlackFace");
    if (flags & 4) i["pedalId"] = "P1";
    return i;
  }

  // A null result means that the member is left out: paramsOf() does not set it. That is how the
  // lists with an empty Json::Value test a missing member, and what happens to a key this function
  // does not know.
  Json::Value value(const std::string& key) {
    if (key == "index" || key == "fxIndex" || key == "headIndex" || key == "cabIndex" || key == "ampHeadIndex" ||
        key == "ampCabIndex")
      return position();
    if (key == "info") return info();
    if (key == "id")
      return pick({0, 1, "3", "x", -1, 997, "99999999999", 1.5, Json::Value(Json::objectValue), 1e10});
    // 1e30 still fits a float, while 1e300 is a finite double beyond the range of a float. NaN is
    // there because it passes range checks written as plain comparisons.
    if (key == "value" )
      return pick({0.0, 0.5, 1.0, -1.0, 1e30, 1e300, "x", std::nan(""), Json::Value(true), 0.125});
    if (key == "index:int") return pick({0, 1, -1, 5, "x"});
    if (key == "slotIndex") return pick({0, 1, 2, 3, 4, -1, "x", 1e12});
    if (key == "name") return pick({"A", "", "../x", 5, "Verse"});
    if (key == "type") return pick({0, 1, 2, -1, 2147483648.0, "t"});
    if (key == "selected_path") return pick({0, 1, -1, 2, "x", Json::Value()});
    if (key == "channel") return pick({0, 1, 2, -1, 1.5});
    if (key == "enable" || key == "enabled" || key == "active" || key == "link" || key == "isFavorite")
      return pick({true, false, "x", 1, Json::Value()});
    if (key == "dspId" || key == "dspID") {
      const uint8_t b = in_.next();
      // With twelve ids, bytes 0 to 95 name a listed effect; the rest spend a second byte on a
      // wrong id or one shaped like a path.
      if (b < ids_.size() * 8) return ids_[b % ids_.size()];
      return pick({"../ZA2.Drive", "", ".", "a/b", 5, "No.Such"});
    }
    if (key == "ModulePresetName" || key == "NewName" || key == "oldModulePresetName" || key == "newModulePresetName")
      return pick({"Clean", "Clean", "Lead", "Bad", "P1", "P2", "../Clean", "", ".", "a/b", 5, "Clean.json", ".."});
    if (key == "productName") return pick({"ZEMA_FX_2", "ZEMA_PEDAL", "", "New", 5});
    if (key == "category") return pick({"Drive", "Distortion", "", 5});
    if (key == "from" || key == "to") return pick({"CAB_2", "", "x", 1});
    if (key == "blockId") return pick({"b0", "", 7});
    if (key == "paramIndex" || key == "pid") return pick({0, 1, -1, 1.5, "x"});
    if (key == "cabType") return pick({"CAB_2", "", 3});
    if (key == "promiseId") return pick({"p1", "p'2", 5});
    return Json::Value();
  }

  // Builds zero to three actions. Each position is picked from the rig as it is before the command
  // runs, so a later action in the list may point at a block that an earlier one has moved.
  Json::Value moveList() {
    Json::Value list(Json::arrayValue);
    const int n = in_.next() % 4;
    for (int i = 0; i < n; ++i) {
      Json::Value a(Json::objectValue);
      switch (in_.next() % 6) {
      case 0:
      case 1:
        a["action"] = "SIG_PATH_ACTIONS/MOVE_FX";
        a["fromIndex"] = position();
        a["toIndex"] = position();
        break;
      case 2: {
        a = position();
        // position() can answer a string, and jsoncpp does not allow a member to be set on one.
        if (!a.isObject()) a = Json::Value(Json::objectValue);
        a["action"] = "SIG_PATH_ACTIONS/SPLIT_GROUP";
        if (in_.next() & 1) a["splitIndex"] = pick({0, 1, 2, -1, 1.5});
        else a["targetChannel"] = pick({0, 1, 2, -1});
        break;
      }
      case 3:
        a["action"] = "SIG_PATH_ACTIONS/TURN_ON_FX";
        a["index"] = position();
        break;
      case 4:
        a["action"] = "SIG_PATH_ACTIONS/TURN_OFF_FX";
        a["index"] = position();
        break;
      default:
        a["action"] = pick({"SIG_PATH_ACTIONS/OTHER", 5});
        break;
      }
      list.append(a);
    }
    return list;
  }

  Json::Value paramsOf(const std::string& name) {
    if (name == "RepositionItem") return moveList();
    if (name == "GetFxPanelData") return pick({"ZA2.Drive", "../x", "", 5});
    Json::Value p(Json::objectValue);
    auto it = membersOf().find(name);
    if (it == membersOf().end()) return Json::Value();
    for (const auto& key : it->second) {
      if (key == "@pos") {
        // The position's own members go directly into the parameters; one that is not an object
        // adds nothing.
        const Json::Value pos = position();
        if (pos.isObject())
          for (const auto& k : pos.getMemberNames()) p[k] = pos[k];
        continue;
      }
      Json::Value v = value(key);
      if (!v.isNull()) p[key == "index:int" ? "index" : key] = v;
    }
    return p;
  }

  // Returns the last counts script the page was sent, or an empty string if there was none.
  // Earlier ones from the same command may hold interim counts.
  std::string lastCounts() {
    std::string last;
    for (const auto& script : r_.view.taken())
      if (script.rfind("Native.onNativeNotify('RuvoSigPath.CanUndoRedo',", 0) == 0) last = script;
    return last;
  }

  // Whether a position, read as the commands read it, names a block of the rig (atEnd: or the
  // place after a channel's last one).
  bool addresses(const Json::Value& pos, bool atEnd) {
    // A missing or null channel or index reads as 0, while one of the wrong type makes the
    // position invalid. A group of the wrong type falls back to 0. In a channel of three blocks,
    // index 3 passes only with atEnd.
    if (!pos.isObject()) return false;
    auto member = [&](const char* k) -> std::optional<int> {
      const Json::Value& v = pos[k];
      if (v.isNull()) return 0;
      if (v.isInt()) return v.asInt();
      return std::nullopt;
    };
    const int g = pos["group"].isInt() ? pos["group"].asInt() : 0;
    const auto c = member("channel"), i = member("index");
    const auto& groups = r_.path.groups;
    if (!c || !i || g < 0 || size_t(g) >= groups.size() || *c < 0 || *c > 1) return false;
    if (size_t(*c) >= groups[size_t(g)].size() || *i < 0) return false;
    const size_t n = groups[size_t(g)][size_t(*c)].size();
    return atEnd ? size_t(*i) <= n : size_t(*i) < n;
  }

  // A structural edit whose positions name no block: stale, one past the end, or broken.
  bool misplaced(const std::string& name, const Json::Value& p) {
    // An insert may also go after the last block; the two-position commands need both to name a
    // block. False for other commands means that no claim is made, not that their positions are
    // good.
    if (name == "InsertFx") return !addresses(p["index"], true);
    if (name == "RemoveFx" || name == "ReplaceFx") return !addresses(p["index"], false);
    if (name == "ReplaceAmp") return !addresses(p["ampHeadIndex"], false) || !addresses(p["ampCabIndex"], false);
    if (name == "WillChangeAmpCab") return !addresses(p["headIndex"], false) || !addresses(p["cabIndex"], false);
    return false;
  }

  // ---- one step ----

  void step() {
    // Bytes below 0x60 index kEdits, those below 0xf8 the full catalogue, and the last eight
    // switch the rig's failures. For example 0x5f is 95, and 95 modulo 18 is 5, which is
    // RepositionItem.
    const uint8_t b = in_.next();
    std::string name;
    if (b < 0x60) name = kEdits[b % kEdits.size()];
    else if (b < 0xf8) name = H::commandList()[b % H::commandList().size()];
    else {
      // The rig's own failures: a refused load and an amp from a newer version.
      if (b & 1) r_.path.refuseLoads = !r_.path.refuseLoads;
      else r_.path.throwOnReplaceAmp = r_.path.throwOnReplaceAmp < 0 ? int(b & 2) / 2 : -1;
      return;
    }
    const Json::Value params = paramsOf(name);
    // Judged before the command runs, because addresses() looks at the rig's current groups and
    // the command may change them.
    const bool refused = misplaced(name, params);
    const std::string before = current_;
    const auto filesBefore = files(r_.root.root);
    // Held by value: these must keep the stacks as they were, to be compared with undo1 and redo1
    // after the command.
    const auto undo0 = r_.manager.undoStack();
    const auto redo0 = r_.manager.redoStack();

    // The result is dropped so that lastCounts() looks at the scripts of this command and not at
    // older ones.
    r_.view.taken();
    const Json::Value result = r_.run(name, params);
    // Must come before the document and files are read below, so that a worker started by this
    // command is not still running while they are compared.
    r_.handler.joinIconWorkers();
    if (trace())
      std::fprintf(stderr, "%s %s -> %s  [undo %d redo %d]\n", name.c_str(), compact(params).c_str(),
                   compact(result).c_str(), r_.manager.undoCount(), r_.manager.redoCount());

    const std::string after = current_ = doc();
    if (after != before) checkDocument(after);  // an unchanged one was checked already
    const bool failed = answersFailure(name, result);
    if (failed && after != before) ovfuzz::finding("a command that answered failure changed the document");
    if (failed && files(r_.root.root) != filesBefore) ovfuzz::finding("a command that answered failure changed files");
    if (isQuery(name) && after != before) ovfuzz::finding("a query changed the document");
    if (refused && after != before) ovfuzz::finding("an edit at a position without a block changed the document");

    const auto& undo1 = r_.manager.undoStack();
    const auto& redo1 = r_.manager.redoStack();
    if (undo1.size() > 11) ovfuzz::finding("the history holds more than eleven entries");
    // Whenever the history moves, the page hears the counts as they are now.
    const bool moved = undo1 != undo0 || redo1 != redo0;
    if (moved && lastCounts() != r_.manager.countsScript()) ovfuzz::finding("the page was not told the history's counts");
    if (name == "Undo" || name == "Redo") {
      const bool isUndo = name == "Undo";
      auto& from = isUndo ? undo_ : redo_;
      auto& to = isUndo ? redo_ : undo_;
      const size_t fromSize = isUndo ? undo0.size() : redo0.size();
      // An answer of true with nothing to take goes to the other branch, where the stacks must be
      // unchanged. fromSize above 0 also guards from.back(), as the mirror has the same length as
      // the manager's stack.
      if (result == Json::Value(true) && fromSize > 0) {
        if ((isUndo ? undo1.size() : redo1.size()) != fromSize - 1) ovfuzz::finding("an undo or redo did not take an entry");
        const Entry e = from.back();
        from.pop_back();
        // An undo has to bring back the document before the edit, a redo the one after it. When
        // the latter is unknown the redo is expected to leave the document alone.
        const std::string& want = isUndo ? e.before : e.after;
        if (!want.empty() && after != want) ovfuzz::finding("an undo or redo did not load its entry's document");
        if (want.empty() && after != before) ovfuzz::finding("an entry without a document changed it");
        to.push_back(e);
      } else if (undo1 != undo0 || redo1 != redo0) {
        ovfuzz::finding("an undo or redo that moved nothing changed the history");
      }
      return;
    }
    // A new entry is recognized by a different newest element and not by a larger size: a full
    // history drops its oldest entry, so its size stays at eleven.
    if (!undo1.empty() && (undo0.empty() || undo1.back() != undo0.back())) {
      if (refused) ovfuzz::finding("an edit at a position without a block made an entry");
      if (!redo1.empty()) ovfuzz::finding("a new entry kept the redo history");
      redo_.clear();
      undo_.push_back(Entry{before, name == "WillChangeAmpCab" ? std::string() : after, name});
      // Follows the manager in dropping the oldest entries. With eleven held, a new one makes the
      // mirror twelve long, the first is erased and dropped_ is set, since undoing everything can
      // then no longer reach the first document.
      while (undo_.size() > undo1.size()) {
        undo_.erase(undo_.begin());
        dropped_ = true;
      }
      // The mirror grew by exactly one, so if it is still shorter than the manager's stack, the
      // command added several entries.
      if (undo_.size() != undo1.size()) ovfuzz::finding("the history grew by more than one entry");
      if (undo1.back()->before() != before) ovfuzz::finding("an entry does not keep the document before its edit");
      return;
    }
    if (undo1 != undo0 || redo1 != redo0) ovfuzz::finding("a command that made no entry changed the history");
    // The document changed without an entry, so unwinding cannot be expected to return to the
    // first document or arrive at the last one.
    if (after != before) unrecorded_ = true;
    // The amp and cab change is recorded by one command and finished by another, so the document
    // after it becomes known here. From now on a redo of that entry is checked against it.
    if (name == "NotifyAmpCabChanged" && !undo_.empty() && undo_.back().name == "WillChangeAmpCab")
      undo_.back().after = after;
  }

  // Every entry undone, then redone: each loads its document.
  void unwind() {
    // Failures switched on by earlier steps must be cleared first, or a refused load would make a
    // correct undo answer false.
    r_.path.refuseLoads = false;
    r_.path.throwOnReplaceAmp = -1;
    const std::string last = doc();
    const bool whole = !unrecorded_ && !dropped_;
    // If undone entries are still waiting, redoing everything goes past the current document, and
    // the final comparison with last would not hold.
    const bool atNewest = redo_.empty();
    // Taken now because the loop below empties undo_. It stays empty when there is no entry or the
    // newest has no known result, and the final comparison is then skipped.
    std::string newestAfter = undo_.empty() ? std::string() : undo_.back().after;
    while (!undo_.empty()) {
      const Entry e = undo_.back();
      undo_.pop_back();
      if (r_.run("Undo") != Json::Value(true)) ovfuzz::finding("an undo of a loadable document answered false");
      if (doc() != e.before) ovfuzz::finding("undoing back did not load an entry's document");
      // Entries pile up in redo_ on top of those already undone earlier, so the second loop
      // replays them from the oldest to the newest.
      redo_.push_back(e);
    }
    if (r_.manager.undoCount() != 0) ovfuzz::finding("entries are left after undoing all");
    if (whole && doc() != first_) ovfuzz::finding("undoing every edit did not give the first document");
    while (!redo_.empty()) {
      const Entry e = redo_.back();
      redo_.pop_back();
      const std::string before = doc();
      if (r_.run("Redo") != Json::Value(true)) ovfuzz::finding("a redo of a loadable document answered false");
      // Without a known result the redo must leave the document as it was just before.
      if (doc() != (e.after.empty() ? before : e.after)) ovfuzz::finding("redoing did not load an entry's document");
    }
    if (whole && atNewest && !newestAfter.empty() && doc() != last) ovfuzz::finding("redoing every edit did not give the last document");
  }

  Bytes& in_;
  Rig r_;
  const std::vector<std::string> ids_ = effectIds();
  // Starts at the first place of the first channel, so an earlier step's position can be asked for
  // before any has been picked.
  Json::Value last_ = commandstest::at(0, 0, 0);
  std::string first_, current_;
  std::vector<Entry> undo_, redo_;
  // Either flag turns off the end-to-end checks in unwind(); the checks of single entries still
  // run.
  bool unrecorded_ = false, dropped_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    gDebugOutputManager.mask = 0;  // a run makes millions of log lines
    return true;
  }();
  (void)quiet;
  // Declared before the sequence, which keeps a reference to it. The sequence and its rig are
  // built anew for each input, so no document or history carries over to the next.
  Bytes in(data, size);
  Sequence s(in);
  s.setUp();
  s.run();
  return 0;
}

// As command bytes these are Undo (0x08 and 0x09), Redo (0x0a), RepositionItem (0x5f) and
// ToggleDualPath (0x06); 0xf8 switches the amp failure, 0xf9 and 0xff the refused loads. They
// depend on the order and length of kEdits, so check them when that list changes.
OV_FUZZ_MAIN("command_seq_fuzz", (ovfuzz::Tokens{"\x08", "\x09", "\x0a", "\x5f", "\xf8", "\xf9", "\xff", "\x06"}))
