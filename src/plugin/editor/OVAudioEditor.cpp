/*
 * Shows the page in a web view and carries commands and events between it and the plug-in.
 * Construction registers handlers and callbacks and starts a timer; its first tick creates the web
 * view, and the page load after that lets the notify thread start. Commands from the page, the
 * pipe and the RPC bridge meet in dispatch(), which tries the registry and then the built-in
 * commands. Events go the other way as script text through evaluate(), which drops them while
 * there is no web view. Teardown keeps a fixed order, because other threads may still be calling
 * in.
 */
#include "plugin/editor/OVAudioEditor.h"

#include <locale>
#include <set>
#include <sstream>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "dsp/framework/FxRegistry.h"
#include "midi/PageNotifier.h"
#include "model/OVModel.h"
#include "platform/paths/Paths.h"
#include "platform/webhost/MessageThreadCall.h"
#include "platform/webhost/PageHostWebview.h"
#include "platform/webhost/PageServer.h"
#include "plugin/editor/NativeNativeCommandHandler.h"
#include "plugin/editor/RefusedCommands.h"

namespace {

// A function-local static is built on first use, so a factory can be set before any editor exists,
// whatever the order of static initialisation.
OVAudioEditor::WebviewFactory& webviewFactory() {
  static OVAudioEditor::WebviewFactory f;
  return f;
}

// Commands that dispatch() runs without writing their name to the command log; their errors are
// still logged.
const std::set<std::string>& quietCommands() {
  static const std::set<std::string> q = {"Console.Log",
                                          "Fx.GetRealtimeData",
                                          "InputStage.GetMaxVolumeValue",
                                          "OutputStage.GetMaxVolumeValue",
                                          "RuvoSigPath.GetFxRealTimeData",
                                          "RuvoSigPath.GetAmpCabRealTimeData",
                                          "RuvoSigPath.GetOutputSettingFFTData",
                                          "Standalone.IsInputValid",
                                          "Standalone.getDeviceInfo",
                                          "AudioProcessorManager.IsStandaloneMode"};
  return q;
}

// Writes JSON without line breaks or indentation, so it can be placed inside a script as an
// argument. With emitUTF8, text outside ASCII stays as it is instead of becoming escapes.
std::string compactJson(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

// Null, {} and [] count as empty. 0, false and "" do not, so notifyWebview() still passes them to
// the page.
bool isEmptyValue(const Json::Value& v) {
  return v.isNull() || ((v.isObject() || v.isArray()) && v.empty());
}

// Keeps the slash as separator and escapes what a URL path cannot hold plainly: a space is 0x20,
// so it becomes % followed by hex[2] and hex[0], "%20".
std::string percentEncodePath(const std::string& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string o;
  // The unsigned type matters for bytes above 127: a negative value is not valid for isalnum, and
  // c >> 4 would not be an index from 0 to 15.
  for (unsigned char c : p) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      o += static_cast<char>(c);
    } else {
      o += '%';
      o += hex[c >> 4];
      o += hex[c & 15];
    }
  }
  return o;
}

}  // namespace

const std::vector<std::string>& OVAudioEditor::handlerKeys() {
  static const std::vector<std::string> k = {"Native",      "FileSystem",
                                             "Facebook",    "RuvoSigPath",
                                             "RuvoPresets", "IPC",
                                             "AudioProcessorManager", "MIDIControl",
                                             "Cab",         "IRLoader",
                                             "GuitarModeling", "FX1PresetMigration",
                                             "MusicPage",   "Kest"};
  return k;
}

// Takes effect at an editor's first timer tick; a web view that already exists is kept.
void OVAudioEditor::setWebviewFactory(WebviewFactory factory) { webviewFactory() = std::move(factory); }

OVAudioEditor::OVAudioEditor(IEditorHost& host)
    : juce::AudioProcessorEditor(host.audioProcessor()), host_(host),
      alive_(std::make_shared<int>(0)), closing_(std::make_shared<std::atomic<bool>>(false)) {
  construct();
}

