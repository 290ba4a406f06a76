/*
 * Stands in for the live signal path by keeping blocks in nested vectors, addressed as group,
 * channel and index. An override finds its target through at() or channel(), which give null for a
 * position outside the vectors, edits it and reports through changed(), which raises the count and
 * extends the log that tests compare. document() writes the path as JSON, and loadPresetFromString
 * reads that same form back. The mutex is recursive because a locked method may call another that
 * locks, as ChangeFxPath does with Remove.
 */
#pragma once
// A small live signal path for the command tests: groups of blocks with parameters, a dual path
// flag, scenes, automation bindings, and a count of every change, so that a test can tell that
// a command changed nothing. Its documents are its own JSON; a load can be made to fail.
#include <json/json.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "support/NullSigPath.h"

namespace commandstest {

// The uuid and the link flag are not part of document(), so a block that has been through a load
// comes back with an empty uuid and unlinked.
struct Block {
  std::string descriptor, ampId, uuid, modulePresetName;
  bool active = true;
  bool linked = false;
  std::map<int, float> params;
};

class FakeSigPath : public NullSigPath {
public:
  // Group 0 ("single") with one channel; a dual path adds a "dual" group 1 with two channels.
  std::vector<std::vector<std::vector<Block>>> groups{{{}}};
  bool dual = false;
  int sceneCount = 0;
  std::map<std::pair<std::string, int>, int> automation;  // (descriptor, parameter) -> slot
  std::map<int, int> mixerAutomation, splitterAutomation;  // parameter -> slot
  bool refuseLoads = false;
  // The test is for 0 or more, so code 0 can be thrown too and -1 means none.
  int throwOnReplaceAmp = -1;  // an amp-model failure code to throw
  std::atomic<int> changes{0};
  std::vector<std::string> calls;
  // Mutable, because the const document() locks it as well.
  mutable std::recursive_mutex mutex;

  // Appends to the first channel without calling changed(), so setting up a test leaves count and
  // log empty. Parameter 0 starts at 0.5, while NewFx uses 0.25, which tells the two kinds of
  // block apart.
  void add(const std::string& descriptor, bool active = true) {
    Block b;
    b.descriptor = descriptor;
    b.active = active;
    b.params[0] = 0.5f;
    groups[0][0].push_back(b);
  }
  // The pointer goes into a vector, so inserting, removing or loading can invalidate it; use it
  // before the path changes shape.
  Block* at(const FxIndex& i) {
    if (i.group < 0 || size_t(i.group) >= groups.size()) return nullptr;
    auto& g = groups[size_t(i.group)];
    if (i.channel < 0 || size_t(i.channel) >= g.size()) return nullptr;
    auto& c = g[size_t(i.channel)];
    if (i.index < 0 || size_t(i.index) >= c.size()) return nullptr;
    return &c[size_t(i.index)];
  }
  void changed(const std::string& what) {
    ++changes;
    calls.push_back(what);
  }

  Json::Value document() const {
    std::lock_guard<std::recursive_mutex> g(mutex);
    Json::Value doc(Json::objectValue);
    doc["dual"] = dual;
    doc["scenes"] = sceneCount;
    Json::Value gs(Json::arrayValue);
    for (const auto& grp : groups) {
      Json::Value chs(Json::arrayValue);
      for (const auto& ch : grp) {
        Json::Value bs(Json::arrayValue);
        for (const auto& b : ch) {
          Json::Value j(Json::objectValue);
          j["descriptor"] = b.descriptor;
          j["ampId"] = b.ampId;
          j["active"] = b.active;
          j["name"] = b.modulePresetName;
          // Member names in JSON are text, so parameter 3 is stored under "3" and turned back with
          // stoi on loading.
          for (const auto& [k, v] : b.params) j["params"][std::to_string(k)] = v;
          bs.append(j);
        }
        chs.append(bs);
      }
      gs.append(chs);
    }
    doc["groups"] = gs;
    Json::Value out(Json::objectValue);
    out["sigPath"] = doc;
    out["version"] = "1.8";
    return out;
  }

