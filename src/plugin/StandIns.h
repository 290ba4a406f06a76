#pragma once
// Stand-ins for the processor's collaborators until the real ones are linked in: the engine
// runs one registry effect over the host's channels and keeps the engine's settings; the rig
// model keeps the document it was given; the MIDI processor hands controller messages to the
// effect-MIDI callback.
#include "plugin/ProcessorCollaborators.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace DSPLib {
class MultiChannelFx;
}

namespace ov::plugin {

class StandInEngine : public IProcessorEngine {
public:
    // An id the registry does not build gives pass-through.
    StandInEngine(float sampleRate, const std::string& effectId);
    ~StandInEngine() override;

    bool Process(ov::audioprocessor::ProcessParam* p) override;
    bool getMuteState() override { return m_mute.load(); }
    bool setBpmFromDaw(double bpm) override;

    void setGlobalSystemParam(const ov::audioprocessor::SystemParam& p) override;
    bool setBpm(double bpm) override;
    double getBpm() override { return m_bpm.load(); }
    double getDawBpm() override { return m_dawBpm.load(); }
    float tunerGetA4Freq() override { return m_a4.load(); }
    void tunerSetA4Freq(float hz) override { m_a4.store(hz); }
    int getEnableMonoStereoStatus() override { return m_mono.load(); }
    void setEnableMonoStereoStatus(int s) override { m_mono.store(s); }

    // Every slot is bound to a value of its own; controller c sets slot c % 40.
    float firstAutomationValue(int slot) override;
    void processAutomation(int slot, float value) override;
    void processMidi(int controller, int value) override;

    void muteOutput(bool on) override { m_mute.store(on); }
    bool hasEffect() const { return m_fx != nullptr; }
    const std::string& effectId() const { return m_effectId; }
    ov::audioprocessor::SystemParam systemParam() const;
    int systemParamCalls() const { return m_paramCalls.load(); }

private:
    std::string m_effectId;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
    std::vector<float> m_aux; // silent side inputs, 2 x the largest block
    std::vector<float> m_monoCopy;
    mutable std::mutex m_paramLock; // message thread only
    ov::audioprocessor::SystemParam m_param;
    std::atomic<int> m_paramCalls{0};
    std::atomic<bool> m_mute{false};
    std::atomic<double> m_bpm{120.0};
    std::atomic<double> m_dawBpm{0.0};
    std::atomic<float> m_a4{440.f};
    std::atomic<int> m_mono{0};
    std::array<std::atomic<float>, 40> m_slots{};
};

class StandInRigModel : public IRigModel {
public:
    void init() override {}
    Json::Value serializeForHostState() override;
    bool deserializeJson(const Json::Value& appModel) override;
    double presetBpm() override { return m_presetBpm; }
    void setParametersReady() override { m_ready = true; }
    void setListeners(Listeners l) override { m_listeners = std::move(l); }

    bool parametersReady() const { return m_ready; }
    int restores() const { return m_restores; }
    void setPresetBpm(double bpm);
    // A quick snap or preview over the rig: the live document changes, the saved one stays.
    void applyTemporary(const Json::Value& live);
    const Json::Value& live() const { return m_live; }

private:
    Json::Value m_saved{Json::objectValue};
    Json::Value m_live{Json::objectValue};
    bool m_temporary = false;
    bool m_ready = false;
    int m_restores = 0;
    double m_presetBpm = 120.0;
    Listeners m_listeners;
};

class StandInMidiProcessor : public IMidiProcessor {
public:
    void setFxMidiCallback(std::function<void(int, int)> cb) override;
    void registerBehaviour(const BehaviourId& id, IEditorLink* editor) override;
    void loadSetting(const std::string& path) override;
    void processMidi(const juce::MidiBuffer& midi) override;

    std::vector<std::string> registered() const;
    std::string settingPath() const;

private:
    mutable std::mutex m_lock; // registration (message thread) against interpretation (worker)
    std::function<void(int, int)> m_fxMidi;
    std::vector<std::string> m_ids;
    std::string m_path;
};

} // namespace ov::plugin
