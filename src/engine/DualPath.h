#pragma once
#include "engine/CFxMidiDeco.h"
#include "engine/CFxs.h"

#include <json/json.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace DSPLib { class MultiChannelFx; }

namespace ov {

// One block's working set of a dual path: entries 0,1 path 1 and 2,3 path 2 (mono: 0 and 2).
struct SplitProcessingFrame {
    audioprocessor::ProcessParam param;
    audioprocessor::BlockBuffers inputs{audioprocessor::kBufferSlots, 4};
    audioprocessor::BlockBuffers outputs{audioprocessor::kBufferSlots, 4};
};

class SplitFrameProcessor {
public:
    virtual ~SplitFrameProcessor() = default;
    virtual bool ProcessSplitFrame(SplitProcessingFrame& frame) const = 0;
};

// One step of a middle section.
class MiddleFx : public SplitFrameProcessor, public CFx, public ICFxMidi {
public:
    MiddleFx() : CFx(nullptr, nullptr) {}
    virtual CFx* CastToCFx() const = 0;
    virtual std::shared_ptr<CFx> DecayToCFx() = 0;
    virtual void SetkeepInstanceWhenRemoved(bool) {}
    virtual bool IsMixInput() const = 0;
    virtual bool IsSplitOutput() const = 0;
};

// The splitter's owning list of middle steps with its mutex.
struct MiddleFxGroup {
    using List = std::list<std::unique_ptr<MiddleFx>>;
    List fxs;
    std::mutex mutex;
    // Moves every entry of other before position, in order.
    void splice(List::iterator position, MiddleFxGroup& other);
};

// Deletes the chains in a group's child list together with the effects still in them.
void disposeChildChains(audioprocessor::AudioProcessorGroup& g);

class Mixer;

class Splitter : public audioprocessor::ParallelAudioProcessorGroup, public CFx, public ICFxMidi {
public:
    Splitter();
    ~Splitter() override;

    bool Process(audioprocessor::ProcessParam* p) override;
    std::string name() const override { return "ZA2.Splitter"; }
    void Activate() override { CFx::Activate(false); }
    void Deactivate() override { CFx::Deactivate(); }
    bool IsActive() const override { return CFx::active.load(); }
    bool isSplitter() const override { return true; }
    bool isMixer() const override { return false; }
    bool operator==(const audioprocessor::AudioProcessor& o) const override {
        return static_cast<const audioprocessor::AudioProcessor*>(static_cast<const ParallelAudioProcessorGroup*>(this)) == &o ||
               static_cast<const audioprocessor::AudioProcessor*>(static_cast<const CFx*>(this)) == &o;
    }
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;
    bool GroupProcess(audioprocessor::ProcessParam*) override { return false; }

    std::wstring getParameterText(int i) override;
    int getNumParameters() override;
    float getParameter(int i) override;
    void setParameter(int i, float v) override;
    void process_midi(int controller, int value) override;
    bool process_automation(int id, float value) override;
    int getConfigurableParamsCount() override { return 4; }
    Json::Value Serialize() const;
    // Forgets the mixer before it leaves the chain: the block reads it under the group's lock,
    // and the chain deletes a removed mixer once its own lock is released.
    void detachMixer();

    audioprocessor::AudioProcessor* asProcessor() { return static_cast<ParallelAudioProcessorGroup*>(this); }
    CFx* asFx() { return static_cast<CFx*>(this); }

    DSPLib::MultiChannelFx* splitterFx = nullptr;
    std::atomic<bool> pathEnabled[2] = {true, true}; // written by the editing threads
    MiddleFxGroup middleFxGroup;
    const SplitFrameProcessor* mixer = nullptr;

private:
    SplitProcessingFrame m_s;
    SplitProcessingFrame m_m;
};

class Mixer : public audioprocessor::SerialAudioProcessorGroup, public SplitFrameProcessor, public CFx, public ICFxMidi {
public:
    explicit Mixer(Splitter* splitter);
    ~Mixer() override;

    bool Process(audioprocessor::ProcessParam* p) override;
    bool ProcessSplitFrame(SplitProcessingFrame& s) const override;
    std::string name() const override { return "ZA2.Mixer"; }
    void Activate() override { CFx::Activate(false); }
    void Deactivate() override { CFx::Deactivate(); }
    bool IsActive() const override { return CFx::active.load(); }
    bool isSplitter() const override { return false; }
    bool isMixer() const override { return true; }
    bool operator==(const audioprocessor::AudioProcessor& o) const override {
        return static_cast<const audioprocessor::AudioProcessor*>(static_cast<const SerialAudioProcessorGroup*>(this)) == &o ||
               static_cast<const audioprocessor::AudioProcessor*>(static_cast<const CFx*>(this)) == &o;
    }
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;
    bool GroupProcess(audioprocessor::ProcessParam*) override { return false; }

    int getNumParameters() override { return 7; }
    std::wstring getParameterText(int i) override;
    float getParameter(int i) override;
    void setParameter(int i, float v) override;
    void process_midi(int controller, int value) override;
    bool process_automation(int id, float value) override;
    int getConfigurableParamsCount() override { return 6; }
    Json::Value Serialize() const;

    audioprocessor::AudioProcessor* asProcessor() { return static_cast<SerialAudioProcessorGroup*>(this); }
    CFx* asFx() { return static_cast<CFx*>(this); }

    DSPLib::MultiChannelFx* stereoOutFx = nullptr;
    Splitter* splitter = nullptr;
    bool linked = false;
    mutable std::mutex mutex;

private:
    float stereoParam(int i) const;
    void setStereoParam(int i, float v);
};

// Switch values of the splitter's choice parameters from a 0..1 control value.
float splitterSwitchValue(double x);

} // namespace ov
