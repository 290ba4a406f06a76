#pragma once
// The native side of the user interface: one per processor, kept for the processor's life. It
// owns the command handler registry, runs every native command (page, pipe), sends events to the
// page and loads the page into its web view on the first timer tick.
#include <json/json.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/DebugMode.h"
#include "app/PipeServer.h"
#include "commands/app/OVRPCServer.h"
#include "midi/OVMessage.h"
#include "platform/webhost/IWebview.h"
#include "plugin/editor/EditorHost.h"
#include "plugin/editor/NativeCommandHandler.h"

namespace ov::midi {
class PageNotifier;
}

class OVAudioEditor : public juce::AudioProcessorEditor, public juce::Timer, public IWebviewDelegate {
public:
  static constexpr int kWidth = 860;
  static constexpr int kHeight = 650;
  static constexpr int kTimerMs = 50;
  static constexpr int kPipeTimeoutMs = 2000;
  // The registry's keys, in the order of registration.
  static const std::vector<std::string>& handlerKeys();

  using WebviewFactory = std::function<std::unique_ptr<IWebview>()>;

  explicit OVAudioEditor(IEditorHost& host);
  // Reads the debug-mode switches from the given record instead of the documents folder.
  OVAudioEditor(IEditorHost& host, const util::DebugModeManager& debugMode);
  ~OVAudioEditor() override;

  // Component, timer and web view callbacks.
  void paint(juce::Graphics&) override {}
  void focusGained(FocusChangeType) override;
  void focusLost(FocusChangeType) override;
  void resized() override;
  void handleCommandMessage(int commandId) override;
  void timerCallback() override;
  void onPageLoaded(IWebview* view, const std::string& url) override;
  std::string executeNativeCommand(const std::string& cmd, const std::string& param) override;

  // The JSON form; runs on the caller's thread. A handler that throws leaves a null result.
  void executeNativeCommand(const std::string& cmd, const Json::Value& params, Json::Value& result);
  // Runs the JSON form on the message thread and waits, at most timeoutMs (negative: no limit)
  // and never past the start of teardown. False (null result) when it did not run in time.
  bool RunInMessageLoop(const std::string& cmd, const Json::Value& params, Json::Value& result, int timeoutMs = -1);

  // Events to the page.
  void notifyWebview(const std::string& name, const Json::Value& data);
  void notifyBpmChanged(float bpm);
  void showAlertMessage(const std::string& text);
  void resolvePromise(const std::string& promiseId, const std::string& jsonText);
  void handleMidiLearn(const juce::MidiMessage& message);
  void processMidiAndNotify(int controller, int value);
  // Queues a MIDI behaviour's event for the notify thread; dropped before the page loaded.
  void insertMessage(std::shared_ptr<ov::midi::OVMessage> message);
  // Starts the notify thread once the page has loaded (any thread; later calls do nothing).
  void initMessageNotifyThread();
  // Records parameter changes for the notify thread (empty before the page loaded). Job worker.
  std::function<void(const ov::FxIndex&, int, float)> parameterReporter();
  // Whether queued events reach the page now (from page load until teardown).
  bool acceptsPageEvents() const;
  // Whether the notify thread runs.
  bool notifyThreadRunning() const;
  // Has the notify thread run its next pass now; nothing before it exists.
  void wakeNotifyThread();

  IWebview* webview() const { return webviewPtr_.load(); }
  bool pageLoaded() const { return pageLoaded_.load(); }
  IEditorHost& host() { return host_; }
  bool hasHandler(const std::string& key) const { return registry_.count(key) != 0; }
  std::vector<std::string> registeredKeys() const;
  bool hasPipeServer() const { return pipe_ != nullptr; }
  bool pipeListening() const;
  int pipeWaitingRequests() const;

  // The page location: the debug-mode start URL when it is a file or loopback URL, else the
  // bundle's "HTML/index.html" as a file URL.
  std::string pageUrl() const;
  // Whether a start URL from the debug-mode file may be shown with the bridge.
  static bool isAcceptableStartUrl(const std::string& url);

  // Loads the RPC library from an absolute path and serves its messages through the registry
  // (message thread, refused commands answer null). Replaces a bridge started before.
  bool startRPCServer(const std::string& libraryPath);
  bool hasRPCServer() const { return rpc_ != nullptr; }

  // "settings.json" in the plug-in's documents folder.
  static std::string settingsJsonPathInDoc();

  // The web view the first tick creates (tests put a double here); none: PageHostWebview.
  static void setWebviewFactory(WebviewFactory factory);

  class OVIPCServer;

private:
  void construct();
  void dispatch(const std::string& cmd, const Json::Value& params, Json::Value& result);
  bool runBuiltIn(const std::string& cmd, const Json::Value& params, Json::Value& result);
  void evaluate(const std::string& script);

  IEditorHost& host_;
  util::DebugModeManager debug_;
  std::atomic<bool> pageLoaded_{false};
  std::unique_ptr<IWebview> webview_;
  std::atomic<IWebview*> webviewPtr_{nullptr};
  std::map<std::string, std::unique_ptr<NativeCommandHandler>> registry_;
  std::unique_ptr<OVIPCServer> pipe_;
  std::unique_ptr<ov::commands::OVRPCServer> rpc_;
  std::unique_ptr<ov::midi::PageNotifier> notifier_;
  // Queued calls into the editor check this before they touch it; teardown resets it.
  std::shared_ptr<int> alive_;
  std::shared_ptr<std::atomic<bool>> closing_;
};

// The diagnostic pipe's receiver: cleans the request, runs its command on the message thread
// (refusing the commands outside channels never run) and answers {"result": ...}.
class OVAudioEditor::OVIPCServer : public ov::OVCommandPipeServer {
public:
  explicit OVIPCServer(OVAudioEditor& editor);
  ~OVIPCServer() override { Close(); }
  void OnReceived(const ov::IPCMessage& message) override;
  // The request text after the cleaning steps.
  static std::string clean(std::string request);
};

// What the host shows while its window is open: a thin frame around the editor, which lives on.
class OVAudioEditorWrapper : public juce::AudioProcessorEditor, public juce::Timer {
public:
  OVAudioEditorWrapper(juce::AudioProcessor& processor, OVAudioEditor& editor);
  ~OVAudioEditorWrapper() override;
  void paint(juce::Graphics&) override {}
  void resized() override;
  void handleCommandMessage(int commandId) override;
  void timerCallback() override { stopTimer(); }

private:
  OVAudioEditor* editor_;
};
