// Queries of the signal path's structure, the undoable structural edits, undo and redo.
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "commands/CommandManager.h"
#include "commands/CommandParams.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "commands/SigPathCommands.h"
#include "commands/SigPathModel.h"
#include "platform/webhost/IWebview.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {
namespace {

// "info" of an insert or replace: an object whose members are text when present.
bool validInfo(const Json::Value& params, bool needDescriptor) {
  // A non-object "info" is refused before its members are looked at. The descriptor has to be text
  // in both modes; needDescriptor only adds that it may not be empty. So with needDescriptor true
  // an empty descriptor fails, while with false it passes.
  const Json::Value& info = field(params, "info");
  if (!info.isObject()) return false;
  auto d = text(field(info, "descriptor"));
  if (!d || !lenientText(field(info, "ampId")) || !lenientText(field(info, "pedalId"))) return false;
  return !needDescriptor || !d->empty();
}

}  // namespace

// Walks the serialized preset and joins the descriptors of the active blocks with commas, in path
// order: active A, inactive B and active C give "A,C". With no live path sig stays null, so
// nothing is visited and the answer is an empty string rather than an unset result.
void RuvoSigPathNativeCommandHandler::GetActiveBlocks(NativeContext& ctx) {
  Json::Value sig;
  if (auto* p = path()) sig = p->SerializeRuvoSigPathToJson();
  std::string answer;
  auto visit = [&](const Json::Value& fxs) {
    ov::json::forEachEntry(fxs, [&](const Json::Value& e) {
      // Only a real JSON boolean counts as active; a number 1 or a text "true" is skipped.
      if (ov::json::member(e, "active").isBool() && ov::json::member(e, "active").asBool()) {
        if (!answer.empty()) answer += ",";
        answer += ov::json::str(ov::json::member(e, "descriptor"));
      }
    });
  };
  ov::json::forEachEntry(field(field(sig, "iTonesPreset"), "Fxs"), [&](const Json::Value& group) {
    const std::string purpose = ov::json::str(field(group, "purpose"));
    const Json::Value& fxs = field(group, "Fxs");
    // A "single" group lists its blocks directly, while a "dual" group holds two lists that are
    // read one after the other, first 0 and then 1. A group with another purpose adds nothing.
    if (purpose == "single") {
      visit(fxs);
    } else if (purpose == "dual") {
      visit(ov::json::element(fxs, 0));
      visit(ov::json::element(fxs, 1));
    }
  });
  OVLOG(OV_LOG_LOG, "activeBlocks = %s", answer.c_str());
  ctx.result = answer;
}

void RuvoSigPathNativeCommandHandler::GetFxs(NativeContext& ctx) {
  // Without a live path the result is left as it was.
  if (auto* p = path()) ctx.result = p->SerializeRuvoSigPathToJson();
}

void RuvoSigPathNativeCommandHandler::GetFx(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  // The order of the tests matters: the path and the index are dereferenced by addressesBlock, so
  // both must be known to exist first. The same guard opens the other indexed commands here.
  if (!p || !at || !addressesBlock(*p, *at)) return;
  ctx.result = p->SerializeApToJson(*at);
}

// Unlike GetFx, this writes a result in every case: a missing path or a refused index answers with
// an empty string.
void RuvoSigPathNativeCommandHandler::GetSigpathObjType(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  std::string answer;
  if (p && at && addressesBlock(*p, *at)) answer = p->GetObjType(*at);
  ctx.result = answer;
}

void RuvoSigPathNativeCommandHandler::GetAmpCabRealTimeData(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  auto id = decimalId(field(ctx.params, "id"));
  auto cabType = lenientText(field(ctx.params, "cabType"));
  // One argument that does not parse drops the whole query and leaves the result unset; no default
  // is put in its place.
  if (!p || !at || !id || !cabType || !addressesBlock(*p, *at)) return;
  ctx.result = p->GetAmpCabRealTimeData(*at, *id, *cabType);
}

void RuvoSigPathNativeCommandHandler::GetAmpParameter(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  // The block id may arrive as a number or as text. A number is turned into its text first,
  // because the path looks blocks up by string; anything else is left to lenientText to accept or
  // refuse.
  auto block = field(ctx.params, "id").isNumeric() ? std::optional<std::string>(ov::json::str(field(ctx.params, "id")))
                                                    : lenientText(field(ctx.params, "id"));
  auto pid = lenientInt(field(ctx.params, "pid"));
  if (!p || !at || !block || !pid || !addressesBlock(*p, *at)) return;
  ctx.result = static_cast<double>(p->GetAmpParameter(*at, *block, *pid));
}

void RuvoSigPathNativeCommandHandler::InsertFx(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  // All checks come before the command object is made, so a refused insert never reaches
  // runRecorded. An insert needs a non-empty descriptor.
  if (!p || !at || !validInfo(ctx.params, true) || !addressesBlock(*p, *at, true)) return;
  runRecorded(std::make_shared<InsertFxCommand>(sigPathModel, CommandContext::of(ctx)));
}

void RuvoSigPathNativeCommandHandler::RemoveFx(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndexAt(ctx.params, "index");
  if (!p || !at || !addressesBlock(*p, *at)) return;
  runRecorded(std::make_shared<RemoveFxCommand>(sigPathModel, CommandContext::of(ctx)));
}

// Needs two valid blocks, head and cab, and an "info" object, but not the descriptor check that
// InsertFx makes. A refused request and a failed run both answer false; on success this method
// writes no result itself.
void RuvoSigPathNativeCommandHandler::ReplaceAmp(NativeContext& ctx) {
  auto* p = path();
  auto head = fxIndexAt(ctx.params, "ampHeadIndex");
  auto cab = fxIndexAt(ctx.params, "ampCabIndex");
  if (!p || !head || !cab || !addressesBlock(*p, *head) || !addressesBlock(*p, *cab) ||
      !field(ctx.params, "info").isObject()) {
    ctx.result = false;
    return;
  }
  if (!runRecorded(std::make_shared<ReplaceAmpCommand>(sigPathModel, CommandContext::of(ctx)))) ctx.result = false;
}

void RuvoSigPathNativeCommandHandler::ClearSigpath(NativeContext& ctx) {
  if (path()) runRecorded(std::make_shared<ClearSigpathCommand>(sigPathModel, CommandContext::of(ctx)));
  // The page is told to refresh even when there was no live path to clear.
  if (ctx.webview) ctx.webview->evaluateScript("Native.onNativeNotify('onUpdateSigpath')");
}

void RuvoSigPathNativeCommandHandler::Undo(NativeContext& ctx) {
  if (!commandManager) {
    ctx.result = false;
    return;
  }
  ctx.result = commandManager->undo();
  // The counts go to the page after the attempt whether or not it succeeded, so they describe the
  // history as undo left it. Redo follows the same order.
  commandManager->notifyCounts(ctx.webview);
}

void RuvoSigPathNativeCommandHandler::Redo(NativeContext& ctx) {
  if (!commandManager) {
    ctx.result = false;
    return;
  }
  ctx.result = commandManager->redo();
  commandManager->notifyCounts(ctx.webview);
}

void RuvoSigPathNativeCommandHandler::EnableAutoTakeUndoRedoSnapshot(NativeContext& ctx) {
  auto on = lenientBool(field(ctx.params, "enable"));
  if (!commandManager || !on) {
    ctx.result = false;
    return;
  }
  commandManager->setAutoSnapshot(*on);
  // True means that the switch was accepted, not that snapshots are on: a request with enable
  // false also answers true. False means no command manager or an unreadable "enable".
  ctx.result = true;
}

}  // namespace ov::commands
