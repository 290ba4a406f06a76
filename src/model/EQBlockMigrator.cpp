/*
 * Rescales the second parameter of the equalizer blocks in documents older than version 1.5. The
 * version test keeps newer values from being squeezed again, and an empty version counts as old.
 */
#include "app/Log.h"
#include "engine/EffectCatalogue.h"
#include "model/Amp2BlockMigrator.h"
#include "model/BlockModel.h"


namespace ZemaAmp2 {

bool EQBlockMigrator::Migrate(const std::string& version, Json::Value& doc) const {
    // Versions compare part by part as numbers ("1.10" is newer than "1.5"); text that does
    // not begin with a number counts as 0.
    if (!version.empty() && compareVersionText(version, "1.5") >= 0) return false;
    OVLOG(4, "data = %s", doc.toStyledString().c_str());
    const std::string& eqId = BlockModel::BLOCK_NAME_TABLE.at(BlockModel::kEq);
    // Lookups through a const reference do not insert missing members, so a document without a
    // chain is left unchanged.
    const Json::Value& cdoc = doc;
    const Json::Value& items = cdoc["sigPath"]["blocks"]["items"];
    if (!items.isArray() && !items.isObject()) return false;
    bool changed = false;
    for (Json::Value& item : doc["sigPath"]["blocks"]["items"]) {
        const std::string id = static_cast<const Json::Value&>(item)["id"].asString();
        if (id.compare(0, 7, eqId, 0, 7) != 0 || id.size() < 7) continue;
        Json::Value& params = item["params"];
        if (!params.isArray()) continue;
        Json::Value& value = params[1]["value"];
        // Maps 0 to 0.3, 0.5 to 0.5 and 1 to 0.7.
        value = double(value.asFloat() * 0.4f) + 0.3;
        changed = true;
    }
    return changed;
}

} // namespace ZemaAmp2
