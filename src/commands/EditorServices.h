#pragma once
// What the command handlers need of the editor that owns them, behind a narrow interface so that
// they build and are tested without a window.
#include <functional>
#include <string>

namespace ov::commands {

class IEditorServices {
public:
  virtual ~IEditorServices() = default;
  // A modal information box over the editor (message thread).
  virtual void showAlert(const std::string& title, const std::string& message, const std::string& button) = 0;
  // Ends the event thread's pause so that queued events go out now; nothing without one.
  virtual void wakeNotifyThread() = 0;
  // Evaluates script in the editor's web view on the message thread, later; dropped when the
  // editor or its view is gone by then. Callable from any thread.
  virtual void postScript(const std::string& script) = 0;
};

}  // namespace ov::commands
