/*
 * Restores and saves the browse path and the guitar-modelling preset, checking the shape of the
 * JSON before changing anything. The path is rebuilt from scratch on each accepted read and falls
 * back to a single default item when nothing was loaded. The guitar model takes its preset id and
 * temporary preset from state(), but its parameter values from the live core inherited from
 * BlockModel. Reading a preset goes from deserializeJson to the state, then through
 * LoadTempPreset, which sends parameters first and the pickup's profile second.
 */
#include "model/BrowseModels.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "engine/ZemaBlock.h"

#include <algorithm>
#include <cmath>
#include <vector>

using ov::json::member;

// ---- browse path -------------------------------------------------------------------------------

OVProperties BrowseItemModel::defaults() const {
    // These values also form the root item that BrowsePathModel adds when a read leaves it empty.
    return {{"name", __OVValue__(std::string("root"))},
            {"type", __OVValue__(std::string("FACTORY"))},
            {"ampId", __OVValue__(std::string())}};
}

void BrowseItemModel::deserializeJson(const Json::Value& json) {
    if (json.isNull()) return;
    if (!json.isObject()) {
        OVLOG(2, "BrowseItemModel::deserializeJson error, not an object");
        return;
    }
    // All three members are checked before any is read, so one of the wrong type leaves the whole
    // item as it was. Numbers are accepted as well as text.
    for (const char* k : {"name", "type", "ampId"}) {
        const Json::Value& v = member(json, k);
        if (!v.isNull() && !v.isString() && !v.isNumeric()) {
            OVLOG(2, "BrowseItemModel::deserializeJson error, %s is not text", k);
            return;
        }
    }
    OVModel::deserializeJson(json);
}

Json::Value BrowseItemModel::serializeToJson() const { return serializeJsonProperties({"name", "type", "ampId"}); }

namespace {
class BrowseItemFactory : public OVCollection::ItemFactory {
public:
    // The entry's JSON is not looked at: each entry gets the same item type, initialised with its
    // defaults.
    OVModel* operator()(const Json::Value&) override {
        auto* item = new BrowseItemModel();
        item->init();
        return item;
    }
};
} // namespace

// Input of the wrong shape is refused before the old items are removed, so the current path
// survives it. Null is accepted and leads to an empty list, and so to the default item.
void BrowsePathModel::deserializeJson(const Json::Value& json) {
    if (!json.isNull() && !json.isObject()) {
        OVLOG(2, "BrowsePathModel::deserializeJson error, not an object");
        return;
    }
    const Json::Value& items = member(json, "items");
    if (!items.isNull() && !items.isArray() && !items.isObject()) {
        OVLOG(2, "BrowsePathModel::deserializeJson error, items is not a list");
        return;
    }
    while (size() > 0) removeAt(0);
    BrowseItemFactory factory;
    // The factory lives on the stack, so the collection must let go of it before this method
    // returns.
    setItemFactory(&factory);
    OVCollection::deserializeJson(json);
    setItemFactory(nullptr);
    if (size() == 0) {
        OVLOG(2, "BrowsePath: No BrowseItem, add default one");
        auto* item = new BrowseItemModel();
        item->init();
        add(OVModelValue(item), size());
    }
}

Json::Value BrowsePathModel::serializeToJson() const {
    if (size() == 0) OVLOG(2, "BrowsePath: No BrowseItem!!");
    return OVCollection::serializeToJson();
}

// ---- guitar modelling --------------------------------------------------------------------------

OVProperties GuitarModelingModel::defaults() const { return {{"isActive", __OVValue__(true)}}; }

int GuitarModelingModel::dataIndexOfPickup(int pickupType) {
    // Three profile slots; a type outside 0..5 would index before or past them.
    const int t = std::clamp(pickupType, 0, 5);
    // Type 4 gives slot 1. Type 9 is first clamped to 5 and gives slot 2, and -1 gives slot 0.
    return t < 3 ? t : t - 3;
}

Json::Value GuitarModelingModel::serializeParams() const {
    Json::Value out(Json::arrayValue);
    // Without a core the result is an empty array, not null, so callers can store it as a list in
    // any case.
    if (!core) return out;
    const int n = core->paramCount();
    for (int i = 0; i < n; ++i) {
        Json::Value e(Json::objectValue);
        e["id"] = i;
        e["value"] = double(core->paramValue(i));
        out.append(e);
    }
    return out;
}

