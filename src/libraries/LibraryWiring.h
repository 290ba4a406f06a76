#pragma once
// The library handlers as the editor's registry makes them, and the start-up load of the
// guitar-modelling lists.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "commands/NativeCommandHandler.h"

class IrFileLibMgr;
class OVAudioEditor;
namespace ov::zema { class IBlock; class IRuvoSigPath; }

namespace ov::libraries {

class GuitarModelingMgr;

// What the processor owns for the library handlers.
struct LibraryCollaborators {
  IrFileLibMgr* factoryIrLibrary = nullptr;
  IrFileLibMgr* userIrLibrary = nullptr;
  std::function<ov::zema::IRuvoSigPath*()> sigPath;
  GuitarModelingMgr* guitarModeling = nullptr;
  std::function<ov::zema::IBlock*()> guitarBlock;
  std::atomic<bool>* guitarParametersReady = nullptr;
};

// The handler of key ("IRLoader", "GuitarModeling"), or null for a key these handlers do not serve.
std::unique_ptr<NativeCommandHandler> makeLibraryHandler(const std::string& key, OVAudioEditor& editor,
                                                         juce::AudioProcessor* processor, const LibraryCollaborators& c);

// Loads the three guitar-modelling lists and seeds the temporary preset from the block's values.
void loadGuitarModeling(GuitarModelingMgr& manager, ov::zema::IBlock* block);

}  // namespace ov::libraries
