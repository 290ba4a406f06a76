/*
 * Removes items with the id "zema.reverb" from the block list and returns true if the list got
 * shorter.
 */
#include "model/Amp2BlockMigrator.h"

namespace ZemaAmp2 {

namespace {
const char* const kReverbId = "zema.reverb";
}

bool ReverbBlockMigratorFX::Migrate(const std::string&, Json::Value& doc) const {
    if (!BlockMigratorHelper::GetBlock(doc, kReverbId)) return false;
    const Json::Value& items = BlockMigratorHelper::GetSigPathBlockItem(doc);
    Json::Value kept(Json::arrayValue);
    for (const auto& item : items)
        if (item["id"].asString() != kReverbId) kept.append(item);
    // Computed before the assignment below, because items may refer to the very list being
    // replaced.
    const bool shorter = kept.size() < items.size();
    doc["sigPath"]["blocks"]["items"] = kept;
    return shorter;
}

} // namespace ZemaAmp2
