#pragma once
// The rig's command handlers as the editor's registry makes them: "RuvoSigPath" and "Cab", wired
// to the editor, the processor, the live signal-path model and the undo history.
#include <memory>
#include <string>

#include "commands/NativeCommandHandler.h"

class OVAudioEditor;

namespace ov::commands {

class ISigPathModel;
class CommandManager;

// The handler of key, or null for a key these handlers do not serve.
std::unique_ptr<NativeCommandHandler> makeRigHandler(const std::string& key, OVAudioEditor& editor,
                                                     juce::AudioProcessor* processor, ISigPathModel* model,
                                                     CommandManager* manager);

}  // namespace ov::commands
