#pragma once
#include "engine/AudioProcessor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DSPLib { class MultiChannelFx; }

namespace ov::zema {

// One DSP block of an amp or pedal design.
class IBlock {
public:
    virtual ~IBlock() = default;
    virtual int paramCount() = 0;
    virtual void setParam(int index, float value) = 0;
    virtual float paramValue(int index) = 0;
    virtual std::string getId() = 0;
    virtual std::string paramValueString(int index) = 0;
    virtual bool isActive() = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void reset() = 0;
    virtual bool isSelected() = 0;
    virtual void select() = 0;
    virtual void unselect() = 0;
    virtual int getRealtimeData(int id, void* data, int size) = 0;
    virtual int realtimeDataSize(int id) = 0;
    virtual int getBinaryData(int id, void* data, int size) = 0;
    virtual int getBinaryData(int id, void* data, int size, int channel) = 0;
    virtual int getBinaryDataSize(int id) = 0;
    virtual int getBinaryDataSize(int id, int channel) = 0;
    virtual int setBinaryData(int id, void* data, int size) = 0;
    virtual int setBinaryData(int id, void* data, int size, int channel) = 0;
};

// A block over one registry effect, processed as a member of a block chain. Parameter and
// power changes and processing take the block's mutex.
class BlockImpl : public IBlock, public audioprocessor::AudioProcessor {
public:
    // The real-time data id of the output spectrum.
    static constexpr int kSpectrumDataId = 0x10000;
    // Samples kept of the output snapshot (the largest block; larger blocks keep their start).
    static constexpr int kSnapshotCapacity = audioprocessor::kMaxBlock;

    // Throws std::invalid_argument ("invalid fxid") for an id the registry lacks.
    BlockImpl(const std::string& id, const audioprocessor::SystemParam* param);
    ~BlockImpl() override;

    int paramCount() override;
    void setParam(int index, float value) override;
    float paramValue(int index) override;
    std::string getId() override { return m_id; }
    std::string paramValueString(int index) override;
    bool isActive() override { return IsActive(); }
    void activate() override;
    void deactivate() override;
    void reset() override;
    bool isSelected() override { return m_selected; }
    void select() override { m_selected = true; }
    void unselect() override { m_selected = false; }
    // kSpectrumDataId: `data` is an AutoBuffer that receives the output spectrum in dB
    // (half the snapshot length; only the first half of the power-of-two part is filled).
    int getRealtimeData(int id, void* data, int size) override;
    int realtimeDataSize(int id) override;
    int getBinaryData(int id, void* data, int size) override;
    int getBinaryData(int id, void* data, int size, int channel) override;
    int getBinaryDataSize(int id) override;
    int getBinaryDataSize(int id, int channel) override;
    int setBinaryData(int id, void* data, int size) override;
    int setBinaryData(int id, void* data, int size, int channel) override;

    bool Process(audioprocessor::ProcessParam* p) override;
    std::string name() const override { return m_id; }
    void Activate() override { activate(); }
    void Deactivate() override { deactivate(); }
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;

    DSPLib::MultiChannelFx* fx() const { return m_fx.get(); }
    // True while a tone-matching block learns its target from the side buffers.
    bool isTargetLearning() const { return m_targetLearning.load(std::memory_order_relaxed); }
    // The current output snapshot (for tests and diagnostics).
    std::vector<float> snapshot();
    // The spectrum of the given samples, as the spectrum data id reports it.
    static void spectrumOf(std::vector<float> samples, AutoBuffer& out);

protected:
    // Applies the effect's channel count, rate and tempo for a changed record; caller holds
    // the mutex. `channels` is the count the block follows (input or output).
    void adoptLocked(const audioprocessor::SystemParam& p, int channels);
    void takeSnapshot(const AutoBuffer& out0);
    bool setParamLocked(int index, float value);

