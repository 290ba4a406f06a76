// Single parameters: effect knobs and their texts, meters, binary data, splitter and mixer, the
// inner blocks of designer pedals and the amp-and-cabinet blocks.
#include <cmath>
#include <memory>

#include "app/Log.h"
#include "commands/CommandParams.h"
#include "commands/HostReport.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "commands/SigPathModel.h"
#include "platform/webhost/MessageThreadCall.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {
namespace {

// Result of blockAt. The path is set only when the block exists too, so one boolean test covers
// both, and at has a meaning only when that test is true.
struct Addressed {
  ov::zema::IRuvoSigPath* path = nullptr;
  ov::FxIndex at;
  explicit operator bool() const { return path != nullptr; }
};

// The live path and the block under "index", when both are there.
Addressed blockAt(ov::zema::IRuvoSigPath* path, const Json::Value& params, const char* key = "index") {
  if (!path) return {};
  auto at = fxIndexAt(params, key);
  if (!at || !addressesBlock(*path, *at)) return {};
  return Addressed{path, *at};
}

}  // namespace

void RuvoSigPathNativeCommandHandler::SetFxParameter(NativeContext& ctx) {
  // The write always runs on the message thread; a caller elsewhere waits for it. The record the
  // message thread reads is a copy, so a caller that stops waiting leaves nothing dangling.
  struct Record {
    // Own copies of what the context refers to: NativeContext holds params and result by
    // reference, so the inner context needs storage that lives as long as the call.
    Json::Value params, result;
    juce::AudioProcessor* processor;
    OVAudioEditor* editor;
    IWebview* webview;
    std::string command;
  };
  // The lambda shares ownership of the record, which keeps it alive if this method returns first.
  // Its result is not copied back, so the command itself gives no answer.
  auto rec = std::make_shared<Record>(Record{ctx.params, Json::Value(), ctx.processor, ctx.editor, ctx.webview, ctx.command});
  auto alive = m_alive;
  const bool ran = ov::webhost::callOnMessageThread(
      [this, rec, alive] {
        // Must come before any use of this: the handler may be gone by the time the message thread
        // gets here. The flag is shared, so reading it does not touch the handler.
        if (!alive->load()) return;
        NativeContext inner{rec->processor, rec->editor, rec->webview, rec->command, rec->params, rec->result};
        SetFxParameterInternal(inner);
      },
      -1, [alive] { return !alive->load(); });
  if (!ran) OVLOG(OV_LOG_ERR, "SetFxParameter did not reach the message thread");
}

// Writes one knob, then tells the host if that knob is automated. The block, id and value must all
// be readable, otherwise neither step happens.
void RuvoSigPathNativeCommandHandler::SetFxParameterInternal(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto id = decimalId(field(ctx.params, "id"));
  auto value = finiteFloat(field(ctx.params, "value"));
  if (!b || !id || !value) return;
  b.path->SetFxParameter(b.at, *id, *value);
  // A negative slot means the knob has no automation; 0 is a valid slot and is reported.
  const int slot = b.path->GetAutomationIfFound(b.at, *id);
  // The processor of the command at hand goes first, and the handler's own is the fallback when
  // the context has none.
  if (slot >= 0) reportToHost(ctx.processor ? ctx.processor : processor, slot, *value);
}

// Answers with an empty string when block or id is missing, so the page receives text either way.
void RuvoSigPathNativeCommandHandler::GetFxParameterText(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto id = decimalId(field(ctx.params, "id"));
  ctx.result = (b && id) ? b.path->GetFxParameterText(b.at, *id) : std::string();
}

void RuvoSigPathNativeCommandHandler::GetFxRealTimeData(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto id = decimalId(field(ctx.params, "id"));
  double v = (b && id) ? static_cast<double>(b.path->GetFxRealtimeData(b.at, *id)) : 0.0;
  // JSON has no way to write NaN or infinity, so such a reading becomes 0.
  ctx.result = std::isfinite(v) ? v : 0.0;
}

void RuvoSigPathNativeCommandHandler::GetBinaryData(NativeContext& ctx) {
  // Unlike the text getters, this leaves the result untouched when the block is not there.
  if (auto b = blockAt(path(), ctx.params)) ctx.result = b.path->GetBinaryData(b.at, 0, 0);
}

void RuvoSigPathNativeCommandHandler::SetMixerParams(NativeContext& ctx) {
  auto* p = path();
  auto id = decimalId(field(ctx.params, "id"));
  auto value = finiteFloat(field(ctx.params, "value"));
  if (!p || !id || !value) return;
  // SetMixerParams hands back an automation slot here; -1 stands for none, so nothing is triggered
  // unless the call stores 0 or more.
  int automation = -1;
  p->SetMixerParams(*id, *value, automation);
  // The model needs no null check: path() gave a path, and it can do so only through an existing
  // model.
  if (automation >= 0) sigPathModel->triggerAutoParam(automation);
}

