#include "commands/EditorWiring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "commands/CabNativeCommandHandler.h"
#include "commands/EditorServices.h"
#include "commands/RuvoSigPathNativeCommandHandler.h"
#include "plugin/editor/OVAudioEditor.h"

namespace ov::commands {
namespace {

// The editor as the handlers see it. Scripts from other threads are queued to the message
// thread and dropped there once this object (owned by the handler, which the editor's teardown
// destroys first) is gone.
class EditorServices : public IEditorServices, public std::enable_shared_from_this<EditorServices> {
public:
  explicit EditorServices(OVAudioEditor& editor) : m_editor(editor) {}
  void showAlert(const std::string& title, const std::string& message, const std::string& button) override {
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, title, message, button, &m_editor);
  }
  void wakeNotifyThread() override { m_editor.wakeNotifyThread(); }
  void postScript(const std::string& script) override {
    std::weak_ptr<EditorServices> self = weak_from_this();
    juce::MessageManager::callAsync([self, script] {
      if (auto s = self.lock())
        if (IWebview* view = s->m_editor.webview()) view->evaluateScript(script);
    });
  }

private:
  OVAudioEditor& m_editor;
};

}  // namespace

std::unique_ptr<NativeCommandHandler> makeRigHandler(const std::string& key, OVAudioEditor& editor,
                                                     juce::AudioProcessor* processor, ISigPathModel* model,
                                                     CommandManager* manager) {
  if (key == "RuvoSigPath") {
    auto h = std::make_unique<RuvoSigPathNativeCommandHandler>();
    h->sigPathModel = model;
    h->editor = std::make_shared<EditorServices>(editor);
    h->processor = processor;
    h->commandManager = manager;
    return h;
  }
  if (key == "Cab") {
    auto h = std::make_unique<CabNativeCommandHandler>();
    h->processor = processor;
    return h;
  }
  return nullptr;
}

}  // namespace ov::commands
