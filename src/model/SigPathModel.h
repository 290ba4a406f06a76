#pragma once
#include "engine/ZemaBlock.h"
#include "model/BlockModel.h"
#include "model/OVModel.h"

#include <map>
#include <string>

// The empty chain a block-chain model plays into until its owner attaches a live one.
class NullSigPath : public ov::zema::ISigPath {
public:
    int blockCount() override { return 0; }
    ov::zema::IBlock* getBlock(int) override { return nullptr; }
    void addBlock(ov::zema::IBlock*, int) override {}
    void removeBlock(int) override {}
    void exchangeBlock(int, int) override {}
    void addVolumeAdjust(int) override {}
    void removeVolumeAdjust() override {}
    static NullSigPath& shared();
};

// Amp blocks: the designer id is the registry id (with its index removed).
class BlockModelFactory : public OVCollection::ItemFactory {
public:
    OVModel* operator()(const Json::Value& entry) override; // throws std::string on failure
};

// Pedal blocks: designer ids map to the pedal modules of the registry.
class DistortionBlockModelFactory : public OVCollection::ItemFactory {
public:
    OVModel* operator()(const Json::Value& entry) override; // throws std::string on failure
};

// A design's chain of blocks, mirrored into a live chain (the core). Reading brings older
// designs up to date and restores the previous chain when the read fails.
class SigPathModel : public OVModel {
public:
    OVProperties defaults() const override;
    ~SigPathModel() override;
    std::string description() const override { return "SigPathModel"; }
    void init() override;
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;

    OVCollection* blocks() const;
    BlockModel* delayStageBlock() const;
    BlockModel* modStageBlock() const;
    void updateDspId(Json::Value& items, const std::string& from, const std::string& to) const;
    const std::map<std::string, bool>& activeMap() const { return m_activeMap; }

    ov::zema::ISigPath* core = nullptr; // not owned

private:
    // One read; throws std::string on a failure the caller recovers from.
    void read(const Json::Value& json);
    void attachListeners();

    std::map<std::string, bool> m_activeMap;
};