void RuvoSigPathNativeCommandHandler::SetSplitterParams(NativeContext& ctx) {
  auto id = decimalId(field(ctx.params, "id"));
  auto value = finiteFloat(field(ctx.params, "value"));
  // path() is asked only to make sure that a model with a live path exists; the write itself goes
  // through the model, not straight to the path as most setters here do.
  if (!path() || !id || !value) return;
  sigPathModel->SetSplitterParams(*id, *value);
}

void RuvoSigPathNativeCommandHandler::GetDspParameterOfZEMAPedal(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto block = lenientText(field(ctx.params, "blockId"));
  auto index = lenientInt(field(ctx.params, "paramIndex"));
  // All three parts of the address are needed, else the answer is 0. A reading that is not finite
  // also becomes 0.
  double v = (b && block && index) ? static_cast<double>(b.path->GetDspParameterOfZEMAPedal(b.at, *block, *index)) : 0.0;
  ctx.result = std::isfinite(v) ? v : 0.0;
}

void RuvoSigPathNativeCommandHandler::SetDspParameterOfZEMAPedal(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto block = text(field(ctx.params, "blockId"));
  auto index = lenientInt(field(ctx.params, "paramIndex"));
  auto value = finiteFloat(field(ctx.params, "value"));
  // Here blockId is read with text, while the getter above reads it with lenientText; the two need
  // not accept the same input.
  if (b && block && index && value) b.path->SetDspParameterOfZEMAPedal(b.at, *block, *index, *value);
}

void RuvoSigPathNativeCommandHandler::GetCurrentModIdOfZEMAPedal(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  ctx.result = b ? b.path->GetCurrentModIdOfZEMAPedal(b.at) : std::string();
}

void RuvoSigPathNativeCommandHandler::GetCurrentDelay1IdOfZEMAPedal(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  ctx.result = b ? b.path->GetCurrentDelay1IdOfZEMAPedal(b.at) : std::string();
}

void RuvoSigPathNativeCommandHandler::ChangeAmpCabModule(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto from = text(field(ctx.params, "from"));
  auto to = text(field(ctx.params, "to"));
  // Both module names are required, so a request with only one of them leaves the block unchanged.
  if (b && from && to) b.path->ChangeAmpCabModule(b.at, *from, *to);
}

void RuvoSigPathNativeCommandHandler::SetAmpCabParam(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto id = lenientInt(field(ctx.params, "id"));
  auto value = finiteFloat(field(ctx.params, "value"));
  if (b && id && value) b.path->SetAmpCabDataParameter(b.at, *id, *value);
}

void RuvoSigPathNativeCommandHandler::GetAmpCabParams(NativeContext& ctx) {
  // The answer is built aside and swapped in at the end, so it is an object with cab_params
  // whatever the result held before. On failure that member is {"err_code": -1}, the same shape
  // failureValue gives for this command.
  Json::Value answer(Json::objectValue);
  auto b = blockAt(path(), ctx.params);
  if (b) {
    answer["cab_params"] = b.path->SerializeAmpCabDataToJson(b.at);
  } else {
    answer["cab_params"]["err_code"] = -1;
  }
  ctx.result.swap(answer);
}

void RuvoSigPathNativeCommandHandler::GetAmpCabParameterText(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  auto id = lenientInt(field(ctx.params, "id"));
  ctx.result = (b && id) ? b.path->GetAmpCabParameterText(b.at, *id) : std::string();
}

void RuvoSigPathNativeCommandHandler::GetAmpCabType(NativeContext& ctx) {
  // Only logs. blockAt copes with a null path, so the command goes on and answers with an empty
  // string.
  if (!path()) OVLOG(OV_LOG_ERR, "core is null");
  auto b = blockAt(path(), ctx.params);
  ctx.result = b ? b.path->GetAmpCabType(b.at) : std::string();
}

void RuvoSigPathNativeCommandHandler::DisplayInfoOfWavFile(NativeContext& ctx) {
  auto b = blockAt(path(), ctx.params);
  if (!b) {
    ctx.result = std::string();
    return;
  }
  Json::Value info = b.path->DisplayInfoOfWavFile(b.at);
  // A null description becomes an empty string, the same answer as for a missing block.
  ctx.result = info.isNull() ? Json::Value(std::string()) : info;
}

}  // namespace ov::commands