    std::string m_id;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
    std::mutex m_mutex;
    bool m_selected = false;
    std::atomic<bool> m_targetLearning{false};
    // Output snapshot: written by the audio thread every 11th block, read by the spectrum.
    std::unique_ptr<float[]> m_snapshot;
    int m_snapshotLength = 0;
    std::atomic_flag m_snapshotBusy = ATOMIC_FLAG_INIT;
    int m_blockCounter = 0;
};

// The guitar-modelling block of the engine; records the input peak for the level meter.
class GuitarModelingImpl : public BlockImpl {
public:
    using BlockImpl::BlockImpl;
    bool Process(audioprocessor::ProcessParam* p) override;
    float inputPeak() const { return m_inputPeak.load(std::memory_order_relaxed); }

private:
    std::atomic<float> m_inputPeak{0.0f};
};

// The output level block; follows the output channel count and folds a stereo input to mono
// for a one-channel effect.
class OutputGainImpl : public BlockImpl {
public:
    OutputGainImpl(const std::string& id, const audioprocessor::SystemParam* param);
    bool Process(audioprocessor::ProcessParam* p) override;
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;

private:
    std::unique_ptr<float[]> m_downmix; // kMaxBlock samples
};

// The delay stage of a delay pedal: knob 12 switches the engine's delayed signal to a second
// output, which the following tone stage reads.
class DelayStageImpl : public BlockImpl {
public:
    using BlockImpl::BlockImpl;
    void setParam(int index, float value) override;
    bool Process(audioprocessor::ProcessParam* p) override;
    bool stereoOut() const { return m_stereoOut.load(std::memory_order_relaxed); }
    // Only the pedal block factory clears the flag, right after creation.
    void setStereoOut(bool on) { m_stereoOut.store(on, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_stereoOut{false};
};

// The tone stage of a delay pedal: reads twice as many inputs as it has channels.
class ToneStageImpl : public BlockImpl {
public:
    using BlockImpl::BlockImpl;
    bool Process(audioprocessor::ProcessParam* p) override;
};

// The process-wide level stage a chain may append to itself.
class VolumeAdjustImpl : public audioprocessor::AudioProcessor {
public:
    explicit VolumeAdjustImpl(int gainDb) : m_gainDb(gainDb) {}
    // The one instance, made with the gain of the first call.
    static VolumeAdjustImpl& shared(int gainDb);
    bool Process(audioprocessor::ProcessParam* p) override;
    std::string name() const override { return "VolumeAdjustImpl"; }
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override { systemParam = p; }
    int gainDb() const { return m_gainDb; }

private:
    int m_gainDb;
};

} // namespace ov::zema

namespace ov::zema {

// The interface of a design's block chain.
class ISigPath {
public:
    virtual ~ISigPath() = default;
    virtual int blockCount() = 0;
    virtual IBlock* getBlock(int index) = 0;
    virtual void addBlock(IBlock* block, int index) = 0;
    virtual void removeBlock(int index) = 0;
    virtual void exchangeBlock(int a, int b) = 0;
    virtual void addVolumeAdjust(int gainDb) = 0;
    virtual void removeVolumeAdjust() = 0;
    virtual std::string getBlockName(int) { return {}; }
};

// A live block chain: a serial group of blocks it does not own (their models own them). Edits
// take the group mutex, so the audio thread never meets one halfway.
class SigPathImpl : public ISigPath, public audioprocessor::SerialAudioProcessorGroup {
public:
    SigPathImpl();
    ~SigPathImpl() override;
    int blockCount() override { return int(size()); }
    IBlock* getBlock(int index) override;
    // A block that is not a processor, or an index outside 0..count, is refused and logged.
    void addBlock(IBlock* block, int index) override;
    void removeBlock(int index) override;
    void exchangeBlock(int a, int b) override { Exchange(a, b); }
    // Appends the shared level stage once; its gain is the one the first call gave.
    void addVolumeAdjust(int gainDb) override;
    void removeVolumeAdjust() override;
    std::string name() const override { return "SigPathImpl"; }
    std::string getBlockName(int index) override;
};

} // namespace ov::zema
