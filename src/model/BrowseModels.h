#pragma once
#include "model/BlockModel.h"
#include "model/GuitarModelingMgr.h"
#include "model/OVModel.h"

// One step of the page's browse path.
class BrowseItemModel : public OVModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "BrowseItemModel"; }
    // Reads the members present; anything but an object is logged and changes nothing.
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
};

// The browse path: after every read it holds at least the root item.
class BrowsePathModel : public OVCollection {
public:
    std::string description() const override { return "BrowsePathModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
};

// The guitar-modelling block and its current preset.
class GuitarModelingModel : public BlockModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "GuitarModelingModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;

    Json::Value serializeParams() const;
    // Applies a temporary preset's parameters and its profile; true when the profile was found.
    bool LoadTempPreset(const Json::Value& data);
    // The profile slot of a pickup type: types 0-2 as they are, 3-5 share slots 0-2.
    static int dataIndexOfPickup(int pickupType);

    // The lists and temporary preset in use: the installed state, else the model's own.
    IGuitarModelingState& state() {
        if (store) return *store;
        return mgr;
    }
    const IGuitarModelingState& state() const {
        if (store) return *store;
        return mgr;
    }

    GuitarModelingMgr mgr;
    IGuitarModelingState* store = nullptr; // not owned; outlives the model or is cleared first
    bool parameterReady = false;
};
