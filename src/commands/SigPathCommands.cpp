/*
 * Carries out the undoable edits on the live signal path. The path is fetched from m_model on each
 * run, and positions are read from m_context.params; an edit that lacks its path or a needed
 * position leaves the path as it is. New blocks go in through NewFx, whose boolean argument is
 * false for an insertion and true for a replacement. Insertion and clearing then write default
 * parameters, which has to follow NewFx because those writes address the block by its position.
 */
#include "commands/SigPathCommands.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "commands/CommandParams.h"
#include "commands/HostReport.h"
#include "commands/SigPathModel.h"
#include "engine/FxDescriptor.h"
#include "platform/paths/Paths.h"
#include "sigpath/IRuvoSigPath.h"

#include <mutex>

namespace ov::commands {
namespace {

struct NewFxInfo {
  std::string descriptor, ampId, pedalId;
};

// "info" with "descriptor", "ampId", "pedalId" as text (missing reads ""); the handler has
// checked the types before the command was made.
NewFxInfo infoOf(const Json::Value& params) {
  const Json::Value& info = field(params, "info");
  return NewFxInfo{lenientText(field(info, "descriptor")).value_or(""), lenientText(field(info, "ampId")).value_or(""),
                   lenientText(field(info, "pedalId")).value_or("")};
}

}  // namespace

// An id without noted values leaves the block's parameters as they are.
void resetToDefaultParameters(ISigPathModel& model, const ov::FxIndex& at, const std::string& id) {
  auto* path = model.sigPath();
  if (!path) return;
  std::vector<double> values;
  {
    // The values are copied while the pool is locked, and the lock is released at the end of this
    // scope, so the parameter writes below run without holding it.
    std::lock_guard<CppLock> g(FxPool::sharedInstance().lock);
    auto& map = defaultParamMap();
    auto it = map.find(id);
    if (it == map.end()) return;
    values = it->second;
  }
  OVLOG(OV_LOG_INF, "load default value.");
  // The place in the list is the parameter number: values of 0.5 and 0.2 go to parameters 0 and 1.
  for (size_t i = 0; i < values.size(); ++i) path->SetFxParameter(at, static_cast<int>(i), static_cast<float>(values[i]));
}

void InsertFxCommand::executeNativeCmd() {
  auto* path = m_model ? m_model->sigPath() : nullptr;
  auto at = fxIndexAt(m_context.params, "index");
  if (!path || !at) return;
  const NewFxInfo info = infoOf(m_context.params);
  path->NewFx(*at, info.descriptor, info.ampId, info.pedalId, false, ProductHelper::getUUID());
  resetToDefaultParameters(*m_model, *at, info.descriptor);
}

void RemoveFxCommand::executeNativeCmd() {
  auto* path = m_model ? m_model->sigPath() : nullptr;
  auto at = fxIndexAt(m_context.params, "index");
  if (!path || !at) return;
  path->Remove(*at);
}

// Does not call resetToDefaultParameters, unlike an insertion. The result becomes true only after
// NewFx has run; an early return leaves it unset.
void ReplaceFxCommand::executeNativeCmd() {
  auto* path = m_model ? m_model->sigPath() : nullptr;
  auto at = fxIndexAt(m_context.params, "index");
  if (!path || !at) return;
  const NewFxInfo info = infoOf(m_context.params);
  path->NewFx(*at, info.descriptor, info.ampId, info.pedalId, true, ProductHelper::getUUID());
  if (m_context.result) *m_context.result = true;
}

void ReplaceAmpCommand::executeNativeCmd() {
  OVLOG(OV_LOG_LOG, "param = %s", m_context.params.toStyledString().c_str());
  auto* path = m_model ? m_model->sigPath() : nullptr;
  auto head = fxIndexAt(m_context.params, "ampHeadIndex");
  auto cab = fxIndexAt(m_context.params, "ampCabIndex");
  // Head and cab are replaced in a single call with one new UUID, and only when both positions
  // could be read.
  if (path && head && cab) path->ReplaceAmp(*head, *cab, field(m_context.params, "info"), ProductHelper::getUUID());
  if (m_context.result) *m_context.result = true;
}

void RepositionItemCommand::executeNativeCmd() {
  auto* path = m_model ? m_model->sigPath() : nullptr;
  if (!path) return;
  std::vector<const Json::Value*> actions;
  // These pointers refer to entries inside m_context.params, which must therefore stay unaltered
  // until the loop below has finished.
  ov::json::forEachEntry(m_context.params, [&](const Json::Value& a) { actions.push_back(&a); });
  for (const Json::Value* a : actions) {
    const std::string action = lenientText(field(*a, "action")).value_or("");
    if (action == "SIG_PATH_ACTIONS/MOVE_FX") {
      auto from = fxIndexAt(*a, "fromIndex");
      auto to = fxIndexAt(*a, "toIndex");
      if (from && to) path->ChangeFxPath(*from, *to);
    } else if (action == "SIG_PATH_ACTIONS/SPLIT_GROUP") {
      auto at = fxIndex(*a);
      if (!at) continue;
      // splitIndex takes precedence: targetChannel is read only when splitIndex is not an integer.
      if (auto split = integral(field(*a, "splitIndex"))) path->SplitMiddleFxOrMoveGroup(*at, *split);
      else if (auto target = integral(field(*a, "targetChannel"))) path->SplitDualPathOrMoveFxGroup(*at, *target);
    } else if (action == "SIG_PATH_ACTIONS/TURN_ON_FX" || action == "SIG_PATH_ACTIONS/TURN_OFF_FX") {
      auto at = fxIndexAt(*a, "index");
      if (!at) continue;
      const bool on = action == "SIG_PATH_ACTIONS/TURN_ON_FX";
      if (on) path->ActivateFx(*at);
      else path->DeactivateFx(*at);
      // Power can be automated like a parameter. If a slot is found for it, the host is told the
      // new state as 1.0 or 0.0.
      const int slot = path->GetAutomationIfFound(*at, kPowerParameter);
      if (slot >= 0) reportToHost(m_context.processor, slot, on ? 1.0f : 0.0f);
    }
  }
  // Runs once after the whole list, even if no action matched.
  path->ClearAndMergeGroup();
}

void ToggleDualPathCommand::executeNativeCmd() {
  auto* path = m_model ? m_model->sigPath() : nullptr;
  if (!path) return;
  const Json::Value& level = field(m_context.params, "selected_path");
  // A missing or non-integer level becomes -1, and so does one outside -1 to 1, such as 2. Thus
  // only -1, 0 or 1 is ever cast to the enum.
  int l = level.isNull() ? -1 : integral(level).value_or(-1);
  if (l < -1 || l > 1) l = -1;
  path->ToggleDualPath(static_cast<ov::zema::DUAL_SIGPATH_LEVEL>(l));
}

// Rebuilds the path as noise gate, amp head and cab at positions 0, 1 and 2. Dual path is switched
// off first, since the steps below count and address only path 0.
void ClearSigpathCommand::executeNativeCmd() {
  auto* path = m_model ? m_model->sigPath() : nullptr;
  if (!path) return;
  if (path->IsDualPath()) path->ToggleDualPath(ov::zema::DualPathNone);
  const ov::FxIndex first{0, 0, 0}, second{0, 0, 1}, third{0, 0, 2};
  auto count = [&] { return path->GetFxSize(0, 0); };
  // Each loop ends: a removal that changes nothing stops it.
  for (int n = count(); n > 0 && !path->IsAmpPreset(first); n = count()) {
    path->Remove(first);
    if (count() >= n) break;
  }
  // Keeps position 0 and removes what follows it until position 1 holds an amp preset or a single
  // block remains.
  for (int n = count(); n > 1 && !path->IsAmpPreset(second); n = count()) {
    path->Remove(second);
    if (count() >= n) break;
  }
  // Trims the tail to two presets: a count of 5 takes three removals at position 2, passing
  // through 4 and 3.
  for (int n = path->SigpathPresetCount(0); n >= 3; n = path->SigpathPresetCount(0)) {
    path->Remove(third);
    if (path->SigpathPresetCount(0) >= n) break;
  }
  path->NewFx(first, "ZA2.NoiseGate", "", "", false, ProductHelper::getUUID());
  resetToDefaultParameters(*m_model, first, "ZA2.NoiseGate");
  // Head and cab receive the same UUID, while the gate has its own.
  const std::string ampUuid = ProductHelper::getUUID();
  path->NewFx(second, "PackAmpHead", "ZA2.BlackFace", "", true, ampUuid);

  Json::Value cabs;
  const std::string file =
      ProductHelper::pathConcatV2(ov::platform::bundleResourcesDir(), {"HTML", "Config", "ExpansionCabDefault.json"});
  ProductHelper::readJsonFile(file, cabs);
  // Points into cabs, so cabs must outlive it. It stays null when the file gives no array or no
  // matching dspId; the first match wins.
  const Json::Value* entry = nullptr;
  if (cabs.isArray())
    for (const auto& e : cabs)
      if (lenientText(field(e, "dspId")).value_or("") == "ZA2.BlackFace") {
        entry = &e;
        break;
      }
  const std::string cabId = entry ? lenientText(field(*entry, "cabId")).value_or("") : std::string();
  // The cab is placed even without an entry, but then with an empty cabId and no parameter writes.
  path->NewFx(third, "PackAmpCab", cabId, "", true, ampUuid);
  if (entry) {
    const Json::Value& params = field(*entry, "param");
    // The array index is the parameter number, so an entry without a usable value is skipped
    // without shifting the later ones.
    if (params.isArray())
      for (Json::ArrayIndex i = 0; i < params.size(); ++i)
        if (auto v = finiteFloat(field(params[i], "value"))) path->SetFxParameter(third, static_cast<int>(i), *v);
  }
  // Scene state is renewed last, once the new blocks and their parameters are in place.
  path->RenewSceneBaseSlot();
  path->ClearAllScene();
}

// Takes the stored text as the earlier state instead of serializing the path, which may already
// have changed.
void ApplyCurrentSigpathCommand::preExecute() { m_before = m_model ? m_model->currentSigpath() : std::string(); }

// Head and cab are handled independently, so one readable index is enough to mark that block.
void WillChangeAmpCabCommand::executeNativeCmd() {
  auto* path = m_model ? m_model->sigPath() : nullptr;
  if (!path) return;
  if (auto head = fxIndexAt(m_context.params, "headIndex")) path->WillChangeAmpCab(*head);
  if (auto cab = fxIndexAt(m_context.params, "cabIndex")) path->WillChangeAmpCab(*cab);
}

}  // namespace ov::commands