  bool loadPresetFromString(const std::string& text, float& bpm) override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    Json::Value v;
    Json::Reader r;
    // The checks come before groups is cleared, so a refused load leaves the path, the count and
    // the log as they were.
    if (refuseLoads || !r.parse(text, v) || !v["sigPath"].isObject()) return false;
    const Json::Value& d = v["sigPath"];
    groups.clear();
    for (const auto& grp : d["groups"]) {
      std::vector<std::vector<Block>> chs;
      for (const auto& ch : grp) {
        std::vector<Block> bs;
        for (const auto& j : ch) {
          Block b;
          b.descriptor = j["descriptor"].asString();
          b.ampId = j["ampId"].asString();
          b.active = j["active"].asBool();
          b.modulePresetName = j["name"].asString();
          for (const auto& k : j["params"].getMemberNames()) b.params[std::stoi(k)] = j["params"][k].asFloat();
          bs.push_back(b);
        }
        chs.push_back(bs);
      }
      groups.push_back(chs);
    }
    dual = d["dual"].asBool();
    sceneCount = d["scenes"].asInt();
    // The document holds no tempo, so a successful load reports 120 each time.
    bpm = 120.f;
    changed("load");
    return true;
  }
  std::string SerializeToString(const std::string&, const std::string&, float) const override {
    return document().toStyledString();
  }
  Json::Value SerializeRuvoSigPathToJson() override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    Json::Value fxs(Json::arrayValue);
    for (size_t gi = 0; gi < groups.size(); ++gi) {
      Json::Value grp(Json::objectValue);
      // The number of channels decides, not the dual flag. A single group has its blocks directly
      // in "Fxs"; a dual one has two lists there, one for each channel.
      const bool isDual = groups[gi].size() == 2;
      grp["purpose"] = isDual ? "dual" : "single";
      auto list = [](const std::vector<Block>& ch) {
        Json::Value a(Json::arrayValue);
        for (const auto& b : ch) {
          Json::Value j(Json::objectValue);
          j["descriptor"] = b.descriptor;
          j["active"] = b.active;
          a.append(j);
        }
        return a;
      };
      if (isDual) {
        grp["Fxs"].append(list(groups[gi][0]));
        grp["Fxs"].append(list(groups[gi][1]));
      } else {
        grp["Fxs"] = list(groups[gi][0]);
      }
      fxs.append(grp);
    }
    Json::Value out(Json::objectValue);
    out["iTonesPreset"]["Fxs"] = fxs;
    return out;
  }
  Json::Value SerializeApToJson(const FxIndex& i) override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    Json::Value out;
    Block* b = at(i);
    // No block, no "Fx" member: the caller gets a null value.
    if (!b) return out;
    Json::Value& fx = out["Fx"];
    fx["descriptor"] = b->descriptor;
    fx["uniqueid"] = b->uuid;
    fx["ModulePresetName"] = b->modulePresetName;
    fx["displayName"] = "Shown " + b->descriptor;
    for (const auto& [k, v] : b->params) {
      Json::Value p(Json::objectValue);
      p["index"] = k;
      p["value"] = static_cast<double>(v);
      fx["Parameters"].append(p);
    }
    return out;
  }
  int GetGroupSize() override { return static_cast<int>(groups.size()); }
  int GetFxSize(int group, int channel) override {
    // An unknown group gives -1, but an unknown channel in a known group gives 0, like an empty
    // one.
    if (group < 0 || size_t(group) >= groups.size()) return -1;
    if (channel < 0 || size_t(channel) >= groups[size_t(group)].size()) return 0;
    return static_cast<int>(groups[size_t(group)][size_t(channel)].size());
  }
  // Counts in group 0 only and takes the path number as the channel.
  int SigpathPresetCount(int path) override { return GetFxSize(0, path); }
  bool IsAmpPreset(const FxIndex& i) override {
    Block* b = at(i);
    return b && (b->descriptor == "PackAmpHead" || b->descriptor == "PackAmpCab");
  }
  void NewFx(const FxIndex& i, const std::string& d, const std::string& amp, const std::string&, bool replace,
             std::string uuid) override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    auto* ch = channel(i);
    // An index equal to the size is allowed and appends. With two blocks, index 2 adds a third,
    // while 3 is ignored and not logged.
    if (!ch || i.index < 0 || size_t(i.index) > ch->size()) return;
    Block b;
    b.descriptor = d;
    b.ampId = amp;
    b.uuid = uuid;
    b.params[0] = 0.25f;
    if (replace && size_t(i.index) < ch->size()) {
      // A replacement keeps the power state of the block it displaces; an inserted block starts
      // active.
      b.active = (*ch)[size_t(i.index)].active;
      (*ch)[size_t(i.index)] = b;
    } else {
      ch->insert(ch->begin() + i.index, b);
    }
    changed("NewFx " + d);
  }
  void Remove(const FxIndex& i) override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    auto* ch = channel(i);
    if (!ch || i.index < 0 || size_t(i.index) >= ch->size()) return;
    ch->erase(ch->begin() + i.index);
    changed("Remove");
  }
  void ReplaceAmp(const FxIndex& head, const FxIndex&, const Json::Value& info, const std::string&) override {
    // Thrown before anything is touched, so a failing replacement changes and logs nothing.
    if (throwOnReplaceAmp >= 0) throw static_cast<ov::commands::AmpModelExceptionType>(throwOnReplaceAmp);
    if (Block* b = at(head)) b->ampId = info["ampId"].asString();
    changed("ReplaceAmp");
  }
  bool IsDualPath() const override { return dual; }
  void ToggleDualPath(DUAL_SIGPATH_LEVEL level) override {
    dual = !dual;
    // Switching on adds a group with two empty channels. Switching off drops the last group
    // together with its blocks, but group 0 stays.
    if (dual) groups.push_back({{}, {}});
    else if (groups.size() > 1) groups.pop_back();
    changed("ToggleDualPath " + std::to_string(int(level)));
  }
  bool ActivateFx(const FxIndex& i) override { return power(i, true); }
  bool DeactivateFx(const FxIndex& i) override { return power(i, false); }
  bool SetSelected(const FxIndex&) override {
    changed("SetSelected");
    return true;
  }
  void SelectChannel(int c) override { changed("SelectChannel " + std::to_string(c)); }
  void SetFxParameter(const FxIndex& i, int p, float v) override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    if (Block* b = at(i)) {
      b->params[p] = v;
      changed("SetFxParameter");
    }
  }
  float GetFxParameter(const FxIndex& i, int p) override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    Block* b = at(i);
    // Asks count first, because operator[] on the map would create the missing parameter.
    return b && b->params.count(p) ? b->params[p] : 0.f;
  }
  std::string GetFxParameterText(const FxIndex& i, int p) override { return at(i) ? "p" + std::to_string(p) : ""; }
  float GetFxRealtimeData(const FxIndex& i, int id) override { return at(i) ? 0.75f : 0.f; }
  std::string GetObjType(const FxIndex& i) override { return at(i) ? "Fx" : ""; }
  int GetAutomationIfFound(const FxIndex& i, int p) override {
    Block* b = at(i);
    if (!b) return -1;
    // Bindings go by descriptor and not by position, so two blocks of the same kind share a slot.
    auto it = automation.find({b->descriptor, p});
    return it == automation.end() ? -1 : it->second;
  }
  // The slot is written only if the parameter is bound; otherwise the caller's value stays, so it
  // should be set beforehand. The parameter value itself is not stored. The splitter works the
  // same way.
  void SetMixerParams(int id, float, int& a) override {
    changed("SetMixerParams");
    auto it = mixerAutomation.find(id);
    if (it != mixerAutomation.end()) a = it->second;
  }
  void SetSplitterParams(int id, float, int& a) override {
    changed("SetSplitterParams");
    auto it = splitterAutomation.find(id);
    if (it != splitterAutomation.end()) a = it->second;
  }
  // The scene variants ignore slot and position and log the same text as the plain calls.
  void SetSplitterParamsForScene(int slot, const FxIndex&, int id, float v, int& a) override { SetSplitterParams(id, v, a); }
  void SetMixerParamsForScene(int slot, const FxIndex&, int id, float v, int& a) override { SetMixerParams(id, v, a); }
  void ClearAndMergeGroup() override { changed("ClearAndMergeGroup"); }
  void ChangeFxPath(const FxIndex& from, const FxIndex& to) override {
    std::lock_guard<std::recursive_mutex> g(mutex);
    Block* b = at(from);
    auto* ch = channel(to);
    if (!b || !ch) return;
    // Copied before Remove erases the original and leaves b invalid. The target index counts after
    // the removal: moving block 0 of A, B to index 1 leaves B alone, then puts A behind it, giving
    // B, A. The log shows "Remove" and then "ChangeFxPath", so one move counts as two changes.
    Block copy = *b;
    Remove(from);
    if (size_t(to.index) <= ch->size()) ch->insert(ch->begin() + to.index, copy);
    changed("ChangeFxPath");
  }
  // Only recorded: the groups stay as they are, and the answer is true for any position.
  bool SplitMiddleFxOrMoveGroup(const FxIndex&, int) override {
    changed("Split");
    return true;
  }
  bool SwitchGlobalSettings(int type) override {
    changed("SwitchGlobalSettings");
    // Read back by GetCurrentGloableSettings, which reports the type chosen last.
    scenario = type;
    return true;
  }
  bool ToggleOutputSettingStatus(bool on) override {
    changed("ToggleOutputSettingStatus");
    outputOn = on;
    return true;
  }
  bool GetOutputSettingEnableStatus() const override { return outputOn; }
  bool SetGlobalEqParam(int index, float value) override {
    changed("SetGlobalEqParam");
    eq[index] = value;
    return true;
  }
  Json::Value GetOutputSettingScenarioStatusByType(int type) const override {
    Json::Value v(Json::objectValue);
    v["type"] = type;
    return v;
  }
  Json::Value GetCurrentGloableSettings() const override { return GetOutputSettingScenarioStatusByType(scenario); }
  void RenewSceneBaseSlot() override { changed("RenewSceneBaseSlot"); }
  void ClearAllScene() override {
    sceneCount = 0;
    changed("ClearAllScene");
  }
  int GetSceneCount() const override { return sceneCount; }
  // The same name for each slot; SetSceneName is logged but does not alter it.
  std::string GetSceneName(int slot) const override { return "Untitled"; }
  void SetSceneName(int, std::string) override { changed("SetSceneName"); }
  void SetFxModulePresetName(const FxIndex& i, std::string name) override {
    if (Block* b = at(i)) {
      b->modulePresetName = name;
      changed("SetFxModulePresetName");
    }
  }
  // Has its own counter, so the announcement does not count as a change of the path.
  void WillChangeAmpCab(const FxIndex&) override { ++willChange; }
  void SetAmpLinkStatus(const FxIndex& i, bool on) override {
    if (Block* b = at(i)) {
      b->linked = on;
      changed("SetAmpLinkStatus");
    }
  }
  int GetAmpLinkStatus(const FxIndex& i) override {
    Block* b = at(i);
    // Only an amp head has a link state; other blocks and empty positions give -1, a head gives 1
    // or 0.
    if (!b || b->descriptor != "PackAmpHead") return -1;
    return b->linked ? 1 : 0;
  }
  Json::Value SerializeAmpCabDataToJson(const FxIndex& i) override {
    Json::Value v(Json::objectValue);
    v["cab"] = at(i) ? at(i)->descriptor : "";
    return v;
  }

  int scenario = 0;
  bool outputOn = false;
  std::map<int, float> eq;
  int willChange = 0;

private:
  // Like at() but without checking the index, because inserting needs the channel even when the
  // index is one past its last block.
  std::vector<Block>* channel(const FxIndex& i) {
    if (i.group < 0 || size_t(i.group) >= groups.size()) return nullptr;
    auto& g = groups[size_t(i.group)];
    if (i.channel < 0 || size_t(i.channel) >= g.size()) return nullptr;
    return &g[size_t(i.channel)];
  }
  // Logs the call even if the block already had that state; only a missing block gives false and
  // no entry.
  bool power(const FxIndex& i, bool on) {
    Block* b = at(i);
    if (!b) return false;
    b->active = on;
    changed(on ? "ActivateFx" : "DeactivateFx");
    return true;
  }
};

}  // namespace commandstest