Json::Value GuitarModelingModel::serializeToJson() const {
    Json::Value out(Json::objectValue);
    out["currentPresetId"] = state().presetId();
    // Works on a copy: the list of parameters is replaced by the core's current values, and the
    // state's temporary preset is not changed by saving.
    Json::Value data = state().temporaryPreset();
    if (!data.isObject()) data = Json::Value(Json::objectValue);
    data["param"] = serializeParams();
    out["currentPresetData"] = data;
    return out;
}

// Parameters are applied before the profile is looked up, so they stay in force even when the
// result is false.
bool GuitarModelingModel::LoadTempPreset(const Json::Value& data) {
    if (data.isNull()) return false;
    if (!data.isObject()) {
        OVLOG(2, "GuitarModelingModel::LoadTempPreset error, preset data is not an object");
        return false;
    }
    const std::string instrumentId = ov::json::str(member(data, "instrumentId"));
    const int pickupType = ov::json::integer(member(data, "pickupType"));
    ov::json::forEachEntry(member(data, "param"), [&](const Json::Value& e) {
        const Json::Value& v = member(e, "value");
        const Json::Value& id = member(e, "id");
        if ((!v.isNull() && !v.isNumeric()) || (!id.isNull() && !id.isNumeric())) {
            OVLOG(2, "GuitarModelingModel::LoadTempPreset, skipped a parameter of the wrong type");
            return;
        }
        const int index = ov::json::integer(id);
        const double value = ov::json::number(v);
        // Skips only this entry; the remaining parameters are still applied.
        if (index < 0 || !std::isfinite(value)) return;
        setParamValueTo(float(value), index);
    });
    Json::Value profile;
    const bool found = state().GetProfilingData(instrumentId, pickupType, profile);
    // The result does not depend on a core: a profile that was found gives true even if there was
    // nowhere to send it, so callers must check the core themselves.
    if (found && core) {
        std::vector<float> values;
        ov::json::forEachEntry(profile, [&](const Json::Value& e) {
            const double d = ov::json::number(e);
            values.push_back(std::isfinite(d) ? float(d) : 0.0f);
        });
        // The length is in bytes, and the slot comes from the pickup type, so types 1 and 4
        // overwrite the same profile.
        core->setBinaryData(dataIndexOfPickup(pickupType), values.data(), int(values.size() * sizeof(float)));
    }
    return found;
}

void GuitarModelingModel::deserializeJson(const Json::Value& json) {
    if (json.isNull()) return;
    if (!json.isObject()) {
        OVLOG(2, "GuitarModelingModel::deserializeJson error, not an object");
        return;
    }
    const Json::Value& id = member(json, "currentPresetId");
    // Without a preset id the data is ignored too, and nothing changes.
    if (id.isNull()) return;
    const Json::Value& data = member(json, "currentPresetData");
    if (!data.isNull() && !data.isObject()) {
        OVLOG(2, "GuitarModelingModel::deserializeJson error, currentPresetData is not an object");
        return;
    }
    // A numeric id is passed over silently and the current preset id stays, while the preset data
    // is still read.
    if (id.isString()) state().setPresetId(id.asString());
    else if (!id.isNumeric()) OVLOG(2, "GuitarModelingModel::deserializeJson, currentPresetId is not text, kept");
    const Json::Value params = member(data, "param");
    const std::string instrumentId = ov::json::str(member(data, "instrumentId"));
    const int pickupType = ov::json::integer(member(data, "pickupType"));
    if (state().SetTempPresetInfo(state().presetId(), instrumentId, pickupType, params)) {
        // When the profile was not found, parameter 0 is not written a second time.
        if (!LoadTempPreset(data) || !core) return;
        bool done = false;
        ov::json::forEachEntry(params, [&](const Json::Value& e) {
            // Parameter 0 is sent once more after the profile, straight to the core and not
            // through the property map. Only the first entry with a numeric id of 0 counts, even
            // if its value turns out not to be finite.
            if (done || !member(e, "id").isNumeric() || ov::json::integer(member(e, "id")) != 0) return;
            const double v = ov::json::number(member(e, "value"));
            if (std::isfinite(v)) core->setParam(0, float(v));
            done = true;
        });
    } else {
        // The state did not take the preset, so a temporary one is started from the core's present
        // parameters.
        state().InitTempPresetInfo(serializeParams());
    }
}
