#pragma once
// The handler of the key "Native": window and host facts the page asks for.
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
};
