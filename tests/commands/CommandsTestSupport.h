/*
 * Surrounds the command handler with recording doubles, so that a test can send a command by name
 * and see what it touched. Rig::run packs name, parameters and result into a NativeContext and
 * hands it to processCommand; the handler then works on the fake path through the model, and on
 * the editor and view doubles. Scripts posted through the editor end up in the same recorder as
 * those evaluated directly on the view. The recorders of scripts and host reports are filled under
 * a mutex, and taken() empties them, so each call returns only what came since the last.
 */
#pragma once
// Doubles for the command tests: a web view that records scripts, an editor that records alerts,
// and log checks.
#include <mutex>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "app/AppTestSupport.h"
#include "platform/webhost/IWebview.h"

namespace commandstest {

// Only evaluateScript has an effect here. It locks because icon workers can deliver scripts while
// the test thread is running.
class RecordingWebview : public IWebview {
public:
  void create(juce::Component*, const std::string&, bool) override {}
  void resize(int, int) override {}
  std::string evaluateScript(const std::string& script) override {
    std::lock_guard<std::mutex> g(mutex);
    scripts.push_back(script);
    return {};
  }
  void setDelegte(IWebviewDelegate*) override {}
  void reload() override {}
  void repaint() override {}
  IWebviewDelegate* delegate() override { return nullptr; }
  void setVisible(bool) override {}
  void handleJuceCommandMessage(int) override {}
  // Copies and clears under one lock, so a script arriving meanwhile is kept for the next call.
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> g(mutex);
    auto s = scripts;
    scripts.clear();
    return s;
  }
  std::mutex mutex;
  std::vector<std::string> scripts;
};

// A case-sensitive substring search, made under the logger's own lock because other threads may be
// logging.
inline bool logged(apptest::CaptureLogger& log, const std::string& text) {
  const juce::ScopedLock g(log.lock);
  for (const auto& l : log.lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace commandstest

#include "app/ZemaZa2Helper.h"
#include "commands/CommandManager.h"
#include "commands/EditorServices.h"
#include "commands/FakeSigPath.h"
#include "commands/HostReport.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "commands/SigPathModel.h"

namespace commandstest {

// Keeps a reference to the view, which therefore has to outlive the editor.
class RecordingEditor : public ov::commands::IEditorServices {
public:
  explicit RecordingEditor(IWebview& view) : view(view) {}
  // Flattens an alert into one string, such as "Title|Text|OK", so that a test can compare it
  // whole.
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
    alerts.push_back(title + "|" + message + "|" + button);
  }
  void wakeNotifyThread() override { ++wakes; }
  void postScript(const std::string& script) override { view.evaluateScript(script); }
  IWebview& view;
  std::vector<std::string> alerts;
  int wakes = 0;
};

// Host reports seen while a fixture lives.
struct HostReports {
  HostReports() {
    ov::commands::setHostReportHook([this](juce::AudioProcessor*, int slot, float v) {
      std::lock_guard<std::mutex> g(mutex);
      reports.emplace_back(slot, v);
    });
  }
  // The hook captures this object, so it is cleared before the object goes away.
  ~HostReports() { ov::commands::setHostReportHook({}); }
  std::vector<std::pair<int, float>> taken() {
    std::lock_guard<std::mutex> g(mutex);
    auto r = reports;
    reports.clear();
    return r;
  }
  std::mutex mutex;
  std::vector<std::pair<int, float>> reports;
};

// The handler wired to a fake live path, an undo history and recording doubles, in a temporary
// product root.
struct Rig {
  Rig() {
    juce::MessageManager::getInstance();  // this thread runs the message loop
    handler.sigPathModel = &model;
    handler.editor = editor;
    handler.commandManager = &manager;
    model.onAutoParam = [this](int slot) { autoParams.push_back(slot); };
  }
  // The context refers to the local copy of result, so what the command writes there is what gets
  // returned, and the caller's own value stays unchanged.
  Json::Value run(const std::string& name, const Json::Value& params = Json::Value(), Json::Value result = {}) {
    NativeContext ctx{nullptr, nullptr, &view, name, params, result};
    handler.processCommand(ctx);
    return result;
  }
  static Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
  }
  std::string docs() const { return ZemaZa2Helper().docPath(); }

  // The order of the members matters. They are destroyed in reverse, so the handler goes first,
  // while the model, manager and editor it points to still exist, and the temporary root goes
  // last.
  apptest::TempRoot root;
  HostReports host;
  FakeSigPath path;
  ov::commands::LiveSigPathModel model{&path};
  ov::commands::CommandManager manager;
  RecordingWebview view;
  std::shared_ptr<RecordingEditor> editor = std::make_shared<RecordingEditor>(view);
  ov::commands::RuvoSigPathNativeCommandHandler handler;
  std::vector<int> autoParams;
};

// Builds a position in the form the commands read: at(0, 0, 1) is the second block of the first
// channel.
inline Json::Value at(int g, int c, int i) {
  Json::Value v(Json::objectValue);
  v["group"] = g;
  v["channel"] = c;
  v["index"] = i;
  return v;
}

}  // namespace commandstest
