/*
 * Ties one long-lived editor to the processor through a set of optional hooks. Host turns the
 * editor's requests into hook calls, and Link carries the processor's events to the editor. Each
 * window is a wrapper around that same editor, so the page outlives a closed window.
 */
#include "plugin/editor/PageEditor.h"

#include "plugin/ProcessorCollaborators.h"
#include "midi/MidiHost.h"
#include "plugin/editor/EditorHost.h"
#include "plugin/editor/OVAudioEditor.h"

namespace ov::editor {

// Any hook may be empty and is tested before its call: without it a query answers 0.0, null or
// false, and an action does nothing.
class PageEditor::Host : public IEditorHost {
public:
  Host(juce::AudioProcessor& p, ProcessorHooks h) : processor(p), hooks(std::move(h)) {}
  juce::AudioProcessor& audioProcessor() override { return processor; }
  double currentSampleRate() const override { return hooks.sampleRate ? hooks.sampleRate() : 0.0; }
  void processMidi(int controller, float value, const ProcessorHooks::ParamChanged& changed) override {
    // The value began as an int in processMidiAndNotify(), so for MIDI's 0 to 127 the cast back
    // loses nothing.
    if (hooks.applyMidi) hooks.applyMidi(controller, static_cast<int>(value), changed);
  }
  void setMidiLearnCallback(std::function<void(const juce::MidiMessage&)> callback) override {
    if (hooks.setMidiLearnCallback) hooks.setMidiLearnCallback(std::move(callback));
  }
  void endMidiLearn() override {
    if (hooks.endMidiLearn) hooks.endMidiLearn();
  }
  ov::zema::IRuvoSigPath* ruvoSigPath() override { return hooks.ruvoSigPath ? hooks.ruvoSigPath() : nullptr; }
  std::unique_ptr<NativeCommandHandler> makeHandler(const std::string& key, OVAudioEditor& editor) override {
    return hooks.makeHandler ? hooks.makeHandler(key, editor) : nullptr;
  }
  OVModel* sigPathModel() override { return hooks.sigPathModel ? hooks.sigPathModel() : nullptr; }
  bool editorFocusGained() override { return hooks.focusGained && hooks.focusGained(); }
  void editorFocusLost() override {
    if (hooks.focusLost) hooks.focusLost();
  }
  void resetToFactoryDefault() override {
    if (hooks.resetToFactoryDefault) hooks.resetToFactoryDefault();
  }
  juce::AudioProcessor& processor;
  ProcessorHooks hooks;
};

// The processor's link to the editor; MIDI behaviours made with it queue their page events here.
class PageEditor::Link : public ov::plugin::IEditorLink, public IMidiEditor {
public:
  explicit Link(OVAudioEditor& e) : editor(e) {}
  void insertMessage(std::shared_ptr<ov::midi::OVMessage> message) override { editor.insertMessage(std::move(message)); }
  bool acceptsEvents() const override { return editor.acceptsPageEvents(); }
  void notifyBpmChanged(float bpm) override { editor.notifyBpmChanged(bpm); }
  void processMidiAndNotify(int controller, int value) override { editor.processMidiAndNotify(controller, value); }
  // Nothing is pushed to the page here; it reads isMono when it asks for the levels.
  void channelCountChanged(int) override {}
  std::function<void(const ov::FxIndex&, int, float)> parameterReporter() override { return editor.parameterReporter(); }
  OVAudioEditor& editor;
};

PageEditor::PageEditor(juce::AudioProcessor& processor, ProcessorHooks hooks)
    : processor_(processor), host_(std::make_unique<Host>(processor, std::move(hooks))) {
  // The editor calls the host while it is being constructed, so host_ must be complete by now.
  editor_ = std::make_unique<OVAudioEditor>(*host_);
  link_ = std::make_unique<Link>(*editor_);
  // Handed out last, when the editor behind the link is ready for events.
  if (host_->hooks.attach) host_->hooks.attach(link_.get());
}

PageEditor::~PageEditor() {
  // The processor gets null in place of the link before the editor behind it goes.
  if (host_->hooks.attach) host_->hooks.attach(nullptr);
  // host_ must still exist here, since the editor's destructor clears its callbacks through it.
  editor_.reset();
  link_.reset();
}

OVAudioEditor& PageEditor::editor() { return *editor_; }

juce::AudioProcessorEditor* PageEditor::createWrapper() {
  // Returned as a raw pointer; the caller has to delete it.
  auto* w = new OVAudioEditorWrapper(processor_, *editor_);
  // A window opened before the first timer tick has no page to tell yet.
  if (editor_->webview()) editor_->notifyWebview("openWindow", Json::Value());
  // Called directly, so that opening a window counts as gaining focus without waiting for a focus
  // event.
  editor_->focusGained(juce::Component::focusChangedDirectly);
  return w;
}

}  // namespace ov::editor
