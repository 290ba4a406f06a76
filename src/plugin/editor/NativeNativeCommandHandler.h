#pragma once
// The handler of the key "Native": window and host facts the page asks for.
#include <memory>

#include "commands/app/NativeExtras.h"
#include "plugin/editor/NativeCommandHandler.h"

class OVAudioEditor;

class NativeNativeCommandHandler : public NativeCommandHandler {
public:
  explicit NativeNativeCommandHandler(OVAudioEditor& editor);

  void Alert(NativeContext& ctx);
  void WebviewInited(NativeContext& ctx);
  void setWindowSize(NativeContext& ctx);
  void Open(NativeContext& ctx);
  void Is64bitCpuArch(NativeContext& ctx);
  void IsRetinaDisplay(NativeContext& ctx);
  void MACAddress(NativeContext& ctx);
  void CurrentSampleRate(NativeContext& ctx);
  void IsDebugLogEnabled(NativeContext& ctx);

private:
  OVAudioEditor& editor_;
  // Carries a resize from another thread over to the message thread.
  std::unique_ptr<ov::commands::AsyncNativeCommandExecutor> executor_;
};
