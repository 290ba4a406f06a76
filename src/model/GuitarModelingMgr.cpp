/*
 * Reads guitar-modelling lists from JSON files, looks up profiles in them and maintains the
 * temporary preset. InitTempPresetInfo supplies a starting preset once the instrument and
 * profiling lists are filled, and SetTempPresetInfo overwrites it.
 */
#include "model/GuitarModelingMgr.h"

#include "app/JsonSafe.h"
#include "app/ProductHelper.h"

using ov::json::member;

bool GuitarModelingFileSystem::loadFromFileSystem(const std::string& folder) {
    std::string text;
    const std::string path = ProductHelper::pathConcatV2(folder, {m_fileName});
    if (!ProductHelper::fileExistsAtPath(path) || !ProductHelper::readFileAsData(path, text)) return false;
    Json::Value root;
    if (!ov::json::parseQuiet(text, root) || !member(root, m_rootKey.c_str()).isArray()) return false;
    m_list = member(root, m_rootKey.c_str());
    return true;
}

bool GuitarModelingMgr::GetProfilingData(const std::string& instrumentId, int pickupType, Json::Value& out) const {
    // Cleared first, so a failed lookup never leaves an earlier profile in the result.
    out = Json::Value();
    if (instrumentId.empty()) return false;
    for (const Json::Value& e : profilingList.list()) {
        if (ov::json::str(member(e, "instrumentId")) != instrumentId) continue;
        if (ov::json::integer(member(e, "pickupType")) != pickupType) continue;
        if (member(e, "data").isArray()) out = member(e, "data");
        // The first entry matching both keys decides, even when its "data" is not an array and the
        // lookup therefore fails.
        break;
    }
    return !out.isNull();
}

void GuitarModelingMgr::InitTempPresetInfo(const Json::Value& params) {
    // Acts only once: a preset that already exists is never replaced by the first instrument's
    // default.
    if (instrumentList.empty() || profilingList.empty() || !tempPreset.isNull()) return;
    const Json::Value& first = instrumentList.list()[0];
    tempPreset = Json::Value(Json::objectValue);
    tempPreset["presetId"] = currentPresetId;
    tempPreset["instrumentId"] = ov::json::str(member(first, "instrumentId"));
    tempPreset["pickupType"] = ov::json::integer(member(first, "pickupType"));
    tempPreset["param"] = params;
}

bool GuitarModelingMgr::SetTempPresetInfo(const std::string& presetId, const std::string& instrumentId,
                                          int pickupType, const Json::Value& params) {
    if (instrumentId.empty()) return false;
    // An existing object is updated in place, so members other than these four survive.
    if (!tempPreset.isObject()) tempPreset = Json::Value(Json::objectValue);
    tempPreset["presetId"] = presetId;
    tempPreset["instrumentId"] = instrumentId;
    tempPreset["pickupType"] = pickupType;
    tempPreset["param"] = params;
    return true;
}
