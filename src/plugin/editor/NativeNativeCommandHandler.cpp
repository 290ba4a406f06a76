#include "plugin/editor/NativeNativeCommandHandler.h"

#include <cstdio>
#include <cstdlib>

#include "app/DebugMode.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "platform/paths/Paths.h"
#include "platform/webhost/PageHostWebview.h"
#include "plugin/editor/OVAudioEditor.h"

NativeNativeCommandHandler::NativeNativeCommandHandler(OVAudioEditor& editor) : editor_(editor) {
#define OV_NATIVE_CMD(name) m_commands[#name] = [this](NativeContext& c) { name(c); }
  OV_NATIVE_CMD(Alert);
  OV_NATIVE_CMD(WebviewInited);
  OV_NATIVE_CMD(setWindowSize);
  OV_NATIVE_CMD(Open);
  OV_NATIVE_CMD(Is64bitCpuArch);
  OV_NATIVE_CMD(IsRetinaDisplay);
  OV_NATIVE_CMD(MACAddress);
  OV_NATIVE_CMD(CurrentSampleRate);
  OV_NATIVE_CMD(IsDebugLogEnabled);
#undef OV_NATIVE_CMD
}

void NativeNativeCommandHandler::Alert(NativeContext& ctx) {
  const std::string text = ctx.params.isString() ? ctx.params.asString() : ov::json::str(ov::json::member(ctx.params, "message"));
  editor_.showAlertMessage(text);
}

void NativeNativeCommandHandler::WebviewInited(NativeContext& ctx) {
  if (ctx.webview) ctx.webview->setVisible(true);
}

void NativeNativeCommandHandler::setWindowSize(NativeContext& ctx) {
  const int w = ov::json::integer(ov::json::member(ctx.params, "width"));
  const int h = ov::json::integer(ov::json::member(ctx.params, "height"));
  if (w < 200 || h < 150 || w > 8192 || h > 8192) return;  // a hostile size never hides the window
  editor_.setSize(w, h);
  if (auto* parent = editor_.getParentComponent()) parent->setSize(w, h);
}

void NativeNativeCommandHandler::Open(NativeContext& ctx) {
  const std::string url = ctx.params.isString() ? ctx.params.asString() : ov::json::str(ov::json::member(ctx.params, "url"));
  ctx.result = ov::webhost::PageHostWebview::openExternal(url);
}

void NativeNativeCommandHandler::Is64bitCpuArch(NativeContext& ctx) { ctx.result = sizeof(void*) == 8; }

void NativeNativeCommandHandler::IsRetinaDisplay(NativeContext& ctx) {
  bool retina = false;
  const char* d = std::getenv("DISPLAY");
  if (d && *d)
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) retina = display->scale >= 2.0;
  ctx.result = retina;
}

void NativeNativeCommandHandler::MACAddress(NativeContext& ctx) {
  unsigned char mac[6];
  if (!ov::platform::primaryMacAddress(mac)) {
    ctx.result = "";
    return;
  }
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  ctx.result = text;
}

void NativeNativeCommandHandler::CurrentSampleRate(NativeContext& ctx) { ctx.result = editor_.host().currentSampleRate(); }

void NativeNativeCommandHandler::IsDebugLogEnabled(NativeContext& ctx) { ctx.result = util::DebugModeManager().logEnabled(); }
