#pragma once
#include "engine/AudioProcessor.h"
#include "engine/TunerModel.h"
#include "engine/ZemaBlock.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ov::zema {

class IRuvoSigPath;

// The audio core behind the host-facing processor.
class IAudioProcessorManager {
public:
    virtual ~IAudioProcessorManager() = default;
    virtual bool IsActive() = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual IBlock* guitarModeling() = 0;
    virtual ISigPath* sigPath() = 0;
    virtual IRuvoSigPath* ruvoSigPath() = 0;
    virtual IBlock* input() = 0;
    virtual IBlock* output() = 0;
    virtual void setGlobalSystemParam(const audioprocessor::SystemParam& p) = 0;
    virtual bool setBpm(double bpm) = 0;
    virtual bool setBpmFromDaw(double bpm) = 0;
    virtual double getBpm() = 0;
    virtual double getDawBpm() = 0;
    virtual bool Process(audioprocessor::ProcessParam* p) = 0;
    virtual void muteOutput(bool mute) = 0;
    virtual bool getMuteState() = 0;
    virtual void tunerOn() = 0;
    virtual void tunerOff() = 0;
    virtual bool isTunerOn() = 0;
    virtual void tunerToggleMuteOutput() = 0;
    virtual bool tunerGetMuteStatus() = 0;
    virtual float tunerGetA4Freq() = 0;
    virtual void tunerSetA4Freq(float hz) = 0;
    virtual int getChannelNum() = 0;
    virtual int getEnableMonoStereoStatus() = 0;
    virtual void setEnableMonoStereoStatus(int status) = 0;
    virtual float tunerGetCent() = 0;
    virtual std::string tunerGetKey() = 0;
};

// The whole engine: input level block, guitar modelling, the live signal path, output level
// block, with the tuner in front and -12 dB after. The constructor also restores an
// interrupted factory-preset upgrade. Throws std::invalid_argument ("invalid fxid") when the
// registry lacks an effect of the fixed blocks.
class AudioProcessorManagerImpl : public IAudioProcessorManager {
public:
    explicit AudioProcessorManagerImpl(float sampleRate);
    ~AudioProcessorManagerImpl() override;
    AudioProcessorManagerImpl(const AudioProcessorManagerImpl&) = delete;
    AudioProcessorManagerImpl& operator=(const AudioProcessorManagerImpl&) = delete;

    bool IsActive() override { return m_active.load(std::memory_order_acquire); }
    void Activate() override { m_active.store(true, std::memory_order_release); }
    void Deactivate() override { m_active.store(false, std::memory_order_release); }
    IBlock* guitarModeling() override { return m_guitarModeling.get(); }
    ISigPath* sigPath() override { return &m_ownChain; }
    IRuvoSigPath* ruvoSigPath() override;
    IBlock* input() override { return m_input.get(); }
    IBlock* output() override { return m_output.get(); }
    void setGlobalSystemParam(const audioprocessor::SystemParam& p) override;
    bool setBpm(double bpm) override;
    bool setBpmFromDaw(double bpm) override;
    double getBpm() override;
    double getDawBpm() override { return m_dawBpm.load(std::memory_order_relaxed); }
    bool Process(audioprocessor::ProcessParam* p) override;
    void muteOutput(bool mute) override { m_mute.store(mute, std::memory_order_relaxed); }
    bool getMuteState() override { return m_mute.load(std::memory_order_relaxed); }
    void tunerOn() override;
    void tunerOff() override;
    bool isTunerOn() override { return m_tuner.IsActive(); }
    void tunerToggleMuteOutput() override;
    bool tunerGetMuteStatus() override { return m_tuner.mute.load(); }
    float tunerGetA4Freq() override { return m_tuner.a4Freq.load(); }
    void tunerSetA4Freq(float hz) override;
    int getChannelNum() override { return m_inputChannels.load(std::memory_order_relaxed); }
    int getEnableMonoStereoStatus() override { return m_monoStereo.load(std::memory_order_relaxed); }
    void setEnableMonoStereoStatus(int status) override { m_monoStereo.store(status, std::memory_order_relaxed); }
    float tunerGetCent() override;
    std::string tunerGetKey() override;

    // The live path's processor in the main chain, and the main chain (tests, tools).
    audioprocessor::AudioProcessor* liveProcessor();
    audioprocessor::SerialAudioProcessorGroup& mainChain() { return m_mainChain; }
    // The engine's system parameters as last adopted.
    audioprocessor::SystemParam systemParam() const;

    // The pitch detector the tuner model runs; the spectral tools install theirs. Without one
    // the tuner passes audio through and reads nothing.
    static std::function<ITuner*()> tunerFactory;

    // The start-up restore of an interrupted factory-preset upgrade (run by the constructor).
    // Only a backup folder that the upgrade itself makes is accepted; see the source.
    static void restoreFactoryPresetUpgrade();

    struct LivePath;

private:

    // Declaration order is destruction order reversed: the blocks die last.
    std::atomic<bool> m_active{true};
    std::unique_ptr<BlockImpl> m_input;
    std::unique_ptr<OutputGainImpl> m_output;
    std::unique_ptr<GuitarModelingImpl> m_guitarModeling;
    SigPathImpl m_ownChain;
    std::unique_ptr<LivePath> m_live;
    audioprocessor::SerialAudioProcessorGroup m_mainChain;
    ITuner* m_tunerDevice = nullptr; // owned by m_tuner
    TunerModel m_tuner;
    std::atomic<bool> m_mute{false};
    std::atomic<int> m_monoStereo{0};
    std::atomic<int> m_sampleRate{44100};
    int m_reserved = 0;
    std::atomic<int> m_inputChannels{2};
    std::atomic<int> m_outputChannels{2};
    int m_changeFlags = 32;
    std::atomic<double> m_bpm{120.0};
    std::atomic<double> m_dawBpm{0.0};
    // Serialises the tempo and system-parameter updates (host, commands and the audio thread's
    // host-tempo check), which read the main chain's record before they change it.
    std::mutex m_paramMutex;
};

} // namespace ov::zema
