#pragma once
// Undoable signal-path edits: each command runs between two text snapshots of the whole signal
// path; undo and redo load a stored snapshot back. The history lives with the processor.
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/NativeCommandHandler.h"

class IWebview;

namespace ov::commands {

class ISigPathModel;
class CommandManager;

// What an undoable command keeps of the call that made it. The parameters are a copy; the
// result is written only while the command runs.
struct CommandContext {
  juce::AudioProcessor* processor = nullptr;
  OVAudioEditor* editor = nullptr;
  IWebview* webview = nullptr;
  std::string command;
  Json::Value params;
  Json::Value* result = nullptr;

  static CommandContext of(const NativeContext& ctx) {
    return CommandContext{ctx.processor, ctx.editor, ctx.webview, ctx.command, ctx.params, &ctx.result};
  }
};

class BaseCommand {
public:
  BaseCommand(ISigPathModel* model, CommandContext context) : m_model(model), m_context(std::move(context)) {}
  virtual ~BaseCommand() = default;
  virtual void preExecute();
  virtual void postExecute();
  virtual void executeNativeCmd() = 0;
  // Sends the stack sizes to the page through view (the command's own when null).
  void notify(CommandManager& manager, IWebview* view = nullptr);

  const std::string& before() const { return m_before; }
  const std::string& after() const { return m_after; }
  void setAfter(std::string text) { m_after = std::move(text); }
  ISigPathModel* model() const { return m_model; }
  CommandContext& context() { return m_context; }

protected:
  std::string m_before;
  std::string m_after;
  ISigPathModel* m_model;
  CommandContext m_context;
};

class CommandManager {
public:
  static constexpr int kDefaultHistoryLimit = 10;
  explicit CommandManager(int historyLimit = kDefaultHistoryLimit) : m_limit(historyLimit) {}

  // Runs a command; with automatic snapshots on, records it (the oldest entries beyond the
  // limit go) and tells the page the counts. A command that throws is not recorded.
  void executeCmd(const std::shared_ptr<BaseCommand>& command);
  // Loads the newest undo entry's before-snapshot and moves it to the redo stack. False, with
  // both stacks as they were, when the snapshot does not load; true otherwise (also when empty).
  bool undo();
  bool redo();
  // Empties both stacks, telling the page through view for each stack that was not empty.
  void cleanUndoRedoHistory(IWebview* view = nullptr);

  void setAutoSnapshot(bool on) { m_auto = on; }
  bool autoSnapshot() const { return m_auto; }
  int undoCount() const { return static_cast<int>(m_undo.size()); }
  int redoCount() const { return static_cast<int>(m_redo.size()); }
  const std::vector<std::shared_ptr<BaseCommand>>& undoStack() const { return m_undo; }
  const std::vector<std::shared_ptr<BaseCommand>>& redoStack() const { return m_redo; }

  // {"undo_count", "redo_count"} as styled text ("redo_count" first).
  std::string countsText() const;
  // "Native.onNativeNotify('RuvoSigPath.CanUndoRedo',<counts>)".
  std::string countsScript() const;
  void notifyCounts(IWebview* view) const;

private:
  bool step(std::vector<std::shared_ptr<BaseCommand>>& from, std::vector<std::shared_ptr<BaseCommand>>& to,
            bool useBefore);

  std::vector<std::shared_ptr<BaseCommand>> m_undo;
  std::vector<std::shared_ptr<BaseCommand>> m_redo;
  bool m_auto = true;
  int m_limit;
};

}  // namespace ov::commands