OVAudioEditor::OVAudioEditor(IEditorHost& host, const util::DebugModeManager& debugMode)
    : juce::AudioProcessorEditor(host.audioProcessor()), host_(host), debug_(debugMode),
      alive_(std::make_shared<int>(0)), closing_(std::make_shared<std::atomic<bool>>(false)) {
  construct();
}

// Shared by both constructors, which differ only in how debug_ is set up.
void OVAudioEditor::construct() {
  OVLOG(OV_LOG_INF, "OVAudioEditor constructor");
  // Page events of MIDI behaviours and parameter changes: the notify thread starts once the page
  // has loaded. Its scripts go through the web view, which hands them to the message thread.
  notifier_ = std::make_unique<ov::midi::PageNotifier>([this](const std::string& script) { evaluate(script); },
                                                       [this] { return host_.ruvoSigPath(); });
  for (const auto& key : handlerKeys()) {
    // The editor builds the "Native" handler itself; the host is asked for the others and may
    // return null.
    std::unique_ptr<NativeCommandHandler> h =
        key == "Native" ? std::make_unique<NativeNativeCommandHandler>(*this) : host_.makeHandler(key, *this);
    if (h) registry_[key] = std::move(h);  // a key the subsystems do not serve yet stays out
  }
  // This calls resized() at once, which does nothing because there is no web view yet.
  setSize(kWidth, kHeight);

  if (OVModel* model = host_.sigPathModel()) {
    std::weak_ptr<int> alive = alive_;
    // Registered with this as the owner, the same value the destructor passes to offAllFrom().
    model->on("didDeserializeJson", this, [this, alive](std::string, void*, const OVArgs&) {
      // The scripts run later on the message thread, when the editor may be gone or its web view
      // not yet created, so both are tested there and not here.
      juce::MessageManager::callAsync([this, alive] {
        if (!alive.lock() || !webview()) return;
        webview()->evaluateScript("Native.onNativeNotify(\"onUpdateSigpath\")");
        webview()->evaluateScript("Native.onNativeNotify(\"updateCurrentPresetName\")");
      });
    });
  }
  // Set only after notifier_ exists, because processMidiAndNotify() reaches it without a null
  // check.
  host_.setMidiLearnCallback([this](const juce::MidiMessage& m) { handleMidiLearn(m); });
  host_.setMidiNotifyCallback([this](int cc, int value) { processMidiAndNotify(cc, value); });
  // The web view is created on the first tick, about 50 ms from here, not during construction.
  startTimer(kTimerMs);

  // The pipe only on a JSON boolean true; CreateIfEnabled logs success or failure.
  if (debug_.ipcServerEnabled()) {
    pipe_ = std::make_unique<OVIPCServer>(*this);
    pipe_->CreateIfEnabled(debug_, ov::kProductPipeName);
  }
  // The RPC bridge, like the pipe, only in debug mode, and only from the absolute library path
  // that the user settings name.
  if (debug_.ipcServerEnabled()) {
    Json::Value user;
    std::string text;
    // An unreadable file, text that is not JSON or an empty library path leaves the bridge off;
    // the editor works without it.
    if (ProductHelper::readFileAsData(settingsJsonPathInDoc(), text) && ov::json::parseQuiet(text, user)) {
      const std::string lib = ov::json::str(ov::json::member(user, "Dev Settings.RPC Library"));
      if (!lib.empty()) startRPCServer(lib);
    }
  }
}

bool OVAudioEditor::startRPCServer(const std::string& libraryPath) {
  // The old bridge goes first, so after a failed start there is none and hasRPCServer() answers
  // false.
  rpc_.reset();
  auto rpc = std::make_unique<ov::commands::OVRPCServer>(libraryPath);
  if (!rpc->Start()) return false;
  // The raw pointer stays valid when ownership moves to rpc_ below, since the object itself does
  // not move.
  ov::commands::OVRPCServer* bridge = rpc.get();
  rpc->AddCallback([this, bridge](const std::string& message) {
    std::string reply;
    auto run = [this](const std::string& key, const std::string& cmd, const Json::Value& params, Json::Value& result) {
      if (!hasHandler(key)) return false;  // built-in page commands are not offered here
      return RunInMessageLoop(key + "." + cmd, params, result, kPipeTimeoutMs);
    };
    if (ov::commands::rpcReply(message, run, ov::editor::isRefusedOutsideCommand, reply)) bridge->AddMessage(reply);
  });
  rpc_ = std::move(rpc);
  return true;
}

