#pragma once
// The host-facing processor: one plug-in instance. It owns the engine, the rig model, the job
// worker and the MIDI processor, hands every host block to the engine, keeps the host state and
// the 40 host automation parameters.
#include "app/AsyncJob.h"
#include "midi/device/Kest.h"
#include "dsp/framework/AutoBuffer.h"
#include "plugin/HostEventQueue.h"
#include "plugin/MessageCallbacks.h"
#include "plugin/ProcessorCollaborators.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov {
class EncryptedFileLogger;
}

namespace ov::plugin {
class HostSlotParameter;
}
namespace ov::commands {
class CommandManager;
class LiveSigPathModel;
}
class OVModel;
class IrFileLibMgr;
namespace ov::libraries { class GuitarModelingMgr; }
class IGuitarModelingState;
class OVAudioEditor;
class NativeCommandHandler;
class RuvoSigPathModel;
namespace ov::editor {
class PageEditor;
}

class OVAudioProcessor : public juce::AudioProcessor {
public:
    static constexpr int kChannelBuffers = 8;
    static constexpr int kSlots = 40;
    // The MIDI behaviours the global MIDI map may name, in registration order.
    static const std::array<ov::plugin::BehaviourId, 22> kBehaviours;

    // How the owned collaborators are made; empty members take the stand-ins.
    struct Collaborators {
        std::function<std::unique_ptr<ov::plugin::IProcessorEngine>(float sampleRate)> engine;
        std::function<std::unique_ptr<ov::plugin::IRigModel>()> model;
        std::function<std::unique_ptr<ov::plugin::IMidiProcessor>()> midi;
    };

    OVAudioProcessor();
    explicit OVAudioProcessor(Collaborators c);
    ~OVAudioProcessor() override;

    // Process-wide: the DSP rate last chosen by prepareToPlay (the next engine is built with
    // it) and the wrapper type of the last constructed instance.
    static std::atomic<float> currentSampleRate;
    static std::atomic<int> currentWrapperType;

    const juce::String getName() const override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void numChannelsChanged() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool silenceInProducesSilenceOut() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    const juce::String getInputChannelName(int index) const override { return juce::String(index + 1); }
    const juce::String getOutputChannelName(int index) const override { return juce::String(index + 1); }
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // A host automation value for a slot: applied to the live path on the job worker.
    void processFxAutomation(int slot, float value);
    // Gives the engine the tempo of the tempo rule and tells the editor.
    void refreshBpm();
    // A controller message for the effects (job worker).
    void processFxMidi(int controller, int value);
    // Registers the behaviours (with the editor, once one exists) and loads the global MIDI map.
    void initMidiProcessor();

    // The editor attaches itself here (null detaches); the processor tells it of tempo changes.
    void setEditorLink(ov::plugin::IEditorLink* editor);

    // Host parameter i's cached value (any thread).
    float slotValue(int slot) const;
    // Queues a host value for a slot on the job worker (any thread, never blocks or allocates).
    void queueAutomation(int slot, float value);

    ov::plugin::IProcessorEngine& engine() { return *m_engine; }
    ov::plugin::IRigModel& model() { return *m_model; }
    IrFileLibMgr& factoryIrLibrary() { return *m_factoryIrLib; }
    IrFileLibMgr& userIrLibrary() { return *m_userIrLib; }
    ov::libraries::GuitarModelingMgr& guitarModelingLists() { return *m_guitarModeling; }
    ov::plugin::IMidiProcessor& midiProcessor() { return *m_midi; }
    AsyncJob& jobs() { return m_jobs; }
    // The maker's USB device link (outlives the editor).
    KestManager& kest() { return *m_kest; }
    ov::commands::CommandManager& commandManager() { return *m_commandManager; }

    // Page settings kept with the host state.
    int presetViewType() const { return m_presetViewType; }
    void setPresetViewType(int t) { m_presetViewType = t; }
    const Json::Value& restoredMuteState() const { return m_restoredMuteState; }
    bool bpmIsGlobal() const { return m_bpmIsGlobal.load(); }
    double bpm() const { return m_bpm; }
    void setBpmSettings(double bpm, bool isGlobal);
    const Json::Value& frontEndData() const { return m_frontEndData; }
    void setFrontEndData(const Json::Value& v);

    // Load of the audio callback, for diagnostics.
    double dspLoad() const { return m_load.getLoadAsProportion(); }
    int xRunCount() const { return m_load.getXRunCount(); }

private:
    friend class ov::plugin::HostSlotParameter;

