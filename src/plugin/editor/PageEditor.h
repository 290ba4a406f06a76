#pragma once
// The page editor as the processor holds it: the editor, its host adapter and its link back
// to the processor, made on the host's first request for a window and kept for the processor's
// life. Each window the host opens is a new wrapper around the same editor.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/SigpathGroup.h"

namespace ov::plugin { class IEditorLink; }
namespace ov::zema { class IRuvoSigPath; }
class OVAudioEditor;
class OVModel;
class NativeCommandHandler;

namespace ov::editor {

// What the editor reaches of the processor, as plain calls.
struct ProcessorHooks {
  std::function<double()> sampleRate;
  // Attaches the editor's link to the processor (null detaches).
  std::function<void(ov::plugin::IEditorLink*)> attach;
  // Applies a MIDI controller change to the live path, reporting each parameter it changes
  // (the reporter may be empty).
  using ParamChanged = std::function<void(const ov::FxIndex& fx, int param, float value)>;
  std::function<void(int controller, int value, const ParamChanged& changed)> applyMidi;
  // The MIDI processor's learn callback (empty clears) and the end of its learn window.
  std::function<void(std::function<void(const juce::MidiMessage&)>)> setMidiLearnCallback;
  std::function<void()> endMidiLearn;
  // The live signal path (null: none).
  std::function<ov::zema::IRuvoSigPath*()> ruvoSigPath;
  // The command handler of a registry key (null: none), and the live signal-path model's events.
  std::function<std::unique_ptr<NativeCommandHandler>(const std::string& key, OVAudioEditor& editor)> makeHandler;
  std::function<OVModel*()> sigPathModel;
  // The editor gained the focus (true when the MIDI settings were reloaded), and the factory
  // reset of the preset library.
  std::function<bool()> focusGained;
  std::function<void()> focusLost;
  std::function<void()> resetToFactoryDefault;
};

class PageEditor {
public:
  PageEditor(juce::AudioProcessor& processor, ProcessorHooks hooks);
  ~PageEditor();
  PageEditor(const PageEditor&) = delete;
  PageEditor& operator=(const PageEditor&) = delete;

  // A new host window around the editor; it announces "openWindow" and focus to the page.
  juce::AudioProcessorEditor* createWrapper();
  OVAudioEditor& editor();

  class Host;
  class Link;

private:
  juce::AudioProcessor& processor_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<OVAudioEditor> editor_;
  std::unique_ptr<Link> link_;
};

}  // namespace ov::editor
