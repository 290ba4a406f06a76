#pragma once
#include "model/OVModel.h"

#include <functional>
#include <list>
#include <map>
#include <string>

namespace ov::zema { class IBlock; }
namespace ov::audioprocessor { struct SystemParam; }

// The model of one DSP block of an amp or pedal design; it owns its live DSP block (the core),
// so parameter and power properties read from and write to the sound directly.
class BlockModel : public OVModel {
public:
    enum BlockNameEnum {
        kEq = 0, kPeaveyEq, kPreamp, kGlassyPreamp, kBluesPreamp, kCrunchPreamp, kMetalPreamp, kBassPreamp,
        kToneStack, kPowerAmp, kGlassyPowerAmp, kBluesPowerAmp, kCrunchPowerAmp, kMetalPowerAmp, kBassPowerAmp,
        kTransformer, kCab, kCab2, kIRLoader, kCab2Celestion, kToneMatching, kKorvexCab,
    };

    OVProperties defaults() const override;
    ~BlockModel() override;
    std::string description() const override;
    void init() override;
    OVVariantPtr get(const std::string& key) const override;
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
    void _innerSet(const std::string& key, OVVariantPtr oldValue, OVVariantPtr newValue) override;
    virtual void setCore(ov::zema::IBlock* core);
    virtual bool ownCore() { return true; }

    bool isActive() const;
    void activate();
    void deactivate();
    bool isSelected() const;
    void setParamValueTo(float value, int index);
    // The core's value; 0 for an index out of range (logged).
    float paramValueForIndex(int index) const;

    ov::zema::IBlock* core = nullptr;
    bool ownsCore = false;

    // Block ids and creation.
    static float _initSampleRate;
    static const std::map<std::string, std::string> blockMappingTable;
    static const std::list<std::string> delay1BlockTable;
    static const std::list<std::string> mod1BlockTable;
    static const std::list<std::string> mod2BlockTable;
    static const std::list<std::string> pedalPowerModuleBlockTable;
    static const std::list<std::string> CabIrCelestionBlockTable;
    static const std::string sideChainMixerName;
    static const std::string delay2Name;
    static const std::map<BlockNameEnum, std::string> BLOCK_NAME_TABLE;

    static bool isDelayStagePresetID(std::string id);
    static bool isMod1StagePresetID(std::string id);
    static bool isMod2StagePresetID(std::string id);
    static bool isPedalPowerModuleID(std::string id);
    static bool isCabIrCelestionPresetID(std::string id);
    // A new model with its DSP block, owned by the caller; null when the id has no DSP effect.
    static BlockModel* createBlockWithId(std::string id);
    static BlockModel* createDistortionBlockWithId(std::string id);
    // The DSP id of a design id with its index removed (pedal form when `pedal`).
    static std::string normalisedId(const std::string& id, bool pedal);
    // The registry id of a normalised pedal block id.
    static std::string pedalRegistryId(const std::string& normalised);

    // Kinds of DSP block a creation function builds.
    enum class CoreKind { Plain, DelayStage, ToneStage };
    // Makes the DSP block; throws std::invalid_argument for an unknown id. Empty: the registry
    // blocks. Tests put doubles here.
    static std::function<ov::zema::IBlock*(const std::string& dspId, CoreKind, const ov::audioprocessor::SystemParam&)>
        coreFactory;
};
