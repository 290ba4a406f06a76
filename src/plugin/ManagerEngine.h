#pragma once
// The processor's engine over the audio-processor manager.
#include "plugin/ProcessorCollaborators.h"

#include <array>
#include <atomic>
#include <memory>

namespace ov::zema {
class AudioProcessorManagerImpl;
}

namespace ov::plugin {

class ManagerEngine : public IProcessorEngine {
public:
    explicit ManagerEngine(std::unique_ptr<ov::zema::AudioProcessorManagerImpl> manager);
    ~ManagerEngine() override;

    bool Process(ov::audioprocessor::ProcessParam* p) override;
    bool getMuteState() override;
    bool setBpmFromDaw(double bpm) override;
    void setGlobalSystemParam(const ov::audioprocessor::SystemParam& p) override;
    bool setBpm(double bpm) override;
    double getBpm() override;
    double getDawBpm() override;
    float tunerGetA4Freq() override;
    void tunerSetA4Freq(float hz) override;
    int getEnableMonoStereoStatus() override;
    void setEnableMonoStereoStatus(int status) override;
    void tunerOn() override;
    void tunerOff() override;
    bool isTunerOn() override;
    void tunerToggleMuteOutput() override;
    bool tunerGetMuteStatus() override;
    float tunerGetCent() override;
    std::string tunerGetKey() override;
    int getChannelNum() override;
    void muteOutput(bool mute) override;

    // The live path's automation slots and controller assignments; without a live path the
    // slots keep the last host value here and controllers set nothing.
    float firstAutomationValue(int slot) override;
    void processAutomation(int slot, float value) override;
    void processMidi(int controller, int value) override;
    ov::zema::IBlock* inputBlock() override;
    ov::zema::IBlock* outputBlock() override;
    ov::zema::IRuvoSigPath* ruvoSigPath() override;

    ov::zema::AudioProcessorManagerImpl& manager() { return *m_manager; }

private:
    std::unique_ptr<ov::zema::AudioProcessorManagerImpl> m_manager;
    std::array<std::atomic<float>, 40> m_slots{};
};

// The manager at the given rate; the stand-in engine (one registry effect) when the manager
// cannot be built, e.g. while the registry lacks one of its fixed blocks.
std::unique_ptr<IProcessorEngine> makeEngine(float sampleRate, const std::string& standInEffectId);

} // namespace ov::plugin
