#pragma once
// The application's command handlers as the editor's registry makes them, wired to the editor and
// the host-facing processor: "AudioProcessorManager", "FileSystem", "IPC" and "MusicPage".
#include <memory>
#include <string>

#include "commands/NativeCommandHandler.h"

class OVAudioEditor;
class OVAudioProcessor;

namespace ov::commands {

// The handler of key, or null for a key these handlers do not serve.
std::unique_ptr<NativeCommandHandler> makeAppHandler(const std::string& key, OVAudioEditor& editor,
                                                     OVAudioProcessor& processor);

}  // namespace ov::commands