OVAudioEditor::~OVAudioEditor() {
  // Nothing from other threads may reach the editor from here on: outside channels give up
  // waiting, and the callbacks and listeners that hold the editor are cleared first.
  closing_->store(true);
  host_.setMidiLearnCallback({});
  host_.setMidiNotifyCallback({});
  if (OVModel* model = host_.sigPathModel()) model->offAllFrom(this);
  // With closing_ already set, a command waiting in RunInMessageLoop() gives up instead of holding
  // these channels for up to 2000 ms.
  if (rpc_) rpc_->Stop();
  rpc_.reset();
  pipe_.reset();
  // Handlers such as the "Native" one keep a reference to the editor, so they go while its web
  // view and notifier still exist.
  registry_.clear();
  stopTimer();
  OVLOG(OV_LOG_INF, "OVAudioEditor destructor");
  // The notify thread sends through the web view: it stops (queue cleared, at most 5000 ms)
  // before the view goes. Later events are dropped.
  notifier_->shutdown(5000);
  // Queued calls that run after this find their weak pointer expired and return without touching
  // the editor.
  alive_.reset();
  // Cleared before the view is destroyed, so that webview() gives null and not a dangling pointer.
  webviewPtr_ = nullptr;
  webview_.reset();
}

// The map yields the keys sorted by name, not in the order of handlerKeys().
std::vector<std::string> OVAudioEditor::registeredKeys() const {
  std::vector<std::string> k;
  for (const auto& [key, h] : registry_) k.push_back(key);
  return k;
}

// ---- window and page ----------------------------------------------------------------------------

