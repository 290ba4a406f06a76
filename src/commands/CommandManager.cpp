/*
 * Runs signal-path commands and keeps them on undo and redo stacks with the newest entry at the
 * back. A recorded command carries the serialised state from before and after it ran, so undo and
 * redo load a snapshot and do not execute the command again. Undo and redo send no counts to the
 * page themselves; recording a command and clearing the history do.
 */
#include "commands/CommandManager.h"

#include "app/Log.h"
#include "commands/SigPathModel.h"
#include "platform/webhost/IWebview.h"

namespace ov::commands {

// Without a model the snapshot is empty, which step treats as nothing to load.
void BaseCommand::preExecute() { m_before = m_model ? m_model->serializeSigPathDataToString() : std::string(); }

void BaseCommand::postExecute() { m_after = m_model ? m_model->serializeSigPathDataToString() : std::string(); }

void BaseCommand::notify(CommandManager& manager, IWebview* view) {
  manager.notifyCounts(view ? view : m_context.webview);
}

std::string CommandManager::countsText() const {
  Json::Value counts(Json::objectValue);
  counts["undo_count"] = undoCount();
  counts["redo_count"] = redoCount();
  return counts.toStyledString();
}

std::string CommandManager::countsScript() const {
  return "Native.onNativeNotify('RuvoSigPath.CanUndoRedo'," + countsText() + ")";
}

void CommandManager::notifyCounts(IWebview* view) const {
  if (view) view->evaluateScript(countsScript());
}

void CommandManager::executeCmd(const std::shared_ptr<BaseCommand>& command) {
  if (!command) return;
  // With m_auto off the command runs but leaves no snapshots, no history entry and no
  // notification.
  if (!m_auto) {
    command->executeNativeCmd();
    return;
  }
  command->preExecute();
  command->executeNativeCmd();
  command->postExecute();
  if (static_cast<int>(m_undo.size()) > m_limit) m_undo.erase(m_undo.begin());
  m_undo.push_back(command);
  // The redo entries followed a state that the new command has just replaced.
  m_redo.clear();
  command->notify(*this);
}

bool CommandManager::step(std::vector<std::shared_ptr<BaseCommand>>& from,
                          std::vector<std::shared_ptr<BaseCommand>>& to, bool useBefore) {
  // Nothing to undo or redo counts as success; false is kept for a snapshot that could not be
  // loaded.
  if (from.empty()) return true;
  std::shared_ptr<BaseCommand> command = from.back();
  const std::string& snapshot = useBefore ? command->before() : command->after();
  // An empty snapshot (an amp/cab mark's after-state, an apply without a saved state) loads
  // nothing by design; a snapshot that is refused keeps the entry where it was.
  if (!snapshot.empty()) {
    ISigPathModel* model = command->model();
    if (!model || !model->deserializeSigPathDataFromString(snapshot)) {
      OVLOG(OV_LOG_ERR, "undo/redo snapshot did not load; history left as it was");
      return false;
    }
  }
  from.pop_back();
  to.push_back(std::move(command));
  return true;
}

bool CommandManager::undo() { return step(m_undo, m_redo, true); }

bool CommandManager::redo() { return step(m_redo, m_undo, false); }

void CommandManager::cleanUndoRedoHistory(IWebview* view) {
  // Told through the caller's view only: a stored command's view may belong to a closed editor.
  if (!m_undo.empty()) {
    m_undo.clear();
    notifyCounts(view);
  }
  if (!m_redo.empty()) {
    m_redo.clear();
    notifyCounts(view);
  }
}

}  // namespace ov::commands
