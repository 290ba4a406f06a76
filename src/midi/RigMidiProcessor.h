#pragma once
// The global MIDI map and behaviours as the host-facing processor owns them.
#include "midi/MidiHost.h"
#include "midi/MidiProcessor.h"
#include "plugin/ProcessorCollaborators.h"

#include <functional>
#include <memory>
#include <string>

namespace ov::zema {
class IAudioProcessorManager;
}

namespace ov::midi {

// Behaviours act on the engine's manager (live path, tuner); the preset menu is asked through
// the two optional functions. The manager is looked up at each action, since the processor
// may build its engine after the MIDI processor.
class ManagerMidiHost : public IMidiHost {
public:
    using ManagerSource = std::function<ov::zema::IAudioProcessorManager*()>;
    explicit ManagerMidiHost(ManagerSource manager) : m_manager(std::move(manager)) {}

    ov::zema::IRuvoSigPath* sigPath() override;
    bool isTunerOn() override;
    void tunerOn() override;
    void tunerOff() override;
    void setSplitterParams(int knob, float value) override;
    bool hasPreset(const std::string& presetId) override { return hasPresetFn && hasPresetFn(presetId); }
    void loadPresetByUuid(const std::string& presetId) override {
        if (loadPresetFn) loadPresetFn(presetId);
    }

    std::function<bool(const std::string&)> hasPresetFn;
    std::function<void(const std::string&)> loadPresetFn;

private:
    ManagerSource m_manager;
};

// The processor's MIDI processor: behaviours registered for the editor link, which gets their
// page events when it also is an IMidiEditor.
class RigMidiProcessor : public ov::plugin::IMidiProcessor {
public:
    explicit RigMidiProcessor(std::unique_ptr<IMidiHost> host);
    void setFxMidiCallback(std::function<void(int, int)> cb) override;
    void registerBehaviour(const ov::plugin::BehaviourId& id, ov::plugin::IEditorLink* editor) override;
    void loadSetting(const std::string& path) override;
    void processMidi(const juce::MidiBuffer& midi) override;
    void setMidiLearnCallback(std::function<void(const juce::MidiMessage&)> cb) override {
        m_midi.setMidiLearnHandler(std::move(cb));
    }
    void endMidiLearn() override { m_midi.setMidiLearnStartMs(0); }
    bool reloadIfChangedOnDisk() override;
    void saveIfChanged() override;

    MidiProcessor& processor() { return m_midi; }
    IMidiHost& host() { return *m_host; }

private:
    std::unique_ptr<IMidiHost> m_host;
    MidiProcessor m_midi; // after the host: destroyed (and saved) first
};

} // namespace ov::midi
