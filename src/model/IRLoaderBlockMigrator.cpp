/*
 * Moves the array held in parameter 8 of the "zema.IRLoader" block to parameter 9, then sets
 * parameter 8 to -1.
 */
#include "model/Amp2BlockMigrator.h"

namespace ZemaAmp2 {

bool IRLoaderBlockMigrator::Migrate(const std::string&, Json::Value& doc) const {
    Json::Value* block = BlockMigratorHelper::GetBlock(doc, "zema.IRLoader");
    if (!block) return false;
    Json::Value& params = (*block)["params"];
    Json::Value data = BlockMigratorHelper::GetParamValueById(params, 8);
    // A block whose parameter 8 is not an array has nothing to move and is reported as not
    // migrated.
    if (!data.isArray()) return false;
    bool placed = false;
    for (auto& e : params) {
        if (e.isObject() && e.isMember("id") && e["id"].asInt() == 9 && e.isMember("value")) {
            e["value"] = data;
            placed = true;
            break;
        }
    }
    if (!placed) {
        Json::Value entry(Json::objectValue);
        entry["id"] = 9;
        entry["value"] = data;
        params.append(entry);
    }
    BlockMigratorHelper::SetParamValueById(params, 8, -1.0f);
    return true;
}

} // namespace ZemaAmp2
