#include "libraries/LibraryWiring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "libraries/FileBrowser.h"
#include "libraries/IRLoaderNativeCommandHandler.h"
#include "plugin/editor/OVAudioEditor.h"

namespace ov::libraries {

std::unique_ptr<NativeCommandHandler> makeLibraryHandler(const std::string& key, OVAudioEditor& editor,
                                                         juce::AudioProcessor* processor, IrFileLibMgr* factory,
                                                         IrFileLibMgr* user,
                                                         std::function<ov::zema::IRuvoSigPath*()> sigPath) {
  if (key != "IRLoader") return nullptr;
  IRLoaderNativeCommandHandler::Services s;
  // Made here on the message thread; workers only copy it, the message thread checks it.
  juce::Component::SafePointer<OVAudioEditor> view(&editor);
  s.postScript = [view](const std::string& script) {
    juce::MessageManager::callAsync([view, script] {
      if (OVAudioEditor* e = view.getComponent())
        if (IWebview* w = e->webview()) w->evaluateScript(script);
    });
  };
  s.sigPath = std::move(sigPath);
  s.reveal = revealInFileBrowser;
  s.moveToTrash = moveToTrash;
  auto h = std::make_unique<IRLoaderNativeCommandHandler>(factory, user, std::move(s));
  h->m_processor = processor;
  return h;
}

}  // namespace ov::libraries