bool OVAudioEditor::isAcceptableStartUrl(const std::string& url) {
  if (url.rfind("file:///", 0) == 0) return true;
  for (const char* scheme : {"http://", "https://"}) {
    if (url.rfind(scheme, 0) != 0) continue;
    std::string rest = url.substr(std::strlen(scheme));
    const size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    // What stands before an @ is user information. In "localhost:x@other" the real host is
    // "other", yet the cut at the colon below would leave "localhost", so an @ refuses the URL.
    if (authority.find('@') != std::string::npos) return false;
    std::string host = authority;
    // An IPv6 host has colons of its own, so it is cut after its bracket: "[::1]:3000" becomes
    // "[::1]". A missing closing bracket refuses the URL.
    if (!host.empty() && host[0] == '[') {
      const size_t close = host.find(']');
      if (close == std::string::npos) return false;
      host = host.substr(0, close + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    // The whole host must match, so a longer name that merely begins with "localhost" does not
    // pass.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
  }
  return false;
}

std::string OVAudioEditor::pageUrl() const {
  const std::string& dev = debug_.feInitUrl();
  if (!dev.empty()) {
    if (isAcceptableStartUrl(dev)) return dev;
    // A refusal is not fatal: the bundled page is loaded instead.
    OVLOG(OV_LOG_ERR, "start URL refused: only file and loopback pages get the bridge");
  }
  // The page server decodes escapes, so a resources path with a space needs no link.
  return "file://" + percentEncodePath(ov::platform::bundleResourcesDir() + "/HTML/index.html");
}

// Works as a one-shot timer: the first tick builds the web view, and a tick after that only
// repaints it.
void OVAudioEditor::timerCallback() {
  stopTimer();
  if (webview_) {
    webview_->repaint();
    return;
  }
  webview_ = webviewFactory() ? webviewFactory()() : std::make_unique<ov::webhost::PageHostWebview>();
  // The delegate is set before create(), so it is in place when the page starts to load and send
  // commands.
  webview_->setDelegte(this);
  const std::string url = pageUrl();
  OVLOG(OV_LOG_LOG, "htmlPath=%s", url.c_str());
  webview_->create(this, url, true);
  webview_->resize(getWidth(), getHeight());
  // Published last, once the view is created and sized; until then webview() is null and
  // evaluate() drops its scripts.
  webviewPtr_ = webview_.get();
  if (debug_.devSettingsEnabled()) webview_->setVisible(true);
}

void OVAudioEditor::onPageLoaded(IWebview*, const std::string&) {
  // Set first, because initMessageNotifyThread() tests it.
  pageLoaded_ = true;
  notifier_->onPageLoaded();
  initMessageNotifyThread();
}

void OVAudioEditor::resized() {
  if (webview_) webview_->resize(getWidth(), getHeight());
}

void OVAudioEditor::handleCommandMessage(int commandId) {
  if (webview_) webview_->handleJuceCommandMessage(commandId);
}

void OVAudioEditor::focusGained(FocusChangeType) {
  // The host comes first in the condition, so it hears of the focus even without a web view; the
  // page is told only if the host returns true.
  if (host_.editorFocusGained() && webview()) notifyWebview("closeSetting", Json::Value());
}

void OVAudioEditor::focusLost(FocusChangeType) {
  if (webview()) notifyWebview("closePresetMenu", Json::Value());
  host_.editorFocusLost();
}

// ---- dispatch -----------------------------------------------------------------------------------

std::string OVAudioEditor::executeNativeCommand(const std::string& cmd, const std::string& param) {
  Json::Value params;
  // Text that does not parse still runs the command, with null parameters.
  if (!ov::json::parseQuiet(param, params)) params = Json::Value();
  Json::Value result;
  executeNativeCommand(cmd, params, result);
  return result.toStyledString();
}

void OVAudioEditor::executeNativeCommand(const std::string& cmd, const Json::Value& params, Json::Value& result) {
  try {
    dispatch(cmd, params, result);
  } catch (const std::exception& e) {
    OVLOG(OV_LOG_ERR, "cmd failed. %s: %s", cmd.c_str(), e.what());
    // The handler may have filled part of the result before it threw; the caller gets null instead
    // of half an answer.
    result = Json::Value();
  } catch (...) {
    OVLOG(OV_LOG_ERR, "cmd failed. %s", cmd.c_str());
    result = Json::Value();
  }
}

void OVAudioEditor::dispatch(const std::string& cmd, const Json::Value& params, Json::Value& result) {
  if (!quietCommands().count(cmd)) OVLOG(OV_LOG_CMD, "!!! cmd = %s", cmd.c_str());
  // The page's and the pipe's commands alike: the handlers make JUCE text of their parameters.
  if (ov::json::hasTextNotUtf8(params)) {
    OVLOG(OV_LOG_ERR, "cmd refused, its parameters hold text that is not UTF-8. cmd = %s", cmd.c_str());
    return;
  }
  // "Native.Open" splits at the first dot into the key "Native" and the command "Open"; any
  // further dot stays in the command.
  const size_t dot = cmd.find('.');
  if (dot != std::string::npos) {
    auto it = registry_.find(cmd.substr(0, dot));
    if (it != registry_.end()) {
      if (!it->second) {
        OVLOG(OV_LOG_ERR, "handler is nullptr. cmd = %s.", cmd.c_str());
      } else {
        NativeContext ctx{&host_.audioProcessor(), this, webview(), cmd.substr(dot + 1), params, result};
        it->second->processCommand(ctx);
        // A registered handler has the last word: a command it does not know is not tried as a
        // built-in one.
        return;
      }
    }
  }
  // Names without a dot arrive here, and so do those whose key is not registered, such as
  // "Console.Log", with the full name intact.
  if (!runBuiltIn(cmd, params, result)) OVLOG(OV_LOG_ERR, "un-handle cmd = %s", cmd.c_str());
}

// True means the name was recognised, even if there was no web view to act on; false makes
// dispatch() log the command as unhandled.
bool OVAudioEditor::runBuiltIn(const std::string& cmd, const Json::Value& params, Json::Value& result) {
  using namespace ov::json;
  if (cmd == "Console.Log") {
    const Json::Value& type = member(params, "type");
    const std::string message = str(member(params, "message"));
    // No type means the general log. A type other than the two below writes nothing but still
    // counts as handled.
    if (type.isNull()) OVLOG(OV_LOG_LOG, "%s", message.c_str());
    else if (type.isString() && type.asString() == "JS_OV_LOG") OVLOG(OV_LOG_JSLOG, "%s", message.c_str());
    else if (type.isString() && type.asString() == "JS_OV_ERR") OVLOG(OV_LOG_JSERR, "%s", message.c_str());
    return true;
  }
  if (cmd == "DSP.getInfo") {
    DspLibInfo info{};
    GetDspLibInfo(info);
    auto utf8 = [](const wchar_t* w) { return juce::String(w).toStdString(); };
    result = Json::Value(Json::objectValue);
    result["date"] = utf8(info.date);
    result["time"] = utf8(info.time);
    result["revision"] = utf8(info.revision);
    result["run_mode"] = "plugin";
    return true;
  }
  if (cmd == "ReloadWebView") {
    if (webview()) webview()->reload();
    return true;
  }
  if (cmd == "ResetToFactoryDefault") {
    host_.resetToFactoryDefault();
    // The reload follows the reset, so the page starts again from the restored state.
    if (webview()) webview()->reload();
    return true;
  }
  if (cmd == "InputStage.GetMaxVolumeValue" || cmd == "OutputStage.GetMaxVolumeValue") {
    // The two names differ in their first letter, which is enough to tell them apart here.
    const bool input = cmd[0] == 'I';
    auto level = [&](int side) {
      float db = input ? host_.inputLevelDb(side) : host_.outputLevelDb(side);
      // Only NaN is unequal to itself. It is replaced before the clamp, whose comparisons are all
      // false for NaN and would let it through.
      if (!(db == db)) db = -72.f;
      db = juce::jlimit(-72.f, 6.f, db);
      // The output's 12 dB are taken off after the clamp, so its range is -84 to -6 and the
      // input's -72 to 6. A level of 10 dB is clamped to 6 and reported as 6 for input, -6 for
      // output.
      return static_cast<double>(input ? db : db - 12.f);
    };
    auto& p = host_.audioProcessor();
    const auto* bus = input ? p.getBus(true, 0) : p.getBus(false, 0);
    result = Json::Value(Json::objectValue);
    result["left"] = level(0);
    result["right"] = level(1);
    // Anything but exactly two channels counts as mono, a missing bus included.
    result["isMono"] = !(bus && bus->getNumberOfChannels() == 2);
    return true;
  }
  if (cmd == "Event.forwardJSKeycode") return true;  // the page keeps its keys on this platform
  return false;
}

bool OVAudioEditor::RunInMessageLoop(const std::string& cmd, const Json::Value& params, Json::Value& result,
                                     int timeoutMs) {
  struct Record {
    Json::Value params, result;
  };
  // Shared by the waiting caller and the queued call. After a timeout the caller returns while the
  // call may still run, so it must not write through the caller's references.
  auto rec = std::make_shared<Record>();
  rec->params = params;
  std::weak_ptr<int> alive = alive_;
  // The wait polls its own copy of the shared flag, which stays valid even if the editor is
  // destroyed meanwhile.
  auto closing = closing_;
  const bool ran = ov::webhost::callOnMessageThread(
      [this, alive, rec, cmd] {
        if (!alive.lock()) return;
        executeNativeCommand(cmd, rec->params, rec->result);
      },
      timeoutMs, [closing] { return closing->load(); });
  // The record is read only if the call ran; otherwise the message thread might still be writing
  // to it.
  result = ran ? rec->result : Json::Value();
  return ran;
}

// ---- events -------------------------------------------------------------------------------------

void OVAudioEditor::evaluate(const std::string& script) {
  // The pointer is loaded once, so the test and the call see the same value even if teardown
  // clears it in between.
  if (IWebview* v = webview()) v->evaluateScript(script);
}

void OVAudioEditor::notifyWebview(const std::string& name, const Json::Value& data) {
  std::string s = "Native.onNativeNotify(" + ov::webhost::jsonQuote(name);
  // An empty value leaves the second argument out, giving Native.onNativeNotify("closeSetting")
  // for a null one.
  if (!isEmptyValue(data)) s += "," + compactJson(data);
  evaluate(s + ")");
}

void OVAudioEditor::notifyBpmChanged(float bpm) {
  std::ostringstream o;
  // The classic locale writes a point as decimal sign. With a comma, 120.5 would reach the script
  // as two arguments, 120 and 5.
  o.imbue(std::locale::classic());
  o << bpm;
  evaluate("Native.onNativeNotify(\"audioProcessor.BpmDidChanged\"," + o.str() + ")");
}

void OVAudioEditor::showAlertMessage(const std::string& text) {
  evaluate("Native.onNativeNotify(\"ShowAlertMessage\",{message:" + ov::webhost::jsonQuote(text) + ", size:'lg'})");
}

void OVAudioEditor::resolvePromise(const std::string& promiseId, const std::string& jsonText) {
  Json::Value v;
  // Text that parses is passed as a value, other text as a quoted string: {"a": 1} arrives as an
  // object, plain hello as "hello".
  const std::string arg = ov::json::parseQuiet(jsonText, v) ? compactJson(v) : ov::webhost::jsonQuote(jsonText);
  evaluate("Native.resolve(" + ov::webhost::jsonQuote(promiseId) + ", " + arg + ")");
}

void OVAudioEditor::handleMidiLearn(const juce::MidiMessage& message) {
  // In a control change, raw byte 1 is the controller number: for the bytes B0 07 64 the page gets
  // 7. A shorter message has no such byte and is not reported.
  if (webview() && message.getRawDataSize() >= 2)
    evaluate("Native.onNativeNotify(\"MIDIControl.MIDILearnReceived\", " +
             std::to_string(static_cast<int>(message.getRawData()[1])) + ")");
  // Learning ends whether or not the page was told.
  host_.endMidiLearn();
}

void OVAudioEditor::initMessageNotifyThread() {
  // Both conditions may come true late, so insertMessage() and parameterReporter() call this again
  // and a start that was too early is retried.
  if (webview() && pageLoaded()) notifier_->initMessageNotifyThread();
}

bool OVAudioEditor::acceptsPageEvents() const { return webview() && notifier_->acceptsEvents(); }

bool OVAudioEditor::notifyThreadRunning() const { return notifier_->started(); }

void OVAudioEditor::wakeNotifyThread() { notifier_->wake(); }

void OVAudioEditor::insertMessage(std::shared_ptr<ov::midi::OVMessage> message) {
  initMessageNotifyThread();
  notifier_->insertMessage(std::move(message));  // dropped before the page loaded
}

std::function<void(const ov::FxIndex&, int, float)> OVAudioEditor::parameterReporter() {
  initMessageNotifyThread();
  ov::midi::PageNotifier* page = notifier_.get();
  // Calling an empty std::function throws, so the receiver must test it first.
  if (!page->started()) return {};
  // The function holds a plain pointer to the notifier and must not be called once the editor is
  // destroyed.
  return [page](const ov::FxIndex& fx, int param, float v) { page->updateParam(fx, param, v); };
}

void OVAudioEditor::processMidiAndNotify(int controller, int value) {
  // Before the page loaded the change is applied and nothing is reported.
  host_.processMidi(controller, static_cast<float>(value), parameterReporter());
}

// ---- pipe ---------------------------------------------------------------------------------------

OVAudioEditor::OVIPCServer::OVIPCServer(OVAudioEditor& editor)
    : ov::OVCommandPipeServer(kPipeTimeoutMs, [&editor](const std::string& cmd, const Json::Value& param) {
        // Tested before anything is queued, so a refused command never reaches dispatch() and the
        // client gets null.
        if (ov::editor::isRefusedOutsideCommand(cmd)) {
          OVLOG(OV_LOG_ERR, "refused over the pipe: %s", cmd.c_str());
          return Json::Value();
        }
        Json::Value result;
        if (!editor.RunInMessageLoop(cmd, param, result, kPipeTimeoutMs))
          OVLOG(OV_LOG_ERR, "pipe command did not run in time: %s", cmd.c_str());
        return result;
      }) {}

// Reduces a request to its outermost braces and drops line breaks and backslashes, so x{\"a\":1}y
// becomes {"a":1}. Without a brace pair the result is empty.
std::string OVAudioEditor::OVIPCServer::clean(std::string t) {
  // Each search starts from the beginning again, because an erasure can form a new pair:
  // backslash, backslash, n, n loses its middle two characters and then the two that are left.
  size_t p;
  while ((p = t.find("\\n")) != std::string::npos) t.erase(p, 2);
  const size_t a = t.find('{');
  if (a == std::string::npos) return {};
  const size_t b = t.rfind('}');
  // A closing brace found only before the first opening one, as in "}{", encloses nothing.
  if (b == std::string::npos || b < a) return {};
  std::string span;
  for (size_t i = a; i <= b; ++i)
    if (t[i] != '\n' && t[i] != '\\') span += t[i];
  return span;
}

void OVAudioEditor::OVIPCServer::OnReceived(const ov::IPCMessage& message) {
  // Gives the base class the cleaned text while replies still go out through the original message.
  // It only refers to that message and must not outlive it.
  struct Cleaned : ov::IPCMessage {
    const ov::IPCMessage& inner;
    std::string text;
    Cleaned(const ov::IPCMessage& m, std::string t) : inner(m), text(std::move(t)) {}
    const std::string& GetRequest() const override { return text; }
    bool Reply(const std::string& reply) const override { return inner.Reply(reply); }
  };
  Cleaned c(message, clean(message.GetRequest()));
  OVLOG(OV_LOG_LOG, "OnReceived, message = %s", c.text.c_str());
  ov::OVCommandPipeServer::OnReceived(c);
}

// ---- wrapper ------------------------------------------------------------------------------------

OVAudioEditorWrapper::OVAudioEditorWrapper(juce::AudioProcessor& processor, OVAudioEditor& editor)
    : juce::AudioProcessorEditor(processor), editor_(&editor) {
  OVLOG(OV_LOG_INF, "OVAudioEditorWrapper constructor");
  setSize(OVAudioEditor::kWidth, OVAudioEditor::kHeight);
  setSize(editor.getWidth(), editor.getHeight());
  addAndMakeVisible(editor);
}

OVAudioEditorWrapper::~OVAudioEditorWrapper() {
  OVLOG(OV_LOG_INF, "OVAudioEditorWrapper destructor %p", static_cast<void*>(this));
  // This detaches the editor without deleting it; the wrapper does not own it.
  removeAllChildren();
  editor_ = nullptr;
}

void OVAudioEditorWrapper::resized() {
  // When the resize came from setWindowSize() the editor already has this size, so the exchange
  // between the two ends here.
  if (editor_) editor_->setSize(getWidth(), getHeight());
}

// Messages posted to the window are passed on to the editor, which hands them to its web view.
void OVAudioEditorWrapper::handleCommandMessage(int commandId) {
  if (editor_) editor_->postCommandMessage(commandId);
}

bool OVAudioEditor::pipeListening() const { return pipe_ && pipe_->isListening(); }

int OVAudioEditor::pipeWaitingRequests() const { return pipe_ ? pipe_->waitingRequests() : 0; }

std::string OVAudioEditor::settingsJsonPathInDoc() {
  std::string p = ZemaZa2Helper().docPath();
  // The file name is appended directly below, so the folder must end in a separator.
  ProductHelper::appendBackslashToPath(p);
  return p + "settings.json";
}
