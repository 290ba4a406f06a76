#pragma once
// The library handlers as the editor's registry makes them.
#include <functional>
#include <memory>
#include <string>

#include "commands/NativeCommandHandler.h"

class IrFileLibMgr;
class OVAudioEditor;
namespace ov::zema { class IRuvoSigPath; }

namespace ov::libraries {

// The handler of key ("IRLoader"), or null for a key these handlers do not serve.
std::unique_ptr<NativeCommandHandler> makeLibraryHandler(const std::string& key, OVAudioEditor& editor,
                                                         juce::AudioProcessor* processor, IrFileLibMgr* factory,
                                                         IrFileLibMgr* user,
                                                         std::function<ov::zema::IRuvoSigPath*()> sigPath);

}  // namespace ov::libraries
