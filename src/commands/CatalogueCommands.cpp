// The effect catalogue, the current signal path's dump, the amp/cab change as one undo step and
// the amp link flag.
#include <memory>

#include "app/JsonSafe.h"
#include "commands/CommandManager.h"
#include "commands/CommandParams.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "commands/SigPathCommands.h"
#include "commands/SigPathModel.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/IFxCommon.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {

void RuvoSigPathNativeCommandHandler::GetDspIDs(NativeContext& ctx) {
  // Stays a JSON null, not an empty array, when there are no ids to append.
  Json::Value ids;
  for (const auto& id : DSPLib::GetFxIds()) ids.append(id);
  ctx.result.swap(ids);
}

void RuvoSigPathNativeCommandHandler::GetDspParameters(NativeContext& ctx) {
  Json::Value answer;
  auto id = lenientText(field(ctx.params, "dspID"));
  // A temporary effect is created just to be asked about its parameters and is destroyed on
  // return. A missing or empty id, or one for which no effect is created, leaves the answer null.
  std::unique_ptr<IFxCommon> fx(id && !id->empty() ? DSPLib::CreateFx(*id) : nullptr);
  if (fx) {
    const int n = fx->getNumParameters();
    for (int i = 0; i < n; ++i) {
      Json::Value p(Json::objectValue);
      p["index"] = i;
      const ParameterTypeAndValueList list = fx->getParameterTypeAndValueList(i);
      // Only the step type carries values: a first parameter with 0, 0.5 and 1 becomes index 0,
      // type "step" and value [0, 0.5, 1]. A range parameter reports no bounds.
      if (list.type == 1) {
        p["type"] = "step";
        for (float v : list.values) p["value"].append(static_cast<double>(v));
      } else if (list.type == 0) {
        p["type"] = "range";
      } else {
        p["type"] = "unknown";
      }
      answer.append(p);
    }
  }
  ctx.result.swap(answer);
}

void RuvoSigPathNativeCommandHandler::DumpCurrentSigPath(NativeContext& ctx) {
  if (!sigPathModel) return;
  Json::Value doc;
  ov::json::parseQuiet(sigPathModel->serializeSigPathDataToString(), doc);
  // Members can't be set by name on an array or a plain value, so such a result is replaced first;
  // an existing object keeps its other members.
  if (!ctx.result.isObject()) ctx.result = Json::Value(Json::objectValue);
  ctx.result["sigPath"] = field(doc, "sigPath");
}

void RuvoSigPathNativeCommandHandler::WillChangeAmpCab(NativeContext& ctx) {
  auto* p = path();
  auto head = fxIndexAt(ctx.params, "headIndex");
  auto cab = fxIndexAt(ctx.params, "cabIndex");
  // Both blocks are checked before anything is recorded, so a bad index leaves the undo history
  // untouched.
  if (!p || !head || !cab || !addressesBlock(*p, *head) || !addressesBlock(*p, *cab)) return;
  runRecorded(std::make_shared<WillChangeAmpCabCommand>(sigPathModel, CommandContext::of(ctx)));
}

// Closes the step that WillChangeAmpCab opened by storing the state after the change. Until this
// runs the mark has an empty after-state, and a redo would move the entry without loading
// anything. It looks at the newest undo entry only, so if another kind of command has been
// recorded in between, the cast gives null and nothing is stored.
void RuvoSigPathNativeCommandHandler::NotifyAmpCabChanged(NativeContext&) {
  if (!commandManager || !sigPathModel || commandManager->undoStack().empty()) return;
  auto newest = commandManager->undoStack().back();
  if (auto* mark = dynamic_cast<WillChangeAmpCabCommand*>(newest.get()))
    mark->setAfter(sigPathModel->serializeSigPathDataToString());
}

void RuvoSigPathNativeCommandHandler::SetAmpLinkStatus(NativeContext& ctx) {
  auto* p = path();
  auto at = fxIndex(ctx.params);
  auto link = flag(field(ctx.params, "link"));
  if (p && at && link && addressesBlock(*p, *at)) p->SetAmpLinkStatus(*at, *link);
}

void RuvoSigPathNativeCommandHandler::GetAmpLinkStatus(NativeContext& ctx) {
  auto* p = path();
  if (!p) return;
  auto at = fxIndex(ctx.params);
  // A missing or unusable index shares the negative range with the path's own failures: -1 becomes
  // errorCode -1 with no link member, while 0 becomes link false with errorCode 0.
  const int status = (at && addressesBlock(*p, *at)) ? p->GetAmpLinkStatus(*at) : -1;
  Json::Value answer(Json::objectValue);
  if (status < 0) {
    answer["errorCode"] = status;
  } else {
    answer["link"] = status == 1;
    answer["errorCode"] = 0;
  }
  ctx.result.swap(answer);
}

}  // namespace ov::commands
