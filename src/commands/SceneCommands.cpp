// Scenes: loading, editing, naming, counting and clearing the four scene slots.
#include <stdexcept>

#include "commands/CommandParams.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "commands/SigPathModel.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {
namespace {

// Valid slot numbers run from 0 to 3, so a slotIndex of 4 or -1 is turned away before the signal
// path sees it.
constexpr int kSceneSlots = 4;

// Gives no value when slotIndex cannot be read as an integer or lies outside 0 to 3. Callers must
// test the result before dereferencing it; most of them then do nothing.
std::optional<int> slotOf(const Json::Value& params) {
  auto slot = lenientInt(field(params, "slotIndex"));
  if (!slot || *slot < 0 || *slot >= kSceneSlots) return std::nullopt;
  return slot;
}

// One checked parameter write for a scene. sceneEdit builds it only when all four parts could be
// read, so its users need no further tests on them.
struct SceneEdit {
  int slot;
  ov::FxIndex at;
  int id;
  float value;
};

// Reads slotIndex, fxIndex, id and value as a unit: if one of them fails, there is no edit at all
// and the path stays unchanged. With needBlock set, the position must also pass addressesBlock on
// this path.
std::optional<SceneEdit> sceneEdit(ov::zema::IRuvoSigPath& path, const Json::Value& params, bool needBlock = true) {
  auto slot = slotOf(params);
  auto at = fxIndexAt(params, "fxIndex");
  auto id = decimalId(field(params, "id"));
  auto value = finiteFloat(field(params, "value"));
  if (!slot || !at || !id || !value) return std::nullopt;
  if (needBlock && !addressesBlock(path, *at)) return std::nullopt;
  return SceneEdit{*slot, *at, *id, *value};
}

}  // namespace

void RuvoSigPathNativeCommandHandler::CollapseSceneSlot(NativeContext&) {
  if (auto* p = path()) p->CollapseSceneSlot();
}

void RuvoSigPathNativeCommandHandler::ExpandSceneSlot(NativeContext&) {
  if (auto* p = path()) p->ExpandSceneSlot();
}

void RuvoSigPathNativeCommandHandler::LoadScene(NativeContext& ctx) {
  auto slot = slotOf(ctx.params);
  // Without a path or a valid slot, ctx.result keeps whatever it held before the call.
  if (auto* p = path(); p && slot) ctx.result = p->LoadScene(*slot);
}

void RuvoSigPathNativeCommandHandler::GetLatestEditedSceneSlot(NativeContext& ctx) {
  if (auto* p = path()) ctx.result = p->GetLatestEditedSceneSlot();
}

void RuvoSigPathNativeCommandHandler::GetSceneName(NativeContext& ctx) {
  auto slot = slotOf(ctx.params);
  auto* p = path();
  if (!p || !slot) {
    ctx.result = std::string();
    return;
  }
  // A slot number within range can still make the path throw out_of_range. It is answered with
  // empty text, just like a bad slot, so the exception does not leave the handler.
  try {
    ctx.result = p->GetSceneName(*slot);
  } catch (const std::out_of_range&) {
    ctx.result = std::string();
  }
}

// The splitter and mixer writes of a scene also report an automated parameter to the model.
void RuvoSigPathNativeCommandHandler::automatedScene(NativeContext& ctx, bool splitter) {
  auto* p = path();
  if (!p) return;
  // Passing false skips the addressesBlock test, so for splitter and mixer writes fxIndex has to
  // be readable but need not address a block.
  auto e = sceneEdit(*p, ctx.params, false);
  if (!e) return;
  // The path writes the automation slot into this variable. Starting at -1 means that a call which
  // leaves it alone reports nothing, while slot 0 still counts as a real one.
  int automation = -1;
  if (splitter) p->SetSplitterParamsForScene(e->slot, e->at, e->id, e->value, automation);
  else p->SetMixerParamsForScene(e->slot, e->at, e->id, e->value, automation);
  if (automation >= 0) sigPathModel->triggerAutoParam(automation);
}

void RuvoSigPathNativeCommandHandler::SetSplitterParamsForScene(NativeContext& ctx) { automatedScene(ctx, true); }

void RuvoSigPathNativeCommandHandler::SetMixerParamsForScene(NativeContext& ctx) { automatedScene(ctx, false); }

// Unlike the splitter and mixer writes, this one requires an addressed block and reports no
// automated parameter to the model.
void RuvoSigPathNativeCommandHandler::SetAmpCabParamForScene(NativeContext& ctx) {
  auto* p = path();
  if (!p) return;
  if (auto e = sceneEdit(*p, ctx.params)) p->SetAmpCabParamForScene(e->slot, e->at, e->id, e->value);
}

void RuvoSigPathNativeCommandHandler::SetFxParameterForScene(NativeContext& ctx) {
  auto* p = path();
  if (!p) return;
  if (auto e = sceneEdit(*p, ctx.params)) p->SetFxParameterForScene(e->slot, e->at, e->id, e->value);
}

// Shares ToggleFxForScene with ActiveFxForScene; the last argument alone decides between off
// (false) and on (true).
void RuvoSigPathNativeCommandHandler::DeactiveFxForScene(NativeContext& ctx) {
  auto* p = path();
  auto slot = slotOf(ctx.params);
  auto at = fxIndexAt(ctx.params, "fxIndex");
  if (p && slot && at && addressesBlock(*p, *at)) p->ToggleFxForScene(*slot, *at, false);
}

void RuvoSigPathNativeCommandHandler::ActiveFxForScene(NativeContext& ctx) {
  auto* p = path();
  auto slot = slotOf(ctx.params);
  auto at = fxIndexAt(ctx.params, "fxIndex");
  if (p && slot && at && addressesBlock(*p, *at)) p->ToggleFxForScene(*slot, *at, true);
}

void RuvoSigPathNativeCommandHandler::RenameScene(NativeContext& ctx) {
  auto* p = path();
  auto slot = slotOf(ctx.params);
  auto name = text(field(ctx.params, "name"));
  // The test on name asks whether a text was read, not whether it has any characters.
  if (p && slot && name) p->SetSceneName(*slot, *name);
}

void RuvoSigPathNativeCommandHandler::ClearScene(NativeContext& ctx) {
  auto* p = path();
  auto slot = slotOf(ctx.params);
  if (p && slot) p->ClearScene(*slot);
}

// Takes a position but no slot: a slotIndex sent by the page is not read here.
void RuvoSigPathNativeCommandHandler::ResetFxParameterForScene(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "fxIndex");
  if (p && at && addressesBlock(*p, *at)) p->ResetFxParameterForScene(*at);
}

void RuvoSigPathNativeCommandHandler::GetSceneCount(NativeContext& ctx) {
  if (auto* p = path()) ctx.result = p->GetSceneCount();
}

void RuvoSigPathNativeCommandHandler::GetSceneStatus(NativeContext& ctx) {
  if (auto* p = path()) ctx.result = p->GetSceneStatus();
}

void RuvoSigPathNativeCommandHandler::ClearAllScenes(NativeContext&) {
  if (auto* p = path()) p->ClearAllScene();
}

}  // namespace ov::commands
