#pragma once
// What the editor needs of the processor that owns it: a narrow interface, so that the editor
// builds and is tested without the whole processor, and wiring it to the real one stays small.
#include <functional>
#include <memory>
#include <string>

#include "engine/SigpathGroup.h"

namespace juce {
class AudioProcessor;
class MidiMessage;
}  // namespace juce
class OVModel;
class OVAudioEditor;
class NativeCommandHandler;
namespace ov::zema {
class IRuvoSigPath;
}

class IEditorHost {
public:
  virtual ~IEditorHost() = default;

  virtual juce::AudioProcessor& audioProcessor() = 0;
  virtual double currentSampleRate() const = 0;

  // The handler of one registry key, built with the collaborators of its row; null while that
  // subsystem has none (the key then stays unregistered).
  virtual std::unique_ptr<NativeCommandHandler> makeHandler(const std::string& key, OVAudioEditor& editor) {
    return nullptr;
  }

  // The live signal-path model ("didDeserializeJson" after each load); null when absent.
  virtual OVModel* sigPathModel() { return nullptr; }

  // The MIDI processor's learn and notify callbacks; an empty function clears. A setter returns
  // only when no call of the old callback is still running.
  virtual void setMidiLearnCallback(std::function<void(const juce::MidiMessage&)> callback) {}
  virtual void setMidiNotifyCallback(std::function<void(int controller, int value)> callback) {}
  // Ends the MIDI learn window.
  virtual void endMidiLearn() {}
  // Applies a controller change to the live path, reporting each parameter change it makes.
  virtual void processMidi(int controller, float value,
                           const std::function<void(const ov::FxIndex& fx, int param, float value)>& onChange) {}
  // The live signal path the page's parameter events read (null: none).
  virtual ov::zema::IRuvoSigPath* ruvoSigPath() { return nullptr; }

  // Peak levels of the input and output blocks in dB (side 0 left, 1 right).
  virtual float inputLevelDb(int side) { return -72.f; }
  virtual float outputLevelDb(int side) { return -72.f; }

  // Focus follow-ups: reload the user's presets and MIDI settings when they changed on disk
  // (true when the MIDI settings were reloaded), and write the MIDI settings back.
  virtual bool editorFocusGained() { return false; }
  virtual void editorFocusLost() {}

  // Restores the factory banks, favourites and quick snaps, and clears the undo history.
  virtual void resetToFactoryDefault() {}
};
