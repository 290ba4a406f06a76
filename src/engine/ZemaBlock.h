#pragma once
#include "engine/AudioProcessor.h"

#include <memory>
#include <mutex>
#include <string>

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

protected:
    std::string m_id;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
    std::mutex m_mutex;
    bool m_selected = false;
};

// The delay stage and the tone stage of a pedal.
class DelayStageImpl : public BlockImpl {
public:
    using BlockImpl::BlockImpl;
};
class ToneStageImpl : public BlockImpl {
public:
    using BlockImpl::BlockImpl;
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
    // Not needed by the designs this chain plays yet; kept as no-ops.
    void addVolumeAdjust(int) override {}
    void removeVolumeAdjust() override {}
    std::string name() const override { return "SigPathImpl"; }
    std::string getBlockName(int index);
};

} // namespace ov::zema
