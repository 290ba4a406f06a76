#pragma once
// What the host-facing processor needs of the objects it owns, each behind a narrow interface
// so that the processor can be built and tested before (and independently of) the engine, the
// rig model, the MIDI processor and the editor. StandIns.h has the stand-ins used until the
// real objects are linked in.
#include "engine/AudioProcessor.h"
#include "engine/SigpathGroup.h"

#include <json/json.h>

#include <functional>
#include <memory>
#include <string>

namespace juce {
class MidiBuffer;
class MidiMessage;
}
namespace ov::zema {
class IBlock;
class IRuvoSigPath;
}
class OVModel;
class IGuitarModelingState;

namespace ov::plugin {

// The audio engine (the audio-processor manager with its live signal path).
class IProcessorEngine {
public:
    virtual ~IProcessorEngine() = default;

    // Audio thread.
    virtual bool Process(ov::audioprocessor::ProcessParam* p) = 0;
    virtual bool getMuteState() = 0;
    virtual bool setBpmFromDaw(double bpm) = 0; // true when the host tempo changed

    // Message thread.
    virtual void setGlobalSystemParam(const ov::audioprocessor::SystemParam& p) = 0;
    virtual bool setBpm(double bpm) = 0;
    virtual double getBpm() = 0;
    virtual double getDawBpm() = 0;
    virtual float tunerGetA4Freq() = 0;
    virtual void tunerSetA4Freq(float hz) = 0;
    virtual int getEnableMonoStereoStatus() = 0;
    virtual void setEnableMonoStereoStatus(int status) = 0;
    // The tuner, the output mute and the input channel count (an engine without them answers
    // off, unmuted and two channels).
    virtual void tunerOn() {}
    virtual void tunerOff() {}
    virtual bool isTunerOn() { return false; }
    virtual void tunerToggleMuteOutput() {}
    virtual bool tunerGetMuteStatus() { return false; }
    virtual float tunerGetCent() { return 0.f; }
    virtual std::string tunerGetKey() { return {}; }
    virtual int getChannelNum() { return 2; }
    virtual void muteOutput(bool mute) {}

    // The live path's 40 automation slots and controller assignments (message thread or job
    // worker, never the audio thread).
    virtual float firstAutomationValue(int slot) = 0;
    virtual void processAutomation(int slot, float value) = 0;
    virtual void processMidi(int controller, int value) = 0;

    // The engine's fixed level blocks, for the bottom bar's level models (null: none).
    virtual ov::zema::IBlock* inputBlock() { return nullptr; }
    virtual ov::zema::IBlock* outputBlock() { return nullptr; }
    // The live signal path the page's commands edit (null: none).
    virtual ov::zema::IRuvoSigPath* ruvoSigPath() { return nullptr; }
};

// The application's rig model (app model, project and live signal-path model).
class IRigModel {
public:
    virtual ~IRigModel() = default;

    virtual void init() = 0;
    // The rig as the host keeps it. With a quick snap applied or a preset preview running this
    // is the rig saved before it; nothing live changes and snap and preview keep running.
    virtual Json::Value serializeForHostState() = 0;
    // Restores a rig; false, with nothing changed, when the document is refused.
    virtual bool deserializeJson(const Json::Value& appModel) = 0;
    // The current preset's own tempo.
    virtual double presetBpm() = 0;
    // The guitar-modelling model's parameters-ready flag.
    virtual void setParametersReady() = 0;

    // Model events the processor listens to. They may fire on any thread.
    struct Listeners {
        std::function<void()> presetLoaded;       // a preset load finished
        std::function<void(int)> autoParamUpdated; // an automation slot changed its binding
        std::function<void()> bpmRefresh;         // the preset stored a new tempo
    };
    virtual void setListeners(Listeners l) = 0;

    // The project's live signal-path model (null: none), and its connection to the live path:
    // the preset menu and the default preset are loaded there.
    virtual OVModel* sigPathModel() { return nullptr; }
    virtual void attachLivePath(ov::zema::IRuvoSigPath* path) {}

    // The bottom bar's level models follow the engine's level blocks (message thread).
    virtual void attachLevelBlocks(ov::zema::IBlock* input, ov::zema::IBlock* output) {}
    // The guitar-modelling lists and temporary preset the project saves (null: the model's own).
    virtual void attachGuitarModelingState(IGuitarModelingState* state) {}
    // The default app model file's text from the resources (bottom-bar defaults).
    virtual void readAppModelFile(const std::string& text) {}
};

// How a MIDI behaviour's map entry gives its arguments.
enum class BehaviourArgs { None, EffectName, BankAndPreset };
struct BehaviourId {
    const char* id;
    BehaviourArgs args;
};

class IEditorLink;

// The MIDI processor: global MIDI map and behaviours, on the job worker.
class IMidiProcessor {
public:
    virtual ~IMidiProcessor() = default;
    // Controller messages that drive effect parameters directly go here.
    virtual void setFxMidiCallback(std::function<void(int, int)> cb) = 0;
    // Registering an id again replaces its factory; behaviours made from now on get the editor.
    virtual void registerBehaviour(const BehaviourId& id, IEditorLink* editor) = 0;
    virtual void loadSetting(const std::string& path) = 0;
    virtual void processMidi(const juce::MidiBuffer& midi) = 0;
    // The learn window's controller goes to the callback (empty clears; returns only when no
    // call of the old one runs); ending the window makes controllers act again.
    virtual void setMidiLearnCallback(std::function<void(const juce::MidiMessage&)> cb) {}
    virtual void endMidiLearn() {}
    // The editor gained the focus: reloads the map when its file changed on disk since it was
    // read or saved (true then). The editor lost it: writes a changed map.
    virtual bool reloadIfChangedOnDisk() { return false; }
    virtual void saveIfChanged() {}
};

// What the processor tells the editor, when one exists (message thread unless noted).
class IEditorLink {
public:
    virtual ~IEditorLink() = default;
    virtual void notifyBpmChanged(float bpm) = 0;
    // Job worker: a controller message to apply and show on the page.
    virtual void processMidiAndNotify(int controller, int value) = 0;
    virtual void channelCountChanged(int inputChannels) = 0;
    // Job worker: where a host automation change reports the parameters it moves, once the page
    // has loaded; empty before (the change is then applied and not shown).
    virtual std::function<void(const ov::FxIndex&, int, float)> parameterReporter() { return {}; }
};

} // namespace ov::plugin
