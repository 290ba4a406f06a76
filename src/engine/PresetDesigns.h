#pragma once
// What preset documents read and restore of designed amps and pedals. The designed amp and
// pedal effects (the objects a "ZemaAmp", "ZemaAmp2" or pedal descriptor creates) implement
// these next to CFx, so that saving and loading reach their models without knowing them.
#include <json/json.h>

#include <string>

namespace ov {

class EmbeddableAmp {
public:
    virtual ~EmbeddableAmp() = default;
    // 0 head, 1 cabinet.
    virtual int ampPart() const = 0;
    virtual bool ampLinkStatus() const = 0;
    virtual void setAmpLinkStatus(bool linked) = 0;
    // Null when the amp holds none.
    virtual Json::Value getMetaData() const = 0;
    virtual void setMetaData(const Json::Value& meta) = 0;
    // Empty when the amp has no background picture.
    virtual std::string backgroundUrl() const = 0;
    virtual Json::Value serializeAmpModel() const = 0;
    virtual Json::Value serializePanel() const = 0;
    virtual void migrateAmpEQLevelValue(Json::Value& ampData, const std::string& version) = 0;
    virtual void deserializeAmpModel(const Json::Value& ampData) = 0;
    virtual void deserializePanel(const Json::Value& panel) = 0;
    virtual void setAmpId(const std::string& id) = 0;
    virtual std::string ampName() const = 0;
    // The installed design's icon as image data text; empty when there is none.
    virtual std::string iconOfAmpWithId(const std::string& id) const = 0;
    virtual void setIconImage(const std::string& icon) = 0;
};

class EmbeddablePedal {
public:
    virtual ~EmbeddablePedal() = default;
    // Null when the pedal holds none.
    virtual Json::Value getMetaData() const = 0;
    virtual void setMetaDataCache(const Json::Value& meta) = 0;
    virtual std::string backgroundImgUrl() const = 0;
    virtual Json::Value serializePedalModel() const = 0;
    virtual Json::Value serializePanel() const = 0;
    // Brings one saved block item up to the current form, in place.
    virtual void letCompatibleWithOldPreset(Json::Value& blockItem) = 0;
    // Rebuilds the pedal's block chain; may throw on a design it cannot take.
    virtual void deserializePedalModel(const Json::Value& data) = 0;
    virtual void deserializePanel(const Json::Value& panel) = 0;
    virtual std::string ampName() const = 0;
    virtual void setAmpName(const std::string& name) = 0;
    virtual void setAmpId(const std::string& id) = 0;
    virtual std::string iconOfPresetWithId(const std::string& id, int kind) const = 0;
    virtual void setIconImage(const std::string& icon) = 0;
};

} // namespace ov