    void seedUserFolders();
    void openLog();
    void closeLog();
    void drainHostEvents();
    // queuedByHost: the value came through queueAutomation, whose pending count it settles.
    void processFxAutomation(int slot, float value, bool queuedByHost);
    void flushMidi();
    // Message thread (m_calls).
    void handleAsyncUpdate();
    void timerCallback();
    // Audio thread: the announcements handleAsyncUpdate left for the block (LV2).
    void sendQueuedAnnouncements();
    void prepareBuffers(int block);
    void runChunk(juce::AudioBuffer<float>& buffer, int start, int n, int ins, int outs);
    ov::audioprocessor::SystemParam systemParamFor(double hostRate) const;
    // The preset library's live signal-path model (null when the project holds another kind).
    RuvoSigPathModel* presetLibrary();
    // The editor's "MIDIControl" and "Kest" handlers (null for another key).
    std::unique_ptr<NativeCommandHandler> makeMidiHandler(const std::string& key, OVAudioEditor& editor);

    std::unique_ptr<ov::plugin::IProcessorEngine> m_engine;
    std::array<AutoBuffer, kChannelBuffers> m_inBuffers;
    std::array<AutoBuffer, kChannelBuffers> m_outBuffers;
    std::vector<float> m_bufferStorage;
    int m_chunk = 0;
    std::shared_ptr<ov::EncryptedFileLogger> m_logger;
    std::unique_ptr<ov::plugin::IRigModel> m_model;
    // The factory and the user impulse-response library; the editor's handler uses both.
    std::unique_ptr<IrFileLibMgr> m_factoryIrLib, m_userIrLib;
    std::unique_ptr<ov::libraries::GuitarModelingMgr> m_guitarModeling;
    std::unique_ptr<IGuitarModelingState> m_guitarModelingState; // the model's view of the above
    std::atomic<bool> m_guitarParametersReady{false};
    double m_hostRate = 44100.0;
    int m_inputChannels = 0;
    int m_outputChannels = 0;
    std::atomic<ov::plugin::IEditorLink*> m_editor{nullptr};
    // The page's undo history and the live signal path as the commands see it; the editor's
    // handlers use them, so they outlive the page editor.
    std::unique_ptr<ov::commands::CommandManager> m_commandManager;
    std::unique_ptr<OVModel> m_sigPathEvents;
    std::unique_ptr<ov::commands::LiveSigPathModel> m_sigPathModel;
    std::unique_ptr<ov::editor::PageEditor> m_pageEditor;
    std::unique_ptr<ov::plugin::IMidiProcessor> m_midi;
    // The worker and the queue it drains come after everything their jobs use, and the
    // destructor stops the worker before anything else goes.
    ov::plugin::HostEventQueue m_events;
    juce::MidiBuffer m_midiBatch; // job worker only
    uint32_t m_batchBlock = 0;
    uint32_t m_blockSerial = 0; // audio thread only
    AsyncJob m_jobs;

    std::array<std::atomic<float>, kSlots> m_slotCache{};
    std::array<std::atomic<bool>, kSlots> m_slotDirty{};
    // Host values queued for a slot and not yet applied: while one is, the cache keeps the
    // host's value instead of following the live path's older one.
    std::array<std::atomic<int>, kSlots> m_slotPending{};
    std::atomic<bool> m_announceAll{false};
    // LV2 on Linux: the wrapper takes slot values from its listeners on the audio thread and
    // destroys those listeners before the processor, while our message thread is its own; the
    // announcements wait here for the next block instead of racing that.
    std::array<std::atomic<float>, kSlots> m_announceValue{};
    std::array<std::atomic<bool>, kSlots> m_announcePending{};
    std::atomic<bool> m_announceAny{false};
    std::array<ov::plugin::HostSlotParameter*, kSlots> m_params{};

    std::atomic<float> m_pendingBpm; // set on the audio thread, told to the editor by the timer

    // The slot announcements and the editor's tempo timer; closed first in the destructor.
    ov::plugin::MessageCallbacks m_calls{[this] { handleAsyncUpdate(); }, [this] { timerCallback(); }};

    bool m_touchesFiles = true;
    Json::Value m_frontEndData;
    bool m_frontEndDataChanged = false;
    Json::Value m_restoredMuteState;
    int m_presetViewType = 0;
    std::atomic<bool> m_bpmIsGlobal{true}; // read by the audio thread
    double m_bpm = 120.0;
    juce::AudioProcessLoadMeasurer m_load;
    std::unique_ptr<KestManager> m_kest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OVAudioProcessor)
};
