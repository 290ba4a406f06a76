// Replacing, moving and switching effects, the dual path, and selection.
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "commands/CommandManager.h"
#include "commands/CommandParams.h"
#include "commands/EditorServices.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "commands/SigPathCommands.h"
#include "commands/SigPathModel.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {
namespace {

// Every action of a move list is an object with a known action and well-formed positions.
bool validActions(ov::zema::IRuvoSigPath& path, const Json::Value& params) {
  // Positions are judged against the path as it stands before the list runs; nothing is changed
  // here.
  if (!params.isArray() && !params.isObject()) return false;
  bool ok = true;
  ov::json::forEachEntry(params, [&](const Json::Value& a) {
    // After the first bad entry the remaining ones are passed over, so a later good entry cannot
    // turn ok back to true.
    if (!ok) return;
    if (!a.isObject()) {
      ok = false;
      return;
    }
    auto action = lenientText(field(a, "action"));
    if (!action) {
      ok = false;
    } else if (*action == "SIG_PATH_ACTIONS/MOVE_FX") {
      auto from = fxIndexAt(a, "fromIndex");
      auto to = fxIndexAt(a, "toIndex");
      // The source must be an existing block, while the target may also be the place after the
      // last one. With three blocks in a channel, index 3 is valid as toIndex and refused as
      // fromIndex.
      ok = from && to && addressesBlock(path, *from) && addressesBlock(path, *to, true);
    } else if (*action == "SIG_PATH_ACTIONS/SPLIT_GROUP") {
      // A split carries group, channel and index on the action itself, not under a key as the
      // other actions do.
      auto at = fxIndex(a);
      ok = at && addressesBlock(path, *at, true);
    } else if (*action == "SIG_PATH_ACTIONS/TURN_ON_FX" || *action == "SIG_PATH_ACTIONS/TURN_OFF_FX") {
      auto at = fxIndexAt(a, "index");
      ok = at && addressesBlock(path, *at);
    }
  });
  return ok;
}

}  // namespace

// Checks the whole request before the command is built, so a refused call adds nothing to the
// history. A refusal and a failed run both answer false; otherwise ctx.result keeps what the
// command wrote through the pointer that CommandContext::of took.
void RuvoSigPathNativeCommandHandler::ReplaceFx(NativeContext& ctx) {
  OVLOG(OV_LOG_LOG, "context = %s", ctx.params.toStyledString().c_str());
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  const Json::Value& info = field(ctx.params, "info");
  auto d = text(field(info, "descriptor"));
  // The descriptor must be non-empty text. ampId and pedalId may be missing, but a value of
  // another type refuses the call.
  if (!p || !at || !info.isObject() || !d || d->empty() || !lenientText(field(info, "ampId")) ||
      !lenientText(field(info, "pedalId")) || !addressesBlock(*p, *at)) {
    ctx.result = false;
    return;
  }
  if (!runRecorded(std::make_shared<ReplaceFxCommand>(sigPathModel, CommandContext::of(ctx)))) ctx.result = false;
}

void RuvoSigPathNativeCommandHandler::RepositionItem(NativeContext& ctx) {
  auto* p = path();
  // A refusal leaves ctx.result as it was, unlike ReplaceFx, which answers false.
  if (!p || !validActions(*p, ctx.params)) return;
  runRecorded(std::make_shared<RepositionItemCommand>(sigPathModel, CommandContext::of(ctx)));
}

void RuvoSigPathNativeCommandHandler::ToggleDualPath(NativeContext& ctx) {
  const Json::Value& level = field(ctx.params, "selected_path");
  // selected_path may be left out; if given, it must be a whole number in int range, so true or
  // 1.5 stops the toggle.
  if (!path() || (!level.isNull() && !integral(level))) return;
  runRecorded(std::make_shared<ToggleDualPathCommand>(sigPathModel, CommandContext::of(ctx)));
}

// Goes straight to the path instead of through runRecorded, so selecting a block makes no undo
// entry here.
void RuvoSigPathNativeCommandHandler::SelectFx(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  if (p && at && addressesBlock(*p, *at)) p->SetSelected(*at);
}

void RuvoSigPathNativeCommandHandler::SelectChannel(NativeContext& ctx) {
  auto* p = path();
  // A missing channel reads as 0 and so selects channel 0; other values than 0 and 1 are ignored.
  auto channel = lenientInt(field(ctx.params, "channel"));
  if (p && channel && (*channel == 0 || *channel == 1)) p->SelectChannel(*channel);
}

void RuvoSigPathNativeCommandHandler::NotifySigPathUpdate(NativeContext&) {
  if (editor) editor->wakeNotifyThread();
}

}  // namespace ov::commands
