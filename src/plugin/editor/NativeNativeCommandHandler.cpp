/*
 * Answers the page's requests about the window and the machine. The constructor fills the table
 * that the base class searches by command name; each method reads its parameters from the context
 * and puts any answer in ctx.result. A resize from another thread is queued and comes back through
 * the editor's ordinary command path.
 */
#include "plugin/editor/NativeNativeCommandHandler.h"

#include <cstdio>
#include <cstdlib>

#include "app/DebugMode.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "platform/paths/Paths.h"
#include "platform/webhost/PageHostWebview.h"
#include "plugin/editor/OVAudioEditor.h"

NativeNativeCommandHandler::NativeNativeCommandHandler(OVAudioEditor& editor)
    : editor_(editor),
      executor_(std::make_unique<ov::commands::AsyncNativeCommandExecutor>(
          [&editor](const ov::commands::AsyncNativeCommandExecutor::CommandEvent& e) {
            // A queued command has no caller left to answer, so its result is discarded.
            Json::Value ignored;
            editor.executeNativeCommand(e.command, e.params, ignored);
          })) {
// The method's name is also the command's name, so renaming a method changes what the page must
// send.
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
  // The page may send a bare string or an object with a "message" member.
  const std::string text = ctx.params.isString() ? ctx.params.asString() : ov::json::str(ov::json::member(ctx.params, "message"));
  editor_.showAlertMessage(text);
}

void NativeNativeCommandHandler::WebviewInited(NativeContext& ctx) {
  if (ctx.webview) ctx.webview->setVisible(true);
}

void NativeNativeCommandHandler::setWindowSize(NativeContext& ctx) {
  if (!juce::MessageManager::existsAndIsCurrentThread()) {
    // The full name is queued because the command passes the registry again; on the message thread
    // the check above holds and the resize runs.
    executor_->enqueue({"Native.setWindowSize", ctx.params});
    return;
  }
  const int w = ov::json::integer(ov::json::member(ctx.params, "width"));
  const int h = ov::json::integer(ov::json::member(ctx.params, "height"));
  // Both limits are inclusive: 200 x 150 is accepted, 199 x 150 leaves the size as it was.
  if (w < 200 || h < 150 || w > 8192 || h > 8192) return;  // a hostile size never hides the window
  editor_.setSize(w, h);
  // With a window open the parent is the wrapper, whose resized() sets the same size on the editor
  // again.
  if (auto* parent = editor_.getParentComponent()) parent->setSize(w, h);
}

void NativeNativeCommandHandler::Open(NativeContext& ctx) {
  const std::string url = ctx.params.isString() ? ctx.params.asString() : ov::json::str(ov::json::member(ctx.params, "url"));
  // Web addresses go to the browser; paths only inside the product's own folders.
  if (!url.empty() && url[0] == '/') {
    ZemaZa2Helper h;
    ctx.result = ov::commands::openProductPath(url, {h.docPath(), h.appDataPath(), ProductHelper::bundlePath()});
    return;
  }
  // An empty string ends up here too, as the slash test needs a first character.
  ctx.result = ov::webhost::PageHostWebview::openExternal(url);
}

// This is the pointer width of the running build, so a 32-bit build answers false on any
// processor.
void NativeNativeCommandHandler::Is64bitCpuArch(NativeContext& ctx) { ctx.result = sizeof(void*) == 8; }

void NativeNativeCommandHandler::IsRetinaDisplay(NativeContext& ctx) {
  bool retina = false;
  const char* d = std::getenv("DISPLAY");
  // With DISPLAY unset or empty the screens are not queried and the answer stays false.
  if (d && *d)
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
      if (float(display.scale) > 1.0f) {
        // One scaled screen is enough: scales of 1.0 and 1.5 give true.
        retina = true;
        break;
      }
  ctx.result = retina;
  OVLOG(OV_LOG_LOG, "IsRetinaDisplay: %s", ctx.result.toStyledString().c_str());
}

void NativeNativeCommandHandler::MACAddress(NativeContext& ctx) {
  const auto mac = ov::commands::macAddressText();
  // No address gives a JSON null, not an empty string.
  ctx.result = mac ? Json::Value(*mac) : Json::Value();
}

void NativeNativeCommandHandler::CurrentSampleRate(NativeContext& ctx) { ctx.result = editor_.host().currentSampleRate(); }

void NativeNativeCommandHandler::IsDebugLogEnabled(NativeContext& ctx) { ctx.result = util::DebugModeManager().logEnabled(); }
