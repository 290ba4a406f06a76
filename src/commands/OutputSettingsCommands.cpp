// Output-setting scenarios, their switch, amp-module bypass, the global EQ and the spectrum.
#include "commands/CommandParams.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {

// Writes no result. Without a live path, or when type yields no value, the scenario stays as it
// is.
void RuvoSigPathNativeCommandHandler::SwitchOutputSettingScenarioType(NativeContext& ctx) {
  auto type = integral(field(ctx.params, "type"));
  if (auto* p = path(); p && type) p->SwitchGlobalSettings(*type);
}

void RuvoSigPathNativeCommandHandler::ToggleOutputSettingStatus(NativeContext& ctx) {
  auto on = flag(field(ctx.params, "enabled"));
  // The condition tests whether a flag was read, not its value, so enabled = false still reaches
  // the path and switches the setting off.
  if (auto* p = path(); p && on) p->ToggleOutputSettingStatus(*on);
}

// Needs both fields. Index 0 with active = false is a complete request and calls
// SetBypassStatus(0, false); a request lacking either one changes nothing.
void RuvoSigPathNativeCommandHandler::SetOutputSettingAmpModuleStatus(NativeContext& ctx) {
  auto index = lenientInt(field(ctx.params, "index"));
  auto on = flag(field(ctx.params, "active"));
  if (auto* p = path(); p && index && on) p->SetBypassStatus(*index, *on);
}

void RuvoSigPathNativeCommandHandler::SetGlobalEQEnable(NativeContext& ctx) {
  auto on = flag(field(ctx.params, "enabled"));
  if (auto* p = path(); p && on) p->SetGlobalEqEnable(*on);
}

void RuvoSigPathNativeCommandHandler::SetGlobalEQParam(NativeContext& ctx) {
  auto id = lenientInt(field(ctx.params, "id"));
  auto value = finiteFloat(field(ctx.params, "value"));
  // Both values are read before the path is touched, so a bad value never leaves a half-applied
  // change. A value of 0 passes, since only its presence is tested.
  if (auto* p = path(); p && id && value) p->SetGlobalEqParam(*id, *value);
}

// With no live path the result keeps whatever the caller put there; the other getters of this
// group behave the same way.
void RuvoSigPathNativeCommandHandler::GetOutputSettingToggleStatus(NativeContext& ctx) {
  if (auto* p = path()) ctx.result = p->GetOutputSettingEnableStatus();
}

void RuvoSigPathNativeCommandHandler::GetOutputSettingScenarioStatusByType(NativeContext& ctx) {
  auto type = lenientInt(field(ctx.params, "type"));
  // The type is only checked for being readable here; its range is left to the signal path.
  if (auto* p = path(); p && type) ctx.result = p->GetOutputSettingScenarioStatusByType(*type);
}

void RuvoSigPathNativeCommandHandler::GetOutputSettingCurrentScenarioStatus(NativeContext& ctx) {
  if (auto* p = path()) ctx.result = p->GetCurrentGloableSettings();
}

void RuvoSigPathNativeCommandHandler::GetOutputSettingAllScenarioStatus(NativeContext& ctx) {
  if (auto* p = path()) ctx.result = p->GetAllGloableSettings();
}

void RuvoSigPathNativeCommandHandler::GetOutputSettingFFTData(NativeContext& ctx) {
  if (auto* p = path()) ctx.result = p->GetOutputSettingFFTData();
}

}  // namespace ov::commands
